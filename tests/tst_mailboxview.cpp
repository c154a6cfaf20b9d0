// The open dialog's mailboxes: the filter offered, the one question, the
// import into the store and the summary shown.
#include "GpgHome.h"
#include "MessageBuilder.h"
#include "ScriptedPrompt.h"
#include "StartUp.h"
#include "StoreFixture.h"
#include "TDm_Ldb.h"
#include "TFrmQuernal.h"
#include "MessagePageView.h"
#include "WindowParts.h"
#include "TestEnv.h"
#include "WindowFixture.h"

#include <QAction>
#include <QApplication>
#include <QSqlQuery>
#include <QtTest>

namespace {
QByteArray mailbox()
{
    QByteArray box;
    for (int i = 1; i <= 3; ++i) {
        box += "From - Thu Dec 10 09:00:00 2026\r\nMessage-Id: <w" + QByteArray::number(i) + "@example.jp>\r\n";
        if (i != 2)
            box += "Date: Thu, 10 Dec 2026 09:0" + QByteArray::number(i) + ":00 +0900\r\n";
        box += "Subject: s" + QByteArray::number(i) + "\r\n\r\n>From the body\r\n\r\n";
    }
    return box;
}
} // namespace

class TstMailboxView : public QObject, public WindowFixture
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void importsTheChosenMailbox_data();
    void importsTheChosenMailbox();
    void summaryNamesDoubts();
    void summaryNamesUndecryptedBodies();

private:
};

void TstMailboxView::init()
{
    setUpWindowHome(Home::WithStore);
}

void TstMailboxView::cleanup()
{
    tearDownWindowHome();
}

void TstMailboxView::importsTheChosenMailbox_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("filter");   // -1: the one offered (all files)
    QTest::addColumn<bool>("yes");
    QTest::addColumn<int>("stored");
    QTest::newRow("Thunderbird folder, mailbox filter") << "Inbox" << 7 << true << 3;
    QTest::newRow(".mbox under any filter") << "export.mbox" << -1 << true << 3;
    QTest::newRow("answered no") << "Inbox" << 7 << false << 0;
}

void TstMailboxView::importsTheChosenMailbox()
{
    QFETCH(QString, name);
    QFETCH(int, filter);
    QFETCH(bool, yes);
    QFETCH(int, stored);
    TFrmQuernal w(QStringList{}, env->programDir());
    w.records().createDataModule();
    const QString path = env->root() + "/in/" + name;
    TestEnv::writeFile(path, mailbox());
    prompt.fileAnswers.enqueue({path});
    prompt.filterAnswer = filter;
    prompt.answers.enqueue(yes ? Prompt::Answer::Yes : Prompt::Answer::No);
    w.settings().cfg.mlFilterIdx = 7;   // all files, counted from 1
    w.intake().MessageOpenExecute();
    QCOMPARE(prompt.offeredFilters.value(7), QString("メールボックス (mbox) (*.mbox *)"));
    QCOMPARE(prompt.unexpected, 0);
    QCOMPARE(prompt.shown.value(1).text,
             "【メールボックス】<1>\r\n" + name + "\r\nこのメールボックスのメールをすべてDB登録しますか?");
    QSqlQuery q(w.dataModule()->database());
    QVERIFY(q.exec("select count(*) from MAIL_VIEW"));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), stored);
    if (!yes) {
        QCOMPARE(prompt.shown.size(), 2);
        return;
    }
    QCOMPARE(prompt.shown.size(), 3);
    // The message without Date is dated by the mailbox.
    QCOMPARE(prompt.shown[2].text, QString("登録 3 件、置換 0 件、スキップ 0 件、失敗 0 件、登録済みで変更なし 0 件\r\n"
                                           "Date欄で日時のわからないメール 1 件は、受信記録・From 行・ファイルの日時で登録しました"));
    QCOMPARE(w.messageView().statusText(2), QString("DB更新が完了しました"));
    // The message stored is the mailbox's, quoting and all as it held it.
    QVERIFY(q.exec("select MailDat from Message_DatTBL where Message_FileName = '" +
                   QFileInfo(name).completeBaseName() + "_3.eml'"));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toByteArray(),
             QByteArray("Message-Id: <w3@example.jp>\r\nDate: Thu, 10 Dec 2026 09:03:00 +0900\r\nSubject: s3\r\n\r\n"
                        "From the body\r\n"));
}

// A message that may hold others (a "From " line of one word left in its
// body, no header block after it) is named with its place.
void TstMailboxView::summaryNamesDoubts()
{
    TFrmQuernal w(QStringList{}, env->programDir());
    w.records().createDataModule();
    const QString path = env->root() + "/in/box.mbox";
    const QByteArray box = "From - Thu Dec 10 09:00:00 2026\r\nMessage-Id: <d1@example.jp>\r\n"
                           "Date: Thu, 10 Dec 2026 09:01:00 +0900\r\nSubject: s1\r\n\r\nbody\r\n\r\n"
                           "From MAILER-DAEMON\r\nwith love\r\n";
    TestEnv::writeFile(path, box);
    prompt.fileAnswers.enqueue({path});
    prompt.filterAnswer = -1;
    prompt.answers.enqueue(Prompt::Answer::Yes);
    w.settings().cfg.mlFilterIdx = 7;   // all files, counted from 1
    w.intake().MessageOpenExecute();
    QCOMPARE(prompt.unexpected, 0);
    QCOMPARE(prompt.shown.size(), 3);
    const QString start = "登録 1 件、置換 0 件、スキップ 0 件、失敗 0 件、登録済みで変更なし 0 件\r\n"
                          "区切りか本文か決められない「From 」行を本文のままにしたメール 1 件 (ほかのメールを含むかもしれません)\r\n" +
                          path + "#1: " + QString::number(box.indexOf("From MAILER-DAEMON")) +
                          " バイト目の「From MAILER-DAEMON」は後にヘッダーが続かないため本文として残しました";
    // The window says it in Japanese; the command line keeps its own words.
    QCOMPARE(prompt.shown[2].text, start);
}

// An inline OpenPGP body the import could not decrypt without asking is
// stored all the same and named with its place; nobody was asked.
void TstMailboxView::summaryNamesUndecryptedBodies()
{
    GpgHome home;
    QVERIFY2(home.ok(), qPrintable(home.error()));
    TFrmQuernal w(QStringList{}, env->programDir());
    w.records().createDataModule();
    const QString path = env->root() + "/in/pgp.mbox";
    QByteArray armour = GpgHome::encryptForSomeoneElse("not for us");
    armour.replace("\n", "\r\n");
    const QByteArray message = MessageBuilder::multipart(
        "mixed", {MessageBuilder::part("text/plain", "Hello,\r\n\r\n" + armour)}, "b1",
        "Message-Id: <p1@example.jp>\r\nDate: Thu, 10 Dec 2026 09:01:00 +0900\r\nSubject: secret\r\n");
    TestEnv::writeFile(path, "From - Thu Dec 10 09:00:00 2026\r\n" + message + "\r\n");
    prompt.fileAnswers.enqueue({path});
    prompt.filterAnswer = -1;
    prompt.answers.enqueue(Prompt::Answer::Yes);
    w.settings().cfg.mlFilterIdx = 7;   // all files, counted from 1
    w.intake().MessageOpenExecute();
    QCOMPARE(prompt.unexpected, 0);
    QCOMPARE(prompt.shown.size(), 3);
    QCOMPARE(prompt.shown[2].text, "登録 1 件、置換 0 件、スキップ 0 件、失敗 0 件、登録済みで変更なし 0 件\r\n"
                                   "暗号化された本文を復号できずに登録したメール 1 件 (取り込みの間はパスフレーズを尋ねません)\r\n" +
                                       path + "#1");
}

int main(int argc, char **argv)
{
    PrepareWebEngine();
    QApplication app(argc, argv);
    TstMailboxView t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_mailboxview.moc"
