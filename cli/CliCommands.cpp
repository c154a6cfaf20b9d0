/*
 * Holds the program's option tables and its command table, prints the general help and each
 * command's help from them, and turns an argument list into a filled cli::Options before running
 * the chosen command. RunCli reads the arguments in two passes through one OptionReader: first the
 * program's options up to the command name, then the command's options together with the
 * program's. After that, required options and operand counts are checked. Help exits 0 and usage
 * errors exit 2 without running anything; otherwise the command's own return value is the exit
 * code.
 */
#include "CliCommands.h"

#include "CliBackup.h"
#include "CliCommon.h"
#include "CliImap.h"
#include "CliPrompt.h"
#include "CliSend.h"
#include "CliStreams.h"
#include "CliTnef.h"

#include <optional>

using cli::err;
using cli::out;

namespace {

using cli::OptionSpec;
using Kind = cli::OptionSpec::Kind;

// The program's own options, before the command or after it.
const OptionSpec kGlobal[] = {
    {"--help", nullptr, "show this text; after a command, that command's own"},
    {"--settings", "DIR", "use DIR as the settings folder", Kind::Text},
    {"--db", "PATH", "message store file (default: the settings' MailDB/DBPath)", Kind::Text},
    {"--host", "HOST", "database server; empty: the file in-process (default: MailDB/Server)", Kind::Text},
};

// Number options carry a smallest and a largest value and a phrase naming what the number counts.
const OptionSpec kRegister[] = {
    {"--json", nullptr, "print the summary as JSON"},
    {"--batch", "N", "commit every N messages (default 500)", Kind::Number, 1, 1000000, "a number of messages"},
    {"--batch-mb", "M", "commit every M megabytes (default 32)", Kind::Number, 1, 1 << 20, "a number of megabytes"},
};

// What search and export choose by, as the search dialog does.
#define QUERNAL_SEARCH_OPTIONS                                                                                        \
    {"--from", "YYYY/MM/DD", "received on or after (default: a month ago)", Kind::Date},                           \
        {"--to", "YYYY/MM/DD", "received on or before (default: today)", Kind::Date},                              \
        {"--subject", "PATTERN", "the subject (* any run, ? one character)", Kind::Text},                          \
        {"--sender", "PATTERN", "the sender's name (* any run, ? one character)", Kind::Text},                     \
        {"--body", "LINE", "a keyword line of the body; several are joined by \"or\"", Kind::Text, 1, 0, nullptr,   \
         nullptr, true},                                                                                           \
        {"--and", nullptr, "join the body's keyword lines by \"and\""},                                           \
        {"--all-text", nullptr, "look for the keywords in HTML bodies and attachments (names, contents) too"}

// search and export share their choosing options through the macro, so the two lists stay the
// same; only search adds --json.
const OptionSpec kSearch[] = {
    QUERNAL_SEARCH_OPTIONS,
    {"--json", nullptr, "print the rows as JSON"},
};
const OptionSpec kExport[] = {QUERNAL_SEARCH_OPTIONS};
#undef QUERNAL_SEARCH_OPTIONS

const OptionSpec kIndex[] = {
    {"--rebuild", nullptr, "make the index anew"},
    {"--check", nullptr, "compare every stored body with the index"},
    {"--json", nullptr, "print the report as JSON"},
};

const OptionSpec kJsonOnly[] = {
    {"--json", nullptr, "print it as JSON"},
};

// --pause ranges from 0 up to 86,400,000 milliseconds, one day.
const OptionSpec kSend[] = {
    {"--attach", "FILE", "attach FILE to every message", Kind::Text, 1, 0, nullptr, nullptr, true},
    {"--dry-run", "DIR", "write each message into DIR as a .eml file instead of sending it", Kind::Text},
    {"--pause", "MS", "wait MS milliseconds between two messages", Kind::Number, 0, 24 * 3600 * 1000,
     "milliseconds"},
};

// --sep is a choice among exactly the four words whose order backup() relies on to pick the
// separator.
const OptionSpec kBackup[] = {
    {"--to", "DIR", "the backup folder", Kind::Text, 1, 0, nullptr, nullptr, false, true},
    {"--id", "TEXT", "the identifier", Kind::Text},
    {"--header", nullptr, "put the identifier in front of the name"},
    {"--footer", nullptr, "put the date before the extension"},
    {"--sep", nullptr, "the separator (default _)", Kind::Choice, 1, 0, nullptr, "_|-|space|none"},
    {"--date", "YYYYMMDD", "the date in the names (default today)", Kind::Date},
    {"--overwrite", nullptr, "replace an existing copy"},
    {"--json", nullptr, "print the results as JSON"},
};

// This --host is the mail server's, separate from the program-wide --host in kGlobal. The
// --password entry carries a text pointing to --password-command instead of a help line.
const OptionSpec kImapArchive[] = {
    {"--host", "H", "the mail server", Kind::Text, 1, 0, nullptr, nullptr, false, true},
    {"--port", "P", "its port (default 993, or 143 with --tls starttls)", Kind::Number, 1, 65535, "a port number"},
    {"--tls", nullptr, "TLS from the start, or by STARTTLS (default: implicit, starttls on 143)", Kind::Choice, 1, 0,
     nullptr, "implicit|starttls"},
    {"--user", "U", "the account's user name", Kind::Text, 1, 0, nullptr, nullptr, false, true},
    {"--password-command", "CMD", "a command that prints the password (LOGIN/PLAIN)", Kind::Text},
    {"--oauth-token-command", "CMD", "a command that prints an XOAUTH2 token", Kind::Text},
    {"--ca-file", "FILE", "trust the certificates in FILE as well", Kind::Text},
    {"--folder", "PATTERN", "a folder to copy (* any run, ? one character; default: all)", Kind::Text, 1, 0,
     nullptr, nullptr, true},
    {"--since", "YYYY/MM/DD", "only messages delivered on or after", Kind::Date},
    {"--batch", "N", "commit every N messages (default 500)", Kind::Number, 1, 1000000, "a number of messages"},
    {"--timeout", "S", "seconds a server may stay silent (default 120)", Kind::Number, 1, 86400,
     "a number of seconds"},
    {"--command-timeout", "S", "seconds CMD has to print (default 30)", Kind::Number, 1, 86400,
     "a number of seconds"},
    {"--json", nullptr, "print the summary as JSON"},
    {"--password", "PASSWORD", "", Kind::Text, 1, 0, nullptr, nullptr, false, false,
     "imap-archive takes no password on the command line: use --password-command CMD"},
};

// One row a command, in the order the general help lists them: its
// options, its operands (how many it takes, and what --help calls them),
// and what it does.
const struct Command
{
    const char *name;
    // Called with the filled Options; its return value becomes the exit code.
    int (*run)(const cli::Options &);
    // Empty for commands without options of their own; it is read together with kGlobal after the
    // command name.
    cli::OptionTable options;
    const char *operands;   // "FILE DIR"
    int fewest, most;       // operands taken; -1: any number
    // May span several lines; commandBlock indents each of them by kDescriptionIndent.
    const char *description;
} kCommands[] = {
    {"settings-path", cli::settingsPath, {}, "", 0, 0, "print the settings folder and settings file in use"},
    {"create-db", cli::createDb, {}, "PATH", 1, 1, "make a new, empty message store"},
    {"info", cli::info, {}, "", 0, 0,
     "print the store's target, structure version, message count and\n"
     "the state of the index of the stored bodies"},
    {"register", cli::registerFiles, kRegister, "FILE|MAILBOX|FOLDER...", 0, -1,
     "register messages without questions: .eml and .msg files, mbox\n"
     "files (.mbox, Thunderbird's folder files) and Maildir folders;\n"
     "folders are searched whole. Commits in batches of N messages\n"
     "(default 500) or M MB (default 32), each message both rows or\n"
     "neither; a pair already stored with the same bytes is left as\n"
     "it is (\"unchanged\"), one with other bytes is replaced, so running\n"
     "an interrupted import again finishes it. A message without\n"
     "Message-ID is stored under an identifier its bytes give; one\n"
     "without a usable Date is dated by its last Received: field, the\n"
     "mbox \"From \" line or the file's time. A message that cannot be\n"
     "stored is reported with its place (MAILBOX#ORDINAL); exit 1 when\n"
     "any failed or was skipped, 130/143 when interrupted. A message\n"
     "that may hold others (a one-word \"From \" line after an empty\n"
     "line of its body, no header block after it) is stored and named\n"
     "\"in doubt\". Names are shown with control characters escaped"},
    {"search", cli::search, kSearch, "", 0, 0,
     "the stored messages the search dialog would list, newest first\n"
     "(patterns: * any run, ? one character; --from defaults to a\n"
     "month ago, --to to today)"},
    {"index", cli::index, kIndex, "", 0, 0,
     "bring the index of the stored bodies up to the store (made when\n"
     "missing, anew with --rebuild); --check compares every stored body\n"
     "with the index, exit 1 when any differs. Searches use the index\n"
     "only while it holds every change the store has committed"},
    {"export", cli::exportFiles, kExport, "DIR", 1, 1,
     "write every stored message the search matches into DIR, byte for\n"
     "byte, under the name the template ExpFileName gives\n"
     "(default \"[Subject]_[DateTime]\"); a name already taken gets\n"
     "\" (2)\" and so on: nothing in DIR is replaced. Each file is written\n"
     "under a hidden working name and renamed once whole, so a killed\n"
     "run leaves no short file (the next run sweeps its working copy).\n"
     "Exit 1 when no stored message matches"},
    {"extract", cli::extract, {}, "FILE DIR", 2, 2,
     "write every attachment of a message into DIR under safe names;\n"
     "a name already taken gets \" (2)\" and so on: nothing in DIR is\n"
     "replaced, no symbolic link is followed. Exit 1 when FILE cannot\n"
     "be read, is not a message or has no attachments"},
    {"show", cli::show, kJsonOnly, "FILE", 1, 1,
     "show a message file as the window does: the eight fields,\n"
     "the body kind, the text body, the attachments and the files\n"
     "unpacked from TNEF attachments (\"unpacked\"). Exit 1 when FILE\n"
     "cannot be read or is not a message"},
    {"decrypt", cli::decrypt, kJsonOnly, "FILE", 1, 1,
     "show a message file, then decrypt each encrypted attachment of\n"
     "it with GnuPG and show the result as the window does: \"body\" is\n"
     "the decrypted text, \"unpacked\" its attachments (GNUPGHOME is honoured)"},
    {"tnef", cli::tnefUnpack, {}, "FILE DIR", 2, 2,
     "unpack a TNEF stream (winmail.dat), or every TNEF attachment of a\n"
     "message file, into DIR under the names the window gives"},
    {"tnef-list", cli::tnefList, {}, "FILE", 1, 1,
     "list the attributes and MAPI properties of a TNEF stream (winmail.dat)"},
    {"send", cli::send, kSend, "", 0, 0,
     "send the stored bulk mail over SMTP as \"SMTP 送信\" does: one message\n"
     "per checked entry of the address list, then the own copy; without\n"
     "questions and, unless --pause, without pauses; --dry-run writes each\n"
     "message into DIR as a .eml file instead of sending it"},
    {"smtp-password", cli::smtpPassword, {}, "", 0, 0,
     "read a password from standard input and save it as the SMTP\n"
     "page's \"保存\" does"},
    {"backup", cli::backup, kBackup, "FILE...", 1, -1,
     "copy files into DIR under the backup tool's names: the identifier\n"
     "in front (--header), the date before the extension (--footer,\n"
     "default today), joined by the separator (default _); a name that\n"
     "begins with the identifier is left out; an existing copy is kept\n"
     "unless --overwrite; times and permissions go with the copy. Only\n"
     "regular files are copied (a named pipe or device fails, saying so)"},
    {"imap-archive", cli::imapArchive, kImapArchive, "", 0, 0,
     "copy the folders of an IMAP account into the store (all, or those\n"
     "the patterns name: * any run, ? one character), byte for byte and\n"
     "without marking anything read; TLS 1.2+ with the certificate and\n"
     "host name verified (--ca-file trusts one more), implicit on 993,\n"
     "STARTTLS (required) on 143. The password (LOGIN/PLAIN) or XOAUTH2\n"
     "token is the first line CMD prints (one of the two commands; without\n"
     "either, the password the window saved). Messages are stored as\n"
     "\"register\" stores them, in batches of N (default 500); per\n"
     "folder the UIDVALIDITY and the highest UID stored are kept beside\n"
     "the store, so the next run fetches only what is new and a killed\n"
     "run goes on after its last batch. Summary per folder; exit 1 when\n"
     "anything could not be copied. A server silent for S seconds\n"
     "(--timeout, default 120) is connected to again once; silent a\n"
     "second time, the folder is left for the next run, and after 3\n"
     "such folders the run ends. CMD has --command-timeout seconds\n"
     "(default 30) to print. --host after the command is the\n"
     "mail server's; the database server's goes before it"},
};

// Column at which every description line of the help starts.
constexpr int kDescriptionIndent = 20;
// Synopsis lines are wrapped so that none passes this many columns, unless a single word is
// longer.
constexpr int kWidth = 88;

// A command's entry in the help: its synopsis, wrapped, then what it does.
QString commandBlock(const Command &c)
{
    // The synopsis words are the command name, the option synopses, then the operand text as one
    // word, so e.g. "FILE DIR" is never split.
    QStringList words = QStringList{QString::fromLatin1(c.name)} + cli::synopsisOf(c.options);
    if (*c.operands)
        words << QString::fromLatin1(c.operands);
    QString text = QStringLiteral("  ");
    qsizetype line = text.size();
    for (const QString &word : std::as_const(words)) {
        // Each word after the first stays on the current line while it fits in kWidth; otherwise
        // it starts a new line indented 9 columns. For example, at column 80 a 9-character word
        // would reach 90, so it wraps and line becomes 9 + 9 = 18.
        if (line > 2 && line + 1 + word.size() > kWidth) {
            text += QStringLiteral("\n         ");
            line = 9;
        } else if (line > 2) {
            text += u' ';
            ++line;
        }
        text += word;
        line += word.size();
    }
    text += u'\n';
    // Descriptions are decoded as UTF-8 because some name window buttons in Japanese; each line
    // gets the same indent.
    for (const QString &l : QString::fromUtf8(c.description).split(u'\n'))
        text += QString(kDescriptionIndent, u' ') + l + u'\n';
    return text;
}

// The general help: the usage lines, the program's options, then every command in table order.
QString generalUsage()
{
    QString text = QStringLiteral("Usage: quernal-cli [OPTIONS] COMMAND [ARGS]\n"
                                  "       quernal-cli COMMAND --help\n"
                                  "\n"
                                  "Options:\n");
    text += cli::optionLines(kGlobal, 2);
    text += QStringLiteral("\nCommands:\n");
    for (const Command &c : kCommands)
        text += commandBlock(c);
    return text;
}

// A command's own help: its entry of the general one, and a line for each option.
QString commandUsage(const Command &c)
{
    // mid(2) drops the block's two leading spaces, so the command name follows the usage prefix on
    // the same line.
    QString text = QStringLiteral("Usage: quernal-cli [OPTIONS] ") + commandBlock(c).mid(2);
    if (!c.options.empty())
        text += QStringLiteral("\nOptions:\n") + cli::optionLines(c.options, 2);
    return text;
}

// Linear search of kCommands by exact name; an empty or unknown name gives nullptr.
const Command *commandNamed(const QString &name)
{
    for (const Command &c : kCommands)
        if (name == QLatin1String(c.name))
            return &c;
    return nullptr;
}

// The arguments read by the tables into the one value the command is given;
// the exit code when the command is not to run (help, or a usage error).
std::optional<int> readCommandLine(const QStringList &arguments, const QList<QByteArray> &native, cli::Options &o,
                                   const Command *&command)
{
    cli::OptionValues global;
    cli::OptionReader reader(arguments, native);
    QString name, error;
    // First pass: only the program's own options, up to the command name, which comes back in
    // name.
    const bool globalsRead = reader.read({{kGlobal, &global}}, true, &error, &name);
    command = commandNamed(name);
    // Help is checked before parse errors. --help shows the named command's help when the name is
    // known, else the general help, and exits 0.
    if (reader.helpAsked()) {
        out() << (command ? commandUsage(*command) : generalUsage());
        return 0;
    }
    // Usage errors exit 2 and print the general help on the error stream.
    if (!globalsRead) {
        err() << error << '\n' << generalUsage();
        return 2;
    }
    if (!command) {
        // With no command name only the help is printed; a wrong name is reported first.
        err() << (name.isEmpty() ? QString() : "unknown command: " + name + "\n") << generalUsage();
        return 2;
    }
    const QString commandName = QString::fromLatin1(command->name);
    // After the command, its own options first: imap-archive's --host is the mail server's.
    if (!reader.read({{command->options, &o.given}, {kGlobal, &global}}, false, &error)) {
        err() << commandName << ": " << error << '\n';
        return 2;
    }
    // A non-empty text names the required options that were not given.
    const QString missing = cli::missingRequired(command->options, o.given);
    if (!missing.isEmpty()) {
        err() << commandName << " needs " << missing << '\n';
        return 2;
    }
    const qsizetype operands = o.given.operands.size();
    // Operand counts come from the table; e.g. extract (2, 2) with one operand prints "extract
    // needs FILE DIR".
    if (operands < command->fewest) {
        err() << commandName << " needs " << command->operands << '\n';
        return 2;
    }
    // most is -1 for commands taking any number of operands. Otherwise the first extra operand, at
    // index most, is named, e.g. the third one for extract.
    if (command->most >= 0 && operands > command->most) {
        err() << commandName << ": unexpected argument " << o.given.operands.at(command->most) << '\n';
        return 2;
    }
    // The program's options are copied into Options only after every check has passed. --db and
    // --host stay unset when absent, so storeTarget falls back to the settings.
    o.settingsDir = global.text("--settings");
    if (global.isSet("--db"))
        o.db = global.text("--db");
    if (global.isSet("--host"))
        o.host = global.text("--host");
    o.args = o.given.operands;
    o.nativeArgs = o.given.nativeOperands;
    // Without --settings the location is chosen starting from the program's folder; with it, that
    // folder is used as given.
    o.where = o.settingsDir.isEmpty() ? SettingsLocation::choose(SettingsLocation::programDir())
                                      : SettingsLocation::at(o.settingsDir);
    // nullopt tells RunCli to run the command.
    return std::nullopt;
}

} // namespace

int RunCli(const QStringList &arguments, const QList<QByteArray> &native)
{
    // The prompt lives on this stack frame, so it is uninstalled again before RunCli returns.
    CliPrompt prompt;
    Prompt::install(&prompt);
    cli::Options o;
    const Command *command = nullptr;
    std::optional<int> rc = readCommandLine(arguments, native, o, command);
    // command is non-null here, because readCommandLine returns nullopt only after finding it.
    if (!rc)
        rc = command->run(o);
    // Both streams are flushed so every line is written before the caller exits with the code.
    out().flush();
    err().flush();
    Prompt::install(nullptr);
    return *rc;
}
