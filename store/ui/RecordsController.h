#pragma once
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPair>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

struct AppSettings;
class MessageSession;
class MessagePresentation;
class QAction;
class QLineEdit;
class QTextEdit;
class SharedSaveDialog;
class SemaforeLock;
class TDBSetFrm;
class TDm_Ldb;

// Stored messages: the data module's start, registering the message on
// display, showing, deleting and exporting the one under the list's cursor,
// and the database settings dialog.
class RecordsController : public QObject
{
    Q_OBJECT
public:
    // The list of stored messages the flows act on (its window is the search's).
    class List
    {
    public:
        virtual int currentRow() const = 0;   // -1 when there is none
        virtual bool reopenList() = 0;
        virtual void setListActionsEnabled(bool on) = 0;
        virtual void DBConnectExecute() = 0;   // opens or closes the list

    protected:
        ~List() = default;
    };
    struct Context
    {
        QWidget *window;   // the data module's and the dialogs' parent; its title names the store
        QLineEdit *const *edits;   // the eight bibliographic fields
        QTextEdit *editor;
        MessagePresentation &view;
        const QHash<QString, QAction *> &actions;
        AppSettings &cfg;
        MessageSession &session;
        const QString &appDataPath;
        TDm_Ldb *&dm;              // made here, after the window
        // The database settings dialog's share of the window's state.
        bool &terminateState;
        const int &styleNum;
        List &list;
        SharedSaveDialog &saveDialog;   // the save dialog the flows share
        // The intake, which is the window's.
        std::function<bool()> beginIntake;
        std::function<void()> endIntake;
        std::function<bool(const QString &)> showEml, showOutlook;
        std::function<void()> leaveTop;   // the window stops staying above others
    };
    explicit RecordsController(const Context &c, QObject *parent = nullptr);
    ~RecordsController() override;

    // The data module opens the store named in the settings. `configure` may
    // adjust it first (tests replace gfix).
    void createDataModule(const std::function<void(TDm_Ldb &)> &configure = {});
    void DBUpdateExecute();
    void DispMsgDatExecute();
    void DelMsgDatExecute();
    // Writes the stored file of the list's current row under a name built from a template.
    void ExprtMsgFileExecute();
    void showChosenRecord();  // DBGrid1DblClick
    std::optional<QString> LoadStoredMessageFile(const QString &id, const QDateTime &date);
    void DBFileSetExecute();

    // An embedded store (no host) is guarded by the lock file in its folder:
    // taken at start when the store's file is there, given back at closing.
    void lockEmbeddedStore();
    void releaseStoreLock();
    bool embeddedStore() const { return m_embedded; }
    bool storeLockHeld() const { return m_lockHeld; }
    const SemaforeLock &storeLock() const { return *m_lock; }
    bool settingsDialogOpen() const { return m_settingsDialog != nullptr; }
    // How the database settings dialog is run (empty: shown modally); tests replace it.
    std::function<void(TDBSetFrm &)> runDBSetDialog;
    QString ServicesFilePath = QStringLiteral("/etc/services");

private:
    QAction *act(const char *name) const;
    std::optional<QPair<QString, QDateTime>> currentStoredRow(QString *subject = nullptr,
                                                              QString *sender = nullptr) const;

    Context c;
    bool m_embedded = false;
    std::unique_ptr<SemaforeLock> m_lock;
    bool m_lockHeld = false;
    QWidget *m_settingsDialog = nullptr;   // the database settings dialog while it is open
};
