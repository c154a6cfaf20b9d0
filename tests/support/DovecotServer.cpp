/*
 * Runs a private Dovecot IMAP instance for one test. The constructor lays out a Maildir under a
 * temporary directory, optionally makes a self-signed certificate, picks two loopback ports,
 * writes a password file and a config, then starts the master in the foreground. When the test
 * runs as root, every file is chowned to the server user and every dovecot or doveadm process is
 * launched through setpriv as that user, so start(), runTool() and the delivery helpers all rely
 * on serverUser(), asServerUser() and giveToServer(). Messages go in as Maildir files written
 * directly; listing, UIDVALIDITY and folder deletion go through doveadm with the same config.
 * m_why records why setup or start failed.
 */
#include "DovecotServer.h"

#include "ImapNames.h"

#include <QDateTime>
#include <QDir>
#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace {

// Who the Dovecot processes run as: the test's own user, or "nobody" for root.
struct ServerUser
{
    uid_t uid;
    gid_t gid;
    QString name, group;
};

// Root maps to "nobody" and anyone else to their own effective uid. If a lookup fails, the
// effective uid and gid are used, the name falls back to "nobody" and the group name falls back to
// the user name.
ServerUser serverUser()
{
    const passwd *pw = geteuid() == 0 ? getpwnam("nobody") : getpwuid(geteuid());
    ServerUser u{pw ? pw->pw_uid : geteuid(), pw ? pw->pw_gid : getegid(), {}, {}};
    u.name = pw ? QString::fromLocal8Bit(pw->pw_name) : QStringLiteral("nobody");
    const group *gr = getgrgid(u.gid);
    u.group = gr ? QString::fromLocal8Bit(gr->gr_name) : u.name;
    return u;
}

bool makeCertificate(const QString &dir, const QString &name)
{
    const bool ip = !QHostAddress(name).isNull();
    const QString alt = ip ? QStringLiteral("subjectAltName=IP:%1,DNS:localhost").arg(name)
                           : QStringLiteral("subjectAltName=DNS:%1").arg(name);
    QProcess p;
    // -nodes leaves the key unencrypted so Dovecot can load it without a passphrase. CA:TRUE lets
    // the same self-signed certificate serve as the trust anchor that caFile() returns.
    p.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", dir + "/key.pem", "-out",
                        dir + "/cert.pem", "-days", "2", "-subj", "/CN=" + name, "-addext", alt, "-addext",
                        "basicConstraints=critical,CA:TRUE"});
    // Success needs openssl to finish within 60 s, exit with 0 and leave cert.pem behind.
    return p.waitForFinished(60000) && p.exitCode() == 0 && QFile::exists(dir + "/cert.pem");
}

// Two distinct ports nothing listens on (held together while chosen).
std::pair<int, int> freePorts()
{
    QTcpServer a, b;
    // Both listeners are open at the same time, so the system cannot hand out the same port twice.
    // They close when the function returns, which leaves the ports free for Dovecot. If either
    // listen fails, the result is {0, 0}, and the constructor then stops before writing a config.
    if (!a.listen(QHostAddress::LocalHost, 0) || !b.listen(QHostAddress::LocalHost, 0))
        return {0, 0};
    return {a.serverPort(), b.serverPort()};
}

} // namespace

DovecotServer::DovecotServer() : DovecotServer(Options{}) {}

// m_dir is declared before m_root, so the temporary directory already exists when its path is read
// here.
DovecotServer::DovecotServer(const Options &options) : m_options(options), m_root(m_dir.path())
{
    // Early returns leave m_started false, so started() reports that the server is not there.
    if (!QFile::exists(QStringLiteral("/usr/sbin/dovecot"))) {
        m_why = QStringLiteral("Dovecot is not installed (dovecot-imapd; tools/install-deps.sh)");
        return;
    }
    QDir(m_root).mkpath(QStringLiteral("run"));
    // INBOX is the Maildir root itself (see folderDir()), so its cur/new/tmp directories must
    // exist before Dovecot opens the mailbox.
    QDir(m_root).mkpath(QStringLiteral("mail/alice/cur"));
    QDir(m_root).mkpath(QStringLiteral("mail/alice/new"));
    QDir(m_root).mkpath(QStringLiteral("mail/alice/tmp"));
    if (m_options.tls && !makeCertificate(m_root, m_options.certName)) {
        m_why = QStringLiteral("openssl could not make a certificate");
        return;
    }
    // The ports are chosen before writeConfig() because the config embeds both of them and names
    // the instance after the plain port.
    std::tie(m_imapPort, m_imapsPort) = freePorts();
    if (!m_imapPort || !writeConfig())
        return;
    start();
}

DovecotServer::~DovecotServer()
{
    // Stops the master before the members are destroyed, so Dovecot is down before m_dir removes
    // the config and mail it uses.
    stop();
}

QString DovecotServer::caFile() const
{
    // The certificate is self-signed, so it acts as its own CA. The file exists only when
    // Options::tls was set.
    return m_root + QStringLiteral("/cert.pem");
}

bool DovecotServer::writeConfig()
{
    const ServerUser u = serverUser();
    QFile pw(m_root + "/passwd");
    if (!pw.open(QIODevice::WriteOnly)) {
        m_why = "cannot write " + pw.fileName();
        return false;
    }
    // Dovecot checks an XOAUTH2 token as a password: the token's user shares the mailbox.
    pw.write((user() + ":{PLAIN}" + password() + "\n" + oauthUser() + ":{PLAIN}" + token() + "\n").toUtf8());
    pw.close();
    QString c;
    c += "base_dir = " + m_root + "/run\n";
    c += "state_dir = " + m_root + "/state\n";
    c += "log_path = " + m_root + "/dovecot.log\n";
    // The port number in the instance name keeps concurrently running test servers apart.
    c += "instance_name = quernal-test-" + QString::number(m_imapPort) + "\n";
    c += "protocols = imap\nlisten = 127.0.0.1\n";
    c += "default_internal_user = " + u.name + "\ndefault_internal_group = " + u.group + "\n";
    c += "default_login_user = " + u.name + "\n";
    // Dovecot refuses mail users whose ids are below first_valid_uid/gid. Setting both to the
    // server user's own ids lets that user pass.
    c += QStringLiteral("first_valid_uid = %1\nfirst_valid_gid = %2\n").arg(u.uid).arg(u.gid);
    if (m_options.tls) {
        c += "ssl = yes\nssl_cert = <" + m_root + "/cert.pem\nssl_key = <" + m_root + "/key.pem\n";
        // With TLS on, plaintext authentication is refused until the connection is encrypted, so a
        // client on the plain port has to use STARTTLS first.
        c += "ssl_min_protocol = TLSv1.2\ndisable_plaintext_auth = yes\n";
    } else {
        c += "ssl = no\ndisable_plaintext_auth = no\n";
    }
    c += "auth_mechanisms = plain login xoauth2\n";
    c += "mail_location = maildir:" + m_root + "/mail/alice\n";
    // scheme=PLAIN matches the {PLAIN} prefixes written into the passwd file above.
    c += "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN " + m_root + "/passwd\n}\n";
    // Every login maps to the server user's uid and gid. Only the home directory differs by %u,
    // while mail_location pins the mailbox.
    c += QStringLiteral("userdb {\n  driver = static\n  args = uid=%1 gid=%2 home=%3/home/%u\n}\n")
             .arg(u.uid)
             .arg(u.gid)
             .arg(m_root);
    // Chrooting needs root, so these services are told not to chroot; that lets the whole server
    // run as the test's own user.
    c += "service anvil {\n  chroot =\n}\nservice pop3-login {\n  chroot =\n}\n"
         "service submission-login {\n  chroot =\n}\n";
    // With TLS off, the imaps listener gets port 0 and ssl = no, so only the plain port is meant
    // for clients.
    c += QStringLiteral("service imap-login {\n  chroot =\n"
                        "  inet_listener imap {\n    address = 127.0.0.1\n    port = %1\n  }\n"
                        "  inet_listener imaps {\n    address = 127.0.0.1\n    port = %2\n    ssl = %3\n  }\n}\n")
             .arg(m_imapPort)
             .arg(m_options.tls ? m_imapsPort : 0)
             .arg(m_options.tls ? "yes" : "no");
    QFile conf(m_root + "/dovecot.conf");
    if (!conf.open(QIODevice::WriteOnly) || conf.write(c.toUtf8()) < 0) {
        m_why = "cannot write " + conf.fileName();
        return false;
    }
    conf.close();
    // The chown comes last so the server user owns the config, the passwd file and the mail tree.
    // It does nothing unless the test runs as root.
    giveToServer(m_root);
    return true;
}

QStringList DovecotServer::asServerUser(const QString &program, const QStringList &args) const
{
    // Without root the command runs unchanged. As root it becomes, for example, setpriv
    // --reuid=<uid> --regid=<gid> --clear-groups /usr/sbin/dovecot -F -c …, which also drops
    // supplementary groups.
    if (geteuid() != 0)
        return QStringList{program} + args;
    const ServerUser u = serverUser();
    return QStringList{QStringLiteral("/usr/bin/setpriv"), QStringLiteral("--reuid=%1").arg(u.uid),
                       QStringLiteral("--regid=%1").arg(u.gid), QStringLiteral("--clear-groups"), program} +
           args;
}

void DovecotServer::giveToServer(const QString &path) const
{
    if (geteuid() != 0)
        return;
    const ServerUser u = serverUser();
    auto give = [&](const QString &p) {
        // lchown changes a symlink itself rather than its target. A failure only logs a warning,
        // so setup carries on.
        if (lchown(QFile::encodeName(p).constData(), u.uid, u.gid) != 0)
            qWarning("cannot give %s to the server's user", qPrintable(p));
    };
    give(path);
    if (QFileInfo(path).isDir()) {
        // Hidden entries are included because Maildir++ folder names start with a dot.
        QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            give(it.next());
    }
}

bool DovecotServer::start()
{
    // A second call while the master is running reports the earlier outcome instead of launching
    // another master.
    if (m_master.state() != QProcess::NotRunning)
        return m_started;
    const QStringList cmd =
        asServerUser(QStringLiteral("/usr/sbin/dovecot"), {"-F", "-c", m_root + QStringLiteral("/dovecot.conf")});
    m_master.setProcessChannelMode(QProcess::MergedChannels);
    // -F keeps the master in the foreground, so m_master tracks its lifetime and stop() can
    // terminate it. Merged channels let the failure text below include both stdout and stderr.
    m_master.start(cmd.first(), cmd.mid(1));
    if (!m_master.waitForStarted(10000)) {
        m_why = "cannot start " + cmd.first();
        return false;
    }
    // Ready once the plain port takes a connection and greets.
    QElapsedTimer clock;
    clock.start();
    // Polls for up to 20 s and gives up early if the master exits. Each try allows 500 ms to
    // connect and 2 s for the greeting, then pauses 50 ms.
    while (clock.elapsed() < 20000 && m_master.state() == QProcess::Running) {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, quint16(m_imapPort));
        if (s.waitForConnected(500) && s.waitForReadyRead(2000) && s.readAll().startsWith("* OK")) {
            m_started = true;
            return true;
        }
        QThread::msleep(50);
    }
    QFile log(m_root + "/dovecot.log");
    log.open(QIODevice::ReadOnly);
    // The reason given is the master's output followed by at most the last 1500 bytes of the log.
    m_why = QString::fromUtf8(m_master.readAll() + log.readAll().right(1500));
    stop();
    return false;
}

bool DovecotServer::kick()
{
    // Only sessions logged in as user() are named; doveadm reaches this instance through its
    // config.
    return runTool({"kick", user()}, nullptr);
}

bool DovecotServer::stop()
{
    if (m_master.state() == QProcess::NotRunning)
        return true;
    // kick is tried only after a successful start, and before terminate, so clients see their
    // sessions dropped while the master is still up.
    if (m_started)
        kick();
    m_started = false;
    m_master.terminate();
    // Allows 15 s for a clean shutdown, then sends SIGKILL and waits 5 s more. The method returns
    // true either way.
    if (!m_master.waitForFinished(15000)) {
        m_master.kill();
        m_master.waitForFinished(5000);
    }
    return true;
}

QString DovecotServer::folderDir(const QString &folder) const
{
    const QString box = m_root + QStringLiteral("/mail/alice");
    // "INBOX" in any letter case is the Maildir root. Any other name becomes a dot-prefixed
    // Maildir++ subfolder whose name comes from ImapNames::encode().
    if (folder.compare(QLatin1String("INBOX"), Qt::CaseInsensitive) == 0)
        return box;
    return box + QStringLiteral("/.") + QString::fromLatin1(ImapNames::encode(folder));
}

bool DovecotServer::addFolder(const QString &name)
{
    const QString dir = folderDir(name);
    bool ok = true;
    for (const char *sub : {"cur", "new", "tmp"})
        ok = QDir().mkpath(dir + '/' + QLatin1String(sub)) && ok;
    // Maildir++ marks a folder as one of the account's with this file.
    QFile mark(dir + QStringLiteral("/maildirfolder"));
    ok = mark.open(QIODevice::WriteOnly) && ok;
    mark.close();
    giveToServer(dir);
    return ok;
}

bool DovecotServer::deliver(const QString &folder, const QByteArray &bytes, bool seen, QString *file)
{
    const QString dir = folderDir(folder);
    // Builds a unique Maildir name from the seconds, a per-object counter padded to six digits,
    // the pid and S= with the size. For example, the third delivery of 120 bytes from pid 4242
    // gives "<secs>.M000003P4242.…,S=120".
    const QString base = QStringLiteral("%1.M%2P%3.quernaltest,S=%4")
                             .arg(QDateTime::currentSecsSinceEpoch())
                             .arg(++m_delivered, 6, 10, QLatin1Char('0'))
                             .arg(QCoreApplication::applicationPid())
                             .arg(bytes.size());
    // Written aside and moved in, as a delivery agent does.
    const QString tmp = dir + "/tmp/" + base;
    // Writing into tmp/ and then renaming means the message appears in new/ or cur/ complete,
    // never half-written.
    QFile f(tmp);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return false;
    f.close();
    giveToServer(tmp);
    // A read message goes straight into cur/ with the info suffix ":2,S" (\Seen). An unread one
    // goes into new/ with no suffix.
    const QString target = seen ? dir + "/cur/" + base + ":2,S" : dir + "/new/" + base;
    // file receives the target path even if the rename then fails.
    if (file)
        *file = target;
    return QFile::rename(tmp, target);
}

bool DovecotServer::runTool(const QStringList &args, QByteArray *output, QString *error) const
{
    const QStringList cmd =
        asServerUser(QStringLiteral("/usr/bin/doveadm"), QStringList{"-c", m_root + "/dovecot.conf"} + args);
    QProcess p;
    p.start(cmd.first(), cmd.mid(1));
    // A timeout after 30 s, a crash or a non-zero exit all count as failure. In that case error
    // gets stderr and output is left untouched.
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (error)
            *error = QString::fromUtf8(p.readAllStandardError());
        return false;
    }
    if (output)
        *output = p.readAllStandardOutput();
    return true;
}

QList<DovecotServer::Listed> DovecotServer::list(const QString &folder, QString *error) const
{
    QByteArray text;
    QList<Listed> out;
    // The output is tab-separated with a header line. For example, the row "5<TAB>\Seen \Recent"
    // becomes Listed{5, "\Seen"}.
    if (!runTool({"-f", "tab", "fetch", "-u", user(), "uid flags", "mailbox", folder},
                 &text, error))
        return out;
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {   // the first line names the columns
        const QList<QByteArray> cols = lines[i].split('\t');
        // Short lines are skipped, including the empty one after the final newline.
        if (cols.size() < 2)
            continue;
        // \Recent belongs to the session that saw the message first, not to the message.
        QStringList flags = QString::fromUtf8(cols[1]).split(u' ', Qt::SkipEmptyParts);
        flags.removeAll(QStringLiteral("\\Recent"));
        out << Listed{cols[0].trimmed().toUInt(), flags.join(u' ')};
    }
    return out;
}

quint32 DovecotServer::uidValidity(const QString &folder) const
{
    QByteArray text;
    if (!runTool({"-f", "flow", "mailbox", "status", "-u", user(), "uidvalidity",
                  folder},
                 &text))
        return 0;
    // "uidvalidity=" is 12 characters long, so "uidvalidity=1234\n" gives 1234. A result of 0
    // means the tool failed or printed no such field.
    const qsizetype at = text.indexOf("uidvalidity=");
    return at < 0 ? 0 : text.mid(at + 12).trimmed().toUInt();
}

bool DovecotServer::deleteFolder(const QString &name)
{
    return runTool({"mailbox", "delete", "-u", user(), "-s", name}, nullptr);
}

bool DovecotServer::setUidValidity(const QString &folder, quint32 value)
{
    return runTool({"mailbox", "update", "-u", user(), "--uid-validity", QString::number(value),
                    folder},
                   nullptr);
}

QByteArray DovecotServer::log() const
{
    QFile f(m_root + "/dovecot.log");
    // A missing or unreadable log gives an empty array rather than an error.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
