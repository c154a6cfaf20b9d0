/*
 * Turns the window's actions on stored messages into calls on the data module. It creates TDm_Ldb,
 * registers the message on display from its file's bytes, shows, deletes and exports the row under
 * the list's cursor, and runs the database settings dialog. State lives in the shared Context
 * (widgets, settings, session and the window's dm pointer) plus the embedded-store lock this class
 * owns. The row flows share one step, currentStoredRow: they read the current row's MESSAGE_ID and
 * MESSAGE_DATE and act only when that date is valid.
 */
#include "RecordsController.h"

#include "SharedSaveDialog.h"

#include "AppSettings.h"
#include "MessagePresentation.h"
#include "MessageSession.h"
#include "TDBSetFrm.h"
#include "Delay.h"
#include "MsgReader.h"
#include "MessageDerivation.h"
#include "MessageExport.h"
#include "MessageRecords.h"
#include "Prompt.h"
#include "SemaforeLock.h"
#include "TDm_Ldb.h"
#include "WorkFolders.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QSqlRecord>
#include <QTabWidget>
#include <QTextEdit>
#include <QScopeGuard>

// Stored messages: registering the one on display, showing and deleting the
// one under the list's cursor.

RecordsController::RecordsController(const Context &context, QObject *parent) : QObject(parent), c(context)
{
    // Each of these names must be in c.actions, because act() returns null for a name the hash
    // does not hold.
    connect(act("DBUpdate"), &QAction::triggered, this, &RecordsController::DBUpdateExecute);
    connect(act("DispMsgDat"), &QAction::triggered, this, &RecordsController::DispMsgDatExecute);
    connect(act("DelMsgDat"), &QAction::triggered, this, &RecordsController::DelMsgDatExecute);
    connect(act("ExprtMsgFile"), &QAction::triggered, this, &RecordsController::ExprtMsgFileExecute);
    connect(act("DBFileSet"), &QAction::triggered, this, &RecordsController::DBFileSetExecute);
}

QAction *RecordsController::act(const char *name) const
{
    return c.actions.value(QString::fromLatin1(name));
}

void RecordsController::createDataModule(const std::function<void(TDm_Ldb &)> &configure)
{
    // The module is made only once and parented to the window. c.dm is a reference to the window's
    // own pointer, so the window sees the new object.
    if (!c.dm)
        c.dm = new TDm_Ldb(c.window);
    if (configure)
        configure(*c.dm);
    // DBConnect stays disabled during start-up and is enabled afterwards only if the connection
    // opened.
    act("DBConnect")->setEnabled(false);
    c.dm->DataModuleCreate(c.cfg.ldbHost, c.cfg.ldbPath, c.terminateState, c.appDataPath);
    // After a failed start-up this is the base title that DataModuleCreate restored.
    c.window->setWindowTitle(c.dm->title());
    act("DBConnect")->setEnabled(c.dm->isConnected());
}

void RecordsController::DBUpdateExecute()
{
    if (!c.dm)
        return;
    c.view.setStatusText(2, QStringLiteral("DB更新中です"));
    act("DBUpdate")->setEnabled(false);
    // The eight field texts are copied once, so every record builder below sees the same values.
    std::array<QString, 8> edits;
    for (int i = 0; i < 8; ++i)
        edits[i] = c.edits[i]->text();
    // A refused attempt ends cleanly: the user can correct and register again.
    auto refuse = [this](const QString &text) {
        Prompt::current().message(text, Prompt::Kind::Error);
        c.view.setStatusText(2, QString());
        act("DBUpdate")->setEnabled(true);
    };
    // The bytes stored are those of the file the shown fields came from,
    // never another file's under this message's pair.
    const QString stored = c.session.shown().DisplayedFile;
    if (stored.isEmpty() || !QFileInfo(stored).isFile()) {
        Prompt::current().message(QStringLiteral("登録するメールファイルがありません"), Prompt::Kind::Error);
        c.view.setStatusText(2, QString());
        return;
    }
    // The row is derived from the file's bytes as an import derives it, with
    // the fields and the body as the user left them on screen. An Outlook
    // item's kind is the one its display found.
    std::optional<MessageRecord> record;
    QFile file(stored);
    // When the file cannot be read, the record comes from the on-screen fields alone and still
    // names the file's path.
    if (!file.open(QIODevice::ReadOnly)) {
        // Registration names the file it cannot read.
        record = MessageRecord::fromFields(edits, c.editor->toPlainText(), c.session.shown().MDatType, stored);
    } else {
        const QByteArray bytes = file.readAll();
        file.close();
        // A file is treated as an Outlook item only when both its type code and the signature in
        // its first eight bytes agree. Its row then comes from the fields and the shown kind, and
        // its bytes are stored exactly as read.
        if (MessageRecord::ftypeFor(stored) == QLatin1String("2") && MsgReader::hasItemSignature(bytes.left(8))) {
            record = MessageRecord::fromFields(edits, c.editor->toPlainText(), c.session.shown().MDatType, stored);
            if (record)
                record->storedBytes = bytes;
        } else {
            // Every other file has its row derived from its bytes, overlaid with the edited fields
            // and the editor's text.
            record = MessageDerivation::shownRecord(bytes, stored, c.cfg.parameters, edits, c.editor->toPlainText());
        }
    }
    // Each builder yields nothing when no record can be made. The refusal names edits[1], the date
    // and time text, and re-enables DBUpdate.
    if (!record) {
        refuse(QStringLiteral("'%1' は正しい日付と時刻ではありません").arg(edits[1]));
        return;
    }
    // Only Outcome::Failed is reported as an error. Any other outcome ends with the completion
    // status.
    const MessageRecords::Result r = c.dm->records().registerMessage(*record);
    if (r.outcome == MessageRecords::Outcome::Failed) {
        act("DBUpdate")->setEnabled(true);
        Prompt::current().message(r.message, Prompt::Kind::Error);
        c.view.setStatusText(2, QString());
        return;
    }
    c.view.setStatusText(2, QStringLiteral("DB更新が完了しました"));
}

std::optional<QPair<QString, QDateTime>> RecordsController::currentStoredRow(QString *subject, QString *sender) const
{
    // Yields nothing when there is no data module, the list is closed, no row is current, or the
    // row's date is invalid. The out-parameters are filled only when a pair is returned.
    if (!c.dm || !c.dm->messageList().isOpen())
        return std::nullopt;
    const int row = c.list.currentRow();
    if (row < 0)
        return std::nullopt;
    const QSqlRecord rec = c.dm->messageList().model()->record(row);
    // A stored message is identified by the pair MESSAGE_ID and MESSAGE_DATE. A row without a
    // valid date cannot be addressed by the flows below.
    const QDateTime date = rec.value(QStringLiteral("MESSAGE_DATE")).toDateTime();
    if (!date.isValid())
        return std::nullopt;
    if (subject)
        *subject = rec.value(QStringLiteral("MESSAGE_SUBJECT")).toString();
    if (sender)
        *sender = rec.value(QStringLiteral("SENDER_NAME")).toString();
    return qMakePair(rec.value(QStringLiteral("MESSAGE_ID")).toString(), date);
}

std::optional<QString> RecordsController::LoadStoredMessageFile(const QString &id, const QDateTime &date)
{
    QString error;
    // The stored file is written into the mailDat work folder of the app data path. Its path is
    // what the caller opens.
    const auto loaded = c.dm->records().load(id, date, WorkFolders::mailDat(c.appDataPath), &error);
    if (!loaded) {
        Prompt::current().message(error + QStringLiteral("\r\nデータベースファイルを設定してください"),
                                  Prompt::Kind::Error);
        return std::nullopt;
    }
    return loaded->path;
}

void RecordsController::DispMsgDatExecute()
{
    // Nothing runs unless beginIntake agrees. The scope guard then calls endIntake on every return
    // below, including the early ones.
    if (!c.beginIntake())
        return;
    const auto done = qScopeGuard([this] { c.endIntake(); });
    c.session.setMode(ShownMessage::StoredShown, true);
    // A stored message is never registered again from its display: whichever
    // way it was asked for, the working copy is gone afterwards.
    act("DBUpdate")->setEnabled(false);
    if (!c.dm || !c.dm->messageList().isOpen())
        return;
    const auto row = currentStoredRow();
    if (!row) {
        Prompt::current().message(QStringLiteral("データベースデータError"), Prompt::Kind::Error);
        return;
    }
    // Already shown: the same identifying pair is on display.
    if (!c.session.shown().DisplayedFile.isEmpty() && MessageRecord::storedMessageId(c.edits[0]->text()) == row->first &&
        MessageRecord::parseDate(c.edits[1]->text()) == std::optional<QDateTime>(row->second))
        return;
    c.view.setStatusText(2, QStringLiteral("メッセージを読込中です -- お待ちください"));
    // The work folder must exist before load writes the stored file into it.
    WorkFolders::ensureMailDat(c.appDataPath);
    const auto path = LoadStoredMessageFile(row->first, row->second);
    if (!path)
        return;
    c.session.shown().awk_MessageFile = *path;
    const QString ext = QFileInfo(c.session.shown().awk_MessageFile).suffix().toLower();
    // The content check comes first. A ".msg" that is not an Outlook item falls through to the
    // Internet-mail view by its extension.
    if (MsgReader::isOutlookItemFile(c.session.shown().awk_MessageFile))
        c.showOutlook(c.session.shown().awk_MessageFile);
    else if (ext == QLatin1String("eml") || ext == QLatin1String("msg"))
        c.showEml(c.session.shown().awk_MessageFile);   // a ".msg" that is Internet mail
    else
        Prompt::current().message(QStringLiteral("メールファイルではありません"), Prompt::Kind::Warning);
    // The display keeps its own hold on the file; the copies can go.
    QFile::remove(c.session.shown().awk_MessageFile);
    // The second working copy is removed only when the session recorded one.
    if (!c.session.shown().mwk_MessageFile.isEmpty())
        QFile::remove(c.session.shown().mwk_MessageFile);
    act("MessageSave")->setEnabled(true);
}

void RecordsController::DelMsgDatExecute()
{
    // The mode is set before the checks, so it changes even when nothing can be deleted.
    c.session.setMode(ShownMessage::StoredShown, true);
    if (!c.dm || !c.dm->messageList().isOpen())
        return;
    QString subject, sender;
    const auto row = currentStoredRow(&subject, &sender);
    if (!row)
        return;
    // The question shows subject, date and sender so the user can confirm the right row; the date
    // format gives, for example, "2024/01/31 09:05:00".
    const QString question = QStringLiteral("【件名】：") + subject + QStringLiteral("\r\n【日時】：") +
                             row->second.toString(QStringLiteral("yyyy/MM/dd hh:mm:ss")) +
                             QStringLiteral("\r\n【送信者】：") + sender +
                             QStringLiteral("\r\nこのメールデータを削除しますか?");
    // Any answer other than Yes cancels, and the status line says so.
    if (Prompt::current().question(question, false) != Prompt::Answer::Yes) {
        c.view.setStatusText(2, QStringLiteral("削除処理をキャンセルしました"));
        return;
    }
    QString error;
    if (c.dm->records().remove(row->first, row->second, &error))
        c.view.setStatusText(2, QStringLiteral("メッセージデータを削除しました"));
    else
        Prompt::current().message(error + QStringLiteral("\r\n削除できませんでした。"), Prompt::Kind::Error);
    // The list is closed and reopened whether or not the delete succeeded, so it shows the store
    // as it now is. List actions stay enabled only if rows remain.
    MessageList &list = c.dm->messageList();
    list.close();
    Delay(100);
    c.list.reopenList();
    c.list.setListActionsEnabled(!list.isEmpty());
}

void RecordsController::ExprtMsgFileExecute()
{
    // 1.
    const QString tmpl = MessageExport::ensureTemplate(c.cfg.parameters);
    // 2-3.
    if (!c.dm || !c.dm->messageList().isOpen())
        return;
    QString subject;
    const auto row = currentStoredRow(&subject);
    if (!row) {
        Prompt::current().message(QStringLiteral("データベースデータerror"), Prompt::Kind::Error);
        return;
    }
    // 4. Into a folder of its own: the shown message's working copy may bear the stored name.
    const QString folder = WorkFolders::mailDat(c.appDataPath) + QStringLiteral("/export");
    QDir().mkpath(folder);
    // 5-9. Asked where, after the stored extension is known.
    QString start = c.cfg.mlStorePath;
    // Trailing slashes are stripped but a lone root is kept. For example "/home/u//" becomes
    // "/home/u", while "/" stays "/".
    while (start.size() > 1 && start.endsWith(u'/'))
        start.chop(1);
    MessageExport::Destination to;
    // MessageExport calls this with the name it proposes and the stored file's extension. The
    // answer is the save dialog's choice, offered the file types for that extension.
    to.choose = [&](const QString &proposed, const QString &extension) {
        return c.saveDialog.ask(QStringLiteral("メッセージファイルのエクスポート"), start, proposed,
                                MessageExport::fileTypes(extension), nullptr);
    };
    MessageRecords records = c.dm->records();
    const MessageExport::Result r =
        MessageExport::run(records, {{row->first, row->second, subject}}, tmpl, folder, to);
    if (!r.ok())
        Prompt::current().message(r.reason(), Prompt::Kind::Error);
    else if (r.written)
        c.view.setStatusText(2, QStringLiteral("保存完了"));
}

void RecordsController::showChosenRecord()
{
    // Double-clicking a row never leaves registration enabled for what it shows.
    if (!c.dm || !c.dm->messageList().isOpen())
        return;
    act("DBUpdate")->setEnabled(false);
    DispMsgDatExecute();
}

RecordsController::~RecordsController() = default;

void RecordsController::lockEmbeddedStore()
{
    // The lock object is made anew. A host in the settings marks a server store, which is never
    // locked here.
    m_lock = std::make_unique<SemaforeLock>();
    m_embedded = c.cfg.ldbHost.isEmpty();
    m_lockHeld = false;
    // The lock is tried only when the store's file exists. Otherwise m_lockHeld stays false.
    if (m_embedded && QFileInfo(c.cfg.ldbPath).isFile())
        m_lockHeld = m_lock->acquire(c.cfg.ldbPath);
}

void RecordsController::releaseStoreLock()
{
    if (m_embedded && m_lock)
        m_lock->release();
}

void RecordsController::DBFileSetExecute()
{
    if (!c.dm)
        return;
    // DBConnectExecute toggles the list, so it is called only when the list is open, which closes
    // it before the settings can change.
    if (c.dm->messageList().isOpen())
        c.list.DBConnectExecute();
    c.leaveTop();
    DBSetContext ctx;
    ctx.dm = c.dm;
    ctx.host = &c.cfg.ldbHost;
    ctx.file = &c.cfg.ldbPath;
    ctx.embedded = m_embedded;
    ctx.lock = m_lock.get();
    // The dialog gets pointers into the settings, this lock state and the window's terminate flag.
    // Its writes change them directly, with no copy-back.
    ctx.lockHeld = &m_lockHeld;
    ctx.dbConnect = act("DBConnect");
    ctx.terminateState = &c.terminateState;
    ctx.styleNum = c.styleNum;
    ctx.setTitle = [this](const QString &t) { c.window->setWindowTitle(t); };
    ctx.servicesFile = ServicesFilePath;
    TDBSetFrm dialog(ctx, c.window);
    // Points at the dialog on the stack only while it runs, which is what settingsDialogOpen
    // reports.
    m_settingsDialog = &dialog;
    if (runDBSetDialog)
        runDBSetDialog(dialog);
    else
        dialog.exec();
    m_settingsDialog = nullptr;
    // Whatever title the dialog left on the window is saved, on every outcome.
    TDm_Ldb::SaveWindowTitle(c.appDataPath, c.window->windowTitle());
}
