// The message store: schema, embedded connection, text/blob/timestamp
// round trip, connection targets, start-up of the data module, the upgrade rule.
#include "ConnectionTarget.h"
#include "SideFile.h"
#include "StoreFixture.h"
#include "TDm_Ldb.h"
#include "TestEnv.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

// Each slot paired with a _data slot runs once per data row; cases build their own store files
// under a fresh TestEnv unless noted.
class TstStore : public QObject
{
    Q_OBJECT
private slots:
    void schemaColumns_data();
    void schemaColumns();
    void identifyingPairIsUniqueAndViewJoins();
    void unicodeBlobsAndTimestampsRoundTrip();
    void connectionTargets_data();
    void connectionTargets();
    void startUpOpensAndSavesTitle();
    void startUpWithMissingFileFailsQuietly();
    void structureUpgrade_data();
    void structureUpgrade();
    void listShowsPreviewNewestFirst();
};

void TstStore::schemaColumns_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("column");
    // The names the test maps from the system tables' numeric field type.
    QTest::addColumn<QString>("type");   // VARCHAR, CHAR, TIMESTAMP, BLOB
    // For BLOB rows the length column holds the sub-type instead: 1 for the text body, 0 for file
    // bytes; 0 elsewhere means length is not checked.
    QTest::addColumn<int>("length");     // characters; blob sub-type for blobs
    const struct
    {
        const char *t, *c, *type;
        int len;
    } rows[] = {
        {"MESSAGE_IDXTBL", "MESSAGE_ID", "VARCHAR", 256},       {"MESSAGE_IDXTBL", "MESSAGE_DATE", "TIMESTAMP", 0},
        {"MESSAGE_IDXTBL", "ACCOUNT_KEY", "VARCHAR", 256},      {"MESSAGE_IDXTBL", "SENDER_NAME", "VARCHAR", 64},
        {"MESSAGE_IDXTBL", "SENDER_ADDRESS", "VARCHAR", 256},   {"MESSAGE_IDXTBL", "RECIEVE_NAME", "VARCHAR", 64},
        {"MESSAGE_IDXTBL", "RECIEVE_ADDRESS", "VARCHAR", 256},  {"MESSAGE_IDXTBL", "MESSAGE_SUBJECT", "VARCHAR", 256},
        {"MESSAGE_IDXTBL", "MESSAGE_DTYPE", "VARCHAR", 1},      {"MESSAGE_IDXTBL", "MESSAGE_FTYPE", "VARCHAR", 1},
        {"MESSAGE_IDXTBL", "MAILBODY", "BLOB", 1},              {"MESSAGE_DATTBL", "MESSAGE_ID", "VARCHAR", 256},
        {"MESSAGE_DATTBL", "MESSAGE_DATE", "TIMESTAMP", 0},     {"MESSAGE_DATTBL", "MESSAGE_FILENAME", "VARCHAR", 256},
        {"MESSAGE_DATTBL", "MESSAGE_FILEEXT", "VARCHAR", 16},   {"MESSAGE_DATTBL", "MAILDAT", "BLOB", 0},
        {"MAIL_VIEW", "MESSAGE_ID", "VARCHAR", 256},            {"MAIL_VIEW", "MESSAGE_DATE", "TIMESTAMP", 0},
        {"MAIL_VIEW", "ACCOUNT_KEY", "VARCHAR", 256},           {"MAIL_VIEW", "SENDER_NAME", "VARCHAR", 64},
        {"MAIL_VIEW", "SENDER_ADDRESS", "VARCHAR", 256},        {"MAIL_VIEW", "RECIEVE_NAME", "VARCHAR", 64},
        {"MAIL_VIEW", "RECIEVE_ADDRESS", "VARCHAR", 256},       {"MAIL_VIEW", "MESSAGE_SUBJECT", "VARCHAR", 256},
        {"MAIL_VIEW", "MESSAGE_FILENAME", "VARCHAR", 256},      {"MAIL_VIEW", "MAILBODY", "BLOB", 1},
    };
    // One data row per column, named "TABLE.COLUMN".
    for (const auto &r : rows)
        QTest::newRow(qPrintable(QString("%1.%2").arg(r.t, r.c))) << r.t << r.c << r.type << r.len;
}

void TstStore::schemaColumns()
{
    QFETCH(QString, table);
    QFETCH(QString, column);
    QFETCH(QString, type);
    QFETCH(int, length);
    // Both statics are initialised once, so the schema file is created on the first row and reused
    // by all later rows.
    static TestEnv env;
    static const QString path = [] {
        const QString p = env.root() + "/schema.fdb";
        StoreFixture::create(p);
        return p;
    }();
    TDm_Ldb dm;
    // An empty host gives an embedded connection to the file.
    dm.ApplyConnectionSettings("", path);
    QVERIFY2(dm.open(), qPrintable(dm.lastError()));
    QSqlQuery q(dm.database());
    QVERIFY(q.prepare("select f.RDB$FIELD_TYPE, f.RDB$CHARACTER_LENGTH, f.RDB$FIELD_SUB_TYPE "
                      "from RDB$RELATION_FIELDS rf join RDB$FIELDS f on f.RDB$FIELD_NAME = rf.RDB$FIELD_SOURCE "
                      "where rf.RDB$RELATION_NAME = ? and rf.RDB$FIELD_NAME = ?"));
    q.addBindValue(table);
    q.addBindValue(column);
    QVERIFY(q.exec());
    QVERIFY2(q.next(), "column missing");
    const int t = q.value(0).toInt();
    // Type codes are mapped here; any other code becomes "?", which fails the comparison.
    const QString got = t == 37 ? "VARCHAR" : t == 14 ? "CHAR" : t == 35 ? "TIMESTAMP" : t == 261 ? "BLOB" : "?";
    QCOMPARE(got, type);
    if (type == "BLOB")
        QCOMPARE(q.value(2).toInt(), length);
    else if (length)
        QCOMPARE(q.value(1).toInt(), length);
}

void TstStore::identifyingPairIsUniqueAndViewJoins()
{
    TestEnv env;
    const QString path = env.root() + "/pair.fdb";
    StoreFixture::create(path);
    TDm_Ldb dm;
    dm.ApplyConnectionSettings("", path);
    QVERIFY(dm.open());
    QSqlDatabase db = dm.database();
    // A message is identified by the pair of its identifier and date.
    const QDateTime d(QDate(2026, 12, 10), QTime(9, 30, 15));
    QVERIFY(StoreFixture::addMessage(db, "<a@x>", d, "one"));
    // Same pair again: both tables refuse it.
    QSqlQuery q(db);
    q.prepare("insert into Message_IdxTbl (Message_ID, Message_Date) values (?, ?)");
    q.addBindValue("<a@x>");
    q.addBindValue(d);
    QVERIFY(!q.exec());
    q.prepare("insert into Message_DatTBL (Message_ID, Message_Date) values (?, ?)");
    q.addBindValue("<a@x>");
    q.addBindValue(d);
    QVERIFY(!q.exec());
    // Same identifier at another time is another message.
    QVERIFY(StoreFixture::addMessage(db, "<a@x>", d.addSecs(1), "two"));
    // An index row without its file is not listed.
    q.prepare("insert into Message_IdxTbl (Message_ID, Message_Date) values ('<orphan>', ?)");
    q.addBindValue(d);
    QVERIFY(q.exec());
    QVERIFY(q.exec("select count(*) from MAIL_VIEW"));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), 2);
}

void TstStore::unicodeBlobsAndTimestampsRoundTrip()
{
    TestEnv env;
    const QString path = env.root() + "/rt.fdb";
    StoreFixture::create(path);
    TDm_Ldb dm;
    dm.ApplyConnectionSettings("", path);
    QVERIFY(dm.open());
    QSqlDatabase db = dm.database();
    QByteArray file;
    // 300000 bytes; 7 is odd, so i * 7 % 256 runs through all 256 byte values.
    for (int i = 0; i < 300000; ++i)
        file.append(char(i * 7 % 256));
    // The prefix is 13 characters but 14 UTF-16 units, since 𠮷 lies outside the basic plane; with
    // 243 more it fills 256 characters while size() reports 257.
    const QString subject = QString("件名：テスト ① 𠮷野家 ") + QString(243, QChar(u'あ'));  // 256 characters
    QCOMPARE(subject.size() - 1, 256);  // the surrogate pair counts as one character for the store
    const QString body = "本文\r\n二行目 — ü";
    const QDateTime when(QDate(2026, 2, 28), QTime(23, 59, 59));
    QVERIFY(StoreFixture::addMessage(db, "<日本@例>", when, subject, body, file));
    QSqlQuery q(db);
    QVERIFY(q.exec("select i.Message_ID, i.Message_Date, i.Message_Subject, i.MailBody, d.MailDat "
                   "from Message_IdxTbl i join Message_DatTBL d on d.Message_ID = i.Message_ID"));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), QString("<日本@例>"));
    QCOMPARE(q.value(1).toDateTime(), when);
    QCOMPARE(q.value(2).toString(), subject);
    // MailBody holds UTF-8 bytes, decoded here.
    QCOMPARE(QString::fromUtf8(q.value(3).toByteArray()), body);
    QCOMPARE(q.value(4).toByteArray(), file);
    // One character too many for the subject is refused, not cut.
    QVERIFY(!StoreFixture::addMessage(db, "<long>", when, subject + "x"));
}

void TstStore::connectionTargets_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("title");
    // Empty hosts and any host containing "localhost", in any case, connect embedded with no
    // server and a title of the file name alone; any other host, the loopback address included,
    // becomes the server and appears as "server:file".
    QTest::newRow("empty") << "" << "" << "Quernal管理 -- mail.fdb";
    QTest::newRow("localhost") << "localhost" << "" << "Quernal管理 -- mail.fdb";
    QTest::newRow("LocalHost") << "LocalHost" << "" << "Quernal管理 -- mail.fdb";
    QTest::newRow("merely contains it") << "mylocalhost.example" << "" << "Quernal管理 -- mail.fdb";
    QTest::newRow("loopback address") << "127.0.0.1" << "127.0.0.1" << "Quernal管理 -- 127.0.0.1:mail.fdb";
    QTest::newRow("server") << "db.example.com" << "db.example.com" << "Quernal管理 -- db.example.com:mail.fdb";
}

void TstStore::connectionTargets()
{
    QFETCH(QString, host);
    QFETCH(QString, server);
    QFETCH(QString, title);
    // The database path is kept whole, blanks included, while the title shows only the file name.
    const ConnectionTarget t = ConnectionTarget::forSettings(host, "/srv/data base/mail.fdb");
    QCOMPARE(t.database, QString("/srv/data base/mail.fdb"));
    QCOMPARE(t.server, server);
    QCOMPARE(t.title, title);
}

void TstStore::startUpOpensAndSavesTitle()
{
    TestEnv env;
    // A folder with a blank and a file name with an apostrophe.
    const QString path = env.root() + "/data dir/Mail's.fdb";
    QDir().mkpath(env.root() + "/data dir");
    StoreFixture::create(path);
    TDm_Ldb dm;
    bool terminateState = true;
    // The last argument is the folder where $FormTitle.txt is written.
    dm.DataModuleCreate("", path, terminateState, env.root());
    QVERIFY2(dm.isConnected(), qPrintable(dm.lastError()));
    QCOMPARE(dm.title(), QString("Quernal管理 -- Mail's.fdb"));
    // A UTF-8 byte order mark, the title, then CRLF.
    QCOMPARE(TestEnv::readFile(env.root() + "/$FormTitle.txt"), QByteArray("\xEF\xBB\xBF") + QString("Quernal管理 -- Mail's.fdb\r\n").toUtf8());
}

void TstStore::startUpWithMissingFileFailsQuietly()
{
    TestEnv env;
    // A missing file and an empty path both leave no connection and the bare title, and the
    // missing file is not created.
    for (const QString &file : {env.root() + "/none.fdb", QString()}) {
        TDm_Ldb dm;
        bool terminateState = true;
        dm.DataModuleCreate("", file, terminateState, env.root());
        QVERIFY(!dm.isConnected());
        QCOMPARE(dm.title(), QString("Quernal管理"));
        QCOMPARE(TestEnv::readFile(env.root() + "/$FormTitle.txt"), QByteArray("\xEF\xBB\xBF") + QString("Quernal管理\r\n").toUtf8());
        QVERIFY(!QFileInfo::exists(env.root() + "/none.fdb"));
    }
}

void TstStore::structureUpgrade_data()
{
    // Columns: the version the probe reports, whether the upgrade program exists, whether it must
    // be run and whether the store is connected afterwards.
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<bool>("gfixThere");
    QTest::addColumn<bool>("called");
    QTest::addColumn<bool>("connected");
    // Only 13.0 triggers the upgrade; with the program missing, that version leaves the store
    // unconnected.
    QTest::newRow("13.0 upgraded") << 13 << 0 << true << true << true;
    QTest::newRow("13.1 left alone") << 13 << 1 << true << false << true;
    QTest::newRow("12.0 left alone") << 12 << 0 << true << false << true;
    QTest::newRow("13.0, gfix missing") << 13 << 0 << false << false << false;
}

void TstStore::structureUpgrade()
{
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(bool, gfixThere);
    QFETCH(bool, called);
    QFETCH(bool, connected);
    TestEnv env;
    // A path with blanks must reach gfix as one argument.
    const QString path = env.root() + "/my mail store/mail box.fdb";
    QDir().mkpath(env.root() + "/my mail store");
    StoreFixture::create(path);
    // The program path has a blank too.
    const QString gfix = env.root() + "/stand-in gfix";
    const QString log = env.root() + "/gfix.args";
    if (gfixThere) {
        // A shell script that writes each argument it receives on its own line to the log, so the
        // log exists only if it ran.
        TestEnv::writeFile(gfix, QString("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1'\n").arg(log).toUtf8());
        QFile::setPermissions(gfix, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    TDm_Ldb dm;
    // These fields replace the program path and the version lookup the data module uses.
    dm.gfixProgram = gfix;
    int probes = 0;
    dm.odsProbe = [&](TDm_Ldb &) {
        ++probes;
        return std::optional<TDm_Ldb::OdsVersion>({major, minor});
    };
    bool terminateState = true;
    dm.DataModuleCreate("", path, terminateState, env.root());
    QCOMPARE(QFileInfo::exists(log), called);
    if (called) {
        QVERIFY(terminateState);
        // The arguments must arrive in this order, the path as one argument despite its blanks.
        QCOMPARE(QString::fromUtf8(TestEnv::readFile(log)).split('\n', Qt::SkipEmptyParts),
                 (QStringList{"-upgrade", path, "-user", "sysdba", "-pass", "quillbent"}));
    }
    // The version is probed exactly once whatever it reports.
    QCOMPARE(probes, 1);
    QCOMPARE(dm.isConnected(), connected);
    QCOMPARE(dm.title(), connected ? QString("Quernal管理 -- mail box.fdb") : QString("Quernal管理"));
}

void TstStore::listShowsPreviewNewestFirst()
{
    TestEnv env;
    const QString path = env.root() + "/list.fdb";
    StoreFixture::create(path);
    TDm_Ldb dm;
    dm.ApplyConnectionSettings("", path);
    QVERIFY(dm.open());
    QSqlDatabase db = dm.database();
    const QDateTime d(QDate(2026, 1, 1), QTime(8, 0));
    // A line break, a blank line and a tab separate the words; the preview collapses them to
    // single spaces.
    const QString longBody = "first line\r\n\r\n\tsecond " + QString(5000, u'x');
    QVERIFY(StoreFixture::addMessage(db, "<old>", d, "old", longBody));
    QVERIFY(StoreFixture::addMessage(db, "<new>", d.addDays(3), "new", "short"));
    MessageList &list = dm.messageList();
    QVERIFY2(list.open(), qPrintable(list.lastError()));
    QCOMPARE(list.rowCount(), 2);
    auto *m = list.model();
    // The second message is three days newer, so it is row 0.
    QCOMPARE(m->data(m->index(0, 0)).toString(), QString("<new>"));
    // Dates are shown as year/month/day with 24-hour time.
    QCOMPARE(m->data(m->index(0, 1)).toString(), QString("2026/01/04 08:00:00"));
    // Column 9 holds the body preview.
    const QString preview = m->data(m->index(1, 9)).toString();
    QVERIFY(preview.startsWith("first line second xxx"));
    QVERIFY(!preview.contains('\n'));
    QVERIFY(preview.size() <= MessageList::kPreviewChars);
    // The filter takes effect on the next open, hence close and open.
    list.setFilter("MESSAGE_SUBJECT = ?", {QString("old")});
    list.setFiltered(true);
    list.close();
    QVERIFY(list.open());
    QCOMPARE(list.rowCount(), 1);

    // Parts after the first are prepared only when the grid reaches them (a
    // result of many keyed statements costs one before its first screen):
    // a bad later part leaves the first screen, then ends the rows with its error.
    list.setParts({{"MESSAGE_SUBJECT = ?", {QString("new")}, "MESSAGE_DATE DESC", {}, {}},
                   {"NO_SUCH_COLUMN = 1", {}, "MESSAGE_DATE DESC", {}, {}}});
    // Two parts: the first matches the newer message, the second names a column that does not
    // exist.
    list.close();
    QVERIFY2(list.open(), qPrintable(list.lastError()));
    QCOMPARE(list.rowCount(), 1);
    // Opening prepared only the first part, so no error yet.
    QVERIFY(!m->lastError().isValid());
    while (m->canFetchMore())
        m->fetchMore();
    QCOMPARE(list.rowCount(), 1);
    // Fetching to the end reached the bad part: no rows were added and its error is now set.
    QVERIFY(m->lastError().isValid());
}

QTEST_GUILESS_MAIN(TstStore)
#include "tst_store.moc"
