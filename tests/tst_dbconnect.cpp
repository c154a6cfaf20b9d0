// The window with a real store: start-up connection, lock file, and opening
// and closing the list of stored messages.
#include "IniFile.h"
#include "ScriptedPrompt.h"
#include "SemaforeLock.h"
#include "StoreFixture.h"
#include "TDBListFrm.h"
#include "TDm_Ldb.h"
#include "TFrmQuernal.h"
#include "MessagePageView.h"
#include "WindowParts.h"
#include "TestEnv.h"
#include "WindowFixture.h"

#include <QAction>
#include <QLabel>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <QtTest>

// init gives each slot a fresh window home and cleanup removes it. start writes the [MailDB]
// settings before the window is made and connected.
class TstDbConnect : public QObject, public WindowFixture
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void startUpConnections_data();
    void startUpConnections();
    void openAndCloseTheList_data();
    void openAndCloseTheList();
    void openingTheListClosesTheOtherViews();

private:
    std::unique_ptr<TFrmQuernal> start(const QString &host, const QString &db);
};

void TstDbConnect::init()
{
    setUpWindowHome();
}

void TstDbConnect::cleanup()
{
    tearDownWindowHome();
}

std::unique_ptr<TFrmQuernal> TstDbConnect::start(const QString &host, const QString &db)
{
    // An empty Server value asks for the in-process store. This is checked against embeddedStore
    // in startUpConnections.
    TestEnv::writeFile(env->individual() + "/Quernal.ini",
                       QString("[MailDB]\r\nServer=%1\r\nDBPath=%2\r\n").arg(host, db).toUtf8());
    return newConnectedWindow();
}

void TstDbConnect::startUpConnections_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("fileThere");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<bool>("lockFile");
    // Only an in-process start with the file present takes the lock. Any host that is not empty,
    // even one that merely contains "localhost", takes none.
    QTest::newRow("embedded") << "" << true << true << true;
    QTest::newRow("LocalHost") << "LocalHost" << true << true << false;
    QTest::newRow("merely contains localhost") << "mylocalhost" << true << true << false;
    QTest::newRow("embedded, file missing") << "" << false << false << false;
}

void TstDbConnect::startUpConnections()
{
    QFETCH(QString, host);
    QFETCH(bool, fileThere);
    QFETCH(bool, connected);
    QFETCH(bool, lockFile);
    const QString db = env->root() + "/store dir/Mail.fdb";
    QDir().mkpath(env->root() + "/store dir");
    // Without the file, the path names nothing: the window starts unconnected, DBConnect stays
    // disabled and no dialog is shown.
    if (fileThere)
        StoreFixture::create(db);
    auto w = start(host, db);
    QCOMPARE(w->records().embeddedStore(), host.isEmpty());
    QCOMPARE(w->records().storeLockHeld(), lockFile);
    QCOMPARE(QFileInfo::exists(env->root() + "/store dir/Semafore"), lockFile);
    QCOMPARE(w->action("DBConnect")->isEnabled(), connected);
    // The title adds " -- " and the store's file name only while connected.
    QCOMPARE(w->windowTitle(), connected ? QString("Quernal管理 -- Mail.fdb") : QString("Quernal管理"));
    // The title file holds a UTF-8 byte-order mark, then the title, then CRLF.
    QCOMPARE(TestEnv::readFile(env->individual() + "/$FormTitle.txt"),
             QByteArray("\xEF\xBB\xBF") + (w->windowTitle() + "\r\n").toUtf8());
    w->show();
    w->close();
    // Closing lets go of the lock and removes its file.
    QVERIFY(!QFileInfo::exists(env->root() + "/store dir/Semafore"));
    QVERIFY(prompt.shown.isEmpty());
}

void TstDbConnect::openAndCloseTheList_data()
{
    QTest::addColumn<int>("messages");
    QTest::newRow("empty store") << 0;
    QTest::newRow("filled store") << 3;
}

void TstDbConnect::openAndCloseTheList()
{
    QFETCH(int, messages);
    const QString db = env->root() + "/Mail.fdb";
    StoreFixture::create(db);
    {
        // filler is scoped so that its connection is closed before the window opens the same
        // in-process store.
        TDm_Ldb filler;
        filler.ApplyConnectionSettings("", db);
        QVERIFY(filler.open());
        QSqlDatabase c = filler.database();
        for (int i = 0; i < messages; ++i)
            QVERIFY(StoreFixture::addMessage(c, QString("<m%1>").arg(i), QDateTime(QDate(2026, 5, i + 1), QTime(10, 0)),
                                             QString("件名%1").arg(i)));
    }
    auto w = start("", db);
    QVERIFY(w->action("DBConnect")->isEnabled());
    QTabWidget *pc = w->findChild<QTabWidget *>("PageControl1");
    const char *listActions[] = {"DBSelect", "DispMsgDat", "DelMsgDat", "ExprtMsgFile", "SetListFontSize"};

    w->action("DBConnect")->trigger();
    QVERIFY(w->action("DBConnect")->isChecked());
    // Bit 0x10 of pmode is set while the list is shown and is cleared again when the list closes.
    QCOMPARE(w->session().shown().pmode & 0x10, 0x10);
    for (const char *a : listActions)
        QCOMPARE(w->action(a)->isEnabled(), messages > 0);
    QVERIFY(w->resultList().listWindow());
    QCOMPARE(pc->currentWidget(), static_cast<QWidget *>(w->resultList().listWindow()));
    QCOMPARE(pc->tabText(pc->currentIndex()), QString("DB List View"));
    // The list's tab is added as the last page of PageControl1.
    QCOMPARE(pc->indexOf(w->resultList().listWindow()), pc->count() - 1);
    QCOMPARE(w->resultList().listWindow()->resultGrid->model()->rowCount(), messages);
    QCOMPARE(w->messageView().statusText(2), QString("DBと接続しました"));
    QCOMPARE(w->findChild<QWidget *>("ToolButton3")->property("imageIndex").toInt(), 1);
    // Default layout: positions 0, 2 and 8 hidden, titles in Japanese.
    QVERIFY(w->resultList().listWindow()->resultGrid->isColumnHidden(0));
    QVERIFY(!w->resultList().listWindow()->resultGrid->isColumnHidden(1));
    QCOMPARE(w->resultList().listWindow()->resultGrid->model()->headerData(7, Qt::Horizontal).toString(), QString("題目"));

    // DBUpdate is enabled by hand so that closing the list can be seen to disable it.
    w->action("DBUpdate")->setEnabled(true);
    w->action("DBConnect")->trigger();
    QVERIFY(!w->action("DBConnect")->isChecked());
    QCOMPARE(w->session().shown().pmode & 0x10, 0);
    for (const char *a : {"DispMsgDat", "DelMsgDat", "ExprtMsgFile", "SetListFontSize", "DBUpdate"})
        QVERIFY2(!w->action(a)->isEnabled(), a);
    // Closing hides the list's tab without removing it, so indexOf still finds it.
    QVERIFY(!pc->isTabVisible(pc->indexOf(w->resultList().listWindow())));
    QCOMPARE(w->findChild<QWidget *>("ToolButton3")->property("imageIndex").toInt(), 6);
    QCOMPARE(w->messageView().statusText(2), QString());
    // And open again: the same window docks once more.
    w->action("DBConnect")->trigger();
    QVERIFY(pc->isTabVisible(pc->indexOf(w->resultList().listWindow())));
    // After reopening, the tab widget holds nine pages.
    QCOMPARE(pc->count(), 9);
}

void TstDbConnect::openingTheListClosesTheOtherViews()
{
    const QString db = env->root() + "/Mail.fdb";
    StoreFixture::create(db);
    auto w = start("", db);
    QTabWidget *pc = w->findChild<QTabWidget *>("PageControl1");
    // The backup and bulk-mail views are put in their opened state first, so opening the list has
    // something to close.
    w->action("DBBackup")->setChecked(true);
    pc->setTabVisible(pc->indexOf(w->messagePage().sheet("TabSheet7")), true);
    w->action("MLSender")->trigger();
    QVERIFY(pc->isTabVisible(pc->indexOf(w->messagePage().sheet("TabSheet8"))));
    w->action("DBConnect")->trigger();
    QVERIFY(!w->action("DBBackup")->isChecked());
    QVERIFY(!pc->isTabVisible(pc->indexOf(w->messagePage().sheet("TabSheet7"))));
    QVERIFY(!w->action("MLSender")->isChecked());
    QVERIFY(!pc->isTabVisible(pc->indexOf(w->messagePage().sheet("TabSheet8"))));
    // Closing bulk mail leaves drops accepted and the editor shown.
    QVERIFY(!w->bulkMail().bulkMailOn());
    QVERIFY(w->bulkMail().dropsAccepted());
    QVERIFY(!part<QTextEdit>(*w, "Editor")->isHidden());
    QVERIFY(w->action("DBConnect")->isChecked());
}

QTEST_MAIN(TstDbConnect)
#include "tst_dbconnect.moc"
