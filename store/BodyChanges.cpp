/*
 * Keeps a log of index-table changes inside the database: a sequence, a log table with its index,
 * a one-row table holding the store's random key, and a trigger on Message_IdxTbl that writes an
 * entry for each pair that an insert, update or delete touches. statements() and kPresent are
 * paired by position, so a new statement needs its check at the same place. A reader first takes
 * lastNumber or identity. It then reads entries by number with since or logged, and fetches the
 * current bodies and search texts of the logged pairs by change number, kPerStatement numbers per
 * statement.
 */
#include "BodyChanges.h"
#include "SearchTexts.h"
#include "StoreObjects.h"

#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

namespace BodyChanges {

QStringList statements()
{
    // The order matters. The index needs its table, the key row needs Body_Store, and Change_Key
    // must exist before the trigger that writes it is compiled. An update that keeps both columns
    // byte for byte logs only the old pair; one that changes either logs the old pair and then the
    // new one, under two consecutive numbers.
    return {
        QStringLiteral("CREATE SEQUENCE Body_Change_Seq"),
        QStringLiteral("CREATE TABLE Body_Changes (Change_No BIGINT NOT NULL, Message_ID VARCHAR(256) NOT NULL, "
                       "Message_Date TIMESTAMP NOT NULL)"),
        QStringLiteral("CREATE ASCENDING INDEX IX_Body_Changes_No ON Body_Changes (Change_No)"),
        QStringLiteral("CREATE TABLE Body_Store (Store_Key VARCHAR(36) NOT NULL)"),
        QStringLiteral("INSERT INTO Body_Store (Store_Key) VALUES (UUID_TO_CHAR(GEN_UUID()))"),
        // Each entry's own key (added apart: logs made before it lack it).
        QStringLiteral("ALTER TABLE Body_Changes ADD Change_Key CHAR(16) CHARACTER SET OCTETS"),
        // The old pair for an update or delete, the new one for an insert or a
        // changed pair. A pair is changed when its bytes are: the engine's "="
        // takes "<a>" and "<a> " for one. Each entry gets a random key, so an
        // entry under one number in two copies of a store tells them apart.
        QStringLiteral("CREATE OR ALTER TRIGGER Body_Change FOR Message_IdxTbl ACTIVE AFTER INSERT OR UPDATE OR "
                       "DELETE POSITION 0 AS\n"
                       "BEGIN\n"
                       "  IF (NOT INSERTING) THEN\n"
                       "    INSERT INTO Body_Changes (Change_No, Message_ID, Message_Date, Change_Key)\n"
                       "      VALUES (GEN_ID(Body_Change_Seq, 1), OLD.Message_ID, OLD.Message_Date, GEN_UUID());\n"
                       "  IF (INSERTING OR (UPDATING AND (NEW.Message_ID IS DISTINCT FROM OLD.Message_ID OR\n"
                       "      OCTET_LENGTH(NEW.Message_ID) <> OCTET_LENGTH(OLD.Message_ID) OR\n"
                       "      NEW.Message_Date IS DISTINCT FROM OLD.Message_Date))) THEN\n"
                       "    INSERT INTO Body_Changes (Change_No, Message_ID, Message_Date, Change_Key)\n"
                       "      VALUES (GEN_ID(Body_Change_Seq, 1), NEW.Message_ID, NEW.Message_Date, GEN_UUID());\n"
                       "END"),
    };
}

namespace {
// Whether the object each statement of `statements()` makes is there, in order.
const QStringList kPresent{
    QStringLiteral("SELECT 1 FROM RDB$GENERATORS WHERE RDB$GENERATOR_NAME = 'BODY_CHANGE_SEQ'"),
    QStringLiteral("SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'BODY_CHANGES'"),
    QStringLiteral("SELECT 1 FROM RDB$INDICES WHERE RDB$INDEX_NAME = 'IX_BODY_CHANGES_NO'"),
    QStringLiteral("SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'BODY_STORE'"),
    QStringLiteral("SELECT 1 FROM Body_Store"),
    QStringLiteral("SELECT 1 FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = 'BODY_CHANGES' AND RDB$FIELD_NAME = 'CHANGE_KEY'"),
    QStringLiteral("SELECT 1 FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME = 'BODY_CHANGE' AND RDB$TRIGGER_SOURCE CONTAINING 'Change_Key'"),
};
} // namespace

// The last two checks fail for a log made before keys, because its column is missing and its
// trigger's source does not contain Change_Key.
bool present(QSqlDatabase db)
{
    return StoreObjects::allThere(db, kPresent);
}

// The statements and their checks go to StoreObjects together, matched by position; CREATE OR
// ALTER lets the trigger statement replace an older trigger of the same name.
bool ensure(QSqlDatabase db, QString *error)
{
    return StoreObjects::ensureEach(db, statements(), kPresent, error);
}

// Pairs Body_Store's key with the database's creation time from the monitoring table. It gives
// nullopt when the query fails or Body_Store has no row, and it uses only the first row.
std::optional<QString> identity(QSqlDatabase db)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT s.Store_Key, m.MON$CREATION_DATE FROM Body_Store s CROSS JOIN MON$DATABASE m")) ||
        !q.next())
        return std::nullopt;
    return identityOf(q.value(0).toString(), q.value(1).toDateTime());
}

// The time is written to the millisecond with no separators. A different key or a different
// creation time therefore gives a different identity text.
QString identityOf(const QString &storeKey, const QDateTime &created)
{
    return storeKey + u'/' + created.toString(QStringLiteral("yyyyMMddhhmmsszzz"));
}

// GEN_ID with a step of 0 reads the sequence without moving it.
std::optional<qint64> lastNumber(QSqlDatabase db)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT GEN_ID(Body_Change_Seq, 0) FROM RDB$DATABASE")) || !q.next())
        return std::nullopt;
    return q.value(0).toLongLong();
}

namespace {
// True, with the driver's text copied into `error` when asked, only when the query holds an error.
bool failed(const QSqlQuery &q, QString *error)
{
    if (!q.lastError().isValid())
        return false;
    if (error)
        *error = q.lastError().text();
    return true;
}

// Runs are ascending. lower_bound finds the first run whose last number is at least n, and n lies
// inside only if that run also starts at or below n. Example: with runs (3,5) and (9,12), n=10
// finds (9,12) and 9<=10 gives true; n=7 also finds (9,12), but 9>7 gives false.
bool inRuns(qint64 n, const QList<std::pair<qint64, qint64>> &runs)
{
    auto it = std::lower_bound(runs.begin(), runs.end(), n,
                               [](const std::pair<qint64, qint64> &r, qint64 v) { return r.second < v; });
    return it != runs.end() && it->first <= n;
}
} // namespace

// With no runs and the default readAfter, the lower bound is `after` itself.
std::optional<QList<Change>> since(QSqlDatabase db, qint64 after, QString *error)
{
    return logged(db, Numbers{after, {}}, error);
}

std::optional<QList<Change>> logged(QSqlDatabase db, const Numbers &numbers, QString *error, QList<qint64> *read)
{
    // From the first run on, not a condition per run: thousands of runs (as
    // many writes rolled back) made a statement of seconds. Numbers are
    // small to read, and the caller counts the ones between the runs.
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT c.Change_No, c.Message_ID, CAST(c.Message_Date AS VARCHAR(24)), c.Change_Key "
                             "FROM Body_Changes c WHERE c.Change_No > ? ORDER BY c.Change_No"));
    // Starts below the lowest wanted number. Example: after=100, readAfter=80 and runs {(40,45)}
    // give from=min(100,80)=80 and then min(80,39)=39. Entry 42 is returned, entry 50 goes only to
    // `read`, and entry 101 is returned.
    qint64 from = std::min(numbers.after, numbers.readAfter);
    if (!numbers.runs.isEmpty())
        from = std::min(from, numbers.runs.first().first - 1);
    q.addBindValue(from);
    if (!q.exec() && failed(q, error))
        return std::nullopt;
    QList<Change> out;
    while (q.next()) {
        const qint64 n = q.value(0).toLongLong();
        if (read)
            *read << n;
        // Every fetched number goes to `read`, but only those above `after` or inside a run are
        // returned.
        if (n > numbers.after || inRuns(n, numbers.runs))
            out.append({n, q.value(1).toString(), q.value(2).toString(), q.value(3).toByteArray()});
    }
    // An error raised while fetching is caught here, and the entries gathered so far are dropped.
    if (failed(q, error))
        return std::nullopt;
    return out;
}

// `failedRead` tells a failed statement apart from an absent entry. FIRST 1 takes a single row
// whatever the table holds under that number.
std::optional<QByteArray> keyOf(QSqlDatabase db, qint64 number, bool *failedRead)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT FIRST 1 Change_Key FROM Body_Changes WHERE Change_No = ?"));
    q.addBindValue(number);
    const bool ok = q.exec();
    if (failedRead)
        *failedRead = !ok;
    if (!ok || !q.next())
        return std::nullopt;
    // A null Change_Key, from an entry logged before keys, becomes an empty array so that it stays
    // distinct from nullopt.
    return q.value(0).isNull() ? QByteArray() : q.value(0).toByteArray();
}

// Reads one row from the monitoring table; nullopt when the row cannot be read.
std::optional<Transactions> transactions(QSqlDatabase db)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT MON$OLDEST_ACTIVE, MON$NEXT_TRANSACTION FROM MON$DATABASE")) || !q.next())
        return std::nullopt;
    return Transactions{q.value(0).toLongLong(), q.value(1).toLongLong()};
}

// Example: "i.MailBody" gives "CAST(i.MailBody AS BLOB SUB_TYPE BINARY)".
QString bodyBytes(const QString &column)
{
    return QStringLiteral("CAST(%1 AS BLOB SUB_TYPE BINARY)").arg(column);
}

namespace {
QVariantList numbers(const QList<qint64> &changes)
{
    QVariantList v;
    v.reserve(changes.size());
    for (const qint64 c : changes)
        v << c;
    return v;
}

// A statement for some hundred changes at a time.
constexpr qsizetype kPerStatement = 500;
} // namespace

// Each logged entry is joined to the index row that has its pair now, so a pair deleted since then
// has no row. A pair logged under several numbers may match more than once but keeps one value
// under its key. The whole call gives nullopt when StoreObjects::inRuns reports a failed batch.
std::optional<QHash<std::pair<QString, QString>, QByteArray>> bodiesLogged(QSqlDatabase db, const QList<qint64> &changes,
                                                                           QString *error)
{
    QHash<std::pair<QString, QString>, QByteArray> out;
    const bool read = StoreObjects::inRuns(numbers(changes), kPerStatement, [&](const QString &marks, const QVariantList &run) {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        q.prepare(QStringLiteral("SELECT i.Message_ID, CAST(i.Message_Date AS VARCHAR(24)), ") + bodyBytes(QStringLiteral("i.MailBody")) +
                  QStringLiteral(" FROM Body_Changes c "
                                 "JOIN Message_IdxTbl i ON i.Message_ID = c.Message_ID AND i.Message_Date = c.Message_Date "
                                 "WHERE c.Change_No IN (") + marks + u')');
        for (const QVariant &v : run)
            q.addBindValue(v);
        if (!q.exec() && failed(q, error))
            return false;
        while (q.next())
            out.insert({q.value(0).toString(), q.value(1).toString()}, q.value(2).toByteArray());
        return !failed(q, error);
    });
    if (!read)
        return std::nullopt;
    return out;
}

std::optional<QHash<std::pair<QString, QString>, QList<QByteArray>>> textsLogged(QSqlDatabase db,
                                                                                const QList<qint64> &changes,
                                                                                QString *error)
{
    QHash<std::pair<QString, QString>, QList<QByteArray>> out;
    // An empty result, not nullopt, comes back both for no numbers and for a store without the
    // search texts.
    if (changes.isEmpty() || !SearchTexts::present(db))
        return out;
    const bool read = StoreObjects::inRuns(numbers(changes), kPerStatement, [&](const QString &marks, const QVariantList &run) {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        // Distinct numbers of one pair would read its texts twice: one row per pair's text.
        q.prepare(QStringLiteral("SELECT t.Message_ID, CAST(t.Message_Date AS VARCHAR(24)), ") +
                  bodyBytes(QStringLiteral("t.SearchText")) +
                  QStringLiteral(" FROM Message_TextTbl t WHERE t.Text_No > 0 AND EXISTS (SELECT 1 FROM Body_Changes c "
                                 "WHERE c.Message_ID = t.Message_ID AND c.Message_Date = t.Message_Date "
                                 "AND c.Change_No IN (") +
                  marks + QStringLiteral(")) ORDER BY t.Message_ID, t.Message_Date, t.Text_No"));
        for (const QVariant &v : run)
            q.addBindValue(v);
        if (!q.exec() && failed(q, error))
            return false;
        // Example: a pair logged under numbers that fall in two batches comes back from both. The
        // first batch appends all its texts, in Text_No order, and records the pair in `here`. The
        // second batch finds the pair in `out` but not in its own `here` and skips it, so the
        // texts are not doubled.
        QSet<std::pair<QString, QString>> here;
        while (q.next()) {
            const std::pair<QString, QString> key{q.value(0).toString(), q.value(1).toString()};
            // A pair read by an earlier statement already has its texts.
            if (out.contains(key) && !here.contains(key))
                continue;
            here.insert(key);
            out[key].append(q.value(2).toByteArray());
        }
        return !failed(q, error);
    });
    if (!read)
        return std::nullopt;
    return out;
}

} // namespace BodyChanges
