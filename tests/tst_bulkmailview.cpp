// The bulk-mail view in the main window: switching it, the address list's
// buttons and messages, the sender fields, the body with its placeholders,
// files edited outside, attachments, printing, and what survives a restart.
#include "IniFile.h"
#include "RtfDocument.h"
#include "ScriptedPrompt.h"
#include "TDBBackupView.h"
#include "TFolderBrowser.h"
#include "TFileAssociationDetails.h"
#include "TFrmQuernal.h"
#include "MessagePageView.h"
#include "WindowParts.h"
#include "TMailSenderView.h"
#include "TestEnv.h"
#include "TextCodec.h"
#include "WindowFixture.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QTextBlock>
#include <QTextEdit>
#include <QProgressBar>
#include <QSplitter>
#include <QTreeView>
#include <QtTest>

// WindowFixture supplies env, prompt, newWindow, part and the home setup. prompt answers dialogs
// from queues filled in advance (answers, fileAnswers, printFiles) and records in shown what was
// displayed. Every test opens its own window.
class TstBulkMailView : public QObject, public WindowFixture
{
    Q_OBJECT
private slots:
    // Each test gets a fresh home with a folder, and cleanup removes it, so the settings and list
    // files of one test never reach the next.
    void init();
    void cleanup();
    void switchingTheView();
    void addingAndDeleting();
    void addedEntriesLeaveTheFieldAndOddOnesAreRefused();
    void attachmentPanelNarrowsStepByStep();
    void everyViewFits_data();
    void everyViewFits();
    void clearingAsksFirst();
    void upAndDownFollowTheSelection();
    void checkAllToggles();
    void loadingAndSavingTheList();
    void senderFieldsFollowTheirRules();
    void outsideEditArrivesAndSurvivesExit();
    void ownSavesAreNoOutsideEdits();
    void fieldsStayOnOneLine();
    void unchangedFilesAreNotRewritten();
    void stateSurvivesARestart();
    void windowsBodyOpensWithItsText();
    void bodySavedAsTxtIsRichText();
    void placeholdersInsertedAtTheCaret();
    void attachmentsKeepPathsAndIcons();
    void droppedFoldersAreRefused();
    void printingTheBody();
    void fontBarActsOnTheBody();
    void screenshots();

private:
    // Shows the window and waits for it to be exposed, but only warns if it is not, so tests that
    // do not need exposure still run.
    std::unique_ptr<TFrmQuernal> open();
    // close() comes first so the window's close handling runs before reset() destroys it. Tests
    // read Quernal.ini and the $Mail files only after this, to see what closing wrote.
    void closeWindow(std::unique_ptr<TFrmQuernal> &w);
    // Path in the individual folder, where Quernal.ini and the $Mail files are read and written.
    QString file(const QString &name) const { return env->individual() + "/" + name; }
};

void TstBulkMailView::init()
{
    setUpWindowHome(Home::WithFolder);
}

void TstBulkMailView::cleanup()
{
    tearDownWindowHome();
}

std::unique_ptr<TFrmQuernal> TstBulkMailView::open()
{
    auto w = newWindow();
    w->show();
    if (!QTest::qWaitForWindowExposed(w.get()))
        qWarning("window not exposed");
    return w;
}

void TstBulkMailView::closeWindow(std::unique_ptr<TFrmQuernal> &w)
{
    w->close();
    w.reset();
}

void TstBulkMailView::switchingTheView()
{
    auto w = open();
    TMailSenderView *v = w->bulkMail().view();
    auto *pc = w->findChild<QTabWidget *>("PageControl1");
    QWidget *sheet8 = w->findChild<QWidget *>("TabSheet8");
    QWidget *sheet7 = w->findChild<QWidget *>("TabSheet7");
    QCOMPARE(v->objectName(), QString("Panel17"));
    QVERIFY(!v->isVisible());
    QCOMPARE(w->action("MLSender")->text(), QString("メールの一斉送信 (&S)"));
    w->action("DBBackup")->setChecked(true);
    pc->setTabVisible(pc->indexOf(sheet7), true);
    part<QLabel>(*w, "StatusBar1Panel0")->setText("x");
    part<QLabel>(*w, "StatusBar1Panel2")->setText("y");

    w->action("MLSender")->trigger();
    QVERIFY(w->action("MLSender")->isChecked());
    QVERIFY(v->isVisible());
    QVERIFY(!part<QTextEdit>(*w, "Editor")->isVisible());
    QVERIFY(pc->isTabVisible(pc->indexOf(sheet8)));
    QCOMPARE(pc->currentWidget(), sheet8);
    // The sender fields panel is 98 pixels high once the view is shown.
    QCOMPARE(v->senderFieldsPanel->height(), 98);
    QVERIFY(!w->bulkMail().dropsAccepted());
    QVERIFY(v->attachmentDropEnabled);
    QVERIFY(!w->action("DBBackup")->isChecked());
    QVERIFY(!pc->isTabVisible(pc->indexOf(sheet7)));
    QCOMPARE(w->messageView().statusText(0), QString());
    QCOMPARE(w->messageView().statusText(2), QString());
    QCOMPARE(v->sendWayPages->tabText(0), QString("メーラー送信"));
    QCOMPARE(v->sendWayPages->tabText(1), QString("ダイレクト送信"));

    w->action("MLSender")->trigger();
    QVERIFY(!w->action("MLSender")->isChecked());
    QVERIFY(!v->isVisible());
    QVERIFY(part<QTextEdit>(*w, "Editor")->isVisible());
    QVERIFY(!pc->isTabVisible(pc->indexOf(sheet8)));
    QVERIFY(w->bulkMail().dropsAccepted());
    QVERIFY(!v->attachmentDropEnabled);
    // Neither switch shows any message.
    QVERIFY(prompt.shown.isEmpty());
}

void TstBulkMailView::addingAndDeleting()
{
    auto w = open();
    TMailSenderView *v = w->bulkMail().view();
    w->action("MLSender")->trigger();
    v->senderAddressEdit->setText("me@example.jp");
    QVERIFY(!v->addAddressButton->isEnabled());
    QCOMPARE(v->addressEdit->placeholderText(), QString("”宛先名\" <メールアドレス>"));
    for (const char *t : {"me@example.jp", " \"山田\" <y@example.jp> ", "y@example.jp", "　", "\"山田\" <y@example.jp>"}) {
        v->addressEdit->setText(QString::fromUtf8(t));
        QTest::mouseClick(v->addAddressButton, Qt::LeftButton);
    }
    QVERIFY(v->addAddressButton->isEnabled());   // nothing disables it again
    QCOMPARE(v->Addresses.texts(), (QStringList{"me@example.jp", "\"山田\" <y@example.jp>", "y@example.jp"}));

    // Del with nothing selected takes entry 0: here the own address, which stays.
    QVERIFY(!v->deleteAddressButton->isEnabled());
    v->addressList->setFocus();
    // Entering the list is what enables Del.
    v->addressListEntered();
    QVERIFY(v->deleteAddressButton->isEnabled());
    // With nothing selected the target is entry 0, which equals the sender address, so it is
    // refused with a message and the count stays 3.
    v->removeAddress();
    QCOMPARE(prompt.texts(), QStringList{"My MailAddressは削除できません"});
    QCOMPARE(v->Addresses.count(), 3);
    QVERIFY(v->deleteAddressButton->isEnabled());

    // Clicking an entry copies it into the input field; Del removes it.
    const QModelIndex second = v->Addresses.index(1);
    v->addressList->selectionModel()->select(second, QItemSelectionModel::ClearAndSelect);
    // addressListClicked copies the selected entry into the input field.
    v->addressListClicked();
    QCOMPARE(v->addressEdit->text(), QString("\"山田\" <y@example.jp>"));
    v->removeAddress();
    QCOMPARE(v->Addresses.texts(), (QStringList{"me@example.jp", "y@example.jp"}));
    // Emptying the input field clears the selection.
    v->addressList->selectionModel()->select(v->Addresses.index(1), QItemSelectionModel::ClearAndSelect);
    // Clearing the input field clears the selection in the list.
    v->addressEdit->clear();
    QVERIFY(v->addressList->selectionModel()->selectedIndexes().isEmpty());
}

void TstBulkMailView::addedEntriesLeaveTheFieldAndOddOnesAreRefused()
{
    auto w = open();
    TMailSenderView *v = w->bulkMail().view();
    w->action("MLSender")->trigger();
    // Added: the field is empty for the next one, which is then not glued to it.
    QTest::keyClicks(v->addressEdit, "a@example.jp");
    QTest::mouseClick(v->addAddressButton, Qt::LeftButton);
    QCOMPARE(v->addressEdit->text(), QString());
    QTest::keyClicks(v->addressEdit, "b@example.jp");
    QTest::mouseClick(v->addAddressButton, Qt::LeftButton);
    QCOMPARE(v->Addresses.texts(), (QStringList{"a@example.jp", "b@example.jp"}));
    QVERIFY(prompt.shown.isEmpty());
    // Read as the sending would, this is another address than it shows: refused, saying why, and kept for mending.
    const QString odd = QString::fromUtf8("\"太郎\" <taro@example.com>not-an-address");
    // The refusal message is "この宛先は追加できません: ", the entry, CR LF, and then the reason
    // AddressEntryProblem gives. The field keeps the entry.
    v->addressEdit->setText(odd);
    QTest::mouseClick(v->addAddressButton, Qt::LeftButton);
    QCOMPARE(v->Addresses.count(), 2);
    QCOMPARE(prompt.texts(), QStringList{"この宛先は追加できません: " + odd +
                                         "\r\n\">\" の後ろに余計な文字があります: not-an-address"});
    QCOMPARE(v->addressEdit->text(), odd);
}

// Dragging the splitter narrows the attachment panel through its button
// steps; it never jumps to nothing.
void TstBulkMailView::attachmentPanelNarrowsStepByStep()
{
    // The window is enlarged to 1200x800 and shown again, and the test waits for exposure before
    // any splitter width is measured.
    auto w = open();
    TMailSenderView *v = w->bulkMail().view();
    w->resize(1200, 800);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    w->action("MLSender")->trigger();
    // The attachment panel's parent is the splitter, and handle 1 is the one before the panel.
    auto *split = qobject_cast<QSplitter *>(v->attachmentPanel->parentWidget());
    QVERIFY(split);
    QSplitterHandle *handle = split->handle(1);
    // Moves the handle right by the current width minus the target. For example, a 300-pixel panel
    // dragged to 250 moves the handle 50 pixels right. The width is measured again on each call.
    auto dragTo = [&](int attachmentWidth) {
        const int now = v->attachmentPanel->width();
        const QPoint from = handle->rect().center();
        QTest::mousePress(handle, Qt::LeftButton, {}, from);
        QTest::mouseMove(handle, from + QPoint(now - attachmentWidth, 0));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, from + QPoint(now - attachmentWidth, 0));
        QApplication::processEvents();
    };
    dragTo(250);
    // Up to 4 pixels of difference from the target are allowed.
    QVERIFY2(qAbs(v->attachmentPanel->width() - 250) <= 4, qPrintable(QString::number(v->attachmentPanel->width())));
    QVERIFY(v->addAttachmentsButton->isVisible() && v->deleteAttachmentButton->isVisible());
    // At 170 the add button is hidden while delete stays. At 120 both are hidden, but the panel
    // keeps a width above zero.
    dragTo(170);
    QVERIFY2(qAbs(v->attachmentPanel->width() - 170) <= 4, qPrintable(QString::number(v->attachmentPanel->width())));
    QVERIFY(!v->addAttachmentsButton->isVisible() && v->deleteAttachmentButton->isVisible());
    dragTo(120);
    QVERIFY2(v->attachmentPanel->width() > 0, qPrintable(QString::number(v->attachmentPanel->width())));
    QVERIFY(!v->addAttachmentsButton->isVisible() && !v->deleteAttachmentButton->isVisible());
    // The address list's header gives way the same way.
    QVERIFY(v->addressListHeader->width() > 0);
}

// At 1024×768 the window takes that size with either view on, and the
// named controls lie wholly in what is shown.
void TstBulkMailView::everyViewFits_data()
{
    // The default window size, the size the comment above names, and a large one.
    QTest::addColumn<QSize>("size");
    QTest::newRow("default 960x720") << QSize(960, 720);
    QTest::newRow("1024x768") << QSize(1024, 768);
    QTest::newRow("1920x1080") << QSize(1920, 1080);
}

void TstBulkMailView::everyViewFits()
{
    QFETCH(QSize, size);
    auto w = open();
    TMailSenderView *v = w->bulkMail().view();
    // Returns an empty string when the control is visible and lies inside every ancestor.
    // Otherwise it returns a text naming the control, the ancestor and both rectangles in window
    // coordinates, which QVERIFY2 prints.
    auto shown = [&](QWidget *c) {
        if (!c->isVisible())
            return QString(c->objectName() + " hidden");
        // Every ancestor up to the window clips it (a scroll area's viewport
        // among them, which its scroll bars narrow): it must lie inside each.
        const QRect r(c->mapTo(w.get(), QPoint(0, 0)), c->size());
        for (QWidget *p = c->parentWidget(); p; p = p->parentWidget()) {
            const QRect pr(p->mapTo(w.get(), QPoint(0, 0)), p->size());
            if (!pr.contains(r))
                return QString("%1 %2,%3 %4x%5 outside %6 %7,%8 %9x%10")
                    .arg(c->objectName()).arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height())
                    .arg(p->objectName()).arg(pr.x()).arg(pr.y()).arg(pr.width()).arg(pr.height());
            // Rectangles are mapped to the window, so the walk ends at the window.
            if (p == w.get())
                break;
        }
        return QString();
    };
    // A button shows its whole caption.
    auto whole = [](QAbstractButton *b) {
        return b->width() >= b->fontMetrics().horizontalAdvance(b->text()) ? QString()
                                                                          : b->text() + " cut short";
    };
    w->action("MLSender")->trigger();
    w->resize(size);
    QApplication::processEvents();
    QCOMPARE(w->size(), size);
    // The SMTP page (1) is checked first, then page 0. SMTP controls join the named list only on
    // page 1, since they are hidden on page 0.
    for (int page : {1, 0}) {
        v->sendWayPages->setCurrentIndex(page);
        QApplication::processEvents();
        QList<QWidget *> named{v->deleteAttachmentButton, v->addressList, v->addressEdit, v->addAddressButton, v->attachmentList,
                               v->senderAddressEdit, v->subjectEdit, v->senderNameEdit, v->editBodyButton};
        if (page == 1)
            named << v->smtpHostEdit << v->smtpPortEdit << v->smtpUserEdit << v->smtpPasswordEdit << v->savePasswordButton << v->sendBySmtpButton
                  << v->sendProgress << v->stopSendingButton;
        for (QWidget *c : named)
            QVERIFY2(shown(c).isEmpty(), qPrintable(shown(c)));
        for (QPushButton *b : {v->editBodyButton, v->sendBySmtpButton, v->savePasswordButton, v->stopSendingButton})
            QVERIFY2(whole(b).isEmpty(), qPrintable(whole(b)));
        // The list headers' captions are whole: each shown button inside its
        // panel and as wide as its caption, the titles not squeezed.
        for (QWidget *row : {v->addressListHeader, v->attachmentHeader, v->senderFieldsPanel}) {
            for (QPushButton *btn : row->findChildren<QPushButton *>()) {
                if (!btn->isVisible())
                    continue;
                QVERIFY2(shown(btn).isEmpty(), qPrintable(shown(btn)));
                QVERIFY2(whole(btn).isEmpty(), qPrintable(whole(btn)));
            }
            // A label must be at least as wide as its size hint.
            for (QLabel *l : row->findChildren<QLabel *>())
                QVERIFY2(l->width() >= l->sizeHint().width(), qPrintable(l->text()));
        }
    }
    // The backup view is checked at the same size, and the window must still keep that size.
    w->action("DBBackup")->trigger();
    w->resize(size);
    QApplication::processEvents();
    QCOMPARE(w->size(), size);
    TDBBackupView *b = w->backup().view();
    for (QWidget *c : QList<QWidget *>{b->storeFileEdit, b->hostEdit, b->checkConnectionButton, b->backupFolderEdit, b->chooseBackupFolderButton,
                                                       b->backupFolderLabel, b->fileMaskBox, b->runBackupButton, b->finishPickingButton})
        QVERIFY2(shown(c).isEmpty(), qPrintable(shown(c)));
    // The folder tree is wide enough to read: a quarter of the view at least.
    QTreeView *tree = b->Browser->sTreeView;
    QVERIFY(tree->isVisible());
    // Multiplying the tree width by 4 avoids a division: the tree must be at least a quarter of
    // the view's width.
    QVERIFY2(tree->width() * 4 >= b->width(),
             qPrintable(QString("tree %1 of %2").arg(tree->width()).arg(b->width())));
}

// One answer is queued for each of the three clears. "No" declines the first, so all three entries
// stay. The second keeps only the sender address and unchecks it. The third runs with no sender
// address and empties the list.
void TstBulkMailView::clearingAsksFirst()
{
    auto w = open();
    TMailSenderView *v = w->bulkMail().view();
    v->Addresses.replace({"a@x", "me@x", "b@x"}, {true, true, true});
    v->senderAddressEdit->setText("me@x");
    for (const auto &x : {Prompt::Answer::No, Prompt::Answer::Yes, Prompt::Answer::Yes})
        prompt.answers.enqueue(x);
    v->clearAddresses();
    QCOMPARE(v->Addresses.count(), 3);
    QCOMPARE(prompt.shown.first().text,
             QString("※（My MailAddress）を除く全てのリストを削除します。\r\n処理を行いますか？"));
    QVERIFY(prompt.shown.first().isQuestion);
    v->clearAddresses();
    QCOMPARE(v->Addresses.texts(), QStringList{"me@x"});
    QCOMPARE(v->Addresses.checks(), QList<bool>{false});
    // With no sender address the list is left empty.
    v->senderAddressEdit->clear();
    v->clearAddresses();
    QCOMPARE(v->Addresses.count(), 0);
}

void TstBulkMailView::upAndDownFollowTheSelection()
{
    auto w = open();
    TMailSenderView *v = w->bulkMail().view();
    v->Addresses.replace({"a", "b", "c"}, {false, true, false});
    // Selects a row and calls addressListClicked, as a click would, so the Up and Down buttons are
    // updated.
    auto select = [&](int row) {
        v->addressList->selectionModel()->select(v->Addresses.index(row), QItemSelectionModel::ClearAndSelect);
        v->addressListClicked();
    };
    select(0);
    QVERIFY(!v->moveUpButton->isEnabled());
    QVERIFY(v->moveDownButton->isEnabled());
    select(1);
    // Trace: "b" at 1 moves up to give b,a,c, with its check mark at 0 and the selection following
    // it. Up is then disabled. Two moves down take "b" from 0 to 2: a,b,c, then a,c,b, and Down is
    // disabled.
    v->moveAddressUp();
    QCOMPARE(v->Addresses.texts(), (QStringList{"b", "a", "c"}));
    QCOMPARE(v->Addresses.checks(), (QList<bool>{true, false, false}));
    QCOMPARE(v->selectedEntry(), 0);
    QVERIFY(!v->moveUpButton->isEnabled());
    QVERIFY(v->moveDownButton->isEnabled());
    v->moveAddressDown();
    v->moveAddressDown();
    QCOMPARE(v->Addresses.texts(), (QStringList{"a", "c", "b"}));
    QCOMPARE(v->selectedEntry(), 2);
    QVERIFY(!v->moveDownButton->isEnabled());
    QVERIFY(v->moveUpButton->isEnabled());
}

// The caption decides what a toggle does. From "全解除" with marks {true,false}, toggling unchecks
// all and the caption becomes "全選択"; toggling again checks all. On an empty list the toggle
// changes nothing, the caption included.
void TstBulkMailView::checkAllToggles()
{
    auto w = open();
    TMailSenderView *v = w->bulkMail().view();
    QCOMPARE(v->checkAllButton->text(), QString("全解除"));
    QCOMPARE(v->checkAllButton->toolTip(), QString("全選択および選択解除をおこないます"));
    v->toggleAllChecks();   // an empty list: nothing happens
    QCOMPARE(v->checkAllButton->text(), QString("全解除"));
    v->Addresses.replace({"a", "b"}, {true, false});
    v->toggleAllChecks();
    QCOMPARE(v->Addresses.checks(), (QList<bool>{false, false}));
    QCOMPARE(v->checkAllButton->text(), QString("全選択"));
    v->toggleAllChecks();
    QCOMPARE(v->Addresses.checks(), (QList<bool>{true, true}));
    QCOMPARE(v->checkAllButton->text(), QString("全解除"));
}

// Three file answers are queued. The first, not UTF-8, is refused with a message and the list
// kept. The second replaces the list with unchecked entries and sets LData_Path to its folder. The
// third names the file to save.
void TstBulkMailView::loadingAndSavingTheList()
{
    auto w = open();
    TMailSenderView *v = w->bulkMail().view();
    v->Addresses.replace({"keep@x"}, {true});
    const QString dir = env->root() + "/lists";
    TestEnv::writeFile(dir + "/sjis.txt", "\x8E\x52\x93\x63 <y@x>\r\n");
    TestEnv::writeFile(dir + "/good.txt", "\xEF\xBB\xBF" "山田 <y@x>\r\nb@x\r\n");
    for (const QStringList &x : std::initializer_list<QStringList>{{dir + "/sjis.txt"}, {dir + "/good.txt"}, {dir + "/saved"}})
        prompt.fileAnswers.enqueue(x);
    v->loadAddressList();
    QCOMPARE(prompt.texts().last(), QString("utf-8文字コードセットで保存してください"));
    QCOMPARE(v->Addresses.texts(), QStringList{"keep@x"});
    v->loadAddressList();
    QCOMPARE(v->Addresses.texts(), (QStringList{"山田 <y@x>", "b@x"}));
    QCOMPARE(v->Addresses.checks(), (QList<bool>{false, false}));
    QCOMPARE(v->LData_Path, dir);
    QVERIFY(v->loadListButton->isEnabled());
    // Saving adds the default extension; check marks are not written.
    v->Addresses.setChecked(0, true);
    v->saveAddressList();
    QCOMPARE(TestEnv::readFile(dir + "/saved.txt"), QByteArray("\xEF\xBB\xBF" "山田 <y@x>\r\nb@x\r\n"));
}

// A blank sender name is ignored, and the last name is kept. The address and the subject accept
// empty text. On close the values go to the Connection section of Quernal.ini. The default "x" on
// MyMailAddress shows the key exists with an empty value rather than being absent.
void TstBulkMailView::senderFieldsFollowTheirRules()
{
    auto w = open();
    TMailSenderView *v = w->bulkMail().view();
    v->senderNameEdit->setText("山田 太郎");
    v->senderNameEdit->setText("   ");   // blanking keeps the last name
    QCOMPARE(v->Msg_FromNameStr, QString("山田 太郎"));
    v->senderAddressEdit->setText("me@x");
    v->senderAddressEdit->clear();           // the address and subject take empty too
    QCOMPARE(v->My_MailAddressStr, QString());
    v->subjectEdit->setText("ご案内");
    QCOMPARE(v->My_MailSubjectStr, QString("ご案内"));
    closeWindow(w);
    IniFile ini;
    QVERIFY(ini.load(file("Quernal.ini")));
    QCOMPARE(ini.readString("Connection", "FromName", ""), QString("山田 太郎"));
    QCOMPARE(ini.readString("Connection", "MyMailAddress", "x"), QString());
    QCOMPARE(ini.readString("Connection", "MyMailSubject", ""), QString("ご案内"));
}

// The list file written before opening is loaded when the window opens. The opener runs sh with a
// script that, one second later in the background, writes a two-line list to the path it is handed
// as its first argument.
void TstBulkMailView::outsideEditArrivesAndSurvivesExit()
{
    TestEnv::writeFile(file("$MailAddressList.txt"), "\xEF\xBB\xBF" "a@x\r\n");
    auto w = open();
    TMailSenderView *v = w->bulkMail().view();
    QCOMPARE(v->Addresses.texts(), QStringList{"a@x"});
    v->Addresses.setChecked(0, true);
    w->action("MLSender")->trigger();
    // A stand-in for xdg-open: it hands the file over and returns at once;
    // the "editor" saves a second later.
    w->opener().opener = "/bin/sh";
    w->opener().openerArguments = {"-c", "(sleep 1; printf '\\357\\273\\277a@x\\r\\nnew@x\\r\\n' > \"$1\") &", "sh"};
    v->editListExternally();
    QVERIFY(prompt.shown.isEmpty());
    QCOMPARE(v->Addresses.texts(), QStringList{"a@x"});   // read back before any edit
    QCOMPARE(v->checkAllButton->text(), QString("全選択"));
    // Polls for up to 10 s for the reload after the script writes. The reloaded entries are
    // unchecked.
    QTRY_COMPARE_WITH_TIMEOUT(v->Addresses.texts(), (QStringList{"a@x", "new@x"}), 10000);
    QCOMPARE(v->Addresses.checks(), (QList<bool>{false, false}));
    QVERIFY(v->editListButton->isEnabled());
    // On close the reloaded list is what stays in the file.
    closeWindow(w);
    QCOMPARE(TestEnv::readFile(file("$MailAddressList.txt")), QByteArray("\xEF\xBB\xBF" "a@x\r\nnew@x\r\n"));
}

// The list is saved through a path containing "/./", and the body is saved onto the watched rtf.
// During the wait, neither save may come back as an outside edit. The check marks stay, and the
// body keeps its revision and its undo history, so neither was reloaded.
void TstBulkMailView::ownSavesAreNoOutsideEdits()
{
    TestEnv::writeFile(file("$MailAddressList.txt"), "\xEF\xBB\xBF" "a@x\r\nb@x\r\n");
    auto w = open();
    TMailSenderView *v = w->bulkMail().view();
    w->action("MLSender")->trigger();   // the watches start with the view
    v->Addresses.replace({"a@x", "b@x", "c@x"}, {false, true, false});
    v->MEditor->setPlainText("本文");
    v->MEditor->textCursor().insertText("です");
    // "保存" of the list and of the body, each onto the file the view watches
    // (the list's through another spelling of its path).
    prompt.fileAnswers.enqueue({env->individual() + "/./$MailAddressList.txt"});
    v->saveAddressList();
    prompt.fileAnswers.enqueue({file("$MailBody.rtf")});
    v->saveBody();
    QCOMPARE(prompt.shown.size(), 2);   // the two save dialogs, no message
    const int revision = v->MEditor->document()->revision();
    // Long enough for a real watcher to report and settle (300 ms).
    QTest::qWait(1500);
    QCOMPARE(v->Addresses.checks(), (QList<bool>{false, true, false}));
    QCOMPARE(v->MEditor->document()->revision(), revision);
    QVERIFY(v->MEditor->document()->isUndoAvailable());
    // An outside edit after them is still seen.
    TestEnv::writeFile(file("$MailAddressList.txt"), "\xEF\xBB\xBF" "a@x\r\nd@x\r\n");
    // A later outside write is still reloaded.
    QTRY_COMPARE_WITH_TIMEOUT(v->Addresses.texts(), (QStringList{"a@x", "d@x"}), 10000);
}

// A CR LF pair becomes one blank ("Hello\r\nBcc" gives "Hello Bcc"). LF alone, the control
// character \x01 and U+2028 each become one blank, so "a\r\nb" followed by U+2028 and "c" gives "a
// b c".
void TstBulkMailView::fieldsStayOnOneLine()
{
    auto w = open();
    TMailSenderView *v = w->bulkMail().view();
    // Typed, pasted or set: line breaks and control characters become blanks.
    v->subjectEdit->setText("Hello\r\nBcc: victim@example.org");
    QCOMPARE(v->subjectEdit->text(), QString("Hello Bcc: victim@example.org"));
    QCOMPARE(v->My_MailSubjectStr, QString("Hello Bcc: victim@example.org"));
    v->senderNameEdit->clear();
    v->senderNameEdit->insert("Smith,\nJohn\x01");
    QCOMPARE(v->Msg_FromNameStr, QString("Smith, John "));
    for (QLineEdit *e : {v->addressEdit, v->senderAddressEdit, v->exchangerAccountEdit, v->smtpHostEdit, v->smtpPortEdit, v->smtpUserEdit, v->smtpPasswordEdit}) {
        e->setText(QString("a\r\nb") + QChar(0x2028) + "c");
        QCOMPARE(e->text(), QString("a b c"));
    }
    // What reaches the settings file is one line each.
    closeWindow(w);
    const QByteArray ini = TestEnv::readFile(env->individual() + "/Quernal.ini");
    // The subject's key line ends with CR LF right after the subject, so no part of it starts a
    // line of its own.
    QVERIFY(ini.contains("MyMailSubject=Hello Bcc: victim@example.org\r\n"));
    QVERIFY(!ini.contains("\r\nBcc"));
}

// Each block opens its own window and closes it before the files are checked. Opening and closing
// with nothing changed creates no file. Files changed outside while the view is off are left as
// they are. Changes made in the program are written.
void TstBulkMailView::unchangedFilesAreNotRewritten()
{
    {
        // Missing at start and not changed: not made.
        auto w = open();
        closeWindow(w);
        QVERIFY(!QFileInfo::exists(file("$MailAddressList.txt")));
        QVERIFY(!QFileInfo::exists(file("$MailBody.rtf")));
    }
    TestEnv::writeFile(file("$MailAddressList.txt"), "\xEF\xBB\xBF" "a@x\r\n");
    TestEnv::writeFile(file("$MailBody.rtf"), "{\\rtf1\\ansi body}");
    {
        // Changed outside while the program ran (the view off, so unseen): kept.
        auto w = open();
        TestEnv::writeFile(file("$MailAddressList.txt"), "\xEF\xBB\xBF" "outside@x\r\n");
        TestEnv::writeFile(file("$MailBody.rtf"), "{\\rtf1\\ansi outside}");
        closeWindow(w);
        QCOMPARE(TestEnv::readFile(file("$MailAddressList.txt")), QByteArray("\xEF\xBB\xBF" "outside@x\r\n"));
        QCOMPARE(TestEnv::readFile(file("$MailBody.rtf")), QByteArray("{\\rtf1\\ansi outside}"));
    }
    {
        // Changed here: written.
        auto w = open();
        w->bulkMail().view()->Addresses.add("b@x");
        // A cursor made on the document sits at its start, so the text goes before the loaded
        // body: "新しい本文outside".
        QTextCursor(w->bulkMail().view()->MEditor->document()).insertText("新しい本文");
        closeWindow(w);
        // The window loaded "outside@x" when it opened, so the written list is that entry plus
        // "b@x".
        QCOMPARE(TestEnv::readFile(file("$MailAddressList.txt")), QByteArray("\xEF\xBB\xBF" "outside@x\r\nb@x\r\n"));
        QCOMPARE(Rtf::plainText(TestEnv::readFile(file("$MailBody.rtf"))).trimmed(), QString("新しい本文outside"));
    }
}

// The first block sets the fields, the list and a body with a bold fragment, then closes. The
// second window must show all of them again, with the check marks and the bold.
void TstBulkMailView::stateSurvivesARestart()
{
    {
        auto w = open();
        TMailSenderView *v = w->bulkMail().view();
        v->senderNameEdit->setText("差出人");
        v->senderAddressEdit->setText("\"差出人\" <me@x>");
        v->subjectEdit->setText("件名です");
        v->Addresses.replace({"a@x", "\"乙\" <b@x>", "c@x"}, {true, false, true});
        QTextCursor c(v->MEditor->document());
        QTextCharFormat bold;
        bold.setFontWeight(QFont::Bold);
        c.insertText("拝啓 ", bold);
        c.insertText("[$ToName] 様", QTextCharFormat());
        closeWindow(w);
    }
    auto w = open();
    TMailSenderView *v = w->bulkMail().view();
    QCOMPARE(v->senderNameEdit->text(), QString("差出人"));
    QCOMPARE(v->My_MailAddressStr, QString("\"差出人\" <me@x>"));
    QCOMPARE(v->subjectEdit->text(), QString("件名です"));
    QCOMPARE(v->Addresses.texts(), (QStringList{"a@x", "\"乙\" <b@x>", "c@x"}));
    QCOMPARE(v->Addresses.checks(), (QList<bool>{true, false, true}));
    QCOMPARE(v->checkAllButton->text(), QString("全選択"));   // one restored unchecked
    QCOMPARE(v->MEditor->toPlainText(), QString("拝啓 [$ToName] 様"));
    const QTextBlock b = v->MEditor->document()->firstBlock();
    QCOMPARE(b.begin().fragment().text(), QString("拝啓 "));
    QVERIFY(b.begin().fragment().charFormat().fontWeight() >= QFont::Bold);
    // The view's ExpandPlaceholders takes the sender name, sender address, recipient address and
    // recipient name, and applies them to the body text: "[$ToName]" becomes "乙".
    QCOMPARE(v->ExpandPlaceholders("差出人", "me@x", "b@x", "乙"), QString("拝啓 乙 様"));
}

void TstBulkMailView::windowsBodyOpensWithItsText()
{
    // As the Windows program's rich edit control writes it: CP932 bytes under a
    // Japanese font, one word in red and bold.
    const QByteArray sjis = *TextCodec::encode(QString("いつもお世話になっております。"), "CP932");
    const QByteArray red = *TextCodec::encode(QString("重要"), "CP932");
    // Writes each byte as an RTF \'xx escape, two lowercase hex digits with a leading zero where
    // needed.
    auto hex = [](const QByteArray &b) {
        QByteArray out;
        for (char c : b)
            out += "\\'" + QByteArray::number(uchar(c), 16).rightJustified(2, '0');
        return out;
    };
    // The header declares code page 932 and charset 128, so the reader has to decode the \' bytes
    // as CP932 to get the text back. \cf1 picks colour 1 from the colour table (255,0,0), and \b
    // sets bold.
    const QByteArray rtf = "{\\rtf1\\ansi\\ansicpg932\\deff0\\nouicompat\\deflang1033\\deflangfe1041{\\fonttbl{\\f0\\fnil"
                           "\\fcharset128 Meiryo UI;}}\r\n{\\colortbl ;\\red255\\green0\\blue0;}\r\n"
                           "{\\*\\generator Riched20 10.0.19041}\\viewkind4\\uc1 \r\n\\pard\\f0\\fs18\\lang1041 " +
                           hex(sjis) + "\\par\r\n\\cf1\\b " + hex(red) + "\\cf0\\b0 [$ToName]\\par\r\n}\r\n";
    TestEnv::writeFile(file("$MailBody.rtf"), rtf);
    auto w = open();
    QTextEdit *e = w->bulkMail().view()->MEditor;
    QCOMPARE(e->toPlainText(), QString("いつもお世話になっております。\n重要[$ToName]"));
    // Block 1 starts with the red, bold word.
    const QTextFragment f = e->document()->findBlockByNumber(1).begin().fragment();
    QCOMPARE(f.text(), QString("重要"));
    QCOMPARE(f.charFormat().foreground().color(), QColor(255, 0, 0));
    QVERIFY(f.charFormat().fontWeight() >= QFont::Bold);
    closeWindow(w);
    // Not changed here: the Windows program's file stays as it was.
    QCOMPARE(TestEnv::readFile(file("$MailBody.rtf")), rtf);
}

// Three file answers are queued: the save target, a UTF-8 plain-text file, and the saved file
// again.
void TstBulkMailView::bodySavedAsTxtIsRichText()
{
    auto w = open();
    TMailSenderView *v = w->bulkMail().view();
    v->MEditor->setPlainText("本文～です");
    const QString dir = env->root() + "/bodies";
    QDir().mkpath(dir);
    TestEnv::writeFile(dir + "/plain.txt", "\xEF\xBB\xBF" "UTF-8の本文\r\n二行目");
    for (const QStringList &x : std::initializer_list<QStringList>{{dir + "/body.txt"}, {dir + "/plain.txt"}, {dir + "/body.txt"}})
        prompt.fileAnswers.enqueue(x);
    v->saveBody();
    // The body is saved as RTF even though the name ends in .txt.
    QVERIFY(Rtf::looksLikeRtf(TestEnv::readFile(dir + "/body.txt")));
    QCOMPARE(v->LData_Path, dir);
    v->chooseAndLoadBody();
    // A file that is not RTF is loaded as plain text, its mark dropped and CR LF read as a line
    // break.
    QCOMPARE(v->MEditor->toPlainText(), QString("UTF-8の本文\n二行目"));
    v->chooseAndLoadBody();
    // Loading the saved file brings back the text with "～" unchanged.
    QCOMPARE(v->MEditor->toPlainText(), QString("本文～です"));
    // Clearing asks first.
    for (const auto &x : {Prompt::Answer::No, Prompt::Answer::Yes})
        prompt.answers.enqueue(x);
    v->clearBody();
    QVERIFY(!v->MEditor->document()->isEmpty());
    v->clearBody();
    QVERIFY(v->MEditor->document()->isEmpty());
    QCOMPARE(prompt.shown.last().text, QString("メッセージの内容を削除します。\r\n処理を行いますか？"));
}

void TstBulkMailView::placeholdersInsertedAtTheCaret()
{
    auto w = open();
    TMailSenderView *v = w->bulkMail().view();
    // Positions 5 to 7 select "XX". InsertC1 replaces the selection with " [$ToName] ", keeping a
    // blank on each side, so the text is "Dear " + " [$ToName] " + ",".
    v->MEditor->setPlainText("Dear XX,");
    QTextCursor c = v->MEditor->textCursor();
    c.setPosition(5);
    c.setPosition(7, QTextCursor::KeepAnchor);
    v->MEditor->setTextCursor(c);
    w->action("InsertC1")->trigger();
    QCOMPARE(v->MEditor->toPlainText(), QString("Dear  [$ToName] ,"));
    w->action("InsertC2")->trigger();
    w->action("InsertC3")->trigger();
    QCOMPARE(v->MEditor->toPlainText(), QString("Dear  [$ToName]  [$FrmName]  [$FrmAddress] ,"));
    // With an empty recipient name, [$ToName] becomes the recipient address "t@x".
    QCOMPARE(v->ExpandPlaceholders("Me", "me@x", "t@x", ""), QString("Dear  t@x  Me  me@x ,"));
    // The context menu in its order.
    QStringList items;
    for (QAction *a : v->MEditorMenu->actions())
        items << (a->isSeparator() ? QString("-") : a->text());
    QCOMPARE(items, (QStringList{"メッセージ・ボディ印刷 (&P)", "-", "宛先名挿入 [$ToName]", "差出人名挿入 [$FrmName]",
                                 "差出人アドレス挿入 [$FrmAddress]", "-", "元に戻す(&U)", "-", "切り取り(&T)",
                                 "コピー(&C)", "貼り付け(&P)", "-", "規定のアプリで編集 (&E)"}));
}

// Two attachments come through the file dialog and two by drop, after the view is switched on.
// Each list item keeps its full path under Qt::UserRole and shows an icon.
void TstBulkMailView::attachmentsKeepPathsAndIcons()
{
    auto w = open();
    TMailSenderView *v = w->bulkMail().view();
    const QString a = env->root() + "/a/見積書.pdf", b = env->root() + "/b/見積書.pdf", n = env->root() + "/c/README",
                  t = env->root() + "/c/memo.txt";
    for (const QString &p : {a, b, n, t})
        TestEnv::writeFile(p, "x");
    for (const QStringList &x : std::initializer_list<QStringList>{{a}, {b}})
        prompt.fileAnswers.enqueue(x);
    v->addAttachments();
    v->addAttachments();
    w->action("MLSender")->trigger();
    v->takeDroppedAttachments({n, t});
    QCOMPARE(v->attachmentList->count(), 4);
    QStringList paths;
    for (int i = 0; i < v->attachmentList->count(); ++i) {
        paths << v->attachmentList->item(i)->data(Qt::UserRole).toString();
        QVERIFY(!v->attachmentList->item(i)->icon().isNull());
    }
    QCOMPARE(paths, (QStringList{a, b, n, t}));
    // One icon per attachment, whether it has an extension or not.
    QCOMPARE(v->FFileDetails->Images.size(), 4);
    // Extensions are stored in upper case with the dot.
    QCOMPARE(v->FFileDetails->Extensions.last(), QString(".TXT"));
    // Removing the first of the two same-named files keeps the second's path.
    v->attachmentList->item(0)->setSelected(true);
    v->removeAttachment();
    QCOMPARE(v->attachmentFiles().size(), 3);
    QCOMPARE(v->attachmentFiles().first().path, b);
    QCOMPARE(v->attachmentList->item(0)->data(Qt::UserRole).toString(), b);
    // After the removal no item is selected, so the second call changes nothing.
    v->removeAttachment();   // nothing selected: nothing happens
    QCOMPARE(v->attachmentFiles().size(), 3);
}

void TstBulkMailView::droppedFoldersAreRefused()
{
    auto w = open();
    TMailSenderView *v = w->bulkMail().view();
    const QString f = env->root() + "/doc.pdf";
    TestEnv::writeFile(f, "x");
    // Sends a drag-enter and then a drop to the attachment panel, and returns whether the drop was
    // accepted.
    auto drop = [&](const QList<QUrl> &urls) {
        QMimeData mime;
        mime.setUrls(urls);
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction | Qt::LinkAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(v->attachmentPanel, &enter);
        QDropEvent e(QPointF(5, 5), Qt::CopyAction | Qt::LinkAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(v->attachmentPanel, &e);
        return e.isAccepted();
    };
    // Refused: a drop with the view off, a folder, a file together with a folder (the whole drop
    // is refused and nothing is added), and a URL that is not a local file. Only the plain local
    // file is taken.
    QVERIFY(!drop({QUrl::fromLocalFile(f)}));   // the view is off
    w->action("MLSender")->trigger();
    QVERIFY(!drop({QUrl::fromLocalFile(env->root())}));
    QVERIFY(!drop({QUrl::fromLocalFile(f), QUrl::fromLocalFile(env->root())}));
    QVERIFY(!drop({QUrl("https://example.com/doc.pdf")}));
    QCOMPARE(v->attachmentFiles().size(), 0);
    QVERIFY(drop({QUrl::fromLocalFile(f)}));
    QCOMPARE(v->attachmentFiles().size(), 1);
}

void TstBulkMailView::printingTheBody()
{
    auto w = open();
    TMailSenderView *v = w->bulkMail().view();
    QAction *print = w->action("EditorPrint");
    QEvent enter(QEvent::Enter);
    // The print action's enabled state is updated when an Enter event reaches the body editor, so
    // the event is sent again after the text is set.
    QCoreApplication::sendEvent(v->MEditor, &enter);
    QVERIFY(!print->isEnabled());   // the body is empty
    v->MEditor->setPlainText("お知らせの本文 PrintCheck");
    part<QTextEdit>(*w, "Editor")->setPlainText("message editor text");
    QCoreApplication::sendEvent(v->MEditor, &enter);
    QVERIFY(print->isEnabled());
    w->action("MLSender")->trigger();
    const QString pdf = env->root() + "/body.pdf";
    // The queued path is where the print dialog answer sends the PDF; printedDocNames records the
    // document name used.
    for (const auto &x : {pdf})
        prompt.printFiles.enqueue(x);
    print->trigger();
    QCOMPARE(prompt.printedDocNames, QStringList{"印刷Title"});
    QVERIFY(QFileInfo(pdf).size() > 0);
    const QString pdftotext = QStandardPaths::findExecutable("pdftotext");
    if (pdftotext.isEmpty())
        QSKIP("pdftotext is not installed: the printed page's text is not checked");
    QProcess p;
    p.start(pdftotext, {pdf, "-"});
    QVERIFY(p.waitForFinished(30000));
    // The CJK font maps some ideographs to their radical forms; NFKC folds them back.
    const QString text = QString::fromUtf8(p.readAllStandardOutput()).normalized(QString::NormalizationForm_KC);
    QVERIFY2(text.contains("PrintCheck"), qPrintable(text));
    QVERIFY2(text.contains("お知らせの本文"), qPrintable(text));
    // Cancelled: nothing printed. With the view off the message editor prints.
    print->trigger();
    w->action("MLSender")->trigger();
    const QString pdf2 = env->root() + "/editor.pdf";
    for (const auto &x : {pdf2})
        prompt.printFiles.enqueue(x);
    // With the view off, the same action prints the message editor's text.
    print->trigger();
    p.start(pdftotext, {pdf2, "-"});
    QVERIFY(p.waitForFinished(30000));
    QVERIFY(QString::fromUtf8(p.readAllStandardOutput()).contains("message editor text"));
}

void TstBulkMailView::fontBarActsOnTheBody()
{
    auto w = open();
    TMailSenderView *v = w->bulkMail().view();
    w->action("MLSender")->trigger();
    v->MEditor->setPlainText("一行目\nabcdef");
    part<QTextEdit>(*w, "Editor")->setPlainText("message");
    const QFont before = part<QTextEdit>(*w, "Editor")->document()->firstBlock().begin().fragment().charFormat().font();
    QTextCursor c = v->MEditor->textCursor();
    c.setPosition(6);
    c.setPosition(8, QTextCursor::KeepAnchor);
    v->MEditor->setTextCursor(c);
    // The caret position counts from 1, while an editor has the focus.
    w->fontBar().EditorEnter();
    w->fontBar().EditorSelectionChange(v->MEditor);
    QCOMPARE(w->messageView().statusText(0), QString("Line:   2 Col:   3"));
    w->fontBar().JvComboFntSize->setCurrentText("14");
    w->fontBar().JvComboFntSizeChange();
    w->fontBar().textColorBox->setCurrentIndex(w->fontBar().textColorBox->findText("Red"));
    w->fontBar().textColorChosen();
    const QTextBlock second = v->MEditor->document()->findBlockByNumber(1);
    QTextCursor probe(second);
    // The format at a position is that of the character before it.
    probe.setPosition(second.position() + 3);   // after "c", selected
    QCOMPARE(probe.charFormat().fontPointSize(), 14.0);
    QCOMPARE(probe.charFormat().foreground().color(), QColor(Qt::red));
    probe.setPosition(second.position() + 5);   // after "e", not selected
    QVERIFY(probe.charFormat().fontPointSize() != 14.0);
    QCOMPARE(w->fontBar().bodyFont.pointSize(), 14);
    // The message editor is left alone while the view is on.
    QCOMPARE(part<QTextEdit>(*w, "Editor")->document()->firstBlock().begin().fragment().charFormat().font(), before);
    // A size that is not a positive whole number changes nothing.
    w->fontBar().JvComboFntSize->setCurrentText("abc");
    // A size of "abc" shows a message and leaves the selection's size and bodyFont at 14.
    w->fontBar().JvComboFntSizeChange();
    QCOMPARE(prompt.texts(), QStringList{"'abc' は有効な整数値ではありません"});
    probe.setPosition(second.position() + 3);   // after "c", selected
    QCOMPARE(probe.charFormat().fontPointSize(), 14.0);
    QCOMPARE(w->fontBar().bodyFont.pointSize(), 14);
}

// Skipped unless QUERNAL_SCREENSHOTS names a folder. The SMTP page is chosen before the first
// shot.
void TstBulkMailView::screenshots()
{
    const QString dir = qEnvironmentVariable("QUERNAL_SCREENSHOTS");
    if (dir.isEmpty())
        QSKIP("QUERNAL_SCREENSHOTS names no folder (tools/screenshots.sh sets it)");
    QDir().mkpath(dir);
    // The bulk-mail view at 1024x768 and both views at the window's default
    // size, 960x720 (the SMTP page shown in the bulk-mail view).
    auto w = open();
    QStringList shots;
    auto take = [&](const char *view, QSize size, const QString &name) {
        // A view's action is triggered only when it is not already checked, since triggering a
        // checked one would switch the view off.
        if (!w->action(view)->isChecked())
            w->action(view)->trigger();
        w->resize(size);
        // QTRY_COMPARE waits until the window has really taken the size before it is grabbed.
        QTRY_COMPARE(w->size(), size);
        QApplication::processEvents();
        shots << dir + "/" + name;
        QVERIFY(w->grab().save(shots.last()));
    };
    w->bulkMail().view()->sendWayPages->setCurrentIndex(1);
    take("MLSender", QSize(1024, 768), "bulkmail-1024.png");
    QVERIFY(w->bulkMail().view()->isVisible());
    take("MLSender", QSize(960, 720), "bulkmail-960x720.png");
    take("DBBackup", QSize(960, 720), "backup-960x720.png");
    QVERIFY(w->backup().view()->isVisible());
    qInfo("%s", qPrintable(shots.join(", ")));
    closeWindow(w);
}

// QTEST_MAIN creates the widget application these window tests need.
QTEST_MAIN(TstBulkMailView)
#include "tst_bulkmailview.moc"
