// The file backup tool in its view: the folder browser with its mask, picking
// one file or all, the copy run with its questions and lists, the identifier
// box, and what the main window keeps of it between runs.
#include "BackupToolState.h"
#include "FolderFiles.h"
#include "IniFile.h"
#include "ScriptedPrompt.h"
#include "TDBBackupView.h"
#include "TFolderBrowser.h"
#include "TFrmQuernal.h"
#include "WindowParts.h"
#include "TestEnv.h"

#include <QAbstractItemView>
#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

namespace {

void writeFile(const QString &path, const QByteArray &bytes = "x")
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size(), qPrintable(path));
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

QStringList items(const QListWidget *list)
{
    QStringList names;
    for (int i = 0; i < list->count(); ++i)
        names << list->item(i)->text();
    return names;
}

// The view alone, with the actions and status panels the main window lends it.
struct Tool
{
    QAction listOnOff{"ListOnOff"}, fileSetA{"一括選択"}, fileSetS{"個別選択"};
    QString status[3];
    TDBBackupView view;

    explicit Tool(const QString &root, const BackupToolState &base = {})
    {
        view.statusText = [this](int panel, const QString &t) { status[panel] = t; };
        view.statusTextOf = [this](int panel) { return status[panel]; };
        view.setActions(&listOnOff, &fileSetA, &fileSetS);
        BackupToolState s = base;
        s.homeHolderPath = root;
        view.loadState(s);
        view.BackupPage->resize(900, 600);
        view.BackupPage->show();
    }
    TFolderBrowser &browser() { return *view.Browser; }
    // Opens the list and waits until the folder has been read.
    void openList(int expectedEntries)
    {
        if (!browser().fileListOpen())
            listOnOff.trigger();
        QTRY_COMPARE_WITH_TIMEOUT(browser().fileListEntries().size(), expectedEntries, 10000);
    }
    void pick(const QString &name)
    {
        QVERIFY2(browser().selectEntry(name), qPrintable(name));
        fileSetS.trigger();
    }
};

} // namespace

class TstBackupView : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void maskedListShowsFoldersAndMaskedFiles();
    void listOrderIsTheOrderPicked();
    void pickingAllSeesTheWholeFolder();
    void pickingOneFile();
    void navigationAndUpButton();
    void runCopiesAndFinishes();
    void overwriteAsksFirst();
    void runRefusedWithoutBackupFolder();
    void emptyIdentifierStillCopies();
    void identifierBox();
    void maskMemoRefusesEmptyMasks();
    void memoNeedsRoom();
    void optionsEnableTheirControls();
    void mainWindowKeepsTheToolsState();
    void openingTheViewShowsTheFolderAndTheStore();
    void filesHandedOverDuringARunAreTakenInAfterIt();

private:
    std::unique_ptr<QTemporaryDir> dir;
    ScriptedPrompt prompt;
    QString path(const QString &name) const { return dir->filePath(name); }
};

void TstBackupView::init()
{
    dir = std::make_unique<QTemporaryDir>();
    prompt = ScriptedPrompt();
    Prompt::install(&prompt);
}

void TstBackupView::cleanup()
{
    Prompt::install(nullptr);
    dir.reset();
}

void TstBackupView::maskedListShowsFoldersAndMaskedFiles()
{
    QDir(dir->path()).mkpath("docs/inner");
    for (const char *n : {"a.pdf", "B.PDF", "c.docx", "d.doc", "e.txt", "f.xlsx"})
        writeFile(path(n));
    BackupToolState s;
    s.mskFlg = true;
    s.mskList = {"*.pdf", "*.docx"};
    Tool t(dir->path(), s);
    t.openList(4);
    QTRY_COMPARE(t.browser().fileListEntries(), (QStringList{"docs", "a.pdf", "B.PDF", "c.docx"}));
    // "一括選択" picks what the list shows, never a folder.
    t.fileSetA.trigger();
    QCOMPARE(items(t.view.filesBeforeList), (QStringList{"a.pdf", "B.PDF", "c.docx"}));
    // Turning the mask off counts from the next filling on.
    t.view.fileMaskBox->setChecked(false);
    QCOMPARE(t.browser().fileListEntries().size(), 4);
    t.listOnOff.trigger();
    t.openList(7);
}

void TstBackupView::listOrderIsTheOrderPicked()
{
    for (const char *n : {"Zeta.txt", "alpha.txt", "beta 2.txt", "Beta 10.txt", "_x.txt"})
        writeFile(path(n));
    QDir(dir->path()).mkdir("sub");
    Tool t(dir->path());
    t.openList(6);
    QTRY_COMPARE(t.browser().fileListEntries(), FolderFiles::entriesInListOrder(dir->path(), true));
    t.fileSetA.trigger();
    QCOMPARE(items(t.view.filesBeforeList), FolderFiles::entriesInListOrder(dir->path(), false));
}

void TstBackupView::pickingAllSeesTheWholeFolder()
{
    for (int i = 0; i < 1500; ++i)
        writeFile(path(QString("f%1.dat").arg(i, 4, 10, QChar('0'))));
    writeFile(path(".hidden"));
    QDir(dir->path()).mkdir("folder");
    Tool t(dir->path());
    t.listOnOff.trigger();
    // At once, before the list has read the folder.
    t.fileSetA.trigger();
    QCOMPARE(t.view.filesBeforeList->count(), 1500);
    QVERIFY(!items(t.view.filesBeforeList).contains(".hidden"));
    QVERIFY(t.view.runBackupButton->isEnabled());
    t.openList(1502);
    // Single picking stops at 1000 names.
    t.pick("f0001.dat");
    QCOMPARE(prompt.texts(), QStringList{"選択ファイル数が1000になりました\r\nこれ以上選択できません"});
    QCOMPARE(t.view.filesBeforeList->count(), 1500);

    // An empty folder has nothing to pick.
    QDir(dir->path()).mkdir("empty");
    QVERIFY(t.browser().setCurrentFolder(path("empty")));
    prompt.shown.clear();
    t.fileSetA.trigger();
    QCOMPARE(prompt.texts(), QStringList{"選択対象ファイルはありません"});
    QCOMPARE(t.view.filesBeforeList->count(), 0);
}

void TstBackupView::pickingOneFile()
{
    writeFile(path("a.pdf"));
    writeFile(path(".secret"));
    QDir(dir->path()).mkdir("sub");
    Tool t(dir->path());
    t.openList(3);
    t.status[0] = "left over";
    t.pick("sub");   // a folder: nothing, not even a message
    QVERIFY(t.view.filesBeforeList->count() == 0 && t.status[2].isEmpty() && t.status[0].isEmpty());
    t.pick(".secret");
    QCOMPARE(t.status[2], QString("非表示ファイル"));
    t.pick("a.pdf");
    QCOMPARE(t.status[2], QString("選択されました"));
    QCOMPARE(items(t.view.filesBeforeList), QStringList{"a.pdf"});
    QVERIFY(t.view.runBackupButton->isEnabled());
    t.pick("a.pdf");
    QCOMPARE(t.status[2], QString("すでに選択されています"));
    QCOMPARE(t.view.filesBeforeList->count(), 1);
    // A double-click picks and names the file.
    t.view.filesBeforeList->clear();
    t.view.sListViewDblClick(path("a.pdf") + " ");
    QCOMPARE(t.status[2], "選択されました ( " + path("a.pdf") + " )");
    QVERIFY(prompt.shown.isEmpty());
    // Del empties the list and turns the run off; Clear does the same for all.
    t.view.filesBeforeList->setCurrentRow(0);
    t.view.removePickedFile();
    QVERIFY(t.view.filesBeforeList->count() == 0 && !t.view.runBackupButton->isEnabled());
    // Nothing shown in the list: picking is off.
    t.listOnOff.trigger();
    QVERIFY(!t.fileSetA.isEnabled() && !t.fileSetS.isEnabled());
    QCOMPARE(t.listOnOff.toolTip(), QString("フォルダーを開きます"));
    t.listOnOff.trigger();
    QVERIFY(t.fileSetA.isEnabled() && t.fileSetS.isEnabled());
    QCOMPARE(t.listOnOff.toolTip(), QString("フォルダーを閉じます"));
}

void TstBackupView::navigationAndUpButton()
{
    QDir(dir->path()).mkpath("one/two");
    writeFile(path("one/two/deep.txt"));
    Tool t(dir->path());
    TFolderBrowser &b = t.browser();
    QCOMPARE(b.rootFolder(), dir->path());
    QVERIFY(!b.btnBack->isEnabled());
    QVERIFY(b.setCurrentFolder(path("one/two")));
    QVERIFY(b.btnBack->isEnabled());
    QCOMPARE(b.scbPath->count(), 3);   // the root and the folders down to here
    QCOMPARE(b.scbPath->currentIndex(), 2);
    t.openList(1);
    QCOMPARE(b.fileListEntries(), QStringList{"deep.txt"});
    b.btnBackClick();
    QCOMPARE(b.currentFolder(), path("one"));
    t.openList(1);
    QCOMPARE(b.fileListEntries(), QStringList{"two"});
    b.btnBackClick();
    QCOMPARE(b.currentFolder(), b.rootFolder());
    QVERIFY(!b.btnBack->isEnabled());
    // Outside the root there is no going.
    QVERIFY(!b.setCurrentFolder(QDir::rootPath()));
    // The home button makes the current folder the root and the home folder.
    QVERIFY(b.setCurrentFolder(path("one")));
    b.setHomeFolder();
    QCOMPARE(b.rootFolder(), path("one"));
    QCOMPARE(b.Home_HolderPath, path("one"));
    // Browsing to a folder makes it the root of all three views.
    prompt.folderAnswers.enqueue(path("one/two"));
    b.btnBrowseClick();
    QCOMPARE(b.rootFolder(), path("one/two"));
    QCOMPARE(b.scbPath->count(), 1);
    // The tree switch hides and shows the tree.
    QVERIFY(!b.sTreeView->isHidden());
    b.toggleFolderTree();
    QVERIFY(b.sTreeView->isHidden() && !b.folderTreeButton->isChecked());
    b.toggleFolderTree();
    QVERIFY(!b.sTreeView->isHidden() && b.folderTreeButton->isChecked());
}

void TstBackupView::runCopiesAndFinishes()
{
    QTemporaryDir backup;
    writeFile(path("a.pdf"), "AAA");
    writeFile(path("b.docx"), "BBB");
    writeFile(path("【重要】_old.pdf"), "OLD");
    Tool t(dir->path());
    t.view.Backup_HolderPath = backup.path();
    t.view.headerMarkBox->setChecked(true);
    t.view.headerMarkToggled();
    t.view.identifierBox->setEditText("【重要】");
    t.openList(3);
    t.fileSetA.trigger();
    QCOMPARE(t.view.filesBeforeList->count(), 3);
    t.view.runBackupButton->click();
    QCOMPARE(items(t.view.filesAfterList), (QStringList{"【重要】_a.pdf", "【重要】_b.docx"}));
    // The former backup is passed over yet stays picked; copied names leave.
    QCOMPARE(items(t.view.filesBeforeList), QStringList{"【重要】_old.pdf"});
    QCOMPARE(t.status[2], QString("【3/3件】　処理しました"));
    QCOMPARE(readFile(backup.filePath("【重要】_a.pdf")), QByteArray("AAA"));
    QCOMPARE(readFile(backup.filePath("【重要】_b.docx")), QByteArray("BBB"));
    QVERIFY(!QFileInfo::exists(backup.filePath("【重要】_【重要】_old.pdf")));
    QVERIFY(t.view.finishPickingButton->isEnabled());
    QVERIFY(t.browser().fileListOpen());
    QVERIFY(!t.fileSetA.isEnabled() && !t.fileSetS.isEnabled());
    // The separator of the run stays until "完了".
    t.view.separatorChoices->button(1)->click();
    QCOMPARE(t.view.separatorChoices->checkedId(), 0);
    QCOMPARE(t.view.Dlmt_Str, QString("_"));
    t.view.finishPickingButton->click();
    QVERIFY(t.view.filesBeforeList->count() == 0 && t.view.filesAfterList->count() == 0);
    QVERIFY(!t.view.finishPickingButton->isEnabled() && !t.view.runBackupButton->isEnabled());
    QVERIFY(!t.browser().fileListOpen());
    QVERIFY(!t.fileSetA.isEnabled() && !t.fileSetS.isEnabled());
    QCOMPARE(t.listOnOff.toolTip(), QString("フォルダーを開きます"));
    t.view.separatorChoices->button(1)->click();
    QCOMPARE(t.view.Dlmt_Str, QString("-"));
    QVERIFY(prompt.shown.isEmpty());
}

void TstBackupView::overwriteAsksFirst()
{
    QTemporaryDir backup;
    writeFile(path("a.txt"), "new");
    writeFile(backup.filePath("a.txt"), "old");
    Tool t(dir->path());
    t.view.Backup_HolderPath = backup.path();
    t.openList(1);
    t.pick("a.txt");
    prompt.answers.enqueue(Prompt::Answer::No);
    t.view.runBackup();
    QCOMPARE(prompt.texts(), QStringList{"同一ファイルが存在します、上書きしますか？"});
    QCOMPARE(readFile(backup.filePath("a.txt")), QByteArray("old"));
    QCOMPARE(items(t.view.filesBeforeList), QStringList{"a.txt"});
    QCOMPARE(t.status[2], QString("【1/1件】　処理しました"));
    // Names left over can be run again.
    QVERIFY(t.view.runBackupButton->isEnabled());
    prompt.answers.enqueue(Prompt::Answer::Yes);
    t.view.runBackup();
    QCOMPARE(readFile(backup.filePath("a.txt")), QByteArray("new"));
    QCOMPARE(items(t.view.filesAfterList), QStringList{"a.txt"});
    QVERIFY(t.view.filesBeforeList->count() == 0 && !t.view.runBackupButton->isEnabled());

    // The backup folder being the current one, options off: one file, left whole.
    t.view.finishPicking();
    t.view.Backup_HolderPath = dir->path();
    t.openList(1);
    t.pick("a.txt");
    prompt.shown.clear();
    t.view.runBackup();
    QVERIFY(prompt.shown.isEmpty());
    QCOMPARE(readFile(path("a.txt")), QByteArray("new"));
    QVERIFY(t.status[2].startsWith("【1/1件】　") && t.status[2].contains("同じファイル"));
    QCOMPARE(items(t.view.filesBeforeList), QStringList{"a.txt"});
}

void TstBackupView::runRefusedWithoutBackupFolder()
{
    writeFile(path("a.txt"));
    Tool t(dir->path());
    t.openList(1);
    t.pick("a.txt");
    for (const QString &folder : {QString(), path("gone")}) {
        prompt.shown.clear();
        t.view.Backup_HolderPath = folder;
        t.view.runBackup();
        QCOMPARE(prompt.shown.size(), 1);
        QVERIFY(prompt.shown[0].text.startsWith("Backup先のフォルダー"));
        QCOMPARE(items(t.view.filesBeforeList), QStringList{"a.txt"});
        QCOMPARE(t.view.filesAfterList->count(), 0);
    }
}

void TstBackupView::emptyIdentifierStillCopies()
{
    QTemporaryDir backup;
    writeFile(path("report"), "R");
    Tool t(dir->path());
    t.view.Backup_HolderPath = backup.path();
    t.view.identifierBox->setEditText("");
    t.view.footerDateBox->setChecked(true);
    t.view.footerDateToggled();
    t.view.footerDateEdit->setDate(QDate(2026, 1, 31));
    t.openList(1);
    t.pick("report");
    t.view.runBackup();
    QCOMPARE(items(t.view.filesAfterList), QStringList{"report_20260131"});
    QCOMPARE(readFile(backup.filePath("report_20260131")), QByteArray("R"));
}

void TstBackupView::identifierBox()
{
    Tool t(dir->path());
    TDBBackupView &v = t.view;
    // No history file: the built-in entries and an empty text.
    QCOMPARE(v.RNK_History, (QStringList{"【完了】", "【重要】", "【保護】", ""}));
    QCOMPARE(v.identifierBox->currentText(), QString());
    v.headerMarkBox->setChecked(true);
    v.headerMarkToggled();
    QLineEdit *edit = v.identifierBox->lineEdit();
    // Enter removes blanks and underscores and puts the text first; the box adds nothing itself.
    v.identifierBox->setEditText(" 社_外 秘＿ ");
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(v.RNK_History.first(), QString("社外秘"));
    QCOMPARE(v.identifierBox->currentText(), QString("社外秘"));
    QCOMPARE(v.identifierBox->count(), 5);
    QCOMPARE(v.RNK_History.count("社外秘"), 1);
    // Leaving the box keeps the text as typed.
    v.identifierBox->setEditText("a_b c");
    v.identifierLeft();
    QCOMPARE(v.RNK_History.first(), QString("a_b c"));
    // Picking an entry, then Enter on an empty text removes that entry.
    const int at = int(v.RNK_History.indexOf("【保護】"));
    v.identifierBox->setCurrentIndex(at);
    v.identifierPicked(at);
    v.identifierBox->setEditText("");
    QTest::keyClick(edit, Qt::Key_Return);
    QVERIFY(!v.RNK_History.contains("【保護】"));
    // Twenty-one identifiers keep the newest twenty.
    for (int i = 1; i <= 21; ++i) {
        v.identifierBox->setEditText(QString("id%1").arg(i));
        QTest::keyClick(edit, Qt::Key_Return);
    }
    QCOMPARE(v.RNK_History.size(), 20);
    QCOMPARE(v.RNK_History.first(), QString("id21"));
    QCOMPARE(v.identifierBox->count(), 20);
    QVERIFY(prompt.shown.isEmpty());
    v.identifierBox->setEditText("安全第一");
    QCOMPARE(prompt.texts(), QStringList{"安全は使いません"});
    QCOMPARE(v.identifierBox->currentText(), QString("安全第一"));
    BackupToolState saved;
    v.saveState(saved);
    QCOMPARE(saved.rnkNames, v.RNK_History);
}

void TstBackupView::maskMemoRefusesEmptyMasks()
{
    Tool t(dir->path());
    t.view.fileMaskMemo->setPlainText(" ;\n ;; ");
    QCOMPARE(prompt.texts(), QStringList{"マスク設定を入力してください"});
    QVERIFY(t.view.fileMaskMemo->toPlainText().isEmpty());
    prompt.shown.clear();
    t.view.fileMaskMemo->setPlainText("*.pdf\n*.js\n");
    QVERIFY(prompt.shown.isEmpty());
    QVERIFY(t.view.MatchFileMask("x.js"));
    QVERIFY(!t.view.MatchFileMask("x.json"));
    BackupToolState s;
    t.view.saveState(s);
    QCOMPARE(s.mskList, (QStringList{"*.pdf", "*.js"}));
}

void TstBackupView::memoNeedsRoom()
{
    Tool t(dir->path());
    t.view.scale = 1.5;   // 144 dpi: the panel needs Trunc(1.5 × 348) = 522 pixels
    for (auto [height, shown] : {std::pair{521, false}, std::pair{522, true}, std::pair{300, false}}) {
        t.view.namingPanel->resize(200, height);
        t.view.namingPanelResized();
        QCOMPARE(!t.view.fileMaskMemo->isHidden(), shown);
    }
}

void TstBackupView::optionsEnableTheirControls()
{
    BackupToolState s;
    s.chkBx9 = true;
    s.rGroup4 = 2;
    Tool t(dir->path(), s);
    TDBBackupView &v = t.view;
    QVERIFY(!v.identifierBox->isEnabled());
    QVERIFY(v.separatorGroup->isEnabled() && v.footerDateEdit->isEnabled());
    QCOMPARE(v.footerDateEdit->date(), QDate::currentDate());
    QCOMPARE(v.Dlmt_Str, QString(" "));
    v.footerDateBox->setChecked(false);
    v.footerDateToggled();
    QVERIFY(!v.separatorGroup->isEnabled() && !v.footerDateEdit->isEnabled());
    v.headerMarkBox->setChecked(true);
    v.headerMarkToggled();
    QVERIFY(v.separatorGroup->isEnabled() && v.identifierBox->isEnabled());
    QCOMPARE(v.footerDateEdit->displayFormat(), QString("yyyyMMdd"));
}

void TstBackupView::mainWindowKeepsTheToolsState()
{
    TestEnv env;
    QDir().mkpath(env.individual());
    QDir(dir->path()).mkpath("home/sub");
    TestEnv::writeFile(env.individual() + "/Quernal.ini",
                       "[Condition]\r\nViewStyleNum=3\r\nMSKFlg=1\r\nChkBx8=1\r\nRGroup4=1\r\nHomePath=" +
                           path("home").toUtf8() + "\r\n[Window]\r\nTreeViewSW=0\r\n[sListView]\r\nColumnNum=16\r\nColumnW1=123\r\n");
    TestEnv::writeFile(env.individual() + "/$MSK_List.Txt", "\xEF\xBB\xBF*.fdb\r\n");
    TestEnv::writeFile(env.individual() + "/$RNK_Name.Txt", "\xEF\xBB\xBF" "ID1\r\nID2\r\n");
    {
        TFrmQuernal w(QStringList{}, env.programDir());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        TDBBackupView &v = *w.backup().view();
        TFolderBrowser &b = *v.Browser;
        QCOMPARE(b.rootFolder(), path("home"));
        QCOMPARE(b.vStyleNum, 3);
        QVERIFY(b.btnReport->isChecked());
        QVERIFY(b.sTreeView->isHidden());
        QVERIFY(v.fileMaskBox->isChecked());
        QCOMPARE(v.fileMaskMemo->toPlainText(), QString("*.fdb"));
        QCOMPARE(v.identifierBox->currentText(), QString("ID1"));
        QCOMPARE(v.Dlmt_Str, QString("-"));
        QCOMPARE(b.sColumnWidth.value(0), 123);
        // Opening the view opens the list: the details with the kept widths.
        w.action("DBBackup")->trigger();
        QVERIFY(b.fileListOpen());
        QCOMPARE(static_cast<QTreeView *>(b.sListView())->columnWidth(0), 123);
        v.fileMaskMemo->setPlainText("*.pdf");
        b.ViewStyleClick(1);
        // A false home flag lasts one run: this run's home is not saved.
        QVERIFY(b.setCurrentFolder(path("home/sub")));
        b.setHomeFolder();
        QCOMPARE(b.Home_HolderPath, path("home/sub"));
        b.Home_ShowFlg = false;
        w.close();
    }
    IniFile ini;
    QVERIFY(ini.load(env.individual() + "/Quernal.ini"));
    QCOMPARE(ini.readInteger("Condition", "ViewStyleNum", -1), 1);
    QCOMPARE(ini.readBool("Window", "TreeViewSW", true), false);
    QCOMPARE(ini.readBool("Condition", "HomeFlg", false), true);
    QCOMPARE(ini.readString("Condition", "HomePATH", "unchanged"), path("home"));
    QCOMPARE(ini.readInteger("Condition", "RGroup4", -1), 1);
    QCOMPARE(TestEnv::readFile(env.individual() + "/$MSK_List.Txt"), QByteArray("\xEF\xBB\xBF*.pdf\r\n"));
    QCOMPARE(TestEnv::readFile(env.individual() + "/$RNK_Name.Txt"), QByteArray("\xEF\xBB\xBF" "ID1\r\nID2\r\n"));
}

// Opening the view shows the tree and the file list of the home folder without
// further clicks, and the connection fields hold the store in use.
void TstBackupView::openingTheViewShowsTheFolderAndTheStore()
{
    TestEnv env;
    QDir().mkpath(env.individual());
    QDir(dir->path()).mkpath("home/a");
    QDir(dir->path()).mkpath("home/b");
    writeFile(path("home/f.txt"));
    QDir(dir->path()).mkpath("other/.c");
    TestEnv::writeFile(env.individual() + "/Quernal.ini",
                       "[Condition]\r\nHomePath=" + path("home").toUtf8() + "\r\n[Window]\r\nTreeViewSW=1\r\n"
                       "[MailDB]\r\nServer=\r\nDBPath=" + path("missing.fdb").toUtf8() + "\r\n");
    TFrmQuernal w(QStringList{}, env.programDir());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    TDBBackupView &v = *w.backup().view();
    TFolderBrowser &b = *v.Browser;
    w.action("DBBackup")->trigger();
    QVERIFY(!b.sTreeView->isHidden());
    QVERIFY(b.sTreeView->isVisible());
    auto treeRows = [&] { return b.sTreeView->model()->rowCount(b.sTreeView->rootIndex()); };
    QTRY_COMPARE_WITH_TIMEOUT(treeRows(), 2, 10000);
    QVERIFY(b.fileListOpen());
    QTRY_COMPARE_WITH_TIMEOUT(b.fileListEntries().size(), 3, 10000);
    QCOMPARE(b.fileListButton->toolTip(), QString("フォルダーを閉じます"));
    // A new root fills both again; a folder holding only hidden folders (a new home) shows them in both.
    prompt.folderAnswers.enqueue(path("other"));
    b.btnBrowseClick();
    QTRY_COMPARE_WITH_TIMEOUT(treeRows(), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(b.fileListEntries(), QStringList{".c"}, 10000);
    // The store in use is what 接続check starts from; an emptied field says why it is refused.
    QCOMPARE(v.storeFileEdit->text(), path("missing.fdb"));
    QCOMPARE(v.hostEdit->text(), QString());
    v.storeFileEdit->clear();
    v.checkConnection();
    QCOMPARE(prompt.texts().last(), QString("Data Base 接続NG!!\r\nDBファイルが指定されていません"));
    w.close();
}

QTEST_MAIN(TstBackupView)
// A second start hands its files over while a backup runs: they wait, and
// the end of the run takes them in (they used to wait for ever).
void TstBackupView::filesHandedOverDuringARunAreTakenInAfterIt()
{
    TestEnv env;
    QDir().mkpath(env.individual());
    QDir(dir->path()).mkpath("home");
    TestEnv::writeFile(env.individual() + "/Quernal.ini", "[Condition]\r\nHomePath=" + path("home").toUtf8() + "\r\n");
    QTemporaryDir backup;
    writeFile(path("home/a.txt"), "new");
    writeFile(backup.filePath("a.txt"), "old");
    const QString mail = path("handed.eml");
    writeFile(mail, "Message-Id: <handed@example.jp>\r\nDate: Thu, 10 Dec 2026 09:00:00 +0900\r\nSubject: s\r\n\r\nb\r\n");

    TFrmQuernal w(QStringList{}, env.programDir());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The overwrite question comes in the middle of the run: the files arrive then.
    struct HandOver : ScriptedPrompt
    {
        std::function<void()> during;
        Answer question(const QString &text, bool defaultYes) override
        {
            if (during)
                std::exchange(during, nullptr)();
            return ScriptedPrompt::question(text, defaultYes);
        }
    } handOver;
    bool wasRunning = false;
    handOver.during = [&] {
        wasRunning = w.backup().view()->running();
        w.intake().openMessageFiles({mail});
    };
    handOver.answers.enqueue(Prompt::Answer::No);
    Prompt::install(&handOver);
    TDBBackupView &v = *w.backup().view();
    w.action("DBBackup")->trigger();
    v.Backup_HolderPath = backup.path();
    QTRY_COMPARE_WITH_TIMEOUT(v.Browser->fileListEntries().size(), 1, 10000);
    QVERIFY(v.Browser->selectEntry("a.txt"));
    w.action("FileSetS")->trigger();
    QCOMPARE(v.filesBeforeList->count(), 1);
    v.runBackup();
    QVERIFY(wasRunning);
    QCOMPARE(w.messagePage().Edit[0]->text(), QString());   // nothing was taken in during the run
    QTRY_COMPARE_WITH_TIMEOUT(w.messagePage().Edit[0]->text(), QString("<handed@example.jp>"), 10000);
    Prompt::install(&prompt);
}

#include "tst_backupview.moc"
