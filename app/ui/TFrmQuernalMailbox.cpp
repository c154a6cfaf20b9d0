#include "TFrmQuernal.h"

#include "MailImport.h"
#include "Prompt.h"
#include "TDm_Ldb.h"
#include "WorkFolders.h"

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>

// Mailboxes chosen in the open dialog: every message goes into the store in
// batches, as quernal-cli register takes them; one question for the lot.

void TFrmQuernal::ImportMailboxes(const QStringList &files)
{
    if (!Dm_Ldb || !Dm_Ldb->isConnected()) {
        Prompt::current().message(QStringLiteral("DBに接続できないため、メールボックスを登録できません"),
                                  Prompt::Kind::Error);
        return;
    }
    QString names;
    for (const QString &f : files)
        names += QFileInfo(f).fileName() + QStringLiteral("\r\n");
    if (Prompt::current().question(QStringLiteral("【メールボックス】<%1>\r\n").arg(files.size()) + names +
                                   QStringLiteral("このメールボックスのメールをすべてDB登録しますか?")) !=
        Prompt::Answer::Yes)
        return;
    setStatusText(2, QStringLiteral("DB更新中です"));
    WorkFolders::ensureMailDat(MyAppDataPath);
    MailImport import(Dm_Ldb->connectionName(), cfg.parameters, WorkFolders::mailDat(MyAppDataPath));
    import.readAhead = false;   // a display's questions and messages belong to the window's thread
    QElapsedTimer shown;
    shown.start();
    import.onProgress = [&](const MailImport::Progress &p) {
        if (shown.elapsed() < 250)
            return;
        shown.restart();
        setStatusText(2, QStringLiteral("DB更新中です (%1 件)").arg(p.messages));
        // The status is drawn; nothing the user does runs in between.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
    QList<ImportSource> sources;
    for (const QString &f : files)
        sources << ImportSource{ImportSource::Kind::Mbox, f};
    const MailImport::Summary s = import.run(sources);
    QString text = QStringLiteral("登録 %1 件、置換 %2 件、スキップ %3 件、失敗 %4 件、登録済みで変更なし %5 件")
                       .arg(s.registered)
                       .arg(s.replaced)
                       .arg(s.skipped)
                       .arg(s.failed)
                       .arg(s.unchanged);
    if (s.datedByFallback > 0)
        text += QStringLiteral("\r\nDate欄で日時のわからないメール %1 件は、受信記録・From 行・ファイルの日時で登録しました")
                    .arg(s.datedByFallback);
    // The first few problems with their places; the command line lists them all.
    for (int i = 0; i < s.problems.size() && i < 10; ++i)
        text += QStringLiteral("\r\n") + s.problems[i].place.text() + QStringLiteral(": ") + s.problems[i].reason;
    if (s.problems.size() > 10)
        text += QStringLiteral("\r\n…");
    setStatusText(2, s.failed ? QString() : QStringLiteral("DB更新が完了しました"));
    Prompt::current().message(text, s.failed ? Prompt::Kind::Warning : Prompt::Kind::Information);
}
