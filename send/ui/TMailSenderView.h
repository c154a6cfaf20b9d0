#pragma once
#include "AddressList.h"
#include "AttachmentList.h"
#include "SmtpMail.h"
#include "MailSenderFiles.h"
#include "ThunderbirdCompose.h"

#include <QWidget>
#include <functional>
#include <memory>

class QAction;
class QLabel;
class QLineEdit;
class QListView;
class QListWidget;
class QMenu;
class QGroupBox;
class QProgressBar;
class QRadioButton;
class QScrollArea;
class QTemporaryDir;
class QPushButton;
class QSplitter;
class QToolButton;
class QTabWidget;
class QTextEdit;
class OpenAndWait;
class TFileAssociationDetails;
struct AppSettings;
class AddressListPanel;
class AttachmentPanel;
class MailBodyPage;
class SmtpPage;
class MailerPage;

// The bulk-mail view. This widget is the upper panel (address list and
// attachment list); its page `SendPage` (sender fields, body, sending pages)
// goes into the main window's page control, which then owns it. The main
// window switches both.
//
// The view composes its panels and pages, keeps the state they show (the
// lists, the sender, the servers) and runs the sending, which reads them all.
// The controls and handlers keep their names here, pointing into the panels.
class TMailSenderView : public QWidget
{
    Q_OBJECT
public:
    // `settingsFolder` holds the list and body files; `opener` opens a file
    // with its registered program and waits.
    TMailSenderView(const QString &settingsFolder, OpenAndWait &opener, QWidget *parent = nullptr);
    ~TMailSenderView() override;
    // The settings folder moved (the about box's switch).
    void setSettingsFolder(const QString &folder);

    // Start-up: the sender fields, the list with its check marks, the body.
    void loadState(const AppSettings &cfg);
    // Closing: the fields, the list and its marks, the body. The list and body
    // files are written only when they changed here since last read or written.
    void saveState(AppSettings &cfg) const;

    // Turning the view on and off: the attachment drop target and the watch
    // on the files edited outside follow it.
    void setViewOn(bool on);
    bool viewOn() const { return m_on; }

    // The screen's scale against 96 dots per inch, in Qt's units, and the
    // rules that hide buttons of narrow panels.
    double scale = 1.0;
    void setButtonIconSize(int edge);
    void addressHeaderResized();  // Panel10Resize
    void attachmentHeaderResized();  // Panel13Resize
    // Where the lists' row is wide enough, the address list gets the width
    // its whole header needs, the attachment list keeping its own header.
    void fitListHeaders();
    void sendPageResized();  // TabSheet8Resize

    // Status panels of the main window (panel, text).
    std::function<void(int, const QString &)> statusText;
    // The shared actions the body's context menu holds.
    void setMenuActions(QAction *print, QAction *insertToName, QAction *insertFromName, QAction *insertFromAddress);

    // Handlers, named as the rest of the program knows them.
    void addAddress();  // Button18Click: 追加
    void addressEdited();  // Edit12Change
    void addressListClicked();  // CheckListBox1Click
    void addressListEntered();  // CheckListBox1Enter
    void removeAddress();  // Button4Click: Del
    void clearAddresses();  // Button3Click: クリア
    void moveAddressUp();  // Button6Click: Up
    void moveAddressDown();  // Button8Click: Down
    void toggleAllChecks();  // Button17Click: 全選択 / 全解除
    void loadAddressList();  // Button14Click: 読込
    void saveAddressList();  // Button15Click: 保存
    void editListExternally();  // Button27Click: 規定のアプリで編集 (list)
    void senderAddressEdited();  // Edit13Change
    void subjectEdited();  // Edit14Change
    void senderNameEdited();  // Edit15Change
    void chooseAndLoadBody();  // Button22Click: body 読込
    void saveBody();  // Button23Click: body 保存
    void clearBody();  // Button24Click: body クリア
    void editBodyExternally();  // Button26Click: 規定のアプリで編集 (body)
    void addAttachments();  // Button21Click: 添付読込
    void removeAttachment();  // Button25Click: attachment Del
    void RefreshAttachList();
    void insertToNamePlaceholder();  // InsertC1Execute
    void insertFromNamePlaceholder();  // InsertC2Execute
    void insertFromAddressPlaceholder();  // InsertC3Execute
    // Files dropped on the attachment panel: regular local files only.
    void takeDroppedAttachments(const QStringList &paths);  // DropFileTarget1Drop
    bool attachmentDropEnabled = false;  // DropFileTarget1Enabled

    // The body for one addressee, from the body's plain text.
    QString ExpandPlaceholders(const QString &senderName, const QString &senderAddress, const QString &toAddress,
                               const QString &toName) const;
    // The attachments as the senders take them: name and path, in order.
    QList<AttachmentList::File> attachmentFiles() const { return Attachments.files(); }
    // The selected entry for Del/Up/Down: the first selected, else entry 0.
    int selectedEntry() const;

    // State the senders read.
    QString Msg_FromNameStr, My_MailAddressStr, My_MailSubjectStr, LData_Path;
    AddressList Addresses;
    AttachmentList Attachments;
    std::unique_ptr<TFileAssociationDetails> FFileDetails;

    // The panels and pages.
    AddressListPanel *List = nullptr;
    AttachmentPanel *AttachPanel = nullptr;
    MailBodyPage *Body = nullptr;
    SmtpPage *Smtp = nullptr;
    MailerPage *Mailer = nullptr;

    // Controls.
    QWidget *addressListHeader = nullptr, *attachmentHeader = nullptr, *attachmentPanel = nullptr;  // Panel10, Panel13, Panel22
    QSplitter *ListSplit = nullptr;   // the address list beside the attachment list
    QListView *addressList = nullptr;  // CheckListBox1
    QLineEdit *addressEdit = nullptr;  // Edit12
    QPushButton *addAddressButton = nullptr, *deleteAddressButton = nullptr, *clearAddressesButton = nullptr, *moveUpButton = nullptr,  // Button18, Button4, Button3, Button6
                *moveDownButton = nullptr, *checkAllButton = nullptr, *loadListButton = nullptr, *saveListButton = nullptr,  // Button8, Button17, Button14, Button15
                *editListButton = nullptr, *addAttachmentsButton = nullptr, *deleteAttachmentButton = nullptr;  // Button27, Button21, Button25
    QListWidget *attachmentList = nullptr;  // ListView3
    QWidget *SendPage = nullptr;   // the content of the page "Mail 送信"
    QWidget *senderFieldsPanel = nullptr;  // Panel18
    QLineEdit *senderAddressEdit = nullptr, *subjectEdit = nullptr, *senderNameEdit = nullptr;  // Edit13, Edit14, Edit15
    QPushButton *loadBodyButton = nullptr, *saveBodyButton = nullptr, *clearBodyButton = nullptr, *editBodyButton = nullptr;  // Button22, Button23, Button24, Button26
    QTextEdit *MEditor = nullptr;
    QMenu *MEditorMenu = nullptr;
    QTabWidget *sendWayPages = nullptr;  // PageControl2: "メーラー送信", "ダイレクト送信"
    QWidget *mailerSheet = nullptr, *smtpSheet = nullptr;  // TabSheet9, TabSheet10

    // The SMTP page.
    QLineEdit *smtpHostEdit = nullptr, *smtpPortEdit = nullptr, *smtpUserEdit = nullptr, *smtpPasswordEdit = nullptr;  // Edit17, Edit18, Edit19, Edit20
    QToolButton *passwordEyeButton = nullptr;  // BitBtn1
    QPushButton *savePasswordButton = nullptr, *sendBySmtpButton = nullptr;  // Button10, Button11
    QProgressBar *sendProgress = nullptr;  // ProgressBar1
    QString SMTP_HostStr = QStringLiteral("localhost"), SMTP_PortStr = QStringLiteral("25"), SMTP_UserStr,
            SMTP_CAFile;
    void sendBySmtp();  // Button11Click: SMTP 送信
    void savePassword();  // Button10Click: 保存 (password)
    void togglePasswordShown();  // BitBtn1Click: show or hide the password
    void smtpHostEdited();  // Edit17Change
    void smtpPortEdited();  // Edit18Change
    void smtpUserEdited();  // Edit19Change
    // The mail-client page.
    QGroupBox *mailerGroup = nullptr;  // RadioGroup1
    QRadioButton *RadioOutlook = nullptr, *RadioThunderbird = nullptr;
    QLabel *exchangerAccountLabel = nullptr;  // Label25
    QLineEdit *exchangerAccountEdit = nullptr;  // Edit16
    QPushButton *sendByMailerButton = nullptr;  // Button9
    QLabel *MailerHint = nullptr;
    QString ExchangerAccountStr;
    int MailerIndx = 0;   // as stored: 0 Outlook, 1 Thunderbird
    void sendByMailer();  // Button9Click: メーラーから送信
    void mailerChosen();  // RadioGroup1Click
    void exchangerAccountEdited();  // Edit16Change
    // The parameter table's value for a key ("ThdrPath").
    std::function<QString(const QString &)> parameter;
    int ThunderbirdPauseMs = 4000, OutlookPauseMs = 5000;
    // How a message reaches Thunderbird; tests may put a stand-in in.
    std::function<SendResult(const ThunderbirdMail &, const QString &bodyFile, const QString &program)>
        thunderbirdTransport;
    int SmtpPauseMs = 5000;          // before every message
    int SmtpComposePauseMs = 500;    // between composing and sending
    // Sends one message; tests may put another server path in.
    std::function<SendResult(const SmtpSettings &, const QString &, const QString &, const QByteArray &)>
        smtpTransport = SendSmtpMailWaiting;
    // While a run goes on, neither send button nor the list can be used.
    bool sending() const { return m_sending; }
    // 中止: the run ends after the message in flight, saying how many went
    // out (in the status bar only when `quietly`, as the window closes).
    void stopSending(bool quietly = false);
    QPushButton *stopSendingButton = nullptr;
    QList<QWidget *> sendButtons;   // every button that starts a run

    // Files kept in the settings folder.
    QString addressListFile() const;
    QString mailBodyFile() const;
    // Writes the body as rich text.
    bool writeBody(const QString &path) const;
    // Loads rich text, or UTF-8 text when the file is not rich text.
    bool loadBody(const QString &path);

signals:
    // A run began (true) or ended (false).
    void sendingChanged(bool sending);

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void buildPanel();
    void buildSendPage();
    static QScrollArea *scrolledSheet(QWidget *sheet);
    // Locks the send buttons and the list's editing controls for a run.
    void setRunLocked(bool locked);
    template <class Run>
    void wireRun(Run &run);
    // What both runs send: the list, the sender, the subject, body and attachments.
    template <class Input>
    void fillRunInput(Input &in) const;

    MailSenderFiles m_files;
    bool m_on = false;
    bool m_sending = false;
    bool m_stopRequested = false;
    bool m_endQuietly = false;
};
