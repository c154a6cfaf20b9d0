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

    void Button19Click();   // 接続check
    void Button20Click();   // choose the database file
    void Button2Click();    // choose the backup folder
    void Edit11Change();

    // Picking files.
    void ListOnOffExecute();
    void FileSetAExecute();   // 一括選択
    void FileSetSExecute();   // 個別選択
    bool CheckSelectedFile(const QString &name);
    void sListViewDblClick(const QString &path);
    void Button12Click();     // Clear (and "すべてを削除(&A)")
    void Button13Click();     // Del
    void CutClick();          // "切り取り(&T)"
    void Button7Click();      // 完了
    void Memo3Change();
    void Panel5Resize();
    bool MatchFileMask(const QString &name) const;
    // The selection actions and the list button follow the file list.
    void updateSelectionActions();

    // Copying under backup names.
    void Button16Click();     // バックアップ実行
    bool running() const { return m_running; }

Q_SIGNALS:
    // A backup run ended (what waited for it may go on).
    void runFinished();

public:
    void ComboBox2Change();
    void ComboBox2CloseUp(int index);
    void ComboBox2DblClick();
    void ComboBox2KeyPress(); // Enter
    void ComboBox2Exit();
    void RadioGroup4Click(int choice);
    void CheckBox8Click();
    void CheckBox9Click();

    QString Backup_HolderPath;
    QString Dlmt_Str = QStringLiteral("_");
    int RNK_StrNum = 0;
    QStringList RNK_History;   // the identifier box's entries, newest first

    QWidget *BackupPage = nullptr;   // the content of the page "DB File処理"
    QWidget *Panel4 = nullptr;
    QLabel *Label13 = nullptr, *Label14 = nullptr, *Label15 = nullptr;
    QLineEdit *Edit9 = nullptr, *Edit10 = nullptr, *Edit11 = nullptr;
    QPushButton *Button19 = nullptr, *Button20 = nullptr, *Button2 = nullptr;
    QListWidget *JvListBox1 = nullptr, *JvListBox2 = nullptr;   // before and after lists
    QPushButton *Button12 = nullptr, *Button13 = nullptr;
    QMenu *JvListBox1Menu = nullptr;

    TFolderBrowser *Browser = nullptr;
    QWidget *Panel5 = nullptr;   // naming and picking
    QComboBox *ComboBox2 = nullptr;
    QCheckBox *CheckBox8 = nullptr, *CheckBox9 = nullptr, *CheckBox1 = nullptr;
    QGroupBox *RadioGroup4 = nullptr;
    QButtonGroup *RadioGroup4Choices = nullptr;
    QDateEdit *DateTimePicker1 = nullptr;
    QPushButton *Button16 = nullptr, *Button7 = nullptr;
    QToolButton *Button5 = nullptr, *Button1 = nullptr;
    QPlainTextEdit *Memo3 = nullptr;
    QProgressBar *ProgressBar1 = nullptr;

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
