/*
 * Builds the database-backup panel. The panel itself holds two file lists with their buttons and
 * context menu, and a separate scrolling page holds the naming options, the folder browser and the
 * connection fields. The owner sets the callbacks connectionCheck, connectionError and
 * currentStore. Each is tested before use, so an unset one gives a failed check or no prefilled
 * fields. Backup_HolderPath keeps the chosen backup folder, and both the chooser and the edit
 * update it. showEvent refreshes the connection fields and fills the browser's list when it is not
 * open yet.
 */
#include "TDBBackupView.h"

#include "FileMask.h"
#include "Prompt.h"
#include "TFolderBrowser.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QShowEvent>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

TDBBackupView::TDBBackupView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Panel15"));
    // The panel covers the message area below it.
    setAutoFillBackground(true);
    auto *upper = new QHBoxLayout(this);
    upper->setContentsMargins(0, 0, 0, 0);
    // Each tuple names a list member, its caption and its object name. Writing through the pointer
    // sets the member itself.
    for (auto [list, caption, name] : {std::tuple{&filesBeforeList, "【処理前ファイル・リスト】", "JvListBox1"},
                                       std::tuple{&filesAfterList, "【処理後ファイル・リスト】", "JvListBox2"}}) {
        auto *box = new QWidget(this);
        auto *l = new QVBoxLayout(box);
        l->setContentsMargins(2, 2, 2, 2);
        l->addWidget(new QLabel(QString::fromUtf8(caption), box));
        *list = new QListWidget(box);
        (*list)->setObjectName(QString::fromLatin1(name));
        l->addWidget(*list, 1);
        // Only the list before processing gets the Clear and Del buttons.
        if (*list == filesBeforeList) {
            auto *buttons = new QHBoxLayout;
            clearFilesButton = new QPushButton(QStringLiteral("Clear"), box);
            clearFilesButton->setObjectName(QStringLiteral("Button12"));
            deleteFileButton = new QPushButton(QStringLiteral("Del"), box);
            deleteFileButton->setObjectName(QStringLiteral("Button13"));
            buttons->addWidget(clearFilesButton);
            buttons->addWidget(deleteFileButton);
            buttons->addStretch(1);
            l->addLayout(buttons);
        }
        // Both boxes have stretch 1, so the two lists share the width equally.
        upper->addWidget(box, 1);
    }
    filesBeforeMenu = new QMenu(filesBeforeList);
    filesBeforeMenu->setObjectName(QStringLiteral("JvListBox1Menu"));
    QAction *all = filesBeforeMenu->addAction(QStringLiteral("すべてを削除(&A)"), this, &TDBBackupView::clearPickedFiles);
    all->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    // A widget shortcut fires only while the list has focus. The action is also added to the list
    // at the next line so Ctrl+A works without the menu open.
    all->setShortcutContext(Qt::WidgetShortcut);
    filesBeforeList->addAction(all);
    filesBeforeMenu->addAction(QStringLiteral("切り取り(&T)"), this, &TDBBackupView::CutClick);
    // With a custom policy, the request carries a list-local point, which is mapped to global
    // coordinates before the menu pops up.
    filesBeforeList->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(filesBeforeList, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { filesBeforeMenu->popup(filesBeforeList->mapToGlobal(at)); });
    connect(clearFilesButton, &QPushButton::clicked, this, &TDBBackupView::clearPickedFiles);
    connect(deleteFileButton, &QPushButton::clicked, this, &TDBBackupView::removePickedFile);

    // The page scrolls rather than forcing its height on the window.
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("TabSheet7Page"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The page is hidden and placed in no layout here; BackupViewSwitch::setPage moves it onto its
    // sheet.
    scroll->hide();
    BackupPage = scroll;
    auto *content = new QWidget(scroll);
    scroll->setWidget(content);
    auto *page = new QHBoxLayout(content);
    page->setContentsMargins(0, 0, 0, 0);
    // namingPanel is used on the next line, so buildNamingPanel must run first.
    buildNamingPanel(content);
    page->addWidget(namingPanel);
    auto *right = new QVBoxLayout;
    Browser = new TFolderBrowser(content);
    right->addWidget(Browser, 1);
    connectionPanel = new QWidget(content);
    connectionPanel->setObjectName(QStringLiteral("Panel4"));
    auto *g = new QGridLayout(connectionPanel);
    g->setContentsMargins(2, 2, 2, 2);
    storeFileLabel = new QLabel(QStringLiteral("DBファイル："), connectionPanel);
    storeFileLabel->setObjectName(QStringLiteral("Label13"));
    storeFileEdit = new QLineEdit(connectionPanel);
    storeFileEdit->setObjectName(QStringLiteral("Edit10"));
    chooseStoreButton = new QPushButton(QStringLiteral("・・・"), connectionPanel);
    chooseStoreButton->setObjectName(QStringLiteral("Button20"));
    hostLabel = new QLabel(QStringLiteral("Host名："), connectionPanel);
    hostLabel->setObjectName(QStringLiteral("Label14"));
    hostEdit = new QLineEdit(connectionPanel);
    hostEdit->setObjectName(QStringLiteral("Edit9"));
    checkConnectionButton = new QPushButton(QStringLiteral("接続check"), connectionPanel);
    checkConnectionButton->setObjectName(QStringLiteral("Button19"));
    backupFolderLabel = new QLabel(QStringLiteral("Backup先："), connectionPanel);
    backupFolderLabel->setObjectName(QStringLiteral("Label15"));
    backupFolderEdit = new QLineEdit(connectionPanel);
    backupFolderEdit->setObjectName(QStringLiteral("Edit11"));
    chooseBackupFolderButton = new QPushButton(QStringLiteral("・・・"), connectionPanel);
    chooseBackupFolderButton->setObjectName(QStringLiteral("Button2"));
    g->addWidget(storeFileLabel, 0, 0);
    g->addWidget(storeFileEdit, 0, 1);
    g->addWidget(chooseStoreButton, 0, 2);
    g->addWidget(hostLabel, 1, 0);
    g->addWidget(hostEdit, 1, 1);
    g->addWidget(checkConnectionButton, 1, 2);
    g->addWidget(backupFolderLabel, 2, 0);
    g->addWidget(backupFolderEdit, 2, 1);
    g->addWidget(chooseBackupFolderButton, 2, 2);
    // Only the edit column stretches, so the labels and buttons keep their natural width.
    g->setColumnStretch(1, 1);
    right->addWidget(connectionPanel);
    page->addLayout(right, 1);

    connect(checkConnectionButton, &QPushButton::clicked, this, &TDBBackupView::checkConnection);
    connect(chooseStoreButton, &QPushButton::clicked, this, &TDBBackupView::chooseStoreFile);
    connect(chooseBackupFolderButton, &QPushButton::clicked, this, &TDBBackupView::chooseBackupFolder);
    // loadBackupFolder blocks this signal, so loading a stored path never counts as an edit.
    connect(backupFolderEdit, &QLineEdit::textChanged, this, &TDBBackupView::backupFolderEdited);
    connect(Browser, &TFolderBrowser::fileListChanged, this, &TDBBackupView::updateSelectionActions);
    connect(Browser, &TFolderBrowser::fileDoubleClicked, this, &TDBBackupView::sListViewDblClick);
    // This is asked at each fill, so the checkbox and mask lines are read at that moment. The
    // lines are captured by value, and a null result admits every file.
    Browser->maskAtFilling = [this]() -> std::function<bool(const QString &)> {
        if (!fileMaskBox->isChecked())
            return nullptr;
        return [lines = maskLines()](const QString &name) { return FileMask::MatchFileMask(lines, name); };
    };
}

void TDBBackupView::loadBackupFolder(const QString &stored)
{
    Backup_HolderPath = stored;
    // Blocking keeps backupFolderEdited from running. If the stored folder no longer exists, the
    // edit shows empty but Backup_HolderPath keeps the stored path.
    const QSignalBlocker quiet(backupFolderEdit);
    backupFolderEdit->setText(!stored.isEmpty() && QFileInfo(stored).isDir() ? stored : QString());
}

void TDBBackupView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The view opens on something: the store in use, and the folder's files.
    if (currentStore) {
        const auto [host, file] = currentStore();
        hostEdit->setText(host);
        storeFileEdit->setText(file);
    }
    // The list is filled only when it is not open yet, so showing the view again does not refill
    // it.
    if (!Browser->fileListOpen())
        Browser->fillFileList();
}

void TDBBackupView::checkConnection()
{
    // The check and the message box run synchronously, and the button stays disabled throughout.
    checkConnectionButton->setEnabled(false);
    // No file named: nothing to check, and no empty path may replace the settings.
    const bool named = !storeFileEdit->text().trimmed().isEmpty();
    // The && order means an empty file name never reaches connectionCheck, which writes host and
    // path into the settings.
    const bool ok = named && connectionCheck && connectionCheck(hostEdit->text(), storeFileEdit->text());
    QString text = ok ? QStringLiteral("Data Base 接続OK!!") : QStringLiteral("Data Base 接続NG!!");
    if (!named)
        text += QStringLiteral("\r\nDBファイルが指定されていません");
    else if (!ok) {
        // The engine's words (English) follow what failed and what to do.
        text += QStringLiteral("\r\nデータベースに接続できません。DBファイルのパスとHost名を確かめてください。"
                               "Host名を書いたときは、そのコンピューターで Firebird のサーバーが動いているかも"
                               "確かめてください。");
        // simplified() folds the engine's multi-line text into one line, which is then shown in
        // parentheses.
        const QString words = connectionError ? connectionError().simplified() : QString();
        if (!words.isEmpty())
            text += QStringLiteral("\r\n(") + words + u')';
    }
    Prompt::current().message(text, ok ? Prompt::Kind::Information : Prompt::Kind::Warning);
    checkConnectionButton->setEnabled(true);
}

void TDBBackupView::chooseStoreFile()
{
    int filter = 0;
    const QStringList files = Prompt::current().openFileNames(
        QString(), QFileInfo(storeFileEdit->text()).absolutePath(),
        {QStringLiteral("Firebird DBファイル (*.fdb)"), QStringLiteral("Interbase DBファイル (*.gdb)")}, &filter,
        false);
    // A cancelled dialog returns no files and leaves the edit unchanged.
    if (!files.isEmpty())
        storeFileEdit->setText(QFileInfo(files.first()).absoluteFilePath());
}

void TDBBackupView::chooseBackupFolder()
{
    const QString folder = Prompt::current().existingFolder(
        QStringLiteral("【バックアップＤＢファイルを保存するフォルダーを選択します】"), Backup_HolderPath);
    // Cancelling gives an empty folder, and the previous one stays.
    if (folder.isEmpty())
        return;
    Backup_HolderPath = folder;
    backupFolderEdit->setText(folder);
}

void TDBBackupView::backupFolderEdited()
{
    const QString t = backupFolderEdit->text();
    // Emptying the edit keeps the last folder. Typing a path stores it as-is, whether or not it
    // exists.
    if (!t.isEmpty() && t != Backup_HolderPath)
        Backup_HolderPath = t;
}
