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
    // RunChildWithin runs "/bin/sh -c" with the command and a limit of seconds × 1000 ms. Each
    // failure below returns false after a message naming `what`. In those cases *secret is never
    // written.
    if (!r.started) {
        err() << "imap-archive: the " << what << " command could not be started\n";
        return false;
    }
    if (r.timedOut) {
        err() << "imap-archive: the " << what << " command did not end within " << seconds
              << " seconds and was stopped (--command-timeout)\n";
        return false;
    }
    // A crash counts as failure whatever exit code it reports. At most the first 300 bytes the
    // command wrote to standard error, trimmed, are added to the message.
    if (r.crashed || r.exitCode != 0) {
        err() << "imap-archive: the " << what << " command failed (exit " << r.exitCode << ")";
        const QByteArray said = r.errorOutput.trimmed().left(300);
        if (!said.isEmpty())
            err() << ": " << QString::fromUtf8(said);
        err() << '\n';
        return false;
    }
    // Only the first line is the secret. For output "abc\r\nmore\n" the cut at the first '\n'
    // leaves "abc\r", and the trailing '\r' is chopped, giving "abc".
    QByteArray line = r.output;
    const qsizetype nl = line.indexOf('\n');
    if (nl >= 0)
        line.truncate(nl);
    if (line.endsWith('\r'))
        line.chop(1);
    // Empty output, or output that starts with a line break, leaves an empty line. It is refused
    // rather than used as an empty secret.
    if (line.isEmpty()) {
        err() << "imap-archive: the " << what << " command printed nothing\n";
        return false;
    }
    *secret = QString::fromUtf8(line);
    return true;
}

// The run the options ask for: the account, its secret, the folders and
// limits. The exit code when they do not make one (said why).
std::optional<int> archiveOptions(const Options &o, ImapArchive::Options &opt)
{
    // Options not given fall back: text() gives an empty string. number() keeps the default
    // already in opt for --batch and --timeout, and gives 30 seconds for --command-timeout.
    const OptionValues &g = o.given;
    opt.account.host = g.text("--host");
    opt.account.user = g.text("--user");
    opt.account.caFile = g.text("--ca-file");
    opt.folderPatterns = g.texts("--folder");
    opt.since = g.date("--since");
    opt.limits.messages = int(g.number("--batch", opt.limits.messages));
    opt.timeoutSeconds = int(g.number("--timeout", opt.timeoutSeconds));
    const int commandSeconds = int(g.number("--command-timeout", 30));
    const QString passwordCommand = g.text("--password-command"), tokenCommand = g.text("--oauth-token-command");
    // Without a command, the password the window saved ("パスワードを保存").
    const QString saved = o.where.folder + u'/' + QString::fromUtf8(SettingsStore::kImapPassCode);
    // The saved file is used only when neither command is given and the file exists. A file that
    // cannot be opened, or that decrypts to nothing, ends the run with 1.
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
    // STARTTLS on 143 unless told; the port by the TLS unless told.
    const QString tls = g.text("--tls", g.number("--port", 0) == 143 ? QStringLiteral("starttls")
                                                                      : QStringLiteral("implicit"));
    opt.account.tls = tls == QLatin1String("starttls") ? ImapSession::Tls::StartTls : ImapSession::Tls::Implicit;
    opt.account.port = int(g.number("--port", opt.account.tls == ImapSession::Tls::Implicit ? 993 : 143));
    // The commands run only after every option is read, so a usage error never starts one. A
    // failing command makes the exit code 1; secretFrom has already said why.
    if (!passwordCommand.isEmpty() && !secretFrom(passwordCommand, "password", commandSeconds, &opt.account.password))
        return 1;
    if (!tokenCommand.isEmpty() && !secretFrom(tokenCommand, "token", commandSeconds, &opt.account.oauthToken))
        return 1;
    return std::nullopt;
}

// A progress line on a terminal, redrawn a few times a second; ended by a line break when drawn.
class ProgressLine
{
public:
    // Nothing is attached when standard error is not a terminal. Redirected output then gets no
    // carriage-return lines, and m_drawn stays false.
    void attach(ImapArchive &archive)
    {
        if (!isatty(STDERR_FILENO))
            return;
        m_shown.start();
        archive.onProgress = [this](const ImapArchive::Progress &p) {
            // Calls within 250 ms of the last drawing are dropped, so at most about four lines a
            // second appear. The rate is 0 until time has passed; for example, 1200 messages in 8
            // seconds prints "150/s".
            if (m_shown.elapsed() < 250)
                return;
            m_shown.restart();
            const double rate = p.seconds > 0 ? p.messages / p.seconds : 0;
            // The folder's name is the server's: escaped like every line that shows it.
            err() << "\r" << NameText::printable(p.folder) << ": " << p.folderDone << "/" << p.folderTotal
                  << ", all: " << p.runDone << "/" << p.runTotal << " (folder " << p.folderIndex << "/"
                  << p.folderCount << "), " << QString::number(rate, 'f', 0) << "/s   ";
            err().flush();
            m_drawn = true;
        };
    }
    // Ends a drawn line with a line break so later output starts on a fresh line. imapArchive ends
    // this object's life before printing the summary.
    ~ProgressLine()
    {
        if (m_drawn) {
            err() << '\n';
            err().flush();
        }
    }

private:
    QElapsedTimer m_shown;
    bool m_drawn = false;
};

// Sums each folder's counts over the whole summary. notDecrypted and textsNotRead count messages
// (events), not the parts each event lists.
struct Totals
{
    int added = 0, replaced = 0, unchanged = 0, failed = 0, notDecrypted = 0, textsNotRead = 0;
    explicit Totals(const ImapArchive::Summary &s)
    {
        for (const ImapArchive::FolderSummary &f : s.folders) {
            notDecrypted += int(f.notDecrypted.size());
            textsNotRead += int(f.textsNotRead.size());
            added += f.added;
            replaced += f.replaced;
            unchanged += f.unchanged;
            failed += f.failed;
        }
    }
};

// UIDs go through quint32 into qint64, so a UID above 2^31 stays positive in the JSON. The
// "error", "interrupted" and "rolledBack" keys appear only when they apply.
void printJson(const ImapArchive::Summary &s, const ImapArchive::Options &opt)
{
    const Totals t(s);
    QJsonArray folders;
    for (const ImapArchive::FolderSummary &f : s.folders) {
        QJsonArray problems;
        for (const MailImport::Event &e : f.problems)
            problems << QJsonObject{{"uid", qint64(quint32(e.place.ordinal))},
                                    {"result", e.outcome == MailImport::Outcome::Skipped ? "skipped" : "failed"},
                                    {"reason", e.reason}};
        QJsonArray undecrypted;
        for (const MailImport::Event &e : f.notDecrypted)
            undecrypted << QJsonObject{{"uid", qint64(quint32(e.place.ordinal))}, {"reason", e.notDecrypted}};
        QJsonArray unread;
        for (const MailImport::Event &e : f.textsNotRead)
            unread << QJsonObject{{"uid", qint64(quint32(e.place.ordinal))},
                                  {"parts", QJsonArray::fromStringList(e.textsNotRead)}};
        QJsonObject row{{"name", f.name},           {"new", f.added},       {"replaced", f.replaced},
                        {"unchanged", f.unchanged}, {"failed", f.failed},   {"refetched", f.refetched},
                        {"problems", problems},     {"reached", f.reached}, {"total", f.total},
                        {"notDecrypted", int(f.notDecrypted.size())}, {"notDecryptedMessages", undecrypted},
                        {"textsNotRead", unread}};
        if (!f.error.isEmpty())
            row.insert("error", f.error);
        folders << row;
    }
    QJsonObject doc{{"host", opt.account.host},  {"user", opt.account.user}, {"connected", s.connected},
                    {"folders", folders},        {"new", t.added},           {"replaced", t.replaced},
                    {"unchanged", t.unchanged},  {"failed", t.failed},       {"seconds", s.seconds},
                    {"ok", s.ok()},              {"state", opt.statePath},
                    {"notDecrypted", t.notDecrypted},    {"textsNotRead", t.textsNotRead}};
    if (!s.error.isEmpty())
        doc.insert("error", s.error);
    if (s.interrupted) {
        doc.insert("interrupted", true);
        doc.insert("rolledBack", s.rolledBack);
    }
    out() << QJsonDocument(doc).toJson(QJsonDocument::Indented);
}

// Prints one line per folder, followed by indented lines for its error and for each problem
// message. The total line is printed only when a connection was made, so a failed connection
// leaves just the error on standard error.
void printText(const ImapArchive::Summary &s)
{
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
        // Stored, but with an encrypted body GnuPG could not open without asking.
        for (const MailImport::Event &e : f.notDecrypted)
            out() << "  not decrypted UID " << quint32(e.place.ordinal) << ": " << NameText::printable(e.notDecrypted)
                  << '\n';
        // Stored and found by the rest of its words: these parts' text could not be read.
        for (const MailImport::Event &e : f.textsNotRead)
            for (const QString &part : e.textsNotRead)
                out() << "  texts not read UID " << quint32(e.place.ordinal) << ": " << NameText::printable(part) << '\n';
    }
    const Totals t(s);
    if (s.connected)
        out() << "total: " << t.added << " new, " << t.replaced << " replaced, " << t.unchanged << " unchanged, "
              << t.failed << " failed, " << t.notDecrypted << " not decrypted\n";
}

} // namespace

// Options are read, and secret commands run, before the store is opened. A usage or secret failure
// therefore never touches the store.
int imapArchive(const Options &o)
{
    ImapArchive::Options opt;
    if (const auto rc = archiveOptions(o, opt))
        return *rc;
    TDm_Ldb dm;
    if (!openStore(o, dm))
        return 1;
    const auto [host, db] = storeTarget(o);
    // The state file's path depends on the store's host, its database and the settings folder, all
    // as storeTarget and the options give them.
    opt.statePath = ImapArchive::statePathFor(host, db, o.where.folder);
    AppSettings settings = userSettings(o);
    HeadlessDisplay display;
    if (!display.ready())
        return 1;
    ImapArchive archive(dm.connectionName(), settings.parameters, display.workFolder(), opt);
    // Ctrl-C or SIGTERM: fetching stops, the open batch is given up.
    Signals::Cooperation cooperation;
    // The archive asks interruptRequested, which turns true once Signals::received() is nonzero.
    archive.interruptRequested = [] { return Signals::received() != 0; };
    ImapArchive::Summary s;
    {
        ProgressLine progress;
        progress.attach(archive);
        s = archive.run();
    }
    if (o.given.isSet("--json"))
        printJson(s, opt);
    else
        printText(s);
    // The summary is flushed to standard output before any message goes to standard error.
    out().flush();
    if (!s.error.isEmpty())
        err() << "imap-archive: " << NameText::printable(s.error) << '\n';
    // An interrupted run exits with Signals::exitCode() whatever the summary says. Otherwise the
    // exit code is 0 only when the summary is ok.
    if (s.interrupted) {
        err() << "interrupted: the batch in hand (" << s.rolledBack
              << " messages) was rolled back, what was committed before stays; running the same command again "
                 "goes on from there\n";
        return Signals::exitCode();
    }
    return s.ok() ? 0 : 1;
}

} // namespace cli
