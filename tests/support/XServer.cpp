/*
 * Runs Xvfb and dbus-daemon as child processes of the test and points DISPLAY or
 * DBUS_SESSION_BUS_ADDRESS at them when asked. Each class saves whether its variable was set, and
 * its old value, the first time it overwrites it. Its destructor restores that before ending the
 * process. Readiness is polled: for Xvfb the socket file appearing, for the bus its printed
 * address line.
 */
#include "XServer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

namespace {

QString socketOf(int display)
{
    return QStringLiteral("/tmp/.X11-unix/X%1").arg(display);
}

// A variable that was absent is unset again rather than left set to an empty value.
void restore(const char *name, bool had, const QByteArray &old)
{
    if (had)
        qputenv(name, old);
    else
        qunsetenv(name);
}

} // namespace

bool XServer::available()
{
    return !QStandardPaths::findExecutable("Xvfb").isEmpty();
}

XServer::XServer(const QString &screen, int first) : m_display(first)
{
    // A display another server has (or had and left its lock) is skipped.
    while (QFile::exists(socketOf(m_display)) || QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(m_display)))
        ++m_display;
    // With TCP off, the Unix socket checked by waitUntilReady is the only way in.
    m_proc.start(QStandardPaths::findExecutable("Xvfb"), {name(), "-screen", "0", screen, "-nolisten", "tcp"});
}

XServer::~XServer()
{
    if (m_set)
        restore("DISPLAY", m_had, m_old);
    if (m_proc.state() != QProcess::NotRunning) {
        // Asked to end first; killed only if it is still running after 5 s.
        m_proc.terminate();
        if (!m_proc.waitForFinished(5000)) {
            m_proc.kill();
            m_proc.waitForFinished();
        }
    }
}

bool XServer::waitUntilReady(int ms)
{
    if (!m_proc.waitForStarted(ms))
        return false;
    QElapsedTimer t;
    t.start();
    // The loop also stops as soon as Xvfb exits, e.g. when it could not take the display, so a
    // failed start does not wait out the whole time.
    while (!QFile::exists(socketOf(m_display)) && m_proc.state() == QProcess::Running && t.elapsed() < ms)
        QThread::msleep(50);
    return QFile::exists(socketOf(m_display));
}

void XServer::useAsDisplay()
{
    // Only the first call saves the old value, so repeated calls still restore the value from
    // before the first.
    if (!m_set) {
        m_had = qEnvironmentVariableIsSet("DISPLAY");
        m_old = qgetenv("DISPLAY");
        m_set = true;
    }
    qputenv("DISPLAY", name().toUtf8());
}

bool SessionBus::available()
{
    return !QStandardPaths::findExecutable("dbus-daemon").isEmpty();
}

SessionBus::SessionBus()
{
    m_proc.start(QStandardPaths::findExecutable("dbus-daemon"), {"--session", "--nofork", "--print-address=1"});
}

SessionBus::~SessionBus()
{
    if (m_set)
        restore("DBUS_SESSION_BUS_ADDRESS", m_had, m_old);
    if (m_proc.state() != QProcess::NotRunning) {
        m_proc.kill();
        m_proc.waitForFinished();
    }
}

QByteArray SessionBus::waitForAddress(int ms)
{
    QElapsedTimer t;
    t.start();
    while (m_address.isEmpty() && t.elapsed() < ms && m_proc.state() != QProcess::NotRunning) {
        // --print-address=1 writes the address to standard output. Only whole lines are taken, so
        // a partly written address waits for its newline. Once found, it is cached and returned by
        // later calls without reading.
        if (m_proc.canReadLine() || m_proc.waitForReadyRead(50))
            if (m_proc.canReadLine())
                m_address = m_proc.readLine().trimmed();
    }
    return m_address;
}

void SessionBus::useAsSessionBus()
{
    if (!m_set) {
        m_had = qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS");
        m_old = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        m_set = true;
    }
    // Uses the default 10 s wait; a bus that never printed its address leaves the variable set to
    // an empty value.
    qputenv("DBUS_SESSION_BUS_ADDRESS", waitForAddress());
}
