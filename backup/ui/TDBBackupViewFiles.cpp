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

void TDBBackupView::buildNamingPanel(QWidget *page)
{
    Panel5 = new QWidget(page);
    Panel5->setObjectName(QStringLiteral("Panel5"));
    Panel5->installEventFilter(this);
    auto *v = new QVBoxLayout(Panel5);
    v->setContentsMargins(2, 2, 2, 2);
    v->setSpacing(3);
    v->addWidget(new QLabel(QStringLiteral("【DB File Backup処理】"), Panel5));

    auto *idRow = new QHBoxLayout;
    idRow->addWidget(new QLabel(QStringLiteral("識別文字："), Panel5));
    ComboBox2 = new QComboBox(Panel5);
    ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
    ComboBox2->setEditable(true);
    // Enter is the box's own command; the combo box must not add the text itself.
    ComboBox2->setInsertPolicy(QComboBox::NoInsert);
    ComboBox2->setDuplicatesEnabled(true);
    ComboBox2->lineEdit()->installEventFilter(this);
    idRow->addWidget(ComboBox2, 1);
    v->addLayout(idRow);

    CheckBox8 = new QCheckBox(QStringLiteral("ヘッダーに識別表示をつける"), Panel5);
    CheckBox8->setObjectName(QStringLiteral("CheckBox8"));
    CheckBox9 = new QCheckBox(QStringLiteral("フッターに日付をつける"), Panel5);
    CheckBox9->setObjectName(QStringLiteral("CheckBox9"));
    v->addWidget(CheckBox8);
    v->addWidget(CheckBox9);

    RadioGroup4 = new QGroupBox(QStringLiteral("区切り文字："), Panel5);
    RadioGroup4->setObjectName(QStringLiteral("RadioGroup4"));
    auto *rg = new QGridLayout(RadioGroup4);
    rg->setContentsMargins(4, 2, 4, 2);
    RadioGroup4Choices = new QButtonGroup(RadioGroup4);
    const char *captions[] = {"アンダーバー", "ハイフン", "スペース", "無し"};
    for (int i = 0; i < 4; ++i) {
        auto *r = new QRadioButton(QString::fromUtf8(captions[i]), RadioGroup4);
        RadioGroup4Choices->addButton(r, i);
        rg->addWidget(r, i / 2, i % 2);
    }
    RadioGroup4Choices->button(0)->setChecked(true);
    v->addWidget(RadioGroup4);

    DateTimePicker1 = new QDateEdit(QDate::currentDate(), Panel5);
    DateTimePicker1->setObjectName(QStringLiteral("DateTimePicker1"));
    DateTimePicker1->setDisplayFormat(QStringLiteral("yyyyMMdd"));
    DateTimePicker1->setCalendarPopup(true);
    v->addWidget(DateTimePicker1);

    Button16 = new QPushButton(QStringLiteral("バックアップ実行"), Panel5);
    Button16->setObjectName(QStringLiteral("Button16"));
    Button16->setEnabled(false);
    v->addWidget(Button16);
    ProgressBar1 = new QProgressBar(Panel5);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setMaximumHeight(8);
    ProgressBar1->hide();
    v->addWidget(ProgressBar1);

    auto *pick = new QHBoxLayout;
    Button5 = new QToolButton(Panel5);
    Button5->setObjectName(QStringLiteral("Button5"));
    Button1 = new QToolButton(Panel5);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button7 = new QPushButton(QStringLiteral("完了"), Panel5);
    Button7->setObjectName(QStringLiteral("Button7"));
    Button7->setEnabled(false);
    for (QToolButton *b : {Button5, Button1}) {
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        pick->addWidget(b);
    }
    pick->addWidget(Button7);
    v->addLayout(pick);

    CheckBox1 = new QCheckBox(QStringLiteral("File Mask 有効"), Panel5);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    v->addWidget(CheckBox1);
    Memo3 = new QPlainTextEdit(Panel5);
    Memo3->setObjectName(QStringLiteral("Memo3"));
    // The memo takes what room is left and goes when there is too little
    // (Panel5Resize): it does not make the page taller than a small screen.
    Memo3->setSizePolicy(Memo3->sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);
    v->addWidget(Memo3, 1);
    v->addStretch(0);

    connect(Button16, &QPushButton::clicked, this, &TDBBackupView::Button16Click);
    connect(Button7, &QPushButton::clicked, this, &TDBBackupView::Button7Click);
    connect(CheckBox8, &QCheckBox::clicked, this, &TDBBackupView::CheckBox8Click);
    connect(CheckBox9, &QCheckBox::clicked, this, &TDBBackupView::CheckBox9Click);
    connect(RadioGroup4Choices, &QButtonGroup::idClicked, this, &TDBBackupView::RadioGroup4Click);
    connect(ComboBox2, &QComboBox::editTextChanged, this, &TDBBackupView::ComboBox2Change);
    connect(ComboBox2, &QComboBox::activated, this, &TDBBackupView::ComboBox2CloseUp);
    connect(Memo3, &QPlainTextEdit::textChanged, this, &TDBBackupView::Memo3Change);
}

void TDBBackupView::setActions(QAction *listOnOff, QAction *fileSetA, QAction *fileSetS)
{
    m_listOnOff = listOnOff;
    m_fileSetA = fileSetA;
    m_fileSetS = fileSetS;
    Browser->setListAction(listOnOff);
    Button5->setDefaultAction(fileSetA);
    Button1->setDefaultAction(fileSetS);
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
    CheckBox8->setChecked(s.chkBx8);
    CheckBox9->setChecked(s.chkBx9);
    const int choice = qBound(0, s.rGroup4, 3);
    RadioGroup4Choices->button(choice)->setChecked(true);
    Dlmt_Str = BackupNaming::separatorOf(choice);
    RNK_History = s.rnkNamesRead ? s.rnkNames.mid(0, IdentifierHistory::kMaxEntries) : IdentifierHistory::builtIn();
    RNK_StrNum = 0;
    showHistory();
    if (!s.rnkNamesRead) {
        const QSignalBlocker quiet(ComboBox2);
        ComboBox2->setEditText(QString());
    }
    ComboBox2->setEnabled(s.chkBx8);
    RadioGroup4->setEnabled(s.chkBx8 || s.chkBx9);
    DateTimePicker1->setEnabled(s.chkBx9);
    if (s.chkBx9)
        DateTimePicker1->setDate(QDate::currentDate());

    CheckBox1->setChecked(s.mskFlg);
    {
        const QSignalBlocker quiet(Memo3);
        Memo3->setPlainText(s.mskList.join(u'\n'));
    }
    Browser->loadState(s);
    updateSelectionActions();
}

void TDBBackupView::saveState(BackupToolState &s) const
{
    Browser->saveState(s);
    s.mskFlg = CheckBox1->isChecked();
    s.mskList = maskLines();
    s.chkBx8 = CheckBox8->isChecked();
    s.chkBx9 = CheckBox9->isChecked();
    s.rGroup4 = qMax(0, RadioGroup4Choices->checkedId());
    s.rnkNames = RNK_History;
}

void TDBBackupView::status(int panel, const QString &text)
{
    if (statusText)
        statusText(panel, text);
}

QStringList TDBBackupView::maskLines() const
{
    QStringList lines = Memo3->toPlainText().split(u'\n');
    // The memo's last line end adds no mask.
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

bool TDBBackupView::MatchFileMask(const QString &name) const
{
    return FileMask::MatchFileMask(maskLines(), name);
}

// ---- picking -------------------------------------------------------------

void TDBBackupView::updateSelectionActions()
{
    if (!m_listOnOff)
        return;
    const bool open = Browser->fileListOpen();
    const bool pick = open && JvListBox2->count() == 0;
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
    JvListBox1->clear();
    JvListBox2->clear();
    // The whole folder, not what the list has loaded so far.
    const QStringList names = FolderFiles::filesToPick(Browser->currentFolder(), Browser->listedMask());
    JvListBox1->addItems(names);
    if (JvListBox1->count() == 0)
        Prompt::current().message(QStringLiteral("選択対象ファイルはありません"));
    else
        Button16->setEnabled(true);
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
    JvListBox1->addItem(name);
    status(2, QStringLiteral("選択されました"));
    Button16->setEnabled(true);
}

bool TDBBackupView::CheckSelectedFile(const QString &name)
{
    if (JvListBox1->count() >= kMaxPicked) {
        Prompt::current().message(QStringLiteral("選択ファイル数が1000になりました\r\nこれ以上選択できません"),
                                  Prompt::Kind::Warning);
        return false;
    }
    if (!JvListBox1->findItems(name, Qt::MatchExactly | Qt::MatchCaseSensitive).isEmpty()) {
        status(2, QStringLiteral("すでに選択されています"));
        return false;
    }
    return true;
}

void TDBBackupView::sListViewDblClick(const QString &path)
{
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
        JvListBox1->clear();
    else if (QListWidgetItem *item = JvListBox1->currentItem())
        delete JvListBox1->takeItem(JvListBox1->row(item));
}

void TDBBackupView::Button12Click()
{
    takeOutNames(true);
    Button16->setEnabled(false);
}

void TDBBackupView::Button13Click()
{
    takeOutNames(false);
    if (JvListBox1->count() == 0)
        Button16->setEnabled(false);
}

void TDBBackupView::CutClick()
{
    takeOutNames(false);
}

void TDBBackupView::Button7Click()
{
    m_fileSetA->setEnabled(false);
    m_fileSetS->setEnabled(false);
    Button7->setEnabled(false);
    Button16->setEnabled(false);
    JvListBox1->clear();
    JvListBox2->clear();
    Browser->emptyFileList();
    status(0, QString());
    status(2, QString());
}

void TDBBackupView::Memo3Change()
{
    if (!FileMask::refused(Memo3->toPlainText()))
        return;
    Prompt::current().message(QStringLiteral("マスク設定を入力してください"), Prompt::Kind::Warning);
    const QSignalBlocker quiet(Memo3);
    Memo3->clear();
}

void TDBBackupView::Panel5Resize()
{
    const int need = int(std::trunc(scale * kMemoPanelHeight));
    Memo3->setVisible(Panel5->height() >= need);
}

// ---- naming and copying --------------------------------------------------

void TDBBackupView::showHistory()
{
    const QSignalBlocker quiet(ComboBox2);
    ComboBox2->clear();
    ComboBox2->addItems(RNK_History);
    ComboBox2->setEditText(RNK_History.value(0));
}

void TDBBackupView::enterIdentifier(bool removeBlanks)
{
    const QString typed = ComboBox2->currentText();
    const QString text = removeBlanks ? IdentifierHistory::withoutBlanks(typed) : typed;
    if (!text.isEmpty()) {
        IdentifierHistory::insert(RNK_History, text);
        showHistory();
    } else if (removeBlanks && RNK_StrNum >= 0 && RNK_StrNum < RNK_History.size()) {
        RNK_History.removeAt(RNK_StrNum);
        const QSignalBlocker quiet(ComboBox2);
        ComboBox2->clear();
        ComboBox2->addItems(RNK_History);
        ComboBox2->setEditText(QString());
    }
}

void TDBBackupView::ComboBox2Change()
{
    if (ComboBox2->currentText().contains(QStringLiteral("安全")))
        Prompt::current().message(QStringLiteral("安全は使いません"), Prompt::Kind::Warning);
}

void TDBBackupView::ComboBox2CloseUp(int index)
{
    RNK_StrNum = index;
}

void TDBBackupView::ComboBox2DblClick()
{
    enterIdentifier(true);
}

void TDBBackupView::ComboBox2KeyPress()
{
    enterIdentifier(true);
}

void TDBBackupView::ComboBox2Exit()
{
    if (!ComboBox2->currentText().isEmpty())
        enterIdentifier(false);
}

void TDBBackupView::RadioGroup4Click(int choice)
{
    // After a run and before "完了" the run's separator stays.
    if (JvListBox2->count() > 0) {
        RadioGroup4Choices->button(BackupNaming::choiceOf(Dlmt_Str))->setChecked(true);
        return;
    }
    Dlmt_Str = BackupNaming::separatorOf(choice);
}

void TDBBackupView::CheckBox8Click()
{
    const bool on = CheckBox8->isChecked();
    ComboBox2->setEnabled(on);
    RadioGroup4->setEnabled(on || CheckBox9->isChecked());
}

void TDBBackupView::CheckBox9Click()
{
    const bool on = CheckBox9->isChecked();
    DateTimePicker1->setEnabled(on);
    if (on)
        DateTimePicker1->setDate(QDate::currentDate());
    RadioGroup4->setEnabled(on || CheckBox8->isChecked());
}

void TDBBackupView::Button16Click()
{
    if (m_running)
        return;
    const QString why = BackupRun::refusal(Backup_HolderPath);
    if (!why.isEmpty()) {
        Prompt::current().message(why, Prompt::Kind::Warning);
        return;
    }
    const QString folder = Browser->currentFolder();
    BackupNaming naming;
    naming.identifier = ComboBox2->currentText();
    naming.header = CheckBox8->isChecked();
    naming.footer = CheckBox9->isChecked();
    naming.separator = Dlmt_Str;
    naming.date = DateTimePicker1->date();

    // The names as they stood at the start: copied ones leave the list meanwhile.
    QStringList names;
    for (int i = 0; i < JvListBox1->count(); ++i)
        names << JvListBox1->item(i)->text();
    const int total = int(names.size());
    m_running = true;
    Button16->setEnabled(false);
    ProgressBar1->setRange(0, qMax(1, total) * 1000);
    ProgressBar1->setValue(0);
    ProgressBar1->show();
    QElapsedTimer sinceRepaint;
    sinceRepaint.start();
    auto repaint = [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); };

    BackupRun::Hooks hooks;
    hooks.replaceExisting = [](const QString &) {
        return Prompt::current().question(QStringLiteral("同一ファイルが存在します、上書きしますか？"), false) ==
               Prompt::Answer::Yes;
    };
    for (int k = 1; k <= total; ++k) {
        const QString name = names[k - 1];
        hooks.progress = [&](qint64 done, qint64 size) {
            ProgressBar1->setValue((k - 1) * 1000 + int(size > 0 ? done * 1000 / size : 1000));
            if (sinceRepaint.elapsed() > 100) {
                repaint();
                sinceRepaint.restart();
            }
        };
        const BackupRun::Outcome o = BackupRun::copyOne(folder + u'/' + name.trimmed(), naming, Backup_HolderPath, hooks);
        if (o.kind == BackupRun::Outcome::Copied) {
            const auto found = JvListBox1->findItems(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
            if (!found.isEmpty())
                delete JvListBox1->takeItem(JvListBox1->row(found.first()));
            JvListBox2->addItem(o.newName);
        }
        const QString line = BackupRun::statusLine(o, k, total, name.trimmed());
        if (!line.isEmpty())
            status(2, line);
        ProgressBar1->setValue(k * 1000);
        repaint();
    }
    ProgressBar1->hide();
    m_running = false;
    Browser->fillFileList();
    Button7->setEnabled(true);
    Button16->setEnabled(JvListBox1->count() > 0);
    updateSelectionActions();
    Q_EMIT runFinished();
}

bool TDBBackupView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Panel5 && event->type() == QEvent::Resize)
        Panel5Resize();
    if (ComboBox2 && watched == ComboBox2->lineEdit()) {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                ComboBox2KeyPress();
                return true;
            }
        } else if (event->type() == QEvent::MouseButtonDblClick) {
            ComboBox2DblClick();
            return true;
        } else if (event->type() == QEvent::FocusOut &&
                   static_cast<QFocusEvent *>(event)->reason() != Qt::PopupFocusReason) {
            ComboBox2Exit();
        }
    }
    return QWidget::eventFilter(watched, event);
}
