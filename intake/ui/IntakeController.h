#pragma once
#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class GpgDecryption;
class ImportDialog;
class GpgRunner;
class MessagePresentation;
class QAction;
class QDragEnterEvent;
class QDragMoveEvent;
class QEvent;
class QMimeData;
class QTextEdit;
class SharedSaveDialog;
class TMessagePage;
class VirtualFileSource;
struct AppSettings;
class MessageSession;
struct ShownMessage;

// Taking a message in: the open dialog (mailboxes go into the store whole),
// files handed over, messages dropped on the upper panel, the display of
// Internet mail and Outlook items, the registration question, saving the
// message, and decrypting its attachments with GnuPG. One message is taken in
// at a time. It has no widgets of its own: it acts on the window's.
class IntakeController : public QObject
{
    Q_OBJECT
public:
    // The window's parts it acts on.
    struct Parts
    {
        MessagePresentation &view;        // the display's target, the status panels
        TMessagePage *page;
        QTextEdit *editor;
        QWidget *panel;           // the upper panel messages are dropped on
        MessageSession &session;   // the message shown, whether one is being taken in
        AppSettings &cfg;
        const QString &appDataPath;   // the settings folder, the working folder under it
        bool &terminateState;
        SharedSaveDialog &saveDialog;   // the save dialog the flows share
    };
    // What it asks of the window.
    struct Services
    {
        std::function<QAction *(const char *name)> action;
        std::function<bool()> backupRunning;
        std::function<void()> closeBackupView;     // when it is on
        std::function<void()> closeBulkMailView;   // when it is on
        std::function<void()> closeMessageList;
        std::function<void()> comeForward;
        std::function<void()> registerShown;       // DB更新 of the message shown
        // The store's connection name; nullopt while there is none.
        std::function<std::optional<QString>()> storeConnection;
        // Writes an entry of the first list through the Outlook item shown.
        std::function<bool(const QString &caption, const QString &path)> writeFirstListEntry;
        // Whether messages may be dropped on the panel now (not while the bulk-mail view takes them).
        std::function<bool()> dropsAccepted;
    };
    IntakeController(Parts parts, Services services, QObject *parent = nullptr);

    // Shows an Internet message file (fields, bodies, attachments); false
    // when it held nothing of a message (or the item could not be read).
    bool ShowEmlMessage(const QString &path);
    bool ShowOutlookItem(const QString &path);
    void ClearMessageView();

    void MessageOpenExecute();
    // 「IMAPアーカイブ」: an account's folders into the open store.
    void ImapArchiveExecute();
    // 「メールの取り込み」: the one import dialog (Outlook data files, Thunderbird
    // profiles, Maildir, mbox files; the IMAP account entry opens 「IMAPアーカイブ」).
    void MailImportExecute();
    // Whether an import into the store runs now (the window asks before it
    // closes), and a stop that ends it between two messages, keeping what was committed.
    bool importRunning() const;
    void requestStop();
    // Message files named on the command line or by a second start: shown as
    // the open dialog's choice is (several ask the registration question).
    void openMessageFiles(const QStringList &files);
    // Files handed over while a message was taken in or a backup ran: taken
    // in now, unless something still holds them back.
    void takeUpWaitingFiles();
    QStringList WaitingFiles;   // handed over while a message was being taken in
    void MessageSaveExecute();
    static QString RegistrationQuestion(int remaining, const QString &fileName);

    // Messages dropped on the upper panel; `panelEvent` takes its drag and
    // drop events (true when taken), refused while `dropsAccepted` is false.
    bool panelEvent(QEvent *e, bool dropsAccepted);
    void messageDragEntered(QDragEnterEvent *e);  // DropEmptyTarget1Enter
    void messageDragMoved(QDragMoveEvent *e);  // DropEmptyTarget1DragOver
    void messageDragLeft();  // DropEmptyTarget1Leave
    void takeDroppedMessages(VirtualFileSource &files);  // DropEmptyTarget1Drop
    static bool offersMessages(const QMimeData *data);

    // The attachment lists' selection sets what can be done with the entry.
    void firstListEntryChosen();  // ListView1SelectItem
    void secondListEntryChosen();  // ListView2SelectItem

    // GnuPG: decrypt and show, decrypt and save from either list.
    void DecryptGpgExecute();
    void decryptGpgEntry();  // DecryptGpgA1Execute
    void SaveToDiskDGpgExecute();
    void saveDecryptedFirstListEntry();  // SaveToDiskD1GpgExecute
    void saveDecryptedSecondListEntry();  // SaveToDiskD2GpgExecute
    // Where a decrypted text is saved: the shared dialog, default extension "txt".

    // One message is taken in at a time: false (with a status text) while one is.
    bool beginIntake();
    void endIntake();

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    QAction *action(const char *name) const { return m_s.action(name); }
    void status(const QString &text);   // the third status panel
    void takeInFiles(const QStringList &files);
    void showMessageFiles(const QStringList &files);
    void ImportMailboxes(const QStringList &files);
    void runImapDialog(QWidget *parent);
    // What opening files clears first: the backup view, the status, the message shown, the list.
    void clearForOpening();
    // The backup and bulk-mail views give way to the message page.
    void leaveViewsForMessage();
    void AskRegistration(int remaining, const QString &fileName);
    void paintPanel1(QPalette::ColorRole role);
    void runDecryption(const std::function<void(GpgDecryption &)> &command);
    void decrypt(const std::function<void(GpgDecryption &)> &command);   // within an intake
    GpgRunner *gpg();

    Parts m_p;
    Services m_s;
    MessageSession &m_session = m_p.session;
    ShownMessage &m_shown;
    TMessagePage *const m_page = m_p.page;
    GpgRunner *m_gpg = nullptr;
    QPointer<ImportDialog> m_importDialog;   // while one is open
};
