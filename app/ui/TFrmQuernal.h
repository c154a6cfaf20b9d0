#pragma once
#include "CommandLine.h"
#include "LongTasks.h"
#include "OpenAndWait.h"
#include "SharedSaveDialog.h"
#include "ProgramSettings.h"
#include "SettingsSwitcher.h"
#include "TAboutBox.h"
#include "ShownMessage.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMainWindow>
#include <functional>
#include <memory>

class AttachmentActions;
class BackupViewSwitch;
class BulkMailSwitch;
class IntakeController;
class MessageArea;
class MessagePageView;
class MessageSession;
class QAction;
class QGridLayout;
class QLabel;
class QSplitter;
class QTextEdit;
class QToolBar;
class QToolButton;
class RecordsController;
class ResultListController;
class TDBListFrm;
class TDm_Ldb;
class TFontBar;
class TMessagePage;
class WindowLooks;

// The main window: it builds the pages, bars and controllers, connects them
// and lays them out. Each flow lives in the controller of its subsystem;
// the window hands out those owners and keeps nothing of a flow itself.
class TFrmQuernal : public QMainWindow
{
    Q_OBJECT
public:
    // `programDir` ends in "/". The window prepares itself here (FormCreate).
    explicit TFrmQuernal(const QStringList &arguments, const QString &programDir, QWidget *parent = nullptr);
    ~TFrmQuernal() override;

    QAction *action(const QString &name) const { return m_actions.value(name); }

    // True once the about box or a theme change asked for a new start.
    bool restartRequested() const { return m_restart; }
    bool closed() const { return m_closed; }
    void requestRestart();
    // Switches the settings between the individual and the common folder,
    // the working folders with them.
    SettingsSwitcher::Outcome switchSettingsPlace();
    // What the about box acts on: the GnuPG setting, the settings switch, a new start.
    TAboutBox::Ties aboutTies();
    // Brings the window to the front for a second start: restored when minimised.
    void comeForward();
    // The long work that may be running: 中止 (Esc) stops it, closing asks
    // about it first. A new kind of work joins with one add().
    LongTasks &longTasks() const { return *m_longTasks; }
    // Closing without a question (a quit signal): running work is stopped
    // and the window closes once it has ended.
    void closeStoppingWork();
    // How long closing waits for stopped work before it closes anyway.
    int closingWaitMs = 60000;

    // The owners the window wires together.
    IntakeController &intake() const { return *m_intake; }
    RecordsController &records() const { return *m_records; }
    ResultListController &resultList() const { return *m_resultList; }
    AttachmentActions &attachments() const { return *m_attachActions; }
    BulkMailSwitch &bulkMail() const { return *m_bulkMail; }
    BackupViewSwitch &backup() const { return *m_backup; }
    TMessagePage &messagePage() const { return *m_page; }
    TFontBar &fontBar() const { return *m_fontBar; }
    WindowLooks &looks() const { return *m_looks; }
    MessageSession &session() const { return *m_session; }
    MessagePageView &messageView() const { return *m_view; }   // the page, the editor and the status panels
    ProgramSettings &settings() { return m_settings; }
    TDm_Ldb *dataModule() const { return m_dm; }   // made after the window
    OpenAndWait &opener() { return m_opener; }
    SharedSaveDialog &saveDialog() { return m_saveDialog; }
    const CommandLine &commandLine() const { return m_commandLine; }

protected:
    void closeEvent(QCloseEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void changeEvent(QEvent *e) override;

private:
    void FormCreate(const QStringList &arguments);
    void FormShow();
    void FormCloseQuery();
    void FormClose();
    void buildActions();
    void buildLayout();
    void buildMailSender(QGridLayout *panel1Layout);
    void buildBackupView(QGridLayout *panel1Layout);
    void buildIntake();
    void buildControllers();
    void buildMenus();
    void settingsToWindow();
    void windowToSettings();
    void setPageVisible(QWidget *page, bool visible);
    void buildLongTasks();
    // False while closing waits for stopped work (the window closes itself then).
    bool readyToClose();

    ProgramSettings m_settings;
    CommandLine m_commandLine;
    MessageSession *m_session = nullptr;
    bool m_terminateState = true;
    OpenAndWait m_opener;
    SharedSaveDialog m_saveDialog;   // the one save dialog of the flows
    TDBListFrm *m_listFrm = nullptr;   // the result list window, made once
    TDm_Ldb *m_dm = nullptr;           // the data module, made after the window

    QHash<QString, QAction *> m_actions;
    TMessagePage *const m_page;
    TFontBar *const m_fontBar;
    WindowLooks *m_looks = nullptr;
    QToolBar *m_buttonBar = nullptr;
    MessageArea *m_panel1 = nullptr;   // the editor's panel, messages are dropped on it
    QTextEdit *m_editor = nullptr;
    QSplitter *m_splitter = nullptr;
    QLabel *m_statusPanels[3] = {};
    std::unique_ptr<MessagePageView> m_view;   // draws the session's presentation on the widgets

    IntakeController *m_intake = nullptr;
    AttachmentActions *m_attachActions = nullptr;
    RecordsController *m_records = nullptr;
    ResultListController *m_resultList = nullptr;
    BulkMailSwitch *m_bulkMail = nullptr;
    BackupViewSwitch *m_backup = nullptr;
    bool m_restart = false;
    bool m_closed = false;
    bool m_shownOnce = false;
    LongTasks *m_longTasks = nullptr;
    QAction *m_stopWork = nullptr;             // 中止 (Esc), while work runs
    QToolButton *m_stopIndexButton = nullptr;  // 中止 beside the index's progress
    bool m_stopAsked = false;                  // closing stopped the work and waits for it
    QElapsedTimer m_closingWait;
};
