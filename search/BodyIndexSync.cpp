#include "BodyIndexSync.h"

#include "BodyChanges.h"
#include "BodyIndexFollower.h"
#include "TDm_Ldb.h"
#include "BodyTerms.h"

#include <QCryptographicHash>
#include <QDir>
#include <QSqlError>
#include <QSet>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QVariant>

namespace BodyIndexSync {

namespace {
constexpr int kFirstPart = 100;
constexpr qint64 kSearchCatchUp = 20000;
using Runs = QList<std::pair<qint64, qint64>>;

void setError(QString *error, const QString &message)
{
    if (error)
        *error = message;
}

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
    {
        QSqlQuery s(db);
        s.setForwardOnly(true);
        s.prepare(QStringLiteral("SELECT Change_No FROM Body_Changes WHERE Change_No <= ? ORDER BY Change_No"));
        s.addBindValue(*last);
        if (!s.exec())
            return setError(error, s.lastError().text()), false;
        while (s.next())
            seen << s.value(0).toLongLong();
    }
    qint64 total = 0;
    {
        QSqlQuery n(db);
        if (n.exec(QStringLiteral("SELECT COUNT(*) FROM Message_IdxTbl")) && n.next())
            total = n.value(0).toLongLong();
    }
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT Message_ID, ") + BodyIndex::dateText(QStringLiteral("Message_Date")) +
                QStringLiteral(", MailBody FROM Message_IdxTbl")))
        return setError(error, q.lastError().text()), false;
    qint64 done = 0;
    while (q.next()) {
        if (!index.add({q.value(0).toString(), q.value(1).toString()}, q.value(2).toString(), error))
            return false;
        // Memory stays bounded: the index writes its files out as they fill.
        if (++done % 2000 == 0 && progress)
            progress(done, total);
    }
    if (q.lastError().isValid())
        return setError(error, q.lastError().text()), false;
    if (progress)
        progress(done, total);
    const Runs pending = unseen(1, *last, seen);
    return index.commit({*identity, *last, pending, pending.isEmpty() ? 0 : after->next}, error);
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
    const BodyChanges::Numbers numbers{stamp.changes, stamp.pending};
    const auto log = BodyChanges::logged(db, numbers, error);
    if (!log)
        return false;
    // In steps of a few thousand changes: bodies of a whole import at once would not fit.
    constexpr qsizetype kStep = 2000;
    QList<qint64> seen;
    for (qsizetype at = 0; at < log->size(); at += kStep) {
        const qsizetype end = std::min(at + kStep, log->size());
        const qint64 low = at == 0 ? log->at(0).number - 1 : log->at(at - 1).number;
        const auto bodies = BodyChanges::bodiesLogged(db, numbers, low, log->at(end - 1).number, error);
        if (!bodies)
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
            const bool ok = body != bodies->constEnd() ? index.replace({c.id, c.stamp}, *body, error)
                                                       : index.remove({c.id, c.stamp}, error);
            if (!ok)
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
    return index.commit({*identity, *last, pending, until}, error);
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

bool isCurrent(QSqlDatabase db, const BodyIndex::Stamp &stamp)
{
    if (stamp.changes < 0)
        return false;
    QString sql = QStringLiteral("SELECT GEN_ID(Body_Change_Seq, 0)");
    QVariantList values;
    if (!stamp.pending.isEmpty()) {
        QStringList runs;
        for (const auto &[first, last] : stamp.pending) {
            runs << QStringLiteral("Change_No BETWEEN ? AND ?");
            values << first << last;
        }
        sql += QStringLiteral(", (SELECT COUNT(*) FROM Body_Changes WHERE ") + runs.join(QStringLiteral(" OR ")) +
               u')';
    } else {
        sql += QStringLiteral(", 0");
    }
    sql += QStringLiteral(" FROM RDB$DATABASE");
    QSqlQuery q(db);
    q.prepare(sql);
    for (const QVariant &v : values)
        q.addBindValue(v);
    return q.exec() && q.next() && q.value(0).toLongLong() == stamp.changes && q.value(1).toLongLong() == 0;
}

Plan plan(QSqlDatabase db, const QString &folder, const SearchInput &in, const SearchCondition &scan)
{
    Plan p{scan, QString::fromLatin1(kNewestFirst), {}, std::nullopt, QString()};
    if (!SearchCondition::hasBody(in.bodyLines))
        return p;
    BodyIndex index;
    if (!index.open(folder, BodyIndex::Mode::Read, &p.why))
        return p;
    BodyIndex::Stamp stamp = index.stamp();
    const auto identity = BodyChanges::identity(db);
    if (!identity || stamp.store != *identity) {
        p.why = QStringLiteral("the index is not this store's");
        return p;
    }
    if (!isCurrent(db, stamp)) {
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
    const auto found = index.candidates(in.bodyLines, in.bodyAnd, &p.why);
    if (!found) {
        // Its files are damaged: counted as missing, so the next catch-up makes it anew.
        index.close();
        BodyIndex::discard(folder);
        return p;
    }
    p.candidates = found->size();
    const QString narrowedOrder = QStringLiteral("MESSAGE_DATE + 0 DESC, MESSAGE_ID");
    // Fetching a candidate by its date costs about what the scan spends on a
    // dozen rows: beyond a sixteenth of the store the scan is cheaper.
    const qint64 fetchable = std::max<qint64>(SearchCondition::kMaxDateRanges, index.documentCount() / 16);
    const bool many = found->size() > fetchable;
    QList<QDateTime> dates;
    dates.reserve(many ? kFirstPart : found->size());
    for (const BodyIndex::Key &k : *found) {
        const QDateTime d = k.date();
        // Many: only the newest are fetched by date, their last millisecond kept whole.
        if (many && dates.size() >= kFirstPart && d != dates.last())
            break;
        dates << d;
    }
    if (!many) {
        p.condition = SearchCondition::withinDates(scan, dates);
        p.orderBy = narrowedOrder;
        for (const SearchCondition &c : SearchCondition::withinDateParts(scan, dates, kFirstPart))
            p.parts.append({c, narrowedOrder});
    } else {
        // The newest candidates first, for the first screen; the older rows by the scan.
        p.parts.append({SearchCondition::withinDates(scan, dates), narrowedOrder});
        if (dates.size() < found->size()) {
            SearchCondition older;
            older.sql = QStringLiteral("MESSAGE_DATE < ? AND ") + scan.sql;
            older.values << dates.last();
            older.values += scan.values;
            p.parts.append({older, QString::fromLatin1(kNewestFirst)});
        }
    }
    p.stamp = stamp;
    return p;
}

} // namespace BodyIndexSync
