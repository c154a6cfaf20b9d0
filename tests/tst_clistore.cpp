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
};

void TstCliStore::createAndInspect()
{
    TestEnv env;
    const QString db = env.root() + "/new store/Mail's.fdb";
    QDir().mkpath(env.root() + "/new store");
    Run r = env.runCli({"create-db", db});
    QVERIFY2(r.code == 0, r.err.constData());
    QVERIFY(QFileInfo::exists(db));
    r = env.runCli({"create-db", db});
    QCOMPARE(r.code, 1);
    QVERIFY(r.err.contains("already exists"));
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
    StoreFixture::pointSettingsAt(folder, db);
    const Run r = env.runCli({"--settings", folder, "info"});
    QVERIFY2(r.code == 0, r.err.constData());
    QVERIFY(r.out.contains("database: " + db.toUtf8()));
    QCOMPARE(env.runCli({"--settings", env.root() + "/empty", "info"}).code, 1);
}

void TstCliStore::refusesAStoreHeldByAnotherProcess()
{
    TestEnv env;
    const QString db = env.root() + "/held.fdb";
    QCOMPARE(env.runCli({"create-db", db}).code, 0);
    const QByteArray before = TestEnv::readFile(db);
    QProcess holder;
    holder.start(QString(QUERNAL_BIN_DIR) + "/semafore_holder", {db});
    QVERIFY(holder.waitForReadyRead(10000));
    QCOMPARE(holder.readLine().trimmed(), QByteArray("held"));
    const Run r = env.runCli({"--db", db, "--host", "", "info"});
    QCOMPARE(r.code, 1);
    QVERIFY(r.err.contains("in use by another running Quernal"));
    QCOMPARE(TestEnv::readFile(db), before);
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
    TestEnv::writeFile(first, "Message-Id: <k1@x>\r\nDate: Thu, 10 Dec 2026 09:00:00 +0900\r\n\r\nbody\r\n");
    // A mailbox that keeps a run busy for a good while: one message a batch.
    QByteArray box;
    for (int i = 0; i < 3000; ++i)
        box += "From a@x Thu Dec 10 09:00:00 2026\nMessage-Id: <k" + QByteArray::number(i + 2) +
               "@x>\nDate: Thu, 10 Dec 2026 09:00:00 +0900\n\nbody\n\n";
    const QString busy = env.root() + "/in/busy.mbox";
    TestEnv::writeFile(busy, box);
    TestEnv::CliProcess p(env);
    p.start({"--db", db, "--host", "", "register", "--batch", "1", first, busy});
    const QByteArray said = p.readUntil([](const QByteArray &s) { return s.contains("registered"); }, 30000);
    QVERIFY2(said.contains("registered " + first.toUtf8()), said.constData());
    p.kill();
    p.waitForFinished();
    const QDir tmp(env.root() + "/tmp");
    const QStringList killed = tmp.entryList({"quernal-cli-work-*"}, QDir::Dirs);
    QCOMPARE(killed.size(), 1);
    // The killed run's folder goes at the next start; a live run's is left
    // alone (stopped once its folder is there, it stays live whatever the pace).
    TestEnv::CliProcess live(env);
    live.start({"--db", db, "--host", "", "register", "--batch", "1", busy});
    QTRY_VERIFY_WITH_TIMEOUT(tmp.entryList({"quernal-cli-work-*"}, QDir::Dirs).size() == 1 &&
                                 tmp.entryList({"quernal-cli-work-*"}, QDir::Dirs) != killed,
                             10000);
    QCOMPARE(::kill(pid_t(live.processId()), SIGSTOP), 0);
    const QStringList liveOnly = tmp.entryList({"quernal-cli-work-*"}, QDir::Dirs);
    const Run r = env.runCli({"show", first});
    QCOMPARE(r.code, 0);
    QCOMPARE(tmp.entryList({"quernal-cli-work-*"}, QDir::Dirs), liveOnly);
    live.kill();
    live.waitForFinished();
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
        TDm_Ldb holder;
        holder.ApplyConnectionSettings(QString(), db);
        QVERIFY(holder.open());
        const Run r = env.runCli({"--db", db, "--host", "", "register", message});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains("is in use by another program"), r.err.constData());
        QVERIFY2(r.err.contains("(process " + QByteArray::number(QCoreApplication::applicationPid()) + ")"),
                 r.err.constData());
        QVERIFY(r.err.contains("then run this command again"));
        QVERIFY(!r.err.contains("engine instance"));
    }
    QCOMPARE(env.runCli({"--db", db, "--host", "", "register", message}).code, 0);
}

QTEST_GUILESS_MAIN(TstCliStore)
#include "tst_clistore.moc"
