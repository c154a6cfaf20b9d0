#pragma once
#include <QDialog>
#include <functional>

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class SemaforeLock;
class TDm_Ldb;

// What the settings dialog works on: the window's store settings, the data
// module, the lock of an embedded store and the list action.
struct DBSetContext
{
    TDm_Ldb *dm = nullptr;
    QString *host = nullptr;      // Ldb_Host1
    QString *file = nullptr;      // Ldb_Path1
    bool embedded = false;        // emb_Flg: the program started with an in-process store
    SemaforeLock *lock = nullptr;
    bool *lockHeld = nullptr;     // Semafore_Flg
    QAction *dbConnect = nullptr;
    bool *terminateState = nullptr;
    int styleNum = 0;
    std::function<void(const QString &)> setTitle;
    QString servicesFile = QStringLiteral("/etc/services");
};

// "DB設定": the host and database file, the service name registration, the
// upgrade of an older structure, and the lock moving with the database.
//
// Firebird 3, the engine Debian 12 ships, cannot open a structure 13.0 file
// and its gfix has no -upgrade: the question cannot arise with the installed
// engine. The flow is kept for a newer engine and tested with a stand-in.
class TDBSetFrm : public QDialog
{
    Q_OBJECT
public:
    TDBSetFrm(const DBSetContext &context, QWidget *parent = nullptr);

    void FormShow();
    void registerServicePort();  // Button1Click
    void checkServicePort();  // Button2Click
    void chooseStoreFile();  // SpeedButton1Click
    void acceptSettings();  // BitBtn3Click: OK
    void cancelSettings();  // BitBtn2Click: Cancel
    // Upgrades the file to the current structure; true when gfix ended well
    // and the structure version read afterwards changed.
    bool ConvertFB5();

    QLabel *hostLabel = nullptr, *storeFileLabel = nullptr, *servicePortLabel = nullptr, *servicePortState = nullptr, *servicePortNote = nullptr,  // Label1, Label2, Label3, Label4, Label5
           *hostNote = nullptr;  // Label6
    QLineEdit *hostEdit = nullptr, *storeFileEdit = nullptr;  // Edit1, Edit2
    QPushButton *registerServiceButton = nullptr, *serviceCheckButton = nullptr, *closeButton = nullptr, *cancelButton = nullptr, *okButton = nullptr;  // Button1, Button2, BitBtn1, BitBtn2, BitBtn3
    QToolButton *browseStoreButton = nullptr;  // SpeedButton1

protected:
    void showEvent(QShowEvent *e) override;

private:
    bool connectNow();
    // Opens the target on a connection of its own, without touching the one in use.
    bool tryTarget(const QString &host, const QString &file, QString *reason);
    // "Mail LDBに接続できません" with the engine's reason; the dialog stays open.
    void refuseTarget(const QString &reason);
    void takeLock(const QString &file);

    DBSetContext m_ctx;
    QString m_openingHost, m_openingFile;
    bool m_shown = false;
};
