// Rules of taking mail in that no reader decides: the identifier of a message
// without Message-ID, the date of a message whose Date field gives none, a
// rerun that finds its messages stored, header fields cut to size, and
// whether bytes are a message at all.
#include "BatchRegistrar.h"
#include "MailImport.h"
#include "MailboxReader.h"
#include "MimeReader.h"
#include "MsgBuilder.h"
#include "OutlookAutomation.h"
#include "OutlookDisplay.h"
#include "ParameterTable.h"
#include "StoreFixture.h"
#include "TDm_Ldb.h"
#include "TestEnv.h"

#include <QSqlQuery>
#include <QtTest>

namespace {

// Each .msg item here has a .eml of the same base name beside it, as
// corpusItemsWithoutDeliveryTimeAreDated reads them.
const QString kCorpus = QStringLiteral(QUERNAL_TEST_DATA "/../../../shared/corpus/msg");

// The query's success is not checked: when it fails, value(0) is invalid and the count reads 0.
int count(QSqlDatabase db, const QString &table)
{
    QSqlQuery q(db);
    q.exec("select count(*) from " + table);
    q.next();
    return q.value(0).toInt();
}

// The time is built at a fixed UTC offset in seconds and turned into local time, the form derived
// dates are compared in. For example, local(2026, 12, 10, 9, 59, 0, 9 * 3600) is 00:59 UTC shown
// in the machine's own zone.
QDateTime local(int y, int mo, int d, int h, int mi, int s, int offsetSeconds)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone(offsetSeconds)).toLocalTime();
}

// The date is fixed at 2026-12-10 09:00 and dtype and ftype at "1". Callers vary only the
// identifier, the file name or path, and the subject to steer the outcome.
MessageRecord record(const QString &id, const QString &name, const QString &subject = "s")
{
    MessageRecord r;
    r.messageId = id;
    r.date = QDateTime(QDate(2026, 12, 10), QTime(9, 0));
    r.subject = subject;
    r.dtype = "1";
    r.ftype = "1";
    r.storedFile = name;
    return r;
}

} // namespace

// All slots share the one store in tmp, opened once, and rows left by earlier slots stay. Tests
// therefore compare counts before and after, and use identifiers that no other slot uses.
class TstImportRules : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void datesWhenTheDateFieldGivesNone_data();
    void datesWhenTheDateFieldGivesNone();
    void messagesWithoutIdKeepTheirOwnPairs();
    void longIdentifiersKeepTheirOwnPairs();
    void longIdentifiersStoredCutStandForTheirMessages();
    void storedRowsAreComparedBeforeWriting_data();
    void storedRowsAreComparedBeforeWriting();
    void rowsOfOlderStoresStandForTheirMessages();
    void headerFieldsAreCut_data();
    void headerFieldsAreCut();
    void outlookItemDates_data();
    void outlookItemDates();
    void corpusItemsWithoutDeliveryTimeAreDated();
    void bothWaysInDecideAlike();
    void oneRuleOfWhatIsAMessage_data();
    void oneRuleOfWhatIsAMessage();

private:
    QTemporaryDir tmp;
    TDm_Ldb dm;
};

void TstImportRules::initTestCase()
{
    // The store is created inside tmp and goes with it.
    const QString db = tmp.path() + "/rules.fdb";
    StoreFixture::create(db);
    dm.ApplyConnectionSettings(QString(), db);
    QVERIFY(dm.open());
}

void TstImportRules::datesWhenTheDateFieldGivesNone_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QDateTime>("envelope");
    QTest::addColumn<QDateTime>("fileTime");
    QTest::addColumn<QDateTime>("date");   // invalid: refused
    QTest::addColumn<QString>("datedBy");   // or the reason when refused

    // Rows run down the order the dates are taken in: the Date field, then the last Received
    // field, then the envelope From line, then the file time. When none of these gives a date, the
    // message is refused.
    const QDateTime envelope(QDate(2026, 12, 11), QTime(8, 0, 0));
    const QDateTime file(QDate(2026, 12, 12), QTime(7, 0, 0));
    // The last-listed Received, at 09:59, is the hop nearest the sender. It, not the 10:00 one,
    // dates the "last Received" rows.
    const QByteArray received = "Received: from relay by mx2; Thu, 10 Dec 2026 10:00:00 +0900\r\n"
                                "Received: from client\r\n by relay; Thu, 10 Dec 2026 09:59:00 +0900\r\n";
    const QByteArray rest = "From: a@example.jp\r\nSubject: s\r\n\r\nbody\r\n";
    // The Date field wins even with Received, an envelope and a file time present, and datedBy
    // then stays empty.
    QTest::newRow("Date field") << "Date: Wed, 09 Dec 2026 12:00:00 +0900\r\n" + received + rest << envelope << file
                                << local(2026, 12, 9, 12, 0, 0, 9 * 3600) << "";
    QTest::newRow("last Received") << received + rest << envelope << file << local(2026, 12, 10, 9, 59, 0, 9 * 3600)
                                   << "Received";
    // A Date field that cannot be parsed is passed over for the last Received.
    QTest::newRow("unreadable Date, last Received")
        << "Date: sometime soon\r\n" + received + rest << envelope << file << local(2026, 12, 10, 9, 59, 0, 9 * 3600)
        << "Received";
    // A year no message has is no date: GMime read "0000" as 2000.
    QTest::newRow("year 0000, last Received")
        << "Date: Sat, 01 Jan 0000 00:00:00 +0000\r\n" + received + rest << envelope << file
        << local(2026, 12, 10, 9, 59, 0, 9 * 3600) << "Received";
    // Year 0099 is refused as a date. With no Received field, the envelope's time is used.
    QTest::newRow("year 0099, From line") << "Date: Thu, 01 Jan 0099 00:00:00 +0000\r\n" + rest << envelope << file
                                          << envelope << "From line";
    // Year 1500 is refused, and with no envelope the file time dates the message.
    QTest::newRow("year 1500, file time") << "Date: Mon, 01 Jan 1500 00:00:00 +0000\r\n" + rest << QDateTime()
                                          << file << file << "file time";
    // 1971 is accepted: only the earlier years above are refused.
    QTest::newRow("year 1971 is one") << "Date: Fri, 01 Jan 1971 12:00:00 +0000\r\n" + rest << envelope << file
                                      << local(1971, 1, 1, 12, 0, 0, 0) << "";
    // A two-digit year 26 is read as 2026.
    QTest::newRow("two-digit year") << "Date: Thu, 10 Dec 26 09:00:00 +0900\r\n" + rest << envelope << file
                                    << local(2026, 12, 10, 9, 0, 0, 9 * 3600) << "";
    // An envelope in year 1 is refused like a bad Date, so the file time is used.
    QTest::newRow("an envelope of year 1")
        << rest << QDateTime(QDate(1, 1, 1), QTime(0, 0)) << file << file << "file time";
    // A Received field without a date part is skipped, and the envelope dates the message.
    QTest::newRow("Received without a date") << "Received: by mx\r\n" + rest << envelope << file << envelope
                                             << "From line";
    QTest::newRow("From line") << rest << envelope << file << envelope << "From line";
    QTest::newRow("file time") << rest << QDateTime() << file << file << "file time";
    // With nothing valid to date it, the message is refused with "no usable date".
    QTest::newRow("nothing dates it") << rest << QDateTime() << QDateTime() << QDateTime() << "no usable date";
    // Bytes with no mail header field are refused before any dating, even with an envelope and a
    // file time at hand.
    QTest::newRow("no message") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) << envelope << file << QDateTime()
                                << "not a message (no header field of a mail)";
    QTest::newRow("a text file") << QByteArray("Shopping list\nmilk\n\neggs\n") << envelope << file << QDateTime()
                                 << "not a message (no header field of a mail)";
}

void TstImportRules::datesWhenTheDateFieldGivesNone()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QDateTime, envelope);
    QFETCH(QDateTime, fileTime);
    QFETCH(QDateTime, date);
    QFETCH(QString, datedBy);
    ParameterTable params;
    MailImport import(dm.connectionName(), params, tmp.path());
    QString why;
    // derive takes the bytes, a stored name and the envelope and file times. On refusal its result
    // tests false and why holds the reason.
    const auto r = import.derive(bytes, "m.eml", &why, {envelope, fileTime});
    if (!date.isValid()) {
        QVERIFY(!r);
        QCOMPARE(why, datedBy);
        return;
    }
    QVERIFY2(r, qPrintable(why));
    QCOMPARE(r->date, date);
    QCOMPARE(r->datedBy, datedBy);
}

// Three different messages without Message-ID and of one date are three
// stored messages; the same mailbox again stores nothing new.
void TstImportRules::messagesWithoutIdKeepTheirOwnPairs()
{
    // The three messages differ only in Subject: no Message-ID and one date for all.
    QList<QByteArray> messages;
    for (const char *subject : {"first", "second", "third"})
        messages << "Date: Thu, 10 Dec 2026 09:00:00 +0900\nFrom: a@example.jp\nSubject: " + QByteArray(subject) +
                        "\n\nbody\n";
    QByteArray box;
    for (const QByteArray &m : messages)
        box += "From a@example.jp Thu Dec 10 09:00:00 2026\n" + m + "\n";
    // Each message goes into the file after an envelope From line and is followed by a blank line.
    const QString path = tmp.path() + "/noid.mbox";
    TestEnv::writeFile(path, box);
    const int before = count(dm.database(), "Message_IdxTbl");
    ParameterTable params;
    MailImport import(dm.connectionName(), params, tmp.path());
    MailImport::Summary s = import.run(MailImport::collect({path}));
    QCOMPARE(s.registered, 3);
    QCOMPARE(s.replaced, 0);
    QCOMPARE(count(dm.database(), "Message_IdxTbl"), before + 3);
    QSqlQuery q(dm.database());
    // Messages without an identifier are keyed by derivedMessageId of their stored bytes, so
    // different bytes give different keys. The stored set must be the three messages exactly,
    // without their envelope lines.
    QVERIFY(q.exec("select d.Message_ID, d.MailDat from Message_DatTBL d where d.Message_ID like '%@derived.quernal.invalid>'"));
    QSet<QByteArray> stored;
    while (q.next()) {
        QCOMPARE(q.value(0).toString(), MessageRecord::derivedMessageId(q.value(1).toByteArray()));
        stored.insert(q.value(1).toByteArray());
    }
    QCOMPARE(stored, QSet<QByteArray>(messages.cbegin(), messages.cend()));
    // The same mailbox collected again finds all three unchanged.
    s = import.run(MailImport::collect({path}));
    QCOMPARE(s.registered, 0);
    QCOMPARE(s.replaced, 0);
    QCOMPARE(s.unchanged, 3);
    QCOMPARE(count(dm.database(), "Message_IdxTbl"), before + 3);
}

void TstImportRules::storedRowsAreComparedBeforeWriting_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("outcome");
    // Only identical name, subject and bytes give Unchanged. A change of bytes, even at the same
    // length, of name or of subject gives Replaced, so the bytes themselves are compared and not
    // only their length.
    QTest::newRow("the same rows") << "a.eml"
                                   << "s" << QByteArray("stored bytes") << int(MessageRecords::Outcome::Unchanged);
    QTest::newRow("bytes of the same length") << "a.eml"
                                              << "s" << QByteArray("stored BYTES") << int(MessageRecords::Outcome::Replaced);
    QTest::newRow("longer bytes") << "a.eml"
                                  << "s" << QByteArray("stored bytes!") << int(MessageRecords::Outcome::Replaced);
    QTest::newRow("another name") << "b.eml"
                                  << "s" << QByteArray("stored bytes") << int(MessageRecords::Outcome::Replaced);
    QTest::newRow("another subject") << "a.eml"
                                     << "t" << QByteArray("stored bytes") << int(MessageRecords::Outcome::Replaced);
}

void TstImportRules::storedRowsAreComparedBeforeWriting()
{
    QFETCH(QString, name);
    QFETCH(QString, subject);
    QFETCH(QByteArray, bytes);
    QFETCH(int, outcome);
    // The data tag makes the identifier, so each row starts from its own key in the shared store.
    const QString id = QString("<cmp-%1@x>").arg(QTest::currentDataTag());
    {
        // The first batch inserts a.eml, "s", "stored bytes" and is committed within its scope,
        // before the second batch opens.
        BatchRegistrar batch(dm.connectionName(), {});
        QCOMPARE(batch.add(record(id, "a.eml"), "stored bytes").outcome, MessageRecords::Outcome::Inserted);
        QVERIFY(batch.commit());
    }
    BatchRegistrar batch(dm.connectionName(), {});
    QCOMPARE(int(batch.add(record(id, name, subject), bytes).outcome), outcome);
    QVERIFY(batch.commit());
    QSqlQuery q(dm.database());
    // The join checks that the index and data rows both hold the second batch's values.
    q.prepare("select d.Message_FileName, d.MailDat, i.Message_Subject from Message_DatTBL d join Message_IdxTbl i on "
              "i.Message_ID = d.Message_ID and i.Message_Date = d.Message_Date where d.Message_ID = :id");
    q.bindValue(":id", id);
    QVERIFY(q.exec() && q.next());
    QCOMPARE(q.value(0).toString(), name);
    QCOMPARE(q.value(1).toByteArray(), bytes);
    QCOMPARE(q.value(2).toString(), subject);
    // The window's registration compares the same way.
    const QString file = tmp.path() + "/" + name;
    // registerMessage reads the bytes from storedFile. Writing the just-stored bytes there gives
    // Unchanged, the same comparison the batch made.
    TestEnv::writeFile(file, bytes);
    MessageRecord again = record(id, file, subject);
    QCOMPARE(dm.records().registerMessage(again).outcome, MessageRecords::Outcome::Unchanged);
}

// A store of an earlier version holds messages without Message-ID under an
// empty identifier: those rows stay, and the same message registered again
// finds its row instead of becoming a second one.
void TstImportRules::rowsOfOlderStoresStandForTheirMessages()
{
    QSqlDatabase db = dm.database();
    const QDateTime when(QDate(2025, 1, 2), QTime(3, 4, 5));
    const QByteArray old = "Date: Thu, 02 Jan 2025 03:04:05\r\nSubject: old\r\n\r\nold body\r\n";
    // The row is written under the empty identifier.
    QVERIFY(StoreFixture::addMessage(db, "", when, "old", "old body", old));
    const int before = count(db, "Message_IdxTbl");
    // The same date, subject and body give Unchanged both in a batch and through registerMessage,
    // and no row is added.
    MessageRecord same = record("", "old.eml", "old");
    same.date = when;
    same.body = "old body";
    {
        BatchRegistrar batch(dm.connectionName(), {});
        QCOMPARE(batch.add(same, old).outcome, MessageRecords::Outcome::Unchanged);
        QVERIFY(batch.commit());
    }
    same.storedFile = tmp.path() + "/old.eml";
    TestEnv::writeFile(same.storedFile, old);
    QCOMPARE(dm.records().registerMessage(same).outcome, MessageRecords::Outcome::Unchanged);
    QCOMPARE(count(db, "Message_IdxTbl"), before);
    // Its fields edited in the window, or read otherwise by an import: that
    // row is replaced in place, never left as it was while success is said.
    auto storedSubject = [&db, &when] {
        QSqlQuery q(db);
        q.prepare("select Message_Subject from Message_IdxTbl where Message_ID = '' and Message_Date = :d");
        q.bindValue(":d", when);
        return q.exec() && q.next() ? q.value(0).toString() : QString("(none)");
    };
    MessageRecord edited = same;
    edited.subject = "edited in the window";
    // A changed subject is Replaced in that same row, and the counts stay as they were.
    QCOMPARE(dm.records().registerMessage(edited).outcome, MessageRecords::Outcome::Replaced);
    QCOMPARE(storedSubject(), edited.subject);
    edited.subject = "read otherwise";
    {
        BatchRegistrar batch(dm.connectionName(), {});
        QCOMPARE(batch.add(edited, old).outcome, MessageRecords::Outcome::Replaced);
        QVERIFY(batch.commit());
    }
    QCOMPARE(storedSubject(), edited.subject);
    QCOMPARE(count(db, "Message_IdxTbl"), before);
    QCOMPARE(count(db, "Message_DatTBL"), before);
    // same now carries the stored subject, so below only its bytes differ.
    same.subject = edited.subject;
    // Another message of that date is a message of its own.
    BatchRegistrar batch(dm.connectionName(), {});
    // Other bytes at the empty identifier and the same date are Inserted. Yet only one data row
    // keeps the empty identifier and that date, so the new row is stored under another key.
    QCOMPARE(batch.add(same, "other bytes").outcome, MessageRecords::Outcome::Inserted);
    QVERIFY(batch.commit());
    QCOMPARE(count(db, "Message_IdxTbl"), before + 1);
    QSqlQuery q(db);
    q.prepare("select count(*) from Message_DatTBL where Message_ID = '' and Message_Date = :d");
    q.bindValue(":d", when);
    QVERIFY(q.exec() && q.next());
    QCOMPARE(q.value(0).toInt(), 1);
}

// Identifiers longer than the key column were cut, so two messages alike in
// their first characters took one pair ("replaced"). One that fits is kept
// as written; a longer one is stored under a digest of all of it.
void TstImportRules::longIdentifiersKeepTheirOwnPairs()
{
    // head is 301 characters, so the first two identifiers share their first 301 characters. fits
    // has 1 + (kKeyChars − 13) + 12 = kKeyChars characters, exactly the column's size.
    const QString head = "<" + QString(300, u'a');
    const QString fits = "<" + QString(MessageRecord::kKeyChars - 13, u'f') + "@example.jp>";
    QCOMPARE(fits.size(), MessageRecord::kKeyChars);
    const QStringList ids = {head + "1@example.jp>", head + "2@example.jp>", fits};
    QByteArray box;
    QList<QByteArray> messages;
    for (const QString &id : ids) {
        messages << "Message-ID: " + id.toUtf8() +
                        "\nDate: Fri, 11 Dec 2026 09:00:00 +0900\nFrom: a@example.jp\nSubject: long\n\nbody\n";
        box += "From a@example.jp Fri Dec 11 09:00:00 2026\n" + messages.last() + "\n";
    }
    const QString path = tmp.path() + "/longid.mbox";
    TestEnv::writeFile(path, box);
    const int before = count(dm.database(), "Message_IdxTbl");
    ParameterTable params;
    MailImport import(dm.connectionName(), params, tmp.path());
    MailImport::Summary s = import.run(MailImport::collect({path}));
    QCOMPARE(s.registered, 3);
    QCOMPARE(s.replaced, 0);
    QCOMPARE(count(dm.database(), "Message_IdxTbl"), before + 3);
    for (int i = 0; i < ids.size(); ++i) {
        // storedMessageId keeps an identifier of at most kKeyChars as it is. Each message is then
        // looked up by its stored key, and its bytes must hold the whole identifier.
        const QString stored = MessageRecord::storedMessageId(ids[i]);
        QCOMPARE(stored == ids[i], ids[i].size() <= MessageRecord::kKeyChars);
        QSqlQuery q(dm.database());
        q.prepare("select d.MailDat from Message_DatTBL d join Message_IdxTbl i on i.Message_ID = d.Message_ID and "
                  "i.Message_Date = d.Message_Date where d.Message_ID = ?");
        q.addBindValue(stored);
        QVERIFY(q.exec());
        QVERIFY2(q.next(), qPrintable(stored));
        QCOMPARE(q.value(0).toByteArray(), messages[i]);   // the whole identifier is in the bytes
    }
    // A rerun finds all three unchanged, the two long ones included.
    s = import.run(MailImport::collect({path}));
    QCOMPARE(s.unchanged, 3);
    QCOMPARE(s.registered + s.replaced, 0);
}

// A store written before long identifiers were kept apart holds such a
// message under its identifier cut to the column: registering the same
// mailbox again finds it there instead of storing it a second time.
void TstImportRules::longIdentifiersStoredCutStandForTheirMessages()
{
    // The identifier is 1 + 300 + 12 = 313 characters long, and id.left(kKeyChars) is its cut
    // form.
    const QString id = "<" + QString(300, u'c') + "@example.jp>";
    const QByteArray message = "Message-ID: " + id.toUtf8() +
                               "\nDate: Sat, 12 Dec 2026 09:00:00 +0900\nFrom: a@example.jp\nSubject: old\n\nbody\n";
    const QString path = tmp.path() + "/oldcut.mbox";
    TestEnv::writeFile(path, "From a@example.jp Sat Dec 12 09:00:00 2026\n" + message + "\n");
    ParameterTable params;
    MailImport import(dm.connectionName(), params, tmp.path());
    QString why;
    // MboxReader::storedName(path, 1) is the name the import gives the mailbox's first message, so
    // both registrations name the same stored file.
    auto old = import.derive(message, MboxReader::storedName(path, 1), &why);
    QVERIFY2(old, qPrintable(why));
    old->messageId = id.left(MessageRecord::kKeyChars);   // as the earlier program stored it
    // With storedBytes set, registerMessage stores these bytes instead of reading a file.
    old->storedBytes = message;
    MessageRecords records(dm.connectionName());
    QCOMPARE(records.registerMessage(*old).outcome, MessageRecords::Outcome::Inserted);
    const int before = count(dm.database(), "Message_IdxTbl");
    // The import finds the row under the cut identifier and counts it unchanged, adding no row.
    const MailImport::Summary s = import.run(MailImport::collect({path}));
    QCOMPARE(s.unchanged, 1);
    QCOMPARE(s.registered + s.replaced, 0);
    QCOMPARE(count(dm.database(), "Message_IdxTbl"), before);
}

void TstImportRules::headerFieldsAreCut_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("expected");   // empty: nothing to cut
    // big is 10 bytes over the cap, so any field holding it must be cut.
    const qsizetype cap = MimeReader::kMaxFieldBytes;
    const QByteArray big(cap + 10, 'x');
    // A body over the cap is not cut. Nothing in the header needs cutting, so capHeaderFields
    // gives no value and expected stays empty.
    QTest::newRow("short fields") << QByteArray("Subject: s\r\nFrom: a\r\n\r\n" + big) << QByteArray();
    // The whole Subject line, name included, is cut to cap bytes, and the lines around it are
    // kept.
    QTest::newRow("a long line") << QByteArray("From: a\r\nSubject: " + big + "\r\nTo: b\r\n\r\nbody\r\n")
                                 << QByteArray("From: a\r\n" + ("Subject: " + big).left(cap) + "\r\nTo: b\r\n\r\nbody\r\n");
    // The fold counts toward the cap, and the body after the blank line is left whole.
    QTest::newRow("folded, LF") << QByteArray("Subject: a\n " + big + "\n\n" + big)
                                << QByteArray(("Subject: a\n " + big).left(cap) + "\n\n" + big);
    // The first line takes 9 + (cap − 12) = cap − 3 bytes. With "\r\n " that leaves no room for
    // any of the continuation, so the continuation is dropped with its fold.
    QTest::newRow("cut after a fold") << QByteArray("Subject: " + QByteArray(cap - 12, 'y') + "\r\n " + big + "\r\n\r\nb")
                                      << QByteArray("Subject: " + QByteArray(cap - 12, 'y') + "\r\n\r\nb");
    // Three-byte characters: never cut inside one.
    const QByteArray kana = QByteArray("あ").repeated(cap / 3 + 5);
    // "Subject: " takes 9 bytes, leaving cap − 9 for whole 3-byte characters. For a cap of 1000
    // that would be 330 characters, or 990 bytes.
    QTest::newRow("UTF-8") << QByteArray("Subject: " + kana + "\r\n\r\nb")
                           << QByteArray("Subject: " + QByteArray("あ").repeated((cap - 9) / 3) + "\r\n\r\nb");
    // Without a body, the cut last line gets a "\n" added.
    QTest::newRow("the last line of a file without body") << QByteArray("Subject: " + big)
                                                          << QByteArray(("Subject: " + big).left(cap) + "\n");
}

void TstImportRules::headerFieldsAreCut()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, expected);
    // value_or turns "nothing cut" into the empty array the data uses for that case.
    const auto capped = MimeReader::capHeaderFields(bytes);
    QCOMPARE(capped.value_or(QByteArray()), expected);
    if (expected.isEmpty())
        return;
    // The reader is given the uncut bytes and must still keep Subject within the cap. Its first
    // character must decode as the source's first character, so a cut never splits a multi-byte
    // character.
    MimeReader r;
    r.loadFromBytes(bytes);
    const QString subject = r.header("Subject");
    QVERIFY(subject.size() <= MimeReader::kMaxFieldBytes);
    const qsizetype at = bytes.indexOf("Subject: ") + 9;
    QCOMPARE(subject.left(1), QString::fromUtf8(bytes.mid(at, 3)).left(1));
}

void TstImportRules::outlookItemDates_data()
{
    QTest::addColumn<QList<int>>("has");   // 0 delivery, 1 submit, 2 transport Date, 3 last modification
    QTest::addColumn<QDateTime>("date");
    QTest::addColumn<QString>("datedBy");
    // t[i] holds the times the test body sets for has value i, compared in local time.
    const QDateTime t[] = {QDateTime(QDate(2026, 12, 10), QTime(1, 0), Qt::UTC),
                           QDateTime(QDate(2026, 12, 9), QTime(2, 0), Qt::UTC),
                           QDateTime(QDate(2026, 12, 8), QTime(3, 0), Qt::UTC),
                           QDateTime(QDate(2026, 12, 7), QTime(4, 0), Qt::UTC)};
    // The order is delivery, then submit, then the transport header's Date (03:00, not the
    // Received field's 02:00), then last modification. With none of these, the date is invalid.
    QTest::newRow("delivered") << QList<int>{0, 1, 2, 3} << t[0].toLocalTime() << "";
    QTest::newRow("sent, not delivered") << QList<int>{1, 2, 3} << t[1].toLocalTime() << "submit time";
    QTest::newRow("transport headers") << QList<int>{2, 3} << t[2].toLocalTime() << "transport headers";
    QTest::newRow("a draft") << QList<int>{3} << t[3].toLocalTime() << "last modification";
    QTest::newRow("nothing") << QList<int>{} << QDateTime() << "";
}

void TstImportRules::outlookItemDates()
{
    QFETCH(QList<int>, has);
    QFETCH(QDateTime, date);
    QFETCH(QString, datedBy);
    MsgBuilder m;
    // Only the properties named in has are written, so each row removes the sources above its
    // expected one.
    m.string(0x0037, "subject").string(0x1000, "body");
    if (has.contains(0))
        m.deliveryTime(QDateTime(QDate(2026, 12, 10), QTime(1, 0), Qt::UTC));
    if (has.contains(1))
        m.time(0x0039, QDateTime(QDate(2026, 12, 9), QTime(2, 0), Qt::UTC));
    if (has.contains(2))
        m.string(0x007D, "Received: by x; Tue, 08 Dec 2026 02:00:00 +0000\r\nDate: Tue, 08 Dec 2026 03:00:00 +0000\r\n"
                         "Subject: subject\r\n");
    if (has.contains(3))
        m.time(0x3008, QDateTime(QDate(2026, 12, 7), QTime(4, 0), Qt::UTC));
    const QString path = tmp.path() + "/item.msg";
    QString error;
    QVERIFY2(m.write(path, &error), qPrintable(error));
    const auto item = Outlook::NameSpace().OpenSharedItem(path, &error);
    QVERIFY2(item, qPrintable(error));
    // by starts as "unset" so that a case leaving it untouched shows. It is checked only when a
    // date is expected.
    QString by = "unset";
    QCOMPARE(OutlookDisplay::archiveDate(*item, &by), date);
    if (date.isValid())
        QCOMPARE(by, datedBy);
}

// Real items: every one is dated, those never delivered by a fallback.
void TstImportRules::corpusItemsWithoutDeliveryTimeAreDated()
{
    // A missing corpus folder skips the test instead of failing it.
    const QDir corpus(kCorpus);
    if (!corpus.exists())
        QSKIP("../shared/corpus/msg is absent: the real-world Outlook items cannot be checked");
    int undelivered = 0;
    for (const QString &name : corpus.entryList({"*.msg"}, QDir::Files, QDir::Name)) {
        QString error;
        const auto item = Outlook::NameSpace().OpenSharedItem(corpus.filePath(name), &error);
        QVERIFY2(item, qPrintable(name + ": " + error));
        QString by;
        const QDateTime d = OutlookDisplay::archiveDate(*item, &by);
        QVERIFY2(d.isValid(), qPrintable(name));
        // Delivered items are only checked for a valid date. The rest must name their fallback and
        // match the date of the .eml rendering beside them.
        if (item->ReceivedTime().isValid())
            continue;
        ++undelivered;
        QVERIFY2(!by.isEmpty(), qPrintable(name));
        // The converter's rendering gives the item the same date.
        MimeReader ref;
        QVERIFY(ref.loadFromFile(corpus.filePath(QFileInfo(name).completeBaseName() + ".eml")));
        QCOMPARE(d, ref.date());
    }
    // The corpus must hold at least one item that was never delivered, or the fallback is not
    // exercised.
    QVERIFY(undelivered > 0);
}

// The window's single registration and the batches take one decision: the
// same steps give the same outcomes in two stores, and a failure says its kind.
void TstImportRules::bothWaysInDecideAlike()
{
    // There are two fresh stores. Each step is registered alone in one and in a batch of its own
    // in the other, and both must reach the same outcome.
    QTemporaryDir dir;
    const QString single = dir.path() + "/single.fdb", batched = dir.path() + "/batched.fdb";
    StoreFixture::create(single);
    StoreFixture::create(batched);
    TDm_Ldb one, many;
    one.ApplyConnectionSettings(QString(), single);
    many.ApplyConnectionSettings(QString(), batched);
    QVERIFY(one.open());
    QVERIFY(many.open());
    const QString longId = "<" + QString(300, u'l') + "@example.jp>";
    struct Step
    {
        MessageRecord record;
        QByteArray bytes;
        MessageRecords::Outcome outcome;
    };
    // In order: a new identifier is Inserted, the same again is Unchanged, a subject edit and then
    // new bytes are each Replaced. With an empty identifier, the same bytes are Unchanged and
    // other bytes are Inserted. A long identifier is Inserted and then Unchanged.
    const QList<Step> steps = {
        {record("<both1@x>", "a.eml"), "first", MessageRecords::Outcome::Inserted},
        {record("<both1@x>", "a.eml"), "first", MessageRecords::Outcome::Unchanged},
        {record("<both1@x>", "a.eml", "edited"), "first", MessageRecords::Outcome::Replaced},
        {record("<both1@x>", "a.eml", "edited"), "other bytes", MessageRecords::Outcome::Replaced},
        {record("", "n.eml"), "no id", MessageRecords::Outcome::Inserted},
        {record("", "n.eml"), "no id", MessageRecords::Outcome::Unchanged},
        {record("", "n.eml"), "no id either", MessageRecords::Outcome::Inserted},
        {record(longId, "l.eml"), "long", MessageRecords::Outcome::Inserted},
        {record(longId, "l.eml"), "long", MessageRecords::Outcome::Unchanged},
    };
    for (const Step &step : steps) {
        // The single registration takes its bytes from storedBytes, and the batch takes them as
        // its own argument.
        MessageRecord r = step.record;
        r.storedBytes = step.bytes;
        const MessageRecords::Result alone = one.records().registerMessage(r);
        BatchRegistrar batch(many.connectionName(), {});
        const MessageRecords::Result inBatch = batch.add(step.record, step.bytes);
        QVERIFY(batch.commit());
        QCOMPARE(alone.outcome, step.outcome);
        QCOMPARE(inBatch.outcome, step.outcome);
        QCOMPARE(alone.error, MessageRecords::Error::None);
        QCOMPARE(inBatch.error, MessageRecords::Error::None);
    }
    // Both ways leave the same number of index rows.
    QCOMPARE(count(one.database(), "Message_IdxTbl"), count(many.database(), "Message_IdxTbl"));
    // A file that cannot be read is told apart from a failing database.
    const MessageRecords::Result unreadable = one.records().registerMessage(record("<gone@x>", dir.path() + "/gone.eml"));
    // With no storedBytes and no file at that path, the outcome is Failed with Error::Unreadable,
    // kept apart from database errors, and its message begins with the update failure text.
    QCOMPARE(unreadable.outcome, MessageRecords::Outcome::Failed);
    QCOMPARE(unreadable.error, MessageRecords::Error::Unreadable);
    QVERIFY(unreadable.message.startsWith("UPdate できませんでした(Message_DatTBL)"));
}

// Showing, extracting, importing and registering take one rule; the cases
// whose answer moved when the three rules became one are marked.
void TstImportRules::oneRuleOfWhatIsAMessage_data()
{
    // Each row holds a single header field or no mail field at all. true means the bytes count as
    // a message.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("message");
    QTest::newRow("From") << QByteArray("From: a@example.jp\r\n\r\nx\r\n") << true;
    QTest::newRow("Subject") << QByteArray("Subject: s\r\n\r\nx\r\n") << true;
    QTest::newRow("Date") << QByteArray("Date: Thu, 10 Dec 2026 09:00:00 +0900\r\n\r\nx\r\n") << true;
    QTest::newRow("Message-ID") << QByteArray("Message-ID: <a@b>\r\n\r\nx\r\n") << true;
    QTest::newRow("To") << QByteArray("To: b@example.jp\r\n\r\nx\r\n") << true;
    QTest::newRow("Cc") << QByteArray("Cc: b@example.jp\r\n\r\nx\r\n") << true;
    QTest::newRow("Received") << QByteArray("Received: by mx\r\n\r\nx\r\n") << true;
    QTest::newRow("Return-Path") << QByteArray("Return-Path: <a@b>\r\n\r\nx\r\n") << true;
    QTest::newRow("Sender") << QByteArray("Sender: a@example.jp\r\n\r\nx\r\n") << true;
    QTest::newRow("Reply-To") << QByteArray("Reply-To: a@example.jp\r\n\r\nx\r\n") << true;
    // Moved for the import: a draft with blind copies only.
    QTest::newRow("Bcc (moved: import)") << QByteArray("Bcc: b@example.jp\r\n\r\nx\r\n") << true;
    // Moved for show and extract: MIME and delivery fields alone.
    QTest::newRow("MIME-Version (moved: show)") << QByteArray("MIME-Version: 1.0\r\n\r\nx\r\n") << true;
    // A Content-Type field alone makes a message.
    QTest::newRow("Content-Type (moved: show)") << QByteArray("Content-Type: text/plain\r\n\r\nx\r\n") << true;
    // Moved for show and the window's display.
    QTest::newRow("Delivered-To (moved: show, display)") << QByteArray("Delivered-To: b@example.jp\r\n\r\nx\r\n") << true;
    // X-Apparently-To alone makes a message, however its value reads.
    QTest::newRow("X-Apparently-To (moved: show)")
        << QByteArray("X-Apparently-To: b@example.jp via 1.2.3.4; Thu, 10 Dec 2026 09:00:00 +0900\r\n\r\nx\r\n") << true;
    // Moved for show and the import: the field the account column is derived from.
    QTest::newRow("X-Account-Key (moved: show, import)") << QByteArray("X-Account-Key: account1\r\n\r\nx\r\n") << true;
    // Header-shaped fields that are not on the list do not make a message.
    QTest::newRow("other fields only") << QByteArray("X-Mailer: m\r\nComments: c\r\n\r\nx\r\n") << false;
    QTest::newRow("a text file") << QByteArray("Shopping list\nmilk\n\neggs\n") << false;
    QTest::newRow("random bytes") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) << false;
    // Empty bytes are not a message.
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("an armoured OpenPGP file") << QByteArray("-----BEGIN PGP MESSAGE-----\r\n\r\nhQEMA\r\n"
                                                            "-----END PGP MESSAGE-----\r\n")
                                              << false;
}

void TstImportRules::oneRuleOfWhatIsAMessage()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, message);
    MimeReader reader;
    // The reader's rule and the import's derive must agree on every row.
    reader.loadFromBytes(bytes);
    QCOMPARE(reader.looksLikeMessage(), message);
    // The import refuses what the rule refuses, and only that.
    ParameterTable params;
    // A file time is given, so an accepted message is never refused for want of a date, and any
    // refusal comes only from the message rule.
    MailImport import(dm.connectionName(), params, tmp.path());
    QString why;
    const auto record = import.derive(bytes, "m.eml", &why, {QDateTime(), QDateTime(QDate(2026, 12, 10), QTime(9, 0))});
    QCOMPARE(bool(record), message);
    if (!message)
        QCOMPARE(why, QString("not a message (no header field of a mail)"));
}

QTEST_GUILESS_MAIN(TstImportRules)
#include "tst_importrules.moc"
