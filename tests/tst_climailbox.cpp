// quernal-cli register over mailboxes: mbox files, Thunderbird folders and
// Maildir trees stored whole with the bytes they held, the summary and its
// JSON, and an import killed half way that a second run finishes.
#include "GpgHome.h"
#include "StoreFixture.h"
#include "TDm_Ldb.h"
#include "TestEnv.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Run = TestEnv::CliRun;

// Mailboxes of thousands of messages take their time.
Run cli(const TestEnv &env, const QStringList &args)
{
    // Every run gets a 240000 ms (four minute) limit; nonRegularFilesFailAtOnce calls env.runCli
    // itself with a shorter one.
    return env.runCli(args, 240000);
}

// Builds the n-th test message with every line ended by eol, so the same content can be made LF or
// CRLF. The Message-Id is unique for each n, but the Date is not: n = 50 gives 10:10:10 just as n
// = 0 does. Without withDate the Date line is left out. bodyLines sets how many numbered body
// lines come before the two closing lines.
QByteArray mail(int n, const QByteArray &eol, bool withDate = true, int bodyLines = 3)
{
    QByteArray m = "Message-Id: <cm" + QByteArray::number(n) + "@example.jp>" + eol;
    // Hour is 10 + n/3600 mod 10, minute 10 + n/60 mod 50, second 10 + n mod 50, so each field has
    // two digits. For n = 3 this gives 10:10:13. For the n below 3600 used here the hour stays 10.
    if (withDate)
        m += "Date: Thu, 10 Dec 2026 " + QByteArray::number(10 + n / 3600 % 10) + ":" +
             QByteArray::number(10 + n / 60 % 50) + ":" + QByteArray::number(10 + n % 50) + " +0900" + eol;
    // The From display name is a Base64 encoded-word, so the header is ASCII on the wire. The body
    // lines are UTF-8, as the Content-Type says.
    m += "From: =?UTF-8?B?5bGx55Sw?= <yamada@example.jp>" + eol + "Subject: Mail " + QByteArray::number(n) + eol +
         "Content-Type: text/plain; charset=utf-8" + eol + eol;
    for (int l = 0; l < bodyLines; ++l)
        m += "本文の行 " + QByteArray::number(l) + eol;
    // These two closing lines are the ones an mbox writer must escape: a plain "From " line and
    // one already quoted with '>'. Both must come back unchanged after the round trip through a
    // mailbox.
    m += "From here on, a line a writer must quote" + eol + ">From quoted in the source" + eol;
    return m;
}

// An mboxrd writer, as Thunderbird and mutt write.
QByteArray mbox(const QList<QByteArray> &messages, const QByteArray &eol, const QByteArray &from)
{
    // Writes an mboxrd mailbox. Each message gets the separator line from and then its own lines.
    // A line that reads "From " after zero or more '>' gets one more '>', so "From here on"
    // becomes ">From here on" and ">From quoted" becomes ">>From quoted". A reader that strips one
    // '>' from such lines gets the message back byte for byte.
    QByteArray box;
    for (const QByteArray &m : messages) {
        box += from + eol;
        // Splitting on '\n' alone leaves each '\r' at the end of its piece, so CRLF messages keep
        // their line ends once '\n' is put back.
        for (const QByteArray &line : m.split('\n')) {
            qsizetype j = 0;
            // Leading '>' are skipped before the test, so lines that are already quoted get quoted
            // once more and the un-quoting stays unambiguous.
            while (j < line.size() && line[j] == '>')
                ++j;
            if (line.mid(j, 5) == "From ")
                box += '>';
            box += line + '\n';
        }
        box.chop(1);   // split() gave one piece after the last line break
        // The added eol leaves an empty line before the next separator. A message that already
        // ends in eol keeps its own bytes, and the blank line belongs to the mailbox, not to the
        // message.
        box += eol;
    }
    return box;
}

} // namespace

// Each test makes a fresh TestEnv and an empty store with StoreFixture::create. It runs the
// command line program against files written under the environment's root. It then checks both
// what the run printed and what the store holds. Each _data slot supplies the rows for the slot of
// the same name.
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
    void messagesWithoutIdOrDateAreStored();
    void refusals_data();
    void refusals();
    void signalsEndTheRunCleanly_data();
    void signalsEndTheRunCleanly();
    void hungRunEndsOnSigterm();
    void giantHeaderFieldTakesLittleMemory();
    void outlookItemWithoutDeliveryTimeIsRegistered();
    void datelessSeparatorsAndDoubts();
    void undecryptedBodiesAreCounted();
};

void TstCliMailbox::mailboxesAndMaildirsAreStoredWhole()
{
    TestEnv env;
    const QString db = env.root() + "/m.fdb";
    StoreFixture::create(db);
    const QString in = env.root() + "/in";
    // Keys are the names the store should give. For a mailbox this is its base name, "_" and the
    // 1-based ordinal. For a Maildir file it is the file's name up to its ':', with ".eml" added.
    QMap<QString, QByteArray> expected;   // stored name -> bytes
    // Thunderbird's folder (CRLF, "From - " lines) with its index beside it.
    QList<QByteArray> inbox;
    // The third message is made without a Date; it is the one that datedByFallback counts below.
    for (int i = 1; i <= 5; ++i)
        inbox << mail(i, "\r\n", i != 3);
    // Drops the final CRLF of message 5 so its last line has no line break.
    inbox.last().chop(2);   // the last message without a final line break
    // ... and the file ends right after it.
    TestEnv::writeFile(in + "/Local Folders/Inbox", mbox(inbox, "\r\n", "From - Thu Dec 10 09:00:00 2026").chopped(2));
    // An index file beside the folder. It is not in expected, so the counts and stored names below
    // only match if it is not registered.
    TestEnv::writeFile(in + "/Local Folders/Inbox.msf", "// <!-- <mdb:mork:z v=\"1.4\"/> -->\r\n");
    // The third has no Date: the "From " line or the mailbox's time dates it.
    for (int i = 1; i <= 5; ++i)
        expected.insert(QString("Inbox_%1.eml").arg(i), inbox[i - 1]);
    // An LF export.
    QList<QByteArray> exported;
    for (int i = 11; i <= 14; ++i)
        exported << mail(i, "\n");
    // An LF mailbox whose file name has a space. Its messages are stored as "old mail_1.eml" to
    // "old mail_4.eml".
    TestEnv::writeFile(in + "/export/old mail.mbox", mbox(exported, "\n", "From a@example.jp Thu Dec 10 09:00:00 2026"));
    for (int i = 0; i < exported.size(); ++i)
        expected.insert(QString("old mail_%1.eml").arg(i + 1), exported[i]);
    // A Maildir tree.
    for (const char *d : {"/md/cur", "/md/new", "/md/tmp", "/md/.Work/cur", "/md/.Work/new", "/md/.Work/tmp"})
        QDir().mkpath(in + d);
    // The part after ':' holds Maildir flags and is dropped from the stored name:
    // "1700000001.M1P1.host:2,S" gives "1700000001.M1P1.host.eml". One message is CRLF, and one
    // sits in the ".Work" subfolder.
    const QList<QPair<QString, QByteArray>> maildir{{"/md/cur/1700000001.M1P1.host:2,S", mail(21, "\n")},
                                                    {"/md/new/1700000002.M2P2.host", mail(22, "\r\n")},
                                                    {"/md/.Work/cur/1700000003.M3P3.host:2,RS", mail(23, "\n")}};
    for (const auto &[path, bytes] : maildir) {
        TestEnv::writeFile(in + path, bytes);
        expected.insert(QFileInfo(path).fileName().section(':', 0, 0) + ".eml", bytes);
    }
    // This file is left out of expected, so the totals only match if tmp folders are passed over.
    TestEnv::writeFile(in + "/md/tmp/1700000004.M4P4.host", mail(24, "\n"));   // still being delivered

    // The first run uses --json, and its standard output is parsed as one JSON object. expected
    // holds 5 + 4 + 3 = 12 messages.
    Run r = cli(env, {"--db", db, "--host", "", "register", "--json", in});
    QVERIFY2(r.code == 0, r.err.constData());
    const QJsonObject doc = QJsonDocument::fromJson(r.out).object();
    QCOMPARE(doc["registered"].toInt(), expected.size());
    QCOMPARE(doc["replaced"].toInt(), 0);
    QCOMPARE(doc["skipped"].toInt(), 0);
    QCOMPARE(doc["failed"].toInt(), 0);
    QCOMPARE(doc["unchanged"].toInt(), 0);
    // Only Inbox#3 lacks a Date.
    QCOMPARE(doc["datedByFallback"].toInt(), 1);
    QVERIFY(doc["problems"].toArray().isEmpty());

    int rows = 0;
    QMap<QString, QByteArray> files;
    // The digest is kept to prove below that the second run writes nothing; rows and files are
    // filled by the same call.
    const QByteArray digest = StoreFixture::digest(db, &rows, &files);
    QCOMPARE(rows, int(expected.size()));
    // Comparing the key lists also catches extra stored names, such as a stored index or tmp file.
    QCOMPARE(files.keys(), expected.keys());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QVERIFY2(files[it.key()] == it.value(), qPrintable(it.key()));

    // Again, as text: every pair is found stored as it is, nothing is written.
    r = cli(env, {"--db", db, "--host", "", "register", in});
    // The second run, without --json, prints one line per message. Every message must be
    // "unchanged", and the summary counts show nothing was written.
    QVERIFY2(r.code == 0, r.err.constData());
    // The undated third message still names its fallback on an unchanged run, so the date's source
    // is worked out again each run, not only when stored.
    QVERIFY2(r.out.contains(("unchanged " + in + "/Local Folders/Inbox#3 (dated by ").toUtf8()), r.out.constData());
    // A dated message's line ends right after its place, with no "(dated by" part.
    QVERIFY(r.out.contains(("unchanged " + in + "/export/old mail.mbox#2\n").toUtf8()));
    QVERIFY2(r.out.contains("0 registered, 0 replaced, 0 skipped, 0 failed, " + QByteArray::number(expected.size()) +
                            " unchanged, 1 dated by a fallback"),
             r.out.constData());
    // An equal digest and row count show the unchanged run left the store as it was.
    QCOMPARE(StoreFixture::digest(db, &rows), digest);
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
    // 3000 messages, each with 20 to 59 body lines (20 + i % 40). Batches therefore differ in
    // size, and the import runs long enough to be killed mid way.
    for (int i = 0; i < 3000; ++i)
        messages << mail(i, "\n", true, 20 + i % 40);
    const QString box = env.root() + "/big.mbox";
    TestEnv::writeFile(box, mbox(messages, "\n", "From a@example.jp Thu Dec 10 09:00:00 2026"));
    // Both runs use this batch size; that is what makes the whole-batch row count checkable.
    const int batch = 50;
    const QStringList args{"register", "--batch", QString::number(batch), box};

    // p runs the program in the background, so output can be read while it works.
    TestEnv::CliProcess p(env);
    p.start(QStringList{"--db", interrupted, "--host", ""} + args);
    // Waits up to 120000 ms for 150 "registered " lines, three batches' worth. The summary's "N
    // registered," has a comma, not a space, so only per-message lines are counted.
    QByteArray said = p.readUntil([&](const QByteArray &s) { return s.count("registered ") >= 3 * batch; }, 120000);
    p.kill();   // SIGKILL: no chance to finish the batch in hand
    p.waitForFinished();
    // Output still in the pipe when the kill landed is added before counting.
    said += p.readAllStandardOutput();
    QVERIFY2(!said.contains(" failed"), said.right(300).constData());
    const int told = int(said.count("registered "));
    // The kill must land after three batches and before the end, or the run would not show a
    // half-done import.
    QVERIFY2(told >= 3 * batch && told < messages.size(), qPrintable(QString::number(told)));

    // Whole batches only, and at least every message the run said was stored.
    int rows = 0;
    StoreFixture::digest(interrupted, &rows);
    // The row count is a multiple of 50 only if each batch is committed as one unit and a batch
    // cut short leaves nothing.
    QCOMPARE(rows % batch, 0);
    // The store may hold more than the lines that were read, but never fewer.
    QVERIFY(rows >= told);
    QVERIFY(rows < messages.size());

    Run r = cli(env, QStringList{"--db", interrupted, "--host", ""} + args);
    // If 200 rows survived the kill, the summary must read "2800 registered, 0 replaced, 0
    // skipped, 0 failed, 200 unchanged".
    QVERIFY2(r.code == 0, r.err.constData());
    // What the first run stored is not written again.
    QVERIFY2(r.out.contains(QByteArray::number(messages.size() - rows) + " registered, 0 replaced, 0 skipped, 0 failed, " +
                            QByteArray::number(rows) + " unchanged"),
             r.out.right(300).constData());
    // A reference store, filled by one uninterrupted run with the same arguments.
    r = cli(env, QStringList{"--db", whole, "--host", ""} + args);
    QVERIFY2(r.code == 0, r.err.constData());

    int rowsWhole = 0, rowsAfter = 0;
    const QByteArray a = StoreFixture::digest(whole, &rowsWhole);
    const QByteArray b = StoreFixture::digest(interrupted, &rowsAfter);
    QCOMPARE(rowsWhole, int(messages.size()));
    QCOMPARE(rowsAfter, rowsWhole);
    // Equal digests show the resumed store holds the same content as the one filled at once, not
    // only the same number of rows.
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
    // Takes every .eml fixture under the mime folder of QUERNAL_TEST_DATA. They are sorted by
    // name, so their ordinals follow the order written.
    const QDir data(QString(QUERNAL_TEST_DATA) + "/mime");
    QList<QByteArray> messages;
    for (const QString &f : data.entryList({"*.eml"}, QDir::Files, QDir::Name))
        messages << TestEnv::readFile(data.filePath(f));
    // Guards against an empty or misplaced fixture folder turning the test into a check of
    // nothing.
    QVERIFY(messages.size() > 10);
    QMap<QString, QByteArray> expected;
    QString source;
    if (asMbox) {
        source = env.root() + "/fixtures.mbox";
        // Any "From " lines inside the fixtures are quoted by mbox() and must be un-quoted on the
        // way in.
        TestEnv::writeFile(source, mbox(messages, "\n", "From a@example.jp Thu Dec 10 09:00:00 2026"));
        for (int i = 0; i < messages.size(); ++i)
            expected.insert(QString("fixtures_%1.eml").arg(i + 1), messages[i]);
    } else {
        source = env.root() + "/Maildir";
        for (const char *d : {"/cur", "/new", "/tmp"})
            QDir().mkpath(source + d);
        for (int i = 0; i < messages.size(); ++i) {
            // The number i fills both %1 places, padded to two digits: i = 5 gives
            // "1700000005.M05P1.host".
            const QString name = QString("17000000%1.M%1P1.host").arg(i, 2, 10, QChar('0'));
            // Odd i go to new without flags, and even i go to cur with ":2,S", so both folders and
            // both name forms are read.
            TestEnv::writeFile(source + (i % 2 ? "/new/" : "/cur/") + name + (i % 2 ? "" : ":2,S"), messages[i]);
            // The expected name never carries the flag suffix.
            expected.insert(name + ".eml", messages[i]);
        }
    }
    const Run r = cli(env, {"--db", db, "--host", "", "register", "--json", source});
    QVERIFY2(r.code == 0, r.err.constData());
    const QJsonObject doc = QJsonDocument::fromJson(r.out).object();
    QCOMPARE(doc["registered"].toInt(), int(messages.size()));
    int rows = 0;
    QMap<QString, QByteArray> files;
    StoreFixture::digest(db, &rows, &files);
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
    // Appends the Base64 of growing numbers until there are at least 5000 characters. left(5000)
    // below then cuts exactly 5000 characters with no line break in them.
    while (attachment.size() < 5000)
        attachment += QByteArray::number(attachment.size() * 7919).toBase64();
    // The Base64 line follows the attachment part's header with no empty line between. The row
    // checks that a long line right after a header neither ends nor drops the message.
    const QByteArray second = "Message-Id: <att@example.jp>\nDate: Thu, 10 Dec 2026 10:00:00 +0900\nSubject: Att\n"
                              "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"b\"\n\n--b\n"
                              "Content-Type: text/plain\n\ntext\n--b\nContent-Type: application/octet-stream\n"
                              "Content-Transfer-Encoding: base64\nContent-Disposition: attachment; filename=\"a.bin\"\n" +
                              attachment.left(5000) + "\n--b--\n";
    // Four messages with the attachment one second, so a reader that lost its place there would
    // store fewer than four.
    const QList<QByteArray> four{mail(1, "\n"), second, mail(3, "\n"), mail(4, "\n")};
    QTest::newRow("a long line after a header") << QByteArray() << four << 4 << QString();
    // Text before the first separator makes the file not a mailbox. Nothing is registered, and one
    // failure is reported with this exact reason.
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
    // before goes ahead of the mailbox bytes; it is empty for the first row.
    TestEnv::writeFile(path, before + mbox(messages, "\n", "From a@example.jp Thu Dec 10 09:00:00 2026"));
    // r.code is not checked before parsing, because a failing run must still print its JSON
    // summary.
    const Run r = cli(env, {"--db", db, "--host", "", "register", "--json", path});
    const QJsonObject doc = QJsonDocument::fromJson(r.out).object();
    QCOMPARE(doc["registered"].toInt(), registered);
    QCOMPARE(doc["failed"].toInt(), failure.isEmpty() ? 0 : 1);
    // Exit code 1 goes with one failure, and 0 with none.
    QCOMPARE(r.code, failure.isEmpty() ? 0 : 1);
    if (!failure.isEmpty())
        QCOMPARE(doc["problems"].toArray().at(0).toObject()["reason"].toString(), failure);
    QMap<QString, QByteArray> files;
    // nullptr: only the stored names and bytes are needed here.
    StoreFixture::digest(db, nullptr, &files);
    // No message may be stored that the summary did not count.
    QCOMPARE(files.size(), registered);
    // Stored names follow the file name "in.mbox": in_1.eml, in_2.eml and so on.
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
    // -1 means no write end is held; the guard below only closes a real descriptor.
    int writer = -1;
    if (kind.startsWith("fifo")) {
        // mkfifo with mode 0600 must succeed, so the path names a pipe rather than a file.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        if (kind == "fifo+writer") {
            // Read and write ends held here: what a reader would see is waiting.
            writer = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NONBLOCK);
            QVERIFY(writer >= 0);
            const QByteArray box = mbox({mail(1, "\n")}, "\n", "From a@example.jp Thu Dec 10 09:00:00 2026");
            // O_RDWR lets the open return without waiting for a reader, and O_NONBLOCK keeps the
            // write from blocking. The pipe then holds a whole small mailbox, so the check cannot
            // rest on the pipe being empty.
            QCOMPARE(::write(writer, box.constData(), size_t(box.size())), ssize_t(box.size()));
        }
    } else {
        // A symbolic link with a mail file's name that points at the device, so the check must
        // look at what the link leads to.
        QVERIFY(QFile::link(kind, path));
    }
    // Closes the write end when the test function leaves, after the run has ended.
    const auto closeWriter = qScopeGuard([&] {
        if (writer >= 0)
            ::close(writer);
    });
    // A 30000 ms limit. A run that read the pipe or the device would hang or keep growing, and
    // would fail on the timeout instead of passing.
    const Run r = env.runCli({"--db", db, "--host", "", "register", path}, 30000);
    // The "failed" tag is padded with spaces to a fixed width before the path.
    QVERIFY2(r.out.contains(("failed    " + path + ": " + why + "\n").toUtf8()), r.out.constData());
    // The file counts as one failure, and nothing is registered.
    QVERIFY(r.out.contains("0 registered, 0 replaced, 0 skipped, 1 failed"));
    QVERIFY2(!r.out.contains("messages/s"), r.out.constData());   // no message, so no rate
    // Exit code 1 whenever something failed.
    QCOMPARE(r.code, 1);
}

void TstCliMailbox::usage_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    // Exit code 2 marks a usage error. The rows are a missing or zero batch size, a non-number for
    // --batch-mb, and a folder with nothing in it.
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
    // replaceInStrings turns each EMPTY argument into the path of the folder made above, which
    // exists only once env does.
    args.replaceInStrings("EMPTY", env.root() + "/empty");
    // none.fdb is never created by the test.
    const Run r = cli(env, QStringList{"--db", env.root() + "/none.fdb", "--host", ""} + args);
    QCOMPARE(r.code, code);
    // A usage error must say something on standard error.
    QVERIFY(!r.err.isEmpty());
}

// Three messages without Message-ID and of one date are three; one without
// Date and Received is dated by its file; the same files again change nothing.
void TstCliMailbox::messagesWithoutIdOrDateAreStored()
{
    TestEnv env;
    const QString db = env.root() + "/n.fdb";
    StoreFixture::create(db);
    const QString in = env.root() + "/in";
    // Three files with one and the same Date and no Message-ID, differing only in Subject. All
    // three must be stored; an equal date without an ID does not make them one message.
    for (int i = 1; i <= 3; ++i)
        TestEnv::writeFile(in + QString("/same date %1.eml").arg(i),
                           "Date: Thu, 10 Dec 2026 09:00:00 +0900\r\nFrom: a@example.jp\r\nSubject: mail " +
                               QByteArray::number(i) + "\r\n\r\nbody\r\n");
    const QString undated = in + "/undated.eml";
    TestEnv::writeFile(undated, "From: a@example.jp\r\nSubject: no date at all\r\n\r\nbody\r\n");
    // A local time, compared below with what the store's date column returns.
    const QDateTime delivered(QDate(2024, 5, 6), QTime(7, 8, 9));
    {
        QFile f(undated);
        // setFileTime needs an open device, so the file is opened here; the block closes it before
        // the run.
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(delivered, QFileDevice::FileModificationTime));
    }
    Run r = cli(env, {"--db", db, "--host", "", "register", in});
    // On failure the output shown is standard output, where the per-file lines are.
    QVERIFY2(r.code == 0, r.out.constData());
    // A file with neither Date nor Received is dated by its modification time, and its line says
    // so.
    QVERIFY(r.out.contains(("registered " + undated + " (dated by file time)\n").toUtf8()));
    QVERIFY2(r.out.contains("4 registered, 0 replaced, 0 skipped, 0 failed, 0 unchanged, 1 dated by a fallback"),
             r.out.constData());
    int rows = 0;
    const QByteArray digest = StoreFixture::digest(db, &rows);
    // 3 + 1 = 4 rows.
    QCOMPARE(rows, 4);
    {
        TDm_Ldb dm;
        dm.ApplyConnectionSettings(QString(), db);
        QVERIFY(dm.open());
        QSqlQuery q(dm.database());
        // Reads the index table directly to see the date the fallback gave.
        QVERIFY(q.exec("select Message_Date from Message_IdxTbl where Message_Subject = 'no date at all'"));
        QVERIFY(q.next());
        // The stored date must equal the modification time set above, to the second.
        QCOMPARE(q.value(0).toDateTime(), delivered);
    }
    r = cli(env, {"--db", db, "--host", "", "register", "--json", in});
    QVERIFY2(r.code == 0, r.out.constData());
    const QJsonObject doc = QJsonDocument::fromJson(r.out).object();
    QCOMPARE(doc["registered"].toInt(), 0);
    QCOMPARE(doc["replaced"].toInt(), 0);
    QCOMPARE(doc["unchanged"].toInt(), 4);
    // The fallback is still counted, although nothing is written.
    QCOMPARE(doc["datedByFallback"].toInt(), 1);
    QCOMPARE(StoreFixture::digest(db), digest);
}

void TstCliMailbox::refusals_data()
{
    QTest::addColumn<QString>("name");       // in the run's folder; empty: a path that is not there
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("said");    // in what the run prints
    // Each row must exit with 1 and leave the store empty. The said text is looked for in standard
    // output and standard error together.
    QTest::newRow("no such file") << QString() << QByteArray() << QByteArray("cannot be read: No such file");
    // Refused by its name, although the bytes hold a header and a body.
    QTest::newRow("not a mail file") << "notes.txt" << QByteArray("From: a\n\nb\n") << QByteArray("not a mail file");
    // Twelve binary bytes, given with an explicit length because they include zero bytes.
    QTest::newRow("random bytes") << "random.eml" << QByteArray("\x7f" "ELF\x02\x01\x01\0\0\0\0\0", 12)
                                  << QByteArray("not a message");
    // Plain text with a .eml name and no header is not a message.
    QTest::newRow("a text file") << "letter.eml" << QByteArray("Dear Sir,\n\nthank you.\n") << QByteArray("not a message");
    // An empty .mbox holds no message, and that counts as a failure rather than a quiet success
    // with zero.
    QTest::newRow("an empty mailbox") << "empty.mbox" << QByteArray() << QByteArray("no message found");
}

// A file that cannot be read, is no message or holds none is a failure,
// said with its reason; a run of no messages has no rate.
void TstCliMailbox::refusals()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, said);
    TestEnv env;
    const QString db = env.root() + "/r.fdb";
    StoreFixture::create(db);
    // With an empty name the path stays on a file that is never written.
    QString path = env.root() + "/nonexistent.eml";
    if (!name.isEmpty()) {
        path = env.root() + "/" + name;
        TestEnv::writeFile(path, bytes);
    }
    const Run r = cli(env, {"--db", db, "--host", "", "register", path});
    QCOMPARE(r.code, 1);
    QVERIFY2((r.out + r.err).contains(said), (r.out + r.err).constData());
    // No rate is printed when no message was read.
    QVERIFY2(!r.out.contains("messages/s"), r.out.constData());
    // Starts at -1, so the check below also fails if digest did not set the count.
    int rows = -1;
    StoreFixture::digest(db, &rows);
    QCOMPARE(rows, 0);
}

void TstCliMailbox::signalsEndTheRunCleanly_data()
{
    QTest::addColumn<int>("sig");
    QTest::addColumn<int>("code");
    // The exit codes are 128 plus the signal number: 2 gives 130 and 15 gives 143.
    QTest::newRow("Ctrl-C") << int(SIGINT) << 130;
    QTest::newRow("SIGTERM") << int(SIGTERM) << 143;
}

// A signal stops the reading: the batch in hand is rolled back, no message
// is reported failed, and the run says it was interrupted.
void TstCliMailbox::signalsEndTheRunCleanly()
{
    QFETCH(int, sig);
    QFETCH(int, code);
    TestEnv env;
    const QString db = env.root() + "/s.fdb";
    StoreFixture::create(db);
    QList<QByteArray> messages;
    for (int i = 0; i < 3000; ++i)
        messages << mail(i, "\n", true, 20);
    const QString box = env.root() + "/big.mbox";
    TestEnv::writeFile(box, mbox(messages, "\n", "From a@example.jp Thu Dec 10 09:00:00 2026"));
    const int batch = 50;
    TestEnv::CliProcess p(env);
    p.start({"--db", db, "--host", "", "register", "--batch", QString::number(batch), box});
    // Waits for 100 per-message lines, two batches, so the run is mid import when the signal
    // comes.
    QByteArray said = p.readUntil([&](const QByteArray &s) { return s.count("registered ") >= 2 * batch; }, 120000);
    // The signal must reach a running process, not one that has already finished.
    QVERIFY(p.state() == QProcess::Running);
    p.signal(sig);
    QVERIFY(p.waitForFinished(60000));
    said += p.readAllStandardOutput();
    const QByteArray err = p.readAllStandardError();
    // NormalExit shows the program caught the signal and exited with its own code, rather than
    // being ended by it.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), code);
    QVERIFY2(err.contains("interrupted"), err.constData());
    // Neither a failed message nor any word of shutdown may appear on standard output.
    QVERIFY2(!said.contains("failed ") && !said.contains("shutdown"), said.right(400).constData());
    // Whole batches only, and each message said to be registered is stored.
    int rows = 0;
    StoreFixture::digest(db, &rows);
    QCOMPARE(rows % batch, 0);
    // Unlike after SIGKILL, the count is exact. Lines for a batch appear only once that batch is
    // stored, and the rolled-back batch printed none.
    QCOMPARE(rows, int(said.count("registered ")));
    QVERIFY(rows < messages.size());
}

// A run waiting on something that does not come (here a GnuPG that never
// answers) still ends on SIGTERM.
void TstCliMailbox::hungRunEndsOnSigterm()
{
    TestEnv env;
    const QString db = env.root() + "/h.fdb";
    StoreFixture::create(db);
    const QString gpg = env.root() + "/stuck gpg";
    // exec replaces the shell with sleep, so the process under /proc is named "sleep" and its
    // parent is the program itself.
    TestEnv::writeFile(gpg, "#!/bin/sh\nexec sleep 30\n");
    // Owner read, write and run rights; the script must be executable to be started as gpg.
    QFile::setPermissions(gpg, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString settings = env.root() + "/settings";
    // A settings file is used in place of --db and --host: Server is empty, DBPath names the store
    // and GPGPath names the script.
    TestEnv::writeFile(settings + "/Quernal.ini", QString("[MailDB]\r\nServer=\r\nDBPath=%1\r\n[Condition]\r\nGPGPath=%2\r\n")
                                                      .arg(db, gpg)
                                                      .toUtf8());
    const QString message = env.root() + "/secret.eml";
    // An armoured block inside a text part makes the program call the configured gpg while reading
    // the message.
    TestEnv::writeFile(message, "Date: Thu, 10 Dec 2026 09:00:00 +0900\r\nSubject: s\r\nMIME-Version: 1.0\r\n"
                                "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
                                "Content-Type: text/plain\r\n\r\n-----BEGIN PGP MESSAGE-----\r\n\r\nhQEMA\r\n"
                                "-----END PGP MESSAGE-----\r\n--b--\r\n");
    TestEnv::CliProcess p(env);
    p.start({"--settings", settings, "register", message});
    QVERIFY(p.waitForStarted());
    // The stuck GnuPG runs once the message is being read.
    auto gpgRuns = [&] {
        // Looks through /proc for a process named "sleep" whose parent is the program. Entries
        // that are not processes read as empty and never match.
        for (const QString &pid : QDir("/proc").entryList(QDir::Dirs)) {
            const QByteArray stat = TestEnv::readFile("/proc/" + pid + "/stat");
            // The name in stat is in parentheses and may hold spaces or ')'. So the split starts
            // two bytes after the last ')'. Field 0 is then the state and field 1 the parent
            // process id.
            const QList<QByteArray> f = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
            if (stat.contains("(sleep)") && f.size() > 1 && f[1].toLongLong() == p.processId())
                return true;
        }
        return false;
    };
    // Polls for up to 30000 ms while events are processed.
    QTRY_VERIFY_WITH_TIMEOUT(gpgRuns(), 30000);
    QCOMPARE(p.state(), QProcess::Running);
    // SIGTERM is sent only while the program waits on its stuck child.
    p.signal(SIGTERM);
    QVERIFY2(p.waitForFinished(30000), "SIGTERM was ignored");
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    // 128 + 15.
    QCOMPARE(p.exitCode(), 143);
    QVERIFY(p.readAllStandardError().contains("interrupted"));
}

// A Subject line of 48 MB is stored whole, with its column cut, and the run
// needs a few times the message, not the dozen times it did.
void TstCliMailbox::giantHeaderFieldTakesLittleMemory()
{
    TestEnv env;
    const QString db = env.root() + "/g.fdb";
    StoreFixture::create(db);
    // 48 MiB, that is 50331648 bytes.
    const qsizetype size = 48 * 1024 * 1024;
    // Runs the program under a Python parent and returns its peak resident size in kilobytes. It
    // returns -1 if the run did not exit with 0 or the last line is not two fields.
    auto peakKb = [&](const QString &file) {
        // The run's own peak: measured by a parent of its own.
        TestEnv::CliOptions inHome;
        inHome.environment = env.environmentWithTemp();
        inHome.timeoutMs = 240000;
        const TestEnv::CliRun p = TestEnv::runProgram("/usr/bin/python3",
                                                      {"-c",
                                                       "import resource, subprocess, sys\n"
                                                       "r = subprocess.run(sys.argv[1:]).returncode\n"
                                                       "print(r, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)",
                                                       TestEnv::cliPath(), "--db", db, "--host", "", "register", file},
                                                      inHome);
        // The program's own output comes first on the same standard output, so only the last line,
        // "code peak", is read.
        const QList<QByteArray> got = p.out.trimmed().split('\n').last().split(' ');
        return got.size() == 2 && got[0] == "0" ? got[1].toLongLong() : -1;
    };
    const QString small = env.root() + "/small.eml";
    TestEnv::writeFile(small, "Message-Id: <small@x>\r\nDate: Thu, 10 Dec 2026 09:00:00 +0900\r\nSubject: s\r\n\r\nb\r\n");
    // The small message's peak is the base the big run is measured against.
    const qint64 base = peakKb(small);
    QVERIFY(base > 0);
    const QString big = env.root() + "/big.eml";
    {
        QFile f(big);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("Message-Id: <big@x>\r\nDate: Thu, 10 Dec 2026 09:00:00 +0900\r\nSubject: ");
        // A 1 MiB chunk of 'x' written 48 times makes the Subject value exactly 48 MiB.
        const QByteArray chunk(1 << 20, 'x');
        for (qsizetype n = 0; n < size; n += chunk.size())
            f.write(chunk);
        f.write("\r\n\r\nbody\r\n");
    }
    const qint64 peak = peakKb(big);
    QVERIFY(peak > 0);
    // The limit is five times the field, in KiB: 5 * 50331648 / 1024 = 245760, which is 240 MiB
    // above the base.
    QVERIFY2(peak - base < 5 * size / 1024, qPrintable(QString("%1 MB over the base").arg((peak - base) / 1024)));
    TDm_Ldb dm;
    dm.ApplyConnectionSettings(QString(), db);
    QVERIFY(dm.open());
    QSqlQuery q(dm.database());
    // Joins the index and data tables on Message_ID and Message_Date to fetch the subject column
    // and the length of the stored bytes.
    QVERIFY(q.exec("select i.Message_Subject, octet_length(d.MailDat) from Message_IdxTbl i join Message_DatTBL d on "
                   "d.Message_ID = i.Message_ID and d.Message_Date = i.Message_Date where i.Message_ID = '<big@x>'"));
    QVERIFY(q.next());
    // The subject column keeps only the first 256 characters.
    QCOMPARE(q.value(0).toString(), QString(256, 'x'));
    // The stored bytes are the whole file, with the giant header line included.
    QCOMPARE(q.value(1).toLongLong(), QFileInfo(big).size());
}

// A real item without a delivery time (charset.msg: submitted, never
// delivered) is registered under its submit time.
void TstCliMailbox::outlookItemWithoutDeliveryTimeIsRegistered()
{
    // The item lies in a corpus outside the test data folder and is reached by a path relative to
    // it.
    const QString item = QStringLiteral(QUERNAL_TEST_DATA "/../../../shared/corpus/msg/charset.msg");
    // Without the corpus the test is skipped rather than failed.
    if (!QFileInfo::exists(item))
        QSKIP("../shared/corpus/msg is absent: the real-world Outlook item cannot be registered");
    TestEnv env;
    const QString db = env.root() + "/o.fdb";
    StoreFixture::create(db);
    const Run r = cli(env, {"--db", db, "--host", "", "register", item});
    QVERIFY2(r.code == 0, (r.out + r.err).constData());
    QVERIFY2(r.out.contains("(dated by submit time)"), r.out.constData());
    QVERIFY(r.out.contains("1 registered, 0 replaced, 0 skipped, 0 failed, 0 unchanged, 1 dated by a fallback"));
    TDm_Ldb dm;
    dm.ApplyConnectionSettings(QString(), db);
    QVERIFY(dm.open());
    QSqlQuery q(dm.database());
    QVERIFY(q.exec("select Message_Date, Message_ftype from Message_IdxTbl"));
    QVERIFY(q.next());
    // The expected submit time is given in UTC. The column reads back in local time, so it is
    // converted before comparing.
    QCOMPARE(q.value(0).toDateTime(), QDateTime(QDate(2019, 10, 9), QTime(5, 55, 10), Qt::UTC).toLocalTime());
    // The file type column is compared as text.
    QCOMPARE(q.value(1).toString(), QString("2"));
}

// Mailboxes whose "From " lines carry no date, as Python's mailbox writes
// them for Thunderbird's "From -", an identifier and "From MAILER-DAEMON":
// every message stored on its own. A one-word "From " line left in a body
// is named as a doubt with its place, in the lines, the summary and the JSON.
void TstCliMailbox::datelessSeparatorsAndDoubts()
{
    if (!QFileInfo::exists("/usr/bin/python3"))
        QSKIP("/usr/bin/python3 is not installed");
    TestEnv env;
    const QString db = env.root() + "/m.fdb";
    StoreFixture::create(db);
    const QString in = env.root() + "/in";
    QDir().mkpath(in);
    // Python's mailbox module writes dateless.mbox with four messages. set_from gives each a
    // separator of "From " and the sender only: "-", an identifier or "MAILER-DAEMON".
    const TestEnv::CliRun py = TestEnv::runProgram(
        "/usr/bin/python3",
        {"-c",
         "import mailbox, sys\n"
         "box = mailbox.mbox(sys.argv[1])\n"
         "for i, sender in enumerate(['-', '1844347792267117879@xxx', 'MAILER-DAEMON', '-']):\n"
         "    m = mailbox.mboxMessage(b'Message-ID: <dl%d@example.jp>\\nDate: Thu, 10 Dec 2026 09:00:0%d +0900\\n'\n"
         "                            b'From: a@example.jp\\nSubject: dateless %d\\n\\nbody %d\\n' % (i, i, i, i))\n"
         "    m.set_from(sender)\n"
         "    box.add(m)\n"
         "box.flush()\n",
         in + "/dateless.mbox"});
    QVERIFY2(py.code == 0, py.err.constData());
    // A writer that quotes nothing: a line of the body reads as a separator
    // but no header block follows it.
    TestEnv::writeFile(in + "/unquoted.mbox",
                       "From a@example.jp Thu Dec 10 09:00:00 2026\nMessage-ID: <uq1@example.jp>\n"
                       "Date: Thu, 10 Dec 2026 09:00:00 +0900\nSubject: doubt\n\nSee you.\n\nFrom Tokyo\n"
                       "with love\n\nFrom a@example.jp Thu Dec 10 09:00:00 2026\nMessage-ID: <uq2@example.jp>\n"
                       "Date: Thu, 10 Dec 2026 09:01:00 +0900\nSubject: plain\n\nbody\n");
    // The folder holds 4 + 2 = 6 messages.
    Run r = cli(env, {"--db", db, "--host", "", "register", in});
    QVERIFY2(r.code == 0, r.out + r.err);
    // Exactly one doubt and no fallback date, since every message has a Date.
    QVERIFY2(r.out.contains("6 registered, 0 replaced, 0 skipped, 0 failed, 0 unchanged, 0 dated by a fallback, 1 in doubt"),
             r.out.constData());
    // The doubt belongs to the first message of unquoted.mbox.
    const QByteArray place = (in + "/unquoted.mbox#1").toUtf8();
    // The per-message line is tagged "doubt", padded like "failed". It quotes the line and gives
    // its byte offset.
    QVERIFY2(r.out.contains("\ndoubt     " + place + ": \"From Tokyo\" at byte "), r.out.constData());
    // The summary repeats the doubt under "in doubt".
    QVERIFY2(r.out.contains("\n  in doubt: " + place + ": "), r.out.constData());
    int rows = 0;
    QMap<QString, QByteArray> files;
    StoreFixture::digest(db, &rows, &files);
    QCOMPARE(rows, 6);
    // Ordinal i must hold "body i-1" and not "dateless i", which is the next message's Subject. So
    // dateless_2 has "body 1" but not "dateless 2", and a merged pair would fail.
    for (int i = 1; i <= 4; ++i)
        QVERIFY2(files.value(QString("dateless_%1.eml").arg(i)).contains("body " + QByteArray::number(i - 1)) &&
                     !files.value(QString("dateless_%1.eml").arg(i)).contains("dateless " + QByteArray::number(i)),
                 qPrintable(QString("dateless_%1.eml").arg(i)));
    // "From Tokyo" stays in the first message's body and is not taken as a separator, because no
    // header block follows it.
    QVERIFY(files.value("unquoted_1.eml").endsWith("\n\nFrom Tokyo\nwith love\n"));

    // The same as JSON, run again: the doubt is said again.
    r = cli(env, {"--db", db, "--host", "", "register", "--json", in});
    QVERIFY2(r.code == 0, r.out + r.err);
    const QJsonObject doc = QJsonDocument::fromJson(r.out).object();
    QCOMPARE(doc["unchanged"].toInt(), 6);
    const QJsonArray doubts = doc["doubts"].toArray();
    QCOMPARE(doubts.size(), 1);
    QCOMPARE(doubts[0]["place"].toString(), QString::fromUtf8(place));
    // The ordinal counts from 1 within the file.
    QCOMPARE(doubts[0]["ordinal"].toInt(), 1);
    // result says what became of the message; on this second run it is unchanged.
    QCOMPARE(doubts[0]["result"].toString(), QString("unchanged"));
    QVERIFY(doubts[0]["doubt"].toString().startsWith("\"From Tokyo\""));
}

// An inline OpenPGP body GnuPG cannot decrypt without asking (here: for a key
// the keyring lacks) is stored as the window stores it, and the summary, its
// lines and the JSON say so with the message's place.
void TstCliMailbox::undecryptedBodiesAreCounted()
{
    // GpgHome sets up a keyring for the run, and ok() and error() report whether that worked.
    GpgHome home;
    QVERIFY2(home.ok(), qPrintable(home.error()));
    TestEnv env;
    const QString db = env.root() + "/pgp.fdb";
    StoreFixture::create(db);
    // The armour is encrypted to a key the keyring lacks, so gpg cannot decrypt it without asking.
    QByteArray armour = GpgHome::encryptForSomeoneElse("not for us");
    QVERIFY(armour.startsWith("-----BEGIN PGP MESSAGE-----"));
    const QByteArray secret = "Message-ID: <pgp1@example.jp>\nDate: Thu, 10 Dec 2026 09:00:00 +0900\n"
                              "From: a@example.jp\nSubject: secret\nContent-Type: multipart/mixed; boundary=b1\n\n"
                              "--b1\nContent-Type: text/plain; charset=us-ascii\n\nHello,\n\n" + armour + "\n--b1--\n";
    const QString box = env.root() + "/pgp.mbox";
    // The encrypted message comes first, so its place ends in "#1".
    TestEnv::writeFile(box, mbox({secret, mail(1, "\n")}, "\n", "From a@example.jp Thu Dec 10 09:00:00 2026"));
    Run r = cli(env, {"--db", db, "--host", "", "register", box});
    // A body that is not decrypted is no failure: the exit code is 0 and both messages are
    // registered.
    QVERIFY2(r.code == 0, r.out + r.err);
    QVERIFY2(r.out.contains("2 registered, 0 replaced, 0 skipped, 0 failed, 0 unchanged, 0 dated by a fallback, "
                            "0 in doubt, 1 not decrypted"),
             r.out.constData());
    QVERIFY2(r.out.contains("\n  not decrypted: " + (box + "#1").toUtf8() + ": "), r.out.constData());
    // The reason carries gpg's own wording, which is compared in lower case.
    QVERIFY2(r.out.toLower().contains("no secret key"), r.out.constData());
    // The second run stores nothing new, yet it reports the undecrypted body again.
    r = cli(env, {"--db", db, "--host", "", "register", "--json", box});
    QVERIFY2(r.code == 0, r.out + r.err);
    const QJsonObject doc = QJsonDocument::fromJson(r.out).object();
    QCOMPARE(doc["unchanged"].toInt(), 2);
    QCOMPARE(doc["notDecrypted"].toInt(), 1);
    const QJsonArray rows = doc["notDecryptedMessages"].toArray();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0]["place"].toString(), box + "#1");
    QCOMPARE(rows[0]["ordinal"].toInt(), 1);
    QVERIFY(rows[0]["reason"].toString().contains("no secret key", Qt::CaseInsensitive));
}

// Makes a main() that runs every private slot without a GUI application. The moc include below is
// needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TstCliMailbox)
#include "tst_climailbox.moc"
