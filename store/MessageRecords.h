#pragma once
#include <QDateTime>
#include <QList>
#include <QStringList>
#include <QString>
#include <array>
#include <memory>
#include <optional>

#include <QSqlDatabase>

// A text of a stored message that its body does not hold, kept beside it
// for the search: an HTML body's text, or an attachment's name and text.
struct MessageText
{
    // Text: a text part of the body the body column does not hold (an
    // earlier inline part; the column keeps the last).
    enum class Kind : char { Html = 'H', Attachment = 'A', Text = 'T' };
    Kind kind = Kind::Attachment;
    QString name;   // the attachment's file name as decoded ("" for an HTML body)
    QString text;   // the words found in it, lines joined by "\n"
};

// What deriving a message's texts gave, and what it could not read.
struct MessageTexts
{
    QList<MessageText> texts;
    int failed = 0;           // parts whose text could not be read (counted, never fatal)
    QStringList failures;     // "name: why", for summaries
};

// One stored message as registration writes it: the index record and the
// file the message came from.
// A value; any thread; fromFields() and parseDate() fail by returning nullopt.
struct MessageRecord
{
    // Characters the index columns hold: identifiers, addresses, subjects; names.
    static constexpr int kKeyChars = 256;
    static constexpr int kNameChars = 64;
    QString messageId, accountKey, senderName, senderAddress, recieveName, recieveAddress, subject;
    QDateTime date;
    QString dtype;   // "0" … "3"
    QString ftype;   // "1" .eml, "2" .msg, "0" other
    QString body;
    QString storedFile;  // the file whose bytes go into the store
    // Bytes that are no file's own (a message out of a mailbox): stored
    // instead of reading `storedFile`, which then only gives the name.
    std::optional<QByteArray> storedBytes;
    // What gave the date when the message's own date field did not (its
    // Received: field, the mailbox's "From " line, the file's time …);
    // empty otherwise. Told in summaries, never stored.
    QString datedBy;
    // An encrypted body the derivation could not decrypt: why (the body is
    // then stored as the window stores it when decryption fails); empty
    // otherwise. Told in summaries, never stored.
    QString notDecrypted;
    // The texts the search finds besides the body; nullopt: not derived
    // (the stored ones, if any, stay as they are).
    std::optional<MessageTexts> texts;

    // A message without Message-ID is stored under an identifier its bytes
    // give, so that two such messages of one date never take each other's
    // pair while the same file registered again finds its own. The domain
    // tells it from any identifier a mailer wrote.
    static constexpr const char *kDerivedIdDomain = "derived.quernal.invalid";
    static QString derivedMessageId(const QByteArray &bytes);
    static bool isDerivedMessageId(const QString &id);
    // Gives a record without an identifier the derived one; true when it did.
    bool identifyBy(const QByteArray &bytes);
    // The identifier as the key column holds it. One longer than the column
    // is never cut (two identifiers alike in their first characters would
    // take one pair): it is stored as a digest of the whole identifier,
    // which stays in the stored bytes.
    static constexpr const char *kLongIdDomain = "long-id.quernal.invalid";
    static QString storedMessageId(const QString &id);

    // From the eight field texts as the window shows them (the date in the
    // fixed form "yyyy/MM/dd hh:mm:ss", a date alone meaning midnight).
    // nullopt when the date does not convert.
    static std::optional<MessageRecord> fromFields(const std::array<QString, 8> &edits, const QString &body, int mDatType,
                                                   const QString &storedFile);
    static std::optional<QDateTime> parseDate(const QString &text);
    static QString ftypeFor(const QString &path);
};

class QSqlQuery;

// Writes the two rows of one message in the transaction the caller holds:
// an insert, and for a pair already stored an update in place. Its
// statements are prepared once and belong to that one transaction. `put`
// is the one way a message is registered, alone from the window or in
// batches from the command line and the imports.
// Owns its prepared statements within one transaction; the thread of its connection; fails by Outcome::Failed with the text to show.
class PairWriter
{
public:
    explicit PairWriter(const QSqlDatabase &db);
    ~PairWriter();
    PairWriter(const PairWriter &) = delete;
    PairWriter &operator=(const PairWriter &) = delete;

    // Unchanged: the pair was stored already with these very rows; nothing was written.
    enum class Outcome { Inserted, Replaced, Unchanged, Failed };
    // Why a registration failed. Unreadable: the file to store could not be
    // read; Database: a statement or the transaction failed; Undo: what the
    // message wrote could not be undone alone, so the open transaction can
    // no longer be trusted whole.
    enum class Error { None, Unreadable, Database, Undo };
    struct Result
    {
        Outcome outcome = Outcome::Failed;
        Error error = Error::None;   // None unless Failed
        QString message;   // for a failure: the text to show (Japanese), with the database's error
    };
    // Who undoes what a failed registration wrote: the caller (it gives up
    // its whole transaction), or `put` itself, so that the transaction goes
    // on without this message.
    enum class Undo { ByCaller, Here };

    // Registers one message: a record without an identifier gets the one
    // its bytes derive (an earlier version's row of the same bytes and date
    // under an empty identifier stands for it); a pair stored already with
    // the very same rows is left alone (Unchanged); a pair stored otherwise
    // is replaced in place; else both rows are inserted.
    Result put(const MessageRecord &record, const QByteArray &bytes, Undo undo);

private:
    enum class Step { Done, AlreadyStored, Failed };
    // Whether the stored pair holds exactly what `put` would write: the
    // index fields, the file's name, and its bytes (their length first, the
    // bytes only when the length agrees). Absent: no such pair is stored;
    // Failed: it could not be read. Looked up before an insert, since an
    // insert the key refuses costs as much as writing the message.
    // SameFile: the stored bytes are these, the index fields are not.
    enum class Match { Absent, Same, SameFile, Differs, Failed };
    Match compareStored(const MessageRecord &record, const QByteArray &bytes, QString *error);
    // A record whose identifier was derived: whether an earlier version
    // stored these bytes (under any name) with an empty identifier and the
    // same date. That row stands for this message: Same when its index
    // fields agree too, SameFile when they do not (the row is then replaced
    // in place, so an edit is never dropped while success is said).
    Match compareEmptyIdRow(const MessageRecord &record, const QByteArray &bytes, QString *error);
    // The steps of `put`. A failed statement leaves nothing of its own.
    Step insertIndex(const MessageRecord &record, QString *error);
    bool updateIndex(const MessageRecord &record, QString *error);
    bool writeFile(const MessageRecord &record, const QByteArray &bytes, QString *error);   // insert, or update in place
    bool removeIndex(const MessageRecord &record, QString *error);
    // A savepoint around replacing a pair, whose old index row cannot be rebuilt otherwise.
    bool savepoint(QString *error);
    bool backToSavepoint(QString *error);
    void releaseSavepoint();

    bool prepare(QString *error);
    Match compareIndex(const QString &id, const MessageRecord &record, QString *error);
    Match compareFile(const QString &id, const MessageRecord &record, const QByteArray &bytes, bool withName,
                      QString *error);
    static void bindIndex(QSqlQuery &q, const MessageRecord &rec, bool update);
    struct Statements;
    std::unique_ptr<Statements> m_q;
};

// Registering, loading and deleting stored messages. Registration and
// deletion each run in one transaction: both rows or neither.
// Owns nothing (it works on the data module's connection); that connection's thread; fails by a Failed result or false with the database's error.
class MessageRecords
{
public:
    explicit MessageRecords(const QString &connectionName) : m_connection(connectionName) {}

    using Outcome = PairWriter::Outcome;
    using Error = PairWriter::Error;
    using Result = PairWriter::Result;
    // One message in a transaction of its own (PairWriter::put): both rows or neither.
    Result registerMessage(const MessageRecord &record);

    struct Loaded
    {
        QString fileName, extension, path;
    };
    // Writes the stored file into `folder`; nullopt with `error` set on failure.
    std::optional<Loaded> load(const QString &id, const QDateTime &date, const QString &folder, QString *error);

    bool remove(const QString &id, const QDateTime &date, QString *error);

private:
    QSqlDatabase db() const;
    QString m_connection;
};
