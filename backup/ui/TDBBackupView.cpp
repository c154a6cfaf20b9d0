#include "TDBBackupView.h"

#include "Prompt.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

TDBBackupView::TDBBackupView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Panel15"));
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
        upper->addWidget(box, 1);
    }

    BackupPage = new QWidget(this);
    BackupPage->setObjectName(QStringLiteral("TabSheet7Page"));
    BackupPage->hide();
    auto *page = new QVBoxLayout(BackupPage);
    page->setContentsMargins(0, 0, 0, 0);
    Panel4 = new QWidget(BackupPage);
    Panel4->setObjectName(QStringLiteral("Panel4"));
    auto *g = new QGridLayout(Panel4);
    Label13 = new QLabel(QStringLiteral("DBファイル："), Panel4);
    Edit10 = new QLineEdit(Panel4);
    Edit10->setObjectName(QStringLiteral("Edit10"));
    Button20 = new QPushButton(QStringLiteral("・・・"), Panel4);
    Button20->setObjectName(QStringLiteral("Button20"));
    Label14 = new QLabel(QStringLiteral("Host名："), Panel4);
    Edit9 = new QLineEdit(Panel4);
    Edit9->setObjectName(QStringLiteral("Edit9"));
    Button19 = new QPushButton(QStringLiteral("接続check"), Panel4);
    Button19->setObjectName(QStringLiteral("Button19"));
    Label15 = new QLabel(QStringLiteral("Backup先："), Panel4);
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
    page->addWidget(Panel4);
    page->addStretch(1);

    connect(Button19, &QPushButton::clicked, this, &TDBBackupView::Button19Click);
    connect(Button20, &QPushButton::clicked, this, &TDBBackupView::Button20Click);
    connect(Button2, &QPushButton::clicked, this, &TDBBackupView::Button2Click);
    connect(Edit11, &QLineEdit::textChanged, this, &TDBBackupView::Edit11Change);
}

void TDBBackupView::loadBackupFolder(const QString &stored)
{
    Backup_HolderPath = stored;
    const QSignalBlocker quiet(Edit11);
    Edit11->setText(!stored.isEmpty() && QFileInfo(stored).isDir() ? stored : QString());
}

void TDBBackupView::Button19Click()
{
    Button19->setEnabled(false);
    // No file named: nothing to check, and no empty path may replace the settings.
    const bool ok = !Edit10->text().trimmed().isEmpty() && connectionCheck &&
                    connectionCheck(Edit9->text(), Edit10->text());
    Prompt::current().message(ok ? QStringLiteral("Data Base 接続OK!!") : QStringLiteral("Data Base 接続NG!!"),
                              ok ? Prompt::Kind::Information : Prompt::Kind::Warning);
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
