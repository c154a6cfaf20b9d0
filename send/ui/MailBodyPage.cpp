#include "MailBodyPage.h"

#include "Delay.h"
#include "MailAddress.h"
#include "MailSenderFiles.h"
#include "MailSenderWidgets.h"
#include "MailText.h"
#include "OpenAndWait.h"
#include "Prompt.h"
#include "RtfDocument.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSaveFile>
#include <QScopeGuard>
#include <QSplitter>
#include <QTabWidget>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

using namespace MailSenderWidgets;

MailBodyPage::MailBodyPage(MailSenderFiles &files, QString &fromName, QString &senderAddress, QString &subject,
                           const std::function<void(int, const QString &)> &status, QWidget *parent)
    : QWidget(parent), m_files(files), Msg_FromNameStr(fromName), My_MailAddressStr(senderAddress),
      My_MailSubjectStr(subject), statusText(status)
{
    setObjectName(QStringLiteral("TabSheet8Page"));
    hide();
    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(2);

    Panel18 = new QWidget(this);
    Panel18->setObjectName(QStringLiteral("Panel18"));
    auto *g = new QGridLayout(Panel18);
    g->setContentsMargins(4, 2, 4, 2);
    g->setVerticalSpacing(2);
    Edit15 = new QLineEdit(Panel18);
    Edit15->setObjectName(QStringLiteral("Edit15"));
    Edit13 = new QLineEdit(Panel18);
    Edit13->setObjectName(QStringLiteral("Edit13"));
    Edit14 = new QLineEdit(Panel18);
    Edit14->setObjectName(QStringLiteral("Edit14"));
    g->addWidget(new QLabel(QStringLiteral("送信者名 :"), Panel18), 0, 0);
    g->addWidget(Edit15, 0, 1);
    g->addWidget(new QLabel(QStringLiteral("送信元アドレス："), Panel18), 1, 0);
    g->addWidget(Edit13, 1, 1);
    g->addWidget(new QLabel(QStringLiteral("件名："), Panel18), 2, 0);
    g->addWidget(Edit14, 2, 1);
    auto *buttons = new QHBoxLayout;
    Button22 = button(Panel18, "Button22", QStringLiteral("読込"));
    Button23 = button(Panel18, "Button23", QStringLiteral("保存"));
    Button24 = button(Panel18, "Button24", QStringLiteral("クリア"));
    Button26 = button(Panel18, "Button26", QStringLiteral("規定のアプリで編集"));
    for (QPushButton *b : {Button22, Button23, Button24})
        buttons->addWidget(b);
    g->addLayout(buttons, 0, 2);
    g->addWidget(Button26, 1, 2);
    g->setColumnStretch(1, 1);
    Panel18->setFixedHeight(98);
    l->addWidget(Panel18);

    auto *split = new QSplitter(Qt::Horizontal, this);
    MEditor = new QTextEdit(split);
    MEditor->setObjectName(QStringLiteral("MEditor"));
    MEditor->setLineWrapMode(QTextEdit::NoWrap);
    MEditor->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    MEditor->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QFont f(QStringLiteral("Meiryo UI"));
    f.setPointSize(9);
    MEditor->document()->setDefaultFont(f);
    MEditor->setCurrentFont(f);
    MEditor->setContextMenuPolicy(Qt::CustomContextMenu);
    MEditor->setAcceptDrops(true);
    PageControl2 = new QTabWidget(split);
    PageControl2->setObjectName(QStringLiteral("PageControl2"));
    TabSheet9 = new QWidget(PageControl2);
    TabSheet9->setObjectName(QStringLiteral("TabSheet9"));
    TabSheet10 = new QWidget(PageControl2);
    TabSheet10->setObjectName(QStringLiteral("TabSheet10"));
    PageControl2->addTab(TabSheet9, QStringLiteral("メーラー送信"));
    PageControl2->addTab(TabSheet10, QStringLiteral("ダイレクト送信"));
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 1);
    l->addWidget(split, 1);

    connect(Edit13, &QLineEdit::textChanged, this, &MailBodyPage::Edit13Change);
    connect(Edit14, &QLineEdit::textChanged, this, &MailBodyPage::Edit14Change);
    connect(Edit15, &QLineEdit::textChanged, this, &MailBodyPage::Edit15Change);
    connect(Button22, &QPushButton::clicked, this, &MailBodyPage::Button22Click);
    connect(Button23, &QPushButton::clicked, this, &MailBodyPage::Button23Click);
    connect(Button24, &QPushButton::clicked, this, &MailBodyPage::Button24Click);
    connect(Button26, &QPushButton::clicked, this, &MailBodyPage::Button26Click);
    connect(MEditor->document(), &QTextDocument::contentsChanged, this, [this] { bodyChanged = true; });
    connect(MEditor, &QTextEdit::textChanged, this, [this] {
        if (statusText)
            statusText(1, QString());
    });
    connect(MEditor, &QWidget::customContextMenuRequested, this, [this](const QPoint &p) {
        if (MEditorMenu)
            MEditorMenu->popup(MEditor->viewport()->mapToGlobal(p));
    });
    connect(&m_files.bodyWatch, &WatchedFile::changed, this, &MailBodyPage::bodyFileChanged);
}

void MailBodyPage::setMenuActions(QAction *print, QAction *insertToName, QAction *insertFromName,
                                  QAction *insertFromAddress)
{
    MEditorMenu = new QMenu(MEditor);
    MEditorMenu->setObjectName(QStringLiteral("MEditorMenu"));
    MEditorMenu->addAction(print);
    MEditorMenu->addSeparator();
    MEditorMenu->addAction(insertToName);
    MEditorMenu->addAction(insertFromName);
    MEditorMenu->addAction(insertFromAddress);
    MEditorMenu->addSeparator();
    MEditorMenu->addAction(QStringLiteral("元に戻す(&U)"), MEditor, &QTextEdit::undo);
    MEditorMenu->addSeparator();
    MEditorMenu->addAction(QStringLiteral("切り取り(&T)"), MEditor, &QTextEdit::cut);
    MEditorMenu->addAction(QStringLiteral("コピー(&C)"), MEditor, &QTextEdit::copy);
    MEditorMenu->addAction(QStringLiteral("貼り付け(&P)"), MEditor, &QTextEdit::paste);
    MEditorMenu->addSeparator();
    MEditorMenu->addAction(QStringLiteral("規定のアプリで編集 (&E)"), this, &MailBodyPage::Button26Click);
    connect(insertToName, &QAction::triggered, this, &MailBodyPage::InsertC1Execute);
    connect(insertFromName, &QAction::triggered, this, &MailBodyPage::InsertC2Execute);
    connect(insertFromAddress, &QAction::triggered, this, &MailBodyPage::InsertC3Execute);
}

void MailBodyPage::Edit13Change()
{
    My_MailAddressStr = Edit13->text();
}

void MailBodyPage::Edit14Change()
{
    My_MailSubjectStr = Edit14->text();
}

void MailBodyPage::Edit15Change()
{
    if (!TrimBlanks(Edit15->text()).isEmpty())
        Msg_FromNameStr = Edit15->text();
}

bool MailBodyPage::writeBody(const QString &path) const
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(Rtf::write(*MEditor->document()));
    return f.commit();
}

bool MailBodyPage::loadBody(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    Rtf::loadInto(MEditor->document(), f.readAll());
    return true;
}

namespace {
const QStringList kBodyFilters{QStringLiteral("リッチテキストファイル (*.rtf)"), QStringLiteral("テキストファイル (*.txt)"),
                               QStringLiteral("全てのファイル(*)")};
}

void MailBodyPage::Button22Click()
{
    Button22->setEnabled(false);
    int filter = 0;
    const QStringList files = Prompt::current().openFileNames(QString(), m_files.dialogFolder(), kBodyFilters, &filter, false);
    if (!files.isEmpty()) {
        m_files.rememberFolder(files.first());
        if (!loadBody(files.first()))
            Prompt::current().message(QStringLiteral("ファイルを読めませんでした\r\n") + files.first(),
                                      Prompt::Kind::Error);
    }
    Button22->setEnabled(true);
}

void MailBodyPage::Button23Click()
{
    int filter = 0;
    const QString file = withDefaultExtension(
        Prompt::current().saveFileName(QString(), m_files.dialogFolder(), QString(), kBodyFilters, &filter),
        QStringLiteral("rtf"));
    if (file.isEmpty())
        return;
    m_files.rememberFolder(file);
    // Rich text whatever extension was chosen.
    if (!writeBody(file)) {
        Prompt::current().message(QStringLiteral("ファイルを書けませんでした\r\n") + file, Prompt::Kind::Error);
        return;
    }
    m_files.wroteFile(file);
    if (QFileInfo(file) == QFileInfo(m_files.mailBodyFile()))
        bodyChanged = false;
}

void MailBodyPage::Button24Click()
{
    if (Prompt::current().question(QStringLiteral("メッセージの内容を削除します。\r\n処理を行いますか？")) ==
        Prompt::Answer::Yes)
        MEditor->clear();
}

void MailBodyPage::Button26Click()
{
    Button26->setEnabled(false);
    const auto done = qScopeGuard([this] { Button26->setEnabled(true); });
    const QString file = m_files.mailBodyFile();
    if (!writeBody(file))
        return;
    bodyChanged = false;
    m_files.wroteFile(file);
    if (!::Delay(500))
        return;
    m_files.opener.run(file);
    if (!::Delay(500))
        return;
    if (!loadBody(file))
        return;
    bodyChanged = false;
    m_files.bodyWatch.rememberCurrent();
    MEditor->update();
}

void MailBodyPage::bodyFileChanged(const QByteArray &bytes)
{
    Rtf::loadInto(MEditor->document(), bytes);
    bodyChanged = false;
}

void MailBodyPage::insertAtCaret(const QString &text)
{
    MEditor->textCursor().insertText(text);
}

void MailBodyPage::InsertC1Execute()
{
    insertAtCaret(QStringLiteral(" [$ToName] "));
}

void MailBodyPage::InsertC2Execute()
{
    insertAtCaret(QStringLiteral(" [$FrmName] "));
}

void MailBodyPage::InsertC3Execute()
{
    insertAtCaret(QStringLiteral(" [$FrmAddress] "));
}

QString MailBodyPage::ExpandPlaceholders(const QString &senderName, const QString &senderAddress,
                                         const QString &toAddress, const QString &toName) const
{
    return ::ExpandPlaceholders(MEditor->document()->isEmpty() ? QString() : MEditor->toPlainText(), senderName,
                                senderAddress, toAddress, toName);
}
