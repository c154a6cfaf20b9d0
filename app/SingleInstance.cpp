/*
 * Keeps one instance per user with an exclusive lock file and a local socket server run by the
 * lock holder. claim tries the lock every 50 ms for up to waitMs, then replaces any leftover
 * socket and listens. A later start sends a request through handOver or signalRunning: a raise
 * line, one open line per file, then a done line, and it waits for "ok". The holder answers,
 * collects the files in m_pendingFiles, and on the next event loop pass emits activationRequested
 * and then, if a slot is connected, filesRequested. release closes the server and drops the lock;
 * the destructor calls it too.
 */
#include "SingleInstance.h"

#include "FileLock.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QMetaMethod>
#include <QTimer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <unistd.h>

namespace {
const QByteArray kRaise = "raise\n";
const QByteArray kOpen = "open\t";
const QByteArray kDone = "done\n";
}

SingleInstance::SingleInstance(const QString &dir, QObject *parent) : QObject(parent), m_dir(dir) {}

SingleInstance::~SingleInstance()
{
    release();
}

QString SingleInstance::defaultDir()
{
    if (qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"))
        return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    // No session runtime folder: a private one in /tmp, refused when someone
    // else made it first (it must be our own, a real folder, closed to others).
    const QString d = QDir::tempPath() + QStringLiteral("/quernal-%1").arg(getuid());
    const QByteArray p = QFile::encodeName(d);
    ::mkdir(p.constData(), 0700);
    struct stat st {};
    // lstat refuses a symlink under this name instead of following it. Any group or other
    // permission bit also refuses the folder, and the empty result then makes tryLock fail.
    if (::lstat(p.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
        (st.st_mode & 077) != 0)
        return QString();
    return d;
}

QString SingleInstance::lockPath() const
{
    return m_dir + QStringLiteral("/Quernal.lock");
}

QString SingleInstance::socketPath() const
{
    return m_dir + QStringLiteral("/Quernal.sock");
}

bool SingleInstance::tryLock()
{
    // An empty folder, as returned when defaultDir refused its fallback, means no claim can be
    // taken.
    if (m_dir.isEmpty())
        return false;
    QDir().mkpath(m_dir);
    const int fd = LockFileExclusive(lockPath());
    if (fd < 0)
        return false;
    m_fd = fd;
    return true;
}

bool SingleInstance::claim(int waitMs)
{
    // Already holding the lock: returns at once, so the existing server is kept.
    if (m_fd >= 0)
        return true;
    QElapsedTimer t;
    t.start();
    while (!tryLock()) {
        if (t.elapsed() >= waitMs)
            return false;
        QThread::msleep(50);
    }
    // The lock proves any socket left behind is stale.
    QLocalServer::removeServer(socketPath());
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *s = m_server->nextPendingConnection()) {
            // A request ends with "done": "raise", then one "open" line per file.
            connect(s, &QLocalSocket::readyRead, this, [this, s] {
                // Data can arrive in pieces, so it builds up in a property on the socket until the
                // whole request, from raise to done, is there.
                QByteArray got = s->property("request").toByteArray() + s->readAll();
                s->setProperty("request", got);
                if (!got.startsWith(kRaise) || !got.endsWith(kDone))
                    return;
                s->setProperty("request", QByteArray());
                s->write("ok\n");
                s->flush();
                for (const QByteArray &line : got.split('\n'))
                    if (line.startsWith(kOpen))
                        m_pendingFiles << QString::fromUtf8(line.mid(kOpen.size()));
                // Later, from the event loop: what the request starts (questions,
                // waits) must not run inside this socket's own handler.
                QTimer::singleShot(0, this, [this] {
                    emit activationRequested();
                    // With no slot listening, the files stay in m_pendingFiles until
                    // takePendingFiles fetches them.
                    if (!m_pendingFiles.isEmpty() && isSignalConnected(QMetaMethod::fromSignal(&SingleInstance::filesRequested)))
                        emit filesRequested(takePendingFiles());
                });
            });
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
        }
    });
    m_server->listen(socketPath());
    return true;
}

QStringList SingleInstance::takePendingFiles()
{
    return std::exchange(m_pendingFiles, {});
}

bool SingleInstance::signalRunning(int timeoutMs, const QStringList &files) const
{
    QLocalSocket s;
    s.connectToServer(socketPath());
    if (!s.waitForConnected(timeoutMs))
        return false;
    QByteArray request = kRaise;
    for (const QString &f : files)
        if (!f.contains(u'\n'))
            request += kOpen + f.toUtf8() + '\n';
    request += kDone;
    s.write(request);
    if (!s.waitForBytesWritten(timeoutMs))
        return false;
    const bool answered = s.waitForReadyRead(timeoutMs) && s.readAll().contains("ok");
    s.disconnectFromServer();
    return answered;
}

void SingleInstance::release()
{
    if (m_server) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
    UnlockFile(m_fd);
    m_fd = -1;
}

bool SingleInstance::handOver(const QStringList &files) const
{
    QElapsedTimer t;
    t.start();
    // Only the start of a new attempt is bounded by 5 s; each attempt can wait up to 3 s per step.
    while (t.elapsed() < 5000) {
        if (signalRunning(3000, files))
            return true;
        QThread::msleep(100);
    }
    return false;
}
