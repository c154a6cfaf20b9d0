#pragma once
#include <QWidget>
#include <functional>

class MailSenderFiles;
class QAction;
class QLineEdit;
class QMenu;
class QPushButton;
class QTabWidget;
class QTextEdit;

// The bulk-mail view's page "Mail 送信" (TabSheet8Page): the sender fields,
// the body with its file buttons, and the tabs the sending pages go into.
// The main window's page control takes it over.
class MailBodyPage : public QWidget
{
    Q_OBJECT
public:
    // The fields' texts go to `fromName`, `senderAddress` and `subject`;
    // `statusText` clears the main window's status panel when the body is edited.
    MailBodyPage(MailSenderFiles &files, QString &fromName, QString &senderAddress, QString &subject,
                 const std::function<void(int, const QString &)> &statusText, QWidget *parent);

    void setMenuActions(QAction *print, QAction *insertToName, QAction *insertFromName, QAction *insertFromAddress);

    void senderAddressEdited();  // Edit13Change
    void subjectEdited();  // Edit14Change
    void senderNameEdited();  // Edit15Change
    void chooseAndLoadBody();  // Button22Click: 読込
    void saveBody();  // Button23Click: 保存
    void clearBody();  // Button24Click: クリア
    void editBodyExternally();  // Button26Click: 規定のアプリで編集
    void insertToNamePlaceholder();  // InsertC1Execute
    void insertFromNamePlaceholder();  // InsertC2Execute
    void insertFromAddressPlaceholder();  // InsertC3Execute
    // The body for one addressee, from the body's plain text.
    QString ExpandPlaceholders(const QString &senderName, const QString &senderAddress, const QString &toAddress,
                               const QString &toName) const;
    // Writes the body as rich text.
    bool writeBody(const QString &path) const;
    // Loads rich text, or UTF-8 text when the file is not rich text.
    bool loadBody(const QString &path);

    // Since the body was last read from or written to its own file.
    bool bodyChanged = false;

    QWidget *senderFieldsPanel = nullptr;  // Panel18
    QLineEdit *senderAddressEdit = nullptr, *subjectEdit = nullptr, *senderNameEdit = nullptr;  // Edit13, Edit14, Edit15
    QPushButton *loadBodyButton = nullptr, *saveBodyButton = nullptr, *clearBodyButton = nullptr, *editBodyButton = nullptr;  // Button22, Button23, Button24, Button26
    QTextEdit *MEditor = nullptr;
    QMenu *MEditorMenu = nullptr;
    QTabWidget *sendWayPages = nullptr;  // PageControl2: "メーラー送信", "ダイレクト送信"
    QWidget *mailerSheet = nullptr, *smtpSheet = nullptr;  // TabSheet9, TabSheet10

private:
    void bodyFileChanged(const QByteArray &bytes);
    void insertAtCaret(const QString &text);

    MailSenderFiles &m_files;
    QString &Msg_FromNameStr, &My_MailAddressStr, &My_MailSubjectStr;
    const std::function<void(int, const QString &)> &statusText;
};
