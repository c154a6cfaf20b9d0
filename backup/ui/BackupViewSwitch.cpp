// The main window's side of the database-backup view: switching it and the
// connection check it offers.
#include "TFrmQuernal.h"

#include "MessageList.h"
#include "BackupToolState.h"
#include "TDBBackupView.h"
#include "TDBSetFrm.h"
#include "WindowStacking.h"
#include "TDm_Ldb.h"
#include "TMailSenderView.h"

#include <QAction>
#include <QGridLayout>
#include <QTabWidget>
#include <QTextEdit>

void TFrmQuernal::buildBackupView(QGridLayout *panel1Layout)
{
    BackupView = new TDBBackupView(Panel1);
    panel1Layout->addWidget(BackupView, 0, 0);
    BackupView->hide();
    BackupView->statusText = [this](int panel, const QString &text) { setStatusText(panel, text); };
    BackupView->statusTextOf = [this](int panel) { return statusText(panel); };
    BackupView->setActions(action("ListOnOff"), action("FileSetA"), action("FileSetS"));
    BackupView->connectionCheck = [this](const QString &host, const QString &file) {
        // The checked values are the settings from now on.
        cfg.ldbHost = host;
        cfg.ldbPath = file;
        if (!Dm_Ldb)
            return false;
        Dm_Ldb->close();
        Dm_Ldb->ApplyConnectionSettings(host, file);
        TDm_Ldb::SaveWindowTitle(MyAppDataPath, Dm_Ldb->title());
        setWindowTitle(Dm_Ldb->title());
        const bool ok = Dm_Ldb->open();
        Dm_Ldb->close();
        return ok;
    };
    BackupView->connectionError = [this] { return Dm_Ldb ? Dm_Ldb->lastError() : QString(); };
    BackupView->currentStore = [this] { return std::make_pair(cfg.ldbHost, cfg.ldbPath); };
}

void TFrmQuernal::loadBackupTool()
{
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
    BackupView->scale = CFunc;
    BackupView->loadBackupFolder(cfg.backupHolderPath);
    BackupView->loadState(s);
}

void TFrmQuernal::saveBackupTool()
{
    BackupToolState s;
    BackupView->saveState(s);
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
    cfg.backupHolderPath = BackupView->Backup_HolderPath;
}

bool TFrmQuernal::backupViewOn() const
{
    return action("DBBackup")->isChecked();
}

void TFrmQuernal::closeBackupView()
{
    action("DBBackup")->setChecked(false);
    BackupView->hide();
    setPageVisible(TabSheet7, false);
    // The view hid the editor; without it only the drop hint behind it would
    // show. The bulk-mail view, when it takes over, keeps it hidden.
    if (!bulkMailOn())
        Editor->show();
}

void TFrmQuernal::DBBackupExecute()
{
    // 1.
    setStatusText(0, QString());
    setStatusText(2, QString());
    // 2-3. The action has toggled itself already: the panel's own state decides.
    const bool open = BackupView->isHidden();
    if (!open) {
        closeBackupView();
        Editor->show();
    } else {
        action("DBBackup")->setChecked(true);
        BackupView->show();
        BackupView->raise();
        setPageVisible(TabSheet7, true);
        PageControl1->setCurrentWidget(TabSheet7);
        Editor->hide();
    }
    // 4.
    if (bulkMailOn())
        closeBulkMailView();
    // 5. An open list closes, and the editor shows above the lists.
    closeListForView();
}

void TFrmQuernal::DBFileSetExecute()
{
    if (!Dm_Ldb)
        return;
    if (Dm_Ldb->FDTbl1().isOpen())
        DBConnectExecute();
    SetStaysOnTop(this, false);
    DBSetContext ctx;
    ctx.dm = Dm_Ldb;
    ctx.host = &cfg.ldbHost;
    ctx.file = &cfg.ldbPath;
    ctx.embedded = emb_Flg;
    ctx.lock = Semafore.get();
    ctx.lockHeld = &Semafore_Flg;
    ctx.dbConnect = action("DBConnect");
    ctx.terminateState = &TerminateState;
    ctx.styleNum = StyleNum;
    ctx.setTitle = [this](const QString &t) { setWindowTitle(t); };
    ctx.servicesFile = ServicesFilePath;
    TDBSetFrm dialog(ctx, this);
    DBSetFrm = &dialog;
    if (runDBSetDialog)
        runDBSetDialog(dialog);
    else
        dialog.exec();
    DBSetFrm = nullptr;
    TDm_Ldb::SaveWindowTitle(MyAppDataPath, windowTitle());
}
