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
    for (auto [list, caption, name] : {std::tuple{&JvListBox1, "【処理前ファイル・リスト】", "JvListBox1"},
                                       std::tuple{&JvListBox2, "【処理後ファイル・リスト】", "JvListBox2"}}) {
        auto *box = new QWidget(this);
        auto *l = new QVBoxLayout(box);
        l->setContentsMargins(2, 2, 2, 2);
        l->addWidget(new QLabel(QString::fromUtf8(caption), box));
        *list = new QListWidget(box);
        (*list)->setObjectName(QString::fromLatin1(name));
        l->addWidget(*list, 1);
        if (*list == JvListBox1) {
            auto *buttons = new QHBoxLayout;
            Button12 = new QPushButton(QStringLiteral("Clear"), box);
            Button12->setObjectName(QStringLiteral("Button12"));
            Button13 = new QPushButton(QStringLiteral("Del"), box);
            Button13->setObjectName(QStringLiteral("Button13"));
            buttons->addWidget(Button12);
            buttons->addWidget(Button13);
            buttons->addStretch(1);
            l->addLayout(buttons);
        }
        upper->addWidget(box, 1);
    }
    JvListBox1Menu = new QMenu(JvListBox1);
    JvListBox1Menu->setObjectName(QStringLiteral("JvListBox1Menu"));
    QAction *all = JvListBox1Menu->addAction(QStringLiteral("すべてを削除(&A)"), this, &TDBBackupView::Button12Click);
    all->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    all->setShortcutContext(Qt::WidgetShortcut);
    JvListBox1->addAction(all);
    JvListBox1Menu->addAction(QStringLiteral("切り取り(&T)"), this, &TDBBackupView::CutClick);
    JvListBox1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(JvListBox1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { JvListBox1Menu->popup(JvListBox1->mapToGlobal(at)); });
    connect(Button12, &QPushButton::clicked, this, &TDBBackupView::Button12Click);
    connect(Button13, &QPushButton::clicked, this, &TDBBackupView::Button13Click);

    // The page scrolls rather than forcing its height on the window.
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("TabSheet7Page"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->hide();
    BackupPage = scroll;
    auto *content = new QWidget(scroll);
    scroll->setWidget(content);
    auto *page = new QHBoxLayout(content);
    page->setContentsMargins(0, 0, 0, 0);
    buildNamingPanel(content);
    page->addWidget(Panel5);
    auto *right = new QVBoxLayout;
    Browser = new TFolderBrowser(content);
    right->addWidget(Browser, 1);
    Panel4 = new QWidget(content);
    Panel4->setObjectName(QStringLiteral("Panel4"));
    auto *g = new QGridLayout(Panel4);
    g->setContentsMargins(2, 2, 2, 2);
    Label13 = new QLabel(QStringLiteral("DBファイル："), Panel4);
    Label13->setObjectName(QStringLiteral("Label13"));
    Edit10 = new QLineEdit(Panel4);
    Edit10->setObjectName(QStringLiteral("Edit10"));
    Button20 = new QPushButton(QStringLiteral("・・・"), Panel4);
    Button20->setObjectName(QStringLiteral("Button20"));
    Label14 = new QLabel(QStringLiteral("Host名："), Panel4);
    Label14->setObjectName(QStringLiteral("Label14"));
    Edit9 = new QLineEdit(Panel4);
    Edit9->setObjectName(QStringLiteral("Edit9"));
    Button19 = new QPushButton(QStringLiteral("接続check"), Panel4);
    Button19->setObjectName(QStringLiteral("Button19"));
    Label15 = new QLabel(QStringLiteral("Backup先："), Panel4);
    Label15->setObjectName(QStringLiteral("Label15"));
    Edit11 = new QLineEdit(Panel4);
    Edit11->setObjectName(QStringLiteral("Edit11"));
    Button2 = new QPushButton(QStringLiteral("・・・"), Panel4);
    Button2->setObjectName(QStringLiteral("Button2"));
    g->addWidget(Label13, 0, 0);
    g->addWidget(Edit10, 0, 1);
    g->addWidget(Button20, 0, 2);
    g->addWidget(Label14, 1, 0);
    g->addWidget(Edit9, 1, 1);
    g->addWidget(Button19, 1, 2);
    g->addWidget(Label15, 2, 0);
    g->addWidget(Edit11, 2, 1);
    g->addWidget(Button2, 2, 2);
    g->setColumnStretch(1, 1);
    right->addWidget(Panel4);
    page->addLayout(right, 1);

    connect(Button19, &QPushButton::clicked, this, &TDBBackupView::Button19Click);
    connect(Button20, &QPushButton::clicked, this, &TDBBackupView::Button20Click);
    connect(Button2, &QPushButton::clicked, this, &TDBBackupView::Button2Click);
    connect(Edit11, &QLineEdit::textChanged, this, &TDBBackupView::Edit11Change);
    connect(Browser, &TFolderBrowser::fileListChanged, this, &TDBBackupView::updateSelectionActions);
    connect(Browser, &TFolderBrowser::fileDoubleClicked, this, &TDBBackupView::sListViewDblClick);
    Browser->maskAtFilling = [this]() -> std::function<bool(const QString &)> {
        if (!CheckBox1->isChecked())
            return nullptr;
        return [lines = maskLines()](const QString &name) { return FileMask::MatchFileMask(lines, name); };
    };
}

void TDBBackupView::loadBackupFolder(const QString &stored)
{
    Backup_HolderPath = stored;
    const QSignalBlocker quiet(Edit11);
    Edit11->setText(!stored.isEmpty() && QFileInfo(stored).isDir() ? stored : QString());
}

void TDBBackupView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The view opens on something: the store in use, and the folder's files.
    if (currentStore) {
        const auto [host, file] = currentStore();
        Edit9->setText(host);
        Edit10->setText(file);
    }
    if (!Browser->fileListOpen())
        Browser->fillFileList();
}

void TDBBackupView::Button19Click()
{
    Button19->setEnabled(false);
    // No file named: nothing to check, and no empty path may replace the settings.
    const bool named = !Edit10->text().trimmed().isEmpty();
    const bool ok = named && connectionCheck && connectionCheck(Edit9->text(), Edit10->text());
    QString text = ok ? QStringLiteral("Data Base 接続OK!!") : QStringLiteral("Data Base 接続NG!!");
    if (!named)
        text += QStringLiteral("\r\nDBファイルが指定されていません");
    else if (!ok) {
        // The engine's words (English) follow what failed and what to do.
        text += QStringLiteral("\r\nデータベースに接続できません。DBファイルのパスとHost名を確かめてください。"
                               "Host名を書いたときは、そのコンピューターで Firebird のサーバーが動いているかも"
                               "確かめてください。");
        const QString words = connectionError ? connectionError().simplified() : QString();
        if (!words.isEmpty())
            text += QStringLiteral("\r\n(") + words + u')';
    }
    Prompt::current().message(text, ok ? Prompt::Kind::Information : Prompt::Kind::Warning);
    Button19->setEnabled(true);
}

void TDBBackupView::Button20Click()
{
    int filter = 0;
    const QStringList files = Prompt::current().openFileNames(
        QString(), QFileInfo(Edit10->text()).absolutePath(),
        {QStringLiteral("Firebird DBファイル (*.fdb)"), QStringLiteral("Interbase DBファイル (*.gdb)")}, &filter,
        false);
    if (!files.isEmpty())
        Edit10->setText(QFileInfo(files.first()).absoluteFilePath());
}

void TDBBackupView::Button2Click()
{
    const QString folder = Prompt::current().existingFolder(
        QStringLiteral("【バックアップＤＢファイルを保存するフォルダーを選択します】"), Backup_HolderPath);
    if (folder.isEmpty())
        return;
    Backup_HolderPath = folder;
    Edit11->setText(folder);
}

void TDBBackupView::Edit11Change()
{
    const QString t = Edit11->text();
    if (!t.isEmpty() && t != Backup_HolderPath)
        Backup_HolderPath = t;
}
