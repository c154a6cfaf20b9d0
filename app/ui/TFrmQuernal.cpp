#include "TFrmQuernal.h"

#include "AttachmentActions.h"
#include "BackupViewSwitch.h"
#include "BulkMailSwitch.h"
#include "IntakeController.h"
#include "MessageArea.h"
#include "MessagePageView.h"
#include "MessageSession.h"
#include "RecordsController.h"
#include "ResultListController.h"
#include "TFontBar.h"
#include "TMessagePage.h"
#include "WindowLooks.h"

#include "HelpLauncher.h"
#include "HtmlView.h"
#include "MainActionTable.h"
#include "MenuBuilder.h"
#include "Prompt.h"
#include "TDBBackupView.h"
#include "TDBListFrm.h"
#include "TDm_Ldb.h"
#include "TMailSenderView.h"
#include "Themes.h"
#include "WindowSettings.h"
#include "WindowStacking.h"
#include "WorkFolders.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTextCharFormat>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

namespace {

QList<TMessagePage::Sheet> messageSheets()
{
    QList<TMessagePage::Sheet> sheets;
    for (std::size_t i = 0; i < kMainPageCount; ++i)
        sheets.append({QString::fromUtf8(kMainPages[i].objectName), QString::fromUtf8(kMainPages[i].caption)});
    return sheets;
}

} // namespace

TFrmQuernal::TFrmQuernal(const QStringList &arguments, const QString &programDir, QWidget *parent)
    : QMainWindow(parent), m_page(new TMessagePage(messageSheets())), m_fontBar(new TFontBar)
{
    m_settings.programDir = programDir;
    m_session = new MessageSession(m_settings.cfg.parameters, this);
    setObjectName(QStringLiteral("FrmQuernal"));
    setWindowTitle(QStringLiteral("Quernal管理"));
    buildActions();
    buildLayout();
    buildIntake();
    buildMenus();
    buildControllers();
    buildLongTasks();
    FormCreate(arguments);
}

void TFrmQuernal::buildLongTasks()
{
    m_longTasks = new LongTasks(this);
    TMailSenderView *sender = m_bulkMail->view();
    m_longTasks->add({QStringLiteral("メール送信"), [sender] { return sender->sending(); },
                      [this, sender] { sender->stopSending(m_stopAsked); }},
                     sender, &TMailSenderView::sendingChanged);
    ResultListController *list = m_resultList;
    m_longTasks->add({QStringLiteral("本文索引の作成"), [list] { return list->bodyIndexBusy(); },
                      [list] { list->stopBodyIndex(); }},
                     list, &ResultListController::bodyIndexBusyChanged);
    // The import runs in its own modal dialog (its 中止 and Esc); closing or a
    // quit signal meanwhile asks it to stop here too.
    IntakeController *intake = m_intake;
    m_longTasks->add({QStringLiteral("メールの取り込み"), [intake] { return intake->importRunning(); },
                      [intake] { intake->requestStop(); }});

    // Esc stops whatever runs; with nothing running it is left to the widgets.
    m_stopWork = new QAction(QStringLiteral("中止"), this);
    m_stopWork->setObjectName(QStringLiteral("StopWork"));
    m_stopWork->setShortcut(QKeySequence(Qt::Key_Escape));
    m_stopWork->setShortcutContext(Qt::WindowShortcut);
    m_stopWork->setEnabled(false);
    addAction(m_stopWork);
    connect(m_stopWork, &QAction::triggered, m_longTasks, &LongTasks::stopAll);
    connect(m_longTasks, &LongTasks::busyChanged, m_stopWork, &QAction::setEnabled);

    // Where the index's progress shows, a button stops it.
    m_stopIndexButton = new QToolButton(this);
    m_stopIndexButton->setObjectName(QStringLiteral("StopIndexButton"));
    m_stopIndexButton->setText(QStringLiteral("中止"));
    m_stopIndexButton->setToolTip(QStringLiteral("本文索引の作成を中止します (Esc)"));
    m_stopIndexButton->setAutoRaise(true);
    // No taller than the panels' text: the status bar keeps its height (it
    // counts hidden widgets too), and nothing jumps when the button shows.
    m_stopIndexButton->setMaximumHeight(m_statusPanels[1]->sizeHint().height());
    statusBar()->insertWidget(2, m_stopIndexButton);
    m_stopIndexButton->hide();
    connect(m_stopIndexButton, &QToolButton::clicked, list, &ResultListController::stopBodyIndex);
    connect(list, &ResultListController::bodyIndexBusyChanged, m_stopIndexButton, [this, list] {
        const bool running = list->bodyIndexBusy();
        m_stopIndexButton->setVisible(running);
        m_stopIndexButton->setEnabled(running && !list->bodyIndexWorker().stopRequested());
    });
}

void TFrmQuernal::buildControllers()
{
    TMessagePage *page = m_page;
    const QString &folder = m_settings.location.folder;
    AppSettings &cfg = m_settings.cfg;
    auto leaveTop = [this] { SetStaysOnTop(this, false); };
    m_attachActions = new AttachmentActions({page->firstAttachmentList, page->secondAttachmentList, page->messagePages, page->firstAttachmentsPage,
                                             page->secondAttachmentsPage, m_session->shown(), cfg, folder, m_looks->CDpi, page->FFileDetails,
                                             m_session->presentation(), m_actions, m_opener, m_saveDialog, leaveTop},
                                            this);
    m_resultList = new ResultListController(
        {this, page->messagePages, m_editor, m_session->presentation(), m_actions, cfg, *m_session, folder, m_looks->CDpi, m_dm, m_listFrm,
         [this](int i) { m_looks->setToolButton3Image(i); },
         [this] { m_backup->closeIfOn(); },
         [this] { m_bulkMail->closeBulkMailView(); }, [this] { m_intake->ClearMessageView(); },
         leaveTop,
         [this] { m_records->showChosenRecord(); }},
        this);
    m_records = new RecordsController(
        {this, page->Edit, m_editor, m_session->presentation(), m_actions, cfg, *m_session, folder, m_dm,
         m_terminateState, m_looks->StyleNum, *m_resultList, m_saveDialog, [this] { return m_intake->beginIntake(); },
         [this] { m_intake->endIntake(); }, [this](const QString &f) { return m_intake->ShowEmlMessage(f); },
         [this](const QString &f) { return m_intake->ShowOutlookItem(f); },
         leaveTop},
        this);
}

TFrmQuernal::~TFrmQuernal()
{
    // The attachment lists empty themselves as they are destroyed, after this
    // window has stopped being one: their signals must not reach it then.
    // Nor their events and selection the controllers that outlive this window's members.
    for (QTreeWidget *list : {m_page->firstAttachmentList, m_page->secondAttachmentList})
        if (list) {
            disconnect(list->model(), nullptr, m_attachActions, nullptr);
            list->viewport()->removeEventFilter(m_attachActions);
            disconnect(list, nullptr, m_intake, nullptr);
        }
    // Nor the editors' focus and pointer events the font bar and the bulk-mail switch follow, nor the panel's the intake does.
    m_panel1->removeEventFilter(m_intake);
    for (QTextEdit *e : {m_editor, m_bulkMail->view()->MEditor})
        for (QObject *follower : {static_cast<QObject *>(m_fontBar), static_cast<QObject *>(m_bulkMail)})
            e->removeEventFilter(follower);
    // The list window shows the data module's model: it goes first.
    delete m_listFrm;
    m_listFrm = nullptr;
    delete m_dm;
    m_dm = nullptr;
}

void TFrmQuernal::requestRestart()
{
    m_restart = true;
    // Work running and No answered: no new start either (a later close is a plain one).
    if (!close() && !m_stopAsked)
        m_restart = false;
}

// ---- building ----------------------------------------------------------------

void TFrmQuernal::buildActions()
{
    m_actions = WindowSettings::makeActions(this);
    auto help = [this](HelpLauncher::Topic t) {
        HelpLauncher(m_settings.helpOpener).open(m_settings.compiledHelpFile, m_settings.helpGuideFolder, t);
    };
    connect(action("Hcontents"), &QAction::triggered, this, [help] { help(HelpLauncher::Topic::Contents); });
    connect(action("Hkeyword"), &QAction::triggered, this, [help] { help(HelpLauncher::Topic::Index); });
    connect(action("About"), &QAction::triggered, this, [this] { TAboutBox(this, aboutTies()).exec(); });
    connect(action("DispTAB1"), &QAction::triggered, this,
            [this] { setPageVisible(m_page->bibliographyPage, action("DispTAB1")->isChecked()); });
    connect(action("DispTAB3"), &QAction::triggered, this,
            [this] { setPageVisible(m_page->parametersPage, action("DispTAB3")->isChecked()); });
    connect(action("AppQuit"), &QAction::triggered, this, &QWidget::close);
}

void TFrmQuernal::setPageVisible(QWidget *page, bool visible)
{
    m_page->messagePages->setTabVisible(m_page->messagePages->indexOf(page), visible);
}

void TFrmQuernal::buildMenus()
{
    QMenuBar *bar = menuBar();
    bar->setObjectName(QStringLiteral("ActionMainMenuBar1"));
    QStringList paths;
    for (std::size_t i = 0; i < kMainMenuCount; ++i)
        paths << QString::fromUtf8(kMainMenus[i].path);
    QList<QPair<QString, QAction *>> placements;
    for (std::size_t i = 0; i < kMainActionCount; ++i)
        placements.append({QString::fromUtf8(kMainActions[i].menuPath), action(QString::fromUtf8(kMainActions[i].name))});
    const QHash<QString, QMenu *> menus = MenuBuilder::build(bar, this, paths, placements);
    // Quitting closes the window, last in the first menu.
    if (QMenu *first = menus.value(QString::fromUtf8(kMainMenus[0].path))) {
        first->removeAction(action("AppQuit"));
        first->addSeparator();
        first->addAction(action("AppQuit"));
    }
    // Every action answers its shortcut even when no menu shows it.
    addActions(m_actions.values());

    QList<QPair<const char *, const char *>> icons;
    for (std::size_t i = 0; i < kMainActionIconCount; ++i)
        icons.append(QPair<const char *, const char *>(kMainActionIcons[i].action, kMainActionIcons[i].icon));
    m_looks->build(icons, {"MessageOpen", "MessageSave", "DBUpdate", "DBConnect", "DBSelect", "Zoom_IncMgn", "Zoom_DecMgn"},
                   "DBConnect");
    m_looks->setToolButton3Image(6);
}

void TFrmQuernal::buildLayout()
{
    m_looks = new WindowLooks(this, m_actions, this);
    // The control bar: the menu bar on top, the button and font bars below it.
    auto *controlBar = new QWidget(this);
    controlBar->setObjectName(QStringLiteral("ControlBar1"));
    m_buttonBar = new QToolBar(this);
    m_buttonBar->setObjectName(QStringLiteral("ButtonBar"));
    m_buttonBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    addToolBar(Qt::TopToolBarArea, m_buttonBar);
    addToolBar(Qt::TopToolBarArea, m_fontBar);

    m_panel1 = new MessageArea(this);
    m_editor = m_panel1->editor();
    m_view = std::make_unique<MessagePageView>(MessagePageView::Parts{
        m_page, m_editor, m_statusPanels, m_actions, *m_session, m_looks->CDpi, m_settings.location.folder});
    buildMailSender(m_panel1->grid());
    buildBackupView(m_panel1->grid());

    m_splitter = new QSplitter(Qt::Vertical, this);
    m_splitter->setObjectName(QStringLiteral("Splitter1"));
    m_splitter->addWidget(m_panel1);
    // Taken in only now, the message page follows the editors on Tab.
    m_splitter->addWidget(m_page);
    m_bulkMail->setPage(m_page->messagePages, m_page->sheet(QStringLiteral("TabSheet8")));
    m_backup->setPage(m_page->messagePages, m_page->sheet(QStringLiteral("TabSheet7")));
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setStretchFactor(1, 1);
    setCentralWidget(m_splitter);

    statusBar()->setObjectName(QStringLiteral("StatusBar1"));
    for (int i = 0; i < 3; ++i) {
        m_statusPanels[i] = new QLabel(this);
        m_statusPanels[i]->setObjectName(QStringLiteral("StatusBar1Panel%1").arg(i));
        statusBar()->addWidget(m_statusPanels[i], i == 2 ? 1 : 0);
    }

    m_looks->setParts({m_buttonBar, m_fontBar, m_fontBar->textColorBox, m_statusPanels, m_splitter,
                       [this](qreal scale, int iconSize) {
                           m_backup->view()->scale = m_bulkMail->view()->scale = scale;
                           m_backup->view()->setFolderBarIconSize(iconSize);
                           m_bulkMail->view()->setButtonIconSize(iconSize);
                       },
                       [this] {
                           QTextCharFormat black;
                           black.setForeground(QColor(Qt::black));
                           TFontBar::applyToCurrentTextAttributes(m_editor, black);
                       },
                       [this] { requestRestart(); }});
}

void TFrmQuernal::buildMailSender(QGridLayout *panel1Layout)
{
    m_bulkMail = new BulkMailSwitch({panel1Layout, m_editor, m_session->presentation(), m_actions, m_opener,
                                     [this](const QString &key) { return m_settings.cfg.parameters.value(key); },
                                     [this] { return m_resultList->closeListForView(); }},
                                    this);
    TMailSenderView *sender = m_bulkMail->view();
    m_fontBar->attach(m_editor, sender->MEditor, [this] { return m_bulkMail->bulkMailOn(); },
                      [this](int panel, const QString &text) { m_session->presentation().setStatusText(panel, text); });
}

void TFrmQuernal::buildBackupView(QGridLayout *panel1Layout)
{
    m_backup = new BackupViewSwitch(
        {panel1Layout, m_editor, m_session->presentation(), m_actions, m_settings.cfg, m_dm, m_settings.location.folder,
         [this](const QString &t) { setWindowTitle(t); }, [this](int panel) { return m_session->presentation().statusText(panel); },
         [this] { return m_bulkMail->bulkMailOn(); }, [this] { m_bulkMail->closeBulkMailView(); },
         [this] { return m_resultList->closeListForView(); }},
        this);
    m_bulkMail->setBackupSwitch(m_backup);
}

void TFrmQuernal::buildIntake()
{
    IntakeController::Services s;
    s.action = [this](const char *name) { return action(QString::fromLatin1(name)); };
    s.backupRunning = [this] { return m_backup->view()->running(); };
    s.closeBackupView = [this] { m_backup->closeIfOn(); };
    s.closeBulkMailView = [this] { m_bulkMail->closeIfOn(); };
    s.closeMessageList = [this] { m_resultList->CloseMessageList(); };
    s.comeForward = [this] { comeForward(); };
    s.registerShown = [this] { m_records->DBUpdateExecute(); };
    s.storeConnection = [this]() -> std::optional<QString> {
        return m_dm && m_dm->isConnected() ? std::optional(m_dm->connectionName()) : std::nullopt;
    };
    s.writeFirstListEntry = [this](const QString &caption, const QString &path) {
        return m_attachActions->writeFirstListEntry(caption, path);
    };
    s.dropsAccepted = [this] { return m_bulkMail->dropsAccepted(); };
    m_intake = new IntakeController({m_session->presentation(), m_page, m_editor, m_panel1, *m_session, m_settings.cfg,
                                     m_settings.location.folder, m_terminateState, m_saveDialog},
                                    std::move(s), this);
    // Files handed over while a backup ran waited for its end.
    connect(m_backup->view(), &TDBBackupView::runFinished, m_intake, &IntakeController::takeUpWaitingFiles);
}

void TFrmQuernal::FormCreate(const QStringList &arguments)
{
    // 1. Mode flags: the session and the font bar start with them cleared.
    // 2. No compatibility layers exist here: nothing to check.
    // 3. Command line: a theme given there replaces the remembered one for this run.
    m_commandLine = CommandLine::parse(arguments);
    if (m_commandLine.helpRequested)
        Prompt::current().message(CommandLine::helpText());
    // 4.
    setPageVisible(m_page->dataPage, false);
    // 5. The result list window is made by the database layer when it exists.
    // 6.
    m_intake->ClearMessageView();
    setPageVisible(m_page->sheet(QStringLiteral("TabSheet7")), false);
    setPageVisible(m_page->sheet(QStringLiteral("TabSheet8")), false);
    // 7.
    m_settings.configLoaded = true;
    // 8.
    m_settings.compiledHelpFile = m_settings.programDir + QStringLiteral("Quernalhlp.chm");
    m_settings.helpGuideFolder = m_settings.programDir + QStringLiteral("help");
    // 9. Settings folder and keys.
    AppSettings &cfg = m_settings.cfg;
    m_settings.location = WindowSettings::load(m_settings.programDir, m_commandLine.theme.has_value(), cfg);
    m_looks->StyleNum = cfg.styleNum;
    // A theme from the command line holds for this run only; "3" is the classic look.
    m_looks->applyThemeAtStart(m_commandLine.theme ? Themes::forArgument(*m_commandLine.theme) : cfg.styleNum);
    settingsToWindow();
    // 10.
    m_looks->ScaleToScreen();
    if (!cfg.placementStored)
        m_looks->placeForFirstStart();
    // 11. An embedded store (no host) is guarded by the lock file in its folder.
    m_records->lockEmbeddedStore();
    // 12.
    WorkFolders::ensureMailDat(m_settings.location.folder);
    // 13.
    SettingsStore::readSideFiles(m_settings.location.folder, cfg);
    m_bulkMail->view()->setSettingsFolder(m_settings.location.folder);
    m_bulkMail->view()->loadState(cfg);
    // 14. The file backup tool: naming options, mask and folder browser.
    m_backup->loadBackupTool(m_looks->CFunc);
}

void TFrmQuernal::settingsToWindow()
{
    const AppSettings &cfg = m_settings.cfg;
    m_looks->restorePlace(cfg.left, cfg.top, cfg.width, cfg.height);

    action("DispTAB1")->setChecked(cfg.tab1Visible);
    action("DispTAB3")->setChecked(cfg.tab3Visible);
    setPageVisible(m_page->bibliographyPage, cfg.tab1Visible);
    setPageVisible(m_page->parametersPage, cfg.tab3Visible);

    m_page->setParameterModel(m_session->parameterModel());

    m_fontBar->loadEditorFont(cfg.fontName, cfg.fontSize, cfg.fontColor);
}

void TFrmQuernal::windowToSettings()
{
    AppSettings &cfg = m_settings.cfg;
    const QRect g = m_looks->placeToKeep();
    cfg.left = g.x();
    cfg.top = g.y();
    cfg.width = g.width();
    cfg.height = g.height();
    if (m_shownOnce)
        cfg.panel1Height = qMax(10, m_splitter->sizes().value(0, cfg.panel1Height));
    m_resultList->readLayout();
    cfg.tab1Visible = action("DispTAB1")->isChecked();
    cfg.tab3Visible = action("DispTAB3")->isChecked();
    cfg.styleNum = m_looks->StyleNum;
    m_bulkMail->view()->saveState(cfg);
    m_backup->saveBackupTool();
    m_fontBar->saveEditorFont(cfg.fontName, cfg.fontSize, cfg.fontColor);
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
    const int panel1 = m_settings.cfg.panel1Height;
    m_splitter->setSizes({panel1, qMax(10, height() - panel1)});
    // Passing the focus through the font bar makes it show its current values.
    m_fontBar->passFocus();
    m_editor->setFocus();
}

void TFrmQuernal::changeEvent(QEvent *e)
{
    QMainWindow::changeEvent(e);
    if (e->type() == QEvent::ActivationChange) {
        if (isActiveWindow())
            m_resultList->windowActivated(m_records->settingsDialogOpen());
        else
            SetStaysOnTop(this, false);
    }
}

void TFrmQuernal::comeForward()
{
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
}

void TFrmQuernal::closeStoppingWork()
{
    if (m_closed)
        return;
    if (!m_stopAsked && m_longTasks->anyRunning()) {
        m_stopAsked = true;
        m_closingWait.start();
        m_longTasks->stopAll();
    }
    close();
}

bool TFrmQuernal::readyToClose()
{
    if (!m_stopAsked) {
        const QStringList running = m_longTasks->runningNames();
        if (running.isEmpty())
            return true;
        // Closing is refused only here: No keeps the work (and the window) going.
        if (Prompt::current().question(LongTasks::closingQuestion(running), false) != Prompt::Answer::Yes)
            return false;
        m_stopAsked = true;
        m_closingWait.start();
        m_longTasks->stopAll();
    }
    if (!m_longTasks->anyRunning() || m_closingWait.elapsed() > closingWaitMs)
        return true;
    // Whatever began meanwhile (a click during the wait) is stopped too.
    m_longTasks->stopAll();
    // The work ends by itself soon after (a message in flight goes out, the
    // index stops at its next report); the event loop turns meanwhile, and
    // the window tries again.
    m_session->presentation().setStatusText(2, LongTasks::closingWaitText());
    QTimer::singleShot(50, this, [this] {
        if (!m_closed)
            close();
    });
    return false;
}

void TFrmQuernal::closeEvent(QCloseEvent *e)
{
    if (!m_closed && !readyToClose()) {
        e->ignore();
        return;
    }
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
    // 1. No Outlook objects are held on this system. 2-3. The HTML view's
    // data folder and the working folders.
    m_settings.removeWorkingFolders([this] {
        action("Zoom_IncMgn")->setEnabled(false);
        action("Zoom_DecMgn")->setEnabled(false);
        // The view lets go of its data folder only when it is gone.
        delete m_page->EdgeBrowser;
        m_page->EdgeBrowser = nullptr;
    });
}

void TFrmQuernal::FormClose()
{
    if (!m_settings.configLoaded)
        return;
    // 1. The database folder's lock file.
    m_records->releaseStoreLock();
    // 2-3. Settings file and side files.
    windowToSettings();
    WindowSettings::save(m_settings.location, m_settings.cfg);
}

SettingsSwitcher::Outcome TFrmQuernal::switchSettingsPlace()
{
    return m_settings.switchPlace([this](const QString &from, const QString &to) {
        m_session->rebasePaths(from, to);
        m_attachActions->ExecuteFile = WorkFolders::rebased(m_attachActions->ExecuteFile, from, to);
        m_bulkMail->view()->setSettingsFolder(to);
    });
}

TAboutBox::Ties TFrmQuernal::aboutTies()
{
    return {m_settings.cfg.parameters.value(QStringLiteral("GPGPath")), [this] { return switchSettingsPlace(); },
            [this] { requestRestart(); }};
}
