// quernal-cli imap-archive: an IMAP account's folders into the store.
#include "CliImap.h"

#include "CliCommon.h"
#include "CliSignals.h"
#include "CliStreams.h"

#include "ChildProcess.h"
#include "ImapArchive.h"
#include "PassCode.h"
#include "AppSettings.h"
#include "TDm_Ldb.h"
#include "NameText.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <unistd.h>

namespace cli {

namespace {

// The secret a command prints: its first line. Run by the shell, as mail
// tools run theirs, so the secret itself never stands on a command line.
bool secretFrom(const QString &command, const char *what, int seconds, QString *secret)
{
    // A command that never ends (a prompt nobody answers, a hung agent) is ended.
    const ChildResult r = RunChildWithin(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command}, seconds * 1000);
    if (!r.started) {
        err() << "imap-archive: the " << what << " command could not be started\n";
        return false;
    }
    if (r.timedOut) {
        err() << "imap-archive: the " << what << " command did not end within " << seconds
              << " seconds and was stopped (--command-timeout)\n";
        return false;
    }
    if (r.crashed || r.exitCode != 0) {
        err() << "imap-archive: the " << what << " command failed (exit " << r.exitCode << ")";
        const QByteArray said = r.errorOutput.trimmed().left(300);
        if (!said.isEmpty())
            err() << ": " << QString::fromUtf8(said);
        err() << '\n';
        return false;
    }
    QByteArray line = r.output;
    const qsizetype nl = line.indexOf('\n');
    if (nl >= 0)
        line.truncate(nl);
    if (line.endsWith('\r'))
        line.chop(1);
    if (line.isEmpty()) {
        err() << "imap-archive: the " << what << " command printed nothing\n";
        return false;
    }
    *secret = QString::fromUtf8(line);
    return true;
}

} // namespace

// imap-archive --host H [--port P] [--tls implicit|starttls] --user U
//   [--password-command CMD | --oauth-token-command CMD] [--ca-file FILE]
//   [--folder PATTERN]... [--since YYYY/MM/DD] [--batch N] [--timeout S] [--command-timeout S] [--json]
int imapArchive(const Options &o)
{
    ImapArchive::Options opt;
    QString passwordCommand, tokenCommand, tls, port;
    bool json = false;
    int commandSeconds = 30;
    for (int i = 0; i < o.args.size(); ++i) {
        const QString &a = o.args[i];
        auto value = [&](QString &into) {
            if (i + 1 >= o.args.size()) {
                err() << a << " needs a value\n";
                return false;
            }
            into = o.args[++i];
            return true;
        };
        QString v;
        if (a == QLatin1String("--json")) {
            json = true;
        } else if (a == QLatin1String("--host")) {
            if (!value(opt.account.host))
                return 2;
        } else if (a == QLatin1String("--port")) {
            if (!value(port))
                return 2;
        } else if (a == QLatin1String("--tls")) {
            if (!value(tls))
                return 2;
        } else if (a == QLatin1String("--user")) {
            if (!value(opt.account.user))
                return 2;
        } else if (a == QLatin1String("--password-command")) {
            if (!value(passwordCommand))
                return 2;
        } else if (a == QLatin1String("--oauth-token-command")) {
            if (!value(tokenCommand))
                return 2;
        } else if (a == QLatin1String("--ca-file")) {
            if (!value(opt.account.caFile))
                return 2;
        } else if (a == QLatin1String("--folder")) {
            if (!value(v))
                return 2;
            opt.folderPatterns << v;
        } else if (a == QLatin1String("--since")) {
            if (!value(v))
                return 2;
            opt.since = QDate::fromString(v, QStringLiteral("yyyy/MM/dd"));
            if (!opt.since.isValid()) {
                err() << "--since needs a date YYYY/MM/DD\n";
                return 2;
            }
        } else if (a == QLatin1String("--batch")) {
            bool ok = false;
            const int n = value(v) ? v.toInt(&ok) : 0;
            if (!ok || n <= 0 || n > 1000000) {
                err() << "--batch needs a number of messages\n";
                return 2;
            }
            opt.limits.messages = n;
        } else if (a == QLatin1String("--timeout") || a == QLatin1String("--command-timeout")) {
            bool ok = false;
            const int n = value(v) ? v.toInt(&ok) : 0;
            if (!ok || n <= 0 || n > 86400) {
                err() << a << " needs a number of seconds\n";
                return 2;
            }
            (a == QLatin1String("--timeout") ? opt.timeoutSeconds : commandSeconds) = n;
        } else if (a == QLatin1String("--password") || a.startsWith(QLatin1String("--password="))) {
            err() << "imap-archive takes no password on the command line: use --password-command CMD\n";
            return 2;
        } else {
            err() << "imap-archive: unknown argument " << a << '\n';
            return 2;
        }
    }
    if (opt.account.host.isEmpty() || opt.account.user.isEmpty()) {
        err() << "imap-archive needs --host and --user\n";
        return 2;
    }
    // Without a command, the password the window saved ("パスワードを保存").
    const QString saved = location(o).folder + u'/' + QString::fromUtf8(SettingsStore::kImapPassCode);
    if (passwordCommand.isEmpty() && tokenCommand.isEmpty() && QFileInfo::exists(saved)) {
        QFile f(saved);
        if (f.open(QIODevice::ReadOnly))
            opt.account.password = PassCode::Decrypt_PassCode(f.readAll());
        if (opt.account.password.isEmpty()) {
            err() << "imap-archive: the saved password cannot be read: " << saved << '\n';
            return 1;
        }
    } else if (passwordCommand.isEmpty() == tokenCommand.isEmpty()) {
        err() << "imap-archive needs one of --password-command CMD and --oauth-token-command CMD"
                 " (or a password saved in the window)\n";
        return 2;
    }
    if (tls.isEmpty())
        tls = port == QLatin1String("143") ? QStringLiteral("starttls") : QStringLiteral("implicit");
    if (tls == QLatin1String("implicit")) {
        opt.account.tls = ImapSession::Tls::Implicit;
    } else if (tls == QLatin1String("starttls")) {
        opt.account.tls = ImapSession::Tls::StartTls;
    } else {
        err() << "--tls is implicit or starttls\n";
        return 2;
    }
    if (port.isEmpty()) {
        opt.account.port = opt.account.tls == ImapSession::Tls::Implicit ? 993 : 143;
    } else {
        bool ok = false;
        opt.account.port = port.toInt(&ok);
        if (!ok || opt.account.port <= 0 || opt.account.port > 65535) {
            err() << "--port needs a port number\n";
            return 2;
        }
    }
    if (!passwordCommand.isEmpty() && !secretFrom(passwordCommand, "password", commandSeconds, &opt.account.password))
        return 1;
    if (!tokenCommand.isEmpty() && !secretFrom(tokenCommand, "token", commandSeconds, &opt.account.oauthToken))
        return 1;

    TDm_Ldb dm;
    if (!openStore(o, dm))
        return 1;
    {
        const auto [host, db] = storeTarget(o);
        opt.statePath = ImapArchive::statePathFor(host, db, location(o).folder);
    }
    AppSettings settings = userSettings(o);
    HeadlessDisplay display;
    if (!display.ready())
        return 1;
    ImapArchive archive(dm.connectionName(), settings.parameters, display.workFolder(), opt);
    // Ctrl-C or SIGTERM: fetching stops, the open batch is given up.
    Signals::Cooperation cooperation;
    archive.interruptRequested = [] { return Signals::received() != 0; };
    QElapsedTimer shown;
    shown.start();
    bool progressShown = false;
    if (isatty(STDERR_FILENO)) {
        archive.onProgress = [&](const ImapArchive::Progress &p) {
            if (shown.elapsed() < 250)
                return;
            shown.restart();
            const double rate = p.seconds > 0 ? p.messages / p.seconds : 0;
            // The folder's name is the server's: escaped like every line that shows it.
            err() << "\r" << NameText::printable(p.folder) << ": " << p.folderDone << "/" << p.folderTotal
                  << ", all: " << p.runDone << "/" << p.runTotal << " (folder " << p.folderIndex << "/"
                  << p.folderCount << "), " << QString::number(rate, 'f', 0) << "/s   ";
            err().flush();
            progressShown = true;
        };
    }
    const ImapArchive::Summary s = archive.run();
    if (progressShown) {
        err() << '\n';
        err().flush();
    }
    int added = 0, replaced = 0, unchanged = 0, failed = 0;
    for (const ImapArchive::FolderSummary &f : s.folders) {
        added += f.added;
        replaced += f.replaced;
        unchanged += f.unchanged;
        failed += f.failed;
    }
    if (json) {
        QJsonArray folders;
        for (const ImapArchive::FolderSummary &f : s.folders) {
            QJsonArray problems;
            for (const MailImport::Event &e : f.problems)
                problems << QJsonObject{{"uid", qint64(quint32(e.place.ordinal))},
                                        {"result", e.outcome == MailImport::Outcome::Skipped ? "skipped" : "failed"},
                                        {"reason", e.reason}};
            QJsonObject row{{"name", f.name},           {"new", f.added},       {"replaced", f.replaced},
                            {"unchanged", f.unchanged}, {"failed", f.failed},   {"refetched", f.refetched},
                            {"problems", problems}, {"reached", f.reached}, {"total", f.total}};
            if (!f.error.isEmpty())
                row.insert("error", f.error);
            folders << row;
        }
        QJsonObject doc{{"host", opt.account.host},  {"user", opt.account.user}, {"connected", s.connected},
                        {"folders", folders},        {"new", added},             {"replaced", replaced},
                        {"unchanged", unchanged},    {"failed", failed},         {"seconds", s.seconds},
                        {"ok", s.ok()},              {"state", opt.statePath}};
        if (!s.error.isEmpty())
            doc.insert("error", s.error);
        if (s.interrupted) {
            doc.insert("interrupted", true);
            doc.insert("rolledBack", s.rolledBack);
        }
        out() << QJsonDocument(doc).toJson(QJsonDocument::Indented);
    } else {
        for (const ImapArchive::FolderSummary &f : s.folders) {
            out() << NameText::printable(f.name) << ": " << f.added << " new, " << f.replaced << " replaced, "
                  << f.unchanged << " unchanged, " << f.failed << " failed";
            if (f.refetched)
                out() << " (fetched again from the start: UIDVALIDITY changed, or an earlier --since)";
            out() << '\n';
            if (!f.error.isEmpty())
                out() << "  error: " << NameText::printable(f.error) << '\n';
            for (const MailImport::Event &e : f.problems)
                out() << "  " << (e.outcome == MailImport::Outcome::Skipped ? "skipped" : "failed") << " UID "
                      << quint32(e.place.ordinal) << ": " << NameText::printable(e.reason) << '\n';
        }
        if (s.connected)
            out() << "total: " << added << " new, " << replaced << " replaced, " << unchanged << " unchanged, "
                  << failed << " failed\n";
    }
    out().flush();
    if (!s.error.isEmpty())
        err() << "imap-archive: " << NameText::printable(s.error) << '\n';
    if (s.interrupted) {
        err() << "interrupted: the batch in hand (" << s.rolledBack
              << " messages) was rolled back, what was committed before stays; running the same command again "
                 "goes on from there\n";
        return Signals::exitCode();
    }
    return s.ok() ? 0 : 1;
}

} // namespace cli
