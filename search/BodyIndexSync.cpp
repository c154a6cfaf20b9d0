#include "BodyIndexSync.h"
#include "SearchFailure.h"

#include "BodyChanges.h"
#include "BodyIndexFollower.h"
#include "SearchTexts.h"
#include "TDm_Ldb.h"
#include "BodyTerms.h"
#include "PostingSegment.h"

#include <QCryptographicHash>
#include <QDir>
#include <QSqlError>
#include <QSet>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QVariant>

#include <algorithm>
#include <limits>

namespace BodyIndexSync {

namespace {
constexpr int kFirstPart = 100;
// Up to this many candidates are read by their keys whatever the store holds.
constexpr qsizetype kKeyedAlways = 200;
// A row read by its key costs about what the scan spends reading and testing
// this many rows (measured on stores of 10,000 and 20,000 messages of real
// text: 100-140 µs a key, 14 µs a scanned row).
constexpr qsizetype kKeyCost = 10;
constexpr qint64 kSearchCatchUp = 20000;
// Pending runs up to this many are looked up one by one in the currency check.
constexpr qsizetype kLookedUpRuns = 16;
using Runs = QList<std::pair<qint64, qint64>>;

using SearchFailure::setError;

// Runs of the numbers in [from, to] that are not in `seen` (sorted).
Runs unseen(qint64 from, qint64 to, const QList<qint64> &seen)
{
    Runs runs;
    qint64 next = from;
    for (const qint64 n : seen) {
        if (n < next || n > to)
            continue;
        if (n > next)
            runs.append({next, n - 1});
        next = n + 1;
    }
    if (next <= to)
        runs.append({next, to});
    return runs;
}

// Pending runs minus the numbers now seen.
Runs stillUnseen(const Runs &pending, const QList<qint64> &seen)
{
    Runs out;
    for (const auto &[first, last] : pending)
        out += unseen(first, last, seen);
    return out;
}

// Entries read numbered within the first and last pending number.
qint64 rowsWithin(const Runs &pending, const QList<qint64> &read)
{
    if (pending.isEmpty())
        return 0;
    const qint64 first = pending.first().first, last = pending.last().second;
    return std::count_if(read.begin(), read.end(), [&](qint64 n) { return n >= first && n <= last; });
}

// The rows of `matches` by their keys, in statements of a bounded size,
// each continuing the one before in the list's order: the first holding
// `first` keys, for the list's first screen. The
// dialog's other conditions hold for every row; the keyword lines only for
// the keys the index could not prove. The identifier is bound no wider than
// the statement needs: the engine's message of bound values is limited.
QList<SearchCondition> byKeys(const SearchCondition &nonBody, const SearchCondition &body,
                              const QList<BodyIndex::Match> &matches, int first)
{
    // The dialog's date range kept off the date index: the keys choose the rows.
    QString rest = nonBody.sql;
    const QString range = QStringLiteral("MESSAGE_DATE >= ? AND MESSAGE_DATE < ?");
    if (rest.startsWith(range))
        rest = QStringLiteral("MESSAGE_DATE + 0 >= ? AND MESSAGE_DATE + 0 < ?") + rest.mid(range.size());
    constexpr qsizetype kValueBytes = 40000;
    // The list's order exactly: newest first, one date's messages by their
    // identifier as the engine compares it (its UTF-8 bytes), descending as
    // the date, so statements may end inside a date.
    QList<QByteArray> ids;
    std::vector<qsizetype> order(size_t(matches.size()));
    std::vector<qint64> dates(size_t(matches.size()));
    for (qsizetype k = 0; k < matches.size(); ++k) {
        ids << matches[k].key.id.toUtf8();
        dates[size_t(k)] = PostingSegment::orderOf(matches[k].key.stamp);
        order[size_t(k)] = k;
    }
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        return dates[size_t(a)] != dates[size_t(b)] ? dates[size_t(a)] > dates[size_t(b)] : ids[a] > ids[b];
    });
    QList<SearchCondition> parts;
    qsizetype from = 0;
    while (from < matches.size()) {
        // How many keys: up to the budget of bound bytes.
        qsizetype to = from, widest = 1;
        // The engine takes at most 256 tables and views in a statement, each
        // key's row one of them: 200 keys leave room for the view and the texts.
        constexpr qsizetype kKeysPerStatement = 200;
        const qsizetype wanted = parts.isEmpty() ? first : kKeysPerStatement;
        while (to < matches.size()) {
            const qsizetype w = std::max(widest, matches[order[size_t(to)]].key.id.size());
            if (to > from && ((to - from + 1) * (w * 4 + 2 + 26) > kValueBytes || to - from >= wanted))
                break;
            widest = w;
            ++to;
        }
        // The keys as rows joined to the view: each read by the primary
        // key, where ORed key conditions cost several times as much.
        // Names in the first row only: the union's columns take them.
        const QString width = QString::number(std::min<qsizetype>(widest, 256));
        const QString firstRow = QStringLiteral("SELECT CAST(? AS VARCHAR(%1)) AS KEY_ID, "
                                                "CAST(CAST(? AS VARCHAR(24)) AS TIMESTAMP) AS KEY_DATE, %2 AS KEY_PROVEN "
                                                "FROM RDB$DATABASE");
        const QString nextRow = QStringLiteral("SELECT CAST(? AS VARCHAR(%1)), CAST(CAST(? AS VARCHAR(24)) AS TIMESTAMP), %2 "
                                               "FROM RDB$DATABASE");
        QStringList rows;
        SearchCondition c;
        bool anyUnproven = false;
        for (qsizetype k = from; k < to; ++k) {
            const BodyIndex::Match &m = matches[order[size_t(k)]];
            rows << (k == from ? firstRow : nextRow).arg(width, m.proven ? QStringLiteral("1") : QStringLiteral("0"));
            c.sourceValues << m.key.id << m.key.stamp;
            anyUnproven = anyUnproven || !m.proven;
        }
        c.source = QStringLiteral("(") + rows.join(QStringLiteral(" UNION ALL ")) +
                   QStringLiteral(") K JOIN MAIL_VIEW ON MAIL_VIEW.MESSAGE_ID = K.KEY_ID AND MAIL_VIEW.MESSAGE_DATE = K.KEY_DATE");
        // A key the index could not prove is tested as the scan tests it.
        c.sql = anyUnproven ? QStringLiteral("(K.KEY_PROVEN = 1 OR ") + body.sql + QStringLiteral(") AND ") + rest : rest;
        if (anyUnproven)
            c.values += body.values;
        c.values += nonBody.values;
        parts << c;
        from = to;
    }
    return parts;
}

} // namespace


QString folderFor(const QString &host, const QString &path)
{
    if (host.isEmpty())
        return path + QStringLiteral(".qidx");
    const QByteArray name =
        QCryptographicHash::hash((host + u':' + path).toUtf8(), QCryptographicHash::Sha1).toHex();
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/bodyindex/") +
           QString::fromLatin1(name);
}

QString storedBodies()
{
    return QStringLiteral("SELECT Message_ID, ") + BodyIndex::dateText(QStringLiteral("Message_Date")) +
           QStringLiteral(", ") + BodyChanges::bodyBytes(QStringLiteral("MailBody")) + QStringLiteral(" FROM Message_IdxTbl");
}

QString storedTexts()
{
    return QStringLiteral("SELECT t.Message_ID, ") + BodyIndex::dateText(QStringLiteral("t.Message_Date")) +
           QStringLiteral(", ") + BodyChanges::bodyBytes(QStringLiteral("t.SearchText")) + SearchTexts::ofStoredMessages();
}

bool rebuild(QSqlDatabase db, const QString &folder, QString *error, const Progress &progress)
{
    if (!BodyChanges::ensure(db, error))
        return false;
    const auto identity = BodyChanges::identity(db);
    // Read before the rows: any change after it has a higher number.
    const auto last = BodyChanges::lastNumber(db);
    const auto after = BodyChanges::transactions(db);
    // Without the transaction numbers the pending changes could not be waited for.
    if (!identity || !last || !after)
        return setError(error, QStringLiteral("the store's change log cannot be read")), false;
    QDir().mkpath(folder);
    BodyIndex index;
    if (!index.open(folder, BodyIndex::Mode::Fresh, error) || !index.commit({*identity, -1, {}}, error))
        return false;
    // Every number up to `last` not in the log yet may still become visible; read
    // before the rows, so whatever is seen here committed before the rows are read.
    QList<qint64> seen;
    QByteArray seenKey;
    {
        QSqlQuery s(db);
        s.setForwardOnly(true);
        s.prepare(QStringLiteral("SELECT Change_No, Change_Key FROM Body_Changes WHERE Change_No <= ? ORDER BY Change_No"));
        s.addBindValue(*last);
        if (!s.exec())
            return setError(error, s.lastError().text()), false;
        while (s.next()) {
            seen << s.value(0).toLongLong();
            seenKey = s.value(1).isNull() ? QByteArray() : s.value(1).toByteArray();
        }
        if (s.lastError().isValid())
            return setError(error, s.lastError().text()), false;
    }
    qint64 total = 0;
    {
        QSqlQuery n(db);
        if (n.exec(QStringLiteral("SELECT COUNT(*) FROM Message_IdxTbl")) && n.next())
            total = n.value(0).toLongLong();
    }
    qint64 done = 0;
    auto addAll = [&](const QString &statement, bool texts) {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!q.exec(statement))
            return setError(error, q.lastError().text()), false;
        while (q.next()) {
            const BodyIndex::Key key{q.value(0).toString(), q.value(1).toString()};
            if (!index.addUtf8(texts ? BodyIndex::textsKey(key) : key, q.value(2).toByteArray(), error))
                return false;
            // Memory stays bounded: the index writes its files out as they fill.
            if (!texts && ++done % 2000 == 0 && progress)
                progress(done, total);
        }
        if (q.lastError().isValid())
            return setError(error, q.lastError().text()), false;
        return true;
    };
    if (!addAll(storedBodies(), false) || (SearchTexts::present(db) && !addAll(storedTexts(), true)))
        return false;
    if (progress)
        progress(done, total);
    const Runs pending = unseen(1, *last, seen);
    BodyIndex::Stamp stamp{*identity, *last, pending, pending.isEmpty() ? 0 : after->next};
    stamp.seen = seen.isEmpty() ? 0 : seen.last();
    stamp.seenKey = seenKey;
    stamp.spanRows = rowsWithin(pending, seen);
    if (!index.commit(stamp, error))
        return false;
    index.close();
    // The gaps of the store's history (writes rolled back long ago) are final
    // once no transaction that began before the count is open: a catch-up
    // forgets them now instead of carrying them into every search.
    if (!pending.isEmpty()) {
        const auto now = BodyChanges::transactions(db);
        if (now && now->oldestActive >= after->next)
            catchUp(db, folder, nullptr, {}, false);
    }
    return true;
}

bool catchUp(QSqlDatabase db, const QString &folder, QString *error, const Progress &progress, bool mayRebuild)
{
    auto anew = [&](const QString &why) {
        if (mayRebuild)
            return rebuild(db, folder, error, progress);
        setError(error, why);
        return false;
    };
    const auto identity = BodyChanges::identity(db);
    if (!identity)
        return anew(QStringLiteral("the store keeps no change log"));
    BodyIndex index;
    if (!index.open(folder, BodyIndex::Mode::Write, error))
        return false;
    const BodyIndex::Stamp stamp = index.stamp();
    if (stamp.store != *identity || stamp.changes < 0) {
        index.close();
        return anew(QStringLiteral("the index is not this store's, or unfinished"));
    }
    // The last entry the index read is still the store's: otherwise this is
    // a copy of the store put back (or another copy) that went its own way
    // after that entry, and no number in its log means what the index took in.
    if (stamp.seen > 0) {
        bool failed = false;
        const auto key = BodyChanges::keyOf(db, stamp.seen, &failed);
        if (failed)
            return setError(error, QStringLiteral("the store's change log cannot be read")), false;
        if (!key || *key != stamp.seenKey) {
            index.close();
            return anew(QStringLiteral("the store is not in a state the index followed (a copy put back?)"));
        }
    }
    // Read before the log: takers of the pending numbers that had all ended
    // by now show their numbers in the log read next, or never will.
    const auto before = BodyChanges::transactions(db);
    const auto last = BodyChanges::lastNumber(db);
    // Read after the sequence: whoever took a number up to `last` started before this.
    const auto after = BodyChanges::transactions(db);
    if (!last || !before || !after)
        return setError(error, QStringLiteral("the store's change log cannot be read")), false;
    if (*last < stamp.changes) {
        index.close();
        return anew(QStringLiteral("the store went back"));   // not the one indexed
    }
    // What is new, and the pending numbers themselves: never every change since the oldest pending one.
    // The entries of the last catch-up's range are read again (numbers only) to count them.
    BodyChanges::Numbers numbers{stamp.changes, stamp.pending};
    if (stamp.readLast > 0)
        numbers.readAfter = stamp.readFirst - 1;
    QList<qint64> read;
    const auto log = BodyChanges::logged(db, numbers, error, &read);
    if (!log)
        return false;
    // The entries the last catch-up took in are all still there (beside
    // pending numbers seen since): else a copy put back lacks one of them.
    if (stamp.readLast > 0) {
        const Runs last{{stamp.readFirst, stamp.readLast}};
        const qint64 late = std::count_if(log->begin(), log->end(), [&](const BodyChanges::Change &c) {
            return c.number >= stamp.readFirst && c.number <= stamp.readLast && c.number <= stamp.changes;
        });
        if (rowsWithin(last, read) - late != stamp.readRows) {
            index.close();
            return anew(QStringLiteral("the store lacks changes the index took in (a copy put back?)"));
        }
    }
    // In steps of a few thousand changes: bodies of a whole import at once would not fit.
    constexpr qsizetype kStep = 2000;
    QList<qint64> seen;
    for (qsizetype at = 0; at < log->size(); at += kStep) {
        const qsizetype end = std::min(at + kStep, log->size());
        QList<qint64> step;
        for (qsizetype i = at; i < end; ++i)
            step << log->at(i).number;
        const auto bodies = BodyChanges::bodiesLogged(db, step, error);
        if (!bodies)
            return false;
        const auto texts = BodyChanges::textsLogged(db, step, error);
        if (!texts)
            return false;
        QSet<std::pair<QString, QString>> done;
        for (qsizetype i = at; i < end; ++i) {
            const BodyChanges::Change &c = log->at(i);
            seen << c.number;
            const std::pair<QString, QString> key{c.id, c.stamp};
            if (done.contains(key))
                continue;
            done.insert(key);
            const auto body = bodies->constFind(key);
            const bool ok = body != bodies->constEnd() ? index.replaceUtf8({c.id, c.stamp}, *body, error)
                                                       : index.remove({c.id, c.stamp}, error);
            if (!ok || !index.remove(BodyIndex::textsKey({c.id, c.stamp}), error))
                return false;
            if (body != bodies->constEnd())
                for (const QByteArray &text : texts->value(key))
                    if (!index.addUtf8(BodyIndex::textsKey({c.id, c.stamp}), text, error))
                        return false;
        }
        if (progress)
            progress(end, log->size());
    }
    std::sort(seen.begin(), seen.end());
    const bool settled = stamp.pendingUntil <= before->oldestActive;
    Runs pending = settled ? Runs() : stillUnseen(stamp.pending, seen);
    const Runs fresh = unseen(stamp.changes + 1, *last, seen);
    qint64 until = pending.isEmpty() ? 0 : stamp.pendingUntil;
    if (!fresh.isEmpty())
        until = after->next;
    pending += fresh;
    BodyIndex::Stamp next{*identity, *last, pending, until, stamp.seen, stamp.seenKey};
    if (!log->isEmpty() && log->last().number > stamp.seen) {
        next.seen = log->last().number;
        next.seenKey = log->last().key;
    }
    next.spanRows = rowsWithin(pending, read);
    // A new highest entry: a copy holding it was taken after every earlier
    // catch-up read the log, so only this one's entries can be missing from
    // it. Else the entries taken in now join those of the catch-up that read
    // the highest entry.
    next.readFirst = stamp.readFirst;
    next.readLast = stamp.readLast;
    if (!log->isEmpty()) {
        const bool newHighest = log->last().number > stamp.seen;
        next.readFirst = newHighest || stamp.readLast == 0 ? log->first().number
                                                            : std::min(stamp.readFirst, log->first().number);
        next.readLast = newHighest ? log->last().number : std::max(stamp.readLast, log->last().number);
    }
    next.readRows = next.readLast > 0 ? rowsWithin({{next.readFirst, next.readLast}}, read) : 0;
    return index.commit(next, error);
}

bool catchUpOwnConnection(const QString &host, const QString &path, QString *error, const Progress &progress,
                          bool mayRebuild)
{
    TDm_Ldb dm;
    dm.ApplyConnectionSettings(host, path);
    if (!dm.open())
        return setError(error, dm.lastError()), false;
    const bool ok = catchUp(dm.database(), folderFor(dm.target().server, dm.target().database), error, progress,
                            mayRebuild);
    dm.close();
    return ok;
}

void afterCommit(QSqlDatabase db)
{
    const QString folder = folderFor(db.hostName(), db.databaseName());
    if (!BodyIndex::exists(folder))
        return;
    // Only the changes, on the follower's thread: a rebuild is for `index` or the window's background work.
    BodyIndexFollower::poke(db.hostName(), db.databaseName());
}

State state(QSqlDatabase db, const BodyIndex::Stamp &stamp)
{
    // One statement: the store's identity, its sequence, the entries now
    // between the first and last pending number, and the last entry read.
    QString sql = QStringLiteral("SELECT s.Store_Key, m.MON$CREATION_DATE, m.MON$OLDEST_ACTIVE, "
                                 "GEN_ID(Body_Change_Seq, 0), ");
    QVariantList values;
    // A few pending runs are looked up each (none may be there); many, as
    // one span whose entries are counted (as many as were read there).
    const bool fewRuns = stamp.pending.size() <= kLookedUpRuns;
    if (stamp.pending.isEmpty()) {
        sql += QStringLiteral("0, ");
    } else if (fewRuns) {
        QStringList runs;
        for (const auto &[first, last] : stamp.pending) {
            runs << QStringLiteral("Change_No BETWEEN ? AND ?");
            values << first << last;
        }
        sql += QStringLiteral("(SELECT COUNT(*) FROM Body_Changes WHERE ") + runs.join(QStringLiteral(" OR ")) +
               QStringLiteral("), ");
    } else {
        sql += QStringLiteral("(SELECT COUNT(*) FROM Body_Changes WHERE Change_No BETWEEN ? AND ?), ");
        values << stamp.pending.first().first << stamp.pending.last().second;
    }
    if (stamp.seen > 0) {
        sql += QStringLiteral("(SELECT COUNT(*) FROM Body_Changes WHERE Change_No = ?), "
                              "(SELECT FIRST 1 Change_Key FROM Body_Changes WHERE Change_No = ?), ");
        values << stamp.seen << stamp.seen;
    } else {
        sql += QStringLiteral("1, NULL, ");
    }
    if (stamp.readLast > 0) {
        sql += QStringLiteral("(SELECT COUNT(*) FROM Body_Changes WHERE Change_No BETWEEN ? AND ?) ");
        values << stamp.readFirst << stamp.readLast;
    } else {
        sql += QStringLiteral("0 ");
    }
    sql += QStringLiteral("FROM Body_Store s CROSS JOIN MON$DATABASE m");
    QSqlQuery q(db);
    q.prepare(sql);
    for (const QVariant &v : values)
        q.addBindValue(v);
    State st;
    if (!q.exec() || !q.next()) {
        st.error = q.lastError().text();
        return st;
    }
    st.queried = true;
    st.sameStore = BodyChanges::identityOf(q.value(0).toString(), q.value(1).toDateTime()) == stamp.store;
    const QByteArray key = q.value(6).isNull() ? QByteArray() : q.value(6).toByteArray();
    st.current = st.sameStore && stamp.changes >= 0 && q.value(3).toLongLong() == stamp.changes &&
                 q.value(4).toLongLong() == (fewRuns ? 0 : stamp.spanRows) && q.value(5).toLongLong() == 1 &&
                 key == stamp.seenKey &&
                 q.value(7).toLongLong() == stamp.readRows;
    st.settled = !stamp.pending.isEmpty() && stamp.pendingUntil <= q.value(2).toLongLong();
    return st;
}

bool isCurrent(QSqlDatabase db, const BodyIndex::Stamp &stamp)
{
    return state(db, stamp).current;
}

namespace {
// The plan; `counting`: the candidates however many (never scanCheaper),
// without the statements that would fetch them.
Plan planned(QSqlDatabase db, const QString &folder, const SearchInput &in, const SearchCondition &scan, bool counting)
{
    Plan p{scan, QString::fromLatin1(kNewestFirst), {}, std::nullopt, QString()};
    if (!SearchCondition::hasBody(in.bodyLines))
        return p;
    BodyIndex index;
    if (!index.open(folder, BodyIndex::Mode::Read, &p.why))
        return p;
    BodyIndex::Stamp stamp = index.stamp();
    const State st = state(db, stamp);
    if (!st.queried) {
        p.why = QStringLiteral("the store could not be asked about the index: ") + st.error;
        return p;
    }
    if (!st.sameStore) {
        p.why = QStringLiteral("the index is not this store's");
        return p;
    }
    bool current = st.current;
    if (current && st.settled) {
        // Pending numbers that can no longer show: forgotten now, so later
        // searches check no span of the log for them. Failing (another
        // writer busy) changes nothing: the index is current as it is.
        index.close();
        catchUp(db, folder, nullptr, {}, false);
        if (!index.open(folder, BodyIndex::Mode::Read, &p.why))
            return p;
        stamp = index.stamp();
        current = isCurrent(db, stamp);
    }
    if (!current) {
        index.close();
        // A search catches up a few batches; far behind, the scan answers and
        // `index` or the window's background work brings the index up.
        const auto last = BodyChanges::lastNumber(db);
        if (!last || *last - stamp.changes > kSearchCatchUp) {
            p.why = QStringLiteral("the index is far behind the store");
            return p;
        }
        if (!catchUp(db, folder, &p.why, {}, false) || !index.open(folder, BodyIndex::Mode::Read, &p.why))
            return p;
        stamp = index.stamp();
        if (!isCurrent(db, stamp)) {
            p.why = QStringLiteral("the store changes while the index catches up");
            return p;
        }
    }
    // Reading a row by its key costs about what the scan spends on ten rows:
    // beyond a tenth of the store, the scan (its first screen comes at once,
    // so many rows match) costs less than proving and fetching them all.
    const qint64 documents = index.documentCount();
    bool tooMany = false;
    const auto found = index.matches(in.bodyLines, in.bodyAnd, &p.why,
                                     counting ? -1 : std::max<qint64>(kKeyedAlways, documents / kKeyCost), &tooMany);
    if (found && tooMany) {
        p.scanCheaper = true;
        p.why = QStringLiteral("so many messages hold the keywords' characters that the scan costs less");
        return p;
    }
    if (!found) {
        // Its files are damaged: counted as missing, so the next catch-up makes it anew.
        index.close();
        BodyIndex::discard(folder);
        return p;
    }
    // Only the dialog's date range: the keys carry their dates, so no row
    // outside it is fetched, and the keys are never more than the rows the
    // scan would read and test.
    auto midnight = [](const QDate &d, qint64 otherwise) {
        return d.isValid() ? PostingSegment::orderOf(d.toString(u"yyyy-MM-dd") + QStringLiteral(" 00:00:00.0000"))
                           : otherwise;
    };
    const qint64 low = midnight(in.from, std::numeric_limits<qint64>::min());
    const qint64 high = midnight(in.to.addDays(1), std::numeric_limits<qint64>::max());
    // A message's texts are documents of their own: with the texts asked
    // for, a text that matches stands for its message (proven when either
    // is); else they are left out.
    QList<BodyIndex::Match> inRange;
    inRange.reserve(found->size());
    QHash<std::pair<QString, QString>, qsizetype> at;
    for (const BodyIndex::Match &m : *found) {
        const qint64 o = PostingSegment::orderOf(m.key.stamp);
        if (o < low || o >= high || (BodyIndex::isTextsKey(m.key) && !in.allText))
            continue;
        const BodyIndex::Key key = BodyIndex::messageKey(m.key);
        const std::pair<QString, QString> pair{key.id, key.stamp};
        const auto known = at.constFind(pair);
        if (known != at.cend()) {
            inRange[*known].proven = inRange[*known].proven || m.proven;
            continue;
        }
        at.insert(pair, inRange.size());
        inRange.append({key, m.proven});
    }
    p.candidates = inRange.size();
    p.exact = in.subject.isEmpty() && in.sender.isEmpty() &&
              std::all_of(inRange.begin(), inRange.end(), [](const BodyIndex::Match &m) { return m.proven; });
    if (counting) {
        p.stamp = stamp;
        return p;
    }
    SearchInput others = in;
    others.bodyLines.clear();
    const auto nonBody = SearchCondition::build(others);
    // A key the index could not prove is tested as the scan tests it.
    const SearchCondition body = SearchCondition::keywordCondition(in.bodyLines, in.bodyAnd, in.allText);
    const QString keyOrder = QStringLiteral("MESSAGE_DATE + 0 DESC, MESSAGE_ID DESC");
    for (const SearchCondition &c : byKeys(*nonBody, body, inRange, kFirstPart))
        p.parts.append({c, keyOrder});
    // One statement for a list sorted another way: the results' dates with
    // the scan's own condition, which the keys' dates narrow to the results.
    QList<QDateTime> dates;
    dates.reserve(inRange.size());
    for (const BodyIndex::Match &m : inRange)
        dates << m.key.date();
    p.condition = inRange.size() <= SearchCondition::kMaxDateRanges ? SearchCondition::withinDates(scan, dates) : scan;
    p.orderBy = QStringLiteral("MESSAGE_DATE + 0 DESC, MESSAGE_ID DESC");
    p.stamp = stamp;
    return p;
}
} // namespace

Plan plan(QSqlDatabase db, const QString &folder, const SearchInput &in, const SearchCondition &scan)
{
    return planned(db, folder, in, scan, false);
}

std::optional<qint64> count(QSqlDatabase db, const QString &folder, const SearchInput &in, const SearchCondition &scan)
{
    const Plan p = planned(db, folder, in, scan, true);
    // A write committed while the index was read: only the store can say.
    if (!p.stamp || !p.exact || !isCurrent(db, *p.stamp))
        return std::nullopt;
    return p.candidates;
}

} // namespace BodyIndexSync
