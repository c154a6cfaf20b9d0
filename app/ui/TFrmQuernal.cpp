#include "TFrmQuernal.h"

#include "Delay.h"
#include "EmlDisplay.h"
#include "GpgRunner.h"
#include "HeaderFields.h"
#include "HelpLauncher.h"
#include "HtmlView.h"
#include "Icons.h"
#include "IniFile.h"
#include "MainActionTable.h"
#include "Prompt.h"
#include "RemoveFolder.h"
#include "SemaforeLock.h"
#include "TAboutBox.h"
#include "TDBBackupView.h"
#include "TDBListFrm.h"
#include "TDm_Ldb.h"
#include "TFileAssociationDetails.h"
#include "TMailSenderView.h"
#include "Themes.h"
#include "WindowPlacement.h"
#include "WindowSettings.h"
#include "WindowStacking.h"
#include "WorkFolders.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QFontComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTextCursor>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTableWidget>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolBar>
#include <QTreeWidget>

#include <cmath>

namespace {

const QString kAppTitle = QStringLiteral("Quernal管理");

QList<TMessagePage::Sheet> messageSheets()
{
    QList<TMessagePage::Sheet> sheets;
    for (std::size_t i = 0; i < kMainPageCount; ++i)
        sheets.append({QString::fromUtf8(kMainPages[i].objectName), QString::fromUtf8(kMainPages[i].caption)});
    return sheets;
}

} // namespace

TFrmQuernal::TFrmQuernal(const QStringList &arguments, const QString &programDir, QWidget *parent)
    : QMainWindow(parent), MessagePage(new TMessagePage(messageSheets())), ProgramDir(programDir)
{
    setObjectName(QStringLiteral("FrmQuernal"));
    setWindowTitle(kAppTitle);
    buildActions();
    buildLayout();
    buildIntake();
    buildMenus();
    m_attachActions = new AttachmentActions({ListView1, ListView2, PageControl1, TabSheet2, TabSheet5, Shown, cfg,
                                             MyAppDataPath, CDpi, FFileDetails, *this, m_actions, ExecuteFile,
                                             SaveDialog1Filters, Opener, [this] { SetStaysOnTop(this, false); }},
                                            this);
    m_resultList = new ResultListController(
        {this, PageControl1, Editor, *this, m_actions, cfg, Shown, MyAppDataPath, CDpi, Dm_Ldb, DBListFrm, srtcnum,
         StartDocNum, [this](int i) { setToolButton3Image(i); },
         [this] {
             if (backupViewOn())
                 closeBackupView();
         },
         [this] { closeBulkMailView(); }, [this] { ClearMessageView(); }, [this] { parametersFromTable(); },
         [this] { parametersToTable(); }, [this] { SetStaysOnTop(this, false); },
         [this] { DBGrid1DblClick(); }},
        this);
    m_records = new RecordsController(
        {this, Edit, Editor, *this, m_actions, cfg, Shown, MyAppDataPath, Dm_Ldb, MsgReadCounter, emb_Flg, Semafore,
         Semafore_Flg, TerminateState, StyleNum, ServicesFilePath, DBSetFrm, runDBSetDialog,
         *m_resultList, [this] { return beginIntake(); }, [this] { endIntake(); },
         [this](const QString &f) { return ShowEmlMessage(f); }, [this](const QString &f) { return ShowOutlookItem(f); },
         [this] { parametersFromTable(); }, [this] { parametersToTable(); },
         [this](const QString &caption, const QString &folder, const QString &proposed, const QStringList &filters) {
             int filter = 0;
             return saveDialog1(caption, folder, proposed, filters, &filter);
         },
         [this] { SetStaysOnTop(this, false); }},
        this);
    FormCreate(arguments);
}

TFrmQuernal::~TFrmQuernal()
{
    // The attachment lists empty themselves as they are destroyed, after this
    // window has stopped being one: their signals must not reach it then.
    // Nor their events and selection the controllers that outlive this window's members.
    for (QTreeWidget *list : {ListView1, ListView2})
        if (list) {
            disconnect(list->model(), nullptr, m_attachActions, nullptr);
            list->viewport()->removeEventFilter(m_attachActions);
            disconnect(list, nullptr, Intake, nullptr);
        }
    // The list window shows the data module's model: it goes first.
    delete DBListFrm;
    DBListFrm = nullptr;
    delete Dm_Ldb;
    Dm_Ldb = nullptr;
}

void TFrmQuernal::setStatusText(int panel, const QString &text)
{
    if (panel >= 0 && panel < 3)
        StatusPanel[panel]->setText(text);
}

void TFrmQuernal::buildActions()
{
    m_actions = WindowSettings::makeActions(this);
    connect(action("Hcontents"), &QAction::triggered, this, &TFrmQuernal::HcontentsExecute);
    connect(action("Hkeyword"), &QAction::triggered, this, &TFrmQuernal::HkeywordExecute);
    connect(action("About"), &QAction::triggered, this, &TFrmQuernal::AboutExecute);
    connect(action("DispTAB1"), &QAction::triggered, this, &TFrmQuernal::DispTAB1Execute);
    connect(action("DispTAB3"), &QAction::triggered, this, &TFrmQuernal::DispTAB3Execute);
    connect(action("MessageOpen"), &QAction::triggered, this, &TFrmQuernal::MessageOpenExecute);
    connect(action("MessageSave"), &QAction::triggered, this, &TFrmQuernal::MessageSaveExecute);
    connect(action("ImapArchive"), &QAction::triggered, this, &TFrmQuernal::ImapArchiveExecute);
    connect(action("DecryptGpg"), &QAction::triggered, this, &TFrmQuernal::DecryptGpgExecute);
    connect(action("DecryptGpgA1"), &QAction::triggered, this, &TFrmQuernal::DecryptGpgA1Execute);
    connect(action("SaveToDiskDGpg"), &QAction::triggered, this, &TFrmQuernal::SaveToDiskDGpgExecute);
    connect(action("SaveToDiskD1Gpg"), &QAction::triggered, this, &TFrmQuernal::SaveToDiskD1GpgExecute);
    connect(action("SaveToDiskD2Gpg"), &QAction::triggered, this, &TFrmQuernal::SaveToDiskD2GpgExecute);
    connect(action("AppQuit"), &QAction::triggered, this, &QWidget::close);
}

void TFrmQuernal::buildMenus()
{
    QMenuBar *bar = menuBar();
    bar->setObjectName(QStringLiteral("ActionMainMenuBar1"));
    QHash<QString, QMenu *> menus;
    for (std::size_t i = 0; i < kMainMenuCount; ++i) {
        const QString path = QString::fromUtf8(kMainMenus[i].path);
        if (path.startsWith(QLatin1String("popup:"))) {
            auto *m = new QMenu(this);
            m->setObjectName(path.mid(6));
            menus.insert(path, m);
            continue;
        }
        const qsizetype slash = path.lastIndexOf(u'/');
        QMenu *m = slash < 0 ? bar->addMenu(path) : menus.value(path.left(slash))->addMenu(path.mid(slash + 1));
        menus.insert(path, m);
    }
    for (std::size_t i = 0; i < kMainActionCount; ++i) {
        const MainActionDef &d = kMainActions[i];
        if (QMenu *m = menus.value(QString::fromUtf8(d.menuPath)))
            m->addAction(action(QString::fromUtf8(d.name)));
    }
    // Quitting closes the window, last in the first menu.
    if (QMenu *first = menus.value(QString::fromUtf8(kMainMenus[0].path))) {
        first->removeAction(action("AppQuit"));
        first->addSeparator();
        first->addAction(action("AppQuit"));
    }
    // Every action answers its shortcut even when no menu shows it.
    addActions(m_actions.values());

    for (const char *name : {"MessageOpen", "MessageSave", "DBUpdate", "DBConnect", "DBSelect", "Zoom_IncMgn",
                             "Zoom_DecMgn"})
        ButtonBar->addAction(action(name));
    ButtonBar->widgetForAction(action("DBConnect"))->setObjectName(QStringLiteral("ToolButton3"));
    buildLook();
    setToolButton3Image(6);
}

void TFrmQuernal::buildLayout()
{
    // The control bar: the menu bar on top, the button and font bars below it.
    ControlBar1 = new QWidget(this);
    ControlBar1->setObjectName(QStringLiteral("ControlBar1"));
    ButtonBar = new QToolBar(this);
    ButtonBar->setObjectName(QStringLiteral("ButtonBar"));
    ButtonBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    addToolBar(Qt::TopToolBarArea, ButtonBar);
    addToolBar(Qt::TopToolBarArea, FontBar);

    // Upper message panel.
    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    // The drop hint shares the editor's place, behind it: it shows only
    // while a drag hides the editor.
    auto *p1 = new QGridLayout(Panel1);
    p1->setContentsMargins(0, 0, 0, 0);
    p1->setSpacing(0);
    Label9 = new QLabel(Panel1);
    Label9->setObjectName(QStringLiteral("Label9"));
    Label9->setAlignment(Qt::AlignCenter);
    Editor = new QTextEdit(Panel1);
    Editor->setObjectName(QStringLiteral("Editor"));
    Editor->setAcceptRichText(false);
    // Dropped messages land on the panel, not in the text.
    Editor->setAcceptDrops(false);
    Panel1->setAcceptDrops(true);
    Panel1->installEventFilter(this);
    p1->addWidget(Label9, 0, 0);
    p1->addWidget(Editor, 0, 0);
    Editor->raise();
    buildMailSender(p1);
    buildBackupView(p1);

    Splitter1 = new QSplitter(Qt::Vertical, this);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->addWidget(Panel1);
    // Taken in only now, the message page follows the editors on Tab.
    Splitter1->addWidget(Panel2);
    m_bulkMail->setPage(PageControl1, TabSheet8);
    m_backup->setPage(PageControl1, TabSheet7);
    Splitter1->setChildrenCollapsible(false);
    Splitter1->setStretchFactor(1, 1);
    setCentralWidget(Splitter1);

    statusBar()->setObjectName(QStringLiteral("StatusBar1"));
    for (int i = 0; i < 3; ++i) {
        StatusPanel[i] = new QLabel(this);
        StatusPanel[i]->setObjectName(QStringLiteral("StatusBar1Panel%1").arg(i));
        statusBar()->addWidget(StatusPanel[i], i == 2 ? 1 : 0);
    }
}

void TFrmQuernal::buildIntake()
{
    IntakeController::Services s;
    s.action = [this](const char *name) { return action(QString::fromLatin1(name)); };
    s.backupRunning = [this] { return BackupView && BackupView->running(); };
    s.closeBackupView = [this] { if (backupViewOn()) closeBackupView(); };
    s.closeBulkMailView = [this] { if (bulkMailOn()) closeBulkMailView(); };
    s.closeMessageList = [this] { CloseMessageList(); };
    s.comeForward = [this] { comeForward(); };
    s.registerShown = [this] { DBUpdateExecute(); };
    s.storeConnection = [this]() -> std::optional<QString> {
        return Dm_Ldb && Dm_Ldb->isConnected() ? std::optional(Dm_Ldb->connectionName()) : std::nullopt;
    };
    s.writeFirstListEntry = [this](const QString &caption, const QString &path) {
        return writeFirstListEntry(caption, path);
    };
    s.saveDialog = [this](const QString &caption, const QString &folder, const QString &name,
                          std::optional<QStringList> filters, int *filter) {
        return saveDialog1(caption, folder, name, std::move(filters), filter);
    };
    Intake = new IntakeController({*this, MessagePage, Editor, Panel1, Shown, cfg, MyAppDataPath, TerminateState},
                                  std::move(s), this);
    // Files handed over while a backup ran waited for its end.
    connect(BackupView, &TDBBackupView::runFinished, Intake, &IntakeController::takeUpWaitingFiles);
}

bool TFrmQuernal::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == Editor || (MailSender && watched == MailSender->MEditor)) {
        auto *editor = static_cast<QTextEdit *>(watched);
        if (e->type() == QEvent::Enter)
            offerPrintFor(editor);
        else if (e->type() == QEvent::FocusIn)
            EditorEnter();
        else if (e->type() == QEvent::FocusOut)
            EditorExit(editor);
    }
    // Messages are dropped on the upper panel.
    if (watched == Panel1 && Intake && Intake->panelEvent(e, DropEmptyTarget1Enabled))
        return true;
    return QMainWindow::eventFilter(watched, e);
}

void TFrmQuernal::wireFontBar()
{
    FontTools->attach(Editor, MailSender->MEditor, [this] { return bulkMailOn(); },
                      [this](int panel, const QString &text) { setStatusText(panel, text); });
}

void TFrmQuernal::FormCreate(const QStringList &arguments)
{
    // 1. Mode flags and counters.
    pmode = 0;
    srtcnum = 0;
    StartDocNum = 0;
    OlkFlg = false;
    EditorEnterOn = false;
    TnefFlg = false;
    DBListFrm = nullptr;
    // 2. No compatibility layers exist here: nothing to check.
    // 3. Command line: a theme given there replaces the remembered one for this run.
    commandLine = CommandLine::parse(arguments);
    if (commandLine.helpRequested)
        Prompt::current().message(CommandLine::helpText());
    // 4.
    setPageVisible(TabSheet6, false);
    Label9->setText(QStringLiteral("ここにメッセージ(ファイル)をドロップしてください"));
    // 5. The result list window is made by the database layer when it exists.
    // 6.
    ClearMessageView();
    setPageVisible(TabSheet7, false);
    setPageVisible(TabSheet8, false);
    // 7.
    common_ConfigFlg = true;
    // 8.
    CompiledHelpFile = ProgramDir + QStringLiteral("Quernalhlp.chm");
    HelpGuideFolder = ProgramDir + QStringLiteral("help");
    // 9. Settings folder and keys.
    const SettingsLocation loc = WindowSettings::load(ProgramDir, commandLine.theme.has_value(), cfg);
    MyAppDataPath = loc.folder;
    IniFilePath = loc.iniFile;
    StyleNum = cfg.styleNum;
    // A theme from the command line holds for this run only; "3" is the classic look.
    applyThemeAtStart(commandLine.theme ? Themes::forArgument(*commandLine.theme) : cfg.styleNum);
    settingsToWindow();
    // 10.
    ScaleToScreen();
    if (!cfg.placementStored)
        placeForFirstStart();
    // 11. An embedded store (no host) is guarded by the lock file in its folder.
    Semafore = std::make_unique<SemaforeLock>();
    emb_Flg = cfg.ldbHost.isEmpty();
    Semafore_Flg = false;
    if (emb_Flg && QFileInfo(cfg.ldbPath).isFile())
        Semafore_Flg = Semafore->acquire(cfg.ldbPath);
    // 12.
    WorkFolders::ensureMailDat(MyAppDataPath);
    // 13.
    SettingsStore::readSideFiles(MyAppDataPath, cfg);
    MailSender->setSettingsFolder(MyAppDataPath);
    MailSender->loadState(cfg);
    // 14. The file backup tool: naming options, mask and folder browser.
    m_backup->loadBackupTool(CFunc);
}

void TFrmQuernal::settingsToWindow()
{
    const QRect desk = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->virtualGeometry()
                                                        : QRect(0, 0, 1024, 768);
    move(WindowPlacement::clampLeft(cfg.left, cfg.width, desk.left(), desk.width()), cfg.top);
    resize(cfg.width, cfg.height);

    action("DispTAB1")->setChecked(cfg.tab1Visible);
    action("DispTAB3")->setChecked(cfg.tab3Visible);
    setPageVisible(TabSheet1, cfg.tab1Visible);
    setPageVisible(TabSheet3, cfg.tab3Visible);

    MessagePage->showParameters(cfg.parameters);

    FontTools->loadEditorFont(cfg.fontName, cfg.fontSize, cfg.fontColor);
}

void TFrmQuernal::placeForFirstStart()
{
    QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!s)
        return;
    // The button bar and the font bar share one line: both whole, with room
    // for their handles, and the window's own wish.
    const int bars = ButtonBar->sizeHint().width() + FontBar->sizeHint().width() +
                     4 * style()->pixelMetric(QStyle::PM_ToolBarHandleExtent);
    const QSize hint = layout() ? layout()->sizeHint() : sizeHint();
    const QSize needed(qMax(hint.width(), bars), hint.height());
    setGeometry(WindowPlacement::firstStart(needed, CFunc / DevicePixelRatio, s->availableGeometry()));
}

void TFrmQuernal::windowToSettings()
{
    const QRect g = (isMaximized() || isMinimized()) ? normalGeometry() : QRect(pos(), size());
    cfg.left = g.x();
    cfg.top = g.y();
    cfg.width = g.width();
    cfg.height = g.height();
    if (m_shownOnce)
        cfg.panel1Height = qMax(10, Splitter1->sizes().value(0, cfg.panel1Height));
    m_resultList->readLayout();
    cfg.tab1Visible = action("DispTAB1")->isChecked();
    cfg.tab3Visible = action("DispTAB3")->isChecked();
    parametersFromTable();
    cfg.styleNum = StyleNum;
    MailSender->saveState(cfg);
    m_backup->saveBackupTool();
    FontTools->saveEditorFont(cfg.fontName, cfg.fontSize, cfg.fontColor);
}

void TFrmQuernal::showEvent(QShowEvent *e)
{
    QMainWindow::showEvent(e);
    if (!m_shownOnce) {
        m_shownOnce = true;
        FormShow();
    }
}

void TFrmQuernal::FormShow()
{
    // The splitter shares out its height only once it is laid out.
    Splitter1->setSizes({cfg.panel1Height, qMax(10, height() - cfg.panel1Height)});
    // Passing the focus through the font bar makes it show its current values.
    FontTools->passFocus();
    Editor->setFocus();
}

void TFrmQuernal::changeEvent(QEvent *e)
{
    QMainWindow::changeEvent(e);
    if (e->type() == QEvent::ActivationChange) {
        if (isActiveWindow())
            FormActivate();
        else
            FormDeactivate();
    }
}

void TFrmQuernal::FormActivate()
{
    m_resultList->windowActivated(DBSetFrm != nullptr);
}

void TFrmQuernal::comeForward()
{
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
}

void TFrmQuernal::closeEvent(QCloseEvent *e)
{
    // Closing is never refused.
    if (!m_closed) {
        m_closed = true;
        FormCloseQuery();
        FormClose();
    }
    e->accept();
}

void TFrmQuernal::FormCloseQuery()
{
    // A floating result list is a window of its own: left open, it would keep
    // the program running with no main window. Its layout is kept first.
    m_resultList->dockForClosing();
    // 1. No Outlook objects are held on this system.
    // 2. The HTML view's data folder.
    const QString web = WorkFolders::webViewData(MyAppDataPath);
    if (QFileInfo(web).isDir() || !OldWorkFolders.isEmpty()) {
        action("Zoom_IncMgn")->setEnabled(false);
        action("Zoom_DecMgn")->setEnabled(false);
        // The view lets go of its data folder only when it is gone.
        delete EdgeBrowser;
        EdgeBrowser = nullptr;
        Delay(100);
        if (QFileInfo(web).isDir())
            RemoveFolder(web);
    }
    // 3. The working folder, and those left in a settings folder this run switched away from.
    WorkFolders::removeAtClosing(MyAppDataPath, OldWorkFolders);
}

void TFrmQuernal::FormClose()
{
    if (!common_ConfigFlg)
        return;
    // 1. The database folder's lock file.
    if (emb_Flg && Semafore)
        Semafore->release();
    // 2-3. Settings file and side files.
    windowToSettings();
    WindowSettings::save({MyAppDataPath, IniFilePath}, cfg);
}

bool TFrmQuernal::moveWorkingFolders(const QString &from, const QString &to)
{
    if (!WorkFolders::moveMailDat(from, to))
        return false;
    for (QString *p : {&awk_MessageFile, &mwk_MessageFile, &DisplayedFile, &ExecuteFile, &old_MessageFile})
        *p = WorkFolders::rebased(*p, from, to);
    MailSender->setSettingsFolder(to);
    // The view holds its data folder until it is gone; that is at closing.
    const QString web = WorkFolders::webViewData(from);
    if (QFileInfo(web).isDir())
        OldWorkFolders << web;
    return true;
}

void TFrmQuernal::AboutExecute()
{
    TAboutBox box(this);
    box.exec();
}

void TFrmQuernal::buildMailSender(QGridLayout *panel1Layout)
{
    m_bulkMail = new BulkMailSwitch({panel1Layout, Editor, *this, m_actions, Opener, DropEmptyTarget1Enabled,
                                     [this](const QString &key) {
                                         parametersFromTable();
                                         return cfg.parameters.value(key);
                                     },
                                     [this] { return m_resultList->closeListForView(); }},
                                    this);
    MailSender = m_bulkMail->view();
    Editor->installEventFilter(this);
    MailSender->MEditor->installEventFilter(this);
    wireFontBar();
}

void TFrmQuernal::buildBackupView(QGridLayout *panel1Layout)
{
    m_backup = new BackupViewSwitch({panel1Layout, Editor, *this, m_actions, cfg, Dm_Ldb, MyAppDataPath,
                                     [this](const QString &t) { setWindowTitle(t); },
                                     [this](int panel) { return statusText(panel); }, [this] { return bulkMailOn(); },
                                     [this] { closeBulkMailView(); }, [this] { return m_resultList->closeListForView(); }},
                                    this);
    BackupView = m_backup->view();
    m_bulkMail->setBackupSwitch(m_backup);
}

// ---- looks: icons, themes, scaling, the bars that can float ---------------

void TFrmQuernal::buildLook()
{
    for (std::size_t i = 0; i < kMainActionIconCount; ++i)
        if (QAction *a = action(QString::fromLatin1(kMainActionIcons[i].action)))
            a->setIcon(Icons::icon(QString::fromLatin1(kMainActionIcons[i].icon)));
    ButtonBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // Named, the bars can be hidden from the bars' context menu; the view
    // menu's show commands bring them back.
    ButtonBar->setWindowTitle(QStringLiteral("ボタンメニューバー"));
    FontBar->setWindowTitle(QStringLiteral("フォントメニューバー"));
    // One theme at a time: the choices are radio items.
    auto *themes = new QActionGroup(this);
    themes->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
    for (int n = 0; n < Themes::kCount; ++n) {
        QAction *a = action(QString::fromLatin1(Themes::def(n).action));
        themes->addAction(a);
        connect(a, &QAction::triggered, this, [this, n] { ThemeExecute(n); });
    }
    connect(action("Zoom_IncMgn"), &QAction::triggered, this, &TFrmQuernal::Zoom_IncMgnExecute);
    connect(action("Zoom_DecMgn"), &QAction::triggered, this, &TFrmQuernal::Zoom_DecMgnExecute);
    connect(action("ButtonBarShow"), &QAction::triggered, this, &TFrmQuernal::ButtonBarShowExecute);
    connect(action("FontBarShow"), &QAction::triggered, this, &TFrmQuernal::FontBarShowExecute);
    for (QToolBar *bar : {ButtonBar, FontBar}) {
        auto ended = [this, bar] { bar == ButtonBar ? ButtonBarEndDock() : FontBarEndDock(); };
        connect(bar, &QToolBar::topLevelChanged, this, ended);
        connect(bar, &QToolBar::visibilityChanged, this, ended);
    }
}

void TFrmQuernal::applyThemeAtStart(int n)
{
    if (Themes::apply(n)) {
        action(QString::fromLatin1(Themes::def(n).action))->setChecked(true);
        m_checkedTheme = n;
    }
    // The colour box belongs to the system look only.
    ColorBox1->setEnabled(Themes::systemLook());
    if (QAction *box = FontBar->findChild<QAction *>(QStringLiteral("ColorBox1Action")))
        box->setVisible(n == 0 || Themes::applied() <= 0);
}

void TFrmQuernal::ThemeExecute(int n)
{
    QAction *chosen = action(QString::fromLatin1(Themes::def(n).action));
    if (n == StyleNum) {
        chosen->setChecked(true);
        m_checkedTheme = n;
        return;
    }
    if (Prompt::current().question(QStringLiteral("スタイル変更を有効にするために\r\nプログラムを再起動します"), true) !=
        Prompt::Answer::Yes) {
        // The radio mark goes back to the theme in force.
        chosen->setChecked(false);
        if (m_checkedTheme >= 0)
            action(QString::fromLatin1(Themes::def(m_checkedTheme).action))->setChecked(true);
        return;
    }
    StyleNum = n;
    if (n == 0 || n == 4) {
        ColorBox1->setCurrentIndex(0);
        if (n == 4) {
            QTextCharFormat black;
            black.setForeground(QColor(Qt::black));
            applyToCurrentTextAttributes(Editor, black);
        }
    }
    requestRestart();
}

void TFrmQuernal::ScaleToScreen()
{
    QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen();
    // Qt already scales by the device pixel ratio: the density counts both.
    const qreal ratio = s ? s->devicePixelRatio() : 1.0;
    applyScale(s ? int(std::lround(s->logicalDotsPerInchX() * ratio)) : 96, ratio);
}

void TFrmQuernal::applyScale(int dpi, qreal ratio)
{
    CDpi = dpi;
    CFunc = CDpi / 96.0;
    DevicePixelRatio = ratio > 0 ? ratio : 1.0;
    // Sizes are worked out in screen pixels, then given to Qt in its own units.
    auto dip = [this](int px) { return int(std::lround(px / DevicePixelRatio)); };
    auto at96 = [&](int px) { return dip(int(std::nearbyint(CDpi * px / 96.0))); };
    const Icons::Set set = Icons::setForDpi(CDpi);
    ImageListSize = Icons::buttonBarSize(set);
    ButtonBar->setIconSize(QSize(dip(ImageListSize), dip(ImageListSize)));
    FontBar->setMinimumHeight(menuBar()->sizeHint().height());
    StatusPanel[0]->setFixedWidth(at96(140));
    StatusPanel[1]->setFixedWidth(at96(50));
    Splitter1->setHandleWidth(at96(5));
    BackupView->scale = MailSender->scale = CFunc / DevicePixelRatio;
    BackupView->setFolderBarIconSize(dip(Icons::folderBarSize(set)));
    MailSender->setButtonIconSize(dip(Icons::folderBarSize(set)));
}

bool TFrmQuernal::barInPlace(QToolBar *bar) const
{
    // In its place while it is docked at the top and shown.
    return !bar->isFloating() && !bar->isHidden() && toolBarArea(bar) == Qt::TopToolBarArea;
}

void TFrmQuernal::ButtonBarShowExecute()
{
    // Back before the font bar, in the control bar. insertToolBar keeps a
    // floating bar floating: it is made a docked child first.
    if (ButtonBar->isFloating()) {
        removeToolBar(ButtonBar);
        ButtonBar->setWindowFlags(Qt::Widget);
        addToolBar(Qt::TopToolBarArea, ButtonBar);
    }
    insertToolBar(FontBar, ButtonBar);
    ButtonBar->show();
    action("ButtonBarShow")->setEnabled(false);
}

void TFrmQuernal::FontBarShowExecute()
{
    addToolBar(Qt::TopToolBarArea, FontBar);
    FontBar->show();
    action("FontBarShow")->setEnabled(false);
}

void TFrmQuernal::setToolButton3Image(int index)
{
    // Image 1: the list is open; image 6: it is closed.
    ButtonBar->widgetForAction(action("DBConnect"))->setProperty("imageIndex", index);
    action("DBConnect")->setIcon(
        Icons::icon(index == 1 ? QStringLiteral("network-transmit-receive") : QStringLiteral("network-offline")));
}
