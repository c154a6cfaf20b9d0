// The window's side of the database-backup view: switching it and the
// connection check it offers.
#include "BackupViewSwitch.h"

#include "FillSheet.h"

#include "AppSettings.h"
#include "BackupToolState.h"
#include "MessagePresentation.h"
#include "TDBBackupView.h"
#include "TDm_Ldb.h"

#include <QAction>
#include <QEvent>
#include <QGridLayout>
#include <QScrollArea>
#include <QSplitter>
#include <QTabWidget>
#include <QTextEdit>
#include <QVBoxLayout>

BackupViewSwitch::BackupViewSwitch(const Context &context, QObject *parent) : QObject(parent), c(context)
{
    m_view = new TDBBackupView(c.panel->parentWidget());
    c.panel->addWidget(m_view, 0, 0);
    m_view->hide();
    m_view->statusText = [this](int panel, const QString &text) { c.view.setStatusText(panel, text); };
    m_view->statusTextOf = [this](int panel) { return c.statusText(panel); };
    m_view->setActions(act("ListOnOff"), act("FileSetA"), act("FileSetS"));
    m_view->connectionCheck = [this](const QString &host, const QString &file) {
        // The checked values are the settings from now on.
        c.cfg.ldbHost = host;
        c.cfg.ldbPath = file;
        if (!c.dm)
            return false;
        c.dm->close();
        c.dm->ApplyConnectionSettings(host, file);
        TDm_Ldb::SaveWindowTitle(c.appDataPath, c.dm->title());
        c.setTitle(c.dm->title());
        const bool ok = c.dm->open();
        c.dm->close();
        return ok;
    };
    m_view->connectionError = [this] { return c.dm ? c.dm->lastError() : QString(); };
    m_view->currentStore = [this] { return std::make_pair(c.cfg.ldbHost, c.cfg.ldbPath); };
    connect(act("DBBackup"), &QAction::triggered, this, &BackupViewSwitch::DBBackupExecute);
}

QAction *BackupViewSwitch::act(const char *name) const
{
    return c.actions.value(QString::fromLatin1(name));
}

void BackupViewSwitch::setPage(QTabWidget *pages, QWidget *sheet)
{
    m_pages = pages;
    m_sheet = sheet;
    FillSheet(sheet, m_view->BackupPage);
    m_view->BackupPage->show();
    // The page now lives on the sheet and may outlast the view.
    m_page = qobject_cast<QScrollArea *>(m_view->BackupPage);
    if (m_page)
        m_page->installEventFilter(this);
}

bool BackupViewSwitch::eventFilter(QObject *watched, QEvent *e)
{
    if (m_page && watched == m_page && (e->type() == QEvent::Resize || e->type() == QEvent::Show))
        makeRoomForPage();
    return QObject::eventFilter(watched, e);
}

void BackupViewSwitch::makeRoomForPage()
{
    // The page scrolls rather than forcing its height on the window; but
    // where the window has the room, its controls are not left below the
    // fold: the panes above it give up height, down to their own minimum.
    QScrollArea *page = m_page;
    if (!page || !page->isVisible() || !page->widget())
        return;
    const int deficit = page->widget()->minimumSizeHint().height() - page->viewport()->height();
    if (deficit <= 0)
        return;
    QWidget *child = page;
    QSplitter *split = nullptr;
    for (QWidget *p = page->parentWidget(); p; child = p, p = p->parentWidget()) {
        split = qobject_cast<QSplitter *>(p);
        if (split && split->orientation() == Qt::Vertical)
            break;
        split = nullptr;
    }
    if (!split)
        return;
    const int mine = split->indexOf(child);
    QList<int> sizes = split->sizes();
    int wanted = deficit;
    for (int i = 0; i < sizes.size() && wanted > 0; ++i) {
        if (i == mine)
            continue;
        const int spare = sizes[i] - qMax(split->widget(i)->minimumSizeHint().height(), 0);
        const int taken = qBound(0, spare, wanted);
        sizes[i] -= taken;
        sizes[mine] += taken;
        wanted -= taken;
    }
    if (wanted != deficit)
        split->setSizes(sizes);
}

void BackupViewSwitch::loadBackupTool(double scale)
{
    const AppSettings &cfg = c.cfg;
    BackupToolState s;
    s.treeShown = cfg.treeViewSW;
    s.treeWidth = cfg.treeViewWidth;
    s.vStyleNum = cfg.vStyleNum;
    s.homeShowFlg = cfg.homeShowFlg;
    s.homeHolderPath = cfg.homeHolderPath;
    s.sColumnNum = cfg.sColumnNum;
    s.sColumnWidth = cfg.columnWidths;
    s.mskFlg = cfg.mskFlg;
    s.mskList = cfg.mskList;
    s.chkBx8 = cfg.chkBx8;
    s.chkBx9 = cfg.chkBx9;
    s.rGroup4 = cfg.rGroup4;
    s.rnkNames = cfg.rnkNames;
    s.rnkNamesRead = cfg.rnkNamesRead;
    m_view->scale = scale;
    m_view->loadBackupFolder(cfg.backupHolderPath);
    m_view->loadState(s);
}

void BackupViewSwitch::saveBackupTool()
{
    AppSettings &cfg = c.cfg;
    BackupToolState s;
    m_view->saveState(s);
    cfg.treeViewSW = s.treeShown;
    cfg.treeViewWidth = s.treeWidth;
    cfg.vStyleNum = s.vStyleNum;
    cfg.homeShowFlg = s.homeShowFlg;
    cfg.homeHolderPath = s.homeHolderPath;
    cfg.sColumnNum = s.sColumnNum;
    cfg.columnWidths = s.sColumnWidth;
    cfg.mskFlg = s.mskFlg;
    cfg.mskList = s.mskList;
    cfg.chkBx8 = s.chkBx8;
    cfg.chkBx9 = s.chkBx9;
    cfg.rGroup4 = s.rGroup4;
    cfg.rnkNames = s.rnkNames;
    cfg.backupHolderPath = m_view->Backup_HolderPath;
}

bool BackupViewSwitch::backupViewOn() const
{
    return act("DBBackup")->isChecked();
}

void BackupViewSwitch::closeBackupView()
{
    act("DBBackup")->setChecked(false);
    m_view->hide();
    m_pages->setTabVisible(m_pages->indexOf(m_sheet), false);
    // The view hid the editor; without it only the drop hint behind it would
    // show. The bulk-mail view, when it takes over, keeps it hidden.
    if (!c.bulkMailOn())
        c.editor->show();
}

void BackupViewSwitch::DBBackupExecute()
{
    // 1.
    c.view.setStatusText(0, QString());
    c.view.setStatusText(2, QString());
    // 2-3. The action has toggled itself already: the panel's own state decides.
    const bool open = m_view->isHidden();
    if (!open) {
        closeBackupView();
        c.editor->show();
    } else {
        act("DBBackup")->setChecked(true);
        m_view->show();
        m_view->raise();
        m_pages->setTabVisible(m_pages->indexOf(m_sheet), true);
        m_pages->setCurrentWidget(m_sheet);
        c.editor->hide();
    }
    // 4.
    if (c.bulkMailOn())
        c.closeBulkMailView();
    // 5. An open list closes, and the editor shows above the lists.
    c.closeListForView();
}
