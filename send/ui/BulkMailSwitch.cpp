// The main window's side of the bulk-mail view: switching it, printing, and
// the font bar acting on its body.
#include "TFrmQuernal.h"

#include "MessageList.h"
#include "Prompt.h"
#include "TDm_Ldb.h"
#include "TMailSenderView.h"

#include <QAction>
#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QPrinter>
#include <QTabWidget>
#include <QTextDocument>
#include <QTextEdit>

void TFrmQuernal::buildMailSender(QGridLayout *panel1Layout)
{
    MailSender = new TMailSenderView(QString(), Opener, Panel1);
    MailSender->statusText = [this](int panel, const QString &text) { setStatusText(panel, text); };
    MailSender->parameter = [this](const QString &key) {
        parametersFromTable();
        return cfg.parameters.value(key);
    };
    MailSender->setMenuActions(action("EditorPrint"), action("InsertC1"), action("InsertC2"), action("InsertC3"));
    panel1Layout->addWidget(MailSender, 0, 0);
    MailSender->hide();
    Editor->installEventFilter(this);
    MailSender->MEditor->installEventFilter(this);
    wireFontBar();
}

bool TFrmQuernal::bulkMailOn() const
{
    return MailSender && MailSender->viewOn();
}

void TFrmQuernal::closeBulkMailView()
{
    if (!bulkMailOn()) {
        action("MLSender")->setChecked(false);
        return;
    }
    DropEmptyTarget1Enabled = true;
    MailSender->setViewOn(false);
    action("MLSender")->setChecked(false);
    MailSender->hide();
    setPageVisible(TabSheet8, false);
    Editor->show();
}

void TFrmQuernal::MLSenderExecute()
{
    // 1.
    setStatusText(0, QString());
    setStatusText(2, QString());
    // 2-3. The action has toggled itself already: the view's own state decides.
    if (bulkMailOn()) {
        closeBulkMailView();
    } else {
        DropEmptyTarget1Enabled = false;
        MailSender->setViewOn(true);
        action("MLSender")->setChecked(true);
        MailSender->show();
        MailSender->raise();
        setPageVisible(TabSheet8, true);
        PageControl1->setCurrentWidget(TabSheet8);
        Editor->hide();
        if (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
        MailSender->Panel18->setFixedHeight(98);
    }
    // 4.
    if (backupViewOn())
        closeBackupView();
    // 5. An open message list closes as the backup view closes it; the
    // editor is shown, below the bulk-mail panel while that is on.
    if (closeListForView() && bulkMailOn())
        MailSender->raise();
}

bool TFrmQuernal::closeListForView()
{
    if (!Dm_Ldb || !Dm_Ldb->FDTbl1().isOpen())
        return false;
    ClearMessageView();
    if (Dm_Ldb->FDTbl1().filtered())
        Dm_Ldb->FDTbl1().setFiltered(false);
    CloseMessageList();
    Editor->show();
    Editor->raise();
    Editor->update();
    return true;
}

void TFrmQuernal::offerPrintFor(const QTextEdit *editor)
{
    action("EditorPrint")->setEnabled(!editor->document()->isEmpty());
}

void TFrmQuernal::EditorPrintExecute()
{
    QTextEdit *editor = bulkMailOn() ? MailSender->MEditor : Editor;
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(QStringLiteral("印刷Title"));
    if (!Prompt::current().printSetup(printer))
        return;
    editor->document()->print(&printer);
}
