// Stored messages: register (and replace), load back, delete; through the
// window's actions over a real embedded store.
#include "MessageBuilder.h"
#include "MessageRecords.h"
#include "ScriptedPrompt.h"
#include "StartUp.h"
#include "StoreFixture.h"
#include "TDBListFrm.h"
#include "TDm_Ldb.h"
#include "TFrmQuernal.h"
#include "MessagePageView.h"
#include "WindowParts.h"
#include "TestEnv.h"
#include "WindowFixture.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QSqlQuery>
#include <QTableView>
#include <QtTest>

using namespace MessageBuilder;

// Each test slot starts from init(), which gives it a fresh window home and a freshly created
// store, and ends with cleanup(); env and prompt come from WindowFixture, and prompt records every
// message box shown and supplies queued answers.
class TstRecords : public QObject, public WindowFixture
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void dateForms_data();
    void dateForms();
    void registerTwiceReplaces();
    void editedIdentifierIsStored();
    void typeCodes_data();
    void typeCodes();
    void failureBetweenRowsLeavesNeither();
    void emptyDateStopsBeforeWriting();
    void messageWithoutDateIsDatedByTheFallbacks_data();
    void messageWithoutDateIsDatedByTheFallbacks();
    void longFieldsAreCutToTheirColumns_data();
    void longFieldsAreCutToTheirColumns();
    void storedMessageIsNeverRegisteredFromItsDisplay();
    void messagesWithoutIdShowOneAfterAnother();
    void messagesWithoutIdKeepTheirOwnPairs();
    void unreadableFileIsNamed();
    void storedMessageComesBackByteForByte();
    void deleteAnsweredNoKeepsBoth();
    void deletingTheLastDisablesListActions();

private:
    // Each call gives a new window already connected to the store that init() created; the
    // caller's unique_ptr owns it, so it is destroyed when the test ends.
    std::unique_ptr<TFrmQuernal> window();
    // The file name matters to the tests: the stored Message_FileName is taken from it, and its
    // extension decides Message_ftype ("p.eml" gives 1, "p.txt.bak" gives 0).
    QString writeMessage(const QString &name, const QByteArray &bytes);
    // Path of this test's store file, made again for every test.
    QString db;
};

// The order matters: the store folder and the file must exist, and the settings must name it,
// before any window is opened, because window() connects to whatever the settings point at.
void TstRecords::init()
{
    setUpWindowHome();
    db = env->root() + "/store/Mail.fdb";
    QDir().mkpath(env->root() + "/store");
    StoreFixture::create(db);
    StoreFixture::pointSettingsAt(env->individual(), db);
}

void TstRecords::cleanup()
{
    tearDownWindowHome();
}

std::unique_ptr<TFrmQuernal> TstRecords::window()
{
    return newConnectedWindow();
}

QString TstRecords::writeMessage(const QString &name, const QByteArray &bytes)
{
    const QString path = env->root() + "/in/" + name;
    TestEnv::writeFile(path, bytes);
    return path;
}

namespace {
QByteArray simple(const QByteArray &id = "<r1@example.jp>", const QByteArray &date = "Thu, 10 Dec 2026 09:30:15 +0900",
                  const QByteArray &subject = "件名")
{
    return "Message-Id: " + id + "\r\nDate: " + date + "\r\nFrom: 山田 <y@example.jp>\r\nTo: s@example.jp\r\nSubject: " +
           subject + "\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n本文\r\n";
}

// Counts rows over the window's own database connection, so it sees exactly what the window's
// registrations wrote; the table name comes only from the tests' own constants.
int rows(TFrmQuernal &w, const QString &table)
{
    QSqlQuery q(w.dataModule()->database());
    q.exec("select count(*) from " + table);
    q.next();
    return q.value(0).toInt();
}

// Ties the session to this path and drops any earlier awk_MessageFile before the message is
// displayed, so a later DBUpdateExecute registers this file.
void openAndShow(TFrmQuernal &w, const QString &path)
{
    w.session().shown().MessageFile = path;
    w.session().shown().awk_MessageFile.clear();
    w.intake().ShowEmlMessage(path);
}
} // namespace

// parseDate takes year/month/day with an optional time, and single-digit parts are allowed; a date
// alone means midnight. Empty text or any other form gives no value, which value_or turns into an
// invalid QDateTime for the comparison.
void TstRecords::dateForms_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("date");
    QTest::newRow("full") << "2026/12/10 09:30:15" << QDateTime(QDate(2026, 12, 10), QTime(9, 30, 15));
    QTest::newRow("date alone is midnight") << "2026/12/10" << QDateTime(QDate(2026, 12, 10), QTime(0, 0));
    QTest::newRow("short parts") << "2026/1/5 9:05:00" << QDateTime(QDate(2026, 1, 5), QTime(9, 5));
    QTest::newRow("empty") << "" << QDateTime();
    QTest::newRow("other form") << "10.12.2026" << QDateTime();
}

void TstRecords::dateForms()
{
    QFETCH(QString, text);
    QFETCH(QDateTime, date);
    QCOMPARE(MessageRecord::parseDate(text).value_or(QDateTime()), date);
}

// The pair (Message_ID, Message_Date) is the key: registering a second file under the same pair
// replaces the index row and the data row, subject, file name and bytes alike, instead of adding
// to them or asking first.
void TstRecords::registerTwiceReplaces()
{
    auto w = window();
    const QString path = writeMessage("a.eml", simple());
    openAndShow(*w, path);
    w->records().DBUpdateExecute();
    QCOMPARE(w->messageView().statusText(2), QString("DB更新が完了しました"));
    // The second registration calls DBUpdateExecute directly, so it does not depend on the action
    // being enabled again.
    QVERIFY(!w->action("DBUpdate")->isEnabled());
    // The same pair again, with another subject and file: both rows replaced.
    const QString second = writeMessage("b.eml", simple("<r1@example.jp>", "Thu, 10 Dec 2026 09:30:15 +0900", "新しい件名"));
    openAndShow(*w, second);
    w->records().DBUpdateExecute();
    QCOMPARE(w->messageView().statusText(2), QString("DB更新が完了しました"));
    QCOMPARE(rows(*w, "Message_IdxTbl"), 1);
    QCOMPARE(rows(*w, "Message_DatTBL"), 1);
    // Joining on both key columns also checks that the replaced rows still belong together.
    QSqlQuery q(w->dataModule()->database());
    q.exec("select i.Message_Subject, d.Message_FileName, d.MailDat from Message_IdxTbl i join Message_DatTBL d "
           "on d.Message_ID = i.Message_ID and d.Message_Date = i.Message_Date");
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), QString("新しい件名"));
    QCOMPARE(q.value(1).toString(), QString("b.eml"));
    QCOMPARE(q.value(2).toByteArray(), TestEnv::readFile(second));
    QVERIFY(prompt.shown.isEmpty());
}

// Whatever is typed in the page overrides the headers: Edit[0] becomes Message_ID and Edit[7] the
// subject, while the date stays the one derived from the Date header.
void TstRecords::editedIdentifierIsStored()
{
    auto w = window();
    openAndShow(*w, writeMessage("a.eml", simple()));
    w->messagePage().Edit[0]->setText("<edited@example.jp>");
    w->messagePage().Edit[7]->setText("手で直した件名");
    w->records().DBUpdateExecute();
    QSqlQuery q(w->dataModule()->database());
    q.exec("select Message_ID, Message_Subject, Message_Date from Message_IdxTbl");
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), QString("<edited@example.jp>"));
    QCOMPARE(q.value(1).toString(), QString("手で直した件名"));
    QCOMPARE(q.value(2).toDateTime(), QDateTime(QDate(2026, 12, 10), QTime(9, 30, 15)));
}

// Message_dtype follows the content (1 plain, 2 HTML, 3 OpenPGP) and Message_ftype the extension
// (1 for .eml, 0 otherwise); editDate, when given, replaces the date in Edit[1], and a date
// without a time is stored as midnight.
void TstRecords::typeCodes_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QString>("editDate");  // empty: as derived
    QTest::addColumn<QString>("dtype");
    QTest::addColumn<QString>("ftype");
    QTest::addColumn<QDateTime>("stored");
    const QDateTime shown(QDate(2026, 12, 10), QTime(9, 30, 15));
    QTest::newRow("plain .eml") << "p.eml" << simple() << "" << "1" << "1" << shown;
    QTest::newRow("HTML") << "h.eml"
                          << QByteArray("Message-Id: <h@x>\r\nDate: Thu, 10 Dec 2026 09:30:15 +0900\r\n"
                                        "Content-Type: text/html\r\n\r\n<p>x</p>\r\n")
                          << "" << "2" << "1" << shown;
    QTest::newRow("OpenPGP") << "g.eml"
                             << multipart("mixed", {part("text/plain", "-----BEGIN PGP MESSAGE-----\r\n\r\nx\r\n")}, "b",
                                          "Message-Id: <g@x>\r\nDate: Thu, 10 Dec 2026 09:30:15 +0900\r\n")
                             << "" << "3" << "1" << shown;
    QTest::newRow("other extension") << "p.txt.bak" << simple() << "" << "1" << "0" << shown;
    QTest::newRow("date without time") << "d.eml" << simple() << "2026/12/10" << "1" << "1"
                                       << QDateTime(QDate(2026, 12, 10), QTime(0, 0));
}

void TstRecords::typeCodes()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, message);
    QFETCH(QString, editDate);
    QFETCH(QString, dtype);
    QFETCH(QString, ftype);
    QFETCH(QDateTime, stored);
    auto w = window();
    const QString path = writeMessage(file, message);
    openAndShow(*w, path);
    if (dtype == "3")
        w->session().shown().MDatType = 3;  // the block is found; without GnuPG the display stops before marking it
    if (!editDate.isEmpty())
        w->messagePage().Edit[1]->setText(editDate);
    w->records().DBUpdateExecute();
    QSqlQuery q(w->dataModule()->database());
    q.exec("select Message_dtype, Message_ftype, Message_Date from Message_IdxTbl");
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), dtype);
    QCOMPARE(q.value(1).toString(), ftype);
    QCOMPARE(q.value(2).toDateTime(), stored);
}

// On a failure the text shown is the fixed prefix followed by more detail. DBUpdate stays enabled
// and the status stays empty, so the user can try again.
void TstRecords::failureBetweenRowsLeavesNeither()
{
    auto w = window();
    // The index row goes in; the file row fails (its extension is longer than
    // the column): the transaction takes the index row back.
    const QString path = writeMessage("mail.extension-far-too-long", simple());
    openAndShow(*w, path);
    w->records().DBUpdateExecute();
    QCOMPARE(prompt.shown.size(), 1);
    QVERIFY(prompt.shown[0].text.startsWith("UPdate できませんでした(Message_DatTBL)"));
    QVERIFY(prompt.shown[0].text.size() > QString("UPdate できませんでした(Message_DatTBL)").size());
    QCOMPARE(rows(*w, "Message_IdxTbl"), 0);
    QCOMPARE(rows(*w, "Message_DatTBL"), 0);
    QVERIFY(w->action("DBUpdate")->isEnabled());
    QCOMPARE(w->messageView().statusText(2), QString());
}

// A missing date is caught before anything is written: one prompt, no row, and no state left
// behind that would block a second attempt with a corrected date.
void TstRecords::emptyDateStopsBeforeWriting()
{
    auto w = window();
    openAndShow(*w, writeMessage("n.eml", "Message-Id: <n@x>\r\nSubject: no date\r\n\r\nb\r\n"));
    w->messagePage().Edit[1]->clear();   // the file's time was offered; the user took it away
    w->records().DBUpdateExecute();
    QCOMPARE(prompt.shown.size(), 1);
    QCOMPARE(rows(*w, "Message_IdxTbl"), 0);
    // The attempt ends cleanly: corrected, the message registers.
    QCOMPARE(w->messageView().statusText(2), QString());
    QVERIFY(w->action("DBUpdate")->isEnabled());
    w->messagePage().Edit[1]->setText("2026/12/10 08:00:00");
    w->records().DBUpdateExecute();
    QCOMPARE(w->messageView().statusText(2), QString("DB更新が完了しました"));
    QCOMPARE(rows(*w, "Message_IdxTbl"), 1);
}

// A message without a usable date was refused by the window ("'' は正しい
//日付と時刻ではありません") while the command line stored it: the window
// offers the same fallback, says where it came from, and registers it.
void TstRecords::messageWithoutDateIsDatedByTheFallbacks_data()
{
    // The date is taken from the Date header when it is usable (year 0000 is not), then from the
    // Received lines, and last from the file's modification time. With two Received lines the one
    // listed second (09:59:30) is used. Edit[1] shows local time, so 09:59:30 +0900 appears as
    // 00:59:30 when the test runs in UTC.
    QTest::addColumn<QByteArray>("headers");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("notice");
    const QByteArray received = "Received: from relay by mx; Thu, 10 Dec 2026 10:00:00 +0900\r\n"
                                "Received: from pc by relay; Thu, 10 Dec 2026 09:59:30 +0900\r\n";
    const QString byReceived = "メッセージを表示しました -- Date フィールドに使える日付がないため、Received: フィールドの日付で補いました（変更できます）";
    const QString byFile = "メッセージを表示しました -- Date フィールドに使える日付がないため、ファイルの更新日時で補いました（変更できます）";
    const QString receivedText = QDateTime(QDate(2026, 12, 10), QTime(9, 59, 30), QTimeZone(9 * 3600))
                                     .toLocalTime()
                                     .toString("yyyy/MM/dd hh:mm:ss");
    QTest::newRow("no Date, Received") << received << receivedText << byReceived;
    QTest::newRow("year 0000, Received") << "Date: Sat, 01 Jan 0000 00:00:00 +0000\r\n" + received << receivedText
                                         << byReceived;
    // With neither header, the modification time that the test sets on the file (2026-11-30 08:15
    // local) is what Edit[1] offers.
    QTest::newRow("nothing but the file") << QByteArray() << "2026/11/30 08:15:00" << byFile;
}

void TstRecords::messageWithoutDateIsDatedByTheFallbacks()
{
    QFETCH(QByteArray, headers);
    QFETCH(QString, shown);
    QFETCH(QString, notice);
    auto w = window();
    const QString path =
        writeMessage("nodate.eml", "Message-Id: <nd@x>\r\n" + headers + "Subject: s\r\n\r\nbody\r\n");
    // The modification time has to be set before openAndShow, because that is when the fallback is
    // read; setFileTime needs the file open.
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(QDateTime(QDate(2026, 11, 30), QTime(8, 15)), QFileDevice::FileModificationTime));
    f.close();
    openAndShow(*w, path);
    QCOMPARE(w->messagePage().Edit[1]->text(), shown);
    QCOMPARE(w->messageView().statusText(2), notice);
    w->records().DBUpdateExecute();
    QVERIFY2(prompt.shown.isEmpty(), qPrintable(prompt.texts().join(" | ")));
    QCOMPARE(w->messageView().statusText(2), QString("DB更新が完了しました"));
    QSqlQuery q(w->dataModule()->database());
    QVERIFY(q.exec("select Message_Date from Message_IdxTbl"));
    QVERIFY(q.next());
    // The stored date must be exactly the text shown in Edit[1], parsed, so the user sees the
    // value that is saved.
    QCOMPARE(q.value(0).toDateTime(), MessageRecord::parseDate(shown).value());
}

void TstRecords::longFieldsAreCutToTheirColumns_data()
{
    QTest::addColumn<QByteArray>("headers");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("expected");
    QStringList twelve;
    for (int i = 0; i < 12; ++i)
        twelve << QString("member%1@example.co.jp").arg(i, 2, 10, QChar('0'));
    const QString jp = QString("会議").repeated(150);   // 300 characters
    QTest::newRow("Japanese subject of 300") << ("Subject: " + jp.toUtf8()) << "Message_Subject" << jp.left(256);
    QTest::newRow("ASCII subject of 257") << ("Subject: " + QByteArray(257, 's')) << "Message_Subject"
                                          << QString(256, u's');
    QTest::newRow("sender name of 65") << ("From: " + QByteArray(65, 'n') + " <n@example.jp>") << "Sender_Name"
                                       << QString(64, u'n');
    QTest::newRow("twelve plain addresses in To") << ("To: " + twelve.join(", ").toUtf8()) << "Recieve_Address"
                                                  << twelve.join(", ").left(256);
    // A character outside the BMP is never cut in half.
    const QString emoji = QString(255, u'x') + QString::fromUtf8("\U0001F600") + "tail";
    // The 255 x's put the emoji's surrogate pair at positions 255 and 256; a cut at 256 would
    // split it, so the whole pair is kept and 257 units are stored.
    QTest::newRow("cut falls on a surrogate pair") << ("Subject: " + emoji.toUtf8()) << "Message_Subject"
                                                   << emoji.left(257);
}

void TstRecords::longFieldsAreCutToTheirColumns()
{
    QFETCH(QByteArray, headers);
    QFETCH(QString, column);
    QFETCH(QString, expected);
    // A default From is added only when the row does not bring its own, so the message never has
    // two; the row's header gets its CRLF on the next line.
    QByteArray msg = "Message-Id: <long@x>\r\nDate: Thu, 10 Dec 2026 09:30:15 +0900\r\n";
    if (!headers.startsWith("From:"))
        msg += "From: a <a@example.jp>\r\n";
    msg += headers + "\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nbody\r\n";
    auto w = window();
    const QString path = writeMessage("long.eml", msg);
    openAndShow(*w, path);
    w->records().DBUpdateExecute();
    QVERIFY2(prompt.shown.isEmpty(), qPrintable(prompt.texts().join(" | ")));
    QCOMPARE(w->messageView().statusText(2), QString("DB更新が完了しました"));
    QSqlQuery q(w->dataModule()->database());
    QVERIFY(q.exec("select i." + column + ", d.MailDat from Message_IdxTbl i join Message_DatTBL d on "
                   "d.Message_ID = i.Message_ID and d.Message_Date = i.Message_Date"));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), expected);
    QCOMPARE(q.value(1).toByteArray(), msg);   // the message itself is kept whole
}

// A message displayed from the store must never be registered under its own pair from some other
// file. Opening b.eml through the dialog (its path answered from fileAnswers) leaves MessageFile
// naming b, and showing r1 from the list must not let b's bytes replace r1's.
void TstRecords::storedMessageIsNeverRegisteredFromItsDisplay()
{
    auto w = window();
    const QString a = writeMessage("a.eml", simple());
    openAndShow(*w, a);
    w->records().DBUpdateExecute();
    // Another file opened through the dialog: DBUpdate is on, MessageFile names it.
    const QString b = writeMessage("b.eml", simple("<other@x>", "Fri, 11 Dec 2026 10:00:00 +0900", "別"));
    prompt.fileAnswers.enqueue({b});
    w->intake().MessageOpenExecute();
    QVERIFY(w->action("DBUpdate")->isEnabled());
    // The stored message through the context menu's "メッセージの表示".
    w->action("DBConnect")->trigger();
    QTableView *g = w->resultList().listWindow()->resultGrid;
    // Only a.eml was registered, so row 0 is r1's row; column 1 is the cell the list actions read
    // the selection from in every test here.
    g->setCurrentIndex(g->model()->index(0, 1));
    w->action("DispMsgDat")->trigger();
    QCOMPARE(w->messagePage().Edit[0]->text(), QString("<r1@example.jp>"));
    QVERIFY(!w->action("DBUpdate")->isEnabled());
    // Forced anyway: the shown message's file is gone, so nothing is stored in its place.
    w->records().DBUpdateExecute();
    QCOMPARE(prompt.texts().last(), QString("登録するメールファイルがありません"));
    QSqlQuery q(w->dataModule()->database());
    QVERIFY(q.exec("select MailDat from Message_DatTBL where Message_ID = '<r1@example.jp>'"));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toByteArray(), TestEnv::readFile(a));
}

// Two messages with no Message-Id and different dates stay apart in the list: each row shows its
// own message. The row order is the later date first, as the checks on Edit[1] below show.
void TstRecords::messagesWithoutIdShowOneAfterAnother()
{
    auto w = window();
    for (const char *date : {"Thu, 10 Dec 2026 09:00:00 +0900", "Fri, 11 Dec 2026 09:00:00 +0900"}) {
        // The first character of the date picks the file name: 'T' for the Thursday message gives
        // n1.eml, the Friday one n2.eml.
        openAndShow(*w, writeMessage(QString("n%1.eml").arg(date[0] == 'T' ? 1 : 2),
                                     QByteArray("Date: ") + date + "\r\nSubject: no id\r\n\r\nb\r\n"));
        w->records().DBUpdateExecute();
    }
    w->intake().ClearMessageView();
    w->action("DBConnect")->trigger();
    QTableView *g = w->resultList().listWindow()->resultGrid;
    g->setCurrentIndex(g->model()->index(0, 1));
    w->records().showChosenRecord();
    QCOMPARE(w->messagePage().Edit[1]->text(), QString("2026/12/11 09:00:00"));
    g->setCurrentIndex(g->model()->index(1, 1));
    w->records().showChosenRecord();
    QCOMPARE(w->messagePage().Edit[1]->text(), QString("2026/12/10 09:00:00"));
    QVERIFY(prompt.shown.isEmpty());
}

// Two messages without Message-ID of one date are two stored messages, under
// identifiers their bytes give; the same file registered again is one.
void TstRecords::messagesWithoutIdKeepTheirOwnPairs()
{
    auto w = window();
    QStringList files;
    for (const char *subject : {"first", "second"})
        files << writeMessage(QString("%1.eml").arg(subject),
                              simple("", "Thu, 10 Dec 2026 09:00:00 +0900", subject).replace("Message-Id: \r\n", ""));
    // The first file is registered once more: the same bytes give the same derived identifier and
    // so replace their own row, which is why two rows remain, not three.
    files << files.first();
    for (const QString &f : files) {
        openAndShow(*w, f);
        QCOMPARE(w->messagePage().Edit[0]->text(), QString());
        w->records().DBUpdateExecute();
        QVERIFY2(prompt.shown.isEmpty(), qPrintable(prompt.texts().join("|")));
        QCOMPARE(w->messageView().statusText(2), QString("DB更新が完了しました"));
    }
    QCOMPARE(rows(*w, "Message_IdxTbl"), 2);
    QSqlQuery q(w->dataModule()->database());
    QVERIFY(q.exec("select Message_ID, MailDat from Message_DatTBL"));
    // Every stored Message_ID must equal derivedMessageId of the stored bytes, so the identifier
    // can always be worked out again from MailDat.
    while (q.next())
        QCOMPARE(q.value(0).toString(), MessageRecord::derivedMessageId(q.value(1).toByteArray()));
    QVERIFY(prompt.shown.isEmpty());
}

// Calls registerMessage directly with a record whose file path is a folder. The failure is
// reported as a Failed outcome whose message names Message_DatTBL, and the index row written first
// is taken back as well.
void TstRecords::unreadableFileIsNamed()
{
    MessageRecord rec = *MessageRecord::fromFields({"<u@x>", "2026/12/10 09:00:00", "", "", "", "", "", ""}, "", 1,
                                                   env->root());   // a folder: no bytes to read
    auto w = window();
    const auto r = w->dataModule()->records().registerMessage(rec);
    QCOMPARE(r.outcome, MessageRecords::Outcome::Failed);
    QVERIFY2(r.message.startsWith("UPdate できませんでした(Message_DatTBL)"), qPrintable(r.message));
    QCOMPARE(rows(*w, "Message_IdxTbl"), 0);
}

// 300000 extra bytes make the stored blob large. LoadStoredMessageFile writes the stored bytes
// back under the settings folder's mail_dat, using the stored file name, and returns that path.
// Displaying the record from the list then uses such a working copy and removes it afterwards.
void TstRecords::storedMessageComesBackByteForByte()
{
    auto w = window();
    QByteArray big = simple();
    big += QByteArray(300000, 'z') + "\r\n";
    const QString path = writeMessage("big.eml", big);
    openAndShow(*w, path);
    w->records().DBUpdateExecute();
    const auto loaded = w->records().LoadStoredMessageFile("<r1@example.jp>", QDateTime(QDate(2026, 12, 10), QTime(9, 30, 15)));
    QVERIFY(loaded);
    QCOMPARE(*loaded, w->settings().location.folder + "/mail_dat/big.eml");
    QCOMPARE(TestEnv::readFile(*loaded), big);
    // Shown again from the store through the list.
    w->intake().ClearMessageView();
    w->action("DBConnect")->trigger();
    w->resultList().listWindow()->resultGrid->setCurrentIndex(w->resultList().listWindow()->resultGrid->model()->index(0, 1));
    w->records().showChosenRecord();
    QCOMPARE(w->messagePage().Edit[0]->text(), QString("<r1@example.jp>"));
    QVERIFY(w->session().shown().pmode & 0x01);
    QVERIFY(!w->action("DBUpdate")->isEnabled());   // stored-message mode
    QVERIFY(w->action("MessageSave")->isEnabled());
    QVERIFY(!QFileInfo::exists(*loaded));           // the working copy is gone again
    QVERIFY(prompt.shown.isEmpty());
}

// The confirmation lists subject, date and sender, the sender as the display name only. A queued
// No ends in the cancel status, and both rows stay.
void TstRecords::deleteAnsweredNoKeepsBoth()
{
    auto w = window();
    openAndShow(*w, writeMessage("a.eml", simple()));
    w->records().DBUpdateExecute();
    w->action("DBConnect")->trigger();
    w->resultList().listWindow()->resultGrid->setCurrentIndex(w->resultList().listWindow()->resultGrid->model()->index(0, 1));
    prompt.answers.enqueue(Prompt::Answer::No);
    w->records().DelMsgDatExecute();
    QCOMPARE(prompt.shown.size(), 1);
    QCOMPARE(prompt.shown[0].text, QString("【件名】：件名\r\n【日時】：2026/12/10 09:30:15\r\n【送信者】：山田\r\n"
                                           "このメールデータを削除しますか?"));
    QCOMPARE(w->messageView().statusText(2), QString("削除処理をキャンセルしました"));
    QCOMPARE(rows(*w, "Message_IdxTbl"), 1);
    QCOMPARE(rows(*w, "Message_DatTBL"), 1);
}

// Once the only stored message is deleted the list is empty, so every action that needs a listed
// row must be disabled, not just the delete.
void TstRecords::deletingTheLastDisablesListActions()
{
    auto w = window();
    openAndShow(*w, writeMessage("a.eml", simple()));
    w->records().DBUpdateExecute();
    w->action("DBConnect")->trigger();
    QVERIFY(w->action("DelMsgDat")->isEnabled());
    w->resultList().listWindow()->resultGrid->setCurrentIndex(w->resultList().listWindow()->resultGrid->model()->index(0, 1));
    prompt.answers.enqueue(Prompt::Answer::Yes);
    w->records().DelMsgDatExecute();
    QCOMPARE(w->messageView().statusText(2), QString("メッセージデータを削除しました"));
    QCOMPARE(rows(*w, "Message_IdxTbl"), 0);
    QCOMPARE(rows(*w, "Message_DatTBL"), 0);
    for (const char *a : {"DBSelect", "DispMsgDat", "DelMsgDat", "ExprtMsgFile", "SetListFontSize"})
        QVERIFY2(!w->action(a)->isEnabled(), a);
}

// A QApplication, rather than a GUI-only one, because the tests build widget windows;
// PrepareWebEngine is called before it is created.
int main(int argc, char **argv)
{
    PrepareWebEngine();
    QApplication app(argc, argv);
    TstRecords t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_records.moc"
