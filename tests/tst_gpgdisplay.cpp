// Inline OpenPGP bodies decrypted through a real GnuPG, and the waits around it.
#include "EmlDisplay.h"
#include "GpgHome.h"
#include "GpgRunner.h"
#include "MessageBuilder.h"
#include "MimeReader.h"
#include "ParameterTable.h"
#include "RecordedView.h"
#include "ScriptedPrompt.h"
#include "TestEnv.h"

#include <QScopeGuard>
#include <QtTest>

using namespace MessageBuilder;

// Checks that EmlDisplay finds an OpenPGP armour block, whether inline in a text part or as the
// whole message file, decrypts it through GpgRunner with keys from a test GnuPG home, and puts the
// plain text in the view's editor. Each case gets a fresh TestEnv, prompt, recorded view,
// parameter table and runner from init(). show() writes the message to disk and runs one display
// against these. Other cases cover an output larger than the runner's limit, an unusable GnuPG
// path, and a GnuPG that outlives the runner's timeout. The last checks the argument list and
// program path GpgRunner builds.
class TstGpgDisplay : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void inlineBlock_data();
    void inlineBlock();
    void armouredFileWithoutParts();
    void oversizedBodyRefused();
    void notConfiguredEndsTheDisplay_data();
    void notConfiguredEndsTheDisplay();
    void agentTimeoutGivesTheWaitUp();
    void argumentsAreAList();

private:
    EmlDisplay::Result show(const QByteArray &message);
    // Made once for the whole run in initTestCase; every armour in these cases is produced with
    // the keys it holds.
    std::unique_ptr<GpgHome> home;
    // Reset in cleanup, so each case's message file and mail_dat folder start from an empty root.
    std::unique_ptr<TestEnv> env;
    // Installed as the global prompt in init and removed in cleanup; the cases read what was shown
    // from its shown and texts().
    ScriptedPrompt prompt;
    std::unique_ptr<RecordedView> recorded;   // fresh for each case
    ParameterTable params;
    MimeReader reader;
    // Passed by address into every EmlDisplay that show() builds.
    bool terminateState = true;
    // Cases set outputLimit or timeoutMs on it before calling show(), and the display uses this
    // same runner.
    std::unique_ptr<GpgRunner> gpg;
};

void TstGpgDisplay::initTestCase()
{
    home = std::make_unique<GpgHome>();
    // A failure here stops every case, with the home's own error as the message.
    QVERIFY2(home->ok(), qPrintable(home->error()));
}

void TstGpgDisplay::init()
{
    env = std::make_unique<TestEnv>();
    prompt = ScriptedPrompt();
    // Installed after the reassignment, so the global prompt points at this case's empty record.
    Prompt::install(&prompt);
    recorded = std::make_unique<RecordedView>();
    // Rebuilding the table drops a GPGPath that an earlier case changed.
    params = ParameterTable();
    params.setValue("GPGPath", "/usr/bin/gpg ");  // a trailing blank is trimmed
    gpg = std::make_unique<GpgRunner>();
}

void TstGpgDisplay::cleanup()
{
    Prompt::install(nullptr);
    // The reader is shared by all cases, so it is cleared to keep one case's message out of the
    // next.
    reader.clear();
    env.reset();
}

// Writes the message to letter.eml under the case's root and creates mail_dat, which is handed to
// the display as its working folder. It then runs a single display with the case's view,
// parameters, terminate flag and runner.
EmlDisplay::Result TstGpgDisplay::show(const QByteArray &message)
{
    const QString path = env->root() + "/letter.eml";
    TestEnv::writeFile(path, message);
    QDir().mkpath(env->root() + "/mail_dat");
    EmlDisplay d(*recorded, {&params, env->root() + "/mail_dat", &terminateState, gpg.get()});
    return d.show(path, reader);
}

void TstGpgDisplay::inlineBlock_data()
{
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<bool>("jis");
    QTest::addColumn<bool>("strangerSigned");   // signed by a key this keyring lacks
    QTest::newRow("UTF-8") << QString("秘密の本文\n二行目").toUtf8() << false << false;
    // Raw bytes, not UTF-8: the test marks this row's armour with a Charset header so the display
    // knows how to read the decrypted text.
    QTest::newRow("ISO-2022-JP") << QByteArray("\x1b$BHkL)$NK\\J8\x1b(B\n\x1b$BFs9TL\\\x1b(B") << true << false;
    QTest::newRow("signed by a stranger") << QString("秘密の本文\n二行目").toUtf8() << false << true;
}

void TstGpgDisplay::inlineBlock()
{
    QFETCH(QByteArray, plain);
    QFETCH(bool, jis);
    QFETCH(bool, strangerSigned);
    // A stranger's signature must not stop decryption: this row expects the same text and no
    // prompt as an unsigned one.
    QByteArray armour = strangerSigned ? home->encryptSignedByStranger(plain) : home->encrypt(plain);
    QVERIFY(armour.startsWith("-----BEGIN PGP MESSAGE-----"));
    // Inserted just after the BEGIN line, the first line of the armour.
    if (jis)  // a mailer says what the plain text is in, right below the marker
        armour.insert(armour.indexOf('\n') + 1, "Charset: ISO-2022-JP\n");
    // Done after the insert, so the added header line also ends in CRLF as mail lines do.
    armour.replace("\n", "\r\n");
    const QByteArray body = "Hello,\r\n\r\n" + armour + "\r\n";
    // The outer part claims us-ascii, so the plain text's charset can only come from the armour
    // itself.
    const EmlDisplay::Result r = show(multipart("mixed", {part("text/plain; charset=us-ascii", body)}, "g1"));
    QVERIFY(r.completed);
    QCOMPARE(r.mDatType, 3);
    QCOMPARE(r.jisFlg, jis);
    QCOMPARE(recorded->editor, QString("秘密の本文\n二行目"));
    // Status slot 2 holds the display's final status; other cases expect it empty when the display
    // stops early.
    QCOMPARE(recorded->statusText(2), QString("メッセージを表示しました"));
    // GnuPG's input and output are gone.
    QCOMPARE(QDir(env->root() + "/mail_dat").entryList(QDir::Files), QStringList());
    // No prompt at all, including for the unknown signer.
    QVERIFY(prompt.shown.isEmpty());
}

void TstGpgDisplay::armouredFileWithoutParts()
{
    QByteArray armour = home->encrypt("armoured file body");
    armour.replace("\n", "\r\n");
    // The message file is nothing but the armour, with no headers or parts, and is still
    // decrypted.
    const EmlDisplay::Result r = show(armour);
    QCOMPARE(r.mDatType, 3);
    QCOMPARE(recorded->editor, QString("armoured file body"));
}

void TstGpgDisplay::oversizedBodyRefused()
{
    // 1000 bytes against a 5000-byte plain text: the runner must refuse rather than show part of
    // it.
    gpg->outputLimit = 1000;
    QByteArray armour = home->encrypt(QByteArray(5000, 'x'));
    armour.replace("\n", "\r\n");
    const EmlDisplay::Result r = show(multipart("mixed", {part("text/plain", "Hello,\r\n\r\n" + armour)}, "g4"));
    // The display still completes; only the editor stays empty and one prompt explains why.
    QVERIFY(r.completed);
    QCOMPARE(recorded->editor, QString());
    QCOMPARE(prompt.texts(), QStringList{GpgRunner::tooLargeText()});
    // The refused output does not remain in mail_dat.
    QCOMPARE(QDir(env->root() + "/mail_dat").entryList(QDir::Files), QStringList());
}

void TstGpgDisplay::notConfiguredEndsTheDisplay_data()
{
    QTest::addColumn<QString>("gpgPath");
    QTest::addColumn<bool>("multipart");
    QTest::addColumn<QString>("message");
    // Unset falls back to the gpg on PATH; these rows run without one.
    QTest::newRow("unset, inline block") << "Dummy Data" << true << "GPG2.exeのパス設定をしてください";
    QTest::newRow("missing file, inline block") << "/nonexistent/gpg" << true << "GPG2.exeのパス設定をしてください";
    QTest::newRow("empty, armoured file") << "" << false << "GPG.exeのパス設定をしてください";
}

void TstGpgDisplay::notConfiguredEndsTheDisplay()
{
    QFETCH(QString, gpgPath);
    QFETCH(bool, multipart);
    QFETCH(QString, message);
    params.setValue("GPGPath", gpgPath);
    const QByteArray path = qgetenv("PATH");
    // With PATH pointing nowhere, an unset path cannot fall back to a gpg found there.
    qputenv("PATH", "/nonexistent");
    // The guard puts PATH back even when a QCOMPARE returns from the case early.
    const auto restore = qScopeGuard([&path] { qputenv("PATH", path); });
    // Not real ciphertext: the case never gets as far as running GnuPG.
    const QByteArray armour = "-----BEGIN PGP MESSAGE-----\r\n\r\nhQEMA\r\n-----END PGP MESSAGE-----\r\n";
    // A part after the block, which must not be reached once the display stops at the block.
    const QByteArray pdf = part("application/pdf; name=after.pdf", "x\r\n");
    const EmlDisplay::Result r =
        show(multipart ? MessageBuilder::multipart("mixed", {part("text/plain", armour), pdf}, "g2") : armour);
    QCOMPARE(prompt.texts(), QStringList{message});
    QVERIFY(!r.completed);
    // Nothing after the block, no final status, nothing to register.
    QVERIFY(recorded->attachments.isEmpty());
    QCOMPARE(recorded->statusText(2), QString());
    QVERIFY(!recorded->enabled.contains("DBUpdate"));
}

void TstGpgDisplay::agentTimeoutGivesTheWaitUp()
{
    // A GnuPG that waits for a passphrase nobody types.
    const QString slow = env->root() + "/slow gpg";
    // The path contains a blank, and the script outlives the runner's 300 ms timeout by far.
    TestEnv::writeFile(slow, "#!/bin/sh\nsleep 2\nexit 2\n");
    QFile::setPermissions(slow, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    params.setValue("GPGPath", slow);
    gpg->timeoutMs = 300;
    QElapsedTimer t;
    t.start();
    const EmlDisplay::Result r =
        show(multipart("mixed", {part("text/plain", "-----BEGIN PGP MESSAGE-----\r\n\r\nx\r\n")}, "g3"));
    // Under 1900 ms shows the display gave up instead of waiting the script's full 2 s.
    QVERIFY(t.elapsed() < 1900);
    QVERIFY(r.completed);
    QCOMPARE(prompt.texts(), QStringList{GpgRunner::timeoutText()});
    // The end handler still runs once the program ends; it finds no output.
    QTRY_VERIFY_WITH_TIMEOUT(QDir(env->root() + "/mail_dat").entryList(QDir::Files).isEmpty(), 5000);
    QCOMPARE(recorded->statusText(2), QString());
}

void TstGpgDisplay::argumentsAreAList()
{
    // Paths with blanks stay single list items, unquoted; the third argument becomes the
    // --max-output value.
    QCOMPARE(GpgRunner::arguments("/w d/Dcr_letter.txt", "/w d/letter.asc", 1234),
             (QStringList{"--status-fd", "1", "--max-output", "1234", "--output", "/w d/Dcr_letter.txt", "--quiet",
                          "--decrypt", "/w d/letter.asc"}));
    // Trailing blanks are trimmed before the file is checked.
    QVERIFY(GpgRunner::configured("/usr/bin/gpg  "));
    QVERIFY(!GpgRunner::configured("/nonexistent/gpg"));
    // Unset: the gpg on PATH, when there is one.
    QCOMPARE(GpgRunner::program("Dummy Data"), QString("/usr/bin/gpg"));
    QCOMPARE(GpgRunner::program(""), QString("/usr/bin/gpg"));
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", "/nonexistent");
    // With no gpg reachable through PATH, an unset path is not configured.
    QVERIFY(!GpgRunner::configured("Dummy Data"));
    qputenv("PATH", path);
}

QTEST_GUILESS_MAIN(TstGpgDisplay)
#include "tst_gpgdisplay.moc"
