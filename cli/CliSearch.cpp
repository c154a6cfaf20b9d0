// quernal-cli search: the stored messages the search dialog would list.
#include "CliCommon.h"
#include "CliStreams.h"

#include "BodyIndexSync.h"
#include "MessageExport.h"
#include "MessageRecords.h"
#include "MessageSearch.h"
#include "SafeName.h"
#include "SearchCondition.h"
#include "TDm_Ldb.h"
#include "NameText.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QSet>
#include <QTemporaryDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>

namespace cli {

namespace {
// The search options shared by search and export (read by their tables),
// checked; the operands go to `rest`. 0, else the usage exit code (said why
// after the command's name).
int parseSearch(const Options &o, const char *command, SearchInput &in, bool &json, QStringList &rest)
{
    // --from defaults to a month before today and --to defaults to today, so a bare search covers
    // the last month. Both are already checked as dates by the option table.
    const QDate today = QDate::currentDate();
    in.from = o.given.date("--from", today.addMonths(-1));
    in.to = o.given.date("--to", today);
    in.subject = o.given.text("--subject");
    in.sender = o.given.text("--sender");
    // Every --body value is kept, one per line. --and and --all-text are switches, so only their
    // presence counts.
    in.bodyLines = o.given.texts("--body");
    in.bodyAnd = o.given.isSet("--and");
    in.allText = o.given.isSet("--all-text");
    json = o.given.isSet("--json");
    // The operands pass through unchanged: export takes its target folder from the first of them.
    rest = o.args;
    // A condition that MessageSearch refuses is a usage error (exit 2), said after the command's
    // name, as in "search: ...".
    if (const MessageSearch::Result checked = MessageSearch::check(in); !checked.ok()) {
        err() << command << ": " << checked.text << '\n';
        return 2;
    }
    return 0;
}
} // namespace

// Runs the search over the opened store and prints one row per found message, as text or, with
// --json, as an indented JSON array. Exit 1 when the store cannot be opened or the search fails.
int search(const Options &o)
{
    SearchInput in;
    bool json = false;
    QStringList rest;
    if (const int rc = parseSearch(o, "search", in, json, rest))
        return rc;
    TDm_Ldb dm;
    if (!openStore(o, dm))
        return 1;
    // The sink gathers the found rows into found.rows for the loop below.
    MessageSearch::RowSink found(dm);
    if (const MessageSearch::Result r = MessageSearch::run(dm, in, found); !r.ok()) {
        err() << "search: " << r.text << '\n';
        return 1;
    }
    // Where each row matched: only keywords have a place to be found in.
    const bool marked = in.allText && SearchCondition::hasBody(in.bodyLines);
    // Rows are built as JSON objects first, so the text output and the JSON output read the very
    // same fields.
    QJsonArray rows;
    for (const MessageSearch::Row &f : found.rows) {
        // The date is written in ISO form to the second, with no zone.
        QJsonObject row{{"message_id", f.id},
                                {"message_date", f.date.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))},
                                {"account_key", f.accountKey},
                                {"sender_name", f.senderName},
                                {"sender_address", f.senderAddress},
                                {"recieve_name", f.receiveName},
                                {"recieve_address", f.receiveAddress},
                                {"message_subject", f.subject},
                                {"message_filename", f.fileName}};
        if (marked)
            row.insert("found_in", f.foundIn);
        rows.append(row);
    }
    // Text output has the date, sender name, subject and identifier, two spaces apart, one message
    // per line.
    if (!json)
        for (const QJsonValue &v : rows) {
            const QJsonObject row = v.toObject();
            out() << row.value("message_date").toString() << "  " << row.value("sender_name").toString() << "  "
                  << row.value("message_subject").toString() << "  " << row.value("message_id").toString();
            // Where it matched, after the identifier so the columns before stay as scripts read them.
            if (marked)
                out() << "  [" << NameText::printable(row.value("found_in").toString()) << ']';
            out() << '\n';
        }
    if (json)
        out() << QJsonDocument(rows).toJson(QJsonDocument::Indented);
    return 0;
}

} // namespace cli

namespace cli {

// Exports the found messages as files into the folder named by the first operand, using the
// template from the user's settings. Exit 1 when a folder cannot be made, the search fails,
// nothing is exported or any message fails.
int exportFiles(const Options &o)
{
    SearchInput in;
    bool json = false;
    QStringList rest;
    if (const int rc = parseSearch(o, "export", in, json, rest))
        return rc;
    // A relative folder is made absolute against the current directory.
    const QString dir = QFileInfo(rest.first()).absoluteFilePath();
    if (!QDir().mkpath(dir)) {
        err() << "export: cannot make " << dir << '\n';
        return 1;
    }
    AppSettings settings = userSettings(o);
    const QString tmpl = MessageExport::ensureTemplate(settings.parameters);
    TDm_Ldb dm;
    if (!openStore(o, dm))
        return 1;
    // Locked like every run's folder: a bare temporary folder left empty
    // between two messages is taken for a leftover by another run's sweep.
    WorkFolder work;
    if (!work.isValid()) {
        err() << "export: cannot make a working folder\n";
        return 1;
    }
    MessageSearch::RowSink found(dm);
    if (const MessageSearch::Result r = MessageSearch::run(dm, in, found); !r.ok()) {
        err() << "export: " << r.text << '\n';
        return 1;
    }
    QList<MessageExport::Item> items;
    for (const MessageSearch::Row &f : found.rows)
        items.append({f.id, f.date, f.subject});
    // The rows are dropped once their identifier, date and subject have been copied into `items`.
    found.rows.clear();
    MessageRecords records = dm.records();
    QElapsedTimer progress;
    progress.start();
    const MessageExport::Result r = MessageExport::run(
        records, items, tmpl, work.path(), {dir, {}}, [&](const MessageExport::Outcome &done, int count) {
            // An empty target marks a failed message; its identifier and reason are made printable
            // before they reach the terminal.
            if (done.target.isEmpty())
                out() << "failed    " << NameText::printable(done.id) << ": " << NameText::printable(done.text) << '\n';
            else
                out() << NameText::printable(done.target) << '\n';
            out().flush();
            // A count goes to standard error at most once every two seconds, and never after the
            // last message. With 50 items, 2.5 s since the last count and message 10 just done,
            // "[10/50]" is printed and the clock restarts.
            if (progress.elapsed() > 2000 && count < items.size()) {
                err() << "[" << count << "/" << items.size() << "]\n";
                err().flush();
                progress.restart();
            }
        });
    if (r.error == MessageExport::Error::NothingToExport) {
        err() << "export: " << r.text << '\n';
        return 1;
    }
    const int written = r.written, failed = r.failed;
    out() << written << " written, " << failed << " failed\n";
    // Exit 1 when any message failed, even if others were written.
    return failed ? 1 : 0;
}

} // namespace cli
