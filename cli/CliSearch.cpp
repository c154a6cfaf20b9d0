// quernal-cli search: the stored messages the search dialog would list.
#include "CliCommon.h"
#include "CliStreams.h"

#include "BodyIndexSync.h"
#include "MessageExport.h"
#include "MessageRecords.h"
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
// The search options shared by search and export (read by their tables);
// the operands go to `rest`. 0, else the usage exit code (said why).
int parseSearch(const Options &o, SearchInput &in, bool &json, QStringList &rest)
{
    const QDate today = QDate::currentDate();
    in.from = o.given.date("--from", today.addMonths(-1));
    in.to = o.given.date("--to", today);
    in.subject = o.given.text("--subject");
    in.sender = o.given.text("--sender");
    in.bodyLines = o.given.texts("--body");
    in.bodyAnd = o.given.isSet("--and");
    json = o.given.isSet("--json");
    rest = o.args;
    return 0;
}
} // namespace

int search(const Options &o)
{
    SearchInput in;
    bool json = false;
    QStringList rest;
    if (const int rc = parseSearch(o, in, json, rest))
        return rc;
    const auto cond = SearchCondition::build(in);
    if (!cond) {
        err() << "search: the range is reversed (--from after --to)\n";
        return 2;
    }
    TDm_Ldb dm;
    if (!openStore(o, dm))
        return 1;
    QSqlDatabase db = dm.database();
    static const char *keys[] = {"message_id",      "message_date",    "account_key",
                                 "sender_name",     "sender_address",  "recieve_name",
                                 "recieve_address", "message_subject", "message_filename"};
    QJsonArray rows;
    auto fetch = [&](const SearchCondition &c, const QString &order) {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        q.prepare(QStringLiteral("SELECT MESSAGE_ID, MESSAGE_DATE, ACCOUNT_KEY, SENDER_NAME, SENDER_ADDRESS, "
                                 "RECIEVE_NAME, RECIEVE_ADDRESS, MESSAGE_SUBJECT, MESSAGE_FILENAME FROM MAIL_VIEW WHERE ") +
                  c.sql + QStringLiteral(" ORDER BY ") + order);
        for (const QVariant &v : c.values)
            q.addBindValue(v);
        if (!q.exec()) {
            err() << "search: " << q.lastError().text() << '\n';
            return false;
        }
        while (q.next()) {
            QJsonObject row;
            for (int col = 0; col < 9; ++col) {
                const QVariant v = q.value(col);
                row.insert(QString::fromLatin1(keys[col]),
                           col == 1 ? v.toDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) : v.toString());
            }
            rows.append(row);
        }
        // The engine may refuse the condition only while fetching.
        if (q.lastError().isValid()) {
            err() << "search: " << q.lastError().text() << '\n';
            return false;
        }
        return true;
    };
    // The body index narrows the scan's own condition while it holds every
    // change the store has committed; a write committed meanwhile: the scan.
    const BodyIndexSync::Plan plan =
        BodyIndexSync::plan(db, BodyIndexSync::folderFor(dm.target().server, dm.target().database), in, *cond);
    if (!plan.stamp && !fetch(plan.condition, plan.orderBy))
        return 1;
    for (const BodyIndexSync::Plan::Part &part : plan.parts)
        if (!fetch(part.condition, part.orderBy))
            return 1;
    if (plan.stamp && !BodyIndexSync::isCurrent(db, *plan.stamp)) {
        rows = QJsonArray();
        if (!fetch(*cond, QString::fromLatin1(BodyIndexSync::kNewestFirst)))
            return 1;
    }
    if (!json)
        for (const QJsonValue &v : rows) {
            const QJsonObject row = v.toObject();
            out() << row.value("message_date").toString() << "  " << row.value("sender_name").toString() << "  "
                  << row.value("message_subject").toString() << "  " << row.value("message_id").toString() << '\n';
        }
    if (json)
        out() << QJsonDocument(rows).toJson(QJsonDocument::Indented);
    return 0;
}

} // namespace cli

namespace cli {

int exportFiles(const Options &o)
{
    SearchInput in;
    bool json = false;
    QStringList rest;
    if (const int rc = parseSearch(o, in, json, rest))
        return rc;
    const auto cond = SearchCondition::build(in);
    if (!cond) {
        err() << "export: the range is reversed (--from after --to)\n";
        return 2;
    }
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
    QSqlQuery q(dm.database());
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT MESSAGE_ID, MESSAGE_DATE, MESSAGE_SUBJECT FROM MAIL_VIEW WHERE ") + cond->sql +
              QStringLiteral(" ORDER BY ") + QString::fromLatin1(BodyIndexSync::kNewestFirst));
    for (const QVariant &v : cond->values)
        q.addBindValue(v);
    if (!q.exec()) {
        err() << "export: " << q.lastError().text() << '\n';
        return 1;
    }
    QList<std::tuple<QString, QDateTime, QString>> rows;
    while (q.next())
        rows.append({q.value(0).toString(), q.value(1).toDateTime(), q.value(2).toString()});
    if (q.lastError().isValid()) {
        err() << "export: " << q.lastError().text() << '\n';
        return 1;
    }
    if (rows.isEmpty()) {
        err() << "export: no stored message matches the search; nothing was written\n";
        return 1;
    }
    MessageRecords records = dm.records();
    QSet<QString> used;
    int written = 0, failed = 0;
    QElapsedTimer progress;
    progress.start();
    for (int i = 0; i < rows.size(); ++i) {
        const auto &[id, date, subject] = rows[i];
        if (progress.elapsed() > 2000) {
            err() << "[" << i << "/" << rows.size() << "]\n";
            err().flush();
            progress.restart();
        }
        QString error;
        const auto loaded = records.load(id, date, work.path(), &error);
        if (!loaded) {
            out() << "failed    " << NameText::printable(id) << ": " << NameText::printable(error) << '\n';
            ++failed;
            continue;
        }
        // Two messages of one subject and minute both arrive, and so does one
        // whose name DIR already holds: numbered before the extension. Nothing
        // in DIR is replaced or written through, and a name appears only with
        // the whole message behind it.
        const QString proposed = MessageExport::proposedName(tmpl, subject, date, loaded->fileName);
        const QString target = MessageExport::writeNew(loaded->path, dir, proposed, &error,
                                                       [&used](const QString &n) { return used.contains(n.toLower()); });
        if (target.isEmpty()) {
            out() << "failed    " << NameText::printable(id) << ": " << NameText::printable(error) << '\n';
            ++failed;
        } else {
            used.insert(QFileInfo(target).fileName().toLower());
            out() << NameText::printable(target) << '\n';
            ++written;
        }
        QFile::remove(loaded->path);
        out().flush();
    }
    out() << written << " written, " << failed << " failed\n";
    return failed ? 1 : 0;
}

} // namespace cli
