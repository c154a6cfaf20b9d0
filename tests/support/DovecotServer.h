#pragma once
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A real IMAP server (Debian's Dovecot) for one test, on 127.0.0.1 with
// ports of its own: a throw-away configuration, certificate, password file
// and Maildir in a temporary folder; stopped and removed at the end. Run
// by root, every Dovecot process runs as "nobody" (Dovecot gives no mail
// to root), so the folder and what the test writes belong to that user.
class DovecotServer
{
public:
    struct Options
    {
        bool tls = true;                            // false: no TLS at all, so no STARTTLS either
        QString certName = QStringLiteral("127.0.0.1");   // the name the certificate is made for
    };
    DovecotServer();
    explicit DovecotServer(const Options &options);
    ~DovecotServer();
    DovecotServer(const DovecotServer &) = delete;
    DovecotServer &operator=(const DovecotServer &) = delete;

    bool started() const { return m_started; }
    QString why() const { return m_why; }   // when it did not start
    QString host() const { return QStringLiteral("127.0.0.1"); }
    int imapPort() const { return m_imapPort; }     // plain, STARTTLS offered when TLS is on
    int imapsPort() const { return m_imapsPort; }   // implicit TLS
    QString caFile() const;                         // the self-signed certificate
    QString user() const { return QStringLiteral("alice"); }
    QString password() const { return QStringLiteral("s3cret pass"); }
    // XOAUTH2: Dovecot checks a token as a password; this user's mailbox is the same.
    QString oauthUser() const { return QStringLiteral("alice-oauth"); }
    QString token() const { return QStringLiteral("ya29.test-token"); }

    // A folder of the account (Maildir++ below the inbox); "INBOX" is there already.
    bool addFolder(const QString &name);
    // Deletes a folder with its messages while the server runs (doveadm).
    bool deleteFolder(const QString &name);
    // Delivers a message into a folder as a new one, or one already read
    // (\Seen); its bytes as the server will hand them out (CRLF line ends).
    // `file` gets where the message lies (Dovecot may move it from new/ to cur/ once it has seen it).
    bool deliver(const QString &folder, const QByteArray &bytes, bool seen = false, QString *file = nullptr);
    // The messages of a folder as Dovecot lists them: UID and flags, by `doveadm fetch`.
    struct Listed
    {
        quint32 uid = 0;
        QString flags;   // without \Recent
    };
    QList<Listed> list(const QString &folder, QString *error = nullptr) const;
    // The folder's UIDVALIDITY, and a new one set by Dovecot's own tool.
    quint32 uidValidity(const QString &folder) const;
    bool setUidValidity(const QString &folder, quint32 value);

    // Drops the user's connections (doveadm kick), as a server shutting down does.
    bool kick();
    // Stops the server, dropping its connections first (the master alone
    // leaves running sessions to finish); start() brings it back on the same ports.
    bool stop();
    bool start();
    // The server's log, for a failing test to show.
    QByteArray log() const;

private:
    QString folderDir(const QString &folder) const;
    bool runTool(const QStringList &args, QByteArray *output, QString *error = nullptr) const;
    QStringList asServerUser(const QString &program, const QStringList &args) const;
    void giveToServer(const QString &path) const;
    bool writeConfig();

    Options m_options;
    QTemporaryDir m_dir;
    QString m_root;
    QProcess m_master;
    int m_imapPort = 0, m_imapsPort = 0;
    bool m_started = false;
    QString m_why;
    int m_delivered = 0;
};
