// Outlook data files (.pst, .ost) taken in through libpst: the real files
// of ../shared/corpus/pst registered by quernal-cli and compared item by
// item with readpst's rendering, a second run that stores nothing new,
// damaged files that fail with a reason, and the .eml an item becomes.
#include "MailImport.h"
#include "MimeReader.h"
#include "OutlookMail.h"
#include "PstFile.h"
#include "StoreFixture.h"
#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QtTest>

namespace {

using Run = TestEnv::CliRun;

QString corpus()
{
    return qEnvironmentVariable("QUERNAL_CORPUS", QStringLiteral(QUERNAL_TEST_DATA "/../../../shared/corpus")) +
           QStringLiteral("/pst");
}

// What Python's email package finds in message files (or folders of them).
QJsonArray itemsOf(const QStringList &paths)
{
    const Run r = TestEnv::runProgram(QStringLiteral("python3"),
                                      QStringList{QStringLiteral(QUERNAL_TEST_HELPERS "/mail_items.py")} + paths);
    if (r.code != 0)
        qWarning() << r.err;
    return QJsonDocument::fromJson(r.out).array();
}

// Sorted, so two lists of the same items compare equal whatever their order.
QList<QByteArray> sortedItems(const QJsonArray &items)
{
    QList<QByteArray> out;
    for (const QJsonValue &v : items)
        out << QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact);
    std::sort(out.begin(), out.end());
    return out;
}

// readpst writes no Date for an item it has no submit time of, and
// MAILER-DAEMON for a missing sender: what it leaves out is not compared.
QJsonObject withoutDate(QJsonObject item)
{
    item.remove(QStringLiteral("date"));
    QJsonArray inner;
    for (const QJsonValue &m : item.value(QStringLiteral("messages")).toArray())
        inner << withoutDate(m.toObject());
    item.insert(QStringLiteral("messages"), inner);
    return item;
}

} // namespace

class TstPstImport : public QObject
{
    Q_OBJECT
private slots:
    void corpusFilesMatchReadpst_data();
    void corpusFilesMatchReadpst();
    void foundByTheirBytesInFolders();
    void foldersAndCounts();
    void damagedFilesFailWithAReason_data();
    void damagedFilesFailWithAReason();
    void itemsBecomeMail_data();
    void itemsBecomeMail();
    void sameItemSameBytes();
    void dateFieldFromTheItemsTimes_data();
    void dateFieldFromTheItemsTimes();
};

void TstPstImport::corpusFilesMatchReadpst_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<int>("attachments");
    QTest::addColumn<int>("embedded");
    QTest::newRow("text and a PNG") << "attachAndInline" << "Attach and inline" << 2 << 0;
    QTest::newRow("ISO-2022-JP text, a file and an attached item") << "msgInMsg" << "I have attachments!" << 1 << 1;
}

// Each item stored as readpst renders it: subject, addresses, bodies,
// attachments' names and bytes, the attached item; then a second run
// finds everything stored.
void TstPstImport::corpusFilesMatchReadpst()
{
    QFETCH(QString, name);
    QFETCH(QString, subject);
    QFETCH(int, attachments);
    QFETCH(int, embedded);
    const QString pst = corpus() + u'/' + name + QStringLiteral(".pst");
    if (!QFileInfo::exists(pst))
        QSKIP("../shared/corpus/pst is absent: the real Outlook data files cannot be compared");
    const QString readpst = QStandardPaths::findExecutable(QStringLiteral("readpst"));
    if (readpst.isEmpty())
        QSKIP("readpst (Debian pst-utils) is not installed: nothing to compare with");
    TestEnv env;
    const QString db = env.root() + "/p.fdb";
    StoreFixture::create(db);

    Run r = env.runCli({"--db", db, "--host", "", "register", pst});
    QVERIFY2(r.code == 0, (r.out + r.err).constData());
    const QByteArray place = (pst + QStringLiteral(": Outlook データ ファイルのトップ #1")).toUtf8();
    QVERIFY2(r.out.contains("registered " + place), r.out.constData());
    QVERIFY2(r.out.contains("1 registered, 0 replaced, 0 skipped, 0 failed, 0 unchanged"), r.out.constData());
    int rows = 0;
    QMap<QString, QByteArray> files;
    const QByteArray digest = StoreFixture::digest(db, &rows, &files);
    QCOMPARE(rows, 1);
    QCOMPARE(files.keys(), QStringList{QStringLiteral("Outlook データ ファイルのトップ-1.eml")});
    const QString stored = env.root() + "/stored.eml";
    TestEnv::writeFile(stored, files.first());

    const QString out = env.root() + "/readpst";
    QDir().mkpath(out);
    const Run ref = TestEnv::runProgram(readpst, {"-D", "-M", "-b", "-o", out, pst});
    QVERIFY2(ref.code == 0, ref.err.constData());
    const QJsonArray theirs = itemsOf({out});
    const QJsonArray ours = itemsOf({stored});
    QCOMPARE(theirs.size(), 1);
    QCOMPARE(ours.size(), 1);
    const QJsonObject mine = ours.first().toObject();
    QCOMPARE(mine["subject"].toString(), subject);
    QCOMPARE(mine["attachments"].toArray().size(), attachments);
    QCOMPARE(mine["messages"].toArray().size(), embedded);
    QVERIFY2(!mine["text"].toArray().isEmpty(), QJsonDocument(mine).toJson().constData());
    // readpst dates an item by its submit time alone; where it gives one, it agrees.
    const QJsonObject other = theirs.first().toObject();
    if (!other["date"].isNull())
        QCOMPARE(mine["date"], other["date"]);
    QCOMPARE(sortedItems({withoutDate(mine)}), sortedItems({withoutDate(other)}));

    // Again: found stored, nothing written.
    r = env.runCli({"--db", db, "--host", "", "register", "--json", pst});
    QVERIFY2(r.code == 0, (r.out + r.err).constData());
    const QJsonObject doc = QJsonDocument::fromJson(r.out).object();
    QCOMPARE(doc["unchanged"].toInt(), 1);
    QCOMPARE(doc["registered"].toInt(), 0);
    QCOMPARE(StoreFixture::digest(db, &rows), digest);
}

// A data file is known by its signature, whatever its name, also in a
// folder walked; one named .pst that is none is said to be none.
void TstPstImport::foundByTheirBytesInFolders()
{
    const QString pst = corpus() + QStringLiteral("/msgInMsg.pst");
    if (!QFileInfo::exists(pst))
        QSKIP("../shared/corpus/pst is absent: no real Outlook data file to find");
    TestEnv env;
    const QString in = env.root() + "/in";
    QDir().mkpath(in + "/backup");
    QVERIFY(QFile::link(pst, in + "/backup/outlook-2020"));
    TestEnv::writeFile(in + "/notes.txt", "no mail here\n");

    const QList<ImportSource> sources = MailImport::collect(QStringList{in});
    QCOMPARE(sources.size(), 1);
    QCOMPARE(sources.first().kind, ImportSource::Kind::OutlookData);
    QCOMPARE(sources.first().path, in + "/backup/outlook-2020");
    const QList<ImportSource> named = MailImport::collect(QStringList{pst});
    QCOMPARE(named.size(), 1);
    QCOMPARE(named.first().kind, ImportSource::Kind::OutlookData);

    const QString db = env.root() + "/f.fdb";
    StoreFixture::create(db);
    const Run r = env.runCli({"--db", db, "--host", "", "register", in});
    QVERIFY2(r.code == 0, (r.out + r.err).constData());
    QVERIFY2(r.out.contains(("registered " + in + "/backup/outlook-2020: Outlook データ ファイルのトップ #1").toUtf8()), r.out.constData());
}

// The folder tree with its counts, and reading only the folders named.
void TstPstImport::foldersAndCounts()
{
    const QString pst = corpus() + QStringLiteral("/attachAndInline.pst");
    if (!QFileInfo::exists(pst))
        QSKIP("../shared/corpus/pst is absent: no real Outlook data file to list");
    QString why;
    const std::unique_ptr<PstFile> file = PstFile::open(QFile::encodeName(pst), &why);
    QVERIFY2(file, qPrintable(why));
    const QList<PstFile::Folder> folders = file->folders();
    QStringList shown;
    int mails = 0;
    for (const PstFile::Folder &f : folders) {
        shown << f.path.join(u'/') + QStringLiteral(" %1/%2").arg(f.mails).arg(f.others);
        mails += f.mails;
    }
    // libpst (and readpst) find the item in the top folder, beside the
    // folder of deleted items, which is empty.
    QCOMPARE(shown, (QStringList{QStringLiteral("Outlook データ ファイルのトップ 1/0"), QStringLiteral("削除済みアイテム 0/0")}));
    QCOMPARE(mails, 1);

    int taken = 0;
    file->mails({{QStringLiteral("削除済みアイテム")}}, [&](PstFile::Item &&) { return ++taken, true; });
    QCOMPARE(taken, 0);
    PstFile::Skipped skipped;
    file->mails(
        {{QStringLiteral("Outlook データ ファイルのトップ")}},
        [&](PstFile::Item &&item) {
            ++taken;
            [&] {
                QCOMPARE(item.folder, QStringList{QStringLiteral("Outlook データ ファイルのトップ")});
                QCOMPARE(item.ordinal, 1);
                QVERIFY(item.failure.isEmpty());
                QVERIFY(item.eml.contains("Subject: Attach and inline\r\n"));
            }();
            return true;
        },
        &skipped);
    QCOMPARE(taken, 1);
    QCOMPARE(skipped.others, 0);
}

void TstPstImport::damagedFilesFailWithAReason_data()
{
    QTest::addColumn<QString>("name");
    // "corpus:N": the first N bytes of a real file; "spoil:N": the real file
    // with 32 bytes of 0xFF from byte N.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");
    QTest::newRow("named .pst, holds text") << "mail.pst" << QByteArray("From: a@example.jp\r\n\r\nhello\r\n")
                                           << "not an Outlook data file";
    QTest::newRow("named .ost, empty") << "offline.ost" << QByteArray() << "not an Outlook data file";
    QTest::newRow("signature, then nothing") << "short.pst" << QByteArray("!BDN") << "not an Outlook data file libpst";
    QTest::newRow("signature, then zeros") << "zeros.pst" << (QByteArray("!BDN") + QByteArray(4096, '\0')) << "";
    QTest::newRow("cut after the header") << "cut.pst" << QByteArray("corpus:1024") << "cut short (1024 of 271360 bytes)";
    QTest::newRow("cut half way") << "half.pst" << QByteArray("corpus:135680") << "cut short";
    // libpst follows what these bytes claim past its buffers and dies: the
    // import outlives it and says so.
    QTest::newRow("index spoilt") << "spoilt.pst" << QByteArray("spoil:74752") << "damaged: libpst";
}

// Exit 1, a reason, and nothing stored that is not the item whole.
void TstPstImport::damagedFilesFailWithAReason()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    if (bytes.startsWith("corpus:") || bytes.startsWith("spoil:")) {
        QFile real(corpus() + QStringLiteral("/msgInMsg.pst"));
        if (!real.open(QIODevice::ReadOnly))
            QSKIP("../shared/corpus/pst is absent: no real Outlook data file to spoil");
        const qsizetype n = bytes.mid(bytes.indexOf(':') + 1).toLongLong();
        if (bytes.startsWith("corpus:")) {
            bytes = real.read(n);
        } else {
            bytes = real.readAll();
            bytes.replace(n, 32, QByteArray(32, '\xff'));
        }
    }
    TestEnv env;
    const QString path = env.root() + u'/' + name;
    TestEnv::writeFile(path, bytes);
    const QString db = env.root() + "/d.fdb";
    StoreFixture::create(db);
    const Run r = env.runCli({"--db", db, "--host", "", "register", "--json", path});
    QVERIFY2(r.code == 1, (QByteArray::number(r.code) + ' ' + r.out + r.err).constData());
    const QJsonObject doc = QJsonDocument::fromJson(r.out).object();
    QVERIFY2(doc["failed"].toInt() >= 1, r.out.constData());
    QCOMPARE(doc["registered"].toInt(), 0);
    const QString why = doc["problems"].toArray().first().toObject()["reason"].toString();
    QVERIFY2(!why.isEmpty() && why.contains(reason), qPrintable(why));
    int rows = 0;
    StoreFixture::digest(db, &rows);
    QCOMPARE(rows, 0);
}

void TstPstImport::itemsBecomeMail_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");   // as a reader decodes it; empty: the field is absent

    QTest::newRow("Japanese subject") << "Subject" << "会議の件について（再送）";
    QTest::newRow("sender with an Internet address") << "From" << "山田 太郎 <yamada@example.jp>";
    QTest::newRow("display list") << "To" << "\"Suzuki, Ichiro\", hanako@example.jp";
    QTest::newRow("delivery time") << "Date" << "Tue, 12 May 2020 05:45:17 +0000";
    QTest::newRow("identifier") << "Message-ID" << "<abc@example.jp>";
}

// An item composed from its properties: every field a reader decodes back
// to the item's text, and no line longer than a mail line.
void TstPstImport::itemsBecomeMail()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    OutlookMail m;
    m.subject = QStringLiteral("会議の件について（再送）");
    m.fromName = QStringLiteral("山田 太郎");
    m.fromAddress = QStringLiteral("yamada@example.jp");
    m.to = QStringLiteral("Suzuki, Ichiro; hanako@example.jp");
    m.date = QDateTime(QDate(2020, 5, 12), QTime(5, 45, 17), Qt::UTC);
    m.messageId = QStringLiteral("abc@example.jp");
    m.text = QStringLiteral("本文です。\n二行目");
    const QByteArray eml = m.toEml();
    for (const QByteArray &line : eml.split('\n'))
        QVERIFY2(line.size() <= 80, line.constData());
    MimeReader reader;
    QVERIFY(reader.loadFromBytes(eml));
    QString got = reader.header(field);
    if (field == QLatin1String("Subject") || field == QLatin1String("From") || field == QLatin1String("To")) {
        const Run r = TestEnv::runProgram(
            QStringLiteral("python3"),
            {"-c",
             "import email,email.policy,sys;m=email.message_from_bytes(sys.stdin.buffer.read(),policy=email.policy.default);"
             "sys.stdout.write(str(m[sys.argv[1]]))",
             field},
            TestEnv::CliOptions{60000, eml});
        QVERIFY2(r.code == 0, r.err.constData());
        got = QString::fromUtf8(r.out);
    }
    QCOMPARE(got, value);
}

// Deterministic bytes: the same item always gives the same .eml, whose
// boundaries come from its content; a header line never carries the
// item's line breaks; MIME fields of the delivered message give way.
void TstPstImport::sameItemSameBytes()
{
    auto item = [] {
        OutlookMail m;
        m.transportHeaders = "From somebody Thu Jan  1 00:00:00 1970\r\nReceived: from a\r\n by b; Tue, 12 May 2020 "
                             "14:45:17 +0900\r\nSubject: =?utf-8?B?5Lu25ZCN?=\r\nContent-Type: multipart/mixed;\r\n "
                             "boundary=\"x\"\r\nMIME-Version: 1.0\r\nFrom: a@example.jp\r\n\r\nbody that is not a header";
        m.subject = QStringLiteral("the transport block's Subject is kept");
        m.text = QStringLiteral("text");
        m.html = QStringLiteral("<p>html</p>");
        OutlookMail::Attachment a;
        a.name = QStringLiteral("報告書 2020年5月 最終版 (社外秘) とても長いファイル名のテスト.xlsx");
        a.mimeType = "application/vnd.ms-excel";
        a.data = QByteArray(5000, 'x');
        m.attachments.push_back(a);
        auto inner = std::make_shared<OutlookMail>();
        inner->subject = QStringLiteral("添付された\r\nBcc: injected@example.jp");
        inner->text = QStringLiteral("inner");
        OutlookMail::Attachment e;
        e.embedded = inner;
        m.attachments.push_back(e);
        return m;
    };
    const QByteArray one = item().toEml(), two = item().toEml();
    QCOMPARE(one, two);
    QVERIFY(!one.contains("\nBcc:"));
    QVERIFY(!one.contains("transport block"));
    QVERIFY(!one.contains("From somebody"));
    QVERIFY(!one.contains("boundary=\"x\""));
    QVERIFY(!one.contains("body that is not a header"));
    QVERIFY(one.contains("Received: from a\r\n by b;"));
    QCOMPARE(one.count("MIME-Version:"), 2);   // the item's and the attached item's

    MimeReader reader;
    QVERIFY(reader.loadFromBytes(one));
    QCOMPARE(reader.header(QStringLiteral("From")), QStringLiteral("a@example.jp"));
    const Run r = TestEnv::runProgram(QStringLiteral("python3"),
                                      {QStringLiteral(QUERNAL_TEST_HELPERS "/mail_items.py"), "/dev/stdin"},
                                      TestEnv::CliOptions{60000, one});
    QVERIFY2(r.code == 0, r.err.constData());
    const QJsonObject got = QJsonDocument::fromJson(r.out).array().first().toObject();
    QCOMPARE(got["subject"].toString(), QStringLiteral("件名"));
    QCOMPARE(got["text"].toArray(), QJsonArray{"text"});
    QCOMPARE(got["html"].toArray(), QJsonArray{"<p>html</p>"});
    const QJsonArray files = got["attachments"].toArray();
    QCOMPARE(files.size(), 1);
    QCOMPARE(files.first().toArray().first().toString(), item().attachments.front().name);
    const QJsonArray inner = got["messages"].toArray();
    QCOMPARE(inner.size(), 1);
    QCOMPARE(inner.first().toObject()["subject"].toString(), QStringLiteral("添付された  Bcc: injected@example.jp"));
    QCOMPARE(inner.first().toObject()["text"].toArray(), QJsonArray{"inner"});
}

void TstPstImport::dateFieldFromTheItemsTimes_data()
{
    QTest::addColumn<QByteArray>("transport");
    QTest::addColumn<bool>("hasTime");
    QTest::addColumn<QByteArray>("date");   // the Date field written; empty: none
    QTest::addColumn<bool>("composed");
    QTest::newRow("no header block, a time") << QByteArray() << true << QByteArray("Tue, 12 May 2020 05:45:17 +0000")
                                             << true;
    QTest::newRow("no header block, no time") << QByteArray() << false << QByteArray() << false;
    QTest::newRow("the block's Date stands") << QByteArray("Date: Mon, 11 May 2020 09:00:00 +0900\r\n") << true
                                             << QByteArray("Mon, 11 May 2020 09:00:00 +0900") << false;
    QTest::newRow("a block without Date") << QByteArray("Subject: x\r\n") << true
                                          << QByteArray("Tue, 12 May 2020 05:45:17 +0000") << true;
}

// The item's time fills a Date field only where its header block has none,
// and the import hears whether it did (to say "submit time").
void TstPstImport::dateFieldFromTheItemsTimes()
{
    QFETCH(QByteArray, transport);
    QFETCH(bool, hasTime);
    QFETCH(QByteArray, date);
    QFETCH(bool, composed);
    OutlookMail m;
    m.transportHeaders = transport;
    m.subject = QStringLiteral("s");
    if (hasTime)
        m.date = QDateTime(QDate(2020, 5, 12), QTime(5, 45, 17), Qt::UTC);
    bool wrote = !composed;
    const QByteArray eml = m.toEml(&wrote);
    QCOMPARE(wrote, composed);
    MimeReader reader;
    QVERIFY(reader.loadFromBytes(eml));
    QCOMPARE(reader.header(QStringLiteral("Date")).toLatin1(), date);
    QCOMPARE(reader.headerValues(QStringLiteral("Date")).size(), date.isEmpty() ? 0 : 1);
}

QTEST_GUILESS_MAIN(TstPstImport)
#include "tst_pstimport.moc"
