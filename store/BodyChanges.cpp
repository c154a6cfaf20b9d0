#include "BodyChanges.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace BodyChanges {

QStringList statements()
{
    return {
        QStringLiteral("CREATE SEQUENCE Body_Change_Seq"),
        QStringLiteral("CREATE TABLE Body_Changes (Change_No BIGINT NOT NULL, Message_ID VARCHAR(256) NOT NULL, "
                       "Message_Date TIMESTAMP NOT NULL)"),
        QStringLiteral("CREATE ASCENDING INDEX IX_Body_Changes_No ON Body_Changes (Change_No)"),
        QStringLiteral("CREATE TABLE Body_Store (Store_Key VARCHAR(36) NOT NULL)"),
        QStringLiteral("INSERT INTO Body_Store (Store_Key) VALUES (UUID_TO_CHAR(GEN_UUID()))"),
        // The old pair for an update or delete, the new one for an insert or a changed pair.
        QStringLiteral("CREATE TRIGGER Body_Change FOR Message_IdxTbl ACTIVE AFTER INSERT OR UPDATE OR DELETE "
                       "POSITION 0 AS\n"
                       "BEGIN\n"
                       "  IF (NOT INSERTING) THEN\n"
                       "    INSERT INTO Body_Changes (Change_No, Message_ID, Message_Date)\n"
                       "      VALUES (GEN_ID(Body_Change_Seq, 1), OLD.Message_ID, OLD.Message_Date);\n"
                       "  IF (INSERTING OR (UPDATING AND (NEW.Message_ID IS DISTINCT FROM OLD.Message_ID OR\n"
                       "      NEW.Message_Date IS DISTINCT FROM OLD.Message_Date))) THEN\n"
                       "    INSERT INTO Body_Changes (Change_No, Message_ID, Message_Date)\n"
                       "      VALUES (GEN_ID(Body_Change_Seq, 1), NEW.Message_ID, NEW.Message_Date);\n"
                       "END"),
    };
}

namespace {
// Whether the object each statement of `statements()` makes is there, in order.
const char *const kPresent[] = {
    "SELECT 1 FROM RDB$GENERATORS WHERE RDB$GENERATOR_NAME = 'BODY_CHANGE_SEQ'",
    "SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'BODY_CHANGES'",
    "SELECT 1 FROM RDB$INDICES WHERE RDB$INDEX_NAME = 'IX_BODY_CHANGES_NO'",
    "SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'BODY_STORE'",
    "SELECT 1 FROM Body_Store",
    "SELECT 1 FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME = 'BODY_CHANGE'",
};

bool there(QSqlDatabase db, const char *sql)
{
    QSqlQuery q(db);
    return q.exec(QString::fromLatin1(sql)) && q.next();
}
} // namespace

bool present(QSqlDatabase db)
{
    for (const char *sql : kPresent)
        if (!there(db, sql))
            return false;
    return true;
}

bool ensure(QSqlDatabase db, QString *error)
{
    // Each piece on its own: an add stopped half-way is finished, not begun again.
    const QStringList make = statements();
    QSqlQuery q(db);
    for (qsizetype i = 0; i < make.size(); ++i) {
        if (there(db, kPresent[i]))
            continue;
        if (!q.exec(make[i])) {
            if (error)
                *error = q.lastError().text();
            return false;
        }
    }
    return true;
}

std::optional<QString> identity(QSqlDatabase db)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT s.Store_Key, m.MON$CREATION_DATE FROM Body_Store s CROSS JOIN MON$DATABASE m")) ||
        !q.next())
        return std::nullopt;
    return q.value(0).toString() + u'/' +
           q.value(1).toDateTime().toString(QStringLiteral("yyyyMMddhhmmsszzz"));
}

std::optional<qint64> lastNumber(QSqlDatabase db)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT GEN_ID(Body_Change_Seq, 0) FROM RDB$DATABASE")) || !q.next())
        return std::nullopt;
    return q.value(0).toLongLong();
}

namespace {
// "(c.Change_No > ? OR c.Change_No BETWEEN ? AND ? …)" with its values.
QString numbersSql(const Numbers &n, QVariantList &values)
{
    QStringList parts{QStringLiteral("c.Change_No > ?")};
    values << n.after;
    for (const auto &[first, last] : n.runs) {
        parts << QStringLiteral("c.Change_No BETWEEN ? AND ?");
        values << first << last;
    }
    return u'(' + parts.join(QStringLiteral(" OR ")) + u')';
}

bool failed(const QSqlQuery &q, QString *error)
{
    if (!q.lastError().isValid())
        return false;
    if (error)
        *error = q.lastError().text();
    return true;
}
} // namespace

std::optional<QList<Change>> since(QSqlDatabase db, qint64 after, QString *error)
{
    return logged(db, Numbers{after, {}}, error);
}

std::optional<QList<Change>> logged(QSqlDatabase db, const Numbers &numbers, QString *error)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    QVariantList values;
    q.prepare(QStringLiteral("SELECT c.Change_No, c.Message_ID, CAST(c.Message_Date AS VARCHAR(24)) FROM Body_Changes c "
                             "WHERE ") + numbersSql(numbers, values) + QStringLiteral(" ORDER BY c.Change_No"));
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec() && failed(q, error))
        return std::nullopt;
    QList<Change> out;
    while (q.next())
        out.append({q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString()});
    if (failed(q, error))
        return std::nullopt;
    return out;
}

std::optional<Transactions> transactions(QSqlDatabase db)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT MON$OLDEST_ACTIVE, MON$NEXT_TRANSACTION FROM MON$DATABASE")) || !q.next())
        return std::nullopt;
    return Transactions{q.value(0).toLongLong(), q.value(1).toLongLong()};
}

std::optional<QHash<std::pair<QString, QString>, QString>> bodiesLogged(QSqlDatabase db, const Numbers &numbers,
                                                                        qint64 from, qint64 upTo, QString *error)
{
    // One statement for a batch's bodies: reading them pair by pair costs a round trip each.
    QSqlQuery q(db);
    q.setForwardOnly(true);
    QVariantList values;
    const QString which = numbersSql(numbers, values);
    q.prepare(QStringLiteral("SELECT i.Message_ID, CAST(i.Message_Date AS VARCHAR(24)), i.MailBody FROM Body_Changes c "
                             "JOIN Message_IdxTbl i ON i.Message_ID = c.Message_ID AND i.Message_Date = c.Message_Date "
                             "WHERE c.Change_No > ? AND c.Change_No <= ? AND ") + which);
    q.addBindValue(from);
    q.addBindValue(upTo);
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec() && failed(q, error))
        return std::nullopt;
    QHash<std::pair<QString, QString>, QString> out;
    while (q.next())
        out.insert({q.value(0).toString(), q.value(1).toString()}, q.value(2).toString());
    if (failed(q, error))
        return std::nullopt;
    return out;
}

} // namespace BodyChanges
