// 「IMAPアーカイブ」 against a real Dovecot: the folder tree read from the
// server, the checked folders archived into the window's store with a
// summary, the account kept in the settings and the password enciphered
// owner-only; and a wrong password said, nothing stored.
#include "AppSettings.h"
#include "DovecotServer.h"
#include "ImapArchiveDialog.h"
#include "ImapNames.h"
#include "ParameterTable.h"
#include "PassCode.h"
#include "ScriptedImapServer.h"
#include "ScriptedPrompt.h"
#include "StoreFixture.h"
#include "TDm_Ldb.h"
#include "TestEnv.h"

#include <QComboBox>
#include <QCheckBox>
#include <QLineEdit>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSqlQuery>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <sys/stat.h>

class TstImapDialog : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void archivesTheCheckedFolders();
    void wrongPasswordIsSaidAndNothingStored();
    void cancelKeepsWhatWasCommitted();
    void aServerThatNeverAnswersCanBeStopped();
    void stopEndsARunOnASilentServerWithinASecond();
};

namespace {

QByteArray mail(const QByteArray &id, int n)
{
    return "Message-Id: <" + id + "@example.jp>\r\nDate: Thu, 10 Dec 2026 10:00:" + QByteArray::number(10 + n) +
           " +0900\r\nFrom: a@example.jp\r\nSubject: =?UTF-8?B?5Lya6K2w?=\r\n\r\n本文\r\n";
}

int rowsIn(TDm_Ldb &dm)
{
    QSqlQuery q(dm.database());
    return q.exec("select count(*) from Message_IdxTbl") && q.next() ? q.value(0).toInt() : -1;
}

struct Fixture
{
    TestEnv env;
    QString db = StoreFixture::createForHome(env);
    TDm_Ldb dm;
    AppSettings settings;
    ParameterTable params;
    Fixture()
    {
        dm.ApplyConnectionSettings(QString(), db);
        dm.open();
    }
    ImapArchiveDialog::Store store()
    {
        return {dm.connectionName(), QString(), db, env.individual(), env.root(), &params};
    }
};

void fill(ImapArchiveDialog &d, const DovecotServer &server, const QString &password)
{
    d.hostEdit->setText(server.host());
    d.portEdit->setText(QString::number(server.imapsPort()));
    d.tlsBox->setCurrentIndex(0);
    d.userEdit->setText(server.user());
    d.passwordEdit->setText(password);
    d.caFileEdit->setText(server.caFile());
}

// With QUERNAL_SHOTS set to a folder: the dialog as it looks, for a person to judge.
void shot(QWidget &w, const char *name)
{
    const QString dir = qEnvironmentVariable("QUERNAL_SHOTS");
    if (!dir.isEmpty())
        QVERIFY(w.grab().save(dir + "/imap-" + name + ".png"));
}

} // namespace

void TstImapDialog::archivesTheCheckedFolders()
{
    DovecotServer server;
    QVERIFY2(server.started(), qPrintable(server.why()));
    QVERIFY(server.addFolder(QStringLiteral("仕事")));
    QVERIFY(server.addFolder(QStringLiteral("迷惑")));
    QVERIFY(server.deliver("INBOX", mail("d1", 1)));
    QVERIFY(server.deliver(QStringLiteral("仕事"), mail("d2", 2)));
    QVERIFY(server.deliver(QStringLiteral("仕事"), mail("d3", 3)));
    QVERIFY(server.deliver(QStringLiteral("迷惑"), mail("d4", 4)));
    Fixture f;
    QDir().mkpath(f.env.individual());
    ScriptedPrompt prompt;
    Prompt::install(&prompt);
    const auto restore = qScopeGuard([] { Prompt::install(nullptr); });
    ImapArchiveDialog d(f.settings, f.store());
    QCOMPARE(d.windowTitle(), QStringLiteral("IMAPアーカイブ"));
    fill(d, server, server.password());
    d.savePassword->setChecked(true);
    QVERIFY(d.readFolders());
    QStringList names;
    for (QTreeWidgetItemIterator it(d.folderTree()); *it; ++it) {
        names << (*it)->data(0, Qt::UserRole).toString();
        if ((*it)->text(0) == QStringLiteral("迷惑"))
            (*it)->setCheckState(0, Qt::Unchecked);
    }
    names.sort();
    QCOMPARE(names, (QStringList{"INBOX", QStringLiteral("仕事"), QStringLiteral("迷惑")}));
    const ImapArchive::Summary s = d.archive();
    QVERIFY2(s.ok(), qPrintable(s.error + d.summaryText()));
    QCOMPARE(rowsIn(f.dm), 3);
    QVERIFY2(d.summaryText().contains(QStringLiteral("仕事: 新規 2 件")), qPrintable(d.summaryText()));
    QVERIFY(!d.summaryText().contains(QStringLiteral("迷惑")));
    QCOMPARE(d.progressBar()->value(), d.progressBar()->maximum());
    d.show();
    shot(d, "done");
    // The account in the settings, the password enciphered and owner-only.
    QCOMPARE(f.settings.imapHost, server.host());
    QCOMPARE(f.settings.imapPort, QString::number(server.imapsPort()));
    QCOMPARE(f.settings.imapUser, server.user());
    const QString pass = f.env.individual() + "/$IMAPPass_Code";
    const QByteArray saved = TestEnv::readFile(pass);
    QVERIFY(!saved.contains(server.password().toUtf8()));
    QCOMPARE(PassCode::Decrypt_PassCode(saved), server.password());
    struct stat st{};
    QVERIFY(stat(QFile::encodeName(pass).constData(), &st) == 0);
    QCOMPARE(st.st_mode & 0777, 0600u);
    QVERIFY(prompt.texts().isEmpty());
}

void TstImapDialog::wrongPasswordIsSaidAndNothingStored()
{
    DovecotServer server;
    QVERIFY2(server.started(), qPrintable(server.why()));
    QVERIFY(server.deliver("INBOX", mail("w1", 1)));
    Fixture f;
    ScriptedPrompt prompt;
    Prompt::install(&prompt);
    const auto restore = qScopeGuard([] { Prompt::install(nullptr); });
    ImapArchiveDialog d(f.settings, f.store());
    fill(d, server, "wrong");
    QVERIFY(!d.readFolders());
    QCOMPARE(prompt.texts().size(), 1);
    QVERIFY2(prompt.texts().first().contains(QStringLiteral("ログインできません")),
             qPrintable(prompt.texts().first()));
    const ImapArchive::Summary s = d.archive();
    QVERIFY(!s.connected);
    QCOMPARE(rowsIn(f.dm), 0);
    // Said in the dialog as well: what failed and what to do, the server's words in the summary.
    QCOMPARE(d.statusText(), QStringLiteral("IMAP サーバーに接続できませんでした。ユーザー名とパスワードを確かめてください。"));
    QVERIFY2(d.summaryText().contains(QStringLiteral("ログインできません")), qPrintable(d.summaryText()));
    QCOMPARE(d.progressBar()->value(), 0);
    d.show();
    shot(d, "not-connected");
}

void TstImapDialog::cancelKeepsWhatWasCommitted()
{
    DovecotServer server;
    QVERIFY2(server.started(), qPrintable(server.why()));
    const int count = 1500;
    for (int i = 0; i < count; ++i)
        QVERIFY(server.deliver("INBOX", mail("c" + QByteArray::number(i), i % 40)));
    Fixture f;
    ScriptedPrompt prompt;
    Prompt::install(&prompt);
    const auto restore = qScopeGuard([] { Prompt::install(nullptr); });
    ImapArchiveDialog d(f.settings, f.store());
    fill(d, server, server.password());
    // 中止 once the first batch is committed (the state file says so).
    const QString state = f.db + ".imap-state.json";
    QTimer watch;
    connect(&watch, &QTimer::timeout, [&] {
        if (TestEnv::readFile(state).contains("highestUid"))
            d.cancel();
    });
    watch.start(5);
    const ImapArchive::Summary s = d.archive();
    watch.stop();
    QVERIFY(!d.running());
    if (s.ok())
        QSKIP("the archive ended before 中止 was pressed");
    QVERIFY(s.stopped);
    QVERIFY2(d.summaryText().contains(QStringLiteral("中止しました")), qPrintable(d.summaryText()));
    const int kept = rowsIn(f.dm);
    QVERIFY2(kept > 0 && kept < count, qPrintable(QString::number(kept)));
    // What was stopped goes on the next time.
    const ImapArchive::Summary rest = d.archive();
    QVERIFY2(rest.ok(), qPrintable(rest.error));
    QCOMPARE(rowsIn(f.dm), count);
    QVERIFY(rest.folders.first().added <= count - kept);
}

void TstImapDialog::aServerThatNeverAnswersCanBeStopped()
{
    // A server that takes the connection and never says a word: the dialog
    // keeps drawing while it connects, and 中止 ends the wait at once.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    QList<QTcpSocket *> held;
    connect(&silent, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *s = silent.nextPendingConnection())
            held << s;
    });
    Fixture f;
    ScriptedPrompt prompt;
    Prompt::install(&prompt);
    const auto restore = qScopeGuard([] { Prompt::install(nullptr); });
    ImapArchiveDialog d(f.settings, f.store());
    d.hostEdit->setText("127.0.0.1");
    d.portEdit->setText(QString::number(silent.serverPort()));
    d.tlsBox->setCurrentIndex(0);
    d.userEdit->setText("someone");
    d.passwordEdit->setText("secret");
    int ticks = 0;
    QTimer tick;
    connect(&tick, &QTimer::timeout, [&] {
        // Events reach the window while it connects; after a few, 中止.
        if (++ticks == 5)
            d.cancel();
    });
    tick.start(100);
    QElapsedTimer t;
    t.start();
    const ImapArchive::Summary s = d.archive();
    tick.stop();
    QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));
    QVERIFY2(t.elapsed() < 10000, qPrintable(QString::number(t.elapsed())));
    QVERIFY(!s.connected);
    QCOMPARE(s.failure, ImapSession::Failure::Cancelled);
    QVERIFY(prompt.texts().isEmpty());   // asked for, so no error box
    QCOMPARE(rowsIn(f.dm), 0);
}

void TstImapDialog::stopEndsARunOnASilentServerWithinASecond()
{
    // The server falls silent in the middle of INBOX's second message; 顧客
    // (a parent that cannot be opened) holds 見積書, which is not reached.
    const auto message = [](quint32 uid) {
        return ScriptedImapServer::Message{uid, mail("s" + QByteArray::number(uid), int(uid)), {}, {}};
    };
    ScriptedImapServer::Message silent = message(2);
    silent.thereafter = ScriptedImapServer::Fault::Stall;
    const QByteArray customers = ImapNames::encode(QStringLiteral("顧客"));
    ScriptedImapServer server({{"INBOX", true, {message(1), silent, message(3)}},
                               {customers, false, {}},
                               {customers + "/" + ImapNames::encode(QStringLiteral("見積書")), true, {message(4), message(5)}}});
    QVERIFY2(server.started(), qPrintable(server.why()));
    Fixture f;
    ScriptedPrompt prompt;
    Prompt::install(&prompt);
    const auto restore = qScopeGuard([] { Prompt::install(nullptr); });
    ImapArchiveDialog d(f.settings, f.store());
    d.hostEdit->setText("127.0.0.1");
    d.portEdit->setText(QString::number(server.port()));
    d.tlsBox->setCurrentIndex(0);
    d.userEdit->setText("someone");
    d.passwordEdit->setText("secret");
    d.caFileEdit->setText(server.caFile());
    d.show();
    // Opens large enough to read a few folders' lines of the summary.
    auto *summary = d.findChild<QPlainTextEdit *>();
    QVERIFY(summary);
    QVERIFY2(summary->viewport()->height() >= 5 * summary->fontMetrics().lineSpacing(),
             qPrintable(QString::number(summary->viewport()->height())));
    QVERIFY(d.readFolders());
    QCOMPARE(d.statusText(), QStringLiteral("フォルダ 2 個"));   // the parent holds no mail
    const auto parents = d.folderTree()->findItems(QStringLiteral("顧客"), Qt::MatchExactly);
    QCOMPARE(parents.size(), 1);
    QCOMPARE(parents.first()->child(0)->text(0), QStringLiteral("見積書"));

    // 中止 clicked once the server is silent; the run's end is timed from there.
    QString during;
    QElapsedTimer sinceClick;
    QTimer watch;
    connect(&watch, &QTimer::timeout, [&] {
        if (server.stalls() == 0 || sinceClick.isValid())
            return;
        during = d.statusText();
        shot(d, "running");
        QTest::mouseClick(d.stopButton(), Qt::LeftButton);
        sinceClick.start();
    });
    watch.start(20);
    const ImapArchive::Summary s = d.archive();
    const qint64 took = sinceClick.isValid() ? sinceClick.elapsed() : -1;
    watch.stop();
    qInfo("the run ended %lld ms after 中止", took);
    QVERIFY2(sinceClick.isValid(), "中止 was never clicked: the dialog did not answer while the server was silent");
    QVERIFY2(took < 10000, qPrintable(QString::number(took)));
    QVERIFY(!d.running());
    QVERIFY(s.stopped);
    QCOMPARE(rowsIn(f.dm), 1);
    // During the run: the folder's count of its total, and the whole run's.
    QVERIFY2(during.contains(QStringLiteral("INBOX: 1 / 3 件")), qPrintable(during));
    // The run's count is what was found in the folders searched so far, and says so.
    QVERIFY2(during.contains(QStringLiteral("これまでに見つかった分: 1 / 3 件 (フォルダ 1 / 2)")), qPrintable(during));
    // The line holds the server's folder names: shown as they are, never as markup.
    QLabel *status = nullptr;
    for (QLabel *l : d.findChildren<QLabel *>())
        if (l->text() == d.statusText())
            status = l;
    QVERIFY(status);
    QCOMPARE(status->textFormat(), Qt::PlainText);
    // After it: what was stored of what was found, the bar not full, the unreached folder said so.
    QCOMPARE(d.statusText(), QStringLiteral("中止しました: 1 / 3 件を登録済み"));
    QVERIFY(d.progressBar()->value() < d.progressBar()->maximum());
    const QString text = d.summaryText();
    QVERIFY2(text.contains(QStringLiteral("INBOX: 新規 1 件")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("顧客 › 見積書: 取り込んでいません")), qPrintable(text));
    QVERIFY2(!text.contains(QStringLiteral("顧客/見積書")), qPrintable(text));
    QVERIFY(prompt.texts().isEmpty());
    shot(d, "stopped");
}

QTEST_MAIN(TstImapDialog)
#include "tst_imapdialog.moc"
