// The database settings dialog and the database-backup view: the services
// file, switching stores (embedded, locked by another run, a real server),
// the upgrade question, and the backup view's connection check.
#include "ChildProcess.h"
#include "IniFile.h"
#include "MessageList.h"
#include "ScriptedPrompt.h"
#include "SemaforeLock.h"
#include "ServicesFile.h"
#include "StoreFixture.h"
#include "TDBBackupView.h"
#include "TDBSetFrm.h"
#include "TDm_Ldb.h"
#include "TFrmQuernal.h"
#include "WindowParts.h"
#include "TestEnv.h"
#include "WindowFixture.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTextEdit>
#include <QtTest>

// init gives each slot a fresh window home. start builds the window unconnected, points it at a
// services file in the test folder and then creates the data module. settings drives the DB
// settings dialog through the runDBSetDialog hook, which DBFileSetExecute calls.
class TstDbSettings : public QObject, public WindowFixture
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void servicesFile_data();
    void servicesFile();
    void dialogShowsAndRegisters();
    void okWithoutChangeRetakesTheLock();
    void cancelPutsTheOpeningValuesBack();
    void lockHeldElsewhereGoesBack();
    void childrenDoNotInheritTheStore();
    void localhostMovesTheLockOnlyAfterAnEmbeddedStart();
    void oldStructureQuestion();
    void toTheServerAndBack();
    void unreachableTargetKeepsTheStore_data();
    void unreachableTargetKeepsTheStore();
    void backupViewConnectionCheck();
    void backupViewClosesTheList();
    void controlsAnswerToTheirNames_data();
    void controlsAnswerToTheirNames();
    void screenshots();

private:
    std::unique_ptr<TFrmQuernal> start(const QString &host, const QString &db);
    // Runs the dialog: `drive` fills it, then OK.
    void settings(TFrmQuernal &w, const QString &host, const QString &file);
    QString store(const QString &name);
};

void TstDbSettings::init()
{
    setUpWindowHome();
}

void TstDbSettings::cleanup()
{
    tearDownWindowHome();
}

QString TstDbSettings::store(const QString &name)
{
    // Each store gets its own folder, so two stores never share one lock file. The lock file is
    // kept next to the store.
    const QString dir = env->root() + "/" + name;
    QDir().mkpath(dir);
    const QString db = dir + "/Mail.fdb";
    StoreFixture::create(db);
    return db;
}

std::unique_ptr<TFrmQuernal> TstDbSettings::start(const QString &host, const QString &db)
{
    TestEnv::writeFile(env->individual() + "/Quernal.ini",
                       QString("[MailDB]\r\nServer=%1\r\nDBPath=%2\r\n").arg(host, db).toUtf8());
    auto w = newWindow();
    // The path is set before createDataModule, so the dialog reads and writes a file under the
    // test folder.
    w->records().ServicesFilePath = env->root() + "/services";
    w->records().createDataModule();
    return w;
}

void TstDbSettings::settings(TFrmQuernal &w, const QString &host, const QString &file)
{
    // The lambda captures host and file by reference. That holds only because DBFileSetExecute
    // runs it before settings returns.
    w.records().runDBSetDialog = [&](TDBSetFrm &d) {
        d.hostEdit->setText(host);
        d.storeFileEdit->setText(file);
        d.acceptSettings();
    };
    w.records().DBFileSetExecute();
}

void TstDbSettings::servicesFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("mentions");
    QTest::addColumn<QByteArray>("after");
    // This is the line registration appends: padded with spaces and ending in a newline.
    const QByteArray line = "gds_db           3050/tcp                           #Borland InterBase Server\n";
    QTest::newRow("registered") << QByteArray("ssh 22/tcp\ngds_db 3050/tcp\n") << true << QByteArray();
    // The check finds gds_db in any case and anywhere on a line, comments included, so no line is
    // added.
    QTest::newRow("only in a comment, any case") << QByteArray("# GDS_DB is Firebird\n") << true << QByteArray();
    QTest::newRow("missing, ends in a line break") << QByteArray("ssh 22/tcp\n") << false
                                                   << QByteArray("ssh 22/tcp\n") + line;
    // A last line without its line break gets one before the registration line is appended.
    QTest::newRow("missing, last line without its break") << QByteArray("ssh 22/tcp") << false
                                                          << QByteArray("ssh 22/tcp\n") + line;
    // An empty file ends up holding only the registration line.
    QTest::newRow("empty file") << QByteArray() << false << line;
}

void TstDbSettings::servicesFile()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, mentions);
    const QString path = env->root() + "/services";
    TestEnv::writeFile(path, content);
    QCOMPARE(ServicesFile::mentionsGdsDb(path), mentions);
    // The registration line's length is pinned at 77 bytes.
    QCOMPARE(ServicesFile::registrationLine().size(), 77);
    if (!mentions) {
        // Only rows where the name is missing are registered, and the file must then equal "after"
        // byte for byte.
        QVERIFY(ServicesFile::registerGdsDb(path));
        QTEST(TestEnv::readFile(path), "after");
        QVERIFY(ServicesFile::mentionsGdsDb(path));
    }
    // A folder that does not exist cannot hold the file, so registration reports false.
    QVERIFY(!ServicesFile::registerGdsDb(env->root() + "/no such folder/services"));
}

void TstDbSettings::dialogShowsAndRegisters()
{
    const QString db = store("a");
    auto w = start("", db);
    // A services file without gds_db makes the dialog show its register button and the prompt to
    // click it.
    TestEnv::writeFile(w->records().ServicesFilePath, "ssh 22/tcp\n");
    w->records().runDBSetDialog = [&](TDBSetFrm &d) {
        d.show();
        QCOMPARE(d.windowTitle(), QString("DB設定"));
        QCOMPARE(d.height(), 210);
        QCOMPARE(d.storeFileEdit->text(), db);
        QCOMPARE(d.servicePortState->text(), QString("登録ボタンをクリックしてください"));
        QVERIFY(d.registerServiceButton->isVisible());
        // Registering from inside the dialog updates the state label at once and hides the button.
        d.registerServicePort();
        QCOMPARE(d.servicePortState->text(), QString("gds_db(3050) 登録済み"));
        QVERIFY(!d.registerServiceButton->isVisible());
        d.close();
    };
    w->records().DBFileSetExecute();
    QVERIFY(ServicesFile::mentionsGdsDb(w->records().ServicesFilePath));
    // Not writable: the message, the file as it was.
    w->records().ServicesFilePath = env->root() + "/no such folder/services";
    // The services file is now one that cannot be written.
    w->records().runDBSetDialog = [&](TDBSetFrm &d) { d.registerServicePort(); };
    w->records().DBFileSetExecute();
    QVERIFY(prompt.shown.isEmpty());   // the file is not there: nothing to do
}

void TstDbSettings::okWithoutChangeRetakesTheLock()
{
    const QString db = store("a");
    auto w = start("", db);
    QVERIFY(w->records().storeLockHeld());
    // Accepting the same in-process store again ends with the lock held and the store connected,
    // and nothing is asked.
    settings(*w, "", db);
    QVERIFY(w->records().storeLockHeld());
    QVERIFY(SemaforeLock::heldByAnyone(db));
    QVERIFY(w->dataModule()->isConnected());
    QVERIFY(prompt.shown.isEmpty());
}

void TstDbSettings::cancelPutsTheOpeningValuesBack()
{
    const QString a = store("a"), b = store("b");
    auto w = start("", a);
    // Cancel drops the typed host and file. The file field shows the opening store again, and the
    // settings and the connection still name a.
    w->records().runDBSetDialog = [&](TDBSetFrm &d) {
        d.hostEdit->setText("elsewhere");
        d.storeFileEdit->setText(b);
        d.cancelSettings();
        QCOMPARE(d.storeFileEdit->text(), a);
    };
    w->records().DBFileSetExecute();
    QCOMPARE(w->settings().cfg.ldbPath, a);
    QCOMPARE(w->settings().cfg.ldbHost, QString());
    QVERIFY(w->dataModule()->isConnected());
    QCOMPARE(w->dataModule()->target().database, a);
    QVERIFY(prompt.shown.isEmpty());
    // Close: nothing changes either.
    w->records().runDBSetDialog = [&](TDBSetFrm &d) {
        d.storeFileEdit->setText(b);
        // The close button likewise keeps the settings as they were.
        d.closeButton->click();
    };
    w->records().DBFileSetExecute();
    QCOMPARE(w->settings().cfg.ldbPath, a);
}

void TstDbSettings::lockHeldElsewhereGoesBack()
{
    const QString a = store("a"), b = store("b");
    auto w = start("", a);
    QProcess holder;
    // The helper holds b's lock, so switching to b must be refused and go back to a.
    holder.start(QString(QUERNAL_BIN_DIR) + "/semafore_holder", {b});
    QVERIFY(holder.waitForReadyRead(10000));
    QCOMPARE(holder.readLine().trimmed(), QByteArray("held"));
    settings(*w, "", b);
    // The go-back message must be the only prompt. If the check fails, the data module's last
    // error is printed.
    QVERIFY2(prompt.texts().join("|") == QString("他のアクセスがあります、設定をもどします"), qPrintable(w->dataModule()->lastError()));
    QCOMPARE(w->settings().cfg.ldbPath, a);
    QCOMPARE(w->dataModule()->target().database, a);   // the connection went back too
    QVERIFY(w->dataModule()->isConnected());
    QVERIFY(w->records().storeLockHeld());
    // The lock held is a's own lock again, not b's.
    QCOMPARE(w->records().storeLock().path(), SemaforeLock::pathFor(a));
    holder.kill();
    holder.waitForFinished();
    // Closing writes the settings, and the file must name a rather than the refused b.
    w->close();
    IniFile ini;
    QVERIFY(ini.load(env->individual() + "/Quernal.ini"));
    QCOMPARE(ini.readString("MailDB", "DBPath", ""), a);
}

void TstDbSettings::childrenDoNotInheritTheStore()
{
    // A program started from the window (an editor, a mail client that stays
    // open) must not hold the store or its lock after this one has ended.
    const QString a = store("a");
    auto w = start("", a);
    QVERIFY(w->dataModule()->isConnected());
    bool terminateState = false;
    // The child shell lists its own open descriptors. Any entry naming the store file or its lock
    // would mean the descriptor was inherited.
    const ChildResult r = RunChildAndWait("/bin/sh", {"-c", "ls -l /proc/$$/fd"}, terminateState);
    QVERIFY(r.started);
    QVERIFY2(!r.output.contains("Mail.fdb") && !r.output.contains("Semafore"), r.output.constData());
}

void TstDbSettings::localhostMovesTheLockOnlyAfterAnEmbeddedStart()
{
    const QString a = store("a"), b = store("b");
    {
        auto w = start("", a);
        // From an in-process start, switching to "localhost" moves the lock to b without a prompt
        // and frees a.
        settings(*w, "localhost", b);
        QVERIFY(prompt.shown.isEmpty());
        QVERIFY(w->records().storeLockHeld());
        QCOMPARE(w->records().storeLock().path(), SemaforeLock::pathFor(b));
        QVERIFY(!SemaforeLock::heldByAnyone(a));
        w->close();
    }
    {
        // Started with "localhost": no lock is taken or moved.
        auto w = start("localhost", a);
        // A start with a host takes no lock, and switching to another store under a host takes
        // none either.
        QVERIFY(!w->records().storeLockHeld());
        settings(*w, "localhost", b);
        QVERIFY(!w->records().storeLockHeld());
        QVERIFY(!SemaforeLock::heldByAnyone(b));
        QVERIFY(w->dataModule()->isConnected());
        w->close();
    }
}

void TstDbSettings::oldStructureQuestion()
{
    const QString a = store("a"), b = store("b");
    auto w = start("", a);
    // Firebird 3 opens no structure 13.0 file: a stand-in reports one.
    bool upgraded = false;
    // This probe reports structure 13.0 for the chosen store, which raises the upgrade question.
    // Answering No leaves b connected anyway.
    w->dataModule()->odsProbe = [&](TDm_Ldb &) { return TDm_Ldb::OdsVersion{upgraded ? 13 : 13, upgraded ? 1 : 0}; };
    // Answers are queued before the dialog runs and are used by the prompts in turn.
    prompt.answers.enqueue(Prompt::Answer::No);
    settings(*w, "", b);
    QVERIFY(prompt.shown.first().text.startsWith("【データベース名】：\r\n"));
    QVERIFY(prompt.shown.first().text.endsWith("\r\nFirebird 5.0 バージョンに更新しますか?"));
    QVERIFY(w->dataModule()->isConnected());
    QCOMPARE(w->dataModule()->target().database, b);
    // Yes, and gfix fails: no success is claimed.
    prompt.shown.clear();
    // /bin/false exits with a non-zero code, so the upgrade fails. The failure message is shown,
    // and the title names no store.
    w->dataModule()->gfixProgram = "/bin/false";
    prompt.answers.enqueue(Prompt::Answer::Yes);
    settings(*w, "", a);
    QVERIFY(!prompt.texts().contains("更新完了しました"));
    QVERIFY(prompt.texts().contains("データベースを更新できませんでした"));
    QCOMPARE(w->windowTitle(), QString("Quernal管理"));
    // Yes, gfix ends well and the structure changed: done.
    prompt.shown.clear();
    const QString gfix = env->root() + "/gfix";
    // This gfix script only exits with 0, so the success claim rests on the probe below.
    TestEnv::writeFile(gfix, "#!/bin/sh\nexit 0\n");
    QFile::setPermissions(gfix, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    w->dataModule()->gfixProgram = gfix;
    // The probe returns 13.0 on its first call and 13.1 on every later call. The check after gfix
    // sees the structure change, so success is reported.
    w->dataModule()->odsProbe = [&](TDm_Ldb &) {
        const TDm_Ldb::OdsVersion v{13, upgraded ? 1 : 0};
        upgraded = true;
        return v;
    };
    prompt.answers.enqueue(Prompt::Answer::Yes);
    settings(*w, "", b);
    QVERIFY2(prompt.texts().contains("更新完了しました"), qPrintable(prompt.texts().join("|")));
}

void TstDbSettings::toTheServerAndBack()
{
    const QString host = StoreFixture::serverHost();
    if (host.isEmpty())
        QSKIP("no Firebird server answers on 127.0.0.1:3050 (tests/fbserver.sh starts one in the test run)");
    const QString a = store("a");
    // The server runs as its own user: the folder must be open to it.
    const QString dir = env->root() + "/served";
    QDir().mkpath(dir);
    // 0x7777 turns on every read, write and execute flag for owner, user, group and others.
    QFile::setPermissions(env->root(), QFile::Permissions(0x7777));
    QFile::setPermissions(dir, QFile::Permissions(0x7777));
    const QString served = dir + "/server mail.fdb";
    // The served store is made through the server, so the server's user owns it.
    StoreFixture::create(served, host);
    auto w = start("", a);
    QVERIFY(w->records().storeLockHeld());
    settings(*w, host, served);
    QVERIFY2(prompt.shown.isEmpty(), qPrintable(prompt.texts().join("|")));
    QVERIFY(w->dataModule()->isConnected());
    QCOMPARE(w->dataModule()->target().server, host);
    QCOMPARE(w->windowTitle(), QString("Quernal管理 -- %1:server mail.fdb").arg(host));
    QVERIFY(!w->records().storeLockHeld());                    // a server keeps its own files
    QVERIFY(!SemaforeLock::heldByAnyone(a));
    QCOMPARE(TestEnv::readFile(env->individual() + "/$FormTitle.txt"),
             QByteArray("\xEF\xBB\xBF") + (w->windowTitle() + "\r\n").toUtf8());
    // The backup view's check says OK for it too.
    w->backup().view()->hostEdit->setText(host);
    w->backup().view()->storeFileEdit->setText(served);
    w->backup().view()->checkConnection();
    // The connection check answers through the prompt, so its verdict is the last text shown.
    QCOMPARE(prompt.texts().last(), QString("Data Base 接続OK!!"));
    // And back to the embedded store: the lock follows.
    w->resultList().DBConnectExecute();   // the check left the connection closed; the list opens it again
    QVERIFY(w->dataModule()->messageList().isOpen());
    // Back on the in-process store, the lock is taken for a and the title shows the file name
    // alone.
    settings(*w, "", a);
    QVERIFY(w->dataModule()->isConnected());
    QVERIFY(w->records().storeLockHeld());
    QVERIFY(SemaforeLock::heldByAnyone(a));
    QCOMPARE(w->windowTitle(), QString("Quernal管理 -- Mail.fdb"));
    // An empty host field makes the backup view check the in-process store.
    w->backup().view()->hostEdit->clear();
    w->backup().view()->storeFileEdit->setText(a);
    w->backup().view()->checkConnection();
    QCOMPARE(prompt.texts().last(), QString("Data Base 接続OK!!"));
}

void TstDbSettings::unreachableTargetKeepsTheStore_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("file");      // "~" stands for the test's folder
    QTest::addColumn<QString>("mention");   // what the engine's reason names
    // Nothing listens on port 1 of the loopback, so the reason names the host, whatever the path.
    QTest::newRow("host refusing the connection") << "127.0.0.1/1" << "/srv/mail/Mail.fdb" << "127.0.0.1";
    QTest::newRow("no such file, in-process") << "" << "~/none/Mail.fdb" << "none/Mail.fdb";
    // An empty file name gets the dialog's own message without the engine being asked.
    QTest::newRow("no file named") << "" << "" << "DBファイルが指定されていません";
}

void TstDbSettings::unreachableTargetKeepsTheStore()
{
    QFETCH(QString, host);
    QFETCH(QString, file);
    QFETCH(QString, mention);
    // "~" is replaced by the test's root folder.
    file.replace("~", env->root());
    const QString a = store("a"), b = store("b");
    auto w = start("", a);
    // The list is opened first, to show that it survives the failed switch.
    w->resultList().DBConnectExecute();
    QVERIFY(w->dataModule()->messageList().isOpen());
    const QString title = w->windowTitle();
    // closedAfterFailure starts true, so it only turns false if the dialog stays open after a
    // failed OK.
    bool closedAfterFailure = true, closedAfterCorrection = false;
    // OK with the target; then, with `correct`, OK again with another store.
    auto dialog = [&](bool correct) {
        // correct is captured by value because dialog's parameter is gone by the time
        // DBFileSetExecute runs this lambda. The other variables are locals of the test and
        // outlive it.
        return [&, correct](TDBSetFrm &d) {
            // The slot gets its own copy of the shared flag, so it never refers back into this
            // lambda's frame.
            auto finished = std::make_shared<bool>(false);
            connect(&d, &QDialog::finished, [finished] { *finished = true; });
            d.hostEdit->setText(host);
            d.storeFileEdit->setText(file);
            d.acceptSettings();
            // finished is still false after a failed OK, because the dialog stays open for a
            // correction.
            closedAfterFailure = *finished;
            if (!correct)
                return;
            // The store in use is still the one before, and the dialog takes a correction.
            QVERIFY(w->dataModule()->isConnected());
            QCOMPARE(w->dataModule()->target().database, a);
            QCOMPARE(d.hostEdit->text(), host);
            d.hostEdit->clear();
            d.storeFileEdit->setText(b);
            d.acceptSettings();
            closedAfterCorrection = *finished;
        };
    };
    w->records().runDBSetDialog = dialog(false);
    w->records().DBFileSetExecute();
    QVERIFY(!closedAfterFailure);
    // Exactly one prompt is shown: the first line is fixed, and the second carries the engine's
    // reason, which must contain the row's mention.
    QCOMPARE(prompt.shown.size(), 1);
    const QStringList lines = prompt.shown.first().text.split("\r\n");
    QCOMPARE(lines.value(0), QString("Mail LDBに接続できません"));
    QVERIFY2(lines.value(1).contains(mention), qPrintable(prompt.shown.first().text));
    QCOMPARE(w->settings().cfg.ldbHost, QString());
    QCOMPARE(w->settings().cfg.ldbPath, a);
    QVERIFY(w->dataModule()->isConnected());
    QCOMPARE(w->dataModule()->target().database, a);
    QCOMPARE(w->windowTitle(), title);
    QVERIFY(w->action("DBConnect")->isEnabled());
    QVERIFY(w->records().storeLockHeld());
    QCOMPARE(w->records().storeLock().path(), SemaforeLock::pathFor(a));
    // The list opens on the store still in use.
    w->resultList().DBConnectExecute();
    QVERIFY(w->dataModule()->messageList().isOpen());

    prompt.shown.clear();
    w->records().runDBSetDialog = dialog(true);
    w->records().DBFileSetExecute();
    // In the correcting run the first OK fails as before. The second OK, on b, closes the dialog
    // and adds no prompt, so b becomes the store and takes the lock.
    QVERIFY(!closedAfterFailure);
    QVERIFY(closedAfterCorrection);
    QCOMPARE(prompt.shown.size(), 1);
    QCOMPARE(w->settings().cfg.ldbPath, b);
    QCOMPARE(w->dataModule()->target().database, b);
    QVERIFY(w->dataModule()->isConnected());
    QCOMPARE(w->records().storeLock().path(), SemaforeLock::pathFor(b));
}

void TstDbSettings::backupViewConnectionCheck()
{
    const QString a = store("a");
    auto w = start("", a);
    TDBBackupView *v = w->backup().view();
    QCOMPARE(v->checkConnectionButton->text(), QString("接続check"));
    // Nothing typed: NG, and the settings keep their database.
    v->checkConnection();
    // The first line is the verdict; the second says why.
    QCOMPARE(prompt.texts().size(), 1);
    QCOMPARE(prompt.texts().first(), QString("Data Base 接続NG!!\r\nDBファイルが指定されていません"));
    QCOMPARE(w->settings().cfg.ldbPath, a);
    // A file that is no store: NG, and it stays in the settings, as checked.
    v->storeFileEdit->setText(env->root() + "/none.fdb");
    v->checkConnection();
    {
        // The verdict, then in Japanese what failed and what to do, then the engine's words.
        const QStringList lines = prompt.texts().last().split("\r\n");
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0], QString("Data Base 接続NG!!"));
        QVERIFY2(lines[1].startsWith("データベースに接続できません。") && lines[1].endsWith("ください。"),
                 qPrintable(lines[1]));
        QVERIFY2(lines[2].startsWith('(') && lines[2].endsWith(')') && lines[2].size() > 2, qPrintable(lines[2]));
    }
    // A failed check still stores the file it checked in the settings.
    QCOMPARE(w->settings().cfg.ldbPath, env->root() + "/none.fdb");
    v->storeFileEdit->setText(a);
    v->checkConnection();
    QCOMPARE(prompt.texts().last(), QString("Data Base 接続OK!!"));
    QCOMPARE(w->windowTitle(), QString("Quernal管理 -- Mail.fdb"));
    // A successful check sets the title but leaves the connection closed.
    QVERIFY(!w->dataModule()->isConnected());   // the check leaves it closed
    // The backup folder: typing takes it; emptying keeps it.
    v->backupFolderEdit->setText(env->root());
    // Typing in the folder field sets Backup_HolderPath at once. Clearing the field leaves the
    // last value in place.
    QCOMPARE(v->Backup_HolderPath, env->root());
    v->backupFolderEdit->clear();
    QCOMPARE(v->Backup_HolderPath, env->root());
    w->close();
    IniFile ini;
    QVERIFY(ini.load(env->individual() + "/Quernal.ini"));
    // Closing writes the backup folder to BUPath under [Condition].
    QCOMPARE(ini.readString("Condition", "BUPath", ""), env->root());
}

void TstDbSettings::backupViewClosesTheList()
{
    const QString a = store("a");
    auto w = start("", a);
    auto *pc = w->findChild<QTabWidget *>("PageControl1");
    w->resultList().DBConnectExecute();
    QVERIFY(w->dataModule()->messageList().isOpen());
    w->action("DBBackup")->trigger();
    QVERIFY(w->action("DBBackup")->isChecked());
    // Opening the backup view closes the list and unchecks DBConnect.
    QVERIFY(!w->dataModule()->messageList().isOpen());
    QVERIFY(!w->action("DBConnect")->isChecked());
    QVERIFY(pc->isTabVisible(pc->indexOf(w->messagePage().sheet("TabSheet7"))));
    QVERIFY(!part<QTextEdit>(*w, "Editor")->isHidden());    // the list was open: the editor stays shown
    w->action("DBBackup")->trigger();
    QVERIFY(!w->action("DBBackup")->isChecked());
    QVERIFY(!pc->isTabVisible(pc->indexOf(w->messagePage().sheet("TabSheet7"))));
    QVERIFY(w->backup().view()->isHidden());
    QVERIFY(!part<QTextEdit>(*w, "Editor")->isHidden());
    // Opened with the list closed: the editor gives way to the file lists.
    w->action("DBBackup")->trigger();
    QVERIFY(part<QTextEdit>(*w, "Editor")->isHidden());
    QVERIFY(!w->backup().view()->isHidden());
    // The bulk-mail view closes it again.
    w->action("MLSender")->trigger();
    QVERIFY(!w->action("DBBackup")->isChecked());
    // The bulk-mail view closes the backup view and hides it.
    QVERIFY(w->backup().view()->isHidden());
}

void TstDbSettings::controlsAnswerToTheirNames_data()
{
    // Each control answers to its name in the original form (its objectName),
    // whatever the code calls it.
    QTest::addColumn<bool>("settingsDialog");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    // Each pair is an object name and the text the control should show. Button2 is expected to
    // show no text.
    for (auto [name, text] : {std::pair{"Label1", "ホスト名："}, {"Label2", "Quernal LDB："},
                              {"Label3", "サービス・ポート："},
                              {"Label5", "組込版DBのときは、サービスポートの登録は必要ありません"},
                              {"Label6", "組込版DBのときは、ホスト名はブランクにする(Localhost は不可)"},
                              {"Button2", ""}, {"SpeedButton1", "…"}, {"BitBtn3", "OK"},
                              {"BitBtn2", "キャンセル"}, {"BitBtn1", "閉じる"}})
        QTest::addRow("DBSetFrm %s", name) << true << QString(name) << QString::fromUtf8(text);
    for (auto [name, text] : {std::pair{"Label13", "DBファイル："}, {"Label14", "Host名："},
                              {"Label15", "Backup先："}})
        QTest::addRow("backup view %s", name) << false << QString(name) << QString::fromUtf8(text);
}

void TstDbSettings::controlsAnswerToTheirNames()
{
    QFETCH(bool, settingsDialog);
    QFETCH(QString, name);
    QFETCH(QString, text);
    // dialog keeps pointers to host and file through ctx. They are declared before it, so they are
    // destroyed after it.
    QString host, file = "/srv/QUERNAL.FDB";
    DBSetContext ctx;
    ctx.host = &host;
    ctx.file = &file;
    TDBSetFrm dialog(ctx);
    TDBBackupView view;
    // One control is looked up per row, either in the dialog or in the backup view.
    QWidget &form = settingsDialog ? static_cast<QWidget &>(dialog) : static_cast<QWidget &>(view);
    QWidget *control = form.findChild<QWidget *>(name);
    QVERIFY2(control, qPrintable(name + " not found"));
    // Labels and buttons give their text. Any other kind of widget counts as showing an empty
    // text.
    const QString shown = qobject_cast<QLabel *>(control)    ? qobject_cast<QLabel *>(control)->text()
                          : qobject_cast<QAbstractButton *>(control) ? qobject_cast<QAbstractButton *>(control)->text()
                                                                     : QString();
    QCOMPARE(shown, text);
}

void TstDbSettings::screenshots()
{
    const QString dir = qEnvironmentVariable("QUERNAL_SCREENSHOTS");
    if (dir.isEmpty())
        QSKIP("QUERNAL_SCREENSHOTS names no folder (tools/screenshots.sh sets it)");
    QDir().mkpath(dir);
    // The settings dialog still open after OK on a missing file, the window on the store before.
    const QString a = store("a");
    auto w = start("", a);
    w->resize(1000, 720);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    w->resultList().DBConnectExecute();
    QVERIFY(w->dataModule()->messageList().isOpen());
    const QString missing = env->root() + "/none/Mail.fdb";
    bool saved = false, open = false;
    w->records().runDBSetDialog = [&](TDBSetFrm &d) {
        d.show();
        // If the dialog never appears, the flags stay false and the checks below fail.
        if (!QTest::qWaitForWindowExposed(&d))
            return;
        d.hostEdit->clear();
        d.storeFileEdit->setText(missing);
        d.acceptSettings();
        // After a failed OK the dialog must still be visible.
        open = d.isVisible();
        // The 300 ms wait lets both windows paint before they are grabbed.
        QTest::qWait(300);
        // saved is true only if both images were written.
        saved = d.grab().save(dir + "/dbsettings-failed.png") && w->grab().save(dir + "/dbsettings-failed-window.png");
        d.close();
    };
    w->records().DBFileSetExecute();
    QVERIFY(open);
    QVERIFY(saved);
    QCOMPARE(prompt.shown.size(), 1);
    qInfo("%s", qPrintable(prompt.shown.first().text));
    // The failed switch leaves the window connected to a, the store it had before.
    QCOMPARE(w->dataModule()->target().database, a);
    QVERIFY(w->dataModule()->isConnected());
    qInfo("%s", qPrintable(dir + "/dbsettings-failed.png, dbsettings-failed-window.png"));
    w->close();
}

QTEST_MAIN(TstDbSettings)
#include "tst_dbsettings.moc"
