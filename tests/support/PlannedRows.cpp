/*
 * Runs a search the way the command line would and returns both result lists. The single full scan
 * goes into scanned, newest first. The planned per-part queries from BodyIndexSync come back
 * concatenated in plan order.
 */
#include "PlannedRows.h"

#include "BodyIndexSync.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

QStringList PlannedRows::asTheCliLists(QSqlDatabase db, const QString &folder, const SearchInput &in, QStringList *scanned)
{
    const auto scan = SearchCondition::build(in);
    const BodyIndexSync::Plan plan = BodyIndexSync::plan(db, folder, in, *scan);
    auto run = [&](const SearchCondition &c, const QString &order) {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        q.prepare(c.select("MESSAGE_ID") + " ORDER BY " + order);
        for (const QVariant &v : c.boundValues())
            q.addBindValue(v);
        // A failed query yields a single "failed: …" entry, so a test comparing lists sees the
        // error text.
        if (!q.exec())
            return QStringList{"failed: " + q.lastError().text()};
        QStringList ids;
        while (q.next())
            ids << q.value(0).toString();
        return ids;
    };
    *scanned = run(*scan, BodyIndexSync::kNewestFirst);
    // Without a stamp the plan falls back to scanning, and the result is a single "scanned: <why>"
    // entry.
    if (!plan.stamp)
        return {"scanned: " + plan.why};
    QStringList rows;
    for (const BodyIndexSync::Plan::Part &part : plan.parts)
        rows += run(part.condition, part.orderBy);
    return rows;
}

