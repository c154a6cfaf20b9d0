#pragma once
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>

// A real SMTP server (Debian's aiosmtpd) on a loopback address for one test:
// plain, STARTTLS offered, or implicit TLS, with AUTH for one user. The
// messages it took are read back from its folder.
class SmtpServer
{
public:
    enum class Mode { Plain, StartTls, Implicit };

    // A self-signed certificate for 127.0.0.2 (made once per folder with openssl).
    static bool makeCertificate(const QString &dir, QString *cert, QString *key);
    // A port nothing listens on at 127.0.0.2, for servers whose port means nothing.
    static int freePort();

    SmtpServer(const QString &dir, int port, Mode mode, const QString &cert = {}, const QString &key = {},
               const QString &user = {}, const QString &password = {});
    ~SmtpServer();
    bool started() const { return m_ready; }
    QString why() const { return m_why; }   // when it did not start
    QString host() const { return QStringLiteral("127.0.0.2"); }
    int port() const { return m_port; }

    int received() const;
    QByteArray message(int n) const;      // from 1
    QJsonObject envelope(int n) const;    // mail_from, rcpt_tos, tls, login, logins

private:
    QString m_out;
    int m_port;
    QProcess m_proc;
    bool m_ready = false;
    QString m_why;
};
