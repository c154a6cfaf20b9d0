/*
 * Runs a message search. run() builds the scan condition and, when there are body keywords, lets
 * BodyIndexSync plan an index-narrowed version, then hands the Statements to a Sink. If the
 * index's stamp stopped being current while the sink read, the scan's statement is taken instead.
 * The row count comes from the sink, from the plan's exact candidates, or from COUNT(*) queries;
 * otherwise it is returned in toCount for countRowsOwnConnection on another thread. RowSink reads
 * every row itself, while ListSink passes the statements to the window's MessageList.
 */
#include "MessageSearch.h"

#include "MessageList.h"
#include "SearchTexts.h"
#include "TDm_Ldb.h"

#include <QSqlError>
#include <QSqlQuery>

namespace MessageSearch {

QString Result::reason() const
{
    switch (error) {
    case Error::None:
        return QString();
    case Error::ReversedRange:
        return QStringLiteral("日付範囲がとれません");
    case Error::Refused:
        return QStringLiteral("メッセージ一覧を開けませんでした\r\n") + text;
    }
    return text;
}

QString Result::found() const
{
    // A negative count shows as nothing and zero gets the none-found message; otherwise, for
    // example, 42 gives "42 件".
    if (rows < 0)
        return QString();
    return rows == 0 ? QStringLiteral("該当するメールはありません") : QStringLiteral("%1 件").arg(rows);
}

// The rows of the statements, counted by the engine: by their keys when
// the index narrowed the search, so no body is read twice.
qint64 countRows(QSqlDatabase db, const Statements &s)
{
    // Each part is counted separately and the counts summed: parts of 3 and 5 rows give 8. A part
    // that fails makes the whole result -1 rather than a partial sum.
    qint64 n = 0;
    for (const Statement &st : s.parts) {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        q.prepare(st.condition.select(QStringLiteral("COUNT(*)")));
        for (const QVariant &v : st.condition.boundValues())
            q.addBindValue(v);
        if (!q.exec() || !q.next())
            return -1;
        n += q.value(0).toLongLong();
    }
    return n;
}

qint64 countRowsOwnConnection(const QString &host, const QString &path, const Statements &statements)
{
    // A connection of its own, opened and closed here, so the count can run off the window's
    // thread.
    TDm_Ldb dm;
    dm.ApplyConnectionSettings(host, path);
    if (!dm.open())
        return -1;
    std::optional<qint64> counted;
    if (statements.search)
        counted = BodyIndexSync::count(dm.database(),
                                       BodyIndexSync::folderFor(dm.target().server, dm.target().database),
                                       *statements.search, statements.whole);
    // The index is asked only when a search is attached; when it gives no answer, the engine
    // counts the statements.
    const qint64 n = counted ? *counted : countRows(dm.database(), statements);
    dm.close();
    return n;
}

namespace {
QString scanPlan(TDm_Ldb &dm, const QString &orderBy)
{
    // A plan string is given only for newest-first order on a store that has the list's
    // newest-first index; otherwise it is empty and the statement carries no plan.
    return orderBy == QLatin1String(BodyIndexSync::kNewestFirst) && MessageList::hasNewestFirstIndex(dm.database())
               ? QString::fromLatin1(MessageList::kNewestFirstPlan)
               : QString();
}
} // namespace

Result check(const SearchInput &in)
{
    Result r;
    // A failed build is reported as a reversed range; the result's other fields stay at their
    // defaults.
    if (!SearchCondition::build(in)) {
        r.error = Error::ReversedRange;
        r.text = QStringLiteral("the range is reversed (--from after --to)");
    }
    return r;
}

Result run(TDm_Ldb &dm, const SearchInput &given, Sink &sink, Counting counting)
{
    Result r;
    // A copy, because allText may be switched off below without touching the caller's input.
    SearchInput in = given;
    // A store that could not gain the texts' table is searched by its bodies.
    if (in.allText && SearchCondition::hasBody(in.bodyLines) && (dm.isConnected() || dm.open()) &&
        !SearchTexts::present(dm.database()))
        in.allText = false;
    const auto scan = SearchCondition::build(in);
    // check() builds again from the adjusted input and turns the failure into ReversedRange.
    if (!scan)
        return check(in);
    r.plan.condition = *scan;
    // Body keywords go through the index while it proves it holds every
    // change of the store; otherwise the scan, and the index wants bringing up.
    if (SearchCondition::hasBody(in.bodyLines) && (dm.isConnected() || dm.open())) {
        r.plan = BodyIndexSync::plan(dm.database(),
                                     BodyIndexSync::folderFor(dm.target().server, dm.target().database), in, *scan);
        // The index is wanted only when it could not narrow and the plan did not judge the scan
        // cheaper anyway.
        r.indexWanted = !r.plan.stamp && !r.plan.scanCheaper;
    }
    r.narrowed = r.plan.stamp.has_value();
    Statements s;
    s.whole = r.plan.condition;
    if (in.allText && SearchCondition::hasBody(in.bodyLines)) {
        const SearchCondition body = SearchCondition::bodyCondition(in.bodyLines, in.bodyAnd);
        const SearchCondition texts = SearchCondition::linesOn(QStringLiteral("t.SearchText"), in.bodyLines, in.bodyAnd);
        s.foundIn.sql = SearchTexts::foundInColumn(body.sql, texts.sql);
        // Values are joined body first, then texts, the same order in which foundInColumn receives
        // the two conditions' SQL.
        s.foundIn.values = body.values + texts.values;
    }
    // A narrowed plan supplies its own parts, each with its own order and no engine plan;
    // otherwise there is one scan statement.
    if (r.narrowed) {
        for (const BodyIndexSync::Plan::Part &p : r.plan.parts)
            s.parts.append({p.condition, p.orderBy});
    } else {
        // The scan reads newest first along the list's index, its first screen at once.
        s.parts.append({r.plan.condition, r.plan.orderBy, scanPlan(dm, r.plan.orderBy)});
    }
    // Returns a copy of r with the failure set, so the early returns keep the plan and flags
    // gathered so far.
    auto refused = [&r](const QString &why) {
        r.error = Error::Refused;
        r.text = why;
        return r;
    };
    QString why;
    if (!sink.take(s, &why))
        return refused(why);
    // Checked after take(), so a write committed during reading is caught; the replacement keeps
    // foundIn and reads newest first, as the scan does.
    if (r.narrowed && !BodyIndexSync::isCurrent(dm.database(), *r.plan.stamp)) {
        // A write committed while the rows were read: the scan's rows instead.
        r.narrowed = false;
        r.rescanned = true;
        const Statement whole{*scan, QString::fromLatin1(BodyIndexSync::kNewestFirst),
                              scanPlan(dm, QString::fromLatin1(BodyIndexSync::kNewestFirst))};
        s = {{whole}, *scan, s.foundIn};
        if (!sink.take(s, &why))
            return refused(why);
    }
    // A sink that read every row, such as RowSink, answers directly; ListSink gives -1, so the
    // count is worked out below.
    r.rows = sink.rowsTaken();
    if (r.rows >= 0)
        return r;
    // An exact narrowed plan already knows its candidate count, so no query runs.
    if (r.narrowed && r.plan.exact)
        r.rows = r.plan.candidates;
    else if (r.narrowed || counting == Counting::Now)
        r.rows = countRows(dm.database(), s);   // by keys: the results' rows alone
    else {
        // Counting is left to the caller with the statements as they stand; with body keywords the
        // input goes along, so countRowsOwnConnection can ask the index first.
        r.toCount = s;
        if (SearchCondition::hasBody(in.bodyLines))
            r.toCount->search = in;
    }
    return r;
}

bool RowSink::take(const Statements &statements, QString *error)
{
    // Cleared first; when a statement fails, rows keeps whatever earlier parts and this one read
    // before the error.
    rows.clear();
    for (const Statement &st : statements.parts) {
        QSqlQuery q(m_dm.database());
        q.setForwardOnly(true);
        const bool marked = !statements.foundIn.sql.isEmpty();
        // Columns are read back by position, so value(0) to value(8) follow this list and the
        // found-in column, when present, is value(9). The plan text goes after the condition's
        // select and before ORDER BY.
        q.prepare(st.condition.select(QStringLiteral("MESSAGE_ID, MESSAGE_DATE, ACCOUNT_KEY, SENDER_NAME, SENDER_ADDRESS, "
                                                     "RECIEVE_NAME, RECIEVE_ADDRESS, MESSAGE_SUBJECT, MESSAGE_FILENAME") +
                                      (marked ? QStringLiteral(", ") + statements.foundIn.sql : QString())) +
                  (st.plan.isEmpty() ? QString() : u' ' + st.plan) + QStringLiteral(" ORDER BY ") + st.orderBy);
        // Found-in values are bound first because their column sits in the select list, ahead of
        // the condition's placeholders.
        if (marked)
            for (const QVariant &v : statements.foundIn.values)
                q.addBindValue(v);
        for (const QVariant &v : st.condition.boundValues())
            q.addBindValue(v);
        if (!q.exec()) {
            *error = q.lastError().text();
            return false;
        }
        while (q.next())
            rows.append({q.value(0).toString(), q.value(1).toDateTime(), q.value(2).toString(), q.value(3).toString(),
                         q.value(4).toString(), q.value(5).toString(), q.value(6).toString(), q.value(7).toString(),
                         q.value(8).toString(), marked ? q.value(9).toString() : QString()});
        // The engine may refuse the condition only while fetching.
        if (q.lastError().isValid()) {
            *error = q.lastError().text();
            return false;
        }
    }
    return true;
}

bool ListSink::take(const Statements &statements, QString *error)
{
    QList<MessageList::Part> parts;
    for (const Statement &st : statements.parts)
        parts.append({st.condition.sql, st.condition.boundValues(), st.orderBy, st.plan, st.condition.source});
    // The whole condition is set beside the parts so the list can run it when sorted another way;
    // close() and then open() make the new statements take effect.
    m_list.setFilter(statements.whole.sql, statements.whole.values);
    m_list.setParts(parts);
    m_list.setFoundIn(statements.foundIn.sql, statements.foundIn.values);
    m_list.setFiltered(true);
    m_list.close();
    if (m_list.open())
        return true;
    *error = m_list.lastError();
    return false;
}

} // namespace MessageSearch
