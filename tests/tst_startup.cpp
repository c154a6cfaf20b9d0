// The real programs started as a user would: one instance per user, a start
// after a crash, and the command-line front end.
#include "TestEnv.h"

#include <QtTest>

#include <csignal>
#include <sys/stat.h>

namespace {

QString bin(const char *name)
{
    return QString(QUERNAL_BIN_DIR) + "/" + name;
}

// Waits until a started window program holds its claim and listens.
bool waitUntilListening(const TestEnv &env, QProcess &p, int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        if (p.state() != QProcess::Running)
            return false;
        if (QFileInfo::exists(env.runtime() + "/Quernal.sock"))
            return true;
        QTest::qWait(50);
    }
    return false;
}

std::unique_ptr<QProcess> startQuernal(const TestEnv &env)
{
    auto p = std::make_unique<QProcess>();
    p->setEnvironment(env.environment());
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->start(bin("Quernal"), {});
    p->waitForStarted(10000);
    return p;
}

// When the file's inode last changed, in nanoseconds; 0 when it is not there.
qint64 changedNs(const QString &path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
}

} // namespace

class TstStartUp : public QObject
{
    Q_OBJECT
private slots:
    void secondStartEndsAndFirstKeepsRunning();
    void startsAtOnceAfterTheFirstWasKilled();
    void terminationClosesLikeTheWindow();
    void cliHelp();
};

void TstStartUp::secondStartEndsAndFirstKeepsRunning()
{
    TestEnv env;
    QDir().mkpath(env.individual());
    auto first = startQuernal(env);
    QVERIFY(waitUntilListening(env, *first, 20000));
    auto second = startQuernal(env);
    QVERIFY(second->waitForFinished(20000));
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 0);
    QCOMPARE(first->state(), QProcess::Running);
    first->kill();
    first->waitForFinished();
}

void TstStartUp::startsAtOnceAfterTheFirstWasKilled()
{
    TestEnv env;
    QDir().mkpath(env.individual());
    auto first = startQuernal(env);
    QVERIFY(waitUntilListening(env, *first, 20000));
    ::kill(pid_t(first->processId()), SIGKILL);
    QVERIFY(first->waitForFinished(5000));
    // The socket of the killed one is still there; the new one takes it
    // over by making it afresh (a later change time), and a second start
    // is then forwarded to it.
    const QString socket = env.runtime() + "/Quernal.sock";
    const qint64 stale = changedNs(socket);
    QVERIFY(stale > 0);
    auto next = startQuernal(env);
    QTRY_VERIFY_WITH_TIMEOUT(next->state() != QProcess::Running || changedNs(socket) > stale, 60000);
    QCOMPARE(next->state(), QProcess::Running);
    auto probe = startQuernal(env);
    QVERIFY(probe->waitForFinished(20000));
    QCOMPARE(probe->exitCode(), 0);
    QCOMPARE(next->state(), QProcess::Running);
    next->kill();
    next->waitForFinished();
}

void TstStartUp::terminationClosesLikeTheWindow()
{
    TestEnv env;
    QDir().mkpath(env.individual());
    auto p = startQuernal(env);
    QVERIFY(waitUntilListening(env, *p, 20000));
    // The window is prepared once its working folder exists.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(env.individual() + "/mail_dat").isDir(), 20000);
    p->terminate();
    QVERIFY(p->waitForFinished(20000));
    QCOMPARE(p->exitStatus(), QProcess::NormalExit);
    QCOMPARE(p->exitCode(), 0);
    QVERIFY(QFileInfo::exists(env.individual() + "/Quernal.ini"));
    QVERIFY(TestEnv::readFile(env.individual() + "/Quernal.ini").contains("[MailDB]"));
    QVERIFY(!QFileInfo::exists(env.individual() + "/mail_dat"));
}

void TstStartUp::cliHelp()
{
    TestEnv env;
    TestEnv::CliProcess p(env);
    p.start({"--help"});
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitCode(), 0);
    QVERIFY(p.readAllStandardOutput().startsWith("Usage: quernal-cli"));
    TestEnv::CliProcess bad(env);
    bad.start({"no-such-command"});
    QVERIFY(bad.waitForFinished(10000));
    QCOMPARE(bad.exitCode(), 2);
}

QTEST_GUILESS_MAIN(TstStartUp)
#include "tst_startup.moc"
