/*
 * Keeps the searchable texts derived from each message (an HTML body's text, attachment names and
 * texts) in a table keyed by the message's ID and date pair. Triggers move or delete those rows
 * with their message and log each change for the body index. write replaces a pair's rows and adds
 * the Text_No 0 mark last, and derived checks for that mark. backfill pages through unmarked
 * messages newest first, reads each one's stored bytes, derives its texts through the caller's
 * function, writes them and commits every batch. The other functions return SQL fragments that
 * join or test these texts for the message list.
 */
#include "SearchTexts.h"
#include "BodyChanges.h"
#include "StoreObjects.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace SearchTexts {

// ensureEach pairs these statements with kPresent by index, so both lists must keep the same
// order.
QStringList statements()
{
    // Through the change trigger, rewriting a message that had 3 texts plus its mark with 2 new
    // texts logs 5 changes: one for each of the 4 deleted rows, none for the numbered inserts, and
    // one for the new mark.
    return {
        QStringLiteral("CREATE TABLE Message_TextTbl (Message_ID VARCHAR(256) NOT NULL, Message_Date TIMESTAMP NOT NULL, "
                       "Text_No SMALLINT NOT NULL, Text_Kind VARCHAR(1) NOT NULL, Text_Name VARCHAR(256), "
                       "SearchText BLOB SUB_TYPE TEXT, "
                       "CONSTRAINT PK_Message_TextTbl PRIMARY KEY (Message_ID, Message_Date, Text_No))"),
        // The texts go with their message: a changed pair takes them along
        // (compared by bytes, as the engine's "=" ignores trailing blanks).
        QStringLiteral("CREATE OR ALTER TRIGGER Message_Text_Follow FOR Message_IdxTbl ACTIVE AFTER UPDATE OR DELETE "
                       "POSITION 1 AS\n"
                       "BEGIN\n"
                       "  IF (DELETING) THEN\n"
                       "    DELETE FROM Message_TextTbl WHERE Message_ID = OLD.Message_ID AND Message_Date = OLD.Message_Date\n"
                       "      AND OCTET_LENGTH(Message_ID) = OCTET_LENGTH(OLD.Message_ID);\n"
                       "  ELSE IF (NEW.Message_ID IS DISTINCT FROM OLD.Message_ID OR\n"
                       "      OCTET_LENGTH(NEW.Message_ID) <> OCTET_LENGTH(OLD.Message_ID) OR\n"
                       "      NEW.Message_Date IS DISTINCT FROM OLD.Message_Date) THEN\n"
                       "    UPDATE Message_TextTbl SET Message_ID = NEW.Message_ID, Message_Date = NEW.Message_Date\n"
                       "      WHERE Message_ID = OLD.Message_ID AND Message_Date = OLD.Message_Date\n"
                       "      AND OCTET_LENGTH(Message_ID) = OCTET_LENGTH(OLD.Message_ID);\n"
                       "END"),
        // A message's texts derived anew (its mark written), or any text
        // changed or removed by whoever writes, is a change the body index
        // takes in, as a body's.
        QStringLiteral("CREATE OR ALTER TRIGGER Message_Text_Change FOR Message_TextTbl ACTIVE AFTER INSERT OR UPDATE "
                       "OR DELETE POSITION 0 AS\n"
                       "BEGIN\n"
                       "  IF (NOT INSERTING) THEN\n"
                       "    INSERT INTO Body_Changes (Change_No, Message_ID, Message_Date, Change_Key)\n"
                       "      VALUES (GEN_ID(Body_Change_Seq, 1), OLD.Message_ID, OLD.Message_Date, GEN_UUID());\n"
                       "  IF ((INSERTING AND NEW.Text_No = 0) OR (UPDATING AND (NEW.Message_ID IS DISTINCT FROM OLD.Message_ID OR\n"
                       "      OCTET_LENGTH(NEW.Message_ID) <> OCTET_LENGTH(OLD.Message_ID) OR\n"
                       "      NEW.Message_Date IS DISTINCT FROM OLD.Message_Date))) THEN\n"
                       "    INSERT INTO Body_Changes (Change_No, Message_ID, Message_Date, Change_Key)\n"
                       "      VALUES (GEN_ID(Body_Change_Seq, 1), NEW.Message_ID, NEW.Message_Date, GEN_UUID());\n"
                       "END"),
    };
}

namespace {
// There is one probe per statement, at the same index. The third probe also needs 'UPDATING' in
// the trigger source, so a change trigger whose source lacks that word counts as absent and CREATE
// OR ALTER replaces it.
const QStringList kPresent{
    QStringLiteral("SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'MESSAGE_TEXTTBL'"),
    QStringLiteral("SELECT 1 FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME = 'MESSAGE_TEXT_FOLLOW'"),
    QStringLiteral("SELECT 1 FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME = 'MESSAGE_TEXT_CHANGE' AND RDB$TRIGGER_SOURCE CONTAINING 'UPDATING'"),
};

// Copies the query's last error into error when one is given and returns false, so each call site
// can return the result directly.
bool fail(const QSqlQuery &q, QString *error)
{
    if (error)
        *error = q.lastError().text();
    return false;
}
} // namespace

// True only when every probe finds a row. A probe whose query fails counts as absent.
bool present(QSqlDatabase db)
{
    return StoreObjects::allThere(db, kPresent);
}

// BodyChanges comes first because the change trigger inserts into Body_Changes with
// Body_Change_Seq. If that step fails, none of this table's objects are attempted.
bool ensure(QSqlDatabase db, QString *error)
{
    // Its changes are logged where the bodies' are.
    return BodyChanges::ensure(db, error) && StoreObjects::ensureEach(db, statements(), kPresent, error);
}

// An attachment named "a.pdf" with text "x" is stored as "a.pdf\nx". Every other kind stores its
// text unchanged.
QString storedText(const MessageText &t)
{
    return t.kind == MessageText::Kind::Attachment ? t.name + u'\n' + t.text : t.text;
}

// Nothing here rolls back. A failure partway leaves the deletes and any inserted rows for the
// caller's transaction to undo, and the mark is then missing.
bool write(QSqlDatabase db, const QString &storedId, const QDateTime &date, const MessageTexts &texts, QString *error)
{
    QSqlQuery del(db);
    // The ID is bound a third time, cast to the column's type, so its byte length is compared too.
    // Without that test, "=" would also match an ID that differs only by trailing blanks.
    del.prepare(QStringLiteral("DELETE FROM Message_TextTbl WHERE Message_ID = ? AND Message_Date = ? "
                               "AND OCTET_LENGTH(Message_ID) = OCTET_LENGTH(CAST(? AS VARCHAR(256)))"));
    del.addBindValue(storedId);
    del.addBindValue(date);
    del.addBindValue(storedId);
    if (!del.exec())
        return fail(del, error);
    QSqlQuery ins(db);
    if (!ins.prepare(QStringLiteral("INSERT INTO Message_TextTbl (Message_ID, Message_Date, Text_No, Text_Kind, "
                                    "Text_Name, SearchText) VALUES (?, ?, ?, ?, ?, ?)")))
        return fail(ins, error);
    // Rebinds all six positions on every call, so one prepared statement serves each text and the
    // mark. The name is cut to MessageRecord::kKeyChars characters.
    auto put = [&](int no, QChar kind, const QString &name, const QVariant &text) {
        ins.bindValue(0, storedId);
        ins.bindValue(1, date);
        ins.bindValue(2, no);
        ins.bindValue(3, QString(kind));
        ins.bindValue(4, name.left(MessageRecord::kKeyChars));
        ins.bindValue(5, text);
        return ins.exec();
    };
    // The counter is incremented before use, so texts are numbered from 1 and 0 stays free for the
    // mark.
    int no = 0;
    for (const MessageText &t : texts.texts) {
        // Numbers past the column's range would fail the message; the texts
        // beyond are few and rare (a message of 32,000 attachments).
        if (++no > 32767)
            break;
        // The kind's character value becomes the one-letter Text_Kind. foundInColumn reads 'H' and
        // 'T' back and treats any other letter as an attachment.
        if (!put(no, QChar(char(t.kind)), t.name, storedText(t)))
            return fail(ins, error);
    }
    // The mark last: texts cut short by a failure are never taken for derived.
    if (!put(0, u'-', texts.failures.join(QStringLiteral("; ")), QVariant(QMetaType(QMetaType::QString))))
        return fail(ins, error);
    return true;
}

// nullopt when the query fails, with error set. Otherwise true exactly when the pair has a Text_No
// 0 row.
std::optional<bool> derived(QSqlDatabase db, const QString &storedId, const QDateTime &date, QString *error)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT 1 FROM Message_TextTbl WHERE Message_ID = ? AND Message_Date = ? AND Text_No = 0 "
                             "AND OCTET_LENGTH(Message_ID) = OCTET_LENGTH(CAST(? AS VARCHAR(256)))"));
    q.addBindValue(storedId);
    q.addBindValue(date);
    q.addBindValue(storedId);
    if (!q.exec()) {
        fail(q, error);
        return std::nullopt;
    }
    // At most one row can match, because the primary key includes Text_No.
    return q.next();
}

std::optional<Backfill> backfill(QSqlDatabase db, const std::function<MessageTexts(const QByteArray &, const QString &)> &derive,
                                 const std::function<bool(qint64, qint64)> &progress, QString *error, int batch)
{
    // Creates the table on a store that lacks it. If creation fails, nothing is derived.
    if (!present(db) && !ensure(db, error))
        return std::nullopt;
    // Keys a page at a time, newest first along the list's index, then each
    // message's bytes alone: memory is a page of keys and one message. The
    // next page begins after the last key in the engine's own order, so no
    // key is read twice or passed over, whatever shares a date.
    struct Key
    {
        QString id;
        QDateTime date;
        QString ftype;
    };
    // A message counts as underived for as long as it has no Text_No 0 row.
    const QString underived = QStringLiteral("NOT EXISTS (SELECT 1 FROM Message_TextTbl t WHERE t.Message_ID = i.Message_ID "
                                             "AND t.Message_Date = i.Message_Date AND t.Text_No = 0)");
    qint64 total = 0;
    {
        QSqlQuery q(db);
        // The total is counted once, before any page is read. Messages stored later can push seen
        // past it, which is why progress gets the smaller of the two.
        if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM Message_IdxTbl i WHERE ") + underived) || !q.next()) {
            fail(q, error);
            return std::nullopt;
        }
        total = q.value(0).toLongLong();
    }
    // A batch of 0 or less still reads one key per page. The check further down then commits after
    // every message.
    const int perPage = std::max(batch, 1);
    // %1 is filled now, so the later arg() on select fills the remaining %2 with the condition.
    const QString select = QStringLiteral("SELECT FIRST %1 i.Message_ID, i.Message_Date, i.Message_ftype FROM Message_IdxTbl i "
                                          "WHERE %2").arg(perPage);
    const QString order = QStringLiteral(" ORDER BY i.Message_Date DESC, i.Message_ID DESC");
    std::optional<Key> last;
    // The condition selects keys below (last date, last ID) in the descending order. With last =
    // (10:00, "m5"), (10:00, "m3") and (09:00, "m9") qualify, but (10:00, "m7") does not. Messages
    // that were skipped or had vanished are therefore never fetched again.
    auto nextPage = [&](QList<Key> &keys) {
        keys.clear();
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!last) {
            q.prepare(select.arg(underived) + order);
        } else {
            q.prepare(select.arg(QStringLiteral("i.Message_Date <= ? AND (i.Message_Date < ? OR i.Message_ID < ?) AND ") +
                                 underived) +
                      order);
            q.addBindValue(last->date);
            q.addBindValue(last->date);
            q.addBindValue(last->id);
        }
        if (!q.exec()) {
            fail(q, error);
            return false;
        }
        while (q.next())
            keys.append({q.value(0).toString(), q.value(1).toDateTime(), q.value(2).toString()});
        // An error during fetching appears only after next() returns false, so it is checked apart
        // from exec().
        if (q.lastError().isValid()) {
            fail(q, error);
            return false;
        }
        // After an empty page last keeps its value, and the outer loop then ends.
        if (!keys.isEmpty())
            last = keys.last();
        return true;
    };
    Backfill done;
    QSqlQuery read(db);
    read.setForwardOnly(true);
    // Prepared once and rebound for each message.
    read.prepare(QStringLiteral("SELECT MailDat FROM Message_DatTBL WHERE Message_ID = ? AND Message_Date = ? "
                                "AND OCTET_LENGTH(Message_ID) = OCTET_LENGTH(CAST(? AS VARCHAR(256)))"));
    // A null why leaves error as it is, because nextPage's failure has already set it.
    auto rollback = [&](QString *why) {
        if (why && error)
            *error = *why;
        db.rollback();
        return std::nullopt;
    };
    if (!db.transaction()) {
        if (error)
            *error = db.lastError().text();
        return std::nullopt;
    }
    // One message: false when the store failed (`why` says how).
    auto take = [&](const Key &k, QString *why) {
        read.bindValue(0, k.id);
        read.bindValue(1, k.date);
        read.bindValue(2, k.id);
        if (!read.exec())
            return *why = read.lastError().text(), false;
        if (!read.next()) {
            // A message deleted after its key was paged is counted, not treated as a failure.
            ++done.vanished;   // deleted meanwhile
            return true;
        }
        const QByteArray bytes = read.value(0).toByteArray();
        read.finish();
        const MessageTexts texts = derive(bytes, k.ftype);
        // Another writer may have derived it meanwhile: its texts stand.
        const auto already = derived(db, k.id, k.date, why);
        if (!already)
            return false;
        // Already derived by another writer: the message is skipped and not counted in derived.
        if (*already)
            return true;
        if (!write(db, k.id, k.date, texts, why))
            return false;
        ++done.derived;
        done.failedParts += texts.failed;
        return true;
    };
    int inBatch = 0;
    qint64 seen = 0;
    QList<Key> keys;
    // Ends when a page comes back empty or when progress asks to stop.
    while (!done.stopped) {
        if (!nextPage(keys))
            return rollback(nullptr);
        if (keys.isEmpty())
            break;
        for (const Key &k : std::as_const(keys)) {
            // Progress is reported before each message. With total 10 and seen 12, it gets (10,
            // 10).
            if (progress && !progress(std::min(seen, total), total)) {
                done.stopped = true;
                break;
            }
            ++seen;
            QString why;
            if (!take(k, &why))
                return rollback(&why);
            // Every taken message counts toward the batch, including vanished and already derived
            // ones. A new transaction opens right after each commit.
            if (++inBatch >= batch) {
                if (!db.commit() || !db.transaction()) {
                    if (error)
                        *error = db.lastError().text();
                    return std::nullopt;
                }
                inBatch = 0;
            }
        }
    }
    // Commits the last partial batch. After a stop, the messages already taken are kept.
    if (!db.commit()) {
        if (error)
            *error = db.lastError().text();
        return std::nullopt;
    }
    // The closing (total, total) report is skipped when progress itself asked to stop.
    if (progress && !done.stopped)
        progress(total, total);
    return done;
}

// The join also matches byte lengths, so texts whose message row is gone give no row. Text_No > 0
// leaves out the marks.
QString ofStoredMessages()
{
    return QStringLiteral(" FROM Message_TextTbl t JOIN Message_IdxTbl i ON i.Message_ID = t.Message_ID "
                          "AND i.Message_Date = t.Message_Date AND OCTET_LENGTH(i.Message_ID) = OCTET_LENGTH(t.Message_ID) "
                          "WHERE t.Text_No > 0");
}

// The subquery is correlated with MAIL_VIEW's row. The caller binds any parameters that
// textCondition uses.
QString anyText(const QString &textCondition)
{
    return QStringLiteral("EXISTS (SELECT 1 FROM Message_TextTbl t WHERE t.Message_ID = MAIL_VIEW.MESSAGE_ID "
                          "AND t.Message_Date = MAIL_VIEW.MESSAGE_DATE AND t.Text_No > 0 AND ") +
           textCondition + u')';
}

// The body is tested first; otherwise the lowest-numbered matching text decides. If the body
// misses, text 1 ('H') misses and text 2 (an attachment "a.pdf") matches, the result is '添付:
// a.pdf'. When nothing matches, the subquery yields NULL.
QString foundInColumn(const QString &bodyCondition, const QString &textCondition)
{
    return QStringLiteral("CASE WHEN ") + bodyCondition +
           QStringLiteral(" THEN '本文' ELSE (SELECT FIRST 1 CASE t.Text_Kind WHEN 'H' THEN 'HTML' WHEN 'T' THEN '本文' "
                          "ELSE '添付: ' || t.Text_Name END "
                          "FROM Message_TextTbl t WHERE t.Message_ID = MAIL_VIEW.MESSAGE_ID "
                          "AND t.Message_Date = MAIL_VIEW.MESSAGE_DATE AND t.Text_No > 0 AND ") +
           textCondition + QStringLiteral(" ORDER BY t.Text_No) END");
}

} // namespace SearchTexts
