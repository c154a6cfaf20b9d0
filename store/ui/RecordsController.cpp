#include "TFrmQuernal.h"

#include "AtomicFile.h"
#include "Delay.h"
#include "MsgReader.h"
#include "MessageExport.h"
#include "MessageRecords.h"
#include "Prompt.h"
#include "TDBListFrm.h"
#include "TDm_Ldb.h"
#include "WorkFolders.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QSqlRecord>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <QScopeGuard>

// Stored messages: registering the one on display, showing and deleting the
// one under the list's cursor.

void TFrmQuernal::DBUpdateExecute()
{
    if (!Dm_Ldb)
        return;
    setStatusText(2, QStringLiteral("DB更新中です"));
    action("DBUpdate")->setEnabled(false);
    std::array<QString, 8> edits;
    for (int i = 0; i < 8; ++i)
        edits[i] = Edit[i]->text();
    // A refused attempt ends cleanly: the user can correct and register again.
    auto refuse = [this](const QString &text) {
        Prompt::current().message(text, Prompt::Kind::Error);
        setStatusText(2, QString());
        action("DBUpdate")->setEnabled(true);
    };
    // The bytes stored are those of the file the shown fields came from,
    // never another file's under this message's pair.
    const QString stored = DisplayedFile;
    if (stored.isEmpty() || !QFileInfo(stored).isFile()) {
        Prompt::current().message(QStringLiteral("登録するメールファイルがありません"), Prompt::Kind::Error);
        setStatusText(2, QString());
        return;
    }
    const auto record = MessageRecord::fromFields(edits, Editor->toPlainText(), MDatType, stored);
    if (!record) {
        refuse(QStringLiteral("'%1' は正しい日付と時刻ではありません").arg(edits[1]));
        return;
    }
    const MessageRecords::Result r = Dm_Ldb->records().registerMessage(*record);
    if (r.outcome == MessageRecords::Outcome::Failed) {
        action("DBUpdate")->setEnabled(true);
        Prompt::current().message(r.message, Prompt::Kind::Error);
        setStatusText(2, QString());
        return;
    }
    setStatusText(2, QStringLiteral("DB更新が完了しました"));
}

std::optional<QPair<QString, QDateTime>> TFrmQuernal::currentStoredRow(QString *subject, QString *sender) const
{
    if (!DBListFrm || !Dm_Ldb || !Dm_Ldb->FDTbl1().isOpen())
        return std::nullopt;
    const int row = DBListFrm->DBGrid1->currentIndex().row();
    if (row < 0)
        return std::nullopt;
    const QSqlRecord rec = Dm_Ldb->FDTbl1().model()->record(row);
    const QDateTime date = rec.value(QStringLiteral("MESSAGE_DATE")).toDateTime();
    if (!date.isValid())
        return std::nullopt;
    if (subject)
        *subject = rec.value(QStringLiteral("MESSAGE_SUBJECT")).toString();
    if (sender)
        *sender = rec.value(QStringLiteral("SENDER_NAME")).toString();
    return qMakePair(rec.value(QStringLiteral("MESSAGE_ID")).toString(), date);
}

std::optional<QString> TFrmQuernal::LoadStoredMessageFile(const QString &id, const QDateTime &date)
{
    QString error;
    const auto loaded = Dm_Ldb->records().load(id, date, WorkFolders::mailDat(MyAppDataPath), &error);
    if (!loaded) {
        Prompt::current().message(error + QStringLiteral("\r\nデータベースファイルを設定してください"),
                                  Prompt::Kind::Error);
        return std::nullopt;
    }
    return loaded->path;
}

void TFrmQuernal::DispMsgDatExecute()
{
    if (!beginIntake())
        return;
    const auto done = qScopeGuard([this] { endIntake(); });
    pmode |= 0x01;
    // A stored message is never registered again from its display: whichever
    // way it was asked for, the working copy is gone afterwards.
    action("DBUpdate")->setEnabled(false);
    if (!Dm_Ldb || !Dm_Ldb->FDTbl1().isOpen())
        return;
    const auto row = currentStoredRow();
    if (!row) {
        Prompt::current().message(QStringLiteral("データベースデータError"), Prompt::Kind::Error);
        return;
    }
    // Already shown: the same identifying pair is on display.
    if (!DisplayedFile.isEmpty() && Edit[0]->text() == row->first &&
        MessageRecord::parseDate(Edit[1]->text()) == std::optional<QDateTime>(row->second))
        return;
    setStatusText(2, QStringLiteral("メッセージを読込中です -- お待ちください"));
    WorkFolders::ensureMailDat(MyAppDataPath);
    const auto path = LoadStoredMessageFile(row->first, row->second);
    if (!path)
        return;
    awk_MessageFile = *path;
    MsgReadCounter = 0;
    const QString ext = QFileInfo(awk_MessageFile).suffix().toLower();
    if (MsgReader::isOutlookItemFile(awk_MessageFile))
        ShowOutlookItem(awk_MessageFile);
    else if (ext == QLatin1String("eml") || ext == QLatin1String("msg"))
        ShowEmlMessage(awk_MessageFile);   // a ".msg" that is Internet mail
    else
        Prompt::current().message(QStringLiteral("メールファイルではありません"), Prompt::Kind::Warning);
    // The display keeps its own hold on the file; the copies can go.
    QFile::remove(awk_MessageFile);
    if (!mwk_MessageFile.isEmpty())
        QFile::remove(mwk_MessageFile);
    action("MessageSave")->setEnabled(true);
}

void TFrmQuernal::DelMsgDatExecute()
{
    pmode |= 0x01;
    if (!Dm_Ldb || !Dm_Ldb->FDTbl1().isOpen())
        return;
    QString subject, sender;
    const auto row = currentStoredRow(&subject, &sender);
    if (!row)
        return;
    const QString question = QStringLiteral("【件名】：") + subject + QStringLiteral("\r\n【日時】：") +
                             row->second.toString(QStringLiteral("yyyy/MM/dd hh:mm:ss")) +
                             QStringLiteral("\r\n【送信者】：") + sender +
                             QStringLiteral("\r\nこのメールデータを削除しますか?");
    if (Prompt::current().question(question, false) != Prompt::Answer::Yes) {
        setStatusText(2, QStringLiteral("削除処理をキャンセルしました"));
        return;
    }
    QString error;
    if (Dm_Ldb->records().remove(row->first, row->second, &error))
        setStatusText(2, QStringLiteral("メッセージデータを削除しました"));
    else
        Prompt::current().message(error + QStringLiteral("\r\n削除できませんでした。"), Prompt::Kind::Error);
    MessageList &list = Dm_Ldb->FDTbl1();
    list.close();
    Delay(100);
    reopenList();
    setListActionsEnabled(!list.isEmpty());
}

void TFrmQuernal::ExprtMsgFileExecute()
{
    // 1.
    parametersFromTable();
    const QString tmpl = MessageExport::ensureTemplate(cfg.parameters);
    parametersToTable();
    // 2-3.
    if (!Dm_Ldb || !Dm_Ldb->FDTbl1().isOpen())
        return;
    QString subject;
    const auto row = currentStoredRow(&subject);
    if (!row) {
        Prompt::current().message(QStringLiteral("データベースデータerror"), Prompt::Kind::Error);
        return;
    }
    // 4. Into a folder of its own: the shown message's working copy may bear the stored name.
    const QString folder = WorkFolders::mailDat(MyAppDataPath) + QStringLiteral("/export");
    QDir().mkpath(folder);
    QString error;
    const auto loaded = Dm_Ldb->records().load(row->first, row->second, folder, &error);
    if (!loaded) {
        Prompt::current().message(error + QStringLiteral("\r\nデータベースファイルを設定してください"),
                                  Prompt::Kind::Error);
        return;
    }
    // 5-8.
    QString start = cfg.mlStorePath;
    while (start.size() > 1 && start.endsWith(u'/'))
        start.chop(1);
    const QString proposed = MessageExport::proposedName(tmpl, subject, row->second, loaded->fileName);
    int filter = 0;
    QString target = saveDialog1(QStringLiteral("メッセージファイルのエクスポート"), start, proposed,
                                 MessageExport::fileTypes(loaded->extension), &filter);
    if (target.isEmpty())
        return;
    if (QFileInfo(target).suffix().isEmpty() && !MessageExport::defaultExtension(loaded->extension).isEmpty())
        target += u'.' + MessageExport::defaultExtension(loaded->extension);
    // 9. Through a temporary file beside the target: a failed copy keeps the old file.
    if (AtomicFile::copy(loaded->path, target, &error))
        setStatusText(2, QStringLiteral("保存完了"));
    else
        Prompt::current().message(QStringLiteral("Error executing copyFile %1").arg(error), Prompt::Kind::Error);
    // 10.
    QFile::remove(loaded->path);
}

void TFrmQuernal::setListActionsEnabled(bool on)
{
    for (const char *name : {"DBSelect", "DispMsgDat", "DelMsgDat", "ExprtMsgFile", "SetListFontSize"})
        action(QString::fromLatin1(name))->setEnabled(on);
}

void TFrmQuernal::CloseMessageList()
{
    if (!Dm_Ldb || !Dm_Ldb->FDTbl1().isOpen())
        return;
    Dm_Ldb->FDTbl1().close();
    closedListState();
}

void TFrmQuernal::closedListState()
{
    pmode &= quint16(~0x10);
    dockFloatingList();
    action("DBConnect")->setChecked(false);
    setToolButton3Image(6);
    for (const char *name : {"DispMsgDat", "DelMsgDat", "ExprtMsgFile", "SetListFontSize"})
        action(QString::fromLatin1(name))->setEnabled(false);
    if (DBListFrm) {
        DBListFrm->unbind();
        setPageVisible(DBListFrm, false);
    }
    if (action("DBUpdate")->isEnabled())
        action("DBUpdate")->setEnabled(false);
}

void TFrmQuernal::DBGrid1DblClick()
{
    if (!Dm_Ldb || !Dm_Ldb->FDTbl1().isOpen())
        return;
    action("DBUpdate")->setEnabled(false);
    DispMsgDatExecute();
}
