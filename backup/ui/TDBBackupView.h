#pragma once
#include <QStringList>
#include <QWidget>
#include <functional>
#include <utility>

class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
class TFolderBrowser;
struct BackupToolState;

// The database-backup view. This widget is the upper panel with the file
// lists; its page `BackupPage` (the naming panel, the folder browser and the
// panel with the database check and the backup folder) goes into the main
// window's page control, which then owns it.
class TDBBackupView : public QWidget
{
    Q_OBJECT
public:
    explicit TDBBackupView(QWidget *parent = nullptr);

    // Start-up: the stored backup folder shows only when it exists.
    void loadBackupFolder(const QString &stored);
    // Start-up and closing of the file backup tool: browser, mask, naming.
    void loadState(const BackupToolState &s);
    void saveState(BackupToolState &s) const;

    // The main window's actions this view drives: the list button, "一括選択", "個別選択".
    void setActions(QAction *listOnOff, QAction *fileSetA, QAction *fileSetS);
    // Status panels of the main window (panel, text) and their texts.
    std::function<void(int, const QString &)> statusText;
    std::function<QString(int)> statusTextOf;
    // The screen's scale against 96 dots per inch, in Qt's units.
    double scale = 1.0;
    void setFolderBarIconSize(int edge);

    // Connects with the host and file given, closes again, and keeps them as
    // the database settings; true when the store opened.
    std::function<bool(const QString &host, const QString &file)> connectionCheck;
    // Why the last check failed (the engine's text), and the store in use:
    // the fields start from it each time the view opens.
    std::function<QString()> connectionError;
    std::function<std::pair<QString, QString>()> currentStore;

    void checkConnection();  // Button19Click: 接続check
    void chooseStoreFile();  // Button20Click: choose the database file
    void chooseBackupFolder();  // Button2Click: choose the backup folder
    void backupFolderEdited();  // Edit11Change

    // Picking files.
    void ListOnOffExecute();
    void FileSetAExecute();   // 一括選択
    void FileSetSExecute();   // 個別選択
    bool CheckSelectedFile(const QString &name);
    void sListViewDblClick(const QString &path);
    void clearPickedFiles();  // Button12Click: Clear (and "すべてを削除(&A)")
    void removePickedFile();  // Button13Click: Del
    void CutClick();          // "切り取り(&T)"
    void finishPicking();  // Button7Click: 完了
    void fileMaskEdited();  // Memo3Change
    void namingPanelResized();  // Panel5Resize
    bool MatchFileMask(const QString &name) const;
    // The selection actions and the list button follow the file list.
    void updateSelectionActions();

    // Copying under backup names.
    void runBackup();  // Button16Click: バックアップ実行
    bool running() const { return m_running; }

Q_SIGNALS:
    // A backup run ended (what waited for it may go on).
    void runFinished();

public:
    void identifierEdited();  // ComboBox2Change
    void identifierPicked(int index);  // ComboBox2CloseUp
    void identifierDoubleClicked();  // ComboBox2DblClick
    void identifierEntered();  // ComboBox2KeyPress: Enter
    void identifierLeft();  // ComboBox2Exit
    void separatorChosen(int choice);  // RadioGroup4Click
    void headerMarkToggled();  // CheckBox8Click
    void footerDateToggled();  // CheckBox9Click

    QString Backup_HolderPath;
    QString Dlmt_Str = QStringLiteral("_");
    int RNK_StrNum = 0;
    QStringList RNK_History;   // the identifier box's entries, newest first

    QWidget *BackupPage = nullptr;   // the content of the page "DB File処理"
    QWidget *connectionPanel = nullptr;  // Panel4
    QLabel *storeFileLabel = nullptr, *hostLabel = nullptr, *backupFolderLabel = nullptr;  // Label13, Label14, Label15
    QLineEdit *hostEdit = nullptr, *storeFileEdit = nullptr, *backupFolderEdit = nullptr;  // Edit9, Edit10, Edit11
    QPushButton *checkConnectionButton = nullptr, *chooseStoreButton = nullptr, *chooseBackupFolderButton = nullptr;  // Button19, Button20, Button2
    QListWidget *filesBeforeList = nullptr, *filesAfterList = nullptr;  // JvListBox1, JvListBox2: before and after lists
    QPushButton *clearFilesButton = nullptr, *deleteFileButton = nullptr;  // Button12, Button13
    QMenu *filesBeforeMenu = nullptr;  // JvListBox1Menu

    TFolderBrowser *Browser = nullptr;
    QWidget *namingPanel = nullptr;  // Panel5: naming and picking
    QComboBox *identifierBox = nullptr;  // ComboBox2
    QCheckBox *headerMarkBox = nullptr, *footerDateBox = nullptr, *fileMaskBox = nullptr;  // CheckBox8, CheckBox9, CheckBox1
    QGroupBox *separatorGroup = nullptr;  // RadioGroup4
    QButtonGroup *separatorChoices = nullptr;  // RadioGroup4Choices
    QDateEdit *footerDateEdit = nullptr;  // DateTimePicker1
    QPushButton *runBackupButton = nullptr, *finishPickingButton = nullptr;  // Button16, Button7
    QToolButton *pickAllButton = nullptr, *pickEachButton = nullptr;  // Button5, Button1
    QPlainTextEdit *fileMaskMemo = nullptr;  // Memo3
    QProgressBar *backupProgress = nullptr;  // ProgressBar1

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void buildNamingPanel(QWidget *page);
    void showHistory();
    void enterIdentifier(bool removeBlanks);
    void takeOutNames(bool all);
    void status(int panel, const QString &text);
    QStringList maskLines() const;

    QAction *m_listOnOff = nullptr, *m_fileSetA = nullptr, *m_fileSetS = nullptr;
    bool m_running = false;
};
