// The window as a new user first meets it: its size and place when nothing
// is stored, the way out through the menu, the theme radio items and the
// bars' show commands. Runs on an offscreen screen of 1280 x 800 at 96 dpi.
#include "IniFile.h"
#include "ScriptedPrompt.h"
#include "StartUp.h"
#include "EngineVersion.h"
#include "TAboutBox.h"
#include "TDBSetFrm.h"
#include "TFrmQuernal.h"
#include "WindowParts.h"
#include "TestEnv.h"
#include "WindowFixture.h"
#include "WindowPlacement.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLabel>
#include <QFileSystemModel>
#include <QPushButton>
#include <QTableWidget>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSignalSpy>
#include <QTextEdit>
#include <QWebEngineView>
#include <QToolBar>
#include <QtTest>

// Qt Test case for the first window. QTest::qExec calls the private slots in the order they are
// declared, with init before each one and cleanup after it. newWindow, part, parameterGrid, env
// and prompt are not declared in this class, so they come from WindowFixture.
class TstFirstWindow : public QObject, public WindowFixture
{
    Q_OBJECT
private slots:
    // Runs before every test function, so each test starts from a home that setUpWindowHome has
    // prepared.
    void init();
    // Runs after every test function and tears down the home that init set up.
    void cleanup();
    // Supplies the rows for firstStartPlacement, which QtTest then runs once per row.
    void firstStartPlacement_data();
    void firstStartPlacement();
    void firstStartShowsEveryControlCentred();
    void storedPlacementIsKept();
    void quitIsLastInTheFirstMenuAndCloses();
    void themesAreRadioItems();
    void hiddenBarsComeBackThroughTheViewMenu();
    void unsetParametersShowEmpty();
    void parameterPageIsTheTable();
    void aboutBoxTellsWhatItRunsOn();
    void aboutBoxEnterClosesAndTheSwitchAsks();
    void userGuideIsInTheProgramFolder();
    void helpMenuOpensTheGuide_data();
    void helpMenuOpensTheGuide();
    // Installs Qt's translations for the rest of the run: last.
    void qtTextsAreJapanese();
    // Skipped unless QUERNAL_SCREENSHOTS names a folder, so ordinary runs write no images.
    void screenshots();

private:
    // Each call builds a new window that the caller owns. It is destroyed when the test's
    // unique_ptr goes out of scope, which also ends any window a test did not close.
    std::unique_ptr<TFrmQuernal> open() { return newWindow(); }
};

void TstFirstWindow::init()
{
    setUpWindowHome(Home::WithFolder);
}

void TstFirstWindow::cleanup()
{
    tearDownWindowHome();
}

void TstFirstWindow::firstStartPlacement_data()
{
    QTest::addColumn<QSize>("needed");
    QTest::addColumn<double>("scale");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("expected");
    // When the needed size fits, the window is 960 x 720, centred. For example (1280 - 960) / 2 =
    // 160 and (800 - 720) / 2 = 40.
    QTest::newRow("roomy at 96 dpi") << QSize(900, 400) << 1.0 << QRect(0, 0, 1280, 800) << QRect(160, 40, 960, 720);
    // The controls need 1100 pixels, so the width grows to 1100 and x = (1280 - 1100) / 2 = 90.
    // The height stays at 720, because 400 needs less.
    QTest::newRow("controls wider") << QSize(1100, 400) << 1.0 << QRect(0, 0, 1280, 800) << QRect(90, 40, 1100, 720);
    // At scale 1.5 the default becomes 1440 x 1080. Centring it in 2560 x 1440 gives x = 560 and y
    // = (1440 - 1080) / 2 = 180.
    QTest::newRow("scaled 1.5") << QSize(900, 400) << 1.5 << QRect(0, 0, 2560, 1440) << QRect(560, 180, 1440, 1080);
    // The 1100 pixels wanted do not fit in 1024, so the width is cut to the screen and x is 0. The
    // height stays 720, so y = (740 - 720) / 2 = 10.
    QTest::newRow("small screen") << QSize(1100, 400) << 1.0 << QRect(0, 0, 1024, 740) << QRect(0, 10, 1024, 720);
    // The centre is taken within the available area, not the whole screen: y = 32 + (1048 - 720) /
    // 2 = 196 and x = (1920 - 960) / 2 = 480.
    QTest::newRow("panel at the top") << QSize(500, 400) << 1.0 << QRect(0, 32, 1920, 1048)
                                      << QRect(480, 196, 960, 720);
    // The offset of the available area carries into the result: x = 1280 + (1280 - 960) / 2 = 1440
    // and y = (1024 - 720) / 2 = 152.
    QTest::newRow("second screen") << QSize(500, 400) << 1.0 << QRect(1280, 0, 1280, 1024)
                                   << QRect(1440, 152, 960, 720);
}

void TstFirstWindow::firstStartPlacement()
{
    QFETCH(QSize, needed);
    QFETCH(double, scale);
    QFETCH(QRect, available);
    QFETCH(QRect, expected);
    // Calls the pure placement function directly, so these rows need no window and no screen.
    QCOMPARE(WindowPlacement::firstStart(needed, scale, available), expected);
}

void TstFirstWindow::firstStartShowsEveryControlCentred()
{
    auto w = open();
    w->show();
    // Geometry is read only after the window is exposed, so the size and place the platform
    // actually gave it are the ones checked.
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    const QRect avail = w->screen()->availableGeometry();
    // On failure the message gives the window's size, which shows how far it overran the 1280 x
    // 800 screen that main sets up.
    QVERIFY2(avail.contains(w->geometry()), qPrintable(QString("%1x%2").arg(w->width()).arg(w->height())));
    QVERIFY(w->width() > 640 && w->height() > 480);
    // A tolerance of one pixel absorbs the rounding of integer centres when the spare width or
    // height is odd.
    QVERIFY(qAbs(w->geometry().center().x() - avail.center().x()) <= 1);
    QVERIFY(qAbs(w->geometry().center().y() - avail.center().y()) <= 1);
    // No bar folds its end into the "»" button: every button and box shows.
    for (QToolBar *bar : {part<QToolBar>(*w, "ButtonBar"), part<QToolBar>(*w, "FontBar")}) {
        // qt_toolbar_ext_button is the object name Qt gives a toolbar's overflow button. That
        // button becomes visible only when some actions do not fit.
        for (QWidget *ext : bar->findChildren<QWidget *>("qt_toolbar_ext_button"))
            QVERIFY2(!ext->isVisible(), qPrintable(bar->objectName()));
        for (QAction *a : bar->actions()) {
            QWidget *b = bar->widgetForAction(a);
            // Only visible actions that have a widget are checked. A hidden action's widget is
            // meant to stay hidden.
            if (b && a->isVisible())
                QVERIFY2(b->isVisible(), qPrintable(bar->objectName() + ": " + a->objectName() + a->text()));
        }
    }
    // The body is more than a few lines tall.
    QVERIFY(part<QTextEdit>(*w, "Editor")->height() > 10 * part<QTextEdit>(*w, "Editor")->fontMetrics().height());
    // Closing stores the placement; the next start takes it as it is.
    const QRect g = w->geometry();
    // The first window still exists here, so the second window built next takes its size from what
    // this close wrote, not from the first window itself.
    w->close();
    auto again = open();
    QCOMPARE(again->size(), g.size());
}

void TstFirstWindow::storedPlacementIsKept()
{
    // The file is written before the window is built, with CRLF line ends, giving a Window section
    // that open() then reads.
    TestEnv::writeFile(env->individual() + "/Quernal.ini",
                       "[Window]\r\nLeft=100\r\nTop=80\r\nWidth=700\r\nHeight=500\r\n");
    auto w = open();
    // 700 x 500 is smaller than the 960 x 720 of a first start, and 100, 80 is off centre, so a
    // match shows the stored values won over the first-start placement.
    QCOMPARE(w->pos(), QPoint(100, 80));
    QCOMPARE(w->size(), QSize(700, 500));
}

void TstFirstWindow::quitIsLastInTheFirstMenuAndCloses()
{
    auto w = open();
    // The first top-level entry of the menu bar. Its submenu is the menu whose last item must be
    // the quit action.
    QMenu *first = w->menuBar()->actions().value(0)->menu();
    QVERIFY(first);
    QCOMPARE(first->title(), QString("操作 (&C)"));
    QAction *quit = first->actions().last();
    // Compares pointers, so the last item must be the very action registered under AppQuit.
    QCOMPARE(quit, w->action("AppQuit"));
    QCOMPARE(quit->text(), QString("終了 (&X)"));
    QCOMPARE(quit->shortcut(), QKeySequence(QKeySequence::fromString("Ctrl+Q")));
    QVERIFY(quit->isEnabled());
    // The item just before quit, at index size - 2, must be a separator.
    QVERIFY(first->actions().value(first->actions().size() - 2)->isSeparator());
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    // trigger runs the action's slots at once, so the window is already hidden on the next line
    // without waiting for events.
    quit->trigger();
    QVERIFY(!w->isVisible());
    // As closing the window does: the settings are written.
    IniFile ini;
    // The file is read back with a fresh IniFile. A Width key under Window shows that quitting
    // wrote the placement the way closing does.
    QVERIFY(ini.load(env->individual() + "/Quernal.ini"));
    QVERIFY(ini.hasKey("Window", "Width"));
    // No prompt was shown during the whole quit.
    QVERIFY(prompt.shown.isEmpty());
}

void TstFirstWindow::themesAreRadioItems()
{
    auto w = open();
    // The group is taken from Theme0, and the loop then requires every theme action from Theme0 to
    // Theme4 to belong to that same group.
    QActionGroup *group = w->action("Theme0")->actionGroup();
    QVERIFY(group);
    // Exclusive policy means checking one theme unchecks the others, which is what makes them
    // radio items.
    QCOMPARE(group->exclusionPolicy(), QActionGroup::ExclusionPolicy::Exclusive);
    for (int n = 0; n < 5; ++n)
        QCOMPARE(w->action(QString("Theme%1").arg(n))->actionGroup(), group);
    QVERIFY(w->action("Theme0")->isChecked());
    // Declining the restart leaves the mark on the theme in force, alone.
    prompt.answers.enqueue(Prompt::Answer::No);
    w->action("Theme3")->trigger();
    // Triggering Theme3 checks it first, so this comparison shows the check was moved back to
    // Theme0 after the No.
    QCOMPARE(group->checkedAction(), w->action("Theme0"));
    QVERIFY(!w->restartRequested());
}

void TstFirstWindow::hiddenBarsComeBackThroughTheViewMenu()
{
    auto w = open();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    // The bars' context menu names both bars, so they can be hidden.
    std::unique_ptr<QMenu> popup(w->createPopupMenu());
    QVERIFY(popup);
    QStringList names;
    for (QAction *a : popup->actions())
        names << a->text();
    QVERIFY2(names.contains("ボタンメニューバー") && names.contains("フォントメニューバー"), qPrintable(names.join('|')));
    // Each bar is paired with the name of the view-menu action that brings it back.
    for (auto [bar, show] : {std::pair{part<QToolBar>(*w, "ButtonBar"), "ButtonBarShow"}, std::pair{part<QToolBar>(*w, "FontBar"), "FontBarShow"}}) {
        // While the bar is showing, its show action is disabled.
        QVERIFY(!w->action(show)->isEnabled());
        // The toggle view action is what the bars' context menu offers, so triggering it hides the
        // bar as a user would.
        bar->toggleViewAction()->trigger();
        QVERIFY(bar->isHidden());
        QVERIFY2(w->action(show)->isEnabled(), show);
        w->action(show)->trigger();
        QVERIFY(bar->isVisible());
        // The show action puts the bar back in the top area, not only makes it visible.
        QCOMPARE(w->toolBarArea(bar), Qt::TopToolBarArea);
        QVERIFY2(!w->action(show)->isEnabled(), show);
    }
}

void TstFirstWindow::unsetParametersShowEmpty()
{
    // Only GPGPath holds a real path and MailAccount3 a real address. MailAccount2 holds "Dummy
    // Data", and DLMTDStr1, DLMTDStr2, MailAccount1 and MailAccount8 are absent.
    TestEnv::writeFile(env->individual() + "/Quernal.ini",
                       "[Condition]\r\nGPGPath=/usr/bin/gpg\r\nMailAccount2=Dummy Data\r\nMailAccount3=old@example.jp\r\n");
    auto w = open();
    auto table = parameterGrid(*w);
    // Scans column 0 for the key and returns its column-1 item. It returns nullopt when no row
    // carries the key.
    auto cell = [&table](const QString &key) -> std::optional<GridCell> {
        for (int r = 0; r < table->rowCount(); ++r)
            if (table->item(r, 0)->text() == key)
                return table->item(r, 1);
        return std::nullopt;
    };
    // Keys that are missing from the file and a key stored as "Dummy Data" must all appear as rows
    // with empty cells.
    for (const QString key : {"DLMTDStr1", "DLMTDStr2", "MailAccount1", "MailAccount2", "MailAccount8"}) {
        QVERIFY2(cell(key), qPrintable(key));
        QVERIFY2(cell(key)->text().isEmpty(), qPrintable(key + ": " + cell(key)->text()));
    }
    QCOMPARE(cell("GPGPath")->text(), QString("/usr/bin/gpg"));
    // Untouched empty cells keep the stored default; a value typed in or
    // cleared is written as it is.
    cell("MailAccount1")->setText("taro@example.jp");
    // MailAccount3 held an address, so clearing it is a change that must be stored as an empty
    // string.
    cell("MailAccount3")->setText("");
    // The window is shown and closed only so that closing writes the settings back to the file.
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    w->close();
    IniFile ini;
    QVERIFY(ini.load(env->individual() + "/Quernal.ini"));
    // The "?" fallback tells a missing key apart from a stored value. DLMTDStr1 was never in the
    // file, yet it is written as "Dummy Data".
    QCOMPARE(ini.readString("Condition", "DLMTDStr1", "?"), QString("Dummy Data"));
    QCOMPARE(ini.readString("Condition", "MailAccount2", "?"), QString("Dummy Data"));
    QCOMPARE(ini.readString("Condition", "MailAccount1", "?"), QString("taro@example.jp"));
    QCOMPARE(ini.readString("Condition", "MailAccount3", "?"), QString(""));
}

void TstFirstWindow::parameterPageIsTheTable()
{
    auto w = open();
    // A reference to the live table inside the window's settings, not a copy, so later reads see
    // what the grid and setValue change.
    ParameterTable &table = w->settings().cfg.parameters;
    auto grid = parameterGrid(*w);
    auto row = [&grid](const QString &key) {
        for (int r = 0; r < grid->rowCount(); ++r)
            if (grid->item(r, 0)->text() == key)
                return r;
        return -1;
    };
    // Typed into the page, a value is the table's at once: any flow reading
    // the table finds it, not only those that read the page back first.
    grid->item(row("MailAccount1"), 1)->setText("hanako@example.jp");
    QCOMPARE(table.value("MailAccount1"), QString("hanako@example.jp"));
    // An unset row emptied stays unset.
    grid->item(row("DLMTDStr1"), 1)->setText("");
    // Emptying a row that was unset leaves the marker in place. By contrast, MailAccount3 in the
    // previous test held a value and became an empty string.
    QCOMPARE(table.value("DLMTDStr1"), ParameterTable::marker());
    // Set by a flow, a value shows on the page at once; the marker shows empty.
    table.setValue("Subject", "見積");
    QCOMPARE(grid->item(row("Subject"), 1)->text(), QString("見積"));
    // Writing the marker through the table clears the grid cell, just as unset values show empty
    // when the page is first built.
    table.setValue("Subject", ParameterTable::marker());
    QCOMPARE(grid->item(row("Subject"), 1)->text(), QString());
}

void TstFirstWindow::aboutBoxTellsWhatItRunsOn()
{
    // Firebird 3's client calls itself "V6.3" after InterBase; the name tells the version.
    QCOMPARE(EngineVersion::number("LI-V6.3.11.33637 Firebird 3.0"), QString("3.0.11"));
    // The same rule with another build: the name's 5.0 plus the third field of V6.3.1 gives 5.0.1.
    QCOMPARE(EngineVersion::number("WI-V6.3.1.1469 Firebird 5.0"), QString("5.0.1"));
    // With no product name, the V number itself gives the version, and only its first three fields
    // are kept.
    QCOMPARE(EngineVersion::number("LI-V3.0.11.33703"), QString("3.0.11"));
    // Only a name, with no V number: the name's version is used as it stands.
    QCOMPARE(EngineVersion::number("Firebird 4.0"), QString("4.0"));
    // An empty input gives an empty version.
    QVERIFY(EngineVersion::number("").isEmpty());

    auto w = open();
    {
        // Kept in its own block, so this box is destroyed before the next one is built for the
        // same window.
        TAboutBox about(w.get(), w->aboutTies());
        QCOMPARE(about.windowTitle(), QString("製品バージョン"));
        QVERIFY(about.Version->text().startsWith("バージョン: "));
        QVERIFY(about.BuildDate->text().startsWith("ビルド日: "));
        QVERIFY(about.Licence->text().contains("All rights reserved"));
        // None of the three labels may contain any of the listed words.
        for (QLabel *l : {about.Comments, about.OSLabel, about.Licence})
            for (const char *foreign : {"Windows", "Outlook", "GPG4Win", "Build"})
                QVERIFY2(!l->text().contains(foreign), qPrintable(l->text()));
        // Filled in as found here: Qt's, the Firebird client's, GMime's, and
        // GnuPG's once it has answered (the window goes on meanwhile).
        const QString qt = QString("Qt ") + qVersion();
        QVERIFY2(about.OSLabel->text().contains(qt), qPrintable(about.OSLabel->text()));
        QVERIFY(QRegularExpression("Firebird \\d+\\.\\d+").match(about.OSLabel->text()).hasMatch());
        // The Firebird version shown comes from the product name, not from the V6 prefix of the
        // client string that EngineVersion skips.
        QVERIFY2(!about.OSLabel->text().contains("Firebird 6."), qPrintable(about.OSLabel->text()));
        QVERIFY(QRegularExpression("GMime 3\\.\\d+\\.\\d+").match(about.OSLabel->text()).hasMatch());
        // QTRY_VERIFY2 polls, five seconds by default, because the GnuPG version arrives after the
        // box has opened.
        QTRY_VERIFY2(QRegularExpression("GnuPG 2\\.\\d+").match(about.OSLabel->text()).hasMatch(),
                     qPrintable(about.OSLabel->text()));
    }
    // A GnuPG that is not there is said so.
    parameterGrid(*w)->item(3, 1)->setText("/nonexistent/gpg");
    w->settings().cfg.parameters.setValue("GPGPath", "/nonexistent/gpg");
    TAboutBox about(w.get(), w->aboutTies());
    QTRY_VERIFY2(about.OSLabel->text().contains("GnuPG (見つかりません)"), qPrintable(about.OSLabel->text()));
    // Closed while GnuPG has not answered yet: the box goes, the program runs on.
    const QString slow = env->root() + "/slow-gpg";
    // exec replaces the shell with sleep, so the process the box waits on lasts 60 seconds and
    // does not answer in time.
    TestEnv::writeFile(slow, "#!/bin/sh\nexec sleep 60\n");
    // Only the owner may read, write and run it. Without the exec bit the path could not be run as
    // a program.
    QFile::setPermissions(slow, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    w->settings().cfg.parameters.setValue("GPGPath", slow);
    {
        // The box is destroyed at the end of this block while its GnuPG check is still running.
        TAboutBox early(w.get(), w->aboutTies());
        QVERIFY(early.OSLabel->text().contains("GnuPG (確認中)"));
    }
    // Delivers events queued around the pending check after its box is gone, so the test goes on
    // to its end with the box destroyed.
    QCoreApplication::processEvents();
}

void TstFirstWindow::aboutBoxEnterClosesAndTheSwitchAsks()
{
    auto w = open();
    // The settings folder before anything is pressed. Later steps compare against it to tell
    // whether the settings moved.
    const QString before = w->settings().location.folder;
    QVERIFY(QFileInfo(env->individual()).isDir());
    // Enter on the box as it opens closes it: nothing asked, nothing moved.
    {
        TAboutBox about(w.get(), w->aboutTies());
        QCOMPARE(about.settingsSwitchButton->text(), QString("共通設定にする"));
        about.show();
        QVERIFY(QTest::qWaitForWindowActive(&about));
        QWidget *focused = about.focusWidget();
        QVERIFY(focused);
        // Return goes to whatever widget has focus when the box opens. The following checks
        // require OK, not the switch button, to be the default.
        QTest::keyClick(focused, Qt::Key_Return);
        QTRY_VERIFY(!about.isVisible());
        QCOMPARE(about.result(), int(QDialog::Accepted));
        QVERIFY(about.OkButton->isDefault());
        QVERIFY(!about.settingsSwitchButton->isDefault());
        QVERIFY(prompt.shown.isEmpty());
        QCOMPARE(w->settings().location.folder, before);
        QVERIFY(QFileInfo(env->individual()).isDir());
    }
    // The switch asks first, no preselected; only a yes moves the settings.
    struct Case
    {
        Prompt::Answer answer;
        bool moved;
    };
    // Every case uses the same window. Yes comes last because it moves the settings, and the No
    // and Cancel cases need the individual folder still in place.
    for (const Case &c : {Case{Prompt::Answer::No, false}, Case{Prompt::Answer::Cancel, false},
                          Case{Prompt::Answer::Yes, true}}) {
        // Clearing the record makes first() the question asked in this case.
        prompt.shown.clear();
        prompt.answers.enqueue(c.answer);
        TAboutBox about(w.get(), w->aboutTies());
        about.settingsSwitchButton->click();
        QVERIFY(!prompt.shown.isEmpty());
        QCOMPARE(prompt.shown.first().text, QString("設定フォルダーを共通設定に切り替えますか？"));
        QVERIFY(prompt.shown.first().isQuestion);
        // The question has no preselected Yes, so Enter alone cannot move the settings.
        QVERIFY(!prompt.shown.first().defaultYes);
        QCOMPARE(w->settings().location.folder != before, c.moved);
        // After a move the individual folder no longer exists. After No or Cancel it is still
        // there.
        QCOMPARE(QFileInfo(env->individual()).isDir(), !c.moved);
        QCOMPARE(about.settingsSwitchButton->text(), QString(c.moved ? "個別設定にする" : "共通設定にする"));
    }
}

void TstFirstWindow::userGuideIsInTheProgramFolder()
{
    // QUERNAL_BIN_DIR is a build-time macro for the program's output folder, which holds the
    // guide.
    const QString folder = QString(QUERNAL_BIN_DIR) + "/help";
    const QString index = QString::fromUtf8(TestEnv::readFile(folder + "/index.html"));
    const QString keywords = QString::fromUtf8(TestEnv::readFile(folder + "/keywords.html"));
    QVERIFY2(!index.isEmpty() && !keywords.isEmpty(), qPrintable(folder));
    // The guide is declared as Japanese in its html element.
    QVERIFY(index.contains("<html lang=\"ja\">"));
    // One section for each thing a user does.
    for (const char *id : {"start", "intake", "register", "search", "export", "attach", "gpg", "bulkmail", "backup",
                           "settings", "cli"})
        QVERIFY2(index.contains(QString("<section id=\"%1\">").arg(id)), id);
    // Every link leads somewhere: a file of the guide and, after "#", an id in it.
    const QRegularExpression href("href=\"([^\"]*)\"");
    int links = 0;
    for (const QString page : {"index.html", "keywords.html"}) {
        auto it = href.globalMatch(page == "index.html" ? index : keywords);
        while (it.hasNext()) {
            const QString target = it.next().captured(1);
            // A target such as "#gpg" has an empty file part and points into the current page.
            // "keywords.html#gpg" splits into the file keywords.html and the anchor gpg.
            const QString file = target.section('#', 0, 0).isEmpty() ? page : target.section('#', 0, 0);
            const QString anchor = target.section('#', 1);
            QVERIFY2(QFileInfo::exists(folder + "/" + file), qPrintable(page + ": " + target));
            if (!anchor.isEmpty())
                QVERIFY2(QString::fromUtf8(TestEnv::readFile(folder + "/" + file)).contains(QString("id=\"%1\"").arg(anchor)),
                         qPrintable(page + ": " + target));
            ++links;
        }
    }
    // More than 50 links must be found, so a pattern that matched nothing cannot pass.
    QVERIFY(links > 50);
}

void TstFirstWindow::helpMenuOpensTheGuide_data()
{
    QTest::addColumn<bool>("chm");
    QTest::addColumn<bool>("guide");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("handed");    // relative to the program folder; empty: nothing
    QTest::addColumn<QString>("message");
    QTest::newRow("contents: the guide") << false << true << "Hcontents" << "help/index.html" << "";
    QTest::newRow("keywords: its index") << false << true << "Hkeyword" << "help/keywords.html" << "";
    // When the compiled help file exists, it is handed over instead of the HTML guide, even though
    // the guide exists too.
    QTest::newRow("a compiled help file first") << true << true << "Hcontents" << "Quernalhlp.chm" << "";
    // The keyword index also goes to the compiled file, as one path with no anchor.
    QTest::newRow("its index too") << true << true << "Hkeyword" << "Quernalhlp.chm" << "";
    // With neither the compiled file nor the guide present, nothing is opened and only the message
    // is shown, with %1 replaced by the program folder.
    QTest::newRow("no help at all") << false << false << "Hcontents" << ""
                                    << "ヘルプファイルが見つかりません\r\n%1help/index.html";
}

void TstFirstWindow::helpMenuOpensTheGuide()
{
    QFETCH(bool, chm);
    QFETCH(bool, guide);
    QFETCH(QString, action);
    QFETCH(QString, handed);
    QFETCH(QString, message);
    const QString prog = env->programDir();
    if (chm)
        TestEnv::writeFile(prog + "Quernalhlp.chm", "ITSF");
    if (guide)
        for (const char *f : {"index.html", "keywords.html", "guide.css"})
            TestEnv::writeFile(prog + "help/" + f, TestEnv::readFile(QString(QUERNAL_BIN_DIR) + "/help/" + f));
    auto w = open();
    QStringList opened;
    // The opener is replaced by one that records what it was given and reports success, so nothing
    // outside the test is started.
    w->settings().helpOpener = [&opened](const QString &what) {
        opened << what;
        return true;
    };
    w->action(action)->trigger();
    if (handed.isEmpty()) {
        QVERIFY(opened.isEmpty());
        // Exactly one message was shown, with the program folder filled into it.
        QCOMPARE(prompt.texts(), QStringList{message.arg(prog)});
        return;
    }
    QVERIFY(prompt.shown.isEmpty());
    // The compiled file is handed over as a plain path. Guide pages go as a fully encoded file
    // URL.
    const QString expected = handed.endsWith(".chm") ? prog + handed
                                                     : QUrl::fromLocalFile(prog + handed).toString(QUrl::FullyEncoded);
    QCOMPARE(opened, QStringList{expected});
    if (!handed.endsWith(".chm"))
        QVERIFY(QFileInfo(QUrl(expected).toLocalFile()).isFile());
}

void TstFirstWindow::qtTextsAreJapanese()
{
    // Installs Qt's own translation catalogue for the rest of the process. It fails with the hint
    // when qtbase_ja.qm cannot be found.
    QVERIFY2(InstallQtTranslations(*qApp), "qtbase_ja.qm not found (Debian: qt6-translations-l10n)");
    QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Close);
    QCOMPARE(box.button(QDialogButtonBox::Cancel)->text(), QString("キャンセル"));
    QCOMPARE(box.button(QDialogButtonBox::Close)->text(), QString("閉じる"));
    QFileSystemModel files;
    // Column 0 of the file system model's header comes from Qt's catalogue too.
    QCOMPARE(files.headerData(0, Qt::Horizontal).toString(), QString("名前"));
    // The context holds pointers to these locals, which are declared before the dialog and so
    // outlive it.
    QString host, file = "/srv/QUERNAL.FDB";
    DBSetContext ctx;
    ctx.host = &host;
    ctx.file = &file;
    TDBSetFrm settings(ctx);
    // The three buttons must match Qt's standard wording, with OK left as it is.
    QCOMPARE((QStringList{settings.okButton->text(), settings.cancelButton->text(), settings.closeButton->text()}),
             (QStringList{"OK", "キャンセル", "閉じる"}));
}

void TstFirstWindow::screenshots()
{
    const QString dir = qEnvironmentVariable("QUERNAL_SCREENSHOTS");
    if (dir.isEmpty())
        QSKIP("QUERNAL_SCREENSHOTS names no folder (tools/screenshots.sh sets it)");
    // The first window at a first start, on whatever screen this runs.
    auto w = open();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    // Gives the window a moment to paint before it is grabbed, so the image is not taken half
    // drawn.
    QTest::qWait(300);
    QVERIFY(w->grab().save(dir + "/firststart.png"));
    {
        TAboutBox about(w.get(), w->aboutTies());
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        // Waits until the GnuPG check has answered, so the image shows a version rather than the
        // still-checking wording.
        QTRY_VERIFY(!about.OSLabel->text().contains("確認中"));
        QVERIFY(about.grab().save(dir + "/about.png"));
    }
    w->close();
    // The guide's contents page as a browser shows it.
    QWebEngineView page;
    page.resize(1000, 800);
    // The spy is attached before load starts, so a quick loadFinished is not missed.
    QSignalSpy loaded(&page, &QWebEngineView::loadFinished);
    page.load(QUrl::fromLocalFile(QString(QUERNAL_BIN_DIR) + "/help/index.html"));
    page.show();
    // Allows up to 20 seconds for the page to load on a slow display.
    QVERIFY(loaded.wait(20000));
    QTest::qWait(500);
    QVERIFY(page.grab().save(dir + "/help.png"));
    // Logs where the three images went.
    qInfo("%s", qPrintable(dir + "/firststart.png, about.png, help.png"));
}

int main(int argc, char **argv)
{
    // A screen like the one the window meets on a laptop or under Xvfb.
    QTemporaryDir dir;
    const QString config = dir.filePath("screen.json");
    QFile f(config);
    // Without the screen file the test cannot set up its screen, so it exits with code 1.
    if (!f.open(QIODevice::WriteOnly))
        return 1;
    // One screen of 1280 x 800 at 96 dpi and device pixel ratio 1.
    // firstStartShowsEveryControlCentred depends on this size.
    f.write(R"({"screens": [{"name": "s", "x": 0, "y": 0, "width": 1280, "height": 800,
                "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    f.close();
    // Offscreen (as ctest runs it) on that screen; a real display (screenshots) as it is.
    if (qgetenv("QT_QPA_PLATFORM").isEmpty() || qgetenv("QT_QPA_PLATFORM") == "offscreen")
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.toLocal8Bit());
    PrepareWebEngine();
    QApplication app(argc, argv);
    TstFirstWindow t;
    // qExec runs the slots in declaration order, which keeps qtTextsAreJapanese after every test
    // that does not expect Qt's translations.
    return QTest::qExec(&t, argc, argv);
}
#include "tst_firstwindow.moc"
