// The program among the desktop's others: messages dragged with the X Direct
// Save protocol from an outside process (real X events under an Xvfb of the
// test's own), files opened from a second start, and Thunderbird's own drags.
#include "MessageBuilder.h"
#include "ProcessGroup.h"
#include "ScriptedPrompt.h"
#include "SingleInstance.h"
#include "StartUp.h"
#include "TFrmQuernal.h"
#include "WindowParts.h"
#include "TestEnv.h"
#include "VirtualFiles.h"
#include "WindowFixture.h"
#include "XServer.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QMimeData>
#include <QProcess>
#include <QStandardPaths>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTreeWidget>
#include <QtTest>
#include <algorithm>
#include <csignal>
#include <functional>
#include <signal.h>
#include <unistd.h>

using namespace MessageBuilder;

namespace {

qint64 peakRssKb()
{
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

// Peak memory is kept per process: this lowers the mark to the present.
bool resetPeakRss()
{
    QFile f("/proc/self/clear_refs");
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1 && f.flush();
}

QByteArray message(const QByteArray &subject, const QByteArray &body)
{
    return "Message-Id: <" + subject + "@example.jp>\r\nDate: Fri, 11 Dec 2026 10:00:00 +0900\r\n"
           "From: sender@example.jp\r\nTo: you@example.jp\r\nSubject: " + subject +
           "\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + body;
}

bool g_onX = false;

} // namespace

class TstDesktop : public QObject, public WindowFixture
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void promisedMessageArrivesAndIsShown();
    void refusedPromiseSaysSo_data();
    void refusedPromiseSaysSo();
    void largePromiseIsNotHeldInMemory();
    void secondStartHandsOverItsFiles();
    void thunderbirdsFileListIsTakenIn();
    void realThunderbirdDrags();

private:
    std::unique_ptr<TFrmQuernal> open();
    // Drags a promised file onto the message panel; the source's output.
    QString dragPromise(TFrmQuernal &w, const QString &proposedName, char mode, const QString &content);
};

void TstDesktop::init()
{
    setUpWindowHome(Home::WithFolder);
}

void TstDesktop::cleanup()
{
    tearDownWindowHome();
}

std::unique_ptr<TFrmQuernal> TstDesktop::open()
{
    auto w = newWindow();
    w->move(0, 0);
    w->resize(900, 650);
    w->show();
    if (!QTest::qWaitForWindowExposed(w.get()))
        qWarning("window not exposed");
    return w;
}

QString TstDesktop::dragPromise(TFrmQuernal &w, const QString &proposedName, char mode, const QString &content)
{
    const QPoint at = part<QWidget>(w, "Panel1")->mapToGlobal(part<QWidget>(w, "Panel1")->rect().center());
    QProcess source;
    source.setProcessChannelMode(QProcess::MergedChannels);
    source.start(QStringLiteral(QUERNAL_BIN_DIR "/xds_source"),
                 {QString::number(w.window()->winId()), QString::number(at.x()), QString::number(at.y()),
                  proposedName, QString(QChar(mode)), content});
    if (!source.waitForStarted())
        return "not started";
    // The window answers the drag on its own event loop, which keeps running here.
    QElapsedTimer t;
    t.start();
    while (source.state() != QProcess::NotRunning && t.elapsed() < 60000)
        QTest::qWait(20);
    return QString::fromUtf8(source.readAll()) + QString("exit %1").arg(source.exitCode());
}


void TstDesktop::promisedMessageArrivesAndIsShown()
{
    if (!g_onX)
        QSKIP("no Xvfb: the X Direct Save drops need an X server");
    const QByteArray bytes = message("xds-one", "約束どおりの本文です\r\n");
    const QString content = env->root() + "/source.eml";
    TestEnv::writeFile(content, bytes);
    auto w = open();
    const QString out = dragPromise(*w, "会議の件.eml", 'S', content);
    QVERIFY2(out.contains("status accepted") && out.contains("finished") && out.endsWith("exit 0"), qPrintable(out));
    const QString arrived = env->individual() + "/mail_dat/会議の件.eml";
    QVERIFY2(out.contains("saved " + arrived), qPrintable(out));
    QCOMPARE(TestEnv::readFile(arrived), bytes);
    QCOMPARE(w->session().shown().DisplayedFile, arrived);
    QCOMPARE(part<QTextEdit>(*w, "Editor")->toPlainText(), QString("約束どおりの本文です"));
    QVERIFY(w->action("DBUpdate")->isEnabled());
    QVERIFY(prompt.shown.isEmpty());
}

void TstDesktop::refusedPromiseSaysSo_data()
{
    QTest::addColumn<char>("mode");
    QTest::newRow("F") << 'F';
    QTest::newRow("E") << 'E';
}

void TstDesktop::refusedPromiseSaysSo()
{
    QFETCH(char, mode);
    if (!g_onX)
        QSKIP("no Xvfb: the X Direct Save drops need an X server");
    const QString content = env->root() + "/source.eml";
    TestEnv::writeFile(content, message("xds-no", "x\r\n"));
    auto w = open();
    const QString out = dragPromise(*w, "refused.eml", mode, content);
    QVERIFY2(out.contains("finished"), qPrintable(out));
    QCOMPARE(prompt.texts(), QStringList{"** メール内容が読めませんでした **"});
    QVERIFY(!QFileInfo::exists(env->individual() + "/mail_dat/refused.eml"));
    QVERIFY(!w->action("DBUpdate")->isEnabled());
    QVERIFY(w->session().shown().DisplayedFile.isEmpty());
}

void TstDesktop::largePromiseIsNotHeldInMemory()
{
    if (!g_onX)
        QSKIP("no Xvfb: the X Direct Save drops need an X server");
    // About 100 MB, nearly all of it an attachment: the source writes the
    // file, and the window never holds a copy of it.
    const QString content = env->root() + "/big.eml";
    {
        QFile f(content);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("Message-Id: <xds-big@example.jp>\r\nDate: Fri, 11 Dec 2026 10:00:00 +0900\r\n"
                "From: sender@example.jp\r\nSubject: big\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
                "--b\r\nContent-Type: text/plain\r\n\r\nbig one\r\n--b\r\n"
                "Content-Type: application/octet-stream; name=big.bin\r\nContent-Transfer-Encoding: base64\r\n\r\n");
        const QByteArray line = QByteArray(76, 'A') + "\r\n";
        for (int i = 0; i < 100 * 1024 * 1024 / 78; ++i)
            f.write(line);
        f.write("--b--\r\n");
    }
    auto w = open();
    const bool measured = resetPeakRss();
    const qint64 before = peakRssKb();
    const QString out = dragPromise(*w, "big.eml", 'S', content);
    const qint64 grown = peakRssKb() - before;
    QVERIFY2(out.contains("finished"), qPrintable(out));
    const QString arrived = env->individual() + "/mail_dat/big.eml";
    QCOMPARE(QFileInfo(arrived).size(), QFileInfo(content).size());
    QFile a(arrived), b(content);
    QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    while (!a.atEnd())
        QVERIFY(a.read(1 << 20) == b.read(1 << 20));
    // Shown, with the hidden text copy cut to the message's first part.
    QCOMPARE(w->session().shown().DisplayedFile, arrived);
    QVERIFY(w->session().shown().MemoPartial);
    QVERIFY(w->messagePage().fileTextMemo->document()->characterCount() < 9 * 1024 * 1024);
    // The arrival itself added no copy of the message to this process.
    if (!measured || before < 0)
        QSKIP("the peak memory mark cannot be reset here: the copy arrived whole, its memory is not measured");
    QVERIFY2(grown < 100 * 1024, qPrintable(QString("peak grew by %1 kB").arg(grown)));
}

void TstDesktop::secondStartHandsOverItsFiles()
{
    // This window holds the claim, as the first start does.
    auto w = open();
    SingleInstance first;
    QVERIFY(first.claim());
    QObject::connect(&first, &SingleInstance::filesRequested, &w->intake(), &IntakeController::openMessageFiles);
    const QString file = env->root() + "/handed.eml";
    TestEnv::writeFile(file, message("handed", "二度目の起動から\r\n"));
    QProcess second;
    second.setProcessEnvironment([&] {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        for (const QString &kv : env->environment())
            e.insert(kv.section('=', 0, 0), kv.section('=', 1));
        e.insert("QT_QPA_PLATFORM", "offscreen");
        return e;
    }());
    second.start(QStringLiteral(QUERNAL_BIN_DIR "/Quernal"), {file});
    QVERIFY(second.waitForStarted());
    QTRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, 20000);
    QCOMPARE(second.exitCode(), 0);
    QTRY_COMPARE(part<QTextEdit>(*w, "Editor")->toPlainText(), QString("二度目の起動から"));
    QCOMPARE(w->session().shown().DisplayedFile, file);
    first.release();
}

void TstDesktop::thunderbirdsFileListIsTakenIn()
{
    // What Thunderbird puts on a drag of several messages: files it wrote,
    // marked by its item list. A file manager's list lacks the mark.
    QStringList paths;
    for (int i = 1; i <= 2; ++i) {
        const QString dir = env->root() + QString("/dnd_file-%1").arg(i);
        QDir().mkpath(dir);
        paths << dir + QString("/Test message %1.eml").arg(i);
        TestEnv::writeFile(paths.last(), message(QByteArray("tb") + QByteArray::number(i), "本文\r\n"));
    }
    QMimeData fileManager;
    fileManager.setUrls({QUrl::fromLocalFile(paths[0])});
    QVERIFY(!MozillaMessageFiles::offers(&fileManager));
    QVERIFY(!IntakeController::offersMessages(&fileManager));
    QMimeData thunderbird;
    thunderbird.setUrls({QUrl::fromLocalFile(paths[0]), QUrl::fromLocalFile(paths[1])});
    thunderbird.setData("application/x-moz-internal-item-list", QByteArray());
    QVERIFY(IntakeController::offersMessages(&thunderbird));
    MozillaMessageFiles files(&thunderbird);
    QCOMPARE(files.count(), 2);
    QCOMPARE(files.name(1), QString("Test message 2.eml"));
    auto w = open();
    prompt.answers.enqueue(Prompt::Answer::No);
    prompt.answers.enqueue(Prompt::Answer::No);
    w->intake().takeDroppedMessages(files);
    // One .eml each in the working folder, the registration question for each.
    for (int i = 1; i <= 2; ++i)
        QCOMPARE(TestEnv::readFile(env->individual() + QString("/mail_dat/Test message %1.eml").arg(i)),
                 TestEnv::readFile(paths[i - 1]));
    QCOMPARE(prompt.shown.size(), 2);
    QVERIFY(prompt.shown[0].text.contains("Test message 1.eml"));
    QVERIFY(prompt.shown[1].text.contains("Test message 2.eml"));
}

void TstDesktop::realThunderbirdDrags()
{
    const QString thunderbird = QStandardPaths::findExecutable("thunderbird");
    const QString xdotool = QStandardPaths::findExecutable("xdotool");
    if (!g_onX || thunderbird.isEmpty() || xdotool.isEmpty() || !SessionBus::available())
        QSKIP("needs Xvfb, thunderbird, xdotool and dbus-daemon");
    // A throw-away profile whose local Inbox holds three messages.
    const QString profile = env->root() + "/tb";
    const QString folder = profile + "/Mail/Local Folders";
    QDir().mkpath(folder);
    QByteArray mbox;
    for (int i = 1; i <= 3; ++i)
        mbox += QString("From - Thu Dec 10 09:3%1:00 2026\nX-Mozilla-Status: 0001\nX-Mozilla-Status2: 00000000\n"
                        "Message-ID: <tb%1@example.jp>\nDate: Thu, 10 Dec 2026 09:3%1:00 +0900\n"
                        "From: Sender %1 <s%1@example.jp>\nTo: me@example.jp\nSubject: Test message %1\n"
                        "Content-Type: text/plain; charset=utf-8\n\nBody of message %1\n\n")
                    .arg(i)
                    .toUtf8();
    TestEnv::writeFile(folder + "/Inbox", mbox);
    TestEnv::writeFile(profile + "/user.js", TestEnv::readFile(QUERNAL_TEST_DATA "/thunderbird-user.js") +
                                                 "user_pref(\"mail.server.server1.directory\", \"" +
                                                 folder.toUtf8() + "\");\n");
    // Thunderbird hands its remote commands over the session bus: one of our own.
    SessionBus bus;
    QProcess tb;
    tb.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment tbEnv = QProcessEnvironment::systemEnvironment();
    tbEnv.insert("HOME", env->root());
    tbEnv.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromUtf8(bus.waitForAddress()));
    tb.setProcessEnvironment(tbEnv);
    // In a process group of its own: its helpers are ended with it, and
    // nothing this test did not start.
    tb.setChildProcessModifier([] { ::setpgid(0, 0); });
    tb.start(thunderbird, {"--profile", profile, "--no-remote"});
    QVERIFY(tb.waitForStarted());
    const pid_t group = pid_t(tb.processId());
    auto stop = qScopeGuard([&] { ProcessGroup::end(group, &tb); });
    auto xdo = [&](const QStringList &args) {
        TestEnv::CliOptions o;
        o.timeoutMs = 30000;
        return QString::fromUtf8(TestEnv::runProgram(xdotool, args, o).out).trimmed();
    };
    auto click = [&](int x, int y) { xdo({"mousemove", QString::number(x), QString::number(y), "click", "1"}); };
    // Waits, drawing and answering meanwhile, until `ready` holds or `ms` is up.
    auto waitFor = [](const std::function<bool()> &ready, int ms) {
        QElapsedTimer t;
        t.start();
        while (!ready()) {
            if (t.elapsed() > ms)
                return false;
            QTest::qWait(100);
        }
        return true;
    };
    QString tbWindow;
    auto title = [&] { return tbWindow.isEmpty() ? QString() : xdo({"getwindowname", tbWindow}); };
    QVERIFY2(waitFor([&] { return !(tbWindow = xdo({"search", "--name", "Mozilla Thunderbird"}).section('\n', 0, 0)).isEmpty(); },
                     120000),
             "Thunderbird did not open its window");
    // Its first page is up once the title names the account.
    QVERIFY2(waitFor([&] { return title().contains("me@example.jp - "); }, 120000), qPrintable(title()));
    // Our window beside Thunderbird's lists (no window manager: placed as asked).
    auto w = newWindow();
    w->move(600, 80);
    w->resize(650, 700);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    const QPoint drop = part<QWidget>(*w, "Panel1")->mapToGlobal(part<QWidget>(*w, "Panel1")->rect().center());
    // The screen as Thunderbird drew it: its selected rows are tinted blue,
    // the folder pane's empty rows plain.
    auto pixel = [](int x, int y) {
        return QGuiApplication::primaryScreen()->grabWindow(0, x, y, 1, 1).toImage().pixelColor(0, 0);
    };
    auto rowSelected = [&](int y) {
        const QColor c = pixel(300, y + 15);
        return c.blue() > c.red() + 8;
    };
    // Something drawn in the folder pane's row at `y` (an icon where it is `x`).
    auto drawnAt = [&](int x, int y) {
        const QColor empty = pixel(200, 600);
        for (int dx = -6; dx <= 6; dx += 2)
            if (pixel(x + dx, y) != empty)
                return true;
        return false;
    };
    auto inboxShown = [&] { return drawnAt(95, 169); };
    // The account's page and the folder pane with its two accounts' rows
    // where they are looked for: Thunderbird has laid out its first page.
    QVERIFY2(waitFor([&] {
                 return title().contains("me@example.jp - ") && drawnAt(79, 113) && drawnAt(79, 141);
             },
             120000),
             qPrintable(title()));
    // Open the local Inbox: unfold "Local Folders" (once it is drawn unfolded
    // it stays so), then pick its Inbox until the title says so. Anything
    // else opened stops at once: clicks at places meant for other things
    // would go on at random.
    QVERIFY2(waitFor([&] {
                 const QString now = title();
                 if (!now.contains("me@example.jp - ") && !now.startsWith("Inbox - "))
                     return true;
                 if (!inboxShown()) {
                     click(59, 141);
                     waitFor(inboxShown, 5000);
                 }
                 click(150, 169);
                 return waitFor([&] { return title().startsWith("Inbox - "); }, 5000);
             },
             120000) && title().startsWith("Inbox - "),
             qPrintable(title()));
    // Picks the row at `from` (and with shift the rows down to `to`) until
    // each of `rows` is shown selected.
    auto pick = [&](int from, int to, const QList<int> &rows) {
        return waitFor([&] {
            click(380, from);
            if (!waitFor([&] { return rowSelected(from); }, 5000))
                return false;
            if (to != from)
                xdo({"keydown", "shift", "mousemove", "380", QString::number(to), "click", "1", "keyup", "shift"});
            return waitFor([&] { return std::all_of(rows.begin(), rows.end(), rowSelected); }, 5000);
        }, 60000);
    };
    // A drag from a row onto the message panel, let go only once the drag
    // has reached our window.
    struct DragSeen : QObject
    {
        bool seen = false;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::DragEnter || e->type() == QEvent::DragMove)
                seen = true;
            return false;
        }
    };
    // Thunderbird may miss the start of a drag on a busy machine: a drag
    // that has not reached the window is let go, the rows picked again
    // (`pickRows`) and the drag made again.
    auto drag = [&](int fromY, const std::function<bool()> &pickRows) {
        DragSeen seen;
        qApp->installEventFilter(&seen);
        const auto removeFilter = qScopeGuard([&] { qApp->removeEventFilter(&seen); });
        for (int attempt = 0; attempt < 4 && !seen.seen; ++attempt) {
            if (!pickRows())
                return false;
            xdo({"mousemove", "380", QString::number(fromY), "mousedown", "1"});
            for (int x : {384, 390, 400, 450, 550, 700, drop.x() - 50})
                xdo({"mousemove", QString::number(x), QString::number(x < 400 ? fromY : drop.y())});
            int step = 0;
            waitFor([&] {
                xdo({"mousemove", QString::number(drop.x() - (++step % 2) * 4), QString::number(drop.y())});
                return seen.seen;
            }, 30000);
            xdo({"mousemove", QString::number(drop.x()), QString::number(drop.y())});
            QCoreApplication::processEvents();
            xdo({"mouseup", "1"});
        }
        return seen.seen;
    };
    // What the screen showed when a step failed, in the message (and as a
    // picture where QUERNAL_SCREENSHOTS names a folder).
    auto screen = [&](const char *what) {
        const QString dir = qEnvironmentVariable("QUERNAL_SCREENSHOTS");
        if (!dir.isEmpty())
            QGuiApplication::primaryScreen()->grabWindow(0).save(dir + "/thunderbird-drag.png");
        const QColor c = pixel(300, 215);
        return QString("%1; title \"%2\", row 2 at (300,215) %3").arg(what, title(), c.name());
    };
    QVERIFY2(drag(200, [&] { return pick(200, 200, {200}); }),
             qPrintable(screen("Thunderbird's drag never reached the window")));
    const QString arrived = env->individual() + "/mail_dat/Test message 2.eml";
    QTRY_VERIFY_WITH_TIMEOUT(w->session().shown().DisplayedFile == arrived, 60000);
    QCOMPARE(part<QTextEdit>(*w, "Editor")->toPlainText(), QString("Body of message 2"));
    QVERIFY(prompt.shown.isEmpty());
    // All three at once: one file each, the registration question for each.
    for (int i = 0; i < 3; ++i)
        prompt.answers.enqueue(Prompt::Answer::No);
    QVERIFY2(drag(200, [&] { return pick(124, 274, {124, 200, 274}); }),
             qPrintable(screen("Thunderbird's drag never reached the window")));
    QTRY_COMPARE_WITH_TIMEOUT(prompt.shown.size(), 3, 60000);
    for (int i = 1; i <= 3; ++i)
        QVERIFY(QFileInfo::exists(env->individual() + QString("/mail_dat/Test message %1.eml").arg(i)));
}

int main(int argc, char **argv)
{
    // An X server of the test's own: the drops travel as real X events.
    std::unique_ptr<XServer> x;
    if (XServer::available()) {
        x = std::make_unique<XServer>("1280x900x24", 80);
        if (x->waitForStarted()) {
            x->waitUntilReady(5000);
            x->useAsDisplay();
            qputenv("QT_QPA_PLATFORM", "xcb");
            g_onX = true;
        }
    }
    PrepareWebEngine();
    QApplication app(argc, argv);
    TstDesktop t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_desktop.moc"
