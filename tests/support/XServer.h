#pragma once
#include <QByteArray>
#include <QProcess>
#include <QString>

// An X server of the test's own (Xvfb) on the first free display from
// `first`; while it lives, DISPLAY names it once useAsDisplay() is called,
// and the old value comes back after. Ended with the object.
class XServer
{
public:
    static bool available();   // Xvfb is installed

    explicit XServer(const QString &screen = QStringLiteral("1280x900x24"), int first = 80);
    ~XServer();
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;

    int display() const { return m_display; }
    QString name() const { return QStringLiteral(":%1").arg(m_display); }
    bool waitForStarted(int ms = 30000) { return m_proc.waitForStarted(ms); }
    // Started and taking connections (its socket is there), within `ms`.
    bool waitUntilReady(int ms = 10000);
    void useAsDisplay();

private:
    QProcess m_proc;
    int m_display;
    bool m_set = false, m_had = false;
    QByteArray m_old;
};

// A session bus of the test's own (dbus-daemon); while it lives,
// DBUS_SESSION_BUS_ADDRESS names it once useAsSessionBus() is called.
class SessionBus
{
public:
    static bool available();   // dbus-daemon is installed

    SessionBus();
    ~SessionBus();
    SessionBus(const SessionBus &) = delete;
    SessionBus &operator=(const SessionBus &) = delete;

    bool waitForStarted(int ms = 30000) { return m_proc.waitForStarted(ms); }
    // The address it prints once it listens; empty when it did not within `ms`.
    QByteArray waitForAddress(int ms = 10000);
    bool waitForReadyRead(int ms = 10000) { return !waitForAddress(ms).isEmpty(); }   // it listens
    void useAsSessionBus();

private:
    QProcess m_proc;
    QByteArray m_address;
    bool m_set = false, m_had = false;
    QByteArray m_old;
};
