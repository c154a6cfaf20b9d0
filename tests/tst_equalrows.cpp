// One message, two ways in: registered from the window and taken in by an
// import, it becomes the very same rows. And an import asks nobody, not
// even GnuPG's pinentry for a key that needs a passphrase.
#include "GpgHome.h"
#include "IntakeController.h"
#include "MailImport.h"
#include "MessageBuilder.h"
#include "ParameterTable.h"
#include "ScriptedPrompt.h"
#include "StartUp.h"
#include "StoreFixture.h"
#include "TDm_Ldb.h"
#include "TFrmQuernal.h"
#include "MessagePageView.h"
#include "TestEnv.h"
#include "WindowFixture.h"

#include <QAction>
#include <QApplication>
#include <QProcess>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

using namespace MessageBuilder;

namespace {

// The corpus of real-world messages lives outside this tree. QUERNAL_CORPUS overrides the default
// path, which is built from the compile-time test data folder.
QString corpus()
{
    return qEnvironmentVariable("QUERNAL_CORPUS", QStringLiteral(QUERNAL_TEST_DATA "/../../../shared/corpus"));
}

// Every column of both rows of each stored message, keyed by nothing but
// their order: the stores hold one message each.
QList<QVariantList> storedRows(QSqlDatabase db)
{
    // Each row is a flat list that alternates column name and value, so two rows compare equal
    // only when names and values match in order. Index rows come first, so with one message per
    // store rows[0] is its Message_IdxTbl row and rows[1] its Message_DatTBL row. A failed query
    // gives an empty list, which the callers' size checks reject.
    QList<QVariantList> rows;
    for (const char *sql : {"select * from Message_IdxTbl order by Message_ID", "select * from Message_DatTBL order by Message_ID"}) {
        QSqlQuery q(db);
        if (!q.exec(QString::fromLatin1(sql)))
            return {};
        while (q.next()) {
            QVariantList row;
            const QSqlRecord r = q.record();
            for (int i = 0; i < r.count(); ++i)
                row << QVariant(r.fieldName(i)) << q.value(i);
            rows << row;
        }
    }
    return rows;
}

// A MIME message carrying a TNEF stream, written by Python's email package.
QByteArray tnefMail(const QString &tnefPath, QString *error)
{
    // Python's email package wraps the given TNEF file as an attachment. The Message-ID is made
    // from the file's base name, so each corpus file gets a distinct id.
    QProcess p;
    p.start("python3", {"-c", "import sys\n"
                              "from email.message import EmailMessage\n"
                              "m = EmailMessage()\n"
                              "m['From'] = 'Sender <sender@example.jp>'\n"
                              "m['To'] = 'recipient@example.jp'\n"
                              "m['Subject'] = 'winmail'\n"
                              "m['Date'] = 'Thu, 10 Dec 2026 09:00:00 +0900'\n"
                              "m['Message-ID'] = '<tnef-' + sys.argv[2] + '@example.jp>'\n"
                              "m.set_content('See the attachment.')\n"
                              "m.add_attachment(open(sys.argv[1], 'rb').read(), maintype='application', "
                              "subtype='ms-tnef', filename='winmail.dat')\n"
                              "sys.stdout.buffer.write(bytes(m))\n",
                        tnefPath, QFileInfo(tnefPath).completeBaseName()});
    // The wait is at most 60 seconds. On failure the error text comes from Python's stderr and an
    // empty array is returned, which the data function reports as a failure.
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        *error = QString::fromUtf8(p.readAllStandardError());
        return {};
    }
    return p.readAllStandardOutput();
}

// A GnuPG home whose key needs a passphrase, with a pinentry that writes
// down every time it is asked (and answers, so a run that asks decrypts).
class PassphraseHome
{
public:
    // Points GNUPGHOME at a fresh temporary folder that only its owner may use, and makes
    // gpg-agent use a script as its pinentry. The script appends to asked.log on every GETPIN and
    // answers with the passphrase. The key is created with a loopback passphrase, so creating it
    // does not involve the script. ok() holds only when both the creation and the listing of the
    // secret key succeed.
    PassphraseHome()
    {
        m_saved = qgetenv("GNUPGHOME");
        QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("GNUPGHOME", QFile::encodeName(m_dir.path()));
        const QString pinentry = m_dir.path() + "/pinentry.sh";
        TestEnv::writeFile(pinentry, "#!/bin/sh\n"
                                     "echo 'OK ready'\n"
                                     "while read -r cmd rest; do\n"
                                     "  case \"$cmd\" in\n"
                                     "    GETPIN) echo asked >> '" + QFile::encodeName(asked()) + "'; echo 'D secret'; echo OK;;\n"
                                     "    BYE) echo OK; exit 0;;\n"
                                     "    *) echo OK;;\n"
                                     "  esac\n"
                                     "done\n");
        QFile::setPermissions(pinentry, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        TestEnv::writeFile(m_dir.path() + "/gpg-agent.conf", "pinentry-program " + QFile::encodeName(pinentry) + "\n");
        m_ok = gpg({"--pinentry-mode", "loopback", "--passphrase", "secret", "--quick-gen-key",
                    "Locked <locked@quernal.invalid>", "default", "default", "never"},
                   {}) &&
               gpg({"--list-secret-keys", "locked@quernal.invalid"}, {});
    }
    // gpgconf acts on the home named in the environment, so the agent is stopped while GNUPGHOME
    // still points here. Only then is the caller's value restored.
    ~PassphraseHome()
    {
        QProcess::execute("gpgconf", {"--kill", "all"});   // this home's agent
        qputenv("GNUPGHOME", m_saved);
    }
    bool ok() const { return m_ok; }
    QString error() const { return m_error; }
    QString asked() const { return m_dir.path() + "/asked.log"; }
    QByteArray encrypt(const QByteArray &plain)
    {
        gpg({"--armor", "--trust-model", "always", "--encrypt", "-r", "locked@quernal.invalid"}, plain);
        return m_out;
    }
    // What the window's decryption leaves behind: the agent holds the passphrase.
    bool unlock(const QByteArray &armoured)
    {
        return gpg({"--pinentry-mode", "loopback", "--passphrase", "secret", "--decrypt"}, armoured);
    }

private:
    // --batch and --no-tty keep gpg from waiting on a terminal. Closing the write channel after
    // the input lets gpg see end of input. Standard output is always kept in m_out; standard error
    // is kept only on failure.
    bool gpg(const QStringList &args, const QByteArray &input)
    {
        QProcess p;
        p.start("gpg", QStringList{"--batch", "--yes", "--no-tty"} + args);
        p.write(input);
        p.closeWriteChannel();
        const bool ok = p.waitForFinished(60000) && p.exitCode() == 0;
        m_out = p.readAllStandardOutput();
        if (!ok)
            m_error = QString::fromUtf8(p.readAllStandardError());
        return ok;
    }
    QTemporaryDir m_dir;
    QByteArray m_saved, m_out;
    bool m_ok = false;
    QString m_error;
};

// The armour's LF line ends become CRLF, and the armour is placed as the only text/plain part of a
// multipart/mixed message. The Message-ID is built from id.
QByteArray inlinePgp(const QByteArray &armour, const QByteArray &id)
{
    QByteArray crlf = armour;
    crlf.replace("\n", "\r\n");
    return multipart("mixed", {part("text/plain; charset=us-ascii", "Hello,\r\n\r\n" + crlf + "\r\n")}, "g1",
                     "Message-ID: <" + id + "@example.jp>\r\nDate: Fri, 11 Dec 2026 10:00:00 +0900\r\n"
                     "From: a@example.jp\r\nTo: b@example.jp\r\nSubject: secret\r\n");
}

} // namespace

// The window fixture supplies env, prompt and the window helpers used below; this class adds only
// the GnuPG home.
class TstEqualRows : public QObject, public WindowFixture
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void windowAndImportStoreEqualRows_data();
    void windowAndImportStoreEqualRows();
    void importNeverAsks_data();
    void importNeverAsks();

private:
    // Created once in initTestCase, before any data function runs, because
    // windowAndImportStoreEqualRows_data encrypts with it.
    std::unique_ptr<GpgHome> home;
};

void TstEqualRows::initTestCase()
{
    home = std::make_unique<GpgHome>();
    QVERIFY2(home->ok(), qPrintable(home->error()));
}

void TstEqualRows::init()
{
    setUpWindowHome();
}

void TstEqualRows::cleanup()
{
    tearDownWindowHome();
}

// Each row is one file, stored under the same name by both paths. The rows cover plain, HTML,
// alternative, a missing Message-ID, a date taken from Received, OpenPGP that can and cannot be
// decrypted, and the corpus when it is present.
void TstEqualRows::windowAndImportStoreEqualRows_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");   // empty: the corpus is absent
    const QByteArray head = "Message-ID: <own@example.jp>\r\nDate: Thu, 10 Dec 2026 09:30:15 +0900\r\n"
                            "From: =?UTF-8?B?5bGx55Sw?= <y@example.jp>\r\nTo: s@example.jp\r\nSubject: own\r\n";
    QTest::newRow("plain") << "plain.eml" << head + "Content-Type: text/plain; charset=utf-8\r\n\r\n本文\r\n";
    QTest::newRow("HTML") << "html.eml" << head + "Content-Type: text/html\r\n\r\n<p>x</p>\r\n";
    QTest::newRow("text and HTML")
        << "alt.eml"
        << multipart("alternative", {part("text/plain; charset=utf-8", "本文"), part("text/html", "<p>本文</p>")}, "a1",
                     head);
    QTest::newRow("without Message-ID") << "noid.eml"
                                        << QByteArray("Date: Thu, 10 Dec 2026 09:30:15 +0900\r\nFrom: a@example.jp\r\n"
                                                      "Subject: no id\r\n\r\nbody\r\n");
    QTest::newRow("dated by Received")
        << "received.eml"
        << QByteArray("Received: from x by y; Thu, 10 Dec 2026 10:00:00 +0900\r\nFrom: a@example.jp\r\n"
                      "Message-ID: <rcv@example.jp>\r\nSubject: s\r\n\r\nbody\r\n");
    const QByteArray secret = QString("秘密の本文\n二行目").toUtf8();
    QTest::newRow("inline OpenPGP") << "pgp.eml" << inlinePgp(home->encrypt(secret), "pgp");
    QByteArray armoured = home->encrypt("armoured file body");
    armoured.replace("\n", "\r\n");
    QTest::newRow("armoured OpenPGP, From field") << "armoured.eml"
                                                  << "From: a@example.jp\r\nDate: Fri, 11 Dec 2026 10:00:00 +0900\r\n" +
                                                         armoured;
    // Encrypted for a key this home lacks, so both paths must store the same undecrypted result.
    QTest::newRow("OpenPGP for another key") << "other.eml"
                                             << inlinePgp(GpgHome::encryptForSomeoneElse("not ours"), "other");

    const QDir msg(corpus() + "/msg"), tnef(corpus() + "/tnef");
    // Without the corpus, one placeholder row with empty bytes is added; the test function turns
    // it into a skip rather than a failure.
    if (!msg.exists() || !tnef.exists()) {
        QTest::newRow("corpus") << "corpus" << QByteArray();
        return;
    }
    // Outlook items too: the window reads them through its display, the import on its own.
    for (const QString &name : msg.entryList({"*.eml", "*.msg"}, QDir::Files, QDir::Name))
        QTest::newRow(qPrintable("corpus msg/" + name)) << name << TestEnv::readFile(msg.filePath(name));
    // Each TNEF stream is wrapped into a message by tnefMail and named after the stream. A failure
    // to build it fails the data function.
    for (const QString &name : tnef.entryList({"*.tnef"}, QDir::Files, QDir::Name)) {
        QString error;
        const QByteArray mail = tnefMail(tnef.filePath(name), &error);
        QVERIFY2(!mail.isEmpty(), qPrintable(error));
        QTest::newRow(qPrintable("corpus tnef/" + name)) << QFileInfo(name).completeBaseName() + ".eml" << mail;
    }
}

// The same file is registered into two separate stores: once through the window's open and
// DBUpdate, once through MailImport. Both stored rows must match column for column, and the data
// row must hold the file's bytes unchanged.
void TstEqualRows::windowAndImportStoreEqualRows()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    if (bytes.isEmpty())
        QSKIP(qPrintable(corpus() + " is absent: the real-world messages are not compared (set QUERNAL_CORPUS)"));
    const QString path = env->root() + "/in/" + name;
    TestEnv::writeFile(path, bytes);

    // The window: shown, then registered as shown.
    const QString windowDb = env->root() + "/store/Mail.fdb";
    QDir().mkpath(env->root() + "/store");
    StoreFixture::create(windowDb);
    StoreFixture::pointSettingsAt(env->individual(), windowDb);
    QList<QVariantList> fromWindow;
    {
        // The window exists only within this block, and its rows are read while it is still
        // connected.
        auto w = newConnectedWindow();
        w->intake().openMessageFiles({path});
        QVERIFY(w->action("DBUpdate")->isEnabled());
        w->action("DBUpdate")->trigger();
        QCOMPARE(w->messageView().statusText(2), QString("DB更新が完了しました"));
        fromWindow = storedRows(w->dataModule()->database());
    }
    QCOMPARE(fromWindow.size(), 2);

    // The import of the same file into a store of its own.
    const QString importDb = env->root() + "/import.fdb";
    StoreFixture::create(importDb);
    TDm_Ldb dm;
    dm.ApplyConnectionSettings(QString(), importDb);
    QVERIFY(dm.open());
    ParameterTable params;
    const QString work = env->root() + "/import-work";
    QDir().mkpath(work);
    MailImport import(dm.connectionName(), params, work);
    const MailImport::Summary s = import.run(MailImport::collect(QStringList{path}));
    QCOMPARE(s.registered, 1);
    const QList<QVariantList> fromImport = storedRows(dm.database());
    QCOMPARE(fromImport.size(), 2);
    QCOMPARE(fromImport[0], fromWindow[0]);   // every column of Message_IdxTbl
    QCOMPARE(fromImport[1], fromWindow[1]);   // the file's name and its bytes
    QCOMPARE(fromImport[1].last().toByteArray(), bytes);
    // Informational messages may have been shown, but the last one must not be a question. Every
    // shown text is printed on failure.
    QVERIFY2(prompt.shown.isEmpty() || !prompt.shown.last().isQuestion, qPrintable(prompt.texts().join('\n')));
}

void TstEqualRows::importNeverAsks_data()
{
    QTest::addColumn<bool>("unlocked");      // the agent holds the passphrase (the window decrypted before)
    QTest::addColumn<bool>("readAhead");
    QTest::newRow("locked, reading ahead") << false << true;
    QTest::newRow("locked, on the caller's thread") << false << false;
    QTest::newRow("unlocked by the window before") << true << true;
}

// Imports an mbox holding one message encrypted for a passphrase-protected key and one plain
// message. With the key locked or unlocked, both messages must be registered, no dialog may appear
// and the pinentry script must never be reached.
void TstEqualRows::importNeverAsks()
{
    QFETCH(bool, unlocked);
    QFETCH(bool, readAhead);
    PassphraseHome locked;
    QVERIFY2(locked.ok(), qPrintable(locked.error()));
    const QByteArray armour = locked.encrypt("the locked body");
    QVERIFY(armour.startsWith("-----BEGIN PGP MESSAGE-----"));
    if (unlocked)
        QVERIFY2(locked.unlock(armour), qPrintable(locked.error()));
    // Removing the log here means any later entry can only come from the import, not from key
    // creation or unlocking.
    QFile::remove(locked.asked());

    const QString box = env->root() + "/locked.mbox";
    // The mbox uses LF line ends and puts a "From " separator line before each message, with the
    // encrypted message first.
    TestEnv::writeFile(box, "From a@example.jp Fri Dec 11 10:00:00 2026\n" + inlinePgp(armour, "locked").replace("\r\n", "\n") +
                                "\nFrom a@example.jp Fri Dec 11 10:00:00 2026\nMessage-ID: <plain@example.jp>\n"
                                "Date: Fri, 11 Dec 2026 10:00:00 +0900\nFrom: a@example.jp\nSubject: plain\n\nbody\n");
    const QString db = env->root() + "/locked.fdb";
    StoreFixture::create(db);
    TDm_Ldb dm;
    dm.ApplyConnectionSettings(QString(), db);
    QVERIFY(dm.open());
    ParameterTable params;
    const QString work = env->root() + "/work";
    QDir().mkpath(work);
    MailImport import(dm.connectionName(), params, work);
    import.readAhead = readAhead;
    const MailImport::Summary s = import.run(MailImport::collect(QStringList{box}));

    QCOMPARE(s.registered, 2);
    QVERIFY2(!QFile::exists(locked.asked()), "the import made GnuPG ask for a passphrase");
    for (const ScriptedPrompt::Shown &shown : std::as_const(prompt.shown))
        QVERIFY2(!shown.isQuestion, qPrintable(shown.text));
    QCOMPARE(prompt.shown.size(), 0);
    QSqlQuery q(dm.database());
    QVERIFY(q.exec("select Message_dtype, MailBody from Message_IdxTbl where Message_ID = '<locked@example.jp>'"));
    QVERIFY(q.next());
    // The encrypted message is stored with type "3" whether or not it could be decrypted.
    QCOMPARE(q.value(0).toString(), QString("3"));
    if (unlocked) {
        QCOMPARE(q.value(1).toString(), QString("the locked body"));
        QCOMPARE(s.notDecrypted.size(), 0);
    } else {
        // Stored as the window stores it when decryption fails, and told.
        QCOMPARE(q.value(1).toString(), QString());
        QCOMPARE(s.notDecrypted.size(), 1);
        // The locked message is the first in the mbox, so its place carries ordinal 1.
        QCOMPARE(s.notDecrypted[0].place.ordinal, 1);
        QVERIFY(!s.notDecrypted[0].notDecrypted.isEmpty());
    }
    QCOMPARE(QDir(work).entryList(QDir::Files), QStringList());   // GnuPG's files are gone
}

int main(int argc, char **argv)
{
    // Has to run before QApplication is created, which is why this test has its own main instead
    // of a QTest macro.
    PrepareWebEngine();
    QApplication app(argc, argv);
    TstEqualRows t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_equalrows.moc"
