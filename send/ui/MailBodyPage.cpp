/*
 * Builds the bulk-mail body page: sender name, address and subject fields that write straight into
 * strings the caller owns, a body editor, and the tabs for the two ways of sending. The body moves
 * between editor and file as rich text through `writeBody` and `loadBody`. Saving, loading and the
 * external edit all use these two methods, and every write is reported to MailSenderFiles so the
 * watches do not take it for an outside edit. `bodyChanged` is set by any document change and
 * cleared after the body is written to or read from its own file. `setMenuActions` must run first,
 * or right-clicking the editor shows nothing.
 */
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

    senderFieldsPanel = new QWidget(this);
    senderFieldsPanel->setObjectName(QStringLiteral("Panel18"));
    auto *g = new QGridLayout(senderFieldsPanel);
    g->setContentsMargins(4, 2, 4, 2);
    g->setVerticalSpacing(2);
    senderNameEdit = new QLineEdit(senderFieldsPanel);
    senderNameEdit->setObjectName(QStringLiteral("Edit15"));
    senderAddressEdit = new QLineEdit(senderFieldsPanel);
    senderAddressEdit->setObjectName(QStringLiteral("Edit13"));
    subjectEdit = new QLineEdit(senderFieldsPanel);
    subjectEdit->setObjectName(QStringLiteral("Edit14"));
    g->addWidget(new QLabel(QStringLiteral("送信者名 :"), senderFieldsPanel), 0, 0);
    g->addWidget(senderNameEdit, 0, 1);
    g->addWidget(new QLabel(QStringLiteral("送信元アドレス："), senderFieldsPanel), 1, 0);
    g->addWidget(senderAddressEdit, 1, 1);
    g->addWidget(new QLabel(QStringLiteral("件名："), senderFieldsPanel), 2, 0);
    g->addWidget(subjectEdit, 2, 1);
    auto *buttons = new QHBoxLayout;
    loadBodyButton = button(senderFieldsPanel, "Button22", QStringLiteral("読込"));
    saveBodyButton = button(senderFieldsPanel, "Button23", QStringLiteral("保存"));
    clearBodyButton = button(senderFieldsPanel, "Button24", QStringLiteral("クリア"));
    editBodyButton = button(senderFieldsPanel, "Button26", QStringLiteral("規定のアプリで編集"));
    for (QPushButton *b : {loadBodyButton, saveBodyButton, clearBodyButton})
        buttons->addWidget(b);
    g->addLayout(buttons, 0, 2);
    g->addWidget(editBodyButton, 1, 2);
    g->setColumnStretch(1, 1);
    // BulkMailSwitch sets this same height again each time the view comes on.
    senderFieldsPanel->setFixedHeight(98);
    l->addWidget(senderFieldsPanel);

    auto *split = new QSplitter(Qt::Horizontal, this);
    MEditor = new QTextEdit(split);
    MEditor->setObjectName(QStringLiteral("MEditor"));
    // Long lines scroll sideways instead of wrapping.
    MEditor->setLineWrapMode(QTextEdit::NoWrap);
    MEditor->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    MEditor->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QFont f(QStringLiteral("Meiryo UI"));
    f.setPointSize(9);
    MEditor->document()->setDefaultFont(f);
    MEditor->setCurrentFont(f);
    // The custom policy lets the lambda below pop up `MEditorMenu` once `setMenuActions` has built
    // it.
    MEditor->setContextMenuPolicy(Qt::CustomContextMenu);
    MEditor->setAcceptDrops(true);
    sendWayPages = new QTabWidget(split);
    sendWayPages->setObjectName(QStringLiteral("PageControl2"));
    mailerSheet = new QWidget(sendWayPages);
    mailerSheet->setObjectName(QStringLiteral("TabSheet9"));
    smtpSheet = new QWidget(sendWayPages);
    smtpSheet->setObjectName(QStringLiteral("TabSheet10"));
    sendWayPages->addTab(mailerSheet, QStringLiteral("メーラー送信"));
    sendWayPages->addTab(smtpSheet, QStringLiteral("ダイレクト送信"));
    // The editor gets three parts of the width for each one part the sending tabs get.
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 1);
    l->addWidget(split, 1);

    connect(senderAddressEdit, &QLineEdit::textChanged, this, &MailBodyPage::senderAddressEdited);
    connect(subjectEdit, &QLineEdit::textChanged, this, &MailBodyPage::subjectEdited);
    connect(senderNameEdit, &QLineEdit::textChanged, this, &MailBodyPage::senderNameEdited);
    connect(loadBodyButton, &QPushButton::clicked, this, &MailBodyPage::chooseAndLoadBody);
    connect(saveBodyButton, &QPushButton::clicked, this, &MailBodyPage::saveBody);
    connect(clearBodyButton, &QPushButton::clicked, this, &MailBodyPage::clearBody);
    connect(editBodyButton, &QPushButton::clicked, this, &MailBodyPage::editBodyExternally);
    // Loading and clearing change the document too, so the methods that read the body file clear
    // the flag after loading, not before.
    connect(MEditor->document(), &QTextDocument::contentsChanged, this, [this] { bodyChanged = true; });
    connect(MEditor, &QTextEdit::textChanged, this, [this] {
        // `statusText` refers to a caller's function that may be empty, hence the check. Each edit
        // clears status panel 1.
        if (statusText)
            statusText(1, QString());
    });
    connect(MEditor, &QWidget::customContextMenuRequested, this, [this](const QPoint &p) {
        if (MEditorMenu)
            MEditorMenu->popup(MEditor->viewport()->mapToGlobal(p));
    });
    // When the watched body file changes, its bytes replace the editor's contents.
    connect(&m_files.bodyWatch, &WatchedFile::changed, this, &MailBodyPage::bodyFileChanged);
}

void MailBodyPage::setMenuActions(QAction *print, QAction *insertToName, QAction *insertFromName,
                                  QAction *insertFromAddress)
{
    // Each call builds a new menu owned by the editor, so this is meant to run once.
    MEditorMenu = new QMenu(MEditor);
    MEditorMenu->setObjectName(QStringLiteral("MEditorMenu"));
    MEditorMenu->addAction(print);
    MEditorMenu->addSeparator();
    MEditorMenu->addAction(insertToName);
    MEditorMenu->addAction(insertFromName);
    MEditorMenu->addAction(insertFromAddress);
    MEditorMenu->addSeparator();
    // The undo, clipboard and external-edit entries act on this page's own editor.
    MEditorMenu->addAction(QStringLiteral("元に戻す(&U)"), MEditor, &QTextEdit::undo);
    MEditorMenu->addSeparator();
    MEditorMenu->addAction(QStringLiteral("切り取り(&T)"), MEditor, &QTextEdit::cut);
    MEditorMenu->addAction(QStringLiteral("コピー(&C)"), MEditor, &QTextEdit::copy);
    MEditorMenu->addAction(QStringLiteral("貼り付け(&P)"), MEditor, &QTextEdit::paste);
    MEditorMenu->addSeparator();
    MEditorMenu->addAction(QStringLiteral("規定のアプリで編集 (&E)"), this, &MailBodyPage::editBodyExternally);
    connect(insertToName, &QAction::triggered, this, &MailBodyPage::insertToNamePlaceholder);
    connect(insertFromName, &QAction::triggered, this, &MailBodyPage::insertFromNamePlaceholder);
    connect(insertFromAddress, &QAction::triggered, this, &MailBodyPage::insertFromAddressPlaceholder);
}

void MailBodyPage::senderAddressEdited()
{
    My_MailAddressStr = senderAddressEdit->text();
}

void MailBodyPage::subjectEdited()
{
    My_MailSubjectStr = subjectEdit->text();
}

void MailBodyPage::senderNameEdited()
{
    // A blank or whitespace-only name is not stored, so the previous sender name stays in effect.
    // Address and subject are stored as typed, even when empty.
    if (!TrimBlanks(senderNameEdit->text()).isEmpty())
        Msg_FromNameStr = senderNameEdit->text();
}

bool MailBodyPage::writeBody(const QString &path) const
{
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves the old file as it was.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(Rtf::write(*MEditor->document()));
    // The commit reports any error from the write.
    return f.commit();
}

bool MailBodyPage::loadBody(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // The whole file is read into memory and handed to `Rtf::loadInto`.
    Rtf::loadInto(MEditor->document(), f.readAll());
    return true;
}

namespace {
// The same filters serve both loading and saving.
const QStringList kBodyFilters{QStringLiteral("リッチテキストファイル (*.rtf)"), QStringLiteral("テキストファイル (*.txt)"),
                               QStringLiteral("全てのファイル(*)")};
}

void MailBodyPage::chooseAndLoadBody()
{
    // The button stays disabled while the dialog is open, so a second click cannot open another
    // dialog.
    loadBodyButton->setEnabled(false);
    int filter = 0;
    const QStringList files = Prompt::current().openFileNames(QString(), m_files.dialogFolder(), kBodyFilters, &filter, false);
    if (!files.isEmpty()) {
        // Only the first file chosen is used. Its folder is remembered before loading, so even a
        // failed load moves the next dialog there.
        m_files.rememberFolder(files.first());
        if (!loadBody(files.first()))
            Prompt::current().message(QStringLiteral("ファイルを読めませんでした\r\n") + files.first(),
                                      Prompt::Kind::Error);
    }
    loadBodyButton->setEnabled(true);
}

void MailBodyPage::saveBody()
{
    int filter = 0;
    // For example, "body" becomes "body.rtf" and "body.txt" stays as it is. A cancelled dialog
    // gives an empty name, which stays empty.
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
    // Both watches are told of the save, so it is not read back as an outside edit.
    m_files.wroteFile(file);
    // Only a save onto the view's own body file clears the flag. QFileInfo equality also matches
    // that file under a differently spelled path.
    if (QFileInfo(file) == QFileInfo(m_files.mailBodyFile()))
        bodyChanged = false;
}

void MailBodyPage::clearBody()
{
    // The editor is cleared only on an explicit Yes, and clearing sets `bodyChanged` through the
    // contents signal.
    if (Prompt::current().question(QStringLiteral("メッセージの内容を削除します。\r\n処理を行いますか？")) ==
        Prompt::Answer::Yes)
        MEditor->clear();
}

void MailBodyPage::editBodyExternally()
{
    editBodyButton->setEnabled(false);
    // The guard re-enables the button on every return path, early failures included.
    const auto done = qScopeGuard([this] { editBodyButton->setEnabled(true); });
    const QString file = m_files.mailBodyFile();
    // The editor's current body goes to its own file first, so the outside program opens what is
    // on screen.
    if (!writeBody(file))
        return;
    bodyChanged = false;
    m_files.wroteFile(file);
    // If `::Delay` returns false, the edit stops there, before the program opens or the body
    // reloads.
    if (!::Delay(500))
        return;
    m_files.opener.run(file);
    if (!::Delay(500))
        return;
    // After the program returns, the file is read back so the outside edits show in the editor.
    if (!loadBody(file))
        return;
    // Cleared again because the reload itself marked the document changed.
    bodyChanged = false;
    m_files.bodyWatch.rememberCurrent();
    MEditor->update();
}

void MailBodyPage::bodyFileChanged(const QByteArray &bytes)
{
    // The file's contents replace the editor's, including any edits not yet saved.
    Rtf::loadInto(MEditor->document(), bytes);
    bodyChanged = false;
}

void MailBodyPage::insertAtCaret(const QString &text)
{
    // Like any QTextCursor insert, this replaces any selected text.
    MEditor->textCursor().insertText(text);
}

void MailBodyPage::insertToNamePlaceholder()
{
    // Spaces on both sides keep the placeholder apart from neighbouring words.
    insertAtCaret(QStringLiteral(" [$ToName] "));
}

void MailBodyPage::insertFromNamePlaceholder()
{
    insertAtCaret(QStringLiteral(" [$FrmName] "));
}

void MailBodyPage::insertFromAddressPlaceholder()
{
    insertAtCaret(QStringLiteral(" [$FrmAddress] "));
}

QString MailBodyPage::ExpandPlaceholders(const QString &senderName, const QString &senderAddress,
                                         const QString &toAddress, const QString &toName) const
{
    // The leading `::` calls the free function, not this member. An empty document passes an empty
    // string instead of its plain text.
    return ::ExpandPlaceholders(MEditor->document()->isEmpty() ? QString() : MEditor->toPlainText(), senderName,
                                senderAddress, toAddress, toName);
}
