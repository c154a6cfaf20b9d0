// SMTP sending against a real server: TLS by port, the window's run and
// quernal-cli send delivering and naming its failures.
#include "IniFile.h"
#include "MimeReader.h"
#include "PassCode.h"
#include "RtfDocument.h"
#include "ScriptedPrompt.h"
#include "SmtpMail.h"
#include "SmtpServer.h"
#include "TFrmQuernal.h"
#include "MessagePageView.h"
#include "WindowParts.h"
#include "TMailSenderView.h"
#include "TestEnv.h"
#include "WindowFixture.h"

#include <QAction>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTextDocument>
#include <QTextEdit>
#include <QtTest>
#include <unistd.h>

namespace {
// The text a reader shows: the message's own body, or a multipart's first part.
QString textOf(const MimeReader &r)
{
    // For a multipart message the first part's text is used; QList::value(0) yields a
    // default-constructed part when the list is empty, so a multipart with no parts does not index
    // out of range.
    return r.isMultipart() ? r.parts().value(0).bodyText() : r.bodyText();
}
} // namespace

// Each private slot is a Qt Test case, run in declaration order; a slot paired with a _data slot
// runs once per row that the _data slot adds.
class TstSmtpDelivery : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void tlsByPort_data();
    void tlsByPort();
    void windowRunWorksOnASnapshot();
    void windowRunChecksInOrder();
    void unreachableServerIsToldInJapanese();
    void windowRunStopsAfterTheMessageInFlight_data();
    void windowRunStopsAfterTheMessageInFlight();
    void closingAsksWhileSending();
    void cliSendDeliversAndNamesFailures();

private:
    // A shown window of 960×720 on the bulk-mail view's SMTP page, sending
    // to a real server: a@x, b@x, c@x checked, the own copy after them.
    std::unique_ptr<TFrmQuernal> sendingWindow(WindowFixture &fixture, SmtpServer &server);
    // Created once in initTestCase and shared by every case; the certificate, key and the
    // command-line settings folder all live under its root.
    std::unique_ptr<TestEnv> env;
    // Paths filled by makeCertificate; the same certificate doubles as the CA file the client may
    // be given, so a row without it sees the server as untrusted.
    QString cert, key;
    // Decides whether cases needing ports 25, 465 or 587 run or skip.
    bool canBindLowPorts = false;
};

// Runs once before all cases; a failed QVERIFY here fails initTestCase, and Qt Test then runs none
// of the cases.
void TstSmtpDelivery::initTestCase()
{
    env = std::make_unique<TestEnv>();
    QVERIFY(SmtpServer::makeCertificate(env->root(), &cert, &key));
    // Only an effective user id of 0 is taken as able to bind ports below 1024.
    canBindLowPorts = geteuid() == 0;
}

// --- TLS by port against a real server ---

void TstSmtpDelivery::tlsByPort_data()
{
    // Each row gives the port both sides use, the server's TLS mode, whether credentials are sent,
    // whether the certificate is passed as CA file, the expected delivery, the expected TLS flag
    // in the envelope and the expected start of the error.
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("login");
    QTest::addColumn<bool>("caFile");
    QTest::addColumn<bool>("delivered");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QString>("told");   // how a failure begins: what failed, in Japanese
    // Modes travel as int columns and are cast back with SmtpServer::Mode(mode) in tlsByPort.
    const int plain = int(SmtpServer::Mode::Plain), starttls = int(SmtpServer::Mode::StartTls),
              implicit = int(SmtpServer::Mode::Implicit);
    // none is empty because delivering rows never read told; untrusted holds %1 for the server
    // host, filled in tlsByPort.
    const QString none, noStartTls = "サーバーが STARTTLS に応じません",
                        untrusted = "SMTP サーバー %1 の証明書を確かめられないため、送信を中止しました。";
    QTest::newRow("587 STARTTLS with login") << 587 << starttls << true << true << true << true << none;
    // The server offers no STARTTLS on 587: with a password the client refuses rather than send
    // credentials unencrypted, and nothing is delivered.
    QTest::newRow("587 no STARTTLS, a password: refused")
        << 587 << plain << true << true << false << false << noStartTls + "。パスワードを暗号化せずに送らないよう中止しました。";
    // The same server without a password is accepted in plain text, so tls is expected false.
    QTest::newRow("587 no STARTTLS, no password: plain") << 587 << plain << false << true << true << false << none;
    QTest::newRow("25 STARTTLS") << 25 << starttls << false << true << true << true << none;
    // On port 25 a missing STARTTLS is a failure even though no login is asked.
    QTest::newRow("25 without STARTTLS fails") << 25 << plain << false << true << false << false << noStartTls + "。";
    // Port 465 starts TLS at connect time instead of upgrading.
    QTest::newRow("465 implicit TLS with login") << 465 << implicit << true << true << true << true << none;
    QTest::newRow("2525 plain") << 2525 << plain << false << true << true << false << none;
    // Without the CA file the self-signed certificate cannot be verified; STARTTLS and implicit
    // TLS end with the same untrusted text.
    QTest::newRow("self-signed certificate without the CA file")
        << 587 << starttls << true << false << false << false << untrusted;
    QTest::newRow("implicit TLS, untrusted") << 465 << implicit << false << false << false << false << untrusted;
}

void TstSmtpDelivery::tlsByPort()
{
    QFETCH(int, port);
    QFETCH(int, mode);
    QFETCH(bool, login);
    QFETCH(bool, caFile);
    QFETCH(bool, delivered);
    // Ports 25, 465 and 587 need root to bind; the 2525 row always runs.
    if (port < 1024 && !canBindLowPorts)
        QSKIP("ports below 1024 need root; the CI run has it");
    // The server accepts "user"/"pass"; the client sends them only when the row's login is true.
    SmtpServer server(env->root(), port, SmtpServer::Mode(mode), cert, key, "user", "pass");
    QVERIFY2(server.started(), qPrintable(server.why()));
    // Empty user and password mean no login; an empty CA path leaves the self-signed certificate
    // untrusted, as the last two rows expect.
    SmtpSettings s{server.host(), QString::number(port), login ? "user" : "", login ? "pass" : "",
                   caFile ? cert : QString()};
    OutgoingMail m{"差出人", "me@x", "to@x", "件名", "本文", {}};
    // The envelope sender and recipient are passed apart from the composed header bytes.
    const SendResult r = SendSmtpMail(s, "me@x", "to@x", ComposeSmtpMail(m).bytes);
    QCOMPARE(r.ok, delivered);
    // A failed row must leave the server with nothing, so a refusal happens before any message is
    // accepted.
    QCOMPARE(server.received(), delivered ? 1 : 0);
    if (!delivered) {
        // Japanese first, what failed and what to do; the library's words
        // on a line of their own after it.
        QFETCH(QString, told);
        if (told.contains("%1"))
            told = told.arg(server.host());
        QVERIFY2(r.error.startsWith(told), qPrintable(r.error));
        // Text before the first CRLF is the Japanese lead, which must end by telling the user what
        // to do; everything after it is the library's wording, which must be wrapped in
        // parentheses, and size > 2 rules out an empty "()".
        const QString lead = r.error.section("\r\n", 0, 0);
        QVERIFY2(lead.endsWith("ください。"), qPrintable(r.error));
        const QString words = r.error.section("\r\n", 1);
        QVERIFY2(words.startsWith('(') && words.endsWith(')') && words.size() > 2, qPrintable(r.error));
        return;
    }
    // Envelopes and messages are numbered from 1 in arrival order.
    const QJsonObject e = server.envelope(1);
    // QTEST compares with the row's tls column without a separate QFETCH.
    QTEST(e["tls"].toBool(), "tls");
    QCOMPARE(e["login"].toBool(), login);
    QCOMPARE(e["rcpt_tos"].toArray(), QJsonArray{"to@x"});
    MimeReader back;
    // Parsing the delivered bytes back shows the Japanese subject survived header encoding.
    QVERIFY(back.loadFromBytes(server.message(1)));
    QCOMPARE(back.subject(), QString("件名"));
}

// --- the window ---

void TstSmtpDelivery::windowRunWorksOnASnapshot()
{
    WindowFixture fixture(WindowFixture::Home::WithFolder);
    TestEnv &home = *fixture.env;
    ScriptedPrompt &prompt = fixture.prompt;
    auto w = fixture.newWindow();
    TMailSenderView *v = w->bulkMail().view();
    // freePort gives a port nothing listens on yet, so a plain server can bind it without root.
    const int port = SmtpServer::freePort();
    SmtpServer server(home.root(), port, SmtpServer::Mode::Plain);
    QVERIFY2(server.started(), qPrintable(server.why()));
    v->smtpHostEdit->setText(server.host());
    v->smtpPortEdit->setText(QString::number(port));
    v->senderAddressEdit->setText("me@x");
    v->subjectEdit->setText("件名");
    v->MEditor->setPlainText("[$ToName] 様");
    // The second address is unchecked: the first and third are sent, then the sender's own copy,
    // three messages in all.
    v->Addresses.replace({"a@x", "b@x", "c@x"}, {true, false, true});
    // The 50 ms pause between messages keeps sendBySmtp running its event loop long enough for the
    // 20 ms timer to fire mid-run.
    v->SmtpPauseMs = 50;
    v->SmtpComposePauseMs = 0;
    bool lockedDuringRun = false;
    // Fires inside the run: every control that could change the list must be disabled and
    // sending() true; the replacement list that follows must not reach the server, which shows the
    // run works on a copy taken at its start.
    QTimer::singleShot(20, [&] {
        lockedDuringRun = !v->sendBySmtpButton->isEnabled() && !v->deleteAddressButton->isEnabled() && !v->addressList->isEnabled() &&
                          !v->addAddressButton->isEnabled() && v->sending();
        // An edit made while the run waits changes nothing of it.
        v->Addresses.replace({"x@x", "y@x"}, {true, true});
    });
    // Answers the confirmation that opens every run, the first prompt shown.
    prompt.answers.enqueue(Prompt::Answer::Yes);
    v->sendBySmtp();
    QVERIFY(lockedDuringRun);
    QCOMPARE(server.received(), 3);
    QStringList to;
    for (int i = 1; i <= 3; ++i)
        to << server.envelope(i)["rcpt_tos"].toArray().first().toString();
    // Delivery follows list order, with the own copy last.
    QCOMPARE(to, (QStringList{"a@x", "c@x", "me@x"}));
    QCOMPARE(prompt.shown.first().text, QString("[SMTP送信ボタン］がおされました\r\nこのまま処理を続けますか?"));
    QCOMPARE(prompt.shown.last().text, QString("送信完了しました"));
    QCOMPARE(w->messageView().statusText(2), QString("メール送信完了"));
    // Controls are enabled again once the run has ended.
    QVERIFY(v->sendBySmtpButton->isEnabled());
    QVERIFY(v->addressList->isEnabled());
    w->close();
    w.reset();
}

// Nothing listens: the window says in Japanese what failed (libcurl's text
// after it), the bar shows nothing sent, and the status line ends with the outcome.
void TstSmtpDelivery::unreachableServerIsToldInJapanese()
{
    WindowFixture fixture(WindowFixture::Home::WithFolder);
    ScriptedPrompt &prompt = fixture.prompt;
    auto w = fixture.newWindow();
    TMailSenderView *v = w->bulkMail().view();
    v->smtpHostEdit->setText("127.0.0.1");
    // A fresh free port with nothing listening makes each connect fail at once.
    v->smtpPortEdit->setText(QString::number(SmtpServer::freePort()));
    v->senderAddressEdit->setText("me@x");
    v->subjectEdit->setText("件名");
    v->MEditor->setPlainText("本文");
    // Two recipients, the second being the sender's address; the status line counts 2 in all.
    v->Addresses.replace({"a@x", "me@x"}, {true, true});
    v->SmtpPauseMs = 0;
    v->SmtpComposePauseMs = 0;
    prompt.answers.enqueue(Prompt::Answer::Yes);
    v->sendBySmtp();
    const QString text = prompt.shown.last().text;
    QVERIFY2(text.contains("SMTP サーバー 127.0.0.1 (ポート") && text.contains("に接続できません。サーバー名とポート番号を確かめてください。"),
             qPrintable(text));
    // After the lead a new line opens with "(" and the library's text, whose two possible wordings
    // begin with F or C.
    QVERIFY2(text.contains("ください。\r\n(F") || text.contains("ください。\r\n(C"), qPrintable(text));
    // The library's wording must never lead the message or follow a blank line.
    QVERIFY2(!text.startsWith("Failed") && !text.contains("\r\n\r\nFailed"), qPrintable(text));
    QVERIFY2(text.contains("Failed to connect") || text.contains("Couldn't connect"), qPrintable(text));
    // The bar's maximum is set to the run's total before sending, but its value stays 0 as nothing
    // was delivered.
    QCOMPARE(v->sendProgress->value(), 0);
    QVERIFY(v->sendProgress->maximum() > 0);
    QCOMPARE(w->messageView().statusText(2), QString("メール送信失敗 (2 件とも送信できませんでした)"));
    w->close();
    w.reset();
}

std::unique_ptr<TFrmQuernal> TstSmtpDelivery::sendingWindow(WindowFixture &fixture, SmtpServer &server)
{
    // The window is shown and activated so key presses, such as Esc in the stop test, reach it.
    auto w = fixture.newWindow();
    w->resize(960, 720);
    w->show();
    w->activateWindow();
    // An inactive window only warns; cases that send no keys still work.
    if (!QTest::qWaitForWindowActive(w.get()))
        qWarning("window not active");
    // The MLSender action brings the bulk-mail view forward; page index 1 of sendWayPages is the
    // SMTP page.
    w->action("MLSender")->trigger();
    TMailSenderView *v = w->bulkMail().view();
    v->sendWayPages->setCurrentIndex(1);
    v->smtpHostEdit->setText(server.host());
    v->smtpPortEdit->setText(QString::number(server.port()));
    v->senderAddressEdit->setText("me@x");
    v->subjectEdit->setText("件名");
    v->MEditor->setPlainText("[$ToName] 様");
    // Three checked addresses with display names plus the own copy make four messages, as the "全 4
    // 件" status lines read.
    v->Addresses.replace({"\"甲\" <a@x>", "\"乙\" <b@x>", "\"丙\" <c@x>"}, {true, true, true});
    // SmtpPauseMs is left for each caller to set.
    v->SmtpComposePauseMs = 0;
    return w;
}

// 中止 by the button while the first message is in flight, or by Esc in the
// wait before the second: either way the server has exactly the first, and
// the window says so.
void TstSmtpDelivery::windowRunStopsAfterTheMessageInFlight_data()
{
    QTest::addColumn<bool>("byEsc");
    QTest::newRow("中止 while the first is in flight") << false;
    QTest::newRow("Esc in the wait before the second") << true;
}

void TstSmtpDelivery::windowRunStopsAfterTheMessageInFlight()
{
    QFETCH(bool, byEsc);
    WindowFixture fixture(WindowFixture::Home::WithFolder);
    ScriptedPrompt &prompt = fixture.prompt;
    SmtpServer server(fixture.env->root(), SmtpServer::freePort(), SmtpServer::Mode::Plain);
    QVERIFY2(server.started(), qPrintable(server.why()));
    auto w = sendingWindow(fixture, server);
    TMailSenderView *v = w->bulkMail().view();
    // StopWork is the action carrying Esc while a run is active.
    QAction *esc = w->findChild<QAction *>("StopWork");
    QVERIFY(esc);
    // Before a run neither way of stopping is usable.
    QVERIFY(!v->stopSendingButton->isEnabled());
    QVERIFY(!esc->isEnabled());   // Esc is the widgets' while nothing runs
    // The 300 ms wait after the first message gives the Esc posted with a zero delay time to
    // arrive before the second send.
    v->SmtpPauseMs = 300;
    bool stopUsable = false;
    // Replacing smtpTransport lets the test act at the moment a message is sent, while
    // SendSmtpMailWaiting still delivers to the real server.
    v->smtpTransport = [&](const SmtpSettings &s, const QString &from, const QString &to, const QByteArray &bytes) {
        stopUsable = v->stopSendingButton->isEnabled() && esc->isEnabled();
        // Stop is clicked before the send, yet this message still goes out: stopping takes effect
        // only between messages, as the count of one on the server shows.
        if (!byEsc)
            v->stopSendingButton->click();
        const SendResult r = SendSmtpMailWaiting(s, from, to, bytes);
        // Esc reaches the window in the wait that follows.
        if (byEsc)
            QTimer::singleShot(0, w.get(), [&] { QTest::keyClick(w.get(), Qt::Key_Escape); });
        return r;
    };
    prompt.answers.enqueue(Prompt::Answer::Yes);
    v->sendBySmtp();
    QVERIFY(stopUsable);
    QCOMPARE(server.received(), 1);
    QCOMPARE(server.envelope(1)["rcpt_tos"].toArray().first().toString(), QString("a@x"));
    QCOMPARE(w->messageView().statusText(2), QString("メール送信中止 (1 件送信しました、全 4 件)"));
    QCOMPARE(prompt.shown.last().text, QString("送信を中止しました\r\n1 件送信しました (全 4 件)"));
    // The bar counts delivered messages, here one of four.
    QCOMPARE(v->sendProgress->value(), 1);
    QVERIFY(v->sendBySmtpButton->isEnabled());
    QVERIFY(!v->stopSendingButton->isEnabled());
    // After the run Esc goes back to the widgets.
    QVERIFY(!esc->isEnabled());
    QVERIFY(v->addressList->isEnabled());
    w->close();
    // With no run active, closing needs no question and succeeds.
    QVERIFY(w->closed());
}

// Closing while a run sends: asked first; No keeps it sending, Yes stops it
// after the message in flight and the window closes once it has ended,
// its settings written.
void TstSmtpDelivery::closingAsksWhileSending()
{
    WindowFixture fixture(WindowFixture::Home::WithFolder);
    ScriptedPrompt &prompt = fixture.prompt;
    SmtpServer server(fixture.env->root(), SmtpServer::freePort(), SmtpServer::Mode::Plain);
    QVERIFY2(server.started(), qPrintable(server.why()));
    auto w = sendingWindow(fixture, server);
    TMailSenderView *v = w->bulkMail().view();
    v->SmtpPauseMs = 0;
    // Setting QUERNAL_SCREENSHOTS to a folder saves a picture of the window in mid-send.
    const QString shots = qEnvironmentVariable("QUERNAL_SCREENSHOTS");
    int messages = 0;
    bool closedWhileSending = true;
    // Closing is tried from inside the transport because that code runs while the run is active.
    v->smtpTransport = [&](const SmtpSettings &s, const QString &from, const QString &to, const QByteArray &bytes) {
        ++messages;
        if (messages == 1) {
            // The window as it sends: the progress readable in the status bar.
            if (!shots.isEmpty() && QDir().mkpath(shots))
                w->grab().save(shots + "/cancel-sending.png");
            // Answered No: close() returns false and the run goes on.
            prompt.answers.enqueue(Prompt::Answer::No);
            closedWhileSending = w->close();
        } else if (messages == 2) {
            prompt.answers.enqueue(Prompt::Answer::Yes);
            // Answered Yes: close() still returns false, the run stops after the message in flight
            // and the window closes on its own later; || keeps a true from the first attempt from
            // being lost.
            closedWhileSending = closedWhileSending || w->close();
        }
        // The message in flight is still delivered, so the server ends with two.
        return SendSmtpMailWaiting(s, from, to, bytes);
    };
    prompt.answers.enqueue(Prompt::Answer::Yes);
    v->sendBySmtp();
    QVERIFY(!closedWhileSending);   // never closed under a running run
    QCOMPARE(server.received(), 2);
    const QString question = "メール送信の処理中です\r\n中止して終了しますか?";
    // Exactly three prompts: the run's confirmation and one question for each close attempt.
    QCOMPARE(prompt.texts(), (QStringList{"[SMTP送信ボタン］がおされました\r\nこのまま処理を続けますか?", question, question}));
    QVERIFY(!prompt.shown[1].defaultYes);   // closing amid work is not the default
    QCOMPARE(w->messageView().statusText(2), QString("メール送信中止 (2 件送信しました、全 4 件)"));
    // The window closes by itself once the run has ended, nothing more asked.
    QTRY_VERIFY_WITH_TIMEOUT(w->closed(), 30000);
    QCOMPARE(prompt.shown.size(), 3);
    // Closing wrote the settings, the SMTP host among them.
    QVERIFY(QFile::exists(fixture.env->individual() + "/Quernal.ini"));
    IniFile ini;
    QVERIFY(ini.load(fixture.env->individual() + "/Quernal.ini"));
    QCOMPARE(ini.readString("Connection", "SMTP_Host", ""), server.host());
    w.reset();
}

void TstSmtpDelivery::windowRunChecksInOrder()
{
    WindowFixture fixture(WindowFixture::Home::WithFolder);
    TestEnv &home = *fixture.env;
    ScriptedPrompt &prompt = fixture.prompt;
    // A password file left readable by all is made owner-only at start-up.
    const QString passFile = home.individual() + "/$SMTPPass_Code";
    // The encoded password is written with group and other read bits set, to be tightened when the
    // window opens.
    TestEnv::writeFile(passFile, *PassCode::Encrypt_PassCode("old"));
    QFile::setPermissions(passFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther |
                                        QFileDevice::ReadGroup);
    auto w = fixture.newWindow();
    TMailSenderView *v = w->bulkMail().view();
    // Opening the window cleared the group and other read bits.
    QCOMPARE(QFile::permissions(passFile) & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
             QFileDevice::Permissions());
    QCOMPARE(v->smtpPasswordEdit->text(), QString("old"));
    QCOMPARE(v->smtpPasswordEdit->echoMode(), QLineEdit::Password);
    v->togglePasswordShown();
    QCOMPARE(v->smtpPasswordEdit->echoMode(), QLineEdit::Normal);
    v->togglePasswordShown();
    QCOMPARE(v->smtpPasswordEdit->echoMode(), QLineEdit::Password);
    int sent = 0;
    // The transport only counts calls; in every check below it must stay at 0.
    v->smtpTransport = [&](const SmtpSettings &, const QString &, const QString &, const QByteArray &) {
        ++sent;
        return SendResult{true, {}};
    };
    v->SmtpPauseMs = 0;
    v->SmtpComposePauseMs = 0;
    // No: nothing more.
    prompt.answers.enqueue(Prompt::Answer::No);
    v->sendBySmtp();
    QCOMPARE(prompt.shown.size(), 1);
    // Empty body: ends without a word, before the list is looked at.
    prompt.answers.enqueue(Prompt::Answer::Yes);
    // The list is still empty too, yet no second prompt appears, which shows the body is checked
    // before the list.
    v->sendBySmtp();
    QCOMPARE(prompt.shown.size(), 2);
    // Empty list.
    v->MEditor->setPlainText("body");
    prompt.answers.enqueue(Prompt::Answer::Yes);
    v->sendBySmtp();
    QCOMPARE(prompt.shown.last().text, QString("送信先アドレスが選択されていません"));
    // No sender address: silent.
    v->Addresses.replace({"a@x"}, {true});
    const int before = int(prompt.shown.size());
    prompt.answers.enqueue(Prompt::Answer::Yes);
    // Only the confirmation is shown; a missing sender address ends the run silently.
    v->sendBySmtp();
    QCOMPARE(int(prompt.shown.size()), before + 1);
    // Empty subject: asked; No ends it.
    v->senderAddressEdit->setText("me@x");
    prompt.answers.enqueue(Prompt::Answer::Yes);
    // The second answer is for the empty-subject question.
    prompt.answers.enqueue(Prompt::Answer::No);
    v->sendBySmtp();
    QCOMPARE(prompt.shown.last().text, QString("Subject が空白です\r\nこのまま送信しますか?"));
    QCOMPARE(sent, 0);
    // The run ended before sending and gave the button back.
    QVERIFY(v->sendBySmtpButton->isEnabled());
    // Password saved only when the field holds one; the file is owner-only.
    const QString file = home.individual() + "/$SMTPPass_Code";
    // Kept to show that saving from an empty field leaves the file untouched.
    const QByteArray before2 = TestEnv::readFile(file);
    v->smtpPasswordEdit->clear();
    v->savePassword();
    QCOMPARE(TestEnv::readFile(file), before2);
    v->smtpPasswordEdit->setText("秘密");
    v->savePassword();
    // Page 1 is selected so the next window can be seen restoring it.
    v->sendWayPages->setCurrentIndex(1);
    // The file decodes back to the saved text.
    QCOMPARE(PassCode::Decrypt_PassCode(TestEnv::readFile(file)), QString("秘密"));
    QCOMPARE(QFile::permissions(file) & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());
    w->close();
    w.reset();
    // The next start shows it again, and the page that was active.
    {
        // A new window reads the password file and the saved page index back from what the closed
        // window wrote.
        auto again = fixture.newWindow();
        QCOMPARE(again->bulkMail().view()->smtpPasswordEdit->text(), QString("秘密"));
        QCOMPARE(again->bulkMail().view()->sendWayPages->currentIndex(), 1);   // "Mail_Tabindx"
        again->close();
    }
}

// --- quernal-cli send ---

void TstSmtpDelivery::cliSendDeliversAndNamesFailures()
{
    if (!canBindLowPorts)
        QSKIP("port 587 needs root; the CI run has it");
    // A settings folder apart from the environment's own, passed with --settings.
    const QString dir = env->root() + "/cli-settings";
    QDir().mkpath(dir);
    // The sender has a display name, the subject mixes a full-width tilde with half-width
    // katakana, and the ADRSn flags select list entries 0 and 2 while entry 1 is skipped.
    TestEnv::writeFile(dir + "/Quernal.ini",
                       QString("[Connection]\r\nMyMailAddress=\"差出人\" <me@x>\r\nFromName=差出人\r\n"
                               "MyMailSubject=ご案内～ｾｰﾙ\r\nSMTP_Host=127.0.0.2\r\nSMTP_Port=587\r\nSMTP_User=user\r\n"
                               "SMTP_CAFile=%1\r\n[ADCondition]\r\nADRS0=1\r\nADRS1=0\r\nADRS2=1\r\n")
                           .arg(cert)
                           .toUtf8());
    // The list file starts with a UTF-8 byte order mark and uses CRLF lines.
    TestEnv::writeFile(dir + "/$MailAddressList.txt",
                       "\xEF\xBB\xBF\"山田\" <yamada@x>\r\nskip@x\r\nsuzuki@x\r\n");
    QTextDocument body;
    body.setPlainText("[$ToName] 様\n本日～のご案内です。");
    // The body is stored as RTF; [$ToName] is filled per recipient.
    TestEnv::writeFile(dir + "/$MailBody.rtf", Rtf::write(body));
    const QString attachment = env->root() + "/資料～.txt";
    TestEnv::writeFile(attachment, "attached bytes\r\n");
    {
        // smtp-password reads the password from standard input and must exit 0.
        TestEnv::CliOptions o;
        o.input = "pass\n";
        TestEnv::CliProcess p(*env, o);
        p.start({"--settings", dir, "smtp-password"});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
    }
    {
        // Port 587 with STARTTLS, requiring the password stored above.
        SmtpServer server(env->root(), 587, SmtpServer::Mode::StartTls, cert, key, "user", "pass");
        QVERIFY2(server.started(), qPrintable(server.why()));
        TestEnv::CliProcess p(*env);
        p.start({"--settings", dir, "send", "--attach", attachment});
        QVERIFY(p.waitForFinished(60000));
        // Both output streams are joined for the summary check and for failure messages.
        const QString said = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
        QVERIFY2(p.exitCode() == 0, qPrintable(said));
        QVERIFY2(said.contains("3 sent, 0 failed"), qPrintable(said));
        QCOMPARE(server.received(), 3);
        // Names per message: the display name for the first entry, the bare address for an entry
        // without one, then the own copy named by FromName.
        const QStringList names{"山田", "suzuki@x", "差出人"};
        for (int i = 1; i <= 3; ++i) {
            QVERIFY(server.envelope(i)["login"].toBool());
            MimeReader r;
            QVERIFY(r.loadFromBytes(server.message(i)));
            // The full-width tilde is read back as a wave dash and half-width katakana as
            // full-width, in the subject, body and attachment name alike.
            QCOMPARE(r.subject(), QString("ご案内〜セール"));
            QCOMPARE(r.senderName(), QString("差出人"));
            QCOMPARE(textOf(r), names[i - 1] + QString(" 様\n本日〜のご案内です。"));
            // Text part first, then the attachment with its bytes unchanged.
            QCOMPARE(r.parts().size(), 2);
            QCOMPARE(r.parts()[1].fileName, QString("資料〜.txt"));
            QCOMPARE(r.parts()[1].content(), QByteArray("attached bytes\r\n"));
        }
    }
    {
        // Not trusted: nothing is delivered and the command says to whom.
        IniFile ini;
        // Clearing the CA file leaves the server's certificate untrusted.
        ini.load(dir + "/Quernal.ini");
        ini.writeString("Connection", "SMTP_CAFile", "");
        ini.save(dir + "/Quernal.ini");
        SmtpServer server(env->root(), 587, SmtpServer::Mode::StartTls, cert, key, "user", "pass");
        QVERIFY2(server.started(), qPrintable(server.why()));
        TestEnv::CliProcess p(*env);
        p.start({"--settings", dir, "send"});
        QVERIFY(p.waitForFinished(60000));
        // The per-recipient failure lines and the summary are expected on standard output.
        const QString said = QString::fromUtf8(p.readAllStandardOutput());
        QCOMPARE(p.exitCode(), 1);
        QCOMPARE(server.received(), 0);
        // Three failed includes the own copy, though only the two list recipients' lines are
        // checked.
        QVERIFY2(said.contains("failed    yamada@x") && said.contains("failed    suzuki@x") &&
                     said.contains("0 sent, 3 failed"),
                 qPrintable(said));
    }
}

// QTEST_MAIN creates a QApplication, which the window cases need.
QTEST_MAIN(TstSmtpDelivery)
#include "tst_smtpdelivery.moc"
