/*
 * Stores each message as a pair of rows sharing one key of identifier and date: an index row of
 * header fields and body in Message_IdxTbl, and a file row of name, extension and raw bytes in
 * Message_DatTBL. MessageRecord builds a record from the window's field texts and maps identifiers
 * to the form the key column holds, deriving a digest identifier for a message without one and for
 * one too long for the column. PairWriter::put compares the incoming record with any stored pair,
 * then inserts it, replaces it in place, or leaves it unchanged, using statements prepared once
 * per writer on one connection. MessageRecords runs put in a transaction of its own, copies a
 * stored file out into a folder, and deletes both rows of a pair together.
 */
#include "MessageRecords.h"
#include "SearchTexts.h"

#include "StoreCommits.h"
#include "SafeName.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

const char *kInsertIdx =
    "insert into Message_IdxTbl (Message_ID,Message_Date,Account_Key,Sender_Name,Sender_Address,Recieve_Name,"
    "Recieve_Address,Message_Subject,Message_dtype,Message_ftype,MailBody) values (:Message_ID,:Message_Date,"
    ":Account_Key,:Sender_Name,:Sender_Address,:Recieve_Name,:Recieve_Address,:Message_Subject,:Message_dtype,"
    ":Message_ftype,:MailBody)";
// The key columns are not rewritten: the row is found by the old identifier and date and keeps
// them, so bindIndex binds the key under the :old_ names for this statement.
const char *kUpdateIdx =
    "update Message_IdxTbl set Account_Key = :Account_Key,Sender_Name  = :Sender_Name,Sender_Address = "
    ":Sender_Address,Recieve_Name = :Recieve_Name, Recieve_Address  = :Recieve_Address,Message_Subject = "
    ":Message_Subject,Message_dtype = :Message_dtype, Message_ftype = :Message_ftype, MailBody  = :MailBody where "
    "Message_ID = :old_Message_ID and Message_Date = :old_Message_Date";
const char *kInsertDat =
    "insert into Message_DatTBL (Message_ID,Message_Date,Message_FileName,Message_FileExt,MailDat) values "
    "(:Message_ID,:Message_Date,:Message_FileName,:Message_FileExt,:MailDat) ";
// Like kUpdateIdx, this rewrites only the file's name, extension and bytes of the row found by its
// key.
const char *kUpdateDat =
    "update Message_DatTBL set Message_FileName = :Message_FileName,Message_FileExt = :Message_FileExt,MailDat = "
    ":MailDat where Message_ID = :old_Message_ID and Message_Date = :old_Message_Date";

// Only "this pair is stored already" turns an insert into a replace.
bool isDuplicatePair(const QSqlError &e)
{
    // Either the native code or the database's own wording of a key violation counts as a
    // duplicate; any other error is reported as a real failure.
    return e.nativeErrorCode() == QLatin1String("-803") ||
           e.databaseText().contains(QLatin1String("PRIMARY or UNIQUE KEY"), Qt::CaseInsensitive);
}

QString errorText(const QSqlError &e)
{
    // Prefers the driver's database text and falls back to Qt's combined text when the driver gave
    // none.
    return e.databaseText().isEmpty() ? e.text() : e.databaseText();
}

// The index columns hold a set number of characters; a longer header field
// is stored cut (the blob keeps the whole message). Cut at a whole code
// point, or the database sees a malformed string.
QString fitColumn(const QString &text, int chars)
{
    // i counts UTF-16 units and n counts code points, so a surrogate pair moves i by two but n by
    // one. With chars 2 and the text emoji, 'a', 'b', i ends at 3 and the result is the emoji and
    // 'a'. A lone surrogate counts as one.
    qsizetype i = 0;
    for (int n = 0; n < chars && i < text.size(); ++n)
        i += (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ? 2 : 1;
    return text.left(i);
}

} // namespace

// The identifier depends only on the bytes, so the same file registered again yields the same
// identifier, in the form of a mailer's Message-ID: angle brackets around 32 hex digits, an at
// sign and the domain.
QString MessageRecord::derivedMessageId(const QByteArray &bytes)
{
    // 128 bits of SHA-256: no two messages of a store meet by chance.
    const QByteArray hex = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().left(32);
    return u'<' + QString::fromLatin1(hex) + u'@' + QLatin1String(kDerivedIdDomain) + u'>';
}

bool MessageRecord::isDerivedMessageId(const QString &id)
{
    // Only the domain suffix is tested, so any identifier ending in that domain counts as derived,
    // whatever its left part.
    return id.endsWith(u'@' + QLatin1String(kDerivedIdDomain) + u'>');
}

QString MessageRecord::storedMessageId(const QString &id)
{
    // An identifier that fitColumn leaves whole is kept as is. fitColumn counts code points, so
    // 256 surrogate pairs still fit although the QString size is 512.
    if (fitColumn(id, kKeyChars).size() == id.size())
        return id;
    // A longer identifier is hashed from its UTF-8 form under a second domain, so the key stays
    // short and two identifiers sharing their first 256 code points still get different keys.
    const QByteArray hex = QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
    return u'<' + QString::fromLatin1(hex) + u'@' + QLatin1String(kLongIdDomain) + u'>';
}

bool MessageRecord::identifyBy(const QByteArray &bytes)
{
    // A blank identifier, including one of whitespace only, is replaced; any other is left
    // untouched and false is returned.
    if (!messageId.trimmed().isEmpty())
        return false;
    messageId = derivedMessageId(bytes);
    return true;
}

std::optional<QDateTime> MessageRecord::parseDate(const QString &text)
{
    const QString t = text.trimmed();
    // Formats run from the most precise: with seconds, then with minutes only, each first
    // zero-padded and then unpadded. The first that gives a valid value wins.
    for (const char *f : {"yyyy/MM/dd hh:mm:ss", "yyyy/M/d h:mm:ss", "yyyy/MM/dd hh:mm", "yyyy/M/d h:mm"}) {
        const QDateTime d = QDateTime::fromString(t, QString::fromLatin1(f));
        if (d.isValid())
            return d;
    }
    // A date with no time part is read as midnight.
    for (const char *f : {"yyyy/MM/dd", "yyyy/M/d"}) {
        const QDate d = QDate::fromString(t, QString::fromLatin1(f));
        if (d.isValid())
            return QDateTime(d, QTime(0, 0));
    }
    // No format matched, empty or whitespace-only input included.
    return std::nullopt;
}

QString MessageRecord::ftypeFor(const QString &path)
{
    // Only the suffix after the last dot counts, compared without case, so "a.EML" gives "1" and
    // "a.tar.msg" gives "2".
    const QString ext = QFileInfo(path).suffix().toLower();
    return ext == QLatin1String("eml") ? QStringLiteral("1") : ext == QLatin1String("msg") ? QStringLiteral("2")
                                                                                          : QStringLiteral("0");
}

// The eight texts are taken by position: identifier, date, account key, sender name, sender
// address, recipient name, recipient address, subject.
std::optional<MessageRecord> MessageRecord::fromFields(const std::array<QString, 8> &e, const QString &body, int mDatType,
                                                       const QString &storedFile)
{
    // The date is checked first; an unparsable date rejects the record before any field is copied.
    const auto date = parseDate(e[1]);
    if (!date)
        return std::nullopt;
    MessageRecord r;
    r.messageId = e[0];
    r.date = *date;
    r.accountKey = e[2];
    r.senderName = e[3];
    r.senderAddress = e[4];
    r.recieveName = e[5];
    r.recieveAddress = e[6];
    r.subject = e[7];
    // Only the first character of the number is kept, so 12 gives "1".
    r.dtype = QString::number(mDatType).left(1);
    // The file kind comes from the stored file's suffix, not from the bytes.
    r.ftype = ftypeFor(storedFile);
    r.body = body;
    r.storedFile = storedFile;
    return r;
}

QSqlDatabase MessageRecords::db() const
{
    // With open set to false, the named connection is looked up and returned as it stands, without
    // trying to open it.
    return QSqlDatabase::database(m_connection, false);
}

const char *kDeleteIdx = "delete from Message_IdxTbl where Message_ID = :Message_ID and Message_Date = :Message_Date";
const char *kSelectIdx =
    "select Account_Key,Sender_Name,Sender_Address,Recieve_Name,Recieve_Address,Message_Subject,Message_dtype,"
    "Message_ftype,MailBody from Message_IdxTbl where Message_ID = :Message_ID and Message_Date = :Message_Date";
const char *kSelectDatSize =
    "select Message_FileName,Message_FileExt,octet_length(MailDat) from Message_DatTBL where Message_ID = "
    ":Message_ID and Message_Date = :Message_Date";
const char *kSelectDat =
    "select MailDat from Message_DatTBL where Message_ID = :Message_ID and Message_Date = :Message_Date";

// One query per statement, all on one connection; prepare() readies them together the first time
// any step needs them.
struct PairWriter::Statements
{
    explicit Statements(const QSqlDatabase &db)
        : insertIdx(db), updateIdx(db), insertDat(db), updateDat(db), deleteIdx(db), selectIdx(db), selectDatSize(db),
          selectDat(db), db(db)
    {
    }
    QSqlQuery insertIdx, updateIdx, insertDat, updateDat, deleteIdx, selectIdx, selectDatSize, selectDat;
    bool prepared = false;
    bool texts = false;   // the store keeps searchable texts
    // Prepared only where a message's own writes are undone apart from the transaction.
    std::unique_ptr<QSqlQuery> savepoint, release, undo;
    QSqlDatabase db;
};

// The queries are built here but not prepared; every step that executes them calls prepare()
// first, directly or through compareStored or compareEmptyIdRow.
PairWriter::PairWriter(const QSqlDatabase &db) : m_q(std::make_unique<Statements>(db)) {}

PairWriter::~PairWriter() = default;

bool PairWriter::prepare(QString *error)
{
    Statements &s = *m_q;
    if (!s.prepared) {
        // The && chain stops at the first statement that fails to prepare and leaves prepared
        // false, so the next call tries all eight again.
        s.prepared = s.insertIdx.prepare(QString::fromLatin1(kInsertIdx)) &&
                     s.updateIdx.prepare(QString::fromLatin1(kUpdateIdx)) &&
                     s.insertDat.prepare(QString::fromLatin1(kInsertDat)) &&
                     s.updateDat.prepare(QString::fromLatin1(kUpdateDat)) &&
                     s.deleteIdx.prepare(QString::fromLatin1(kDeleteIdx)) &&
                     s.selectIdx.prepare(QString::fromLatin1(kSelectIdx)) &&
                     s.selectDatSize.prepare(QString::fromLatin1(kSelectDatSize)) &&
                     s.selectDat.prepare(QString::fromLatin1(kSelectDat));
        if (!s.prepared)
            *error = QStringLiteral("更新できませんでした(Message_IdxTbl)") + errorText(s.insertIdx.lastError());
        // Whether the store keeps search texts is checked on each prepare attempt until one
        // succeeds, then cached for this writer.
        s.texts = SearchTexts::present(s.db);
    }
    return s.prepared;
}

void PairWriter::bindIndex(QSqlQuery &q, const MessageRecord &rec, bool update)
{
    // Each header field is cut to its column width in code points; dtype, ftype and the body are
    // bound whole.
    q.bindValue(QStringLiteral(":Account_Key"), fitColumn(rec.accountKey, MessageRecord::kKeyChars));
    q.bindValue(QStringLiteral(":Sender_Name"), fitColumn(rec.senderName, MessageRecord::kNameChars));
    q.bindValue(QStringLiteral(":Sender_Address"), fitColumn(rec.senderAddress, MessageRecord::kKeyChars));
    q.bindValue(QStringLiteral(":Recieve_Name"), fitColumn(rec.recieveName, MessageRecord::kNameChars));
    q.bindValue(QStringLiteral(":Recieve_Address"), fitColumn(rec.recieveAddress, MessageRecord::kKeyChars));
    q.bindValue(QStringLiteral(":Message_Subject"), fitColumn(rec.subject, MessageRecord::kKeyChars));
    q.bindValue(QStringLiteral(":Message_dtype"), rec.dtype);
    q.bindValue(QStringLiteral(":Message_ftype"), rec.ftype);
    q.bindValue(QStringLiteral(":MailBody"), rec.body);
    // The key is always the stored form of the identifier, so a long identifier binds its digest;
    // for an update the key names the row to change rather than giving new values.
    q.bindValue(update ? QStringLiteral(":old_Message_ID") : QStringLiteral(":Message_ID"),
                MessageRecord::storedMessageId(rec.messageId));
    q.bindValue(update ? QStringLiteral(":old_Message_Date") : QStringLiteral(":Message_Date"), rec.date);
}

PairWriter::Step PairWriter::insertIndex(const MessageRecord &rec, QString *error)
{
    if (!prepare(error))
        return Step::Failed;
    QSqlQuery &q = m_q->insertIdx;
    bindIndex(q, rec, false);
    if (q.exec())
        return Step::Done;
    const QSqlError e = q.lastError();
    // A key conflict becomes AlreadyStored rather than Failed, so put can go on to replace the
    // pair.
    if (isDuplicatePair(e))
        return Step::AlreadyStored;
    *error = QStringLiteral("更新できませんでした(Message_IdxTbl)") + errorText(e);
    return Step::Failed;
}

bool PairWriter::updateIndex(const MessageRecord &rec, QString *error)
{
    if (!prepare(error))
        return false;
    QSqlQuery &q = m_q->updateIdx;
    bindIndex(q, rec, true);
    if (q.exec())
        return true;
    *error = QStringLiteral("更新できませんでした(Message_IdxTbl)") + errorText(q.lastError());
    return false;
}

namespace {
// Message_FileName and Message_FileExt of a stored file.
std::pair<QString, QString> storedFileName(const MessageRecord &rec)
{
    const QFileInfo fi(rec.storedFile);
    // The name keeps its suffix and the extension gets a leading dot, or stays empty when there is
    // none: "m.eml" gives "m.eml" and ".eml".
    return {fi.fileName().trimmed(), fi.suffix().isEmpty() ? QString() : (u'.' + fi.suffix()).trimmed()};
}
} // namespace

bool PairWriter::writeFile(const MessageRecord &rec, const QByteArray &bytes, QString *error)
{
    if (!prepare(error))
        return false;
    // Named members, not a structured binding: clang 14 cannot capture those in a lambda.
    const auto fileName = storedFileName(rec);
    const QString &name = fileName.first, &ext = fileName.second;
    // Computed once, since the lambda may bind both the insert and the update.
    const QString storedId = MessageRecord::storedMessageId(rec.messageId);
    auto bindDat = [&](QSqlQuery &q, bool update) {
        q.bindValue(QStringLiteral(":Message_FileName"), name);
        q.bindValue(QStringLiteral(":Message_FileExt"), ext);
        q.bindValue(QStringLiteral(":MailDat"), bytes);
        q.bindValue(update ? QStringLiteral(":old_Message_ID") : QStringLiteral(":Message_ID"), storedId);
        q.bindValue(update ? QStringLiteral(":old_Message_Date") : QStringLiteral(":Message_Date"), rec.date);
    };
    Statements &s = *m_q;
    // Insert first; only a key conflict turns this into an update of the existing file row, and
    // any other failure is reported.
    bindDat(s.insertDat, false);
    if (s.insertDat.exec())
        return true;
    const QSqlError e = s.insertDat.lastError();
    if (!isDuplicatePair(e)) {
        *error = QStringLiteral("UPdate できませんでした(Message_DatTBL)\r\n") + errorText(e);
        return false;
    }
    bindDat(s.updateDat, true);
    if (s.updateDat.exec())
        return true;
    *error = QStringLiteral("UPdate できませんでした(Message_DatTBL)\r\n") + errorText(s.updateDat.lastError());
    return false;
}

bool PairWriter::removeIndex(const MessageRecord &rec, QString *error)
{
    if (!prepare(error))
        return false;
    QSqlQuery &q = m_q->deleteIdx;
    // Deletes the index row alone; put calls this to undo a fresh insert whose file row or texts
    // could not be written.
    q.bindValue(QStringLiteral(":Message_ID"), MessageRecord::storedMessageId(rec.messageId));
    q.bindValue(QStringLiteral(":Message_Date"), rec.date);
    if (q.exec())
        return true;
    *error = errorText(q.lastError());
    return false;
}

// With withName false only the length and bytes are compared, and the stored name and extension
// are ignored.
PairWriter::Match PairWriter::compareFile(const QString &id, const MessageRecord &rec, const QByteArray &bytes,
                                          bool withName, QString *error)
{
    Statements &s = *m_q;
    s.selectDatSize.bindValue(QStringLiteral(":Message_ID"), id);
    s.selectDatSize.bindValue(QStringLiteral(":Message_Date"), rec.date);
    if (!s.selectDatSize.exec()) {
        *error = errorText(s.selectDatSize.lastError());
        return Match::Failed;
    }
    if (!s.selectDatSize.next()) {
        // finish() frees the result, so the same prepared query can be executed again later.
        s.selectDatSize.finish();
        return Match::Absent;
    }
    const auto [name, ext] = storedFileName(rec);
    // The length comes from the database's octet_length, so a file of another size is settled
    // without fetching the blob.
    const bool same = (!withName || (s.selectDatSize.value(0).toString() == name &&
                                     s.selectDatSize.value(1).toString() == ext)) &&
                      s.selectDatSize.value(2).toLongLong() == bytes.size();
    s.selectDatSize.finish();
    if (!same)
        return Match::Differs;
    // The stored bytes are read only for a file of the very same length.
    s.selectDat.bindValue(QStringLiteral(":Message_ID"), id);
    s.selectDat.bindValue(QStringLiteral(":Message_Date"), rec.date);
    // A row that the size query found but this query does not return counts as a read failure.
    if (!s.selectDat.exec() || !s.selectDat.next()) {
        *error = errorText(s.selectDat.lastError());
        s.selectDat.finish();
        return Match::Failed;
    }
    const bool equal = s.selectDat.value(0).toByteArray() == bytes;
    s.selectDat.finish();
    return equal ? Match::Same : Match::Differs;
}

PairWriter::Match PairWriter::compareIndex(const QString &id, const MessageRecord &rec, QString *error)
{
    QSqlQuery &q = m_q->selectIdx;
    q.bindValue(QStringLiteral(":Message_ID"), id);
    q.bindValue(QStringLiteral(":Message_Date"), rec.date);
    if (!q.exec()) {
        *error = errorText(q.lastError());
        return Match::Failed;
    }
    if (!q.next()) {
        q.finish();
        return Match::Absent;
    }
    // The expected values are cut exactly as bindIndex cuts them and listed in the select's column
    // order, so a row written by put compares equal.
    const QString fields[] = {fitColumn(rec.accountKey, MessageRecord::kKeyChars),
                              fitColumn(rec.senderName, MessageRecord::kNameChars),
                              fitColumn(rec.senderAddress, MessageRecord::kKeyChars),
                              fitColumn(rec.recieveName, MessageRecord::kNameChars),
                              fitColumn(rec.recieveAddress, MessageRecord::kKeyChars),
                              fitColumn(rec.subject, MessageRecord::kKeyChars),
                              rec.dtype,
                              rec.ftype,
                              rec.body};
    bool same = true;
    // All nine columns are compared as text; the loop stops at the first difference.
    for (int c = 0; c < 9 && same; ++c)
        same = q.value(c).toString() == fields[c];
    q.finish();
    return same ? Match::Same : Match::Differs;
}

PairWriter::Match PairWriter::compareStored(const MessageRecord &rec, const QByteArray &bytes, QString *error)
{
    if (!prepare(error))
        return Match::Failed;
    const QString id = MessageRecord::storedMessageId(rec.messageId);
    const Match index = compareIndex(id, rec, error);
    // The cut identifier is tried only when the key is a digest and nothing is stored under that
    // digest.
    if (index == Match::Absent && id != rec.messageId) {
        // A store written before long identifiers were kept apart holds this
        // very message under the identifier cut to the column: it stands for it.
        const QString cut = fitColumn(rec.messageId, MessageRecord::kKeyChars);
        const Match old = compareIndex(cut, rec, error);
        if (old == Match::Failed)
            return old;
        // The old row stands for this message only if both its index and its file, name included,
        // match; otherwise the result under the digest key, Absent, is returned and put inserts a
        // new pair.
        if (old == Match::Same) {
            const Match file = compareFile(cut, rec, bytes, true, error);
            if (file == Match::Same || file == Match::Failed)
                return file;
        }
    }
    if (index != Match::Same)
        return index;
    const Match file = compareFile(id, rec, bytes, true, error);
    return file == Match::Absent ? Match::Differs : file;   // an index row without its file
}

PairWriter::Match PairWriter::compareEmptyIdRow(const MessageRecord &rec, const QByteArray &bytes, QString *error)
{
    if (!prepare(error))
        return Match::Failed;
    // Under whichever name it was stored: the bytes and the date make it this message.
    const QString empty(QLatin1String(""));
    // The file is compared first and without its name, since here the bytes and date are what
    // identify the message.
    const Match file = compareFile(empty, rec, bytes, false, error);
    if (file != Match::Same)
        return file;
    const Match index = compareIndex(empty, rec, error);
    // An index that is absent or differs while the bytes match gives SameFile, so put reuses that
    // row.
    return index == Match::Same ? Match::Same : index == Match::Failed ? Match::Failed : Match::SameFile;
}

bool PairWriter::savepoint(QString *error)
{
    Statements &s = *m_q;
    // The three savepoint statements are created and prepared only on first use; after a prepare
    // failure savepoint is reset, so the next call builds all three again.
    if (!s.savepoint) {
        s.savepoint = std::make_unique<QSqlQuery>(s.db);
        s.release = std::make_unique<QSqlQuery>(s.db);
        s.undo = std::make_unique<QSqlQuery>(s.db);
        if (!s.savepoint->prepare(QStringLiteral("SAVEPOINT QUERNAL_MESSAGE")) ||
            !s.release->prepare(QStringLiteral("RELEASE SAVEPOINT QUERNAL_MESSAGE ONLY")) ||
            !s.undo->prepare(QStringLiteral("ROLLBACK TO SAVEPOINT QUERNAL_MESSAGE"))) {
            *error = QStringLiteral("更新できませんでした(Message_IdxTbl)") + errorText(s.savepoint->lastError());
            s.savepoint.reset();
            return false;
        }
    }
    // Each call opens the savepoint anew under the same name.
    if (s.savepoint->exec())
        return true;
    *error = QStringLiteral("更新できませんでした(Message_IdxTbl)") + errorText(s.savepoint->lastError());
    return false;
}

bool PairWriter::backToSavepoint(QString *error)
{
    // Needs an earlier successful savepoint(), which is where undo is created.
    if (m_q->undo->exec())
        return true;
    *error = errorText(m_q->undo->lastError());
    return false;
}

void PairWriter::releaseSavepoint()
{
    m_q->release->exec();
}

PairWriter::Result PairWriter::put(const MessageRecord &given, const QByteArray &bytes, Undo undo)
{
    Result res;
    // Marks the shared result as failed with the given reason; the message text is already filled
    // in by the step that failed.
    auto failed = [&res](Error e) {
        res.outcome = Outcome::Failed;
        res.error = e;
        return res;
    };
    // A copy, since identifyBy and the SameFile case change the identifier.
    MessageRecord rec = given;
    // The texts the search finds besides the body, in the same transaction.
    auto writeTexts = [&](bool onlyUnderived) {
        // Nothing is written when the record carries no derived texts or the store keeps none.
        if (!rec.texts || !m_q->texts)
            return true;
        const QString id = MessageRecord::storedMessageId(rec.messageId);
        if (onlyUnderived) {
            // An empty result is an error; a true one means the stored texts need not be written
            // again.
            const auto done = SearchTexts::derived(m_q->db, id, rec.date, &res.message);
            if (!done)
                return false;
            if (*done)
                return true;
        }
        if (SearchTexts::write(m_q->db, id, rec.date, *rec.texts, &res.message))
            return true;
        res.message = QStringLiteral("更新できませんでした(Message_TextTbl)\r\n") + res.message;
        return false;
    };
    // A message stored before its texts were derived gains them now.
    auto unchanged = [&] {
        if (!writeTexts(true))
            return failed(Error::Database);
        res.outcome = Outcome::Unchanged;
        return res;
    };
    // Only a record that had no identifier looks for an earlier row stored under the empty
    // identifier.
    if (rec.identifyBy(bytes)) {
        const Match earlier = compareEmptyIdRow(rec, bytes, &res.message);
        if (earlier == Match::Failed)
            return failed(Error::Database);
        if (earlier == Match::Same)
            return unchanged();
        // With the identifier cleared, compareStored below looks under the empty key and finds
        // that row, so it is replaced in place rather than a pair being added under the derived
        // identifier.
        if (earlier == Match::SameFile)
            rec.messageId.clear();   // that row is replaced in place
    }
    // A rerun of a finished import finds its messages stored: nothing to write.
    const Match stored = compareStored(rec, bytes, &res.message);
    if (stored == Match::Failed)
        return failed(Error::Database);
    if (stored == Match::Same)
        return unchanged();
    // Only an absent pair is inserted; a differing one goes straight to replacing, and an insert
    // the key refuses also falls through to replacing.
    const Step idx = stored == Match::Absent ? insertIndex(rec, &res.message) : Step::AlreadyStored;
    if (idx == Step::Failed)
        return failed(Error::Database);
    if (idx == Step::Done) {
        // A new pair: if its file row cannot be written, deleting the index
        // row just written undoes it exactly.
        if (!writeFile(rec, bytes, &res.message) || !writeTexts(false)) {
            QString why;
            // With Undo::ByCaller the index row is left for the caller's rollback.
            if (undo == Undo::Here && !removeIndex(rec, &why)) {
                res.message += QStringLiteral("\r\n") + why;
                return failed(Error::Undo);
            }
            return failed(Error::Database);
        }
        res.outcome = Outcome::Inserted;
        return res;
    }
    // A pair already stored is replaced under a savepoint, since its old
    // index row cannot be rebuilt otherwise.
    if (undo == Undo::Here && !savepoint(&res.message))
        return failed(Error::Database);
    // The steps run in order and stop at the first failure; with Undo::Here the savepoint then
    // returns the pair to its old rows.
    if (!updateIndex(rec, &res.message) || !writeFile(rec, bytes, &res.message) || !writeTexts(false)) {
        QString why;
        if (undo == Undo::Here && !backToSavepoint(&why)) {
            res.message += QStringLiteral("\r\n") + why;
            return failed(Error::Undo);
        }
        return failed(Error::Database);
    }
    if (undo == Undo::Here)
        releaseSavepoint();
    res.outcome = Outcome::Replaced;
    return res;
}

MessageRecords::Result MessageRecords::registerMessage(const MessageRecord &record)
{
    Result res;
    QByteArray bytes;
    // Bytes held by the record are stored as given; otherwise the whole file is read into memory
    // before any database work.
    if (record.storedBytes) {
        bytes = *record.storedBytes;
    } else {
        QFile file(record.storedFile);
        if (!file.open(QIODevice::ReadOnly)) {
            res.error = Error::Unreadable;
            res.message = QStringLiteral("UPdate できませんでした(Message_DatTBL)\r\n") + file.errorString();
            return res;
        }
        bytes = file.readAll();
    }

    QSqlDatabase c = db();
    if (!c.transaction()) {
        res.error = Error::Database;
        res.message = QStringLiteral("更新できませんでした(Message_IdxTbl)") + errorText(c.lastError());
        return res;
    }
    // ByCaller, since a failure is followed by the rollback below, which discards everything put
    // wrote.
    res = PairWriter(c).put(record, bytes, PairWriter::Undo::ByCaller);
    if (res.outcome == Outcome::Failed) {
        c.rollback();
        return res;
    }
    if (!c.commit()) {
        // A failed commit is rolled back so the connection leaves the transaction, and the result
        // becomes a failure whatever put reported.
        c.rollback();
        res.outcome = Outcome::Failed;
        res.error = Error::Database;
        res.message = QStringLiteral("更新できませんでした(Message_IdxTbl)") + errorText(c.lastError());
    } else {
        // StoreCommits::committed is called only after a successful commit.
        StoreCommits::committed(c);
    }
    return res;
}

std::optional<MessageRecords::Loaded> MessageRecords::load(const QString &id, const QDateTime &date,
                                                            const QString &folder, QString *error)
{
    QSqlQuery q(db());
    // Prepared on each call, unlike PairWriter's statements.
    q.prepare(QStringLiteral("select Message_FileName,Message_FileExt,MailDat from Message_DatTBL where Message_ID "
                             "= :Message_ID and Message_Date = :Message_Date"));
    q.bindValue(QStringLiteral(":Message_ID"), id);
    q.bindValue(QStringLiteral(":Message_Date"), date);
    if (!q.exec()) {
        if (error)
            *error = errorText(q.lastError());
        return std::nullopt;
    }
    if (!q.next()) {
        // An index row without its file: nothing to show.
        if (error)
            *error = QStringLiteral("no stored file for this message");
        return std::nullopt;
    }
    // A row with a blank name is refused, since that name becomes the file written.
    if (q.value(0).toString().trimmed().isEmpty()) {
        if (error)
            *error = QStringLiteral("no stored file name for this message");
        return std::nullopt;
    }
    Loaded l;
    // The stored name becomes a file in our folder: never a path elsewhere.
    l.extension = q.value(1).toString();
    l.fileName = SafeFileName(q.value(0).toString());
    l.path = SafePathIn(folder, l.fileName);
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves no partial file at the path.
    QSaveFile out(l.path);
    if (!out.open(QIODevice::WriteOnly) || out.write(q.value(2).toByteArray()) < 0 || !out.commit()) {
        if (error)
            *error = out.errorString();
        return std::nullopt;
    }
    return l;
}

bool MessageRecords::remove(const QString &id, const QDateTime &date, QString *error)
{
    QSqlDatabase c = db();
    if (!c.transaction()) {
        if (error)
            *error = errorText(c.lastError());
        return false;
    }
    QSqlQuery q(c);
    // The file row is deleted before the index row, both by the same key; a failure in either
    // rolls back both.
    for (const char *sql : {"delete from Message_DatTBL where Message_ID = :Message_ID and Message_Date = :Message_Date",
                            "delete from Message_IdxTbl where Message_ID = :Message_ID and Message_Date = :Message_Date"}) {
        q.prepare(QString::fromLatin1(sql));
        q.bindValue(QStringLiteral(":Message_ID"), id);
        q.bindValue(QStringLiteral(":Message_Date"), date);
        if (!q.exec()) {
            if (error)
                *error = errorText(q.lastError());
            c.rollback();
            return false;
        }
    }
    // Releases the query's result before the commit.
    q.finish();
    if (!c.commit()) {
        if (error)
            *error = errorText(c.lastError());
        return false;
    }
    StoreCommits::committed(c);
    return true;
}
