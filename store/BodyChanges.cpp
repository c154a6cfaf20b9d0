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

bool present(QSqlDatabase db)
{
    QSqlQuery q(db);
    return q.exec(QStringLiteral("SELECT 1 FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME = 'BODY_CHANGE'")) && q.next();
}

bool ensure(QSqlDatabase db, QString *error)
{
    if (present(db))
        return true;
    QSqlQuery q(db);
    for (const QString &s : statements()) {
        if (!q.exec(s)) {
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

std::optional<QList<Change>> since(QSqlDatabase db, qint64 after, QString *error)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT Change_No, Message_ID, CAST(Message_Date AS VARCHAR(24)) FROM Body_Changes WHERE Change_No > ? "
                             "ORDER BY Change_No"));
    q.addBindValue(after);
    if (!q.exec()) {
        if (error)
            *error = q.lastError().text();
        return std::nullopt;
    }
    QList<Change> out;
    while (q.next())
        out.append({q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString()});
    if (q.lastError().isValid()) {
        if (error)
            *error = q.lastError().text();
        return std::nullopt;
    }
    return out;
}

std::optional<Transactions> transactions(QSqlDatabase db)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT MON$OLDEST_ACTIVE, MON$NEXT_TRANSACTION FROM MON$DATABASE")) || !q.next())
        return std::nullopt;
    return Transactions{q.value(0).toLongLong(), q.value(1).toLongLong()};
}

std::optional<QHash<std::pair<QString, QString>, QString>> bodiesLogged(QSqlDatabase db, qint64 after, qint64 upTo,
                                                                        QString *error)
{
    // One statement for a batch's bodies: reading them pair by pair costs a round trip each.
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT i.Message_ID, CAST(i.Message_Date AS VARCHAR(24)), i.MailBody FROM Body_Changes c "
                             "JOIN Message_IdxTbl i ON i.Message_ID = c.Message_ID AND i.Message_Date = c.Message_Date "
                             "WHERE c.Change_No > ? AND c.Change_No <= ?"));
    q.addBindValue(after);
    q.addBindValue(upTo);
    if (!q.exec()) {
        if (error)
            *error = q.lastError().text();
        return std::nullopt;
    }
    QHash<std::pair<QString, QString>, QString> out;
    while (q.next())
        out.insert({q.value(0).toString(), q.value(1).toString()}, q.value(2).toString());
    if (q.lastError().isValid()) {
        if (error)
            *error = q.lastError().text();
        return std::nullopt;
    }
    return out;
}

} // namespace BodyChanges
