// The IMAP archiver against a server that breaks the protocol (a scripted
// one: a real server would not): missing answers are failures and the state
// never moves past a message that is not stored; a dropped connection names
// the message that broke it; a silent server is given up in bounded time;
// a password command that never ends is ended.
#include "ScriptedImapServer.h"
#include "StoreFixture.h"
#include "TestEnv.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>

class TstImapBreaks : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void brokenAnswersAreFailures_data();
    void brokenAnswersAreFailures();
    void silentServerIsGivenUpInBoundedTime();
    void passwordCommandThatNeverEndsIsEnded();
    void serverWordsReachNoTerminalRaw();
    void passwordCommandMayAskOnTheTerminal();
};

namespace {

using Fault = ScriptedImapServer::Fault;

QByteArray mail(int n, const QByteArray &folder = "INBOX")
{
    return "Message-Id: <b" + QByteArray::number(n) + '.' + folder + "@example.jp>\r\nDate: Thu, 10 Dec 2026 10:00:" +
           QByteArray::number(10 + n) + " +0900\r\nFrom: a@example.jp\r\nSubject: test " + QByteArray::number(n) +
           "\r\n\r\n" + QByteArray(2000, 'x') + "\r\n";
}

QList<ScriptedImapServer::Message> three(quint32 faulty, const QList<Fault> &faults, Fault thereafter,
                                         const QByteArray &folder = "INBOX")
{
    QList<ScriptedImapServer::Message> out;
    for (quint32 uid = 1; uid <= 3; ++uid) {
        ScriptedImapServer::Message m{uid, mail(int(uid), folder), {}, Fault::None};
        if (uid == faulty) {
            m.faults = faults;
            m.thereafter = thereafter;
        }
        out << m;
    }
    return out;
}

QStringList args(const ScriptedImapServer &server, const QString &db, const TestEnv &env, const QStringList &more = {})
{
    const QString secret = env.root() + "/secret.txt";
    TestEnv::writeFile(secret, "pw\n");
    return QStringList{"--db", db, "imap-archive", "--host", "127.0.0.1", "--port", QString::number(server.port()),
                       "--user", "u", "--password-command", "cat '" + secret + "'", "--ca-file", server.caFile(),
                       "--json"} +
           more;
}

QJsonObject folderOf(const QJsonObject &doc, const QString &name)
{
    for (const QJsonValue &v : doc["folders"].toArray())
        if (v.toObject()["name"].toString() == name)
            return v.toObject();
    return {};
}

// The mark the state file keeps for a folder: -1 when it has none.
qint64 markOf(const QString &statePath, const QString &folder)
{
    const QJsonObject accounts = QJsonDocument::fromJson(TestEnv::readFile(statePath)).object()["accounts"].toObject();
    for (const QJsonValue &a : accounts) {
        const QJsonObject f = a.toObject()["folders"].toObject()[folder].toObject();
        if (!f.isEmpty())
            return f["highestUid"].toInteger();
    }
    return -1;
}

} // namespace

void TstImapBreaks::brokenAnswersAreFailures_data()
{
    QTest::addColumn<QList<Fault>>("faults");   // of UID 2, by the time it is asked
    QTest::addColumn<Fault>("thereafter");
    QTest::addColumn<int>("stored");
    QTest::addColumn<QList<int>>("failedUids");
    QTest::addColumn<int>("mark");
    // The FETCH answer of UID 2 lacks its UID: the server still holds 2, so it failed.
    QTest::newRow("no UID") << QList<Fault>{} << Fault::NoUid << 2 << QList<int>{2} << 1;
    // OK before any message: all three are still there, all three failed.
    QTest::newRow("early OK") << QList<Fault>{Fault::EarlyOk} << Fault::None << 0 << QList<int>{1, 2, 3} << 0;
    // Dropped in the middle of 2; asked alone, 2 comes whole and then the
    // connection drops: nothing failed (3 was never asked then).
    QTest::newRow("dropped, then dropped after it")
        << QList<Fault>{Fault::DropMidway, Fault::DropAfter} << Fault::None << 3 << QList<int>{} << 3;
    // Dropped in the middle of 2 every time: 2 is the one named.
    QTest::newRow("dropped on it each time") << QList<Fault>{} << Fault::DropMidway << 2 << QList<int>{2} << 1;
}

void TstImapBreaks::brokenAnswersAreFailures()
{
    QFETCH(QList<Fault>, faults);
    QFETCH(Fault, thereafter);
    QFETCH(int, stored);
    QFETCH(QList<int>, failedUids);
    QFETCH(int, mark);
    ScriptedImapServer server({{"INBOX", true, three(2, faults, thereafter)}});
    QVERIFY2(server.started(), qPrintable(server.why()));
    TestEnv env;
    const QString db = StoreFixture::createForHome(env);
    const TestEnv::CliRun r = env.runCli(args(server, db, env), 240000);
    QVERIFY2(r.code == (failedUids.isEmpty() ? 0 : 1), r.out + r.err);
    const QJsonObject doc = QJsonDocument::fromJson(r.out).object();
    const QJsonObject inbox = folderOf(doc, "INBOX");
    QCOMPARE(inbox["new"].toInt(), stored);
    QList<int> named;
    for (const QJsonValue &p : inbox["problems"].toArray())
        named << p.toObject()["uid"].toInt();
    QCOMPARE(named, failedUids);
    QCOMPARE(doc["failed"].toInt(), failedUids.size());
    int rows = 0;
    StoreFixture::digest(db, &rows);
    QCOMPARE(rows, stored);
    // The next run starts at the first message not stored.
    const QString state = db + ".imap-state.json";
    QCOMPARE(markOf(state, "INBOX"), qint64(mark));
    // It names the account: the owner's alone.
    struct stat st{};
    QVERIFY(stat(QFile::encodeName(state).constData(), &st) == 0);
    QCOMPARE(st.st_mode & 0777, 0600u);
}

void TstImapBreaks::silentServerIsGivenUpInBoundedTime()
{
    // Every folder falls silent in the middle of its second message.
    QList<ScriptedImapServer::Folder> folders;
    for (const QByteArray name : {"INBOX", "A", "B", "C"})
        folders << ScriptedImapServer::Folder{name, true, three(2, {}, Fault::Stall, name)};
    ScriptedImapServer server(folders);
    QVERIFY2(server.started(), qPrintable(server.why()));
    TestEnv env;
    const QString db = StoreFixture::createForHome(env);
    const int timeout = 2;
    // What bounds the run is the count of waits: one reconnection per silent
    // folder, and the run given up after three of them. The run's own limit
    // is only there so that a regression fails instead of hanging the suite.
    const TestEnv::CliRun r = env.runCli(args(server, db, env, {"--timeout", QString::number(timeout)}), 240000);
    QVERIFY2(r.code == 1, r.out + r.err);
    const QJsonObject doc = QJsonDocument::fromJson(r.out).object();
    // Each silent folder: its first message stored, one reconnection, then given up with its state kept.
    for (const QString name : {"INBOX", "A", "B"}) {
        const QJsonObject f = folderOf(doc, name);
        QVERIFY2(f["new"].toInt() == 1, r.out.constData());
        QVERIFY2(f["error"].toString().contains(QStringLiteral("応答しない")), r.out.constData());
        QCOMPARE(markOf(db + ".imap-state.json", name), 1);
    }
    // After three of them the run ends: the fourth is not reached.
    QCOMPARE(folderOf(doc, "C")["reached"].toBool(), false);
    QVERIFY2(doc["error"].toString().contains(QStringLiteral("打ち切りました")), r.out.constData());
    QCOMPARE(server.connections(), 6);
    QCOMPARE(server.stalls(), 6);
}

void TstImapBreaks::passwordCommandThatNeverEndsIsEnded()
{
    TestEnv env;
    const QString db = StoreFixture::createForHome(env);
    const QString pidFile = env.root() + "/sleeper.pid";
    // The shell waits on a child of its own: both end.
    const QString command = "sleep 600 & echo $! > '" + pidFile + "'; wait";
    // Should the command be left running (a regression), the sleep this test
    // started is ended by its id all the same.
    QByteArray pid;
    const auto endSleeper = qScopeGuard([&] {
        if (pid.toInt() > 1)
            ::kill(pid_t(pid.toInt()), SIGKILL);
    });
    const TestEnv::CliRun r =
        env.runCli({"--db", db, "imap-archive", "--host", "127.0.0.1", "--port", "1", "--user", "u",
                    "--password-command", command, "--command-timeout", "1", "--json"},
                   120000);
    pid = TestEnv::readFile(pidFile).trimmed();
    QVERIFY2(r.code == 1, r.out + r.err);
    QVERIFY2(r.err.contains("did not end within 1 seconds"), r.err.constData());
    QVERIFY(!pid.isEmpty());
    // Gone (or only waiting to be reaped by whoever adopted it).
    QElapsedTimer gone;
    gone.start();
    auto alive = [&] {
        const QByteArray stat = TestEnv::readFile("/proc/" + pid + "/stat");
        return !stat.isEmpty() && !stat.contains(") Z ");
    };
    while (alive() && gone.elapsed() < 30000)
        QTest::qWait(20);
    QVERIFY2(!alive(), pid.constData());
}

void TstImapBreaks::serverWordsReachNoTerminalRaw()
{
    // A folder whose modified UTF-7 name decodes to ESC … BEL (a terminal's
    // title command), and a refusal whose words carry ESC themselves.
    const QByteArray hostile = "&ABs-]0;pwned&AAc-";
    QList<ScriptedImapServer::Message> one{{1, mail(1), {}, Fault::None}};
    ScriptedImapServer server({{"INBOX", true, one}, {hostile, true, one}});
    QVERIFY2(server.started(), qPrintable(server.why()));
    server.refuse(hostile, "\x1b]0;owned\x07 \x1b[2Jdenied");
    TestEnv env;
    const QString db = StoreFixture::createForHome(env);
    QStringList plain = args(server, db, env);
    plain.removeAll(QStringLiteral("--json"));
    const TestEnv::CliRun r = env.runCli(plain, 240000);
    QVERIFY2(r.code == 1, r.out + r.err);
    for (const QByteArray &said : {r.out, r.err})
        for (const char c : said)
            QVERIFY2((uchar(c) >= 0x20 && c != 0x7F) || c == '\n', (r.out + r.err).toPercentEncoding().constData());
    // Shown escaped, not dropped.
    QVERIFY2(r.out.contains("\\x1B]0;pwned\\x07"), r.out.constData());
    QVERIFY2(r.out.contains("\\x1B]0;owned\\x07 \\x1B[2Jdenied"), r.out.constData());
}

// Runs argv[1:] on a new pseudo-terminal as its foreground (a user at a
// terminal), answers "pw" to "Password: ", prints all the terminal showed.
// The run is killed (by its id) when it has not ended within argv[1] seconds.
static const char *const kOnTerminal = R"(
import os, pty, select, signal, sys, time
limit = float(sys.argv[1])
pid, fd = pty.fork()
if pid == 0:
    os.execv(sys.argv[2], sys.argv[2:])
shown, answered, end = b'', False, time.monotonic() + limit
while True:
    if time.monotonic() > end:
        os.kill(pid, signal.SIGKILL)
        shown += b'\n(killed: no end in time)\n'
        break
    ready, _, _ = select.select([fd], [], [], 0.5)
    if not ready:
        continue
    try:
        data = os.read(fd, 4096)
    except OSError:
        break
    if not data:
        break
    shown += data
    if not answered and b'Password: ' in shown:
        os.write(fd, b'pw\n')
        answered = True
_, status = os.waitpid(pid, 0)
sys.stdout.buffer.write(shown)
sys.exit(os.WEXITSTATUS(status) if os.WIFEXITED(status) else 99)
)";

void TstImapBreaks::passwordCommandMayAskOnTheTerminal()
{
    if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
        QSKIP("python3 is not installed: no pseudo-terminal to run the command line on");
    // The folder's name decodes to ESC … BEL, and its second message stalls
    // once, so that the run lasts long enough for its progress line.
    const QByteArray hostile = "&ABs-]0;pwned&AAc-";
    ScriptedImapServer server({{hostile, true, three(2, {Fault::Stall}, Fault::None, hostile)}});
    QVERIFY2(server.started(), qPrintable(server.why()));
    TestEnv env;
    const QString db = StoreFixture::createForHome(env);
    // Asks where a passphrase prompt asks: on the terminal itself.
    const QString ask = QStringLiteral("printf 'Password: ' >/dev/tty; IFS= read -r pw </dev/tty; printf '%s\\n' \"$pw\"");
    QProcess p;
    p.setEnvironment(env.environmentWithTemp());
    p.start(QStringLiteral("python3"),
            QStringList{"-c", kOnTerminal, "180", TestEnv::cliPath(), "--db", db, "imap-archive", "--host",
                        "127.0.0.1", "--port", QString::number(server.port()), "--user", "u", "--password-command",
                        ask, "--command-timeout", "60", "--timeout", "2", "--ca-file", server.caFile()});
    QVERIFY(p.waitForStarted());
    QVERIFY2(p.waitForFinished(240000), "the run on the terminal did not end");
    const QByteArray shown = p.readAllStandardOutput();
    const QByteArray said = shown + p.readAllStandardError();
    QVERIFY2(!shown.contains("did not end within"), said.constData());
    QCOMPARE(p.exitCode(), 0);
    QVERIFY2(shown.contains("3 new"), said.constData());
    // The progress line names the folder escaped like every other line.
    QVERIFY2(QRegularExpression(QStringLiteral(R"(\\x1B\]0;pwned\\x07: \d+/3, all: )"))
                 .match(QString::fromUtf8(shown))
                 .hasMatch(),
             shown.toPercentEncoding().constData());
    for (const char c : shown)
        QVERIFY2((uchar(c) >= 0x20 && c != 0x7F) || c == '\n' || c == '\r', shown.toPercentEncoding().constData());
}

QTEST_MAIN(TstImapBreaks)
#include "tst_imapbreaks.moc"
