#include "TFrmQuernal.h"

#include "AttachmentActions.h"
#include "BackupViewSwitch.h"
#include "BulkMailSwitch.h"
#include "IntakeController.h"
#include "MessagePageView.h"
#include "MessageSession.h"
#include "RecordsController.h"
#include "ResultListController.h"
#include "TFontBar.h"
#include "TMessagePage.h"
#include "WindowLooks.h"

#include "Delay.h"
#include "HelpLauncher.h"
#include "HtmlView.h"
#include "MainActionTable.h"
#include "Prompt.h"
#include "RemoveFolder.h"
#include "TAboutBox.h"
#include "TDBBackupView.h"
#include "TDBListFrm.h"
#include "TDm_Ldb.h"
#include "TMailSenderView.h"
#include "Themes.h"
#include "WindowPlacement.h"
#include "WindowSettings.h"
#include "WindowStacking.h"
#include "WorkFolders.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QFontComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextCharFormat>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolBar>
#include <QTreeWidget>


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
    : QMainWindow(parent), m_page(new TMessagePage(messageSheets())), m_fontBar(new TFontBar)
{
    m_settings.programDir = programDir;
    m_session = new MessageSession(m_settings.cfg.parameters, this);
    setObjectName(QStringLiteral("FrmQuernal"));
    setWindowTitle(kAppTitle);
    buildActions();
    buildLayout();
    buildIntake();
    buildMenus();
    buildControllers();
    FormCreate(arguments);
}

void TFrmQuernal::buildControllers()
{
    TMessagePage *page = m_page;
    const QString &folder = m_settings.location.folder;
    AppSettings &cfg = m_settings.cfg;
    auto leaveTop = [this] { SetStaysOnTop(this, false); };
    m_attachActions = new AttachmentActions({page->firstAttachmentList, page->secondAttachmentList, page->messagePages, page->firstAttachmentsPage,
                                             page->secondAttachmentsPage, m_session->shown(), cfg, folder, m_looks->CDpi, page->FFileDetails,
                                             *m_view, m_actions, m_opener, m_saveDialog, leaveTop},
                                            this);
    m_resultList = new ResultListController(
        {this, page->messagePages, m_editor, *m_view, m_actions, cfg, *m_session, folder, m_looks->CDpi, m_dm, m_listFrm,
         [this](int i) { m_looks->setToolButton3Image(i); },
         [this] {
             if (m_backup->backupViewOn())
                 m_backup->closeBackupView();
         },
         [this] { m_bulkMail->closeBulkMailView(); }, [this] { m_intake->ClearMessageView(); },
         leaveTop,
         [this] { m_records->showChosenRecord(); }},
        this);
    m_records = new RecordsController(
        {this, page->Edit, m_editor, *m_view, m_actions, cfg, *m_session, folder, m_dm,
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
    // The list window shows the data module's model: it goes first.
    delete m_listFrm;
    m_listFrm = nullptr;
    delete m_dm;
    m_dm = nullptr;
}

QString TFrmQuernal::statusText(int panel) const
{
    return m_view->statusText(panel);
}

void TFrmQuernal::requestRestart()
{
    m_restart = true;
    close();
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
    connect(action("About"), &QAction::triggered, this, &TFrmQuernal::AboutExecute);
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
        m_buttonBar->addAction(action(name));
    m_buttonBar->widgetForAction(action("DBConnect"))->setObjectName(QStringLiteral("ToolButton3"));
    QList<QPair<const char *, const char *>> icons;
    for (std::size_t i = 0; i < kMainActionIconCount; ++i)
        icons.append(QPair<const char *, const char *>(kMainActionIcons[i].action, kMainActionIcons[i].icon));
    m_looks->build(icons);
    connect(action("Zoom_IncMgn"), &QAction::triggered, m_page, [this] { m_page->zoom(0.1); });
    connect(action("Zoom_DecMgn"), &QAction::triggered, m_page, [this] { m_page->zoom(-0.1); });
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

    // Upper message panel.
    m_panel1 = new QWidget(this);
    m_panel1->setObjectName(QStringLiteral("Panel1"));
    // The drop hint shares the editor's place, behind it: it shows only
    // while a drag hides the editor.
    auto *p1 = new QGridLayout(m_panel1);
    p1->setContentsMargins(0, 0, 0, 0);
    p1->setSpacing(0);
    m_dropHint = new QLabel(m_panel1);
    m_dropHint->setObjectName(QStringLiteral("Label9"));
    m_dropHint->setAlignment(Qt::AlignCenter);
    m_editor = new QTextEdit(m_panel1);
    m_editor->setObjectName(QStringLiteral("Editor"));
    m_editor->setAcceptRichText(false);
    // Dropped messages land on the panel, not in the text.
    m_editor->setAcceptDrops(false);
    m_panel1->setAcceptDrops(true);
    m_panel1->installEventFilter(this);
    p1->addWidget(m_dropHint, 0, 0);
    p1->addWidget(m_editor, 0, 0);
    m_editor->raise();
    m_view = std::make_unique<MessagePageView>(MessagePageView::Parts{
        m_page, m_editor, m_statusPanels, m_actions, *m_session, m_looks->CDpi, m_settings.location.folder});
    buildMailSender(p1);
    buildBackupView(p1);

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
    m_bulkMail = new BulkMailSwitch({panel1Layout, m_editor, *m_view, m_actions, m_opener,
                                     [this](const QString &key) { return m_settings.cfg.parameters.value(key); },
                                     [this] { return m_resultList->closeListForView(); }},
                                    this);
    TMailSenderView *sender = m_bulkMail->view();
    m_editor->installEventFilter(this);
    sender->MEditor->installEventFilter(this);
    m_fontBar->attach(m_editor, sender->MEditor, [this] { return m_bulkMail->bulkMailOn(); },
                      [this](int panel, const QString &text) { m_view->setStatusText(panel, text); });
}

void TFrmQuernal::buildBackupView(QGridLayout *panel1Layout)
{
    m_backup = new BackupViewSwitch(
        {panel1Layout, m_editor, *m_view, m_actions, m_settings.cfg, m_dm, m_settings.location.folder,
         [this](const QString &t) { setWindowTitle(t); }, [this](int panel) { return statusText(panel); },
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
    s.closeBackupView = [this] {
        if (m_backup->backupViewOn())
            m_backup->closeBackupView();
    };
    s.closeBulkMailView = [this] {
        if (m_bulkMail->bulkMailOn())
            m_bulkMail->closeBulkMailView();
    };
    s.closeMessageList = [this] { m_resultList->CloseMessageList(); };
    s.comeForward = [this] { comeForward(); };
    s.registerShown = [this] { m_records->DBUpdateExecute(); };
    s.storeConnection = [this]() -> std::optional<QString> {
        return m_dm && m_dm->isConnected() ? std::optional(m_dm->connectionName()) : std::nullopt;
    };
    s.writeFirstListEntry = [this](const QString &caption, const QString &path) {
        return m_attachActions->writeFirstListEntry(caption, path);
    };
    m_intake = new IntakeController({*m_view, m_page, m_editor, m_panel1, *m_session, m_settings.cfg,
                                     m_settings.location.folder, m_terminateState, m_saveDialog},
                                    std::move(s), this);
    connect(action("MessageOpen"), &QAction::triggered, m_intake, &IntakeController::MessageOpenExecute);
    connect(action("MessageSave"), &QAction::triggered, m_intake, &IntakeController::MessageSaveExecute);
    connect(action("ImapArchive"), &QAction::triggered, m_intake, &IntakeController::ImapArchiveExecute);
    connect(action("DecryptGpg"), &QAction::triggered, m_intake, &IntakeController::DecryptGpgExecute);
    connect(action("DecryptGpgA1"), &QAction::triggered, m_intake, &IntakeController::decryptGpgEntry);
    connect(action("SaveToDiskDGpg"), &QAction::triggered, m_intake, &IntakeController::SaveToDiskDGpgExecute);
    connect(action("SaveToDiskD1Gpg"), &QAction::triggered, m_intake, &IntakeController::saveDecryptedFirstListEntry);
    connect(action("SaveToDiskD2Gpg"), &QAction::triggered, m_intake, &IntakeController::saveDecryptedSecondListEntry);
    // The commands a display finds possible turn their actions on and off.
    connect(m_session, &MessageSession::commandChanged, this, [this](MessageView::Command c, bool on) {
        if (QAction *a = action(QString::fromLatin1(MessageView::actionName(c))))
            a->setEnabled(on);
    });
    // Files handed over while a backup ran waited for its end.
    connect(m_backup->view(), &TDBBackupView::runFinished, m_intake, &IntakeController::takeUpWaitingFiles);
}

bool TFrmQuernal::eventFilter(QObject *watched, QEvent *e)
{
    TMailSenderView *sender = m_bulkMail ? m_bulkMail->view() : nullptr;
    if (watched == m_editor || (sender && watched == sender->MEditor)) {
        auto *editor = static_cast<QTextEdit *>(watched);
        if (e->type() == QEvent::Enter)
            m_bulkMail->offerPrintFor(editor);
        else if (e->type() == QEvent::FocusIn)
            m_fontBar->EditorEnter();
        else if (e->type() == QEvent::FocusOut)
            m_fontBar->EditorExit(editor);
    }
    // Messages are dropped on the upper panel.
    if (watched == m_panel1 && m_intake && m_intake->panelEvent(e, m_bulkMail->dropsAccepted()))
        return true;
    return QMainWindow::eventFilter(watched, e);
}

void TFrmQuernal::FormCreate(const QStringList &arguments)
{
    // 1. Mode flags.
    ShownMessage &shown = m_session->shown();
    shown.pmode = 0;
    shown.OlkFlg = false;
    m_fontBar->EditorEnterOn = false;
    shown.TnefFlg = false;
    // 2. No compatibility layers exist here: nothing to check.
    // 3. Command line: a theme given there replaces the remembered one for this run.
    m_commandLine = CommandLine::parse(arguments);
    if (m_commandLine.helpRequested)
        Prompt::current().message(CommandLine::helpText());
    // 4.
    setPageVisible(m_page->dataPage, false);
    m_dropHint->setText(QStringLiteral("ここにメッセージ(ファイル)をドロップしてください"));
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
        placeForFirstStart();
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
    const QRect desk = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->virtualGeometry()
                                                        : QRect(0, 0, 1024, 768);
    move(WindowPlacement::clampLeft(cfg.left, cfg.width, desk.left(), desk.width()), cfg.top);
    resize(cfg.width, cfg.height);

    action("DispTAB1")->setChecked(cfg.tab1Visible);
    action("DispTAB3")->setChecked(cfg.tab3Visible);
    setPageVisible(m_page->bibliographyPage, cfg.tab1Visible);
    setPageVisible(m_page->parametersPage, cfg.tab3Visible);

    m_page->setParameterModel(m_session->parameterModel());

    m_fontBar->loadEditorFont(cfg.fontName, cfg.fontSize, cfg.fontColor);
}

void TFrmQuernal::placeForFirstStart()
{
    QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!s)
        return;
    // The button bar and the font bar share one line: both whole, with room
    // for their handles, and the window's own wish.
    const int bars = m_buttonBar->sizeHint().width() + m_fontBar->sizeHint().width() +
                     4 * style()->pixelMetric(QStyle::PM_ToolBarHandleExtent);
    const QSize hint = layout() ? layout()->sizeHint() : sizeHint();
    const QSize needed(qMax(hint.width(), bars), hint.height());
    setGeometry(WindowPlacement::firstStart(needed, m_looks->CFunc / m_looks->DevicePixelRatio,
                                            s->availableGeometry()));
}

void TFrmQuernal::windowToSettings()
{
    AppSettings &cfg = m_settings.cfg;
    const QRect g = (isMaximized() || isMinimized()) ? normalGeometry() : QRect(pos(), size());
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
    const QString web = WorkFolders::webViewData(m_settings.location.folder);
    if (QFileInfo(web).isDir() || !m_settings.oldWorkFolders.isEmpty()) {
        action("Zoom_IncMgn")->setEnabled(false);
        action("Zoom_DecMgn")->setEnabled(false);
        // The view lets go of its data folder only when it is gone.
        delete m_page->EdgeBrowser;
        m_page->EdgeBrowser = nullptr;
        Delay(100);
        if (QFileInfo(web).isDir())
            RemoveFolder(web);
    }
    // 3. The working folder, and those left in a settings folder this run switched away from.
    WorkFolders::removeAtClosing(m_settings.location.folder, m_settings.oldWorkFolders);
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
    SettingsSwitcher::State st{m_settings.location.folder, m_settings.location.iniFile, m_settings.configLoaded,
                               [this](const QString &from, const QString &to) { return moveWorkingFolders(from, to); }};
    const auto outcome = SettingsSwitcher(m_settings.programDir).run(st);
    if (outcome != SettingsSwitcher::Outcome::Unchanged) {
        m_settings.location.folder = st.myAppDataPath;
        m_settings.location.iniFile = st.iniFilePath;
        m_settings.configLoaded = st.commonConfigFlg;
    }
    return outcome;
}

bool TFrmQuernal::moveWorkingFolders(const QString &from, const QString &to)
{
    if (!WorkFolders::moveMailDat(from, to))
        return false;
    ShownMessage &shown = m_session->shown();
    for (QString *p : {&shown.awk_MessageFile, &shown.mwk_MessageFile, &shown.DisplayedFile,
                       &m_attachActions->ExecuteFile, &shown.old_MessageFile})
        *p = WorkFolders::rebased(*p, from, to);
    m_bulkMail->view()->setSettingsFolder(to);
    // The view holds its data folder until it is gone; that is at closing.
    const QString web = WorkFolders::webViewData(from);
    if (QFileInfo(web).isDir())
        m_settings.oldWorkFolders << web;
    return true;
}

void TFrmQuernal::AboutExecute()
{
    TAboutBox box(this);
    box.exec();
}
