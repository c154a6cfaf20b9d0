// The window's side of the bulk-mail view: switching it and printing.
#include "BulkMailSwitch.h"

#include <QEvent>

#include "FillSheet.h"

#include "BackupViewSwitch.h"
#include "MessagePresentation.h"
#include "Prompt.h"
#include "TMailSenderView.h"

#include <QAction>
#include <QApplication>
#include <QGridLayout>
#include <QPrinter>
#include <QTabWidget>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

// The view is built hidden and both lambdas forward through `c`, so the Context's references and
// functions must outlive this object.
BulkMailSwitch::BulkMailSwitch(const Context &context, QObject *parent) : QObject(parent), c(context)
{
    QWidget *panel = c.panel->parentWidget();
    m_view = new TMailSenderView(QString(), c.opener, panel);
    m_view->statusText = [this](int n, const QString &text) { c.view.setStatusText(n, text); };
    m_view->parameter = [this](const QString &key) { return c.parameter(key); };
    m_view->setMenuActions(act("EditorPrint"), act("InsertC1"), act("InsertC2"), act("InsertC3"));
    // The view takes cell (0, 0) of the panel the editor shares, so showing one and hiding the
    // other swaps them in place.
    c.panel->addWidget(m_view, 0, 0);
    m_view->hide();
    // Printing offers whichever editor the pointer entered last.
    c.editor->installEventFilter(this);
    m_view->MEditor->installEventFilter(this);
    connect(act("MLSender"), &QAction::triggered, this, &BulkMailSwitch::MLSenderExecute);
    connect(act("EditorPrint"), &QAction::triggered, this, &BulkMailSwitch::EditorPrintExecute);
}

QAction *BulkMailSwitch::act(const char *name) const
{
    // A name missing from the table gives a null action, and every caller dereferences the result,
    // so each name used here must be in `c.actions`.
    return c.actions.value(QString::fromLatin1(name));
}

void BulkMailSwitch::setPage(QTabWidget *pages, QWidget *sheet)
{
    m_pages = pages;
    m_sheet = sheet;
    // Must run before the view is switched, since opening and closing it use `m_pages` and
    // `m_sheet`.
    FillSheet(sheet, m_view->SendPage);
    m_view->SendPage->show();
}

bool BulkMailSwitch::bulkMailOn() const
{
    // False until the view exists.
    return m_view && m_view->viewOn();
}

void BulkMailSwitch::closeBulkMailView()
{
    // When the view is already off, only the action's check mark is reset.
    if (!bulkMailOn()) {
        act("MLSender")->setChecked(false);
        return;
    }
    // Drops onto the upper panel are accepted again once the view is off; opening the view clears
    // this flag.
    m_dropsAccepted = true;
    m_view->setViewOn(false);
    act("MLSender")->setChecked(false);
    m_view->hide();
    // The tab is hidden, not removed, so the sheet keeps its place among the pages.
    m_pages->setTabVisible(m_pages->indexOf(m_sheet), false);
    c.editor->show();
}

void BulkMailSwitch::MLSenderExecute()
{
    // 1.
    c.view.setStatusText(0, QString());
    c.view.setStatusText(2, QString());
    // 2-3. The action has toggled itself already: the view's own state decides.
    if (bulkMailOn()) {
        closeBulkMailView();
    } else {
        m_dropsAccepted = false;
        m_view->setViewOn(true);
        act("MLSender")->setChecked(true);
        m_view->show();
        m_view->raise();
        m_pages->setTabVisible(m_pages->indexOf(m_sheet), true);
        m_pages->setCurrentWidget(m_sheet);
        c.editor->hide();
        // Any popup still open is closed as the view takes the editor's place.
        if (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
        // Restores the 98 px height that MailBodyPage gives this panel when it is built.
        m_view->senderFieldsPanel->setFixedHeight(98);
    }
    // 4.
    if (m_backup && m_backup->backupViewOn())
        m_backup->closeBackupView();
    // 5. An open message list closes as the backup view closes it; the
    // editor is shown, below the bulk-mail panel while that is on.
    if (c.closeListForView() && bulkMailOn())
        m_view->raise();
}

bool BulkMailSwitch::eventFilter(QObject *watched, QEvent *e)
{
    // Only Enter events on the two editors count. The event always goes on to the base class, so
    // no event is ever swallowed.
    if ((watched == c.editor || watched == m_view->MEditor) && e->type() == QEvent::Enter)
        offerPrintFor(static_cast<QTextEdit *>(watched));
    return QObject::eventFilter(watched, e);
}

void BulkMailSwitch::offerPrintFor(const QTextEdit *editor)
{
    // An empty document disables printing, and any text enables it.
    act("EditorPrint")->setEnabled(!editor->document()->isEmpty());
}

void BulkMailSwitch::EditorPrintExecute()
{
    // Which editor prints depends on the view's state, not on the editor last pointed at.
    QTextEdit *editor = bulkMailOn() ? m_view->MEditor : c.editor;
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(QStringLiteral("印刷Title"));
    // A cancelled print setup returns without printing.
    if (!Prompt::current().printSetup(printer))
        return;
    editor->document()->print(&printer);
}
