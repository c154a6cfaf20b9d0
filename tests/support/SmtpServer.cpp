#include "SmtpServer.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTcpServer>

bool SmtpServer::makeCertificate(const QString &dir, QString *cert, QString *key)
{
    *cert = dir + "/cert.pem";
    *key = dir + "/key.pem";
    // An existing certificate is reused, so one folder gets one certificate however many servers
    // use it; only the certificate file is checked.
    if (QFile::exists(*cert))
        return true;
    QProcess p;
    p.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", *key, "-out", *cert, "-days", "2",
                        "-subj", "/CN=127.0.0.2", "-addext", "subjectAltName=IP:127.0.0.2,DNS:localhost", "-addext",
                        "basicConstraints=critical,CA:TRUE"});
    return p.waitForFinished(60000) && p.exitCode() == 0 && QFile::exists(*cert);
}

int SmtpServer::freePort()
{
    // The probe's port is released when the probe is destroyed on return; 0 means listening
    // failed.
    QTcpServer probe;
    if (!probe.listen(QHostAddress(QStringLiteral("127.0.0.2")), 0))
        return 0;
    return probe.serverPort();
}

SmtpServer::SmtpServer(const QString &dir, int port, Mode mode, const QString &cert, const QString &key,
                       const QString &user, const QString &password)
    : m_out(dir + QStringLiteral("/smtp-%1").arg(port)), m_port(port)
{
    // The folder is per port and emptied first, so received() counts only this server's messages.
    QDir(m_out).removeRecursively();
    QStringList args{QStringLiteral(QUERNAL_TEST_HELPERS "/smtp_server.py"), "--port", QString::number(port), "--mode",
                     mode == Mode::Plain ? "plain" : mode == Mode::StartTls ? "starttls" : "implicit", "--out", m_out};
    if (!cert.isEmpty())
        args << "--cert" << cert << "--key" << key;
    if (!user.isEmpty())
        args << "--user" << user << "--password" << password;
    // Merged channels let the readiness word and any error output be read from one stream.
    m_proc.setProcessChannelMode(QProcess::MergedChannels);
    // Debian's modules live with Debian's interpreter.
    m_proc.start("/usr/bin/python3", args);
    if (!m_proc.waitForStarted(10000)) {
        m_why = "cannot start /usr/bin/python3";
        return;
    }
    QByteArray said;
    // Each wait allows 15 seconds for more output; the process ending without READY ends the loop,
    // and the last 600 characters become why().
    while (m_proc.waitForReadyRead(15000)) {
        said += m_proc.readAll();
        if (said.contains("READY")) {
            m_ready = true;
            return;
        }
        if (m_proc.state() != QProcess::Running)
            break;
    }
    said += m_proc.readAll();
    m_why = QString::fromUtf8(said.right(600));
}

SmtpServer::~SmtpServer()
{
    if (m_proc.state() == QProcess::Running) {
        // Closing its input comes first, with five seconds to end, before a kill.
        m_proc.closeWriteChannel();
        if (!m_proc.waitForFinished(5000)) {
            m_proc.kill();
            m_proc.waitForFinished(5000);
        }
    }
}

int SmtpServer::received() const
{
    return int(QDir(m_out).entryList({"*.eml"}, QDir::Files).size());
}

QByteArray SmtpServer::message(int n) const
{
    // Numbers are padded to three digits, so message 7 is 007.eml; an unreadable file gives empty
    // bytes.
    QFile f(m_out + QStringLiteral("/%1.eml").arg(n, 3, 10, QLatin1Char('0')));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QJsonObject SmtpServer::envelope(int n) const
{
    QFile f(m_out + QStringLiteral("/%1.json").arg(n, 3, 10, QLatin1Char('0')));
    return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object() : QJsonObject();
}
