#pragma once
#include "HelpLauncher.h"
#include "HtmlView.h"
#include "Delay.h"
#include "WindowStacking.h"
#include "AppSettings.h"
#include "AttachmentActions.h"
#include "BackupViewSwitch.h"
#include "BulkMailSwitch.h"
#include "RecordsController.h"
#include "ResultListController.h"
#include "CommandLine.h"
#include "MessageView.h"
#include "ShownMessage.h"
#include "OpenAndWait.h"
#include "TFontBar.h"
#include "IntakeController.h"
#include "TMessagePage.h"
#include "WorkFolders.h"

#include <QAction>
#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QHash>
#include <QLabel>
#include <QMainWindow>
#include <QTextEdit>
#include <QTabWidget>
#include <QPair>
#include <optional>
#include <functional>
#include <memory>

class QComboBox;
class QFontComboBox;
class QMenu;
class QLineEdit;
class QPlainTextEdit;
class QSplitter;
class QTableWidget;
class QToolBar;
class QTreeWidget;
class SemaforeLock;
class TFileAssociationDetails;
class VirtualFileSource;
class QDragEnterEvent;
class QDragMoveEvent;
class TDBListFrm;
class TDm_Ldb;
class TMailSenderView;
class TDBBackupView;

// The main window. It holds the program's state and wires actions to the
// logic of the subsystems; it computes as little as it can itself.
class TFrmQuernal : public QMainWindow, public MessageView
{
    Q_OBJECT
public:
    // `programDir` ends in "/". The window prepares itself here (FormCreate).
    explicit TFrmQuernal(const QStringList &arguments, const QString &programDir, QWidget *parent = nullptr);
    ~TFrmQuernal() override;

    // Shared operations.
    bool Delay(int ms) { return ::Delay(ms); }   // false once the application is quitting
    void ClearMessageView() { Intake->ClearMessageView(); }
    QAction *action(const QString &name) const { return m_actions.value(name); }
    QString statusText(int panel) const { return (panel >= 0 && panel < 3) ? StatusPanel[panel]->text() : QString(); }

    // True once the about box or a theme change asked for a new start.
    bool restartRequested() const { return m_restart; }
    bool closed() const { return m_closed; }
    void requestRestart()
    {
        m_restart = true;
        close();
    }
    // The settings folder moves from `from` to `to`: the working folder moves
    // with it (and the paths into it); the HTML view's old data folder goes at closing.
    bool moveWorkingFolders(const QString &from, const QString &to);
    QStringList OldWorkFolders;
    // Brings the window to the front for a second start: restored when minimised.
    void comeForward();

    // Start-up after the window: the data module opens the store named in the
    // settings. `configure` may adjust it first (tests replace gfix).
    void createDataModule(const std::function<void(TDm_Ldb &)> &configure = {})
    {
        m_records->createDataModule(configure);
    }
    void DBConnectExecute() { m_resultList->DBConnectExecute(); }
    void ShowResultListDocked() { m_resultList->ShowResultListDocked(); }

    // Shows an Internet message file (fields, bodies, attachments); false
    // when it held nothing of a message (or the item could not be read).
    bool ShowEmlMessage(const QString &path) { return Intake->ShowEmlMessage(path); }
    bool ShowOutlookItem(const QString &path) { return Intake->ShowOutlookItem(path); }

    // Stored messages (store/ui/RecordsController).
    void DBUpdateExecute() { m_records->DBUpdateExecute(); }
    void DispMsgDatExecute() { m_records->DispMsgDatExecute(); }
    void DelMsgDatExecute() { m_records->DelMsgDatExecute(); }
    void ExprtMsgFileExecute() { m_records->ExprtMsgFileExecute(); }
    void DBGrid1DblClick() { m_records->DBGrid1DblClick(); }
    std::optional<QString> LoadStoredMessageFile(const QString &id, const QDateTime &date)
    {
        return m_records->LoadStoredMessageFile(id, date);
    }
    // Closes the list of stored messages before a message is taken in.
    void CloseMessageList() { m_resultList->CloseMessageList(); }

    // Searching and the result list (search/ui/ResultListController).
    void DBSelectExecute() { m_resultList->DBSelectExecute(); }
    void DBGrid1TitleClick(const QString &field) { m_resultList->DBGrid1TitleClick(field); }
    void S1Click() { m_resultList->S1Click(); }
    void S2Click() { m_resultList->S2Click(); }
    void PageControl1UnDock() { m_resultList->PageControl1UnDock(); }
    void DockResultList() { m_resultList->DockResultList(); }
    void applySearch(const struct SearchInput &in) { m_resultList->applySearch(in); }
    ResultListController &resultList() { return *m_resultList; }

    // Attachments (attach/ui/AttachmentActions).
    void SavetoDiskExecute() { m_attachActions->SavetoDiskExecute(); }
    void OpenWithExecute() { m_attachActions->OpenWithExecute(); }
    void SaveToDiskA1Execute() { m_attachActions->SaveToDiskA1Execute(); }
    void SaveToDiskA2Execute() { m_attachActions->SaveToDiskA2Execute(); }
    void OpenWithA1Execute() { m_attachActions->OpenWithA1Execute(); }
    void OpenWithA2Execute() { m_attachActions->OpenWithA2Execute(); }
    void ListView1DblClick() { m_attachActions->ListView1DblClick(); }
    // Unpacks the TNEF attachments of the first list onto the second.
    void DecryptTnefA1Execute() { m_attachActions->DecryptTnefA1Execute(); }
    // GnuPG: decrypt and show, decrypt and save from either list.
    void DecryptGpgExecute() { Intake->DecryptGpgExecute(); }
    void DecryptGpgA1Execute() { Intake->DecryptGpgA1Execute(); }
    void SaveToDiskDGpgExecute() { Intake->SaveToDiskDGpgExecute(); }
    void SaveToDiskD1GpgExecute() { Intake->SaveToDiskD1GpgExecute(); }
    void SaveToDiskD2GpgExecute() { Intake->SaveToDiskD2GpgExecute(); }
    void ListViewDeletion() { m_attachActions->ListViewDeletion(); }
    void ListViewMouseLeave(QTreeWidget *list) { m_attachActions->ListViewMouseLeave(list); }
    QString ExecuteFile;          // the attachment last written out for opening
    QStringList SaveDialog1Filters;  // the shared save dialog's file-type list
    // The shared save dialog: `filters` sets its list (empty clears it);
    // without, the list the last user left is offered.
    QString saveDialog1(const QString &caption, const QString &folder, const QString &proposedName,
                        std::optional<QStringList> filters, int *filterIndex)
    {
        return m_attachActions->saveDialog1(caption, folder, proposedName, std::move(filters), filterIndex);
    }
    OpenAndWait Opener;

    // The bulk-mail view (send/ui/BulkMailSwitch): switched on and off; off before the message list opens.
    void MLSenderExecute() { m_bulkMail->MLSenderExecute(); }
    void closeBulkMailView() { m_bulkMail->closeBulkMailView(); }
    bool bulkMailOn() const { return m_bulkMail && m_bulkMail->bulkMailOn(); }
    // Prints the body of the bulk mail while that view is on, else the message editor.
    void EditorPrintExecute() { m_bulkMail->EditorPrintExecute(); }
    TMailSenderView *MailSender = nullptr;
    // The database-backup view (backup/ui/BackupViewSwitch): off before other views and the list.
    void DBBackupExecute() { m_backup->DBBackupExecute(); }
    void closeBackupView() { m_backup->closeBackupView(); }
    bool backupViewOn() const { return m_backup->backupViewOn(); }
    TDBBackupView *BackupView = nullptr;
    // The database settings dialog; tests replace how it is run.
    void DBFileSetExecute() { m_records->DBFileSetExecute(); }
    std::function<void(class TDBSetFrm &)> runDBSetDialog;
    QString ServicesFilePath = QStringLiteral("/etc/services");

    // Looks: themes (a change restarts the program), the HTML page's zoom,
    // the two bars that can float, the scaling to the screen.
    void ThemeExecute(int n);
    void Zoom_IncMgnExecute() { zoomHtmlPage(PageControl1, TabSheet4, EdgeBrowser, 0.1); }
    void Zoom_DecMgnExecute() { zoomHtmlPage(PageControl1, TabSheet4, EdgeBrowser, -0.1); }
    void ButtonBarShowExecute();
    void FontBarShowExecute();
    void ButtonBarEndDock() { action("ButtonBarShow")->setEnabled(!barInPlace(ButtonBar)); }
    void FontBarEndDock() { action("FontBarShow")->setEnabled(!barInPlace(FontBar)); }
    // Sizes for a screen of `dpi` dots per inch counting the device pixel
    // ratio `ratio` (screen pixels per Qt unit).
    void applyScale(int dpi, qreal ratio);
    qreal DevicePixelRatio = 1.0;
    int ImageListSize = 24;   // edge of the button bar's images, in screen pixels

    // The font bar acts on the body while the bulk-mail view is on, else on
    // the message editor's current text attributes.
    TFontBar *const FontTools = new TFontBar;   // the window takes it in its control bar
    void JvComboFntChange() { FontTools->JvComboFntChange(); }
    void JvComboFntSizeChange() { FontTools->JvComboFntSizeChange(); }
    void ColorBox1Change() { FontTools->ColorBox1Change(); }
    void EditorSelectionChange(QTextEdit *editor) { FontTools->EditorSelectionChange(editor); }
    void EditorEnter() { FontTools->EditorEnter(); }
    void EditorExit(QTextEdit *editor) { FontTools->EditorExit(editor); }
    QColor CrrntColor() const { return FontTools->CrrntColor(); }
    bool &FUpdating = FontTools->FUpdating;
    QFont &FontDialog1Font = FontTools->FontDialog1Font;   // the body's font
    QColor &FontDialog1Color = FontTools->FontDialog1Color;
    bool DropEmptyTarget1Enabled = true;   // messages may be dropped on the upper panel

    // Taking messages in: the intake controller holds the flow.
    IntakeController *Intake = nullptr;
    void MessageOpenExecute() { Intake->MessageOpenExecute(); }
    void ImapArchiveExecute() { Intake->ImapArchiveExecute(); }
    void openMessageFiles(const QStringList &files) { Intake->openMessageFiles(files); }
    void MessageSaveExecute() { Intake->MessageSaveExecute(); }
    void DropEmptyTarget1Enter(QDragEnterEvent *e) { Intake->DropEmptyTarget1Enter(e); }
    void DropEmptyTarget1DragOver(QDragMoveEvent *e) { Intake->DropEmptyTarget1DragOver(e); }
    void DropEmptyTarget1Leave() { Intake->DropEmptyTarget1Leave(); }
    void DropEmptyTarget1Drop(VirtualFileSource &files) { Intake->DropEmptyTarget1Drop(files); }
    static QString RegistrationQuestion(int remaining, const QString &fileName)
    {
        return IntakeController::RegistrationQuestion(remaining, fileName);
    }
    static bool offersMessages(const QMimeData *data) { return IntakeController::offersMessages(data); }
    void ListView1SelectItem() { Intake->ListView1SelectItem(); }
    void ListView2SelectItem() { Intake->ListView2SelectItem(); }

    // The message view the display fills: the editor, and the message page
    // (made first: the window's names for its widgets point into it).
    TMessagePage *const MessagePage;
    void clearMessageView() override { ClearMessageView(); }
    void setFields(const HeaderFields &fields) override { MessagePage->setFields(fields); }
    void setMemos(const QString &path, int lines) override { MessagePage->setMemos(path, lines, MemoPartial); }
    void setEditorText(const QString &text) override { Editor->setPlainText(text); }
    void setMemoText(const QString &text) override { MemoPartial = false; MessagePage->setMemoText(text); }
    void clearEditor() override { Editor->clear(); }
    void showHtml(const QString &html, double zoom, const MimeReader &reader) override
    {
        const QString dataFolder = WorkFolders::webViewData(MyAppDataPath) + QStringLiteral("/EBWebView");
        MessagePage->showHtml(html, zoom, reader, dataFolder);
    }
    void setActivePage(Page page) override { MessagePage->setActivePage(page); }
    void addAttachment(const QString &caption, const QString &ext) override
    {
        MessagePage->addAttachment(caption, ext, CDpi);
    }
    void setActionEnabled(const char *name, bool enabled) override
    {
        if (QAction *a = action(QString::fromLatin1(name)))
            a->setEnabled(enabled);
    }
    void setStatusText(int panel, const QString &text) override;
    void runTnefUnpack() override { action("DecryptTnefA1")->trigger(); }
    void clearSecondList() override { MessagePage->clearSecondList(CDpi); }
    void addSecondListEntry(const QString &caption, const QString &ext) override
    {
        MessagePage->addSecondListEntry(caption, ext, CDpi);
    }
    QString saveTarget(const QString &proposedName) override { return Intake->saveTarget(proposedName); }
    bool storedMessageMode() const override { return pmode & 0x01; }

    // State (names as the rest of the program knows them).
    QString ProgramDir;
    QString MyAppDataPath;
    QString IniFilePath;
    QString CompiledHelpFile;
    QString HelpGuideFolder;   // the HTML user guide, opened where no compiled help file exists
    HelpLauncher::Opener helpOpener = HelpLauncher::systemOpener();   // tests stand in for the browser
    bool common_ConfigFlg = false;
    bool TerminateState = true;
    // The message shown, shared by the flows; the names below are the ones the
    // rest of the program knows it by.
    ShownMessage Shown;
    quint16 &pmode = Shown.pmode;
    bool &OlkFlg = Shown.OlkFlg;
    std::shared_ptr<Outlook::MailItem> &LMItem = Shown.LMItem;
    bool &TnefFlg = Shown.TnefFlg;
    QString &old_MessageFile = Shown.old_MessageFile;
    QString &MessageFile = Shown.MessageFile;
    QString &awk_MessageFile = Shown.awk_MessageFile;
    QString &mwk_MessageFile = Shown.mwk_MessageFile;
    QString &DisplayedFile = Shown.DisplayedFile;
    bool &MemoPartial = Shown.MemoPartial;
    int &MDatType = Shown.MDatType;
    bool &JISFlg = Shown.JISFlg;
    MimeReader &MessageReader = Shown.MessageReader, &DecryptReader = Shown.DecryptReader,
               &CheckReader = Shown.CheckReader;
    int srtcnum = 0;
    int StartDocNum = 0;
    int &MsgReadCounter = Shown.MsgReadCounter;
    bool &EditorEnterOn = FontTools->EditorEnterOn;
    int StyleNum = 0;
    int CDpi = 96;
    double CFunc = 1.0;
    bool emb_Flg = false;
    bool Semafore_Flg = false;
    std::unique_ptr<TFileAssociationDetails> &FFileDetails = MessagePage->FFileDetails;
    HtmlView *&EdgeBrowser = MessagePage->EdgeBrowser;   // made with the first HTML body
    CommandLine commandLine;
    AppSettings cfg;
    TDBListFrm *DBListFrm = nullptr;   // the result list window, made once
    TDm_Ldb *Dm_Ldb = nullptr;         // the data module, made after the window
    std::unique_ptr<SemaforeLock> Semafore;
    QWidget *DBSetFrm = nullptr;    // the database settings dialog while it is open

    // Window elements.
    QWidget *ControlBar1 = nullptr;
    QToolBar *ButtonBar = nullptr;
    QToolBar *FontBar = FontTools;
    QFontComboBox *JvComboFnt = FontTools->JvComboFnt;
    QComboBox *JvComboFntSize = FontTools->JvComboFntSize;
    QComboBox *ColorBox1 = FontTools->ColorBox1;
    QWidget *Panel1 = nullptr;
    QLabel *Label9 = nullptr;
    QTextEdit *Editor = nullptr;
    QSplitter *Splitter1 = nullptr;
    QWidget *Panel2 = MessagePage;
    QTabWidget *PageControl1 = MessagePage->PageControl1;
    QWidget *TabSheet4 = MessagePage->TabSheet4, *TabSheet2 = MessagePage->TabSheet2,
            *TabSheet5 = MessagePage->TabSheet5, *TabSheet1 = MessagePage->TabSheet1,
            *TabSheet3 = MessagePage->TabSheet3, *TabSheet6 = MessagePage->TabSheet6,
            *TabSheet7 = MessagePage->sheet(QStringLiteral("TabSheet7")),
            *TabSheet8 = MessagePage->sheet(QStringLiteral("TabSheet8"));
    QWidget *EdgeBrowser1 = MessagePage->EdgeBrowser1;   // the HTML page's holder
    QTreeWidget *ListView1 = MessagePage->ListView1;
    QTreeWidget *ListView2 = MessagePage->ListView2;
    QLineEdit *(&Edit)[8] = MessagePage->Edit;
    QTableWidget *ValueListEditor1 = MessagePage->ValueListEditor1;
    QPlainTextEdit *Memo1 = MessagePage->Memo1;
    QPlainTextEdit *Memo2 = MessagePage->Memo2;
    QLabel *StatusPanel[3] = {};

protected:
    void closeEvent(QCloseEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void changeEvent(QEvent *e) override;

private:
    void FormCreate(const QStringList &arguments);
    void FormShow();
    void FormActivate();
    void FormDeactivate() { SetStaysOnTop(this, false); }
    void FormCloseQuery();
    void FormClose();

    bool writeFirstListEntry(const QString &caption, const QString &path)
    {
        return m_attachActions->writeFirstListEntry(caption, path);
    }
    void setToolButton3Image(int index);
    void buildIntake();
    // One message is taken in at a time: false (with a status text) while one is.
    bool beginIntake() { return Intake->beginIntake(); }
    void endIntake() { Intake->endIntake(); }
    void buildActions();
    void buildMailSender(class QGridLayout *panel1Layout);
    void buildBackupView(class QGridLayout *panel1Layout);
    bool isPageShown(QWidget *page) const { return PageControl1->isTabVisible(pageIndex(page)); }
    void offerPrintFor(const QTextEdit *editor) { m_bulkMail->offerPrintFor(editor); }
    void wireFontBar();
    void applyToCurrentTextAttributes(QTextEdit *editor, const QTextCharFormat &format)
    {
        TFontBar::applyToCurrentTextAttributes(editor, format);
    }
    void buildMenus();
    void buildLayout();
    void ScaleToScreen();
    void buildLook();
    void applyThemeAtStart(int n);
    bool barInPlace(QToolBar *bar) const;
    void parametersFromTable() { MessagePage->readParameters(cfg.parameters); }
    void parametersToTable() { MessagePage->updateParameters(cfg.parameters); }
    void settingsToWindow();
    void placeForFirstStart();
    void windowToSettings();
    int pageIndex(QWidget *page) const { return PageControl1->indexOf(page); }
    void setPageVisible(QWidget *page, bool visible) { PageControl1->setTabVisible(pageIndex(page), visible); }

    void HcontentsExecute() { openHelp(HelpLauncher::Topic::Contents); }
    void HkeywordExecute() { openHelp(HelpLauncher::Topic::Index); }
    void openHelp(HelpLauncher::Topic t) { HelpLauncher(helpOpener).open(CompiledHelpFile, HelpGuideFolder, t); }
    void AboutExecute();
    void DispTAB1Execute() { setPageVisible(TabSheet1, action("DispTAB1")->isChecked()); }
    void DispTAB3Execute() { setPageVisible(TabSheet3, action("DispTAB3")->isChecked()); }

    QHash<QString, QAction *> m_actions;
    AttachmentActions *m_attachActions = nullptr;
    RecordsController *m_records = nullptr;
    ResultListController *m_resultList = nullptr;
    BulkMailSwitch *m_bulkMail = nullptr;
    BackupViewSwitch *m_backup = nullptr;
    bool m_restart = false;
    bool m_closed = false;
    bool m_shownOnce = false;
    int m_checkedTheme = -1;   // the theme in force whose radio item is marked
};
