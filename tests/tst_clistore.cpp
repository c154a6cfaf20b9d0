// quernal-cli over the store: create-db, info, and a store another process holds.
#include "IniFile.h"
#include "StoreFixture.h"
#include "TDm_Ldb.h"
#include "TestEnv.h"

#include <QtTest>

#include <csignal>
#include <sys/types.h>

using Run = TestEnv::CliRun;

class TstCliStore : public QObject
{
    Q_OBJECT
private slots:
    void createAndInspect();
    void settingsGiveTheStore();
    void refusesAStoreHeldByAnotherProcess();
    void killedRegisterSaysHowFarItGotAndLeavesNothing();
    void storeAttachedElsewhereIsNamed();
    void argumentsAreReadByTheCommandsTable_data();
    void argumentsAreReadByTheCommandsTable();
    void everyOptionHasItsHelpLine_data();
    void everyOptionHasItsHelpLine();
};

// Each test function, though not the _data ones, makes its own TestEnv, so stores, settings and
// tmp folders never carry over from one test to the next.
void TstCliStore::createAndInspect()
{
    TestEnv env;
    // The folder and file names hold a space and an apostrophe, so create-db and info must each
    // take the whole path as one argument and pass it to the engine intact.
    const QString db = env.root() + "/new store/Mail's.fdb";
    QDir().mkpath(env.root() + "/new store");
    Run r = env.runCli({"create-db", db});
    QVERIFY2(r.code == 0, r.err.constData());
    QVERIFY(QFileInfo::exists(db));
    // A second create-db on a path that already exists must exit with 1 and leave the store alone
    // rather than build it again.
    r = env.runCli({"create-db", db});
    QCOMPARE(r.code, 1);
    QVERIFY(r.err.contains("already exists"));
    // An empty --host selects the in-process engine, which info names as "server: (in-process)". A
    // new store reports no messages.
    r = env.runCli({"--db", db, "--host", "", "info"});
    QVERIFY2(r.code == 0, r.err.constData());
    QVERIFY(r.out.contains("messages: 0"));
    QVERIFY(r.out.contains("server: (in-process)"));
}

void TstCliStore::settingsGiveTheStore()
{
    TestEnv env;
    const QString db = env.root() + "/s.fdb";
    QCOMPARE(env.runCli({"create-db", db}).code, 0);
    const QString folder = env.root() + "/elsewhere";
    // pointSettingsAt writes a settings folder that names db, so info, given only --settings, must
    // find the store through that folder and print its path.
    StoreFixture::pointSettingsAt(folder, db);
    const Run r = env.runCli({"--settings", folder, "info"});
    QVERIFY2(r.code == 0, r.err.constData());
    QVERIFY(r.out.contains("database: " + db.toUtf8()));
    // A settings folder that does not exist names no store, so info cannot start and exits with 1.
    QCOMPARE(env.runCli({"--settings", env.root() + "/empty", "info"}).code, 1);
}

void TstCliStore::refusesAStoreHeldByAnotherProcess()
{
    TestEnv env;
    const QString db = env.root() + "/held.fdb";
    QCOMPARE(env.runCli({"create-db", db}).code, 0);
    // The store's bytes are kept so the refused run can be shown to have written nothing to the
    // file.
    const QByteArray before = TestEnv::readFile(db);
    QProcess holder;
    // semafore_holder, built next to the program, takes the store's lock and prints "held" once it
    // has it. Waiting for that line keeps the info run below from racing the lock.
    holder.start(QString(QUERNAL_BIN_DIR) + "/semafore_holder", {db});
    QVERIFY(holder.waitForReadyRead(60000));
    QCOMPARE(holder.readLine().trimmed(), QByteArray("held"));
    const Run r = env.runCli({"--db", db, "--host", "", "info"});
    QCOMPARE(r.code, 1);
    // The refusal is exit code 1 with a message that another running Quernal has the store.
    QVERIFY(r.err.contains("in use by another running Quernal"));
    QCOMPARE(TestEnv::readFile(db), before);
    // Killing the holder ends its hold, so the same info run then succeeds.
    holder.kill();
    holder.waitForFinished();
    QCOMPARE(env.runCli({"--db", db, "--host", "", "info"}).code, 0);
}

void TstCliStore::killedRegisterSaysHowFarItGotAndLeavesNothing()
{
    TestEnv env;
    const QString db = env.root() + "/k.fdb";
    QCOMPARE(env.runCli({"create-db", db}).code, 0);
    const QString first = env.root() + "/in/a.eml";
    // first is a single message given ahead of the mailbox. With --batch 1 its "registered" line
    // comes out before the long mailbox is worked through.
    TestEnv::writeFile(first, "Message-Id: <k1@x>\r\nDate: Thu, 10 Dec 2026 09:00:00 +0900\r\n\r\nbody\r\n");
    // A mailbox that keeps a run busy for a good while: one message a batch.
    QByteArray box;
    // 3000 messages at one message a batch keep the register run busy long enough to kill it while
    // it is still working.
    for (int i = 0; i < 3000; ++i)
        box += "From a@x Thu Dec 10 09:00:00 2026\nMessage-Id: <k" + QByteArray::number(i + 2) +
               "@x>\nDate: Thu, 10 Dec 2026 09:00:00 +0900\n\nbody\n\n";
    const QString busy = env.root() + "/in/busy.mbox";
    TestEnv::writeFile(busy, box);
    TestEnv::CliProcess p(env);
    p.start({"--db", db, "--host", "", "register", "--batch", "1", first, busy});
    // Reads the child's output until some of it contains "registered", or until 30 s have passed.
    // said holds everything read.
    const QByteArray said = p.readUntil([](const QByteArray &s) { return s.contains("registered"); }, 30000);
    QVERIFY2(said.contains("registered " + first.toUtf8()), said.constData());
    // A killed run gets no chance to clean up, so its quernal-cli-work-* folder stays under tmp.
    // The count of one below shows this.
    p.kill();
    p.waitForFinished();
    const QDir tmp(env.root() + "/tmp");
    const QStringList killed = tmp.entryList({"quernal-cli-work-*"}, QDir::Dirs);
    QCOMPARE(killed.size(), 1);
    // The killed run's folder goes at the next start; a live run's is left
    // alone (stopped once its folder is there, it stays live whatever the pace).
    TestEnv::CliProcess live(env);
    live.start({"--db", db, "--host", "", "register", "--batch", "1", busy});
    // Waits up to 60 s until exactly one work folder exists and the list differs from killed. That
    // means the new run has removed the killed run's folder and made its own.
    QTRY_VERIFY_WITH_TIMEOUT(tmp.entryList({"quernal-cli-work-*"}, QDir::Dirs).size() == 1 &&
                                 tmp.entryList({"quernal-cli-work-*"}, QDir::Dirs) != killed,
                             60000);
    // SIGSTOP freezes the live run without ending it. Its process and folder both remain while the
    // next run starts.
    QCOMPARE(::kill(pid_t(live.processId()), SIGSTOP), 0);
    const QStringList liveOnly = tmp.entryList({"quernal-cli-work-*"}, QDir::Dirs);
    // A run that starts while the live one is stopped must remove nothing: the folder list stays
    // as it was.
    const Run r = env.runCli({"show", first});
    QCOMPARE(r.code, 0);
    QCOMPARE(tmp.entryList({"quernal-cli-work-*"}, QDir::Dirs), liveOnly);
    live.kill();
    live.waitForFinished();
    // Once the live run has been killed as well, the next start removes its folder, and none is
    // left. This run's exit code is not checked.
    env.runCli({"show", first});
    QCOMPARE(tmp.entryList({"quernal-cli-work-*"}, QDir::Dirs), QStringList());
}

// A second run while another process has the in-process store attached
// says who has it and what to do, not the engine's words.
void TstCliStore::storeAttachedElsewhereIsNamed()
{
    TestEnv env;
    const QString db = env.root() + "/busy.fdb";
    QCOMPARE(env.runCli({"create-db", db}).code, 0);
    const QString message = env.root() + "/a.eml";
    TestEnv::writeFile(message, "Message-Id: <b1@x>\r\nDate: Thu, 10 Dec 2026 09:00:00 +0900\r\n\r\nbody\r\n");
    {
        // holder opens the store in this test process through the same data module the window
        // uses. The refusal is therefore expected to name this process's id.
        TDm_Ldb holder;
        holder.ApplyConnectionSettings(QString(), db);
        QVERIFY(holder.open());
        const Run r = env.runCli({"--db", db, "--host", "", "register", message});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains("is in use by another program"), r.err.constData());
        QVERIFY2(r.err.contains("(process " + QByteArray::number(QCoreApplication::applicationPid()) + ")"),
                 r.err.constData());
        QVERIFY(r.err.contains("then run this command again"));
        // The message is Quernal's own: the engine's wording about an instance must not show
        // through.
        QVERIFY(!r.err.contains("engine instance"));
    }
    // holder went out of scope at the closing brace and let the store go, so the same register now
    // succeeds.
    QCOMPARE(env.runCli({"--db", db, "--host", "", "register", message}).code, 0);
}

// Every command reads its arguments by one table: an option it does not
// take, a wrong value and a stray operand are usage errors (2) alike,
// "--name=VALUE" is "--name VALUE", and "--" ends the options.
void TstCliStore::argumentsAreReadByTheCommandsTable_data()
{
    // In the test function a leading "@" in an argument becomes the test's root folder. code is
    // the expected exit code, and 2 means a usage error.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("said");   // on standard error
    QTest::newRow("an option register does not take") << QStringList{"register", "--bogus", "@/a.eml"} << 2
                                                       << QByteArray("unknown option --bogus");
    QTest::newRow("an option before the command") << QStringList{"--bogus", "info"} << 2
                                                  << QByteArray("unknown option --bogus");
    QTest::newRow("a stray operand of info") << QStringList{"info", "extra"} << 2
                                             << QByteArray("unexpected argument extra");
    QTest::newRow("a stray operand of settings-path") << QStringList{"settings-path", "extra"} << 2
                                                      << QByteArray("unexpected argument extra");
    QTest::newRow("smtp-password takes no operand") << QStringList{"smtp-password", "secret"} << 2
                                                    << QByteArray("unexpected argument secret");
    QTest::newRow("a switch given a value") << QStringList{"index", "--rebuild=yes"} << 2
                                            << QByteArray("--rebuild takes no value");
    // -1 is refused as a --pause value. Only the start of the message is matched, not the rule it
    // states.
    QTest::newRow("a wrong number") << QStringList{"send", "--pause", "-1"} << 2 << QByteArray("--pause needs");
    // The date is written with dashes, and the message asks for slashes.
    QTest::newRow("a wrong date") << QStringList{"search", "--from=2001-01-01"} << 2
                                  << QByteArray("--from needs a date YYYY/MM/DD");
    // The --to value is the root folder itself, so the only fault in this row is the --sep word.
    QTest::newRow("a wrong word") << QStringList{"backup", "--to", "@", "--sep=x", "@/a.eml"} << 2
                                  << QByteArray("--sep needs _ or - or space or none");
    QTest::newRow("a required option left out") << QStringList{"backup", "@/a.eml"} << 2
                                                 << QByteArray("backup needs --to DIR");
    QTest::newRow("an operand left out") << QStringList{"extract", "@/a.eml"} << 2
                                         << QByteArray("extract needs FILE DIR");
    // With "=" joining each value, the dates are read as if they were given apart. The search runs
    // clean, with nothing on standard error.
    QTest::newRow("a value joined by =") << QStringList{"search", "--from=2001/01/01", "--to=2001/01/02", "--json"}
                                         << 0 << QByteArray();
    // --settings after the command is still taken as a program option, so info is not refused.
    QTest::newRow("the program's options after the command") << QStringList{"info", "--settings", "@/nowhere"} << 0
                                                             << QByteArray();
    // After "--" the name "-a.eml" is an operand and not an option. The test function writes a
    // file by that name.
    QTest::newRow("-- ends the options") << QStringList{"show", "--", "-a.eml"} << 0 << QByteArray();
    // --help is honoured even though --batch is still waiting for its value, and the exit code is
    // 0.
    QTest::newRow("--help wins over a missing value") << QStringList{"register", "--batch", "--help"} << 0
                                                      << QByteArray();
}

void TstCliStore::argumentsAreReadByTheCommandsTable()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QByteArray, said);
    TestEnv env;
    const QString db = env.root() + "/t.fdb";
    QCOMPARE(env.runCli({"create-db", db}).code, 0);
    const QByteArray message = "Message-Id: <t1@x>\r\nDate: Thu, 10 Dec 2026 09:00:00 +0900\r\n\r\nbody\r\n";
    TestEnv::writeFile(env.root() + "/a.eml", message);
    // This second copy of the message serves the "--" row, whose operand begins with a dash.
    TestEnv::writeFile(env.root() + "/-a.eml", message);
    // Only a leading "@" is replaced. For example "@/a.eml" becomes root + "/a.eml", and a lone
    // "@" becomes the root itself.
    args.replaceInStrings(QRegularExpression("^@"), env.root());
    TestEnv::CliOptions options;
    // The working directory is the root, so a relative operand such as "-a.eml" finds the file
    // written above.
    options.workingDirectory = env.root();
    // Every run gets the store and the in-process engine first, and the row's own arguments come
    // after them.
    const Run r = env.runCli(QStringList{"--db", db, "--host", ""} + args, options);
    QVERIFY2(r.code == code, r.out + r.err);
    // An empty expected message means a clean run, in which standard error must stay completely
    // empty.
    if (said.isEmpty())
        QVERIFY2(r.err.isEmpty(), r.err.constData());
    else
        QVERIFY2(r.err.contains(said), r.err.constData());
}

// A command's --help says each option it takes on a line of its own, from
// the table its arguments are read by; a refused option is not offered.
void TstCliStore::everyOptionHasItsHelpLine_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("options");
    QTest::newRow("register") << "register" << QStringList{"--json", "--batch N", "--batch-mb M"};
    QTest::newRow("search") << "search"
                            << QStringList{"--from YYYY/MM/DD", "--to YYYY/MM/DD", "--subject PATTERN",
                                           "--sender PATTERN", "--body LINE", "--and", "--json"};
    QTest::newRow("export") << "export" << QStringList{"--from YYYY/MM/DD", "--body LINE", "--and"};
    QTest::newRow("index") << "index" << QStringList{"--rebuild", "--check", "--json"};
    QTest::newRow("show") << "show" << QStringList{"--json"};
    QTest::newRow("send") << "send" << QStringList{"--attach FILE", "--dry-run DIR", "--pause MS"};
    QTest::newRow("backup") << "backup"
                            << QStringList{"--to DIR", "--id TEXT", "--header", "--footer", "--sep _|-|space|none",
                                           "--date YYYYMMDD", "--overwrite", "--json"};
    QTest::newRow("imap-archive") << "imap-archive"
                                  << QStringList{"--host H", "--port P", "--tls implicit|starttls", "--user U",
                                                 "--password-command CMD", "--oauth-token-command CMD",
                                                 "--ca-file FILE", "--folder PATTERN", "--since YYYY/MM/DD",
                                                 "--batch N", "--timeout S", "--command-timeout S", "--json"};
}

void TstCliStore::everyOptionHasItsHelpLine()
{
    QFETCH(QString, command);
    QFETCH(QStringList, options);
    TestEnv env;
    // No store is created here, because --help alone must be enough to print the option lines.
    const Run r = env.runCli({command, "--help"});
    QCOMPARE(r.code, 0);
    const QStringList lines = QString::fromUtf8(r.out).split('\n');
    for (const QString &option : options) {
        // A line counts if it is the option after two spaces followed by a space and its
        // description, or if it is exactly the indented option.
        const bool found = std::any_of(lines.cbegin(), lines.cend(), [&](const QString &l) {
            return l.startsWith("  " + option + ' ') || l == "  " + option;
        });
        QVERIFY2(found, qPrintable(option + " in\n" + r.out));
    }
    // No option that takes a plain password may be offered. The imap-archive row lists commands
    // that produce one instead.
    QVERIFY2(!r.out.contains("--password PASSWORD"), r.out.constData());
}

QTEST_GUILESS_MAIN(TstCliStore)
#include "tst_clistore.moc"
