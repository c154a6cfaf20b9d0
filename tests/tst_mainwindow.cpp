// The main window's life: preparation from the settings, its arrangement,
// and closing (working folders removed, settings written or not).
#include "IniFile.h"
#include "ScriptedPrompt.h"
#include "TDBBackupView.h"
#include "TMailSenderView.h"
#include "TFrmQuernal.h"
#include "WindowParts.h"
#include "TestEnv.h"
#include "WindowFixture.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QtTest>

// WindowFixture supplies env, prompt and the window helpers. env names the program, initial and
// individual settings folders. prompt holds the texts that were shown and a queue of answers for
// file dialogs.
class TstMainWindow : public QObject, public WindowFixture
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void arrangement();
    void actionsExistWithCaptionsAndStartStates();
    void preparesFromSettingsAndWritesThemBack();
    void firstRunUsesInitialFolder();
    void closingRemovesWorkingFoldersSilently();
    void closingWithoutCommonConfigFlagWritesNothing();
    void helpArgumentShowsMessage();
    void storedWindowIsClampedToTheDesktop_data();
    void storedWindowIsClampedToTheDesktop();
    void infoTabsFollowTheirActions();
    void tabRunsFromTheBarsThroughTheEditorsToThePages();

private:
    std::unique_ptr<TFrmQuernal> open(const QStringList &args = {});
    void closeWindow(TFrmQuernal &w);
};

// Qt Test calls init before every test function and cleanup after it, so each test gets its own
// setUpWindowHome and tearDownWindowHome pair.
void TstMainWindow::init()
{
    setUpWindowHome();
}

void TstMainWindow::cleanup()
{
    tearDownWindowHome();
}

// The caller owns the returned window, and it is destroyed when the unique_ptr goes out of scope.
// args play the part of the command-line arguments.
std::unique_ptr<TFrmQuernal> TstMainWindow::open(const QStringList &args)
{
    return newWindow(args);
}

// Closing runs the window's close handling, which is where the tests expect settings to be written
// and working folders removed. The window is shown and exposed first, so the close acts on a
// mapped window. A failed QVERIFY here returns only from this helper.
void TstMainWindow::closeWindow(TFrmQuernal &w)
{
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.close();
}

void TstMainWindow::arrangement()
{
    // Making the individual folder first makes it the settings location. Without it the window
    // falls back to the initial folder, as firstRunUsesInitialFolder checks.
    QDir().mkpath(env->individual());
    auto w = open();
    QCOMPARE(w->windowTitle(), QString("Quernal管理"));
    // names[i] and captions[i] describe tab i in the order the tabs sit, which is not the numeric
    // order of the TabSheet names.
    const QStringList names{"TabSheet4", "TabSheet2", "TabSheet5", "TabSheet1",
                            "TabSheet3", "TabSheet6", "TabSheet7", "TabSheet8"};
    const QStringList captions{"HTML", "添付ファイルⅠ", "添付ファイルⅡ", "書誌情報",
                               "パラメータ設定", "Data", "DB File処理", "Mail 送信"};
    QTabWidget *pc = w->findChild<QTabWidget *>("PageControl1");
    QVERIFY(pc);
    QCOMPARE(pc->count(), 8);
    for (int i = 0; i < 8; ++i) {
        QCOMPARE(pc->widget(i)->objectName(), names[i]);
        QCOMPARE(pc->tabText(i), captions[i]);
    }
    // Nothing on display yet: the message pages and "Data" are hidden; the
    // info tabs follow their (default off) settings.
    for (int i = 0; i < 8; ++i)
        QVERIFY2(!pc->isTabVisible(i), qPrintable(captions[i]));
    for (const char *name : {"ControlBar1", "ButtonBar", "FontBar", "ActionMainMenuBar1", "Panel1", "Editor",
                             "Splitter1", "Panel2", "StatusBar1", "ValueListEditor1", "Memo1", "Memo2",
                             "ListView1", "ListView2", "Label9", "JvComboFnt", "JvComboFntSize", "ColorBox1"})
        QVERIFY2(w->findChild<QObject *>(name), name);
    for (int i = 1; i <= 8; ++i)
        QVERIFY(w->findChild<QObject *>(QString("Edit%1").arg(i)));
    QCOMPARE(w->findChild<QLabel *>("Label9")->text(), QString("ここにメッセージ(ファイル)をドロップしてください"));
    // Exactly three labels match StatusBar1Panel0 to StatusBar1Panel2.
    QVERIFY(w->findChildren<QLabel *>(QRegularExpression("^StatusBar1Panel[0-2]$")).size() == 3);
    QVERIFY(w->settings().configLoaded);
    // The help file path is the program folder followed directly by the file name, so programDir()
    // must end with a separator.
    QCOMPARE(w->settings().compiledHelpFile, env->programDir() + "Quernalhlp.chm");
    QCOMPARE(w->session().shown().pmode, quint16(0));
    // An empty prompt.shown means preparing the window without an ini showed no message.
    QVERIFY(prompt.shown.isEmpty());
}

void TstMainWindow::actionsExistWithCaptionsAndStartStates()
{
    QDir().mkpath(env->individual());
    auto w = open();
    // Each row gives an action's object name, its caption, and whether it is enabled right after
    // opening, before any message is shown.
    struct Expect
    {
        const char *name;
        const char *caption;
        bool enabled;
    } expected[] = {
        {"Theme0", "システム設定を使用する", true},   {"Theme4", "クラシック", true},
        {"Zoom_IncMgn", "表示倍率＋", false},          {"Zoom_DecMgn", "表示倍率－", false},
        {"FontBarShow", "フォントメニューバー表示", false}, {"ButtonBarShow", "ボタンメニューバー表示", false},
        {"DispTAB1", "書誌情報TAB", true},            {"DispTAB3", "パラメータ設定TAB", true},
        {"Hcontents", "目次", true},                   {"Hkeyword", "キーワード", true},
        {"About", "バージョン情報", true},             {"MessageSave", "メールを保存する", false},
        {"DBBackup", "DBファイルのバックアップ (&B)", true}, {"DBConnect", "DB接続", false},
    };
    for (const Expect &e : expected) {
        QAction *a = w->action(e.name);
        QVERIFY2(a, e.name);
        QCOMPARE(a->text(), QString::fromUtf8(e.caption));
        QCOMPARE(a->isEnabled(), e.enabled);
    }
    // Zoom_IncMgn carries a shorter icon text beside its menu caption.
    QCOMPARE(w->action("Zoom_IncMgn")->iconText(), QString("拡大表示"));
}

void TstMainWindow::preparesFromSettingsAndWritesThemBack()
{
    // Lines end in CRLF. HandEdited and the [Elsewhere] section are not keys the window uses, yet
    // the file written on close must keep them. Panel1Height is hexadecimal: 0x78 is 120, which
    // the splitter shows and which is written back as 120.
    TestEnv::writeFile(env->individual() + "/Quernal.ini",
                       "[Window]\r\nLeft=20\r\nTop=30\r\nWidth=700\r\nHeight=500\r\nPanel1Height=0x78\r\n"
                       "[Condition]\r\nTAB3_Visible=1\r\nGPGPath=/usr/bin/gpg\r\nHandEdited=keep me\r\n"
                       "[Elsewhere]\r\nx=1\r\n");
    // The history file starts with a UTF-8 byte order mark and uses CRLF; the append made on close
    // must keep both.
    TestEnv::writeFile(env->individual() + "/$RNK_Name.Txt", "\xEF\xBB\xBF" "ID1\r\n");
    auto w = open();
    QCOMPARE(w->settings().location.folder, env->individual());
    QCOMPARE(w->settings().location.iniFile, env->individual() + "/Quernal.ini");
    // mail_dat is made during preparation and removed on close, as checked below.
    QVERIFY(QFileInfo(env->individual() + "/mail_dat").isDir());
    QTabWidget *pc = w->findChild<QTabWidget *>("PageControl1");
    // TAB3_Visible=1 shows tab 4 (パラメータ設定) and checks DispTAB3. Tab 3 (書誌情報) follows TAB1_Visible,
    // which is absent here, so it stays hidden.
    QVERIFY(pc->isTabVisible(4));
    QVERIFY(!pc->isTabVisible(3));
    QVERIFY(w->action("DispTAB3")->isChecked());
    // The stored width and height are applied before the window is shown.
    QCOMPARE(w->size(), QSize(700, 500));
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    // The splitter sizes are read only after the window is exposed, once its layout has placed the
    // panels.
    QCOMPARE(w->findChild<QSplitter *>("Splitter1")->sizes().value(0), 120);

    auto table = parameterGrid(*w);
    // The parameter grid has 20 rows. Row 0 is ExpFileName, which is unset in the file, and row 3
    // holds GPGPath.
    QCOMPARE(table->rowCount(), 20);
    QCOMPARE(table->item(0, 0)->text(), QString("ExpFileName"));
    QCOMPARE(table->item(0, 1)->text(), QString());   // unset: shown empty
    QCOMPARE(table->item(3, 1)->text(), QString("/usr/bin/gpg"));
    // This grid edit and the added history entry are the changes the close must write.
    table->item(0, 1)->setText("[$Subject]_[$Date]");
    w->backup().view()->RNK_History.append("ID2");

    closeWindow(*w);
    IniFile ini;
    QVERIFY(ini.load(env->individual() + "/Quernal.ini"));
    QCOMPARE(ini.readString("Condition", "ExpFileName", ""), QString("[$Subject]_[$Date]"));
    QCOMPARE(ini.readString("Condition", "GPGPath", ""), QString("/usr/bin/gpg"));
    QCOMPARE(ini.readInteger("Window", "Width", 0), 700);
    // 0x78 comes back written in decimal, as 120.
    QCOMPARE(ini.readInteger("Window", "Panel1Height", 0), 120);
    QCOMPARE(ini.readBool("Condition", "TAB3_Visible", false), true);
    QCOMPARE(ini.readString("Condition", "HandEdited", ""), QString("keep me"));
    QCOMPARE(ini.readString("Elsewhere", "x", ""), QString("1"));
    // ID2 is appended after ID1 with the same CRLF ending, and the BOM is kept.
    QCOMPARE(TestEnv::readFile(env->individual() + "/$RNK_Name.Txt"), QByteArray("\xEF\xBB\xBF" "ID1\r\nID2\r\n"));
    // The address list was neither there nor changed: nothing to write.
    QVERIFY(!QFileInfo::exists(env->individual() + "/$MailAddressList.txt"));
    QVERIFY(!QFileInfo::exists(env->individual() + "/mail_dat"));
    QVERIFY(prompt.shown.isEmpty());
}

// No individual folder is made here, so the initial folder becomes the settings location. Closing
// writes Quernal.ini there, and the individual folder is never created.
void TstMainWindow::firstRunUsesInitialFolder()
{
    auto w = open();
    QCOMPARE(w->settings().location.folder, env->initial());
    // Making "mail_dat" also makes the settings folder itself.
    QVERIFY(QFileInfo(env->initial() + "/mail_dat").isDir());
    QVERIFY(!QFileInfo::exists(env->individual()));
    closeWindow(*w);
    QVERIFY(QFileInfo::exists(env->initial() + "/Quernal.ini"));
}

void TstMainWindow::closingRemovesWorkingFoldersSilently()
{
    QDir().mkpath(env->individual());
    {
        auto w = open();
        // Both working folders hold nested files, so their removal must be recursive.
        TestEnv::writeFile(env->individual() + "/mail_dat/2nd/part.bin", "x");
        TestEnv::writeFile(env->individual() + "/Quernal.WebView2/Default/Cache", "y");
        closeWindow(*w);
        QVERIFY(!QFileInfo::exists(env->individual() + "/mail_dat"));
        QVERIFY(!QFileInfo::exists(env->individual() + "/Quernal.WebView2"));
    }
    {
        // Neither folder there: nothing is said.
        auto w = open();
        // mail_dat is removed outside the window before closing, so the close finds nothing to
        // remove and must show nothing.
        QDir(env->individual() + "/mail_dat").removeRecursively();
        closeWindow(*w);
    }
    QVERIFY(prompt.shown.isEmpty());
}

void TstMainWindow::closingWithoutCommonConfigFlagWritesNothing()
{
    QDir().mkpath(env->individual());
    auto w = open();
    // With configLoaded cleared, closing writes none of the three settings files, even though the
    // address list was changed.
    w->settings().configLoaded = false;
    w->settings().cfg.mailAddressList = {"a@example.com"};
    closeWindow(*w);
    QVERIFY(!QFileInfo::exists(env->individual() + "/Quernal.ini"));
    QVERIFY(!QFileInfo::exists(env->individual() + "/$MailAddressList.txt"));
    QVERIFY(!QFileInfo::exists(env->individual() + "/$RNK_Name.Txt"));
    // The working folder goes all the same.
    QVERIFY(!QFileInfo::exists(env->individual() + "/mail_dat"));
}

void TstMainWindow::helpArgumentShowsMessage()
{
    QDir().mkpath(env->individual());
    TestEnv::writeFile(env->individual() + "/Quernal.ini", "[Condition]\r\nTheme=2\r\n");
    // "HELP" as the argument shows the list of theme numbers as one message. The ini's Theme=2 is
    // still read and gives StyleNum 2.
    auto w = open({"HELP"});
    QCOMPARE(prompt.texts(), QStringList{"コマンドライン引数\r\n0:Win/1:ライト/2:ダーク/3:Win10"});
    // The rest of the preparation ran as usual.
    QVERIFY(w->settings().configLoaded);
    QCOMPARE(w->looks().StyleNum, 2);
    // w2 opens with the same file, still saying Theme=2, but with the argument "1", and it gets
    // StyleNum 0. So the argument, not the file, decides the style for that run.
    auto w2 = open({"1"});
    QCOMPARE(w2->looks().StyleNum, 0);  // a theme from the command line is not remembered
}

void TstMainWindow::storedWindowIsClampedToTheDesktop_data()
{
    QTest::addColumn<int>("beyondRight");  // -1: stored at left -500
    QTest::newRow("left -500") << -1;
    QTest::newRow("200 beyond the right edge") << 200;
}

void TstMainWindow::storedWindowIsClampedToTheDesktop()
{
    QFETCH(int, beyondRight);
    const QRect desk = QGuiApplication::primaryScreen()->virtualGeometry();
    const int width = 400;
    // Positions come from the primary screen's virtual geometry. For -1 the window's left edge is
    // 500 pixels left of the desktop. For 200, desk.right() + 1 is the desktop's right edge, so a
    // window of width 400 sticks out 200 pixels past it.
    const int left = beyondRight < 0 ? desk.left() - 500 : desk.right() + 1 - width + beyondRight;
    TestEnv::writeFile(env->individual() + "/Quernal.ini",
                       QString("[Window]\r\nLeft=%1\r\nTop=40\r\nWidth=%2\r\nHeight=300\r\n").arg(left).arg(width).toUtf8());
    auto w = open();
    // The window is moved back inside: to the desktop's left edge, or to desk.left() +
    // desk.width() − 400 so that its right side meets the desktop's right edge. The top, 40, is
    // already inside and stays.
    const int expected = beyondRight < 0 ? desk.left() : desk.left() + desk.width() - width;
    QCOMPARE(w->pos().x(), expected);
    QCOMPARE(w->pos().y(), 40);
}

void TstMainWindow::infoTabsFollowTheirActions()
{
    QDir().mkpath(env->individual());
    auto w = open();
    QTabWidget *pc = w->findChild<QTabWidget *>("PageControl1");
    // Each trigger toggles tab 3 (書誌情報). Three triggers leave it shown, and closing saves that
    // state.
    w->action("DispTAB1")->trigger();
    QVERIFY(pc->isTabVisible(3));
    w->action("DispTAB1")->trigger();
    QVERIFY(!pc->isTabVisible(3));
    w->action("DispTAB1")->trigger();
    closeWindow(*w);
    IniFile ini;
    ini.load(env->individual() + "/Quernal.ini");
    QVERIFY(ini.readBool("Condition", "TAB1_Visible", false));
    // TAB3_Visible is read with a default of true, so this check passes only when the key was
    // written as false, not when it is missing.
    QVERIFY(!ini.readBool("Condition", "TAB3_Visible", true));
}

QTEST_MAIN(TstMainWindow)
void TstMainWindow::tabRunsFromTheBarsThroughTheEditorsToThePages()
{
    QDir().mkpath(env->individual());
    auto w = open();
    // Tab goes as the window reads: the font bar, the message editor, the
    // bulk-mail body beside it, then the pages below.
    QStringList chain;
    // Walks the focus chain from the window until it returns to the window or reaches null. Each
    // widget adds its object name, which is empty for unnamed widgets.
    for (QWidget *x = w->nextInFocusChain(); x && x != w.get(); x = x->nextInFocusChain())
        chain << x->objectName();
    // indexOf gives -1 for a name not in the chain, so the first check proves all four widgets can
    // be reached with Tab and the second checks their order. The whole chain is printed on
    // failure. The bulk-mail body is looked up by its editor's own object name.
    const qsizetype font = chain.indexOf("JvComboFnt"), editor = chain.indexOf("Editor"),
                    body = chain.indexOf(w->bulkMail().view()->MEditor->objectName()), field = chain.indexOf("Edit1");
    QVERIFY2(font >= 0 && editor >= 0 && body >= 0 && field >= 0, qPrintable(chain.join(' ')));
    QVERIFY2(font < editor && editor < body && body < field, qPrintable(chain.join(' ')));
}

#include "tst_mainwindow.moc"
