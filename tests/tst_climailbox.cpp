// quernal-cli register over mailboxes: mbox files, Thunderbird folders and
// Maildir trees stored whole with the bytes they held, the summary and its
// JSON, and an import killed half way that a second run finishes.
#include "StoreFixture.h"
#include "TDm_Ldb.h"
#include "TestEnv.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Run = TestEnv::CliRun;

// Mailboxes of thousands of messages take their time.
Run cli(const TestEnv &env, const QStringList &args)
{
    return env.runCli(args, 240000);
}

QByteArray mail(int n, const QByteArray &eol, bool withDate = true, int bodyLines = 3)
{
    QByteArray m = "Message-Id: <cm" + QByteArray::number(n) + "@example.jp>" + eol;
    if (withDate)
        m += "Date: Thu, 10 Dec 2026 " + QByteArray::number(10 + n / 3600 % 10) + ":" +
             QByteArray::number(10 + n / 60 % 50) + ":" + QByteArray::number(10 + n % 50) + " +0900" + eol;
    m += "From: =?UTF-8?B?5bGx55Sw?= <yamada@example.jp>" + eol + "Subject: Mail " + QByteArray::number(n) + eol +
         "Content-Type: text/plain; charset=utf-8" + eol + eol;
    for (int l = 0; l < bodyLines; ++l)
        m += "本文の行 " + QByteArray::number(l) + eol;
    m += "From here on, a line a writer must quote" + eol + ">From quoted in the source" + eol;
    return m;
}

// An mboxrd writer, as Thunderbird and mutt write.
QByteArray mbox(const QList<QByteArray> &messages, const QByteArray &eol, const QByteArray &from)
{
    QByteArray box;
    for (const QByteArray &m : messages) {
        box += from + eol;
        for (const QByteArray &line : m.split('\n')) {
            qsizetype j = 0;
            while (j < line.size() && line[j] == '>')
                ++j;
            if (line.mid(j, 5) == "From ")
                box += '>';
            box += line + '\n';
        }
        box.chop(1);   // split() gave one piece after the last line break
        box += eol;
    }
    return box;
}

// Every stored row, both tables, as one digest; and the stored files by name.
QByteArray storeDigest(const QString &db, int *rows = nullptr, QMap<QString, QByteArray> *files = nullptr)
{
    TDm_Ldb dm;
    dm.ApplyConnectionSettings(QString(), db);
    if (!dm.open())
        return "cannot open";
    QCryptographicHash h(QCryptographicHash::Sha256);
    QSqlQuery q(dm.database());
    q.exec("select Message_ID, Message_Date, Account_Key, Sender_Name, Sender_Address, Recieve_Name, Recieve_Address,"
           " Message_Subject, Message_dtype, Message_ftype, MailBody from Message_IdxTbl order by 1, 2");
    int n = 0;
    while (q.next()) {
        for (int c = 0; c < 11; ++c)
            h.addData(q.value(c).toString().toUtf8() + '\0');
        ++n;
    }
    q.exec("select Message_ID, Message_Date, Message_FileName, Message_FileExt, MailDat from Message_DatTBL order by 1, 2");
    int m = 0;
    while (q.next()) {
        for (int c = 0; c < 4; ++c)
            h.addData(q.value(c).toString().toUtf8() + '\0');
        h.addData(q.value(4).toByteArray());
        if (files)
            files->insert(q.value(2).toString(), q.value(4).toByteArray());
        ++m;
    }
    if (rows)
        *rows = n == m ? n : -1;
    return h.result().toHex();
}

} // namespace

class TstCliMailbox : public QObject
{
    Q_OBJECT
private slots:
    void mailboxesAndMaildirsAreStoredWhole();
    void killedImportFinishesOnASecondRun();
    void fixtureMessagesComeInWhole_data();
    void fixtureMessagesComeInWhole();
    void everyMessageOrAFailure_data();
    void everyMessageOrAFailure();
    void nonRegularFilesFailAtOnce_data();
    void nonRegularFilesFailAtOnce();
    void usage_data();
    void usage();
};

void TstCliMailbox::mailboxesAndMaildirsAreStoredWhole()
{
    TestEnv env;
    const QString db = env.root() + "/m.fdb";
    StoreFixture::create(db);
    const QString in = env.root() + "/in";
    QMap<QString, QByteArray> expected;   // stored name -> bytes
    // Thunderbird's folder (CRLF, "From - " lines) with its index beside it.
    QList<QByteArray> inbox;
    for (int i = 1; i <= 5; ++i)
        inbox << mail(i, "\r\n", i != 3);
    inbox.last().chop(2);   // the last message without a final line break
    // ... and the file ends right after it.
    TestEnv::writeFile(in + "/Local Folders/Inbox", mbox(inbox, "\r\n", "From - Thu Dec 10 09:00:00 2026").chopped(2));
    TestEnv::writeFile(in + "/Local Folders/Inbox.msf", "// <!-- <mdb:mork:z v=\"1.4\"/> -->\r\n");
    for (int i = 1; i <= 5; ++i)
        if (i != 3)
            expected.insert(QString("Inbox_%1.eml").arg(i), inbox[i - 1]);
    // An LF export.
    QList<QByteArray> exported;
    for (int i = 11; i <= 14; ++i)
        exported << mail(i, "\n");
    TestEnv::writeFile(in + "/export/old mail.mbox", mbox(exported, "\n", "From a@example.jp Thu Dec 10 09:00:00 2026"));
    for (int i = 0; i < exported.size(); ++i)
        expected.insert(QString("old mail_%1.eml").arg(i + 1), exported[i]);
    // A Maildir tree.
    for (const char *d : {"/md/cur", "/md/new", "/md/tmp", "/md/.Work/cur", "/md/.Work/new", "/md/.Work/tmp"})
        QDir().mkpath(in + d);
    const QList<QPair<QString, QByteArray>> maildir{{"/md/cur/1700000001.M1P1.host:2,S", mail(21, "\n")},
                                                    {"/md/new/1700000002.M2P2.host", mail(22, "\r\n")},
                                                    {"/md/.Work/cur/1700000003.M3P3.host:2,RS", mail(23, "\n")}};
    for (const auto &[path, bytes] : maildir) {
        TestEnv::writeFile(in + path, bytes);
        expected.insert(QFileInfo(path).fileName().section(':', 0, 0) + ".eml", bytes);
    }
    TestEnv::writeFile(in + "/md/tmp/1700000004.M4P4.host", mail(24, "\n"));   // still being delivered

    Run r = cli(env, {"--db", db, "--host", "", "register", "--json", in});
    QVERIFY2(r.code == 0, r.err.constData());
    const QJsonObject doc = QJsonDocument::fromJson(r.out).object();
    QCOMPARE(doc["registered"].toInt(), expected.size());
    QCOMPARE(doc["replaced"].toInt(), 0);
    QCOMPARE(doc["skipped"].toInt(), 1);
    QCOMPARE(doc["failed"].toInt(), 0);
    const QJsonObject skipped = doc["problems"].toArray().at(0).toObject();
    QCOMPARE(skipped["path"].toString(), in + "/Local Folders/Inbox");
    QCOMPARE(skipped["ordinal"].toInt(), 3);
    QCOMPARE(skipped["name"].toString(), QString("Inbox_3.eml"));
    QCOMPARE(skipped["reason"].toString(), QString("no usable date"));

    int rows = 0;
    QMap<QString, QByteArray> files;
    const QByteArray digest = storeDigest(db, &rows, &files);
    QCOMPARE(rows, int(expected.size()));
    QCOMPARE(files.keys(), expected.keys());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QVERIFY2(files[it.key()] == it.value(), qPrintable(it.key()));

    // Again, as text: every pair is replaced in place, the store is unchanged.
    r = cli(env, {"--db", db, "--host", "", "register", in});
    QVERIFY2(r.code == 0, r.err.constData());
    QVERIFY2(r.out.contains(("skipped   " + in + "/Local Folders/Inbox#3: no usable date\n").toUtf8()), r.out.constData());
    QVERIFY(r.out.contains(("replaced  " + in + "/export/old mail.mbox#2\n").toUtf8()));
    QVERIFY(r.out.contains("0 registered, " + QByteArray::number(expected.size()) + " replaced, 1 skipped, 0 failed"));
    QVERIFY(r.out.contains("  1 skipped: no usable date\n"));
    QCOMPARE(storeDigest(db, &rows), digest);
    QCOMPARE(rows, int(expected.size()));
}

void TstCliMailbox::killedImportFinishesOnASecondRun()
{
    TestEnv env;
    const QString interrupted = env.root() + "/interrupted.fdb";
    const QString whole = env.root() + "/whole.fdb";
    StoreFixture::create(interrupted);
    StoreFixture::create(whole);
    QList<QByteArray> messages;
    for (int i = 0; i < 3000; ++i)
        messages << mail(i, "\n", true, 20 + i % 40);
    const QString box = env.root() + "/big.mbox";
    TestEnv::writeFile(box, mbox(messages, "\n", "From a@example.jp Thu Dec 10 09:00:00 2026"));
    const int batch = 50;
    const QStringList args{"register", "--batch", QString::number(batch), box};

    QProcess p;
    p.setEnvironment(env.environmentWithTemp());
    p.start(TestEnv::cliPath(), QStringList{"--db", interrupted, "--host", ""} + args);
    QByteArray said;
    QElapsedTimer t;
    t.start();
    while (said.count("registered ") < 3 * batch && t.elapsed() < 120000 && p.state() != QProcess::NotRunning) {
        p.waitForReadyRead(50);
        said += p.readAllStandardOutput();
    }
    p.kill();   // SIGKILL: no chance to finish the batch in hand
    p.waitForFinished();
    said += p.readAllStandardOutput();
    QVERIFY2(!said.contains(" failed"), said.right(300).constData());
    const int told = int(said.count("registered "));
    QVERIFY2(told >= 3 * batch && told < messages.size(), qPrintable(QString::number(told)));

    // Whole batches only, and at least every message the run said was stored.
    int rows = 0;
    storeDigest(interrupted, &rows);
    QCOMPARE(rows % batch, 0);
    QVERIFY(rows >= told);
    QVERIFY(rows < messages.size());

    Run r = cli(env, QStringList{"--db", interrupted, "--host", ""} + args);
    QVERIFY2(r.code == 0, r.err.constData());
    QVERIFY(r.out.contains(QByteArray::number(messages.size() - rows) + " registered, " + QByteArray::number(rows) +
                           " replaced, 0 skipped, 0 failed"));
    r = cli(env, QStringList{"--db", whole, "--host", ""} + args);
    QVERIFY2(r.code == 0, r.err.constData());

    int rowsWhole = 0, rowsAfter = 0;
    const QByteArray a = storeDigest(whole, &rowsWhole);
    const QByteArray b = storeDigest(interrupted, &rowsAfter);
    QCOMPARE(rowsWhole, int(messages.size()));
    QCOMPARE(rowsAfter, rowsWhole);
    QCOMPARE(b, a);
}

void TstCliMailbox::fixtureMessagesComeInWhole_data()
{
    QTest::addColumn<bool>("asMbox");
    QTest::newRow("mbox") << true;
    QTest::newRow("Maildir") << false;
}

// The message fixtures, of many kinds and charsets, through a mailbox: each
// is stored once, byte for byte.
void TstCliMailbox::fixtureMessagesComeInWhole()
{
    QFETCH(bool, asMbox);
    TestEnv env;
    const QString db = env.root() + "/f.fdb";
    StoreFixture::create(db);
    const QDir data(QString(QUERNAL_TEST_DATA) + "/mime");
    QList<QByteArray> messages;
    for (const QString &f : data.entryList({"*.eml"}, QDir::Files, QDir::Name))
        messages << TestEnv::readFile(data.filePath(f));
    QVERIFY(messages.size() > 10);
    QMap<QString, QByteArray> expected;
    QString source;
    if (asMbox) {
        source = env.root() + "/fixtures.mbox";
        TestEnv::writeFile(source, mbox(messages, "\n", "From a@example.jp Thu Dec 10 09:00:00 2026"));
        for (int i = 0; i < messages.size(); ++i)
            expected.insert(QString("fixtures_%1.eml").arg(i + 1), messages[i]);
    } else {
        source = env.root() + "/Maildir";
        for (const char *d : {"/cur", "/new", "/tmp"})
            QDir().mkpath(source + d);
        for (int i = 0; i < messages.size(); ++i) {
            const QString name = QString("17000000%1.M%1P1.host").arg(i, 2, 10, QChar('0'));
            TestEnv::writeFile(source + (i % 2 ? "/new/" : "/cur/") + name + (i % 2 ? "" : ":2,S"), messages[i]);
            expected.insert(name + ".eml", messages[i]);
        }
    }
    const Run r = cli(env, {"--db", db, "--host", "", "register", "--json", source});
    QVERIFY2(r.code == 0, r.err.constData());
    const QJsonObject doc = QJsonDocument::fromJson(r.out).object();
    QCOMPARE(doc["registered"].toInt(), int(messages.size()));
    int rows = 0;
    QMap<QString, QByteArray> files;
    storeDigest(db, &rows, &files);
    QCOMPARE(rows, int(messages.size()));
    QCOMPARE(files.keys(), expected.keys());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QVERIFY2(files[it.key()] == it.value(), qPrintable(it.key()));
}

void TstCliMailbox::everyMessageOrAFailure_data()
{
    QTest::addColumn<QByteArray>("before");   // bytes before the first "From " line
    QTest::addColumn<QList<QByteArray>>("messages");
    QTest::addColumn<int>("registered");
    QTest::addColumn<QString>("failure");   // the reason said, empty when none
    // The second message's attachment begins straight after its header, a
    // 5,000-character Base64 line and no empty line between.
    QByteArray attachment;
    while (attachment.size() < 5000)
        attachment += QByteArray::number(attachment.size() * 7919).toBase64();
    const QByteArray second = "Message-Id: <att@example.jp>\nDate: Thu, 10 Dec 2026 10:00:00 +0900\nSubject: Att\n"
                              "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"b\"\n\n--b\n"
                              "Content-Type: text/plain\n\ntext\n--b\nContent-Type: application/octet-stream\n"
                              "Content-Transfer-Encoding: base64\nContent-Disposition: attachment; filename=\"a.bin\"\n" +
                              attachment.left(5000) + "\n--b--\n";
    const QList<QByteArray> four{mail(1, "\n"), second, mail(3, "\n"), mail(4, "\n")};
    QTest::newRow("a long line after a header") << QByteArray() << four << 4 << QString();
    QTest::newRow("not a mailbox") << QByteArray("Subject: x\n\n") << four << 0
                                   << QString("not a mailbox: it does not begin with a \"From \" line");
}

// A mailbox registers all its messages byte for byte, or its run fails
// saying why: never a quiet success with messages missing.
void TstCliMailbox::everyMessageOrAFailure()
{
    QFETCH(QByteArray, before);
    QFETCH(QList<QByteArray>, messages);
    QFETCH(int, registered);
    QFETCH(QString, failure);
    TestEnv env;
    const QString db = env.root() + "/e.fdb";
    StoreFixture::create(db);
    const QString path = env.root() + "/in.mbox";
    TestEnv::writeFile(path, before + mbox(messages, "\n", "From a@example.jp Thu Dec 10 09:00:00 2026"));
    const Run r = cli(env, {"--db", db, "--host", "", "register", "--json", path});
    const QJsonObject doc = QJsonDocument::fromJson(r.out).object();
    QCOMPARE(doc["registered"].toInt(), registered);
    QCOMPARE(doc["failed"].toInt(), failure.isEmpty() ? 0 : 1);
    QCOMPARE(r.code, failure.isEmpty() ? 0 : 1);
    if (!failure.isEmpty())
        QCOMPARE(doc["problems"].toArray().at(0).toObject()["reason"].toString(), failure);
    QMap<QString, QByteArray> files;
    storeDigest(db, nullptr, &files);
    QCOMPARE(files.size(), registered);
    for (int i = 1; i <= registered; ++i)
        QVERIFY2(files.value(QString("in_%1.eml").arg(i)) == messages[i - 1], qPrintable(QString::number(i)));
}

void TstCliMailbox::nonRegularFilesFailAtOnce_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");   // fifo, fifo+writer, or the device it links to
    QTest::addColumn<QString>("why");
    QTest::newRow("FIFO .mbox") << "box.mbox" << "fifo" << "not a regular file: a named pipe (FIFO)";
    QTest::newRow("FIFO .mbox with a writer") << "box.mbox" << "fifo+writer" << "not a regular file: a named pipe (FIFO)";
    QTest::newRow("FIFO .eml") << "one.eml" << "fifo" << "not a regular file: a named pipe (FIFO)";
    QTest::newRow("/dev/zero .eml") << "zero.eml" << "/dev/zero" << "not a regular file: a character device";
    QTest::newRow("/dev/zero .mbox") << "zero.mbox" << "/dev/zero" << "not a regular file: a character device";
}

// A named pipe would wait for a writer, /dev/zero would fill the memory:
// neither is read, the run says why and fails at once.
void TstCliMailbox::nonRegularFilesFailAtOnce()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QString, why);
    TestEnv env;
    const QString db = env.root() + "/n.fdb";
    StoreFixture::create(db);
    const QString path = env.root() + "/" + name;
    int writer = -1;
    if (kind.startsWith("fifo")) {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        if (kind == "fifo+writer") {
            // Read and write ends held here: what a reader would see is waiting.
            writer = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NONBLOCK);
            QVERIFY(writer >= 0);
            const QByteArray box = mbox({mail(1, "\n")}, "\n", "From a@example.jp Thu Dec 10 09:00:00 2026");
            QCOMPARE(::write(writer, box.constData(), size_t(box.size())), ssize_t(box.size()));
        }
    } else {
        QVERIFY(QFile::link(kind, path));
    }
    const auto closeWriter = qScopeGuard([&] {
        if (writer >= 0)
            ::close(writer);
    });
    const Run r = env.runCli({"--db", db, "--host", "", "register", path}, 30000);
    QVERIFY2(r.out.contains(("failed    " + path + ": " + why + "\n").toUtf8()), r.out.constData());
    QVERIFY(r.out.contains("0 registered, 0 replaced, 0 skipped, 1 failed"));
    QCOMPARE(r.code, 1);
}

void TstCliMailbox::usage_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::newRow("no batch size") << QStringList{"register", "--batch"} << 2;
    QTest::newRow("zero batch") << QStringList{"register", "--batch", "0", "x.mbox"} << 2;
    QTest::newRow("bad megabytes") << QStringList{"register", "--batch-mb", "lots", "x.mbox"} << 2;
    QTest::newRow("empty folder") << QStringList{"register", "EMPTY"} << 2;
}

void TstCliMailbox::usage()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    TestEnv env;
    QDir().mkpath(env.root() + "/empty");
    args.replaceInStrings("EMPTY", env.root() + "/empty");
    const Run r = cli(env, QStringList{"--db", env.root() + "/none.fdb", "--host", ""} + args);
    QCOMPARE(r.code, code);
    QVERIFY(!r.err.isEmpty());
}

QTEST_GUILESS_MAIN(TstCliMailbox)
#include "tst_climailbox.moc"
