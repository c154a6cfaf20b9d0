/*
 * Drives the message list page and the search dialog. It opens and closes the list as a toggle,
 * applies a search and shows its count, docks or floats the list window and sets the list's font
 * size. It also runs a background worker that derives texts and builds the body index, and that
 * worker's signals write status slot 1. Four flags track the worker: `m_indexJob`,
 * `m_indexWanted`, `m_indexAsked` and `m_indexShown`. `m_search` numbers the searches so a late
 * row count from an older search is dropped. The count threads in `m_counts` are joined in the
 * destructor.
 */
#include "ResultListController.h"

#include <QCoreApplication>
#include <QPointer>
#include <QScopeGuard>
#include <QThread>

#include "WindowStacking.h"

#include "AppSettings.h"
#include "MessagePresentation.h"
#include "MessageSession.h"
#include "ListFontSize.h"
#include "ParameterTable.h"
#include "Prompt.h"
#include "MessageSearch.h"
#include "SearchCondition.h"
#include "SearchableText.h"
#include "TDBListFrm.h"
#include "TDBSelectFrm.h"
#include "TDm_Ldb.h"

#include <QAction>
#include <QApplication>
#include <QTextEdit>
#include <QMenu>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>

// The search dialog and the result list window.

namespace {
QDate settingDate(const QString &value, const QDate &fallback)
{
    // An unset parameter, or text that does not parse as yyyy/MM/dd after trimming (e.g.
    // "2024/13/01"), gives `fallback` instead of an invalid date.
    if (ParameterTable::isUnset(value))
        return fallback;
    const QDate d = QDate::fromString(value.trimmed(), QStringLiteral("yyyy/MM/dd"));
    return d.isValid() ? d : fallback;
}
} // namespace

ResultListController::ResultListController(const Context &context, QObject *parent)
    : QObject(parent), c(context)
{
    // The default runs the dialog modally; the member can be replaced, and DBSelectExecute only
    // ever calls it through this member.
    runSearchDialog = [](TDBSelectFrm &d) { d.exec(); };
    // Parented to the controller, so Qt deletes it with the controller.
    m_indexWorker = new BodyIndexWorker(this);
    // Messages stored before their texts were derived get them in the background.
    m_indexWorker->deriveTexts = [](const QByteArray &bytes, const QString &ftype) {
        return SearchableText::ofStored(bytes, ftype);
    };
    connect(m_indexWorker, &BodyIndexWorker::progress, this, [this](qint64 done, qint64 total) {
        // A report queued before a stop is not shown after it.
        if (m_indexWorker->stopRequested())
            return;
        // `m_indexShown` is reset when a texts job starts, so bodyIndexBusyChanged is emitted only
        // on the first report after that and not on every one.
        const bool told = std::exchange(m_indexShown, true);
        c.view.setStatusText(1, QStringLiteral("本文索引を作成中です %1/%2").arg(done).arg(total));
        if (!told)
            emit bodyIndexBusyChanged();
    });
    connect(m_indexWorker, &BodyIndexWorker::textsProgress, this, [this](qint64 done, qint64 total) {
        if (m_indexWorker->stopRequested())
            return;
        const bool told = std::exchange(m_indexShown, true);
        c.view.setStatusText(1, QStringLiteral("添付ファイル等の検索用テキストを作成中です %1/%2").arg(done).arg(total));
        if (!told)
            emit bodyIndexBusyChanged();
    });
    // The scope guard emits bodyIndexBusyChanged on every return path below, after the flags have
    // been cleared.
    connect(m_indexWorker, &BodyIndexWorker::textsFinished, this, [this](bool ok, const QString &message) {
        m_indexJob = false;
        const bool indexWanted = std::exchange(m_indexWanted, false);
        const auto changed = qScopeGuard([this] { emit bodyIndexBusyChanged(); });
        // 中止 came as the texts were done: the index waits for the next search.
        if (m_indexWorker->stopRequested()) {
            c.view.setStatusText(1, indexWanted ? indexStoppedText() : textsStoppedText());
            return;
        }
        // A search asked for the index just as the texts job ended: its turn now.
        if (m_indexAsked) {
            m_indexAsked = false;
            // bringBodyIndexUp tests running() first; waiting here lets it take the start path
            // rather than the path for a job still running.
            m_indexWorker->wait();   // the thread is ending
            bringBodyIndexUp();
            return;
        }
        // A texts job that never reported progress leaves slot 1 as it was, so whatever status is
        // there is not wiped.
        if (m_indexShown)
            c.view.setStatusText(1, ok ? QString() : QStringLiteral("検索用テキストを作成できませんでした: ") + message);
    });
    connect(m_indexWorker, &BodyIndexWorker::finished, this, [this](bool ok, const QString &message) {
        m_indexAsked = false;
        m_indexJob = false;
        const bool indexWanted = std::exchange(m_indexWanted, false);
        const auto changed = qScopeGuard([this] { emit bodyIndexBusyChanged(); });
        // It counts as a user stop only when the failure text is the worker's own stopped text;
        // any other failure after a stop request is reported as a failure.
        if (!ok && m_indexWorker->stopRequested() && message == BodyIndexWorker::stoppedText()) {
            c.view.setStatusText(1, indexWanted ? indexStoppedText() : textsStoppedText());
            return;
        }
        c.view.setStatusText(1, ok ? QStringLiteral("本文索引ができました")
                                   : QStringLiteral("本文索引を作成できませんでした: ") + message);
    });
    connect(act("DBConnect"), &QAction::triggered, this, &ResultListController::DBConnectExecute);
    connect(act("DBSelect"), &QAction::triggered, this, &ResultListController::DBSelectExecute);
}

QAction *ResultListController::act(const char *name) const
{
    return c.actions.value(QString::fromLatin1(name));
}

void ResultListController::setPageVisible(QWidget *page, bool visible)
{
    c.pages->setTabVisible(c.pages->indexOf(page), visible);
}

void ResultListController::wireResultList()
{
    connect(c.list, &TDBListFrm::titleClicked, this, &ResultListController::sortByColumn);
    connect(c.list, &TDBListFrm::closeRequested, this, [this](bool *accept) {
        // While floating, closing the window docks the list back into the tabs and refuses the
        // close.
        if (c.session.inMode(ShownMessage::ListFloating)) {
            DockResultList();
            *accept = false;
        }
    });
    connect(c.list, &TDBListFrm::floatingResized, this, [this](int w, int h) {
        // `m_startDocNum` is nonzero only between floatResultList and a dock, so only the floating
        // window's size is saved.
        if (m_startDocNum != 0) {
            c.cfg.lstWidth = w;
            c.cfg.lstHeight = h;
        }
    });
    connect(c.list, &TDBListFrm::floatingActivation, this, &ResultListController::listActivated);
    resultListMenu = new QMenu(c.window);
    resultListMenu->setObjectName(QStringLiteral("PopupMenu1"));
    resultListMenu->addAction(act("DispMsgDat"));
    resultListMenu->addAction(act("ExprtMsgFile"));
    resultListMenu->addSeparator();
    resultListMenu->addAction(act("DelMsgDat"));
    resultListMenu->addSeparator();
    QAction *s1 = resultListMenu->addAction(QStringLiteral("フォントサイズ (&S) - 縮小"), this, &ResultListController::shrinkListFont);
    QAction *s2 = resultListMenu->addAction(QStringLiteral("フォントサイズ (&L) - 拡大"), this, &ResultListController::enlargeListFont);
    s1->setObjectName(QStringLiteral("S1"));
    s2->setObjectName(QStringLiteral("S2"));
    // The two items follow the action's enabled state.
    auto follow = [this, s1, s2] {
        s1->setEnabled(act("SetListFontSize")->isEnabled());
        s2->setEnabled(act("SetListFontSize")->isEnabled());
    };
    connect(act("SetListFontSize"), &QAction::changed, this, follow);
    // Called once now so the two items start out in step with the action's current state.
    follow();
    connect(c.list->resultGrid, &QWidget::customContextMenuRequested, this, [this](const QPoint &p) {
        resultListMenu->popup(c.list->resultGrid->viewport()->mapToGlobal(p));
    });
    c.list->setGridFontSize(c.cfg.dbLstFrmFontSize);
    // Double-clicking the list's own tab floats it; other tabs and the empty bar (index -1) are
    // ignored.
    connect(c.pages->tabBar(), &QTabBar::tabBarDoubleClicked, this, [this](int index) {
        if (index >= 0 && c.pages->widget(index) == c.list)
            floatResultList();
    });
}

void ResultListController::sortByColumn(const QString &field)
{
    if (!c.dm || !c.dm->messageList().isOpen() || field.isEmpty())
        return;
    MessageList &list = c.dm->messageList();
    // One counter for every column: odd sorts ascending, even descending.
    list.setOrder(field, m_srtcnum % 2 == 0);
    // The order is only applied when the list reopens. The counter is increased afterwards, so
    // each click flips the direction whichever column it is on.
    list.close();
    reopenList();
    c.list->resultGrid->clearSelection();
    ++m_srtcnum;
}

void ResultListController::shrinkListFont()
{
    c.cfg.dbLstFrmFontSize = ListFontSize::smaller(c.cfg.dbLstFrmFontSize);
    if (c.list)
        c.list->setGridFontSize(c.cfg.dbLstFrmFontSize);
}

void ResultListController::enlargeListFont()
{
    c.cfg.dbLstFrmFontSize = ListFontSize::larger(c.cfg.dbLstFrmFontSize);
    if (c.list)
        c.list->setGridFontSize(c.cfg.dbLstFrmFontSize);
}

void ResultListController::floatResultList()
{
    // The second null test below can never fail after this check.
    if (!c.list || c.list->isWindow())
        return;
    // Read before the tab is removed, so the layout saved is the one just shown docked.
    if (c.list)
        c.list->readLayout(c.cfg.grid);
    c.pages->removeTab(c.pages->indexOf(c.list));
    // Floating mode is recorded only as true when the list is open.
    c.session.setMode(ShownMessage::ListFloating, c.session.inMode(ShownMessage::ListOpen));
    ++m_startDocNum;
    // Without a parent the widget becomes a top-level window, sized from the last saved floating
    // size.
    c.list->setParent(nullptr, Qt::Window);
    c.list->setWindowTitle(QStringLiteral("DB List View"));
    c.list->resize(c.cfg.lstWidth, c.cfg.lstHeight);
    c.list->show();
}

bool ResultListController::reopenList()
{
    // The grid reads its layout back as the model resets (TDBListFrm), so
    // widths, order and hidden columns survive the re-query.
    MessageList &list = c.dm->messageList();
    list.close();
    // On failure the list stays closed and every list action is disabled through closedListState.
    if (!list.open()) {
        Prompt::current().message(QStringLiteral("メッセージ一覧を開けませんでした\r\n") + list.lastError(),
                                  Prompt::Kind::Error);
        // Closed, and shown so: nothing looks connected that is not.
        closedListState();
        return false;
    }
    if (c.list)
        c.list->bind(list, c.cfg.grid);
    return true;
}

void ResultListController::dockFloatingList()
{
    // Hidden where it belongs: the next connection shows it docked.
    c.session.setMode(ShownMessage::ListFloating, false);
    // The mode is cleared even when the list is not floating, so the session never stays in
    // floating mode.
    if (!c.list || !c.list->isWindow())
        return;
    m_startDocNum = 0;
    c.list->hide();
    c.pages->addTab(c.list, QStringLiteral("DB List View"));
    // The page is added back hidden; ShowResultListDocked makes it visible.
    setPageVisible(c.list, false);
}

void ResultListController::DockResultList()
{
    // Unlike dockFloatingList, this shows the page and selects it. It dereferences `c.list`
    // without a check and is reached from the list's close handler.
    c.session.setMode(ShownMessage::ListFloating, false);
    m_startDocNum = 0;
    c.list->hide();
    c.pages->addTab(c.list, QStringLiteral("DB List View"));
    c.list->show();
    c.pages->setCurrentWidget(c.list);
}

void ResultListController::DBSelectExecute()
{
    if (!c.dm)
        return;
    // 1.
    c.closeBackupView();
    // 2.
    MessageList &list = c.dm->messageList();
    if (!list.isOpen()) {
        // A search needs an open list, so a closed one is connected first.
        DBConnectExecute();
        act("DBConnect")->setChecked(true);
        c.connectedImage(1);
    }
    // 3-7.
    TDBSelectFrm dlg(c.appDataPath, c.cfg.dSelRGIdx, c.dpi, c.window);
    // Points at the dialog on the stack only while it runs and is cleared before the search is
    // applied.
    DBSelectFrm = &dlg;
    act("DBSelect")->setChecked(true);
    const QDate today = QDate::currentDate();
    // Saved dates are used when valid; otherwise the range is one month back to today.
    dlg.setValues(settingDate(c.cfg.parameters.value(QStringLiteral("FromDate")), today.addMonths(-1)),
                  settingDate(c.cfg.parameters.value(QStringLiteral("ToDate")), today),
                  ParameterTable::isUnset(c.cfg.parameters.value(QStringLiteral("Subject")))
                      ? QString() : c.cfg.parameters.value(QStringLiteral("Subject")),
                  ParameterTable::isUnset(c.cfg.parameters.value(QStringLiteral("SenderName")))
                      ? QString() : c.cfg.parameters.value(QStringLiteral("SenderName")));
    // 8.
    c.leaveTop();
    runSearchDialog(dlg);
    // 9.
    c.cfg.parameters.setValue(QStringLiteral("FromDate"), dlg.fromDate().toString(QStringLiteral("yyyy/MM/dd")));
    c.cfg.parameters.setValue(QStringLiteral("ToDate"), dlg.toDate().toString(QStringLiteral("yyyy/MM/dd")));
    c.cfg.parameters.setValue(QStringLiteral("Subject"), dlg.subjectText());
    c.cfg.parameters.setValue(QStringLiteral("SenderName"), dlg.senderText());
    c.cfg.dSelRGIdx = dlg.dSelRGIdx();
    act("DBSelect")->setChecked(false);
    DBSelectFrm = nullptr;
    if (dlg.closedBy() == TDBSelectFrm::Closed::Ok)
        applySearch(*dlg.search());
    c.pages->setCurrentIndex(c.pages->count() - 1);
}

ResultListController::~ResultListController()
{
    // Count threads are joined and deleted here. Their queued results check the QPointer, so none
    // reaches a deleted controller.
    waitForCounts();
}

void ResultListController::waitForCounts()
{
    for (QThread *t : std::as_const(m_counts)) {
        t->wait();
        delete t;
    }
    m_counts.clear();
}

void ResultListController::applySearch(const SearchInput &in)
{
    MessageSearch::ListSink sink(c.dm->messageList());
    // The first screen at once; a scan's rows are counted on another thread.
    const MessageSearch::Result r = MessageSearch::run(*c.dm, in, sink, MessageSearch::Counting::Later);
    // Every search gets a new number, including failed ones, so a count still running for an
    // earlier search is ignored when it ends.
    const quint64 search = ++m_search;
    // The index is asked for before the error checks, so even a failed search starts it when the
    // search wanted it.
    if (r.indexWanted)
        bringBodyIndexUp();
    // A reversed range shows no message and leaves the list as it stands.
    if (r.error == MessageSearch::Error::ReversedRange)
        return;
    if (!r.ok()) {
        Prompt::current().message(r.reason(), Prompt::Kind::Error);
        // Closed, and shown so: nothing looks connected that is not.
        closedListState();
        return;
    }
    if (c.list)
        c.list->bind(c.dm->messageList(), c.cfg.grid);
    c.view.setStatusText(2, r.found());
    if (r.toCount) {
        // The walk runs from the end, so takeAt does not shift entries still to be visited.
        // Threads still running stay in `m_counts` until the destructor.
        c.view.setStatusText(2, QString::fromUtf8(kCounting));
        // Finished counts are let go; a running one ends by itself, unseen.
        for (qsizetype i = m_counts.size() - 1; i >= 0; --i)
            if (m_counts[i]->isFinished())
                delete m_counts.takeAt(i);
        QPointer<ResultListController> self(this);
        const QString host = c.dm->target().server, path = c.dm->target().database;
        // The lambda copies the host, path, statements and search number. The count runs on its
        // own connection and posts the result to the main thread through `qApp`.
        QThread *t = QThread::create([self, host, path, statements = *r.toCount, search] {
            const qint64 n = MessageSearch::countRowsOwnConnection(host, path, statements);
            QMetaObject::invokeMethod(qApp, [self, n, search] {
                // Another search, or anything else told there since, stands.
                if (!self || search != self->m_search || self->c.view.statusText(2) != QString::fromUtf8(kCounting))
                    return;
                MessageSearch::Result counted;
                counted.rows = n;
                self->c.view.setStatusText(2, counted.found());
            }, Qt::QueuedConnection);
        });
        m_counts.append(t);
        t->start();
    }
    act("DispMsgDat")->setEnabled(true);
    act("ExprtMsgFile")->setEnabled(true);
    // Kept checked because the list is open after a successful search.
    act("DBConnect")->setChecked(true);
}

void ResultListController::DBConnectExecute()
{
    if (!c.dm)
        return;
    MessageList &list = c.dm->messageList();
    // 1-2. The backup and bulk-mail views give way to the list.
    c.closeBackupView();
    c.closeBulkMailView();
    // 3.
    c.view.setStatusText(0, QString());
    c.view.setStatusText(2, QString());
    // 4-6.
    if (list.isOpen())
        c.clearMessageView();
    if (list.filtered())
        list.setFiltered(false);
    // Toggle: an open list is closed. A closed list opens the connection when it is not connected,
    // then opens the list.
    if (list.isOpen()) {
        list.close();
    } else if ((!c.dm->isConnected() && !c.dm->open()) || !list.open()) {
        // A connection check leaves the connection closed: the list opens it again.
        Prompt::current().message(QStringLiteral("メッセージ一覧を開けませんでした\r\n") + list.lastError(),
                                  Prompt::Kind::Error);
    }
    if (list.isOpen()) {
        // 7.
        c.session.setMode(ShownMessage::ListOpen, true);
        act("DBConnect")->setChecked(true);
        c.connectedImage(1);
        setListActionsEnabled(!list.isEmpty());
        ShowResultListDocked();
        c.pages->setCurrentIndex(c.pages->count() - 1);
        c.view.setStatusText(2, QStringLiteral("DBと接続しました"));
        // Texts of messages stored before theirs were derived (another
        // version, another program): derived on a thread while the list is used.
        if (!m_indexWorker->running()) {
            m_indexShown = false;
            m_indexJob = m_indexWorker->start(c.dm->target().server, c.dm->target().database,
                                              BodyIndexWorker::Job::TextsOnly);
        }
    } else {
        // 8.
        closedListState();
    }
}

void ResultListController::ShowResultListDocked()
{
    dockFloatingList();
    // The list page is created and wired once; later calls only rebind and show it.
    if (!c.list) {
        c.list = new TDBListFrm(c.pages);
        c.pages->addTab(c.list, QStringLiteral("DB List View"));
        connect(c.list->resultGrid, &QAbstractItemView::doubleClicked, this, [this] { c.gridDoubleClicked(); });
        wireResultList();
    }
    c.list->bind(c.dm->messageList(), c.cfg.grid);
    setPageVisible(c.list, true);
    c.list->show();
}

void ResultListController::setListActionsEnabled(bool on)
{
    for (const char *name : {"DBSelect", "DispMsgDat", "DelMsgDat", "ExprtMsgFile", "SetListFontSize"})
        act(name)->setEnabled(on);
}

void ResultListController::CloseMessageList()
{
    if (!c.dm || !c.dm->messageList().isOpen())
        return;
    c.dm->messageList().close();
    closedListState();
}

void ResultListController::closedListState()
{
    c.session.setMode(ShownMessage::ListOpen, false);
    // Docks a floating list, so a closed list never stays in its own window.
    dockFloatingList();
    act("DBConnect")->setChecked(false);
    c.connectedImage(6);
    for (const char *name : {"DispMsgDat", "DelMsgDat", "ExprtMsgFile", "SetListFontSize"})
        act(name)->setEnabled(false);
    if (c.list) {
        c.list->unbind();
        setPageVisible(c.list, false);
    }
    // The update action is disabled only when it is enabled, which avoids a needless changed
    // signal.
    if (act("DBUpdate")->isEnabled())
        act("DBUpdate")->setEnabled(false);
}

bool ResultListController::closeListForView()
{
    // Returns false, doing nothing, when there is no open list. The editor is shown in the list's
    // place.
    if (!c.dm || !c.dm->messageList().isOpen())
        return false;
    c.clearMessageView();
    if (c.dm->messageList().filtered())
        c.dm->messageList().setFiltered(false);
    CloseMessageList();
    c.editor->show();
    c.editor->raise();
    c.editor->update();
    return true;
}

void ResultListController::readLayout()
{
    if (c.list && c.list->resultGrid->model())
        c.list->readLayout(c.cfg.grid);
}

void ResultListController::dockForClosing()
{
    if (c.list && c.list->isWindow()) {
        c.list->readLayout(c.cfg.grid);
        dockFloatingList();
    }
}

int ResultListController::currentRow() const
{
    return c.list ? c.list->resultGrid->currentIndex().row() : -1;
}

void ResultListController::windowActivated(bool dialogOpen)
{
    // While the list floats and no dialog is open, the active main window stays above it.
    if (!dialogOpen && c.list && c.list->isVisible() && c.list->isWindow()) {
        SetStaysOnTop(c.window, true);
        SetStaysOnTop(c.list, false);
    } else {
        SetStaysOnTop(c.window, false);
    }
}

void ResultListController::listActivated(bool active)
{
    if (active) {
        SetStaysOnTop(c.window, false);
        SetStaysOnTop(c.list, true);
        return;
    }
    // Above the list only while the program keeps the activation: another
    // program's window must not end up below the main window.
    SetStaysOnTop(c.list, false);
    // `activeWindow()` is null once another program has the focus, so the main window then drops
    // its stays-on-top flag.
    SetStaysOnTop(c.window, QApplication::activeWindow() != nullptr);
}

void ResultListController::bringBodyIndexUp()
{
    if (!c.dm)
        return;
    // Three cases: a job that is stopping is left alone; a running job is told the index is
    // wanted; otherwise an index job is started.
    if (m_indexWorker->running()) {
        if (m_indexWorker->stopRequested()) {
            // Stopping: the next search asks again.
            return;
        }
        // A texts job takes the index on after its texts, else it is started after it.
        if (!m_indexWorker->wantIndexToo())
            m_indexAsked = true;
        m_indexShown = true;
        m_indexWanted = true;
        c.view.setStatusText(1, QStringLiteral("本文索引を作成中です"));
        emit bodyIndexBusyChanged();
        return;
    }
    // When start() fails, no flag or status changes, and the next search asks again.
    if (m_indexWorker->start(c.dm->target().server, c.dm->target().database)) {
        m_indexJob = true;
        m_indexShown = true;
        m_indexWanted = true;
        c.view.setStatusText(1, QStringLiteral("本文索引を作成中です"));
        emit bodyIndexBusyChanged();
    }
}

void ResultListController::stopBodyIndex()
{
    // Only a job this controller started, and only once: a second request while stopping does
    // nothing.
    if (!m_indexJob || m_indexWorker->stopRequested())
        return;
    // Cleared so that textsFinished does not start an index queued behind a job the user stopped.
    m_indexAsked = false;
    m_indexWorker->requestStop();
    c.view.setStatusText(1, QStringLiteral("中止しています…"));
    emit bodyIndexBusyChanged();
}
