// Sending through a mail client: the compose argument as Thunderbird reads
// it (a stand-in that parses it the same way), the run's checks and counts,
// the client choice, and one bulk run through the real Thunderbird under Xvfb.
#include "BulkMailerRun.h"
#include "IniFile.h"
#include "MimeReader.h"
#include "ProcessGroup.h"
#include "ScriptedPrompt.h"
#include "SmtpServer.h"
#include "TFrmQuernal.h"
#include "WindowParts.h"
#include "TMailSenderView.h"
#include "TestEnv.h"
#include "ThunderbirdCompose.h"
#include "ThunderbirdSender.h"
#include "WindowFixture.h"
#include "X11Keys.h"
#include "XServer.h"

#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <QUrl>
#include <QtTest>

namespace {

// Thunderbird's reading of a -compose argument: commas split fields unless
// inside a quote that follows "="; the first of repeated fields wins; a value
// in single quotes is taken raw, any other is URI-decoded.
QMap<QString, QString> parseCompose(const QString &arg)
{
    // The first pass copies the argument into data, turning each field-separating comma into sep
    // so the split below cannot cut a quoted value: "to='a,b',subject=x" keeps the comma inside
    // the quotes and becomes "to='a,b'", sep, "subject=x".
    QString data;
    QChar quote, prev;
    // Character 1 marks the field breaks; a value that itself held this character would be split
    // there as well.
    const QChar sep(1);
    // prev is set in the loop's step, so it is always the character before c, and null for the
    // first one.
    for (int i = 0; i < arg.size(); prev = arg[i], ++i) {
        const QChar c = arg[i];
        const QChar next = i + 1 < arg.size() ? arg[i + 1] : QChar();
        // An open quote closes only on its own mark followed by a comma or the end, so a mark
        // inside a value, as in subject='it's', stays part of it.
        if (!quote.isNull() && c == quote && (next == u',' || next.isNull())) {
            quote = QChar();
            data += c;
        } else if ((c == u'\'' || c == u'"') && prev == u'=') {
            if (quote.isNull())
                quote = c;
            data += c;
        } else if (c == u',') {
            // Only a comma outside quotes separates fields; inside a quote it stays in the value.
            data += quote.isNull() ? sep : c;
        } else {
            data += c;
        }
    }
    QMap<QString, QString> args;
    const QStringList pairs = data.split(sep);
    // Walking the pairs from last to first and assigning each means an earlier field overwrites a
    // later one of the same name: "to=a,to=b" ends with to=a.
    for (qsizetype i = pairs.size() - 1; i >= 0; --i) {
        const qsizetype pos = pairs[i].indexOf(u'=');
        // A pair with no "=" names no field and is dropped.
        if (pos < 0)
            continue;
        const QString name = pairs[i].left(pos);
        QString value = pairs[i].mid(pos + 1);
        // A single-quoted value loses its quotes and nothing else, so "%2C" in it stays as
        // written; the size check keeps a lone "'" from being cut with a negative length.
        if (value.startsWith(u'\'') && value.endsWith(u'\'') && value.size() >= 2) {
            args[name] = value.mid(1, value.size() - 2);
        } else {
            // A double-quoted value loses its quotes and is then URI-decoded like an unquoted one.
            if (value.startsWith(u'"') && value.endsWith(u'"') && value.size() >= 2)
                value = value.mid(1, value.size() - 2);
            args[name] = QUrl::fromPercentEncoding(value.toUtf8());
        }
    }
    return args;
}

// Recipients of an address list: commas outside quotes and angle brackets.
QStringList recipients(const QString &list)
{
    // Splits on commas outside double quotes and angle brackets: "\"Yamada, Taro\" <y@x>, b@x"
    // gives two entries.
    QStringList out;
    QString cur;
    bool inQuote = false;
    int angle = 0;
    for (int i = 0; i < list.size(); ++i) {
        const QChar c = list[i];
        // Inside a quote a backslash and the character after it are copied as a pair, so an
        // escaped quote does not end the quoted name.
        if (inQuote && c == u'\\' && i + 1 < list.size()) {
            cur += c;
            cur += list[++i];
            continue;
        }
        // Quote marks and brackets only change the state; they are still added to the entry below,
        // since only a separating comma is left out.
        if (c == u'"')
            inQuote = !inQuote;
        else if (!inQuote && c == u'<')
            ++angle;
        else if (!inQuote && c == u'>')
            --angle;
        // An entry is pushed at its comma even when empty, so ",a" gives an empty first entry;
        // only the text after the last comma is checked for emptiness.
        if (c == u',' && !inQuote && angle == 0) {
            out << cur.trimmed();
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.trimmed().isEmpty())
        out << cur.trimmed();
    return out;
}

// The attachment field as Thunderbird splits it into files.
QStringList attachmentFiles(const QString &value)
{
    QString v = value;
    if (v.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
        v.replace(QRegularExpression(QStringLiteral(",(?!file:)"), QRegularExpression::CaseInsensitiveOption),
                  QStringLiteral("%2C"));
    QStringList files;
    for (const QString &u : v.split(u','))
        files << QUrl(u).toLocalFile();
    return files;
}

} // namespace

class TstMailer : public QObject
{
    Q_OBJECT
private slots:
    // Each row gives a display name and a subject, and the "to" field expected once the argument
    // is parsed.
    void composeArgumentKeepsEveryFieldItsOwn_data();
    void composeArgumentKeepsEveryFieldItsOwn();
    void attachmentsStayWholeFiles();
    void runChecksInItsOrder();
    void runLeavesOutMissingFilesAndCountsFailures();
    void runStopsAfterTheMessageInFlight();
    void clientChoice();
    void keysGoOnlyToThunderbird();
    void waylandIsRefused();
    void realThunderbird();
};

void TstMailer::composeArgumentKeepsEveryFieldItsOwn_data()
{
    QTest::addColumn<QString>("toName");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("to");
    // With no display name the address itself is quoted as the name.
    QTest::newRow("no display name: the address as the name") << "" << "s" << "\"y@x\" <y@x>";
    QTest::newRow("a comma in the name: one recipient") << "Yamada, Taro" << "s" << "\"Yamada, Taro\" <y@x>";
    QTest::newRow("quotes and brackets in the name")
        << "a\"b <evil@x>, c" << "s" << "\"a\\\"b <evil@x>, c\" <y@x>";
    // The subject tries to close its quote and add fields of its own; it must come back whole, and
    // the field set must stay the same five.
    QTest::newRow("a subject that tries to add a field")
        << "Taro" << "hi',attachment='/etc/passwd',to='evil@x" << "\"Taro\" <y@x>";
    QTest::newRow("japanese") << "山田 太郎" << "ご案内〜のお知らせ" << "\"山田 太郎\" <y@x>";
}

void TstMailer::composeArgumentKeepsEveryFieldItsOwn()
{
    QFETCH(QString, toName);
    QFETCH(QString, subject);
    // The sender's name holds a comma and the body path a space and a comma, both of which must
    // survive the argument.
    ThunderbirdMail m{"差出人, 本社", "me@x", "y@x", toName, subject, {}};
    const QString arg = ComposeArgument(m, "/tmp/run dir/body,1.txt");
    const auto f = parseCompose(arg);
    // QMap keys come sorted, so the list is alphabetical; exactly these five means nothing was
    // added, and no attachment field appears for an empty list.
    QCOMPARE(f.keys(), (QStringList{"format", "from", "message", "subject", "to"}));
    QTEST(f["to"], "to");
    QCOMPARE(recipients(f["to"]).size(), 1);
    QCOMPARE(f["subject"], subject);
    QCOMPARE(f["from"], QString("\"差出人, 本社\" <me@x>"));
    QCOMPARE(f["message"], QString("/tmp/run dir/body,1.txt"));
    QCOMPARE(f["format"], QString("text"));
}

void TstMailer::attachmentsStayWholeFiles()
{
    // One name holds a comma, one a space and non-ASCII text, and one the ",file:" that the split
    // above treats as a new URL.
    ThunderbirdMail m{"n", "me@x", "y@x", "", "s", {"/tmp/a,b.pdf", "/tmp/資料 1.xlsx", "/tmp/x,file:y.txt"}};
    const auto f = parseCompose(ComposeArgument(m, "/tmp/b.txt"));
    QCOMPARE(attachmentFiles(f["attachment"]), (QStringList{"/tmp/a,b.pdf", "/tmp/資料 1.xlsx", "/tmp/x,file:y.txt"}));
}

namespace {

struct MailerRecorder
{
    QList<ThunderbirdMail> mails;
    QStringList bodies;
};

// Both pauses are zero and each send is recorded and reported as sent; rec is captured by
// reference and must outlive the run.
BulkMailerRun recordingRun(MailerRecorder &rec)
{
    BulkMailerRun run;
    run.thunderbirdPauseMs = 0;
    run.outlookPauseMs = 0;
    run.sendThunderbird = [&rec](const ThunderbirdMail &m, const QString &body, bool *) {
        rec.mails << m;
        rec.bodies << body;
        return SendResult{true, {}};
    };
    return run;
}

} // namespace

void TstMailer::runChecksInItsOrder()
{
    TestEnv env;
    const QString tb = env.root() + "/thunderbird";
    TestEnv::writeFile(tb, "#!/bin/sh\n");
    MailerRecorder rec;
    BulkMailerRun run = recordingRun(rec);
    int asked = 0;
    // Declining the empty-subject question stops the run without a refusal text; asked counts how
    // often it is put.
    run.confirmEmptySubject = [&] { ++asked; return false; };
    BulkMailerRun::Input in;
    in.thunderbirdPath = "Dummy Data";
    // "Dummy Data" stops the run before anything else is looked at.
    QCOMPARE(run.run(in).refusal, QString("Thunderbird.exeのパス設定をしてください"));
    in.thunderbirdPath = env.root() + "/missing";
    QCOMPARE(run.run(in).refusal, QString("Thunderbird.exeのパス設定をしてください"));
    in.thunderbirdPath = tb;
    // Each call to run starts its checks again from the top, so the same input is run twice to
    // read both results.
    QVERIFY(!run.run(in).started);          // empty body: silent
    QCOMPARE(run.run(in).refusal, QString());
    in.body = "b";
    QVERIFY(!run.run(in).started);          // empty subject asked (before the sender)
    QCOMPARE(asked, 1);
    in.subject = "s";
    QCOMPARE(run.run(in).refusal, QString());   // no sender address: silent
    in.senderEntry = "me@x";
    QCOMPARE(run.run(in).refusal, QString("送信先アドレスが選択されていません"));
    // With neither entry marked the run starts but sends nothing, and the closing text is the
    // plain completion.
    in.entries = {{"a@x", false}, {"b@x", false}};
    const auto none = run.run(in);
    QVERIFY(none.started);
    QCOMPARE(none.sent, 0);
    QCOMPARE(BulkMailerRun::finalText(none), QString("送信完了しました"));
}

void TstMailer::runLeavesOutMissingFilesAndCountsFailures()
{
    TestEnv env;
    const QString tb = env.root() + "/thunderbird";
    TestEnv::writeFile(tb, "#!/bin/sh\n");
    const QString second = env.root() + "/second.pdf";
    TestEnv::writeFile(second, "x");
    MailerRecorder rec;
    BulkMailerRun run = recordingRun(rec);
    QStringList statuses;
    run.status = [&](const QString &t) { statuses << t; };
    // The recording sender is kept so ordinary addresses are passed on to it.
    auto ok = run.sendThunderbird;
    run.sendThunderbird = [&](const ThunderbirdMail &m, const QString &body, bool *shown) {
        // c@x fails after its window was shown, d@x without; both count as failures, but only
        // d@x's error reaches the closing text.
        if (m.toAddress == "c@x") {
            *shown = true;
            return SendResult{false, "shown already"};
        }
        if (m.toAddress == "d@x")
            return SendResult{false, "window never came"};
        return ok(m, body, shown);
    };
    BulkMailerRun::Input in;
    in.thunderbirdPath = tb;
    in.fromName = "差出人";
    in.senderEntry = "\"差出人\" <me@x>";
    in.subject = "件名～";
    in.body = "[$ToName] 様 ～";
    // Five entries, the last unmarked and the sender's own address.
    in.entries = {{"a@x", true}, {"\"乙\" <b@x>", true}, {"c@x", true}, {"d@x", true}, {"me@x", false}};
    // The first attachment's file does not exist; only the second reaches the mails.
    in.attachments = {{"first.pdf", env.root() + "/gone.pdf"}, {"second.pdf", second}};
    const auto o = run.run(in);
    // The counter runs over all five entries, and an entry with a display name is shown by that
    // name.
    QCOMPARE(statuses.first(), QString("メール送信中(1/5) TO:a@x"));
    QCOMPARE(statuses[1], QString("メール送信中(2/5) TO:乙"));
    // Only a@x and b@x are recorded: c@x and d@x fail before reaching the recorder, and me@x is
    // unmarked.
    QCOMPARE(rec.mails.size(), 2);   // no own copy on this path
    QCOMPARE(rec.mails[0].attachments, QStringList{second});
    // The full-width tilde in subject and body comes out as a wave dash.
    QCOMPARE(rec.mails[0].subject, QString("件名〜"));
    // [$ToName] becomes the display name, or the address when there is none.
    QCOMPARE(rec.bodies[0], QString("a@x 様 〜"));
    QCOMPARE(rec.bodies[1], QString("乙 様 〜"));
    QCOMPARE(o.sent, 2);
    QCOMPARE(o.failures.size(), 2);
    const QString text = BulkMailerRun::finalText(o);
    QVERIFY(text.contains("2 件") && text.contains("c@x") && text.contains("d@x"));
    QVERIFY(text.contains("window never came"));
    QVERIFY(!text.contains("shown already"));
}

// 中止 in the wait before the third: two went to the client, the rest not,
// and the status line and the closing box say so (a failure before it too).
void TstMailer::runStopsAfterTheMessageInFlight()
{
    TestEnv env;
    const QString tb = env.root() + "/thunderbird";
    TestEnv::writeFile(tb, "#!/bin/sh\n");
    MailerRecorder rec;
    BulkMailerRun run = recordingRun(rec);
    QStringList statuses;
    run.status = [&](const QString &t) { statuses << t; };
    int pauses = 0;
    // pause returns true twice and false on its third call. With three calls and one message
    // recorded, a pause comes before each message: a@x after the first, b@x's failure after the
    // second, and the third's false stops before c@x.
    run.pause = [&](int) { return ++pauses < 3; };
    auto ok = run.sendThunderbird;
    run.sendThunderbird = [&](const ThunderbirdMail &m, const QString &body, bool *shown) {
        if (m.toAddress == "b@x")
            return SendResult{false, "window never came"};
        return ok(m, body, shown);
    };
    BulkMailerRun::Input in;
    in.thunderbirdPath = tb;
    in.senderEntry = "me@x";
    in.subject = "s";
    in.body = "b";
    in.entries = {{"a@x", true}, {"b@x", true}, {"c@x", true}, {"d@x", true}};
    const auto o = run.run(in);
    QVERIFY(o.stopped);
    QCOMPARE(pauses, 3);
    QCOMPARE(rec.mails.size(), 1);
    QCOMPARE(o.sent, 1);
    QCOMPARE(o.failures.size(), 1);
    QCOMPARE(statuses.last(), QString("メール送信中止 (1 件送信しました、全 4 件)"));
    const QString text = BulkMailerRun::finalText(o);
    QVERIFY2(text.startsWith("送信を中止しました\r\n1 件送信しました (全 4 件)\r\n\r\n送信できなかった宛先が 1 件あります:\r\nb@x"),
             qPrintable(text));
}

void TstMailer::clientChoice()
{
    WindowFixture fixture(WindowFixture::Home::WithFolder);
    TestEnv &home = *fixture.env;
    ScriptedPrompt &prompt = fixture.prompt;
    // The ini starts with MailerIndx 0 and an account, so the window's own choice is what the file
    // holds afterwards.
    TestEnv::writeFile(home.individual() + "/Quernal.ini",
                       "[Connection]\r\nMailerIndx=0\r\nExchangerAccount=acct\r\n");
    {
        TFrmQuernal w(QStringList{}, home.programDir());
        TMailSenderView *v = w.bulkMail().view();
        QCOMPARE(v->sendByMailerButton->text(), QString("メーラーから送信 "));
        QCOMPARE(v->RadioOutlook->text(), QString("Outolook365"));
        // No Outlook here: the choice is off, with the reason, and Thunderbird is used.
        QVERIFY(!v->RadioOutlook->isEnabled());
        QVERIFY(!v->RadioOutlook->toolTip().isEmpty());
        QVERIFY(v->RadioThunderbird->isChecked());
        QVERIFY(!v->exchangerAccountEdit->isEnabled());
        QCOMPARE(v->exchangerAccountEdit->text(), QString("acct"));
        QVERIFY(prompt.shown.isEmpty());
        // Emptying the account field chooses Thunderbird.
        v->exchangerAccountEdit->clear();
        QVERIFY(v->RadioThunderbird->isChecked());
        QVERIFY(!v->exchangerAccountEdit->isEnabled() && !v->exchangerAccountLabel->isEnabled());
        // Clearing the field sets MailerIndx to 1, while ExchangerAccountStr keeps "acct".
        QCOMPARE(v->MailerIndx, 1);
        QCOMPARE(v->ExchangerAccountStr, QString("acct"));
        // The window is closed and destroyed before the ini is read, so what it wrote on the way
        // out is what is checked.
        w.close();
    }
    IniFile ini;
    QVERIFY(ini.load(home.individual() + "/Quernal.ini"));
    QCOMPARE(ini.readInteger("Connection", "MailerIndx", -1), 1);
    QCOMPARE(ini.readString("Connection", "ExchangerAccount", ""), QString("acct"));
}

void TstMailer::keysGoOnlyToThunderbird()
{
    // The launcher below opens an xmessage window over the whole screen; the sender must wait for
    // a compose window, give up, and leave that window active.
    const QString xmessage = QStandardPaths::findExecutable("xmessage");
    if (!XServer::available() || xmessage.isEmpty())
        QSKIP("Xvfb or xmessage is not installed");
    TestEnv env;
    XServer x("800x600x24", 70);
    const int display = x.display();
    QVERIFY(x.waitForStarted());
    // DISPLAY is pointed at the server only once its socket exists.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QString("/tmp/.X11-unix/X%1").arg(display)), 10000);
    x.useAsDisplay();
    // A "Thunderbird" that opens some other program's window under the
    // pointer, in a process group of its own whose id it writes down.
    const QString fake = env.root() + "/thunderbird";
    const QString groups = env.root() + "/groups";
    // Every process group written to the groups file is ended when the test leaves, early returns
    // from a failed check included.
    auto restore = qScopeGuard([&] {
        for (pid_t g : ProcessGroup::readIds(groups))
            ProcessGroup::end(g);
    });
    // setsid puts xmessage in a session and group of its own, and $! is written to the groups file
    // for the guard above.
    TestEnv::writeFile(fake, QString("#!/bin/sh\nsetsid '%1' -geometry 800x600+0+0 'not a compose window' &\n"
                                     "echo $! >> '%2'\n")
                                 .arg(xmessage, groups)
                                 .toUtf8());
    // Owner-only read, write and execute, so the sender can start the script.
    QFile::setPermissions(fake, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    ThunderbirdSender tb;
    tb.program = fake;
    tb.startPauseMs = 200;
    tb.windowTimeoutMs = 3000;
    // The pause runs the event loop and never asks to stop, so only the three-second window wait
    // ends the send.
    tb.pause = [](int ms) { QTest::qWait(ms); return true; };
    QStringList statuses;
    tb.status = [&](const QString &t) { statuses << t; };
    const SendResult r = tb.send({"n", "me@x", "y@x", "", "s", {}}, env.root() + "/body.txt");
    QVERIFY(!r.ok);
    QCOMPARE(r.error, QString("Thunderbird のメール作成ウィンドウが前面に出ませんでした"));
    // The status names the recipient's display name, empty in this mail.
    QCOMPARE(statuses.first(), QString("送信中 To:"));   // the name passed in, empty here
    const auto active = X11Keys::activeWindow();
    QVERIFY(active);
    QCOMPARE(active->wmClass, QString("Xmessage"));
}

void TstMailer::waylandIsRefused()
{
    // Whether the variable was set, and its value, are kept so it is restored or unset before the
    // checks, and a failing check cannot leave it set to wayland.
    const bool had = qEnvironmentVariableIsSet("XDG_SESSION_TYPE");
    const QByteArray old = qgetenv("XDG_SESSION_TYPE");
    qputenv("XDG_SESSION_TYPE", "wayland");
    ThunderbirdSender tb;
    tb.program = "/bin/true";
    const SendResult r = tb.send({"n", "me@x", "y@x", "", "s", {}}, "/tmp/none.txt");
    if (had)
        qputenv("XDG_SESSION_TYPE", old);
    else
        qunsetenv("XDG_SESSION_TYPE");
    QVERIFY(!r.ok);
    QVERIFY(r.error.contains("Wayland"));
}

void TstMailer::realThunderbird()
{
    const QString thunderbird = QStandardPaths::findExecutable("thunderbird");
    if (thunderbird.isEmpty() || !XServer::available())
        QSKIP("thunderbird or Xvfb is not installed: the stand-in cases above cover the argument");
    TestEnv env;
    // A display of our own, with no window manager: the keyboard follows the pointer.
    XServer x("1280x1024x24", 90);
    const int display = x.display();
    QVERIFY(x.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QString("/tmp/.X11-unix/X%1").arg(display)), 10000);
    x.useAsDisplay();
    // Each start of Thunderbird through the wrapper below leads a process
    // group of its own and writes its id down; those groups end with the test.
    const QString groups = env.root() + "/groups";
    auto restore = qScopeGuard([&] {
        for (pid_t g : ProcessGroup::readIds(groups))
            ProcessGroup::end(g);
    });
    // A local SMTP server on a free port receives what Thunderbird sends.
    const int port = SmtpServer::freePort();
    SmtpServer server(env.root(), port, SmtpServer::Mode::Plain);
    QVERIFY2(server.started(), qPrintable(server.why()));
    // Thunderbird hands its remote commands over the session bus: one of our own.
    SessionBus bus;
    QVERIFY(bus.waitForStarted());
    QVERIFY(bus.waitForReadyRead(10000));
    bus.useAsSessionBus();
    // A throw-away profile whose outgoing server is the one above.
    const QString profile = env.root() + "/profile";
    QFile prefsFile(QString(QUERNAL_TEST_DATA "/thunderbird-user.js"));
    QVERIFY(prefsFile.open(QIODevice::ReadOnly));
    // The profile's preferences come from the test data with the port they name replaced by the
    // one chosen above.
    TestEnv::writeFile(profile + "/user.js", prefsFile.readAll().replace("2525", QByteArray::number(port)));
    const QString wrapper = env.root() + "/thunderbird.sh";
    const QString leader = env.root() + "/thunderbird-group.sh";
    // The wrapper execs setsid on the leader script, so the leader's $$ is its new group's id; the
    // leader records it and execs Thunderbird with HOME in the test root and the throw-away
    // profile, passing every argument on.
    TestEnv::writeFile(wrapper, QString("#!/bin/sh\nexec setsid '%1' \"$@\"\n").arg(leader).toUtf8());
    TestEnv::writeFile(leader, QString("#!/bin/sh\necho $$ >> '%4'\nHOME='%1' exec '%2' --profile '%3' \"$@\"\n")
                                   .arg(env.root(), thunderbird, profile, groups)
                                   .toUtf8());
    for (const QString &script : {wrapper, leader})
        QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The directory name holds a comma and the file name Japanese text, both to survive the
    // compose argument.
    const QString attachment = env.root() + "/files,2024/見積書.txt";
    TestEnv::writeFile(attachment, "attached text\n");

    WindowFixture fixture(WindowFixture::Home::WithFolder);
    ScriptedPrompt &prompt = fixture.prompt;
    auto w = fixture.newWindow();
    TMailSenderView *v = w->bulkMail().view();
    // Only ThdrPath is answered, with the wrapper; every other key gets an empty string.
    v->parameter = [&](const QString &key) { return key == "ThdrPath" ? wrapper : QString(); };
    v->ThunderbirdPauseMs = 200;
    v->senderNameEdit->setText("差出人");
    v->senderAddressEdit->setText("me@example.jp");
    v->subjectEdit->setText("ご案内");
    // The body holds the name placeholder, a comma, quotes and a line shaped like added compose
    // fields, which must arrive as plain text.
    v->MEditor->setPlainText("[$ToName] 様\n一行目, \"引用\"\n',attachment='/etc/passwd',to='evil@example.com'\n");
    // Four addresses, the second unmarked, so three messages are expected in this order.
    v->Addresses.replace({"\"Yamada, Taro\" <yamada@example.jp>", "skip@example.jp", "suzuki@example.jp",
                          "\"佐藤\" <sato@example.jp>"},
                         {true, false, true, true});
    // A missing file comes before the real one; each message must carry only the real file.
    v->Attachments.add(env.root() + "/gone.txt");
    v->Attachments.add(attachment);
    // One Yes is queued for the question the send asks; the last text shown must be the
    // completion.
    prompt.answers.enqueue(Prompt::Answer::Yes);
    v->sendByMailer();
    QVERIFY2(prompt.shown.last().text == QString("送信完了しました"), qPrintable(prompt.texts().join(" | ")));
    QTRY_COMPARE_WITH_TIMEOUT(server.received(), 3, 30000);
    const QStringList expectedTo{"yamada@example.jp", "suzuki@example.jp", "sato@example.jp"};
    const QStringList names{"Yamada, Taro", "suzuki@example.jp", "佐藤"};
    for (int i = 1; i <= 3; ++i) {
        // Each envelope has exactly one recipient, so the comma in "Yamada, Taro" did not split
        // it.
        QCOMPARE(server.envelope(i)["rcpt_tos"].toArray(), QJsonArray{expectedTo[i - 1]});
        MimeReader r;
        QVERIFY(r.loadFromBytes(server.message(i)));
        QCOMPARE(r.subject(), QString("ご案内"));
        // With an attachment the message is multipart, and the body text is its first part.
        const QString body = r.isMultipart() ? r.parts().value(0).bodyText() : r.bodyText();
        QVERIFY2(body.contains(names[i - 1] + " 様"), qPrintable(body));
        QVERIFY2(body.contains("',attachment='/etc/passwd',to='evil@example.com'"), qPrintable(body));
        int files = 0;
        for (const MimePart &p : r.parts())
            if (p.isAttachment) {
                ++files;
                QCOMPARE(p.fileName, QString("見積書.txt"));
                QCOMPARE(p.content(), QByteArray("attached text\n"));
            }
        QCOMPARE(files, 1);
    }
    w->close();
    // The window is released while the server, bus and display it used are still running.
    w.reset();
}

// QTEST_MAIN makes a QApplication, which the widgets of the window tests need.
QTEST_MAIN(TstMailer)
#include "tst_mailer.moc"
