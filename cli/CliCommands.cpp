#include "CliCommands.h"

#include "CliBackup.h"
#include "CliCommon.h"
#include "CliPrompt.h"
#include "CliSend.h"
#include "CliStreams.h"
#include "CliTnef.h"

using cli::err;
using cli::out;

namespace {

const char *kUsage =
    "Usage: quernal-cli [OPTIONS] COMMAND [ARGS]\n"
    "\n"
    "Options:\n"
    "  --help            show this text\n"
    "  --settings DIR    use DIR as the settings folder\n"
    "  --db PATH         message store file (default: the settings' MailDB/DBPath)\n"
    "  --host HOST       database server; empty opens the file in-process\n"
    "                    (default: the settings' MailDB/Server)\n"
    "\n"
    "Commands:\n"
    "  settings-path     print the settings folder and settings file in use\n"
    "  create-db PATH    make a new, empty message store\n"
    "  info              print the store's target, structure version and message count\n"
    "  register [--json] [--batch N] [--batch-mb M] FILE|MAILBOX|FOLDER...\n"
    "                    register messages without questions: .eml and .msg files, mbox\n"
    "                    files (.mbox, Thunderbird's folder files) and Maildir folders;\n"
    "                    folders are searched whole. Commits in batches of N messages\n"
    "                    (default 500) or M MB (default 32), each message both rows or\n"
    "                    neither; a pair already stored is replaced, so running an\n"
    "                    interrupted import again finishes it. A message that cannot be\n"
    "                    stored is reported with its place (MAILBOX#ORDINAL) and skipped\n"
    "  search [--from YYYY/MM/DD] [--to YYYY/MM/DD] [--subject PATTERN] [--sender PATTERN]\n"
    "         [--body LINE]... [--and] [--json]\n"
    "                    the stored messages the search dialog would list, newest first\n"
    "                    (patterns: * any run, ? one character; --from defaults to a\n"
    "                    month ago, --to to today)\n"
    "  export [--from …] [--to …] [--subject …] [--sender …] [--body …]... [--and] DIR\n"
    "                    write every stored message the search matches into DIR, byte for\n"
    "                    byte, under the name the template ExpFileName gives\n"
    "                    (default \"[Subject]_[DateTime]\"); repeats get \" (2)\" and so on\n"
    "  extract FILE DIR  write every attachment of a message into DIR under safe names\n"
    "  show FILE [--json]\n"
    "                    show a message file as the window does: the eight fields,\n"
    "                    the body kind, the text body, the attachments and the files\n"
    "                    unpacked from TNEF attachments (\"unpacked\")\n"
    "  decrypt FILE [--json]\n"
    "                    show a message file, then decrypt each encrypted attachment of\n"
    "                    it with GnuPG and show the result as the window does: \"body\" is\n"
    "                    the decrypted text, \"unpacked\" its attachments (GNUPGHOME is honoured)\n"
    "  tnef FILE DIR     unpack a TNEF stream (winmail.dat), or every TNEF attachment of a\n"
    "                    message file, into DIR under the names the window gives\n"
    "  tnef-list FILE    list the attributes and MAPI properties of a TNEF stream (winmail.dat)\n"
    "  send [--attach FILE]... [--dry-run DIR] [--pause MS]\n"
    "                    send the stored bulk mail over SMTP as \"SMTP 送信\" does: one message\n"
    "                    per checked entry of the address list, then the own copy; without\n"
    "                    questions and, unless --pause, without pauses; --dry-run writes each\n"
    "                    message into DIR as a .eml file instead of sending it\n"
    "  smtp-password     read a password from standard input and save it as the SMTP\n"
    "                    page's \"保存\" does\n"
    "  backup --to DIR [--id TEXT] [--header] [--footer] [--sep _|-|space|none]\n"
    "         [--date YYYYMMDD] [--overwrite] [--json] FILE...\n"
    "                    copy files into DIR under the backup tool's names: the identifier\n"
    "                    in front (--header), the date before the extension (--footer,\n"
    "                    default today), joined by the separator (default _); a name that\n"
    "                    begins with the identifier is left out; an existing copy is kept\n"
    "                    unless --overwrite; times and permissions go with the copy\n";

} // namespace

int RunCli(const QStringList &arguments)
{
    CliPrompt prompt;
    Prompt::install(&prompt);
    cli::Options o;
    QString command;
    int rc = -1;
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
            out() << kUsage;
            rc = 0;
        } else if (a == QLatin1String("--settings")) {
            value(o.settingsDir);
        } else if (a == QLatin1String("--db")) {
            QString v;
            value(v);
            o.db = v;
        } else if (a == QLatin1String("--host")) {
            QString v;
            value(v);
            o.host = v;
        } else if (command.isEmpty()) {
            command = a;
        } else {
            o.args << a;
        }
    }
    if (rc < 0) {
        // One row a command; later commands join the table.
        static const struct
        {
            const char *name;
            int (*run)(const cli::Options &);
        } commands[] = {{"settings-path", cli::settingsPath},
                        {"create-db", cli::createDb},
                        {"info", cli::info},
                        {"show", cli::show},
                        {"register", cli::registerFiles},
                        {"search", cli::search},
                        {"extract", cli::extract},
                        {"decrypt", cli::decrypt},
                        {"export", cli::exportFiles},
                        {"tnef", cli::tnefUnpack},
                        {"send", cli::send},
                        {"smtp-password", cli::smtpPassword},
                        {"backup", cli::backup},
                        {"tnef-list", [](const cli::Options &o) { return tnefList(o.args); }}};
        for (const auto &c : commands)
            if (command == QLatin1String(c.name))
                rc = c.run(o);
        if (rc < 0) {
            err() << (command.isEmpty() ? QString() : "unknown command: " + command + "\n") << kUsage;
            rc = 2;
        }
    }
    out().flush();
    err().flush();
    Prompt::install(nullptr);
    return rc;
}
