// Small shell pieces: the command line, waits that keep the loop running,
// child processes, the help file, the version text.
#include "ChildProcess.h"
#include "CommandLine.h"
#include "Delay.h"
#include "HelpLauncher.h"
#include "ProgramInfo.h"
#include "ScriptedPrompt.h"
#include "TestEnv.h"
#include "Version.h"

#include <QtTest>

#include <csignal>
#include <sys/types.h>

// Test cases for command-line parsing, event-pumping waits, child processes, the help launcher and
// the version texts; each private slot runs as one test, and the `_data` slots feed the rows for
// the slot of the same name.
class TstShellBits : public QObject
{
    Q_OBJECT
private slots:
    void commandLine_data();
    void commandLine();
    void anExistingFileIsAFile();
    void delayKeepsEventsFlowing();
    void childWaitKeepsEventsFlowingAndPassesArgumentsWhole();
    void childThatCannotStart();
    void helpFile_data();
    void helpFile();
    void versionText();
    void waitsEndWhenTheApplicationQuits();
};

// Each row gives the arguments and the expected help flag, theme and absolute file list; the rows
// show that only the first argument is read for help or a theme, so `{"1", "help"}` yields theme
// 1, no help, and the second argument is not taken as a file either.
void TstShellBits::commandLine_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("help");
    QTest::addColumn<int>("theme");  // -1: none
    QTest::addColumn<QStringList>("files");
    const QStringList none;
    QTest::newRow("none") << QStringList{} << false << -1 << none;
    QTest::newRow("HELP") << QStringList{"HELP"} << true << -1 << none;
    // "help" is matched inside a longer word and, as the "HELP" row shows, regardless of case.
    QTest::newRow("inside a word") << QStringList{"--help"} << true << -1 << none;
    QTest::newRow("2") << QStringList{"2"} << false << 2 << none;
    QTest::newRow("3") << QStringList{"3"} << false << 3 << none;
    // Numbers outside the theme range are not dropped but fall back to theme 0, both above (7) and
    // below (-1).
    QTest::newRow("7 becomes 0") << QStringList{"7"} << false << 0 << none;
    QTest::newRow("-1 becomes 0") << QStringList{"-1"} << false << 0 << none;
    // A bare name that is neither a number nor contains "help" becomes a file, made absolute
    // against the current directory.
    QTest::newRow("x names a file") << QStringList{"x"} << false << -1
                                    << QStringList{QDir::current().absoluteFilePath("x")};
    QTest::newRow("only the first counts") << QStringList{"1", "help"} << false << 1 << none;
    QTest::newRow("one path") << QStringList{"/tmp/a.eml"} << false << -1 << QStringList{"/tmp/a.eml"};
    QTest::newRow("several") << QStringList{"/tmp/a.eml", "/tmp/b.msg"} << false << -1
                             << QStringList{"/tmp/a.eml", "/tmp/b.msg"};
    // A file URI is turned into a local path, with the `%20` decoded to a space.
    QTest::newRow("file URI") << QStringList{"file:///tmp/a%20b.eml"} << false << -1
                              << QStringList{"/tmp/a b.eml"};
}

void TstShellBits::commandLine()
{
    QFETCH(QStringList, args);
    QFETCH(bool, help);
    QFETCH(int, theme);
    QFETCH(QStringList, files);
    const CommandLine c = CommandLine::parse(args);
    QCOMPARE(c.helpRequested, help);
    // `value_or(-1)` maps an empty optional onto the table's -1 marker.
    QCOMPARE(c.theme.value_or(-1), theme);
    QCOMPARE(c.files, files);
    // The help text is fixed and its two lines are joined by CR LF.
    QCOMPARE(CommandLine::helpText(), QString("コマンドライン引数\r\n0:Win/1:ライト/2:ダーク/3:Win10"));
}

void TstShellBits::anExistingFileIsAFile()
{
    // "help" anywhere asks for help, and a number picks a theme, unless the
    // argument names a file that is there.
    QTemporaryDir dir;
    const QString cwd = QDir::currentPath();
    // The guard puts the working directory back even when a failing check returns from the
    // function early.
    auto back = qScopeGuard([&] { QDir::setCurrent(cwd); });
    // Relative argument names must resolve inside the temporary directory, so that they match
    // `dir.filePath` below.
    QDir::setCurrent(dir.path());
    // One name contains "help" and the other is a theme number; since both files exist, the file
    // reading wins in each case.
    for (const char *name : {"helpdesk-reply.eml", "2"}) {
        const QString path = dir.filePath(name);
        TestEnv::writeFile(path, "x");
        const CommandLine c = CommandLine::parse({QString::fromLatin1(name)});
        QVERIFY(!c.helpRequested);
        QVERIFY(!c.theme);
        QCOMPARE(c.files, QStringList{path});
    }
    // No file of this name exists, so the substring rule applies and help is requested.
    QVERIFY(CommandLine::parse({"gethelp"}).helpRequested);
}

void TstShellBits::delayKeepsEventsFlowing()
{
    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(10);
    QElapsedTimer t;
    t.start();
    // Delay must process events while it waits: with a 10 ms timer, 200 ms allow about 20 ticks,
    // and 5 is a lenient lower bound.
    Delay(200);
    QVERIFY(t.elapsed() > 200);
    QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));
    // A posted event is handled even by the shortest wait.
    bool handled = false;
    // The queued call is only posted here, so it runs only if `Delay(0)` processes pending events
    // at least once.
    QMetaObject::invokeMethod(this, [&] { handled = true; }, Qt::QueuedConnection);
    Delay(0);
    QVERIFY(handled);
}

void TstShellBits::childWaitKeepsEventsFlowingAndPassesArgumentsWhole()
{
    TestEnv env;
    // The space in the script's path checks that the path is passed as one argument rather than
    // split.
    const QString script = env.root() + "/show args.sh";
    // The script waits 0.3 s, prints each argument in brackets on its own line, and exits with
    // code 3.
    TestEnv::writeFile(script, "#!/bin/sh\nsleep 0.3\nfor a in \"$@\"; do echo \"[$a]\"; done\nexit 3\n");
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(10);
    bool terminateState = true;
    const ChildResult r = RunChildAndWait(script, {"-upgrade", "/data/my db/mail.fdb"}, terminateState);
    QVERIFY(r.started);
    QVERIFY(terminateState);
    QCOMPARE(r.exitCode, 3);
    QCOMPARE(r.output, QByteArray("[-upgrade]\n[/data/my db/mail.fdb]\n"));
    // 300 ms of child runtime at 10 ms per tick allows about 30 ticks, so at least 10 shows the
    // loop kept running.
    QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
}

void TstShellBits::childThatCannotStart()
{
    bool terminateState = false;
    // A failed start still sets the flag to true, even though it came in as false.
    const ChildResult r = RunChildAndWait("/nonexistent/program", {}, terminateState);
    QVERIFY(!r.started);
    QVERIFY(terminateState);
}

void TstShellBits::helpFile_data()
{
    QTest::addColumn<bool>("fileThere");
    QTest::addColumn<bool>("openerWorks");
    QTest::addColumn<bool>("opened");
    QTest::addColumn<QString>("message");
    QTest::newRow("opens") << true << true << true << QString();
    QTest::newRow("file missing") << false << true << false << "ヘルプファイルが見つかりません";
    QTest::newRow("no program for it") << true << false << false << "ヘルプファイルを開くプログラムがありません";
}

void TstShellBits::helpFile()
{
    QFETCH(bool, fileThere);
    QFETCH(bool, openerWorks);
    QFETCH(bool, opened);
    QFETCH(QString, message);
    TestEnv env;
    const QString help = env.programDir() + "Quernalhlp.chm";
    if (fileThere)
        TestEnv::writeFile(help, "ITSF");
    ScriptedPrompt prompt;
    // The scripted prompt records each message instead of showing it.
    Prompt::install(&prompt);
    QStringList handed;
    // The opener stands in for the system's file handler: it records the path it is given and
    // reports success or failure as the row dictates.
    HelpLauncher launcher([&](const QString &p) {
        handed << p;
        return openerWorks;
    });
    QCOMPARE(launcher.open(help, HelpLauncher::Topic::Contents), opened);
    // The prompt is a local object, so it is uninstalled before the remaining checks.
    Prompt::install(nullptr);
    // An empty expected message means success: no prompt was shown, and the opener got exactly the
    // help path.
    if (message.isEmpty()) {
        QVERIFY(prompt.shown.isEmpty());
        QCOMPARE(handed, QStringList{help});
    } else {
        QCOMPARE(prompt.shown.size(), 1);
        // Each failure message starts with fixed text and ends with the path it looked for.
        QVERIFY(prompt.shown[0].text.startsWith(message));
        QVERIFY(prompt.shown[0].text.endsWith(help));
    }
}

void TstShellBits::versionText()
{
    const QString expected = QString("バージョン: %1.%2.%3.%4")
                                 .arg(QUERNAL_VERSION_MAJOR)
                                 .arg(QUERNAL_VERSION_MINOR)
                                 .arg(QUERNAL_VERSION_PATCH)
                                 .arg(QUERNAL_VERSION_BUILD);
    QCOMPARE(ProgramInfo::versionText(), expected);
    // What the program runs on, not the kernel's version as a "Build".
    const QString system = ProgramInfo::systemText({"6.4.2", "3.0.11", "3.2.13", QString()});
    QVERIFY(system.startsWith(QSysInfo::prettyProductName() + "\n"));
    QVERIFY(system.endsWith("\nQt 6.4.2 / Firebird 3.0.11 / GMime 3.2.13 / GnuPG (確認中)"));
    QVERIFY(!system.contains("Build"));
    // An empty string, unlike the null one above, gives a different marker, so the two cases stay
    // distinguishable.
    QVERIFY(ProgramInfo::systemText({"6.4.2", "", "3.2.13", ""}).endsWith("Firebird (見つかりません) / GMime 3.2.13 / GnuPG (見つかりません)"));
    for (const QString &text : {ProgramInfo::commentText(), ProgramInfo::licenceText()})
        for (const char *foreign : {"Windows", "Outlook", "GPG4Win"})
            QVERIFY2(!text.contains(foreign), qPrintable(text));
    // The version is taken from the first line, after the parenthesized program tag, whatever its
    // variant; output without such a line yields an empty string.
    QCOMPARE(ProgramInfo::gpgVersion("gpg (GnuPG) 2.2.40\nlibgcrypt 1.10.1\n"), QString("2.2.40"));
    QCOMPARE(ProgramInfo::gpgVersion("gpg (GnuPG/MacGPG2) 2.2.41\n"), QString("2.2.41"));
    QCOMPARE(ProgramInfo::gpgVersion("Usage: something\n"), QString());
    // The input is in the compiler's `__DATE__` layout, with a space-padded day, and the output is
    // year-month-day with a zero-padded day.
    QCOMPARE(ProgramInfo::isoDate("Dec  3 2026"), QString("2026-12-03"));
    QCOMPARE(ProgramInfo::isoDate("Jan 13 2027"), QString("2027-01-13"));
    QVERIFY(QRegularExpression("^ビルド日: \\d{4}-\\d{2}-\\d{2}$").match(ProgramInfo::buildDateText()).hasMatch());
}

void TstShellBits::waitsEndWhenTheApplicationQuits()
{
    // Once the program is told to end, nested loops return at once: the wait
    // stops (instead of spinning until the child ends) and lets the child go
    // on, as an editor the user still has open must.
    QTimer::singleShot(100, [] { QCoreApplication::exit(0); });
    bool terminateState = true;
    const ChildResult r = RunChildAndWait("/bin/sleep", {"30"}, terminateState);
    QVERIFY(r.started);
    QVERIFY(r.abandoned);
    QVERIFY(r.pid > 0);
    // Signal 0 only checks that the process exists, proving the wait returned without ending it.
    QCOMPARE(::kill(pid_t(r.pid), 0), 0);   // still running
    ::kill(pid_t(r.pid), SIGKILL);
    // After the quit, Delay reports false at once.
    QVERIFY(!Delay(10));
    // Let the loop run again for whatever comes after.
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    // Running the loop once and quitting it again clears the quit state, after which Delay returns
    // true.
    QCoreApplication::exec();
    QVERIFY(Delay(1));
}

QTEST_GUILESS_MAIN(TstShellBits)
#include "tst_shellbits.moc"
