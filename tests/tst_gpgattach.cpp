// Encrypted attachments decrypted through a real GnuPG with throw-away keys:
// shown, saved, refused, failed runs, stale outputs, the agent time-out and
// a late end, plaintext without headers, the Base64 section rule, and
// quernal-cli decrypt.
#include "GpgDecryption.h"
#include "GpgHome.h"
#include "GpgRunner.h"
#include "MessageBuilder.h"
#include "MsgBuilder.h"
#include "MimeReader.h"
#include "ParameterTable.h"
#include "RecordedView.h"
#include "ScriptedPrompt.h"
#include "TestEnv.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>

#include <csignal>
#include <sys/resource.h>
#include <QtTest>

using namespace MessageBuilder;

namespace {
// The plaintext that tests encrypt. It has a two-line UTF-8 text part, a base64 data.bin whose ten
// bytes are 00 to 09, and a signature part. Decrypting it must show the text and list the other
// two parts.
const QByteArray kInner = "Content-Type: multipart/mixed; boundary=\"in\"\r\n\r\n"
                          "--in\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n秘密の本文です\r\n二行目\r\n"
                          "--in\r\nContent-Type: application/octet-stream; name=\"data.bin\"\r\n"
                          "Content-Disposition: attachment; filename=\"data.bin\"\r\n"
                          "Content-Transfer-Encoding: base64\r\n\r\nAAECAwQFBgcICQ==\r\n"
                          "--in\r\nContent-Type: application/pgp-signature; name=\"OpenPGP_signature.asc\"\r\n\r\nsig\r\n"
                          "--in--\r\n";

// A PGP/MIME message around `cipher`, as Thunderbird sends it.
QByteArray pgpMime(const QByteArray &cipher)
{
    // Boundary "ob". The second part is named encrypted.asc, which is the name the tests hand to
    // decryptAndShow.
    return multipart("encrypted",
                     {part("application/pgp-encrypted", "Version: 1\r\n"),
                      part("application/octet-stream; name=\"encrypted.asc\"", cipher,
                           "Content-Disposition: inline; filename=\"encrypted.asc\"\r\n")},
                     "ob",
                     "Message-Id: <enc@x>\r\nDate: Thu, 10 Dec 2026 09:00:00 +0900\r\nFrom: a <a@x>\r\n"
                     "Subject: enc\r\n");
}

// A plain multipart/mixed message with boundary "ab": a text part "see attached" and one base64
// attachment. `name` is both the attachment's name and the name a test passes to the decrypt
// calls.
QByteArray attached(const QByteArray &name, const QByteArray &bytes)
{
    return multipart("mixed",
                     {part("text/plain", "see attached\r\n"),
                      part("application/octet-stream; name=\"" + name + "\"", bytes.toBase64() + "\r\n",
                           "Content-Transfer-Encoding: base64\r\n")},
                     "ab", "Message-Id: <att@x>\r\nDate: Thu, 10 Dec 2026 09:00:00 +0900\r\nSubject: att\r\n");
}
} // namespace

// Drives GpgDecryption against a real GnuPG. RecordedView records what the window would show and
// ScriptedPrompt records the messages, so each case checks both.
class TstGpgAttach : public QObject
{
    Q_OBJECT
private slots:
    // One GnuPG home with throw-away keys serves every case in the run.
    void initTestCase();
    void init();
    void cleanup();
    void pgpMimeShownWithItsAttachments();
    void savedAsText();
    void refusals_data();
    void refusals();
    void failedRunsShowNothing_data();
    void failedRunsShowNothing();
    void binaryAndHeaderlessPlaintext_data();
    void binaryAndHeaderlessPlaintext();
    void secondListEntryFromTnefFolder();
    void lateEndDisturbsNothing();
    void passphraseNobodyTypes();
    void extractedText_data();
    void extractedText();
    void cliDecryptJson();
    void strangersSignatureHidesNothing();
    void plaintextReadAsMimeOnlyWhenItSaysSo_data();
    void plaintextReadAsMimeOnlyWhenItSaysSo();
    void oversizedPlaintextRefused_data();
    void oversizedPlaintextRefused();
    void cliDecryptOutcomes_data();
    void cliDecryptOutcomes();

private:
    void show(const QByteArray &message);
    GpgDecryption decryption();
    std::unique_ptr<GpgHome> home;
    std::unique_ptr<TestEnv> env;
    ScriptedPrompt prompt;
    std::unique_ptr<RecordedView> recorded;   // fresh for each case
    ParameterTable params;
    MimeReader shown, decrypted;
    bool terminateState = true;
    std::unique_ptr<GpgRunner> gpg;
    QString mailDat;
};

void TstGpgAttach::initTestCase()
{
    home = std::make_unique<GpgHome>();
    // If the keys cannot be set up, initTestCase fails and none of the cases run.
    QVERIFY2(home->ok(), qPrintable(home->error()));
}

void TstGpgAttach::init()
{
    env = std::make_unique<TestEnv>();
    // A fresh prompt for each case, installed globally, so messages raised by the code under test
    // are recorded here.
    prompt = ScriptedPrompt();
    Prompt::install(&prompt);
    recorded = std::make_unique<RecordedView>();
    // Each case starts from a fresh parameter table, so values set by one case, such as GPGPath,
    // do not leak into the next.
    params = ParameterTable();
    gpg = std::make_unique<GpgRunner>();
    mailDat = env->root() + "/mail_dat";
    // The working folder for decryption. Most cases check that it is empty afterwards.
    QDir().mkpath(mailDat);
}

void TstGpgAttach::cleanup()
{
    // The prompt is uninstalled before the objects that might still raise messages are destroyed.
    Prompt::install(nullptr);
    // The runner is reset before the environment and its temporary folders are removed.
    gpg.reset();
    shown.clear();
    decrypted.clear();
    env.reset();
}

void TstGpgAttach::show(const QByteArray &message)
{
    const QString path = env->root() + "/m.eml";
    TestEnv::writeFile(path, message);
    // Loads the written file into `shown`, the message whose parts the decryption calls look up by
    // name.
    QVERIFY(shown.loadFromFile(path));
}

GpgDecryption TstGpgAttach::decryption()
{
    // Each call builds a new GpgDecryption over the same members. A busy runner or a changed
    // terminate flag left by one call is therefore seen by the next.
    return GpgDecryption(*recorded, {&params, mailDat, &terminateState, gpg.get(), &shown, &decrypted, false, {},
                                recorded->saveQuestion()});
}

void TstGpgAttach::pgpMimeShownWithItsAttachments()
{
    // home->encrypt with one argument, as here, gives the armoured form that PGP/MIME carries.
    show(pgpMime(home->encrypt(kInner)));
    decryption().decryptAndShow("encrypted.asc");
    // The CRLF line ends become LF, and the trailing line end is dropped.
    QCOMPARE(recorded->editor, QString("秘密の本文です\n二行目"));
    // The non-text parts of the decrypted message are listed, but the text part is not.
    QCOMPARE(recorded->secondList, (QStringList{"data.bin", "OpenPGP_signature.asc"}));
    // The attachment is looked up in `decrypted`, not in `shown`, and its base64 is already
    // decoded.
    QCOMPARE(decrypted.attachmentFor("data.bin")->content(), QByteArray::fromHex("00010203040506070809"));
    QCOMPARE(recorded->statusText(2), GpgRunner::doneText());
    QCOMPARE(QDir(mailDat).entryList(QDir::Files), QStringList());   // input and output gone
    QVERIFY(prompt.shown.isEmpty());
    // After showing, the ZOOM parameter reads 70.
    QCOMPARE(params.value("ZOOM"), QString("70"));
}

void TstGpgAttach::savedAsText()
{
    show(pgpMime(home->encrypt(kInner)));
    // The path the recorded view gives back when asked where to save.
    recorded->saveAnswer = env->root() + "/saved.txt";
    decryption().decryptAndSaveFirstListEntry("encrypted.asc");
    // The part's .asc ending is replaced by .txt in the name proposed for saving.
    QCOMPARE(recorded->proposedSaveNames, QStringList{"encrypted.txt"});
    // The saved file is UTF-8 with CRLF line ends and no trailing line end.
    QCOMPARE(TestEnv::readFile(env->root() + "/saved.txt"), QString("秘密の本文です\r\n二行目").toUtf8());
    QCOMPARE(recorded->secondList, (QStringList{"data.bin", "OpenPGP_signature.asc"}));
}

void TstGpgAttach::refusals_data()
{
    QTest::addColumn<QString>("list");   // "1" or "2"
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("said");
    // An armoured block that is not an encrypted message is refused. First its first line is
    // quoted, then the not-encrypted message follows.
    QTest::newRow("public key .asc") << "1" << QByteArray("key.asc")
                                     << QByteArray("-----BEGIN PGP PUBLIC KEY BLOCK-----\r\n\r\nmDMEZ\r\n"
                                                   "-----END PGP PUBLIC KEY BLOCK-----\r\n")
                                     << QStringList{"-----BEGIN PGP PUBLIC KEY BLOCK-----",
                                                    "このデータはGPG暗号化データではありません"};
    // A clear-signed text is refused too. The quoted part keeps its two header lines joined by
    // CRLF.
    QTest::newRow("clear-signed .asc") << "1" << QByteArray("letter.asc")
                                       << QByteArray("-----BEGIN PGP SIGNED MESSAGE-----\r\nHash: SHA256\r\n\r\nhello\r\n")
                                       << QStringList{"-----BEGIN PGP SIGNED MESSAGE-----\r\nHash: SHA256",
                                                      "このデータはGPG暗号化データではありません"};
    // On the second list, a name that does not look encrypted is refused with one message.
    QTest::newRow("second list, a.txt") << "2" << QByteArray("a.txt") << QByteArray("x")
                                        << QStringList{"暗号化ファイルではありません"};
    // A name with this prefix is taken as already decrypted. Nothing is asked, and the status bar
    // says so, as checked at the end of refusals.
    QTest::newRow("already decrypted") << "1" << QByteArray("無題の添付ファイル1.dat") << QByteArray("x")
                                       << QStringList{};
}

void TstGpgAttach::refusals()
{
    QFETCH(QString, list);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, said);
    show(attached(name, bytes));
    recorded->editor = "the message's own text";
    // List "1" shows the entry. List "2" saves an entry of the second list.
    if (list == "1")
        decryption().decryptAndShow(QString::fromUtf8(name));
    else
        decryption().decryptAndSaveSecondListEntry(QString::fromUtf8(name));
    QCOMPARE(prompt.texts(), said);
    QCOMPARE(recorded->editor, QString("the message's own text"));   // refused before anything was emptied
    // No GnuPG was started for a refused entry.
    QVERIFY(!gpg->busy());
    QCOMPARE(QDir(mailDat).entryList(QDir::Files), QStringList());
    if (name.startsWith("無題"))
        QCOMPARE(recorded->statusText(2), QString("復号済みです"));
}

void TstGpgAttach::failedRunsShowNothing_data()
{
    QTest::addColumn<QByteArray>("cipher");
    // Encrypted for a key this home lacks, so GnuPG can decrypt nothing.
    QTest::newRow("another's key") << GpgHome::encryptForSomeoneElse("not for us");
    // The false argument gives binary rather than armoured output, so the byte 40 from the end is
    // a ciphertext byte. XOR with 0x55 is certain to change it.
    QByteArray flipped = home->encrypt(QByteArray(4000, 'p'), false);
    flipped[flipped.size() - 40] = char(flipped[flipped.size() - 40] ^ 0x55);
    QTest::newRow("a flipped ciphertext byte") << flipped;
    // GnuPG writes all of it, then finds the integrity check broken.
    QByteArray stranger = home->encryptSignedByStranger(QByteArray(4000, 's'), false);
    // A single bit flipped five bytes from the end damages the integrity check, which GnuPG
    // verifies only after writing the plaintext.
    stranger[stranger.size() - 5] = char(stranger[stranger.size() - 5] ^ 0x01);
    QTest::newRow("a flipped byte of a stranger's signed message") << stranger;
}

void TstGpgAttach::failedRunsShowNothing()
{
    QFETCH(QByteArray, cipher);
    show(attached("secret.gpg", cipher));
    // Left from an earlier run under the same name: never this message's text.
    TestEnv::writeFile(mailDat + "/Dcr_secret.txt", "STALE PLAINTEXT");
    // An answer is prepared, so if a save dialog did appear, the file at never.txt would exist.
    recorded->saveAnswer = env->root() + "/never.txt";
    decryption().decryptAndShow("secret.gpg");
    QCOMPARE(recorded->editor, QString());
    QCOMPARE(recorded->statusText(2), GpgRunner::failedText());
    QCOMPARE(gpg->lastOutcome(), GpgRunner::Outcome::Failed);
    QCOMPARE(QDir(mailDat).entryList(QDir::Files), QStringList());
    // Nothing to save either: no dialog.
    decryption().decryptAndSaveFirstListEntry("secret.gpg");
    QVERIFY(recorded->proposedSaveNames.isEmpty());
    QVERIFY(!QFileInfo::exists(env->root() + "/never.txt"));
}

void TstGpgAttach::binaryAndHeaderlessPlaintext_data()
{
    QTest::addColumn<bool>("armour");
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("binary .gpg") << false << QByteArray("report.gpg");
    QTest::newRow("armoured .asc") << true << QByteArray("report.asc");
}

void TstGpgAttach::binaryAndHeaderlessPlaintext()
{
    QFETCH(bool, armour);
    QFETCH(QByteArray, name);
    // Plain text, its first paragraph not a header block.
    show(attached(name, home->encrypt("First paragraph, no header.\nStill the first.\n\nSecond paragraph.\n", armour)));
    decryption().decryptAndShow(QString::fromUtf8(name));
    // The first paragraph is not parsed as a header block. The blank line stays, and only the
    // final line end is dropped.
    QCOMPARE(recorded->editor, QString("First paragraph, no header.\nStill the first.\n\nSecond paragraph."));
    QVERIFY(recorded->secondList.isEmpty());
}

void TstGpgAttach::secondListEntryFromTnefFolder()
{
    // A file unpacked from winmail.dat, on the second list only.
    show(attached("other.bin", "x"));
    // The encrypted file lies in the 2nd folder of the working area and is not a part of the
    // loaded message.
    TestEnv::writeFile(mailDat + "/2nd/a.pgp", home->encrypt("from the second list", false));
    recorded->saveAnswer = env->root() + "/second.txt";
    decryption().decryptAndSaveSecondListEntry("a.pgp");
    // The .pgp ending is replaced by .txt in the proposed name.
    QCOMPARE(recorded->proposedSaveNames, QStringList{"a.txt"});
    QCOMPARE(TestEnv::readFile(env->root() + "/second.txt"), QByteArray("from the second list"));
    // Neither a part nor an unpacked file: said so, nothing run.
    decryption().decryptAndSaveSecondListEntry("gone.pgp");
    QCOMPARE(prompt.texts(), QStringList{"復号するファイルがみつかりません"});
}

void TstGpgAttach::lateEndDisturbsNothing()
{
    // A GnuPG that waits for a passphrase nobody types, then gives up.
    const QString slow = env->root() + "/slow gpg";
    // The script ends after one second with exit code 2. With a 200 ms time-out, the runner gives
    // up well before that.
    TestEnv::writeFile(slow, "#!/bin/sh\nsleep 1\nexit 2\n");
    QFile::setPermissions(slow, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    params.setValue("GPGPath", slow);
    gpg->timeoutMs = 200;
    // The armoured block is never read by the script, so its content does not matter.
    show(pgpMime("-----BEGIN PGP MESSAGE-----\r\n\r\nx\r\n-----END PGP MESSAGE-----\r\n"));
    decryption().decryptAndShow("encrypted.asc");
    QCOMPARE(prompt.texts(), QStringList{GpgRunner::timeoutText()});
    QCOMPARE(gpg->lastOutcome(), GpgRunner::Outcome::GivenUp);
    // Giving up does not end the process, so the runner stays busy.
    QVERIFY(gpg->busy());
    // A newer run waits until the earlier GnuPG has ended.
    decryption().decryptAndShow("encrypted.asc");
    // The second call does not start GnuPG. It only sets the still-running status.
    QCOMPARE(recorded->statusText(2), GpgRunner::stillRunningText());
    // Another command's files and wait, while the late end arrives.
    TestEnv::writeFile(mailDat + "/newer.asc", "newer run's input");
    terminateState = false;
    // Waits up to five seconds for the one-second script to end.
    QTRY_VERIFY_WITH_TIMEOUT(!gpg->busy(), 5000);
    // A short wait lets any handling queued by the late end run before the checks.
    QTest::qWait(50);
    // The late end did not delete the newer run's file, and it left terminateState as this test
    // set it.
    QVERIFY(QFileInfo::exists(mailDat + "/newer.asc"));
    QVERIFY(!terminateState);
    // encrypted.asc was the earlier run's own input, named after the part, and it is gone.
    QVERIFY(!QFileInfo::exists(mailDat + "/encrypted.asc"));   // its own input went
}

void TstGpgAttach::passphraseNobodyTypes()
{
    // A real key with a passphrase, and a pinentry that never answers.
    QTemporaryDir other;
    // The GnuPG home is made owner-only. GnuPG warns about a home folder that others can access.
    QFile::setPermissions(other.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString never = other.path() + "/never-pinentry";
    // The script writes its own process id and then becomes a 60-second sleep through exec, so the
    // written id is the sleeping process.
    TestEnv::writeFile(never, ("#!/bin/sh\necho $$ > '" + other.path() + "/pinentry.pid'\nexec sleep 60\n").toUtf8());
    QFile::setPermissions(never, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The agent of this home starts that script whenever it needs a passphrase.
    TestEnv::writeFile(other.path() + "/gpg-agent.conf", ("pinentry-program " + never + "\n").toUtf8());
    // Runs gpg in batch mode against the other home and returns its standard output.
    auto gpgIn = [&other](const QStringList &args, const QByteArray &input = {}) {
        TestEnv::CliOptions o;
        o.environment << "GNUPGHOME=" + other.path();
        o.input = input;
        return TestEnv::runProgram("gpg", QStringList{"--batch", "--yes", "--no-tty"} + args, o).out;
    };
    // Loopback mode lets the passphrase be given on the command line, so creating the key needs no
    // pinentry. The key never expires.
    gpgIn({"--pinentry-mode", "loopback", "--passphrase", "secret", "--quick-gen-key", "Locked <locked@quernal.invalid>",
           "default", "default", "never"});
    // trust-model always lets gpg encrypt to the new key without trusting it first.
    const QByteArray cipher =
        gpgIn({"--armor", "--trust-model", "always", "--encrypt", "-r", "locked@quernal.invalid"}, "locked text");
    QVERIFY(cipher.startsWith("-----BEGIN PGP MESSAGE-----"));
    const QByteArray saved = qgetenv("GNUPGHOME");
    // The runner under test now uses the other home. The guard restores the old value.
    qputenv("GNUPGHOME", QFile::encodeName(other.path()));
    // The guard also runs when a QCOMPARE fails and returns early, so the waiting processes are
    // ended either way.
    const auto restore = qScopeGuard([&] {
        gpg.reset();   // ends the GnuPG still waiting
        qputenv("GNUPGHOME", saved);
        QProcess::execute("gpgconf", {"--homedir", other.path(), "--kill", "all"});
        // The pinentry the agent started outlives it: it goes too.
        const qint64 pid = TestEnv::readFile(other.path() + "/pinentry.pid").trimmed().toLongLong();
        // toLongLong gives 0 when the pid file is missing or unreadable, and then nothing is
        // killed.
        if (pid > 0)
            ::kill(pid_t(pid), SIGKILL);
    });
    // Half a second is enough for the time-out, since the pinentry never answers.
    gpg->timeoutMs = 500;
    show(pgpMime(cipher));
    decryption().decryptAndShow("encrypted.asc");
    QCOMPARE(prompt.texts(), QStringList{GpgRunner::timeoutText()});
    // Even so, the status shows the done text, while the editor stays empty.
    QCOMPARE(recorded->statusText(2), GpgRunner::doneText());
    QCOMPARE(recorded->editor, QString());
    QVERIFY(gpg->busy());   // still waiting for the passphrase
}

void TstGpgAttach::extractedText_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("expected");
    // The Base64 of the UTF-8 text that the first row must recover.
    const QString b64 = QString::fromLatin1(QString("復号した本文").toUtf8().toBase64());
    // The Base64 is split after eight characters, so the lines must be joined before decoding. The
    // head, tail and boundary lines do not appear in the result.
    QTest::newRow("Base64 section") << "head\n--=-=\nContent-Transfer-Encoding: base64\n\n" + b64.left(8) + "\n" +
                                           b64.mid(8) + "\n--=-=--\ntail"
                                    << "復号した本文";
    // "#" and "!" are outside the Base64 alphabet, so the body comes back unchanged.
    QTest::newRow("not Base64 after all") << "--=-=\nbase64\n#not base64!\n--=-="
                                          << "--=-=\nbase64\n#not base64!\n--=-=";
    // Without a boundary line the body comes back unchanged, even though it mentions base64.
    QTest::newRow("no boundary") << "plain text\nbase64" << "plain text\nbase64";
}

void TstGpgAttach::extractedText()
{
    QFETCH(QString, body);
    QFETCH(QString, expected);
    QCOMPARE(GpgDecryption::extractedText(body, params), expected);
    // Every row leaves these two delimiter parameters at the same values. The second equals the
    // first without its leading "--".
    QCOMPARE(params.value("DLMTDStr1"), QString("--=-="));
    QCOMPARE(params.value("DLMTDStr2"), QString("=-="));
    // Only the last ending is replaced: a.b.asc keeps its inner dot and becomes Dcr_a.b.txt.
    QCOMPARE(GpgDecryption::outputName("a.b.asc"), QString("Dcr_a.b.txt"));
}

void TstGpgAttach::cliDecryptJson()
{
    const QString eml = env->root() + "/enc.eml";
    TestEnv::writeFile(eml, pgpMime(home->encrypt(kInner)));
    TestEnv::CliOptions withKeys;
    // The command-line child gets the test's GNUPGHOME, so it finds the throw-away keys.
    withKeys.environment << "GNUPGHOME=" + qEnvironmentVariable("GNUPGHOME");
    TestEnv::CliProcess p(*env, withKeys);
    p.start({"decrypt", eml, "--json"});
    // Allows up to a minute for the decrypt command to finish.
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);
    const QJsonObject o = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    QCOMPARE(o.value("body").toString(), QString("秘密の本文です\n二行目"));
    const QJsonArray unpacked = o.value("unpacked").toArray();
    // Both non-text parts are unpacked: data.bin first, then the signature part.
    QCOMPARE(unpacked.size(), 2);
    QCOMPARE(unpacked[0].toObject().value("name").toString(), QString("data.bin"));
    // QByteArray::toHex gives lowercase, so the JSON must carry the hash in lowercase hex.
    QCOMPARE(unpacked[0].toObject().value("sha256").toString(),
             QString::fromLatin1(QCryptographicHash::hash(QByteArray::fromHex("00010203040506070809"),
                                                          QCryptographicHash::Sha256).toHex()));
}

void TstGpgAttach::strangersSignatureHidesNothing()
{
    // GnuPG cannot check the signature and exits with 2, yet decrypted all of it.
    show(attached("letter.asc", home->encryptSignedByStranger("署名者の鍵がない本文\n二行目\n")));
    decryption().decryptAndShow("letter.asc");
    QCOMPARE(recorded->editor, QString("署名者の鍵がない本文\n二行目"));
    QCOMPARE(recorded->statusText(2), GpgRunner::doneText());
    // Exit code 2 from the missing key still counts as a successful decryption.
    QCOMPARE(gpg->lastOutcome(), GpgRunner::Outcome::Decrypted);
    QVERIFY(prompt.shown.isEmpty());
    QCOMPARE(QDir(mailDat).entryList(QDir::Files), QStringList());
}

void TstGpgAttach::plaintextReadAsMimeOnlyWhenItSaysSo_data()
{
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QString>("shown");
    // Lines shaped like header fields, with no MIME field among them, are shown as they are.
    QTest::newRow("lines like header fields") << QByteArray("Password: hunter2\nUser: bob\n\nSecond paragraph.\n")
                                              << "Password: hunter2\nUser: bob\n\nSecond paragraph.";
    QTest::newRow("a field, then no MIME field") << QByteArray("Subject: notes\r\nTo: me\r\n\r\nbody\r\n")
                                                 << "Subject: notes\nTo: me\n\nbody";
    // A MIME-Version field makes the plaintext be read as MIME, so only its body is shown.
    QTest::newRow("MIME-Version") << QByteArray("Subject: notes\r\nMIME-Version: 1.0\r\n\r\nbody\r\n") << "body";
    // The Content-Type field name is matched without regard to case.
    QTest::newRow("Content-Type") << QByteArray("content-type: text/plain; charset=utf-8\n\n本文\n") << "本文";
}

void TstGpgAttach::plaintextReadAsMimeOnlyWhenItSaysSo()
{
    QFETCH(QByteArray, plain);
    QFETCH(QString, shown);
    show(attached("notes.asc", home->encrypt(plain)));
    decryption().decryptAndShow("notes.asc");
    QCOMPARE(recorded->editor, shown);
    // Saved alike.
    recorded->saveAnswer = env->root() + "/notes.txt";
    decryption().decryptAndSaveFirstListEntry("notes.asc");
    // The saved file equals the shown text with each LF turned into CRLF.
    QCOMPARE(QString::fromUtf8(TestEnv::readFile(env->root() + "/notes.txt")), QString(shown).replace("\n", "\r\n"));
}

void TstGpgAttach::oversizedPlaintextRefused_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("shown");
    // The limit is inclusive: exactly 4096 bytes are shown.
    QTest::newRow("at the limit") << 4096 << true;
    QTest::newRow("one byte over") << 4097 << false;
    // Two million repeated bytes compress to a small ciphertext. The refusal follows the
    // plaintext's size, not the input's.
    QTest::newRow("far over (compressed to little)") << 2000000 << false;
}

void TstGpgAttach::oversizedPlaintextRefused()
{
    QFETCH(int, size);
    QFETCH(bool, shown);
    // Lowers this runner's limit from its default, so small plaintexts can reach it.
    gpg->outputLimit = 4096;
    const QByteArray plain(size, 'z');
    show(attached("big.gpg", home->encrypt(plain, false)));
    decryption().decryptAndShow("big.gpg");
    QCOMPARE(recorded->editor, shown ? QString::fromLatin1(plain) : QString());
    QCOMPARE(recorded->statusText(2), shown ? GpgRunner::doneText() : GpgRunner::tooLargeText());
    QCOMPARE(gpg->lastOutcome(), shown ? GpgRunner::Outcome::Decrypted : GpgRunner::Outcome::TooLarge);
    QCOMPARE(QDir(mailDat).entryList(QDir::Files), QStringList());
    QCOMPARE(prompt.texts(), shown ? QStringList() : QStringList{GpgRunner::tooLargeText()});
    // The limit grows with the message, between a floor and a cap.
    constexpr qint64 MiB = 1024 * 1024;
    // An empty message gets 32 MiB, a 4 MiB message gets 64 MiB, and a 1 GiB message is held at
    // 256 MiB.
    QCOMPARE(GpgRunner::outputLimitFor(0), 32 * MiB);
    QCOMPARE(GpgRunner::outputLimitFor(4 * MiB), 64 * MiB);
    QCOMPARE(GpgRunner::outputLimitFor(1024 * MiB), 256 * MiB);
}

void TstGpgAttach::cliDecryptOutcomes_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("body");     // the JSON's body
    QTest::addColumn<QString>("said");     // on standard error
    QTest::newRow("signed by a stranger") << "stranger" << 0 << "署名者の鍵がない本文" << "";
    QTest::newRow("inline block by a stranger") << "inline" << 0 << "本文の暗号" << "";
    // Nothing decrypted gives exit code 1 and an empty body.
    QTest::newRow("flipped byte") << "flipped" << 1 << "" << "nothing was decrypted";
    // The body is the message's own text part, while the exit code still reports that nothing was
    // decrypted.
    QTest::newRow("public key named .asc") << "key" << 1 << "see attached" << "nothing was decrypted";
    // An item file rather than an eml file is decrypted, with exit code 0.
    QTest::newRow("Outlook item") << "msg" << 0 << "暗号化された本文" << "";
    // The plaintext is over the limit, so the command reports "too large" and leaves the body
    // empty.
    QTest::newRow("compressed bomb") << "bomb" << 1 << "" << "too large";
}

void TstGpgAttach::cliDecryptOutcomes()
{
    QFETCH(QString, kind);
    QFETCH(int, code);
    QFETCH(QString, body);
    QFETCH(QString, said);
    QString file = env->root() + "/in.eml";
    if (kind == "stranger") {
        TestEnv::writeFile(file, attached("letter.asc", home->encryptSignedByStranger("署名者の鍵がない本文\n")));
    } else if (kind == "inline") {
        // The armoured block is turned to CRLF line ends and placed inside the text part after a
        // greeting, not in its own attachment.
        const QByteArray block = home->encryptSignedByStranger("本文の暗号\n").replace("\n", "\r\n");
        TestEnv::writeFile(file, multipart("mixed", {part("text/plain", "Hello,\r\n\r\n" + block)}, "il"));
    } else if (kind == "flipped") {
        QByteArray c = home->encryptSignedByStranger("署名者の鍵がない本文\n", false);
        // The same single-bit flip as in failedRunsShowNothing, five bytes from the end.
        c[c.size() - 5] = char(c[c.size() - 5] ^ 0x01);
        TestEnv::writeFile(file, attached("letter.gpg", c));
    } else if (kind == "key") {
        TestEnv::writeFile(file, attached("key.asc", "-----BEGIN PGP PUBLIC KEY BLOCK-----\r\n\r\nmDMEZ\r\n"));
    } else if (kind == "msg") {
        file = env->root() + "/in.msg";
        MsgBuilder m;
        // Builds an item with two string properties, a delivery time and two attachments. The
        // attachments are a version part and an armoured cipher of a MIME text part.
        m.string(0x0037, "暗号化")
            .string(0x007D, "Content-Type: multipart/encrypted; protocol=\"application/pgp-encrypted\"\r\n")
            .deliveryTime(QDateTime(QDate(2026, 12, 10), QTime(0, 30, 15), Qt::UTC))
            .attachment("PGPMIME version identification", "Version: 1", 1, "")
            .attachment("encrypted.asc",
                        home->encrypt("Content-Type: text/plain; charset=utf-8\r\n\r\n暗号化された本文\r\n"), 1, ".asc");
        QString error;
        QVERIFY2(m.write(file, &error), qPrintable(error));
    } else if (kind == "bomb") {
        // 64 MiB of zeros: GnuPG compresses them to some 64 KiB.
        TestEnv::writeFile(file, attached("bomb.gpg", home->encrypt(QByteArray(64 * 1024 * 1024, '\0'), false)));
        // The ciphertext stays under 1 MiB, far below the 64 MiB it expands to.
        QVERIFY(QFileInfo(file).size() < 1024 * 1024);
    }
    const TestEnv::CliRun run = env->runCli({"decrypt", file, "--json"});
    QCOMPARE(run.code, code);
    const QJsonObject o = QJsonDocument::fromJson(run.out).object();
    QCOMPARE(o.value("body").toString(), body);
    // An empty `said` always matches, so rows that expect no error text do not check standard
    // error.
    QVERIFY2(QString::fromUtf8(run.err).contains(said), run.err.constData());
    if (kind == "bomb") {
        // Refused unread: the command stayed far below the plaintext's size.
        rusage use{};
        // RUSAGE_CHILDREN covers every child this test process has waited for so far. Its
        // ru_maxrss is the largest peak among them, in kilobytes on Linux, so the bound is 200
        // MiB.
        QCOMPARE(getrusage(RUSAGE_CHILDREN, &use), 0);
        QVERIFY2(use.ru_maxrss < 200 * 1024, qPrintable(QString::number(use.ru_maxrss)));
    }
}

// Builds a QCoreApplication without widgets and runs the class's test functions.
QTEST_GUILESS_MAIN(TstGpgAttach)
#include "tst_gpgattach.moc"
