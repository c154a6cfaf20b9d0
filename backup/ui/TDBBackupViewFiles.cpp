// The file backup tool of the backup view: picking files in the folder
// browser, and copying them under backup names.
#include "TDBBackupView.h"

#include "BackupNaming.h"
#include "BackupRun.h"
#include "BackupToolState.h"
#include "FileMask.h"
#include "FolderFiles.h"
#include "Icons.h"
#include "Prompt.h"
#include "TFolderBrowser.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace {
constexpr int kMaxPicked = 1000;
constexpr int kMemoPanelHeight = 348;   // what the panel needs above the mask memo, at 96 dpi
}

// Builds Panel5 on the given page; the text box's editor is filtered so that Enter, double-click
// and leaving it reach eventFilter, and the panel is filtered so that its resizes reach
// namingPanelResized.
void TDBBackupView::buildNamingPanel(QWidget *page)
{
    namingPanel = new QWidget(page);
    namingPanel->setObjectName(QStringLiteral("Panel5"));
    namingPanel->installEventFilter(this);
    auto *v = new QVBoxLayout(namingPanel);
    v->setContentsMargins(2, 2, 2, 2);
    v->setSpacing(3);
    v->addWidget(new QLabel(QStringLiteral("【DB File Backup処理】"), namingPanel));

    auto *idRow = new QHBoxLayout;
    idRow->addWidget(new QLabel(QStringLiteral("識別文字："), namingPanel));
    identifierBox = new QComboBox(namingPanel);
    identifierBox->setObjectName(QStringLiteral("ComboBox2"));
    identifierBox->setEditable(true);
    // Enter is the box's own command; the combo box must not add the text itself.
    identifierBox->setInsertPolicy(QComboBox::NoInsert);
    identifierBox->setDuplicatesEnabled(true);
    // Without this filter, Enter, double-click and focus-out on the identifier box would not reach
    // identifierEntered, identifierDoubleClicked and identifierLeft.
    identifierBox->lineEdit()->installEventFilter(this);
    idRow->addWidget(identifierBox, 1);
    v->addLayout(idRow);

    headerMarkBox = new QCheckBox(QStringLiteral("ヘッダーに識別表示をつける"), namingPanel);
    headerMarkBox->setObjectName(QStringLiteral("CheckBox8"));
    footerDateBox = new QCheckBox(QStringLiteral("フッターに日付をつける"), namingPanel);
    footerDateBox->setObjectName(QStringLiteral("CheckBox9"));
    v->addWidget(headerMarkBox);
    v->addWidget(footerDateBox);

    separatorGroup = new QGroupBox(QStringLiteral("区切り文字："), namingPanel);
    separatorGroup->setObjectName(QStringLiteral("RadioGroup4"));
    auto *rg = new QGridLayout(separatorGroup);
    rg->setContentsMargins(4, 2, 4, 2);
    separatorChoices = new QButtonGroup(separatorGroup);
    const char *captions[] = {"アンダーバー", "ハイフン", "スペース", "無し"};
    for (int i = 0; i < 4; ++i) {
        auto *r = new QRadioButton(QString::fromUtf8(captions[i]), separatorGroup);
        // Button ids 0 to 3 are the choice numbers that BackupNaming::separatorOf and choiceOf use
        // and that saveState stores as rGroup4.
        separatorChoices->addButton(r, i);
        // The four choices go into two rows of two, so i = 3 lands in row 1, column 1.
        rg->addWidget(r, i / 2, i % 2);
    }
    // This is the default until loadState picks the stored choice.
    separatorChoices->button(0)->setChecked(true);
    v->addWidget(separatorGroup);

    footerDateEdit = new QDateEdit(QDate::currentDate(), namingPanel);
    footerDateEdit->setObjectName(QStringLiteral("DateTimePicker1"));
    footerDateEdit->setDisplayFormat(QStringLiteral("yyyyMMdd"));
    footerDateEdit->setCalendarPopup(true);
    v->addWidget(footerDateEdit);

    runBackupButton = new QPushButton(QStringLiteral("バックアップ実行"), namingPanel);
    runBackupButton->setObjectName(QStringLiteral("Button16"));
    // Running stays off until FileSetAExecute or FileSetSExecute puts a name in the before list.
    runBackupButton->setEnabled(false);
    v->addWidget(runBackupButton);
    backupProgress = new QProgressBar(namingPanel);
    backupProgress->setObjectName(QStringLiteral("ProgressBar1"));
    backupProgress->setTextVisible(false);
    backupProgress->setMaximumHeight(8);
    // The bar shows only while runBackup copies.
    backupProgress->hide();
    v->addWidget(backupProgress);

    auto *pick = new QHBoxLayout;
    pickAllButton = new QToolButton(namingPanel);
    pickAllButton->setObjectName(QStringLiteral("Button5"));
    pickEachButton = new QToolButton(namingPanel);
    pickEachButton->setObjectName(QStringLiteral("Button1"));
    finishPickingButton = new QPushButton(QStringLiteral("完了"), namingPanel);
    finishPickingButton->setObjectName(QStringLiteral("Button7"));
    // 完了 turns on only when a run has ended.
    finishPickingButton->setEnabled(false);
    for (QToolButton *b : {pickAllButton, pickEachButton}) {
        // These buttons are text only; their text comes from the actions that setActions makes
        // their default actions.
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        pick->addWidget(b);
    }
    pick->addWidget(finishPickingButton);
    v->addLayout(pick);

    fileMaskBox = new QCheckBox(QStringLiteral("File Mask 有効"), namingPanel);
    fileMaskBox->setObjectName(QStringLiteral("CheckBox1"));
    v->addWidget(fileMaskBox);
    fileMaskMemo = new QPlainTextEdit(namingPanel);
    fileMaskMemo->setObjectName(QStringLiteral("Memo3"));
    // The memo takes what room is left and goes when there is too little
    // (Panel5Resize): it does not make the page taller than a small screen.
    fileMaskMemo->setSizePolicy(fileMaskMemo->sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);
    v->addWidget(fileMaskMemo, 1);
    v->addStretch(0);

    connect(runBackupButton, &QPushButton::clicked, this, &TDBBackupView::runBackup);
    connect(finishPickingButton, &QPushButton::clicked, this, &TDBBackupView::finishPicking);
    connect(headerMarkBox, &QCheckBox::clicked, this, &TDBBackupView::headerMarkToggled);
    connect(footerDateBox, &QCheckBox::clicked, this, &TDBBackupView::footerDateToggled);
    connect(separatorChoices, &QButtonGroup::idClicked, this, &TDBBackupView::separatorChosen);
    connect(identifierBox, &QComboBox::editTextChanged, this, &TDBBackupView::identifierEdited);
    // activated passes the index of the picked entry, which enterIdentifier later uses as the
    // entry to remove.
    connect(identifierBox, &QComboBox::activated, this, &TDBBackupView::identifierPicked);
    connect(fileMaskMemo, &QPlainTextEdit::textChanged, this, &TDBBackupView::fileMaskEdited);
}

// Call this once Browser exists. Until it runs, updateSelectionActions returns at once, so the
// last line brings the actions into line with the file list.
void TDBBackupView::setActions(QAction *listOnOff, QAction *fileSetA, QAction *fileSetS)
{
    m_listOnOff = listOnOff;
    m_fileSetA = fileSetA;
    m_fileSetS = fileSetS;
    Browser->setListAction(listOnOff);
    pickAllButton->setDefaultAction(fileSetA);
    pickEachButton->setDefaultAction(fileSetS);
    connect(listOnOff, &QAction::triggered, this, &TDBBackupView::ListOnOffExecute);
    connect(fileSetA, &QAction::triggered, this, &TDBBackupView::FileSetAExecute);
    connect(fileSetS, &QAction::triggered, this, &TDBBackupView::FileSetSExecute);
    updateSelectionActions();
}

void TDBBackupView::setFolderBarIconSize(int edge)
{
    Browser->setIconSize(edge);
}

void TDBBackupView::loadState(const BackupToolState &s)
{
    // Naming options first: the history, its first entry as the text.
    headerMarkBox->setChecked(s.chkBx8);
    footerDateBox->setChecked(s.chkBx9);
    // A stored choice out of range is clamped, so 7 becomes 3 and -2 becomes 0.
    const int choice = qBound(0, s.rGroup4, 3);
    separatorChoices->button(choice)->setChecked(true);
    Dlmt_Str = BackupNaming::separatorOf(choice);
    // The stored names are capped at IdentifierHistory::kMaxEntries; with nothing stored, the
    // built-in list is used.
    RNK_History = s.rnkNamesRead ? s.rnkNames.mid(0, IdentifierHistory::kMaxEntries) : IdentifierHistory::builtIn();
    RNK_StrNum = 0;
    showHistory();
    // With no stored names, the box starts empty instead of showing the first built-in entry. The
    // blocker keeps identifierEdited from running.
    if (!s.rnkNamesRead) {
        const QSignalBlocker quiet(identifierBox);
        identifierBox->setEditText(QString());
    }
    // These enabled states match what headerMarkToggled and footerDateToggled set.
    identifierBox->setEnabled(s.chkBx8);
    separatorGroup->setEnabled(s.chkBx8 || s.chkBx9);
    footerDateEdit->setEnabled(s.chkBx9);
    // The footer date is never restored; it starts from today.
    if (s.chkBx9)
        footerDateEdit->setDate(QDate::currentDate());

    fileMaskBox->setChecked(s.mskFlg);
    {
        // Blocked so that fileMaskEdited does not check or clear the memo while it loads.
        const QSignalBlocker quiet(fileMaskMemo);
        fileMaskMemo->setPlainText(s.mskList.join(u'\n'));
    }
    Browser->loadState(s);
    updateSelectionActions();
}

void TDBBackupView::saveState(BackupToolState &s) const
{
    Browser->saveState(s);
    s.mskFlg = fileMaskBox->isChecked();
    s.mskList = maskLines();
    s.chkBx8 = headerMarkBox->isChecked();
    s.chkBx9 = footerDateBox->isChecked();
    // checkedId is -1 when no button is checked, and that is stored as 0.
    s.rGroup4 = qMax(0, separatorChoices->checkedId());
    s.rnkNames = RNK_History;
}

void TDBBackupView::status(int panel, const QString &text)
{
    // Does nothing when the host has set no statusText.
    if (statusText)
        statusText(panel, text);
}

QStringList TDBBackupView::maskLines() const
{
    // For example, "*.db\n*.bak\n" splits into "*.db", "*.bak" and "", and the trailing empty line
    // is dropped. Empty lines in the middle stay.
    QStringList lines = fileMaskMemo->toPlainText().split(u'\n');
    // The memo's last line end adds no mask.
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

bool TDBBackupView::MatchFileMask(const QString &name) const
{
    // This uses the memo as it stands now, not the mask the browser took when it filled the list.
    return FileMask::MatchFileMask(maskLines(), name);
}

// ---- picking -------------------------------------------------------------

void TDBBackupView::updateSelectionActions()
{
    // Returns until setActions has supplied the actions.
    if (!m_listOnOff)
        return;
    const bool open = Browser->fileListOpen();
    // Picking is allowed only while the list is open and no copied names sit in the after list,
    // that is, from the end of a run until 完了 clears it.
    const bool pick = open && filesAfterList->count() == 0;
    m_fileSetA->setEnabled(pick);
    m_fileSetS->setEnabled(pick);
    m_listOnOff->setToolTip(open ? QStringLiteral("フォルダーを閉じます") : QStringLiteral("フォルダーを開きます"));
    m_listOnOff->setIcon(Icons::icon(open ? QStringLiteral("folder-open") : QStringLiteral("folder")));
}

void TDBBackupView::ListOnOffExecute()
{
    if (Browser->fileListOpen())
        Browser->emptyFileList();
    else
        Browser->fillFileList();
}

void TDBBackupView::FileSetAExecute()
{
    // A bulk pick replaces every earlier pick and clears the results of any run.
    filesBeforeList->clear();
    filesAfterList->clear();
    // The whole folder, not what the list has loaded so far.
    const QStringList names = FolderFiles::filesToPick(Browser->currentFolder(), Browser->listedMask());
    filesBeforeList->addItems(names);
    if (filesBeforeList->count() == 0)
        Prompt::current().message(QStringLiteral("選択対象ファイルはありません"));
    else
        runBackupButton->setEnabled(true);
    updateSelectionActions();
}

void TDBBackupView::FileSetSExecute()
{
    // 1.
    if (!Browser->fileListOpen())
        return;
    const QString path = Browser->selectedEntryPath();
    if (path.isEmpty())
        return;
    // 2.
    status(0, QString());
    status(2, QString());
    // 3-4.
    const FolderFiles::Attribute a = FolderFiles::attributeOf(path);
    if (a == FolderFiles::Attribute::Missing)
        return;
    if (a != FolderFiles::Attribute::Plain) {
        status(2, FolderFiles::attributeText(a));
        return;
    }
    // 5.
    const QString name = QFileInfo(path).fileName();
    if (!CheckSelectedFile(name))
        return;
    // 6.
    filesBeforeList->addItem(name);
    status(2, QStringLiteral("選択されました"));
    runBackupButton->setEnabled(true);
}

bool TDBBackupView::CheckSelectedFile(const QString &name)
{
    // For example, with 1000 names already listed, the 1001st pick is refused with a warning.
    if (filesBeforeList->count() >= kMaxPicked) {
        Prompt::current().message(QStringLiteral("選択ファイル数が1000になりました\r\nこれ以上選択できません"),
                                  Prompt::Kind::Warning);
        return false;
    }
    // The exact, case-sensitive match means "A.db" and "a.db" can both be picked.
    if (!filesBeforeList->findItems(name, Qt::MatchExactly | Qt::MatchCaseSensitive).isEmpty()) {
        status(2, QStringLiteral("すでに選択されています"));
        return false;
    }
    return true;
}

void TDBBackupView::sListViewDblClick(const QString &path)
{
    // Cleared first so that FileSetSExecute's own message (or none) is what gets the path
    // appended, for example "選択されました ( /data/a.db )".
    status(2, QString());
    if (!m_fileSetS || !m_fileSetS->isEnabled())
        return;
    FileSetSExecute();
    if (statusTextOf)
        status(2, statusTextOf(2) + QStringLiteral(" ( ") + path.trimmed() + QStringLiteral(" )"));
}

void TDBBackupView::takeOutNames(bool all)
{
    if (all)
        filesBeforeList->clear();
    else if (QListWidgetItem *item = filesBeforeList->currentItem())
        delete filesBeforeList->takeItem(filesBeforeList->row(item));
}

void TDBBackupView::clearPickedFiles()
{
    takeOutNames(true);
    runBackupButton->setEnabled(false);
}

void TDBBackupView::removePickedFile()
{
    takeOutNames(false);
    // The run button goes off only when the last name is gone; clearPickedFiles turns it off in
    // every case.
    if (filesBeforeList->count() == 0)
        runBackupButton->setEnabled(false);
}

void TDBBackupView::CutClick()
{
    // Unlike Del, this leaves the run button as it is.
    takeOutNames(false);
}

void TDBBackupView::finishPicking()
{
    m_fileSetA->setEnabled(false);
    m_fileSetS->setEnabled(false);
    finishPickingButton->setEnabled(false);
    runBackupButton->setEnabled(false);
    // Emptying both lists lets updateSelectionActions allow picking again once the list is
    // reopened.
    filesBeforeList->clear();
    filesAfterList->clear();
    Browser->emptyFileList();
    status(0, QString());
    status(2, QString());
}

void TDBBackupView::fileMaskEdited()
{
    // When FileMask::refused rejects the memo text, this warns and empties the memo. The blocker
    // keeps clear() from calling this slot again.
    if (!FileMask::refused(fileMaskMemo->toPlainText()))
        return;
    Prompt::current().message(QStringLiteral("マスク設定を入力してください"), Prompt::Kind::Warning);
    const QSignalBlocker quiet(fileMaskMemo);
    fileMaskMemo->clear();
}

void TDBBackupView::namingPanelResized()
{
    // For example, scale 1.25 needs trunc(435.0) = 435 pixels; at 1.0 the memo needs 348.
    const int need = int(std::trunc(scale * kMemoPanelHeight));
    fileMaskMemo->setVisible(namingPanel->height() >= need);
}

// ---- naming and copying --------------------------------------------------

void TDBBackupView::showHistory()
{
    // Blocked so that refilling does not call identifierEdited. value(0) gives an empty text when
    // the history is empty.
    const QSignalBlocker quiet(identifierBox);
    identifierBox->clear();
    identifierBox->addItems(RNK_History);
    identifierBox->setEditText(RNK_History.value(0));
}

void TDBBackupView::enterIdentifier(bool removeBlanks)
{
    const QString typed = identifierBox->currentText();
    // Enter and double-click strip blanks; leaving the box keeps the text as typed.
    const QString text = removeBlanks ? IdentifierHistory::withoutBlanks(typed) : typed;
    if (!text.isEmpty()) {
        IdentifierHistory::insert(RNK_History, text);
        showHistory();
    } else if (removeBlanks && RNK_StrNum >= 0 && RNK_StrNum < RNK_History.size()) {
        RNK_History.removeAt(RNK_StrNum);
        const QSignalBlocker quiet(identifierBox);
        identifierBox->clear();
        identifierBox->addItems(RNK_History);
        identifierBox->setEditText(QString());
    }
}

void TDBBackupView::identifierEdited()
{
    // Warns on every edit while the text contains this word.
    if (identifierBox->currentText().contains(QStringLiteral("安全")))
        Prompt::current().message(QStringLiteral("安全は使いません"), Prompt::Kind::Warning);
}

void TDBBackupView::identifierPicked(int index)
{
    RNK_StrNum = index;
}

void TDBBackupView::identifierDoubleClicked()
{
    enterIdentifier(true);
}

void TDBBackupView::identifierEntered()
{
    enterIdentifier(true);
}

void TDBBackupView::identifierLeft()
{
    if (!identifierBox->currentText().isEmpty())
        enterIdentifier(false);
}

void TDBBackupView::separatorChosen(int choice)
{
    // After a run and before "完了" the run's separator stays.
    if (filesAfterList->count() > 0) {
        separatorChoices->button(BackupNaming::choiceOf(Dlmt_Str))->setChecked(true);
        return;
    }
    Dlmt_Str = BackupNaming::separatorOf(choice);
}

void TDBBackupView::headerMarkToggled()
{
    const bool on = headerMarkBox->isChecked();
    identifierBox->setEnabled(on);
    separatorGroup->setEnabled(on || footerDateBox->isChecked());
}

void TDBBackupView::footerDateToggled()
{
    const bool on = footerDateBox->isChecked();
    footerDateEdit->setEnabled(on);
    if (on)
        footerDateEdit->setDate(QDate::currentDate());
    separatorGroup->setEnabled(on || headerMarkBox->isChecked());
}

void TDBBackupView::runBackup()
{
    // processEvents below lets queued events run during the copy, so this stops a second run from
    // starting inside the first.
    if (m_running)
        return;
    const QString why = BackupRun::refusal(Backup_HolderPath);
    if (!why.isEmpty()) {
        Prompt::current().message(why, Prompt::Kind::Warning);
        return;
    }
    const QString folder = Browser->currentFolder();
    // Naming is fixed at the start; edits made during the run do not change it.
    BackupNaming naming;
    naming.identifier = identifierBox->currentText();
    naming.header = headerMarkBox->isChecked();
    naming.footer = footerDateBox->isChecked();
    naming.separator = Dlmt_Str;
    naming.date = footerDateEdit->date();

    // The names as they stood at the start: copied ones leave the list meanwhile.
    QStringList names;
    for (int i = 0; i < filesBeforeList->count(); ++i)
        names << filesBeforeList->item(i)->text();
    const int total = int(names.size());
    m_running = true;
    runBackupButton->setEnabled(false);
    // Each file gets 1000 steps. qMax keeps an empty list from giving a 0..0 range.
    backupProgress->setRange(0, qMax(1, total) * 1000);
    backupProgress->setValue(0);
    backupProgress->show();
    QElapsedTimer sinceRepaint;
    sinceRepaint.start();
    // User input waits until the run ends; only paints and other queued events are handled.
    auto repaint = [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); };

    BackupRun::Hooks hooks;
    hooks.replaceExisting = [](const QString &) {
        // Overwriting happens only when the answer is Yes.
        return Prompt::current().question(QStringLiteral("同一ファイルが存在します、上書きしますか？"), false) ==
               Prompt::Answer::Yes;
    };
    for (int k = 1; k <= total; ++k) {
        const QString name = names[k - 1];
        // For example, file k = 2 of 3 with 500 of 1000 bytes done shows 1000 + 500 = 1500 of
        // 3000. An empty file counts as done at once. The hook is replaced for each file, and
        // repaints come at most every 100 ms.
        hooks.progress = [&](qint64 done, qint64 size) {
            backupProgress->setValue((k - 1) * 1000 + int(size > 0 ? done * 1000 / size : 1000));
            if (sinceRepaint.elapsed() > 100) {
                repaint();
                sinceRepaint.restart();
            }
        };
        const BackupRun::Outcome o = BackupRun::copyOne(folder + u'/' + name.trimmed(), naming, Backup_HolderPath, hooks);
        if (o.kind == BackupRun::Outcome::Copied) {
            // Only copied names leave the before list; names that failed stay so they can be run
            // again.
            const auto found = filesBeforeList->findItems(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
            if (!found.isEmpty())
                delete filesBeforeList->takeItem(filesBeforeList->row(found.first()));
            filesAfterList->addItem(o.newName);
        }
        const QString line = BackupRun::statusLine(o, k, total, name.trimmed());
        if (!line.isEmpty())
            status(2, line);
        backupProgress->setValue(k * 1000);
        repaint();
    }
    backupProgress->hide();
    m_running = false;
    // Refilled so that the new copies show in the list.
    Browser->fillFileList();
    finishPickingButton->setEnabled(true);
    // The button stays on while uncopied names remain.
    runBackupButton->setEnabled(filesBeforeList->count() > 0);
    updateSelectionActions();
    Q_EMIT runFinished();
}

bool TDBBackupView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == namingPanel && event->type() == QEvent::Resize)
        namingPanelResized();
    if (identifierBox && watched == identifierBox->lineEdit()) {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            // Enter is consumed so that the combo box does not handle it as well.
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                identifierEntered();
                return true;
            }
        } else if (event->type() == QEvent::MouseButtonDblClick) {
            identifierDoubleClicked();
            return true;
        } else if (event->type() == QEvent::FocusOut &&
                   static_cast<QFocusEvent *>(event)->reason() != Qt::PopupFocusReason) {
            identifierLeft();
        }
    }
    return QWidget::eventFilter(watched, event);
}
