#include "BodyIndexSync.h"

#include "BodyChanges.h"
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

bool refresh(QSqlDatabase db, BodyIndex &index, const QString &id, const QString &stamp, QString *error)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT MailBody FROM Message_IdxTbl WHERE Message_ID = ? AND "
                             "Message_Date = CAST(? AS TIMESTAMP)"));
    q.addBindValue(id);
    q.addBindValue(stamp);
    if (!q.exec())
        return setError(error, q.lastError().text()), false;
    if (q.next())
        return index.replace({id, stamp}, q.value(0).toString(), error);
    if (q.lastError().isValid())
        return setError(error, q.lastError().text()), false;
    return index.remove({id, stamp}, error);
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
    if (!identity || !last)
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
    return index.commit({*identity, *last, unseen(1, *last, seen)}, error);
}

bool catchUp(QSqlDatabase db, const QString &folder, QString *error, const Progress &progress)
{
    const auto identity = BodyChanges::identity(db);
    if (!identity)
        return rebuild(db, folder, error, progress);
    BodyIndex index;
    if (!index.open(folder, BodyIndex::Mode::Write, error))
        return false;
    const BodyIndex::Stamp stamp = index.stamp();
    if (stamp.store != *identity || stamp.changes < 0) {
        index.close();
        return rebuild(db, folder, error, progress);
    }
    const auto last = BodyChanges::lastNumber(db);
    if (!last)
        return setError(error, QStringLiteral("the store's change log cannot be read")), false;
    if (*last < stamp.changes) {
        index.close();
        return rebuild(db, folder, error, progress);   // the store went back: not the one indexed
    }
    qint64 from = stamp.changes;
    for (const auto &run : stamp.pending)
        from = std::min(from, run.first - 1);
    const auto log = BodyChanges::since(db, from, error);
    if (!log)
        return false;
    QList<qint64> seen;
    QSet<QPair<QString, QString>> keys;
    for (const BodyChanges::Change &c : *log) {
        seen << c.number;
        keys.insert({c.id, c.stamp});
    }
    for (const auto &[id, date] : keys)
        if (!refresh(db, index, id, date, error))
            return false;
    Runs pending = stillUnseen(stamp.pending, seen);
    pending += unseen(stamp.changes + 1, *last, seen);
    return index.commit({*identity, *last, pending}, error);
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
    Plan p{scan, {}, std::nullopt, QString(), QStringLiteral("MESSAGE_DATE DESC")};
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
        if (!catchUp(db, folder, &p.why) || !index.open(folder, BodyIndex::Mode::Read, &p.why))
            return p;
        stamp = index.stamp();
        if (!isCurrent(db, stamp)) {
            p.why = QStringLiteral("the store changes while the index catches up");
            return p;
        }
    }
    const auto found = index.candidates(in.bodyLines, in.bodyAnd, &p.why);
    if (!found)
        return p;
    // A word in a good part of the store: reading those rows one by one costs
    // more than the scan.
    if (found->size() > std::max<qint64>(SearchCondition::kMaxDateRanges, index.documentCount() / 10)) {
        p.why = QStringLiteral("too many candidates");
        return p;
    }
    QList<QDateTime> dates;
    dates.reserve(found->size());
    for (const BodyIndex::Key &k : *found)
        dates << k.date();
    p.condition = SearchCondition::withinDates(scan, dates);
    // The first statement small: the list's first screen needs only the newest.
    p.parts = SearchCondition::withinDateParts(scan, dates, kFirstPart);
    p.orderBy = QStringLiteral("MESSAGE_DATE + 0 DESC");
    p.stamp = stamp;
    return p;
}

} // namespace BodyIndexSync
