#include "CliCommands.h"

#include "CliBackup.h"
#include "CliCommon.h"
#include "CliImap.h"
#include "CliPrompt.h"
#include "CliSend.h"
#include "CliStreams.h"
#include "CliTnef.h"

#include <QFile>

using cli::err;
using cli::out;

namespace {

const char *kOptions =
    "Usage: quernal-cli [OPTIONS] COMMAND [ARGS]\n"
    "       quernal-cli COMMAND --help\n"
    "\n"
    "Options:\n"
    "  --help            show this text; after a command, that command's own\n"
    "  --settings DIR    use DIR as the settings folder\n"
    "  --db PATH         message store file (default: the settings' MailDB/DBPath)\n"
    "  --host HOST       database server; empty opens the file in-process\n"
    "                    (default: the settings' MailDB/Server)\n"
    "\n"
    "Commands:\n";

// One row a command, in the order the general help lists them; later
// commands join the table.
const struct Command
{
    const char *name;
    int (*run)(const cli::Options &);
    const char *usage;
    // "--host" after the command is the command's own (a mail server, not the database's).
    bool ownHost = false;
} kCommands[] = {
    {"settings-path", cli::settingsPath,
     "  settings-path     print the settings folder and settings file in use\n"},
    {"create-db", cli::createDb,
     "  create-db PATH    make a new, empty message store\n"},
    {"info", cli::info,
     "  info              print the store's target, structure version, message count and\n"
     "                    the state of the index of the stored bodies\n"},
    {"register", cli::registerFiles,
     "  register [--json] [--batch N] [--batch-mb M] FILE|MAILBOX|FOLDER...\n"
     "                    register messages without questions: .eml and .msg files, mbox\n"
     "                    files (.mbox, Thunderbird's folder files) and Maildir folders;\n"
     "                    folders are searched whole. Commits in batches of N messages\n"
     "                    (default 500) or M MB (default 32), each message both rows or\n"
     "                    neither; a pair already stored with the same bytes is left as\n"
     "                    it is (\"unchanged\"), one with other bytes is replaced, so running\n"
     "                    an interrupted import again finishes it. A message without\n"
     "                    Message-ID is stored under an identifier its bytes give; one\n"
     "                    without a usable Date is dated by its last Received: field, the\n"
     "                    mbox \"From \" line or the file's time. A message that cannot be\n"
     "                    stored is reported with its place (MAILBOX#ORDINAL); exit 1 when\n"
     "                    any failed or was skipped, 130/143 when interrupted. A message\n"
     "                    that may hold others (a one-word \"From \" line after an empty\n"
     "                    line of its body, no header block after it) is stored and named\n"
     "                    \"in doubt\". Names are shown with control characters escaped\n"},
    {"search", cli::search,
     "  search [--from YYYY/MM/DD] [--to YYYY/MM/DD] [--subject PATTERN] [--sender PATTERN]\n"
     "         [--body LINE]... [--and] [--json]\n"
     "                    the stored messages the search dialog would list, newest first\n"
     "                    (patterns: * any run, ? one character; --from defaults to a\n"
     "                    month ago, --to to today)\n"},
    {"index", cli::index,
     "  index [--rebuild] [--check] [--json]\n"
     "                    bring the index of the stored bodies up to the store (made when\n"
     "                    missing, anew with --rebuild); --check compares every stored body\n"
     "                    with the index, exit 1 when any differs. Searches use the index\n"
     "                    only while it holds every change the store has committed\n"},
    {"export", cli::exportFiles,
     "  export [--from …] [--to …] [--subject …] [--sender …] [--body …]... [--and] DIR\n"
     "                    write every stored message the search matches into DIR, byte for\n"
     "                    byte, under the name the template ExpFileName gives\n"
     "                    (default \"[Subject]_[DateTime]\"); a name already taken gets\n"
     "                    \" (2)\" and so on: nothing in DIR is replaced. Each file is written\n"
     "                    under a hidden working name and renamed once whole, so a killed\n"
     "                    run leaves no short file (the next run sweeps its working copy).\n"
     "                    Exit 1 when no stored message matches\n"},
    {"extract", cli::extract,
     "  extract FILE DIR  write every attachment of a message into DIR under safe names;\n"
     "                    a name already taken gets \" (2)\" and so on: nothing in DIR is\n"
     "                    replaced, no symbolic link is followed. Exit 1 when FILE cannot\n"
     "                    be read, is not a message or has no attachments\n"},
    {"show", cli::show,
     "  show FILE [--json]\n"
     "                    show a message file as the window does: the eight fields,\n"
     "                    the body kind, the text body, the attachments and the files\n"
     "                    unpacked from TNEF attachments (\"unpacked\"). Exit 1 when FILE\n"
     "                    cannot be read or is not a message\n"},
    {"decrypt", cli::decrypt,
     "  decrypt FILE [--json]\n"
     "                    show a message file, then decrypt each encrypted attachment of\n"
     "                    it with GnuPG and show the result as the window does: \"body\" is\n"
     "                    the decrypted text, \"unpacked\" its attachments (GNUPGHOME is honoured)\n"},
    {"tnef", cli::tnefUnpack,
     "  tnef FILE DIR     unpack a TNEF stream (winmail.dat), or every TNEF attachment of a\n"
     "                    message file, into DIR under the names the window gives\n"},
    {"tnef-list", [](const cli::Options &o) { return tnefList(o.args); },
     "  tnef-list FILE    list the attributes and MAPI properties of a TNEF stream (winmail.dat)\n"},
    {"send", cli::send,
     "  send [--attach FILE]... [--dry-run DIR] [--pause MS]\n"
     "                    send the stored bulk mail over SMTP as \"SMTP 送信\" does: one message\n"
     "                    per checked entry of the address list, then the own copy; without\n"
     "                    questions and, unless --pause, without pauses; --dry-run writes each\n"
     "                    message into DIR as a .eml file instead of sending it\n"},
    {"smtp-password", cli::smtpPassword,
     "  smtp-password     read a password from standard input and save it as the SMTP\n"
     "                    page's \"保存\" does\n"},
    {"backup", cli::backup,
     "  backup --to DIR [--id TEXT] [--header] [--footer] [--sep _|-|space|none]\n"
     "         [--date YYYYMMDD] [--overwrite] [--json] FILE...\n"
     "                    copy files into DIR under the backup tool's names: the identifier\n"
     "                    in front (--header), the date before the extension (--footer,\n"
     "                    default today), joined by the separator (default _); a name that\n"
     "                    begins with the identifier is left out; an existing copy is kept\n"
     "                    unless --overwrite; times and permissions go with the copy. Only\n"
     "                    regular files are copied (a named pipe or device fails, saying so)\n"},
    {"imap-archive", cli::imapArchive,
     "  imap-archive --host H [--port P] [--tls implicit|starttls] --user U\n"
     "         [--password-command CMD | --oauth-token-command CMD] [--ca-file FILE]\n"
     "         [--folder PATTERN]... [--since YYYY/MM/DD] [--batch N] [--timeout S]\n"
     "         [--command-timeout S] [--json]\n"
     "                    copy the folders of an IMAP account into the store (all, or those\n"
     "                    the patterns name: * any run, ? one character), byte for byte and\n"
     "                    without marking anything read; TLS 1.2+ with the certificate and\n"
     "                    host name verified (--ca-file trusts one more), implicit on 993,\n"
     "                    STARTTLS (required) on 143. The password (LOGIN/PLAIN) or XOAUTH2\n"
     "                    token is the first line CMD prints. Messages are stored as\n"
     "                    \"register\" stores them, in batches of N (default 500); per\n"
     "                    folder the UIDVALIDITY and the highest UID stored are kept beside\n"
     "                    the store, so the next run fetches only what is new and a killed\n"
     "                    run goes on after its last batch. Summary per folder; exit 1 when\n"
     "                    anything could not be copied. A server silent for S seconds\n"
     "                    (--timeout, default 120) is connected to again once; silent a\n"
     "                    second time, the folder is left for the next run, and after 3\n"
     "                    such folders the run ends. CMD has --command-timeout seconds\n"
     "                    (default 30) to print. --host after the command is the\n"
     "                    mail server's; the database server's goes before it\n",
     true},
};

QString generalUsage()
{
    QString text = QString::fromUtf8(kOptions);
    for (const Command &c : kCommands)
        text += QString::fromUtf8(c.usage);
    return text;
}

} // namespace

int RunCli(const QStringList &arguments, const QList<QByteArray> &native)
{
    CliPrompt prompt;
    Prompt::install(&prompt);
    cli::Options o;
    QString command;
    bool help = false;
    int rc = -1;
    auto nativeOf = [&](int i) {
        return native.size() == arguments.size() ? native.at(i) : QFile::encodeName(arguments.at(i));
    };
    for (int i = 0; i < arguments.size() && rc < 0; ++i) {
        const QString &a = arguments.at(i);
        auto value = [&](QString &into) {
            if (i + 1 >= arguments.size()) {
                err() << a << " needs a value\n";
                rc = 2;
                return;
            }
            into = arguments.at(++i);
        };
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            help = true;
        } else if (a == QLatin1String("--settings")) {
            value(o.settingsDir);
        } else if (a == QLatin1String("--db")) {
            QString v;
            value(v);
            o.db = v;
        } else if (a == QLatin1String("--host") && !command.isEmpty() && std::any_of(std::begin(kCommands), std::end(kCommands), [&](const Command &c) {
                       return c.ownHost && command == QLatin1String(c.name);
                   })) {
            o.args << a;
            o.nativeArgs << nativeOf(i);
        } else if (a == QLatin1String("--host")) {
            QString v;
            value(v);
            o.host = v;
        } else if (command.isEmpty()) {
            command = a;
        } else {
            o.args << a;
            o.nativeArgs << nativeOf(i);
        }
    }
    const Command *found = nullptr;
    for (const Command &c : kCommands)
        if (command == QLatin1String(c.name))
            found = &c;
    if (rc < 0 && help) {
        // A command's own help, or the general one.
        if (found)
            out() << "Usage: quernal-cli [OPTIONS] " << QString::fromUtf8(found->usage).trimmed() << '\n';
        else
            out() << generalUsage();
        rc = 0;
    }
    if (rc < 0 && found)
        rc = found->run(o);
    if (rc < 0) {
        err() << (command.isEmpty() ? QString() : "unknown command: " + command + "\n") << generalUsage();
        rc = 2;
    }
    out().flush();
    err().flush();
    Prompt::install(nullptr);
    return rc;
}
