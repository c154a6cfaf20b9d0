// The body index against what stores and users really do: a body of a
// hundred megabytes under a memory limit, a store put back from a copy,
// damage in its files, writes rolled back by the thousand, names taken by
// folders, another store's index copied in, an identifier changed to one
// the engine counts as equal, and a keyword that starts with U+FEFF.
#include "BodyIndex.h"
#include "BodyIndexSync.h"
#include "SearchCondition.h"
#include "StoreFixture.h"
#include "TDm_Ldb.h"
#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

namespace {
QDateTime at(int day, int hour = 9)
{
    return QDateTime(QDate(2026, 1, day), QTime(hour, 0));
}

// A store of the test's own, written through short connections (a store is
// the engine's alone while a process has it open) and used through quernal-cli.
struct CliStore
{
    CliStore() : path(env.root() + "/Mail.fdb") { StoreFixture::create(path); }

    // Runs `work` on the store opened here, committed and closed after.
    bool with(const std::function<bool(QSqlDatabase &)> &work) const { return withAt(path, work); }
    static bool withAt(const QString &file, const std::function<bool(QSqlDatabase &)> &work)
    {
        TDm_Ldb dm;
        dm.ApplyConnectionSettings(QString(), file);
        if (!dm.open())
            return false;
        QSqlDatabase c = dm.database();
        const bool ok = work(c);
        dm.close();
        return ok;
    }
    bool add(const QString &id, const QDateTime &date, const QString &body) const
    {
        return with([&](QSqlDatabase &c) { return StoreFixture::addMessage(c, id, date, "s", body); });
    }
    bool exec(const QString &sql) const
    {
        return with([&](QSqlDatabase &c) {
            QSqlQuery q(c);
            if (!q.exec(sql))
                qWarning("%s", qPrintable(q.lastError().text()));
            return !q.lastError().isValid();
        });
    }
    TestEnv::CliRun cli(const QStringList &args) const
    {
        return env.runCli(QStringList{"--db", path, "--host", ""} + args, 120000);
    }
    // The ids `search --body` lists, newest first.
    QStringList rows(const QString &body) const
    {
        const auto r = cli({"search", "--from", "2026/01/01", "--to", "2026/12/31", "--body", body, "--json"});
        QStringList ids;
        for (const QJsonValue &v : QJsonDocument::fromJson(r.out).array())
            ids << v.toObject().value("message_id").toString();
        return r.code == 0 ? ids : QStringList{"failed: " + QString::fromUtf8(r.err)};
    }
    // The same search with the index moved away: the scan's rows.
    QStringList scanned(const QString &body) const
    {
        const QString folder = BodyIndexSync::folderFor(QString(), path);
        if (!QDir().rename(folder, folder + ".away"))
            return {"cannot move the index"};
        const QStringList r = rows(body);
        QDir().rename(folder + ".away", folder);
        return r;
    }
    QString info() const
    {
        for (const QString &line : QString::fromUtf8(cli({"info"}).out).split('\n'))
            if (line.startsWith("body index: "))
                return line.mid(12);
        return "no line";
    }
    QString folder() const { return BodyIndexSync::folderFor(QString(), path); }

    TestEnv env;
    QString path;
};

bool copyFile(const QString &from, const QString &to)
{
    QFile::remove(to);
    return QFile::copy(from, to);
}

// A search as the program runs it (plan, its statements, the check after);
// `indexed` says whether the index answered. Rows of MAIL_VIEW, newest first.
QStringList planned(QSqlDatabase db, const QString &folder, const QString &line, bool *indexed)
{
    const SearchInput in{QDate(2000, 1, 1), QDate(2030, 1, 1), {}, {}, {line}, false};
    const auto scan = SearchCondition::build(in);
    const BodyIndexSync::Plan plan = BodyIndexSync::plan(db, folder, in, *scan);
    auto run = [&](const SearchCondition &c, const QString &order) {
        QSqlQuery q(db);
        q.prepare(c.select("MESSAGE_ID") + " ORDER BY " + order);
        for (const QVariant &v : c.boundValues())
            q.addBindValue(v);
        q.exec();
        QStringList ids;
        while (q.next())
            ids << q.value(0).toString();
        return ids;
    };
    QStringList rows;
    if (plan.stamp)
        for (const BodyIndexSync::Plan::Part &part : plan.parts)
            rows += run(part.condition, part.orderBy);
    // Current, the index answers; so many results that the scan costs less
    // is its answer too.
    *indexed = (plan.stamp && BodyIndexSync::isCurrent(db, *plan.stamp)) || plan.scanCheaper;
    const QStringList expected = run(*scan, BodyIndexSync::kNewestFirst);
    if (!*indexed || plan.scanCheaper)
        return expected;
    if (rows != expected)
        qWarning("index %s, scan %s", qPrintable(rows.join(',')), qPrintable(expected.join(',')));
    return rows == expected ? rows : QStringList{"DIFFERENT"};
}

BodyIndex::Stamp stampOf(const QString &folder)
{
    BodyIndex r;
    return r.open(folder, BodyIndex::Mode::Read) ? r.stamp() : BodyIndex::Stamp{};
}
} // namespace

class TstBodyIndexRepair : public QObject
{
    Q_OBJECT
private slots:
    void aHugeBodyUnderAMemoryLimit();
    void aStoreCopyPutBack_data();
    void aStoreCopyPutBack();
    void aCopyTakenWhileAWriteWasOpen();
    void damageIsMadeAnewByIndex();
    void rolledBackWritesSettle();
    void anIdChangedToAnEqualOne();
    void anotherStoresIndexCopiedIn();
    void foldersInPlaceOfItsFiles_data();
    void foldersInPlaceOfItsFiles();
    void aKeywordStartingWithU_FEFF();
};

void TstBodyIndexRepair::aHugeBodyUnderAMemoryLimit()
{
    // One line of 128 MiB: the terms are read from the body as the store
    // gives it, never copied per character, within a limit of the address
    // space ten times the body (the process alone takes some 200 MB).
    CliStore s;
    constexpr qsizetype kBody = qsizetype(128) << 20;
    {
        QString body;
        body.reserve(kBody + 16);
        const QString words = QStringLiteral("lorem ipsum dolor sit amet 42 quick brown fox ");
        while (body.size() < kBody)
            body += words;
        body += QStringLiteral("見積書の終わり");
        QVERIFY(s.add("<huge>", at(2), body));
    }
    QVERIFY(s.add("<small>", at(1), "見積書の本文"));
    TestEnv::CliOptions limited;
    limited.timeoutMs = 240000;
    limited.environment = s.env.environmentWithTemp();
    const auto r = TestEnv::runProgram("prlimit", {QString("--as=%1").arg(qint64(1280) << 20), "--", TestEnv::cliPath(),
                                                   "--db", s.path, "--host", "", "index", "--json"},
                                       limited);
    QVERIFY2(r.code == 0, r.err.right(400).constData());
    QCOMPARE(s.info(), QString("2 messages, current"));
    QCOMPARE(s.rows("見積書"), (QStringList{"<huge>", "<small>"}));
    QCOMPARE(s.rows("の終わり"), QStringList{"<huge>"});
}

void TstBodyIndexRepair::aStoreCopyPutBack_data()
{
    QTest::addColumn<bool>("twoCopies");
    // A copy taken, a message deleted and searched, the copy put back, one registered.
    QTest::newRow("a copy put back") << false;
    // Two copies of one store, each written, the other one put in place.
    QTest::newRow("two copies both written") << true;
}

void TstBodyIndexRepair::aStoreCopyPutBack()
{
    QFETCH(bool, twoCopies);
    CliStore s;
    QVERIFY(s.add("<a>", at(1), "見積書 a"));
    QVERIFY(s.add("<b>", at(2), "見積書 b"));
    QVERIFY(s.add("<c>", at(3), "見積書 c"));
    QCOMPARE(s.cli({"index"}).code, 0);
    const QString copy = s.env.root() + "/Copy.fdb";
    QVERIFY(copyFile(s.path, copy));
    if (!twoCopies) {
        QVERIFY(s.exec("DELETE FROM Message_IdxTbl WHERE Message_ID = '<b>'"));
        QCOMPARE(s.rows("見積書"), (QStringList{"<c>", "<a>"}));
        QCOMPARE(s.info(), QString("2 messages, current"));
        QVERIFY(copyFile(copy, s.path));
        TestEnv::writeFile(s.env.root() + "/d.eml", "Message-ID: <d>\r\nDate: Sun, 04 Jan 2026 09:00:00 +0900\r\n"
                                                     "From: a@example.com\r\nSubject: d\r\nContent-Type: text/plain; "
                                                     "charset=UTF-8\r\n\r\n見積書 d\r\n");
        QCOMPARE(s.cli({"register", s.env.root() + "/d.eml"}).code, 0);
    } else {
        QVERIFY(s.add("<x>", at(4), "見積書 x"));
        QCOMPARE(s.rows("見積書"), (QStringList{"<x>", "<c>", "<b>", "<a>"}));
        QVERIFY(CliStore::withAt(copy, [](QSqlDatabase &c) { return StoreFixture::addMessage(c, "<y>", at(5), "s", "見積書 y"); }));
        QVERIFY(copyFile(copy, s.path));
    }
    const QStringList scan = s.scanned("見積書");
    const QStringList expected{twoCopies ? "<y>" : "<d>", "<c>", "<b>", "<a>"};
    QCOMPARE(scan, expected);
    // The index followed another history: never "current", and a search has the scan's rows.
    QVERIFY2(!s.info().endsWith("current"), qPrintable(s.info()));
    QCOMPARE(s.rows("見積書"), scan);
    // `index` makes it anew, and then it answers again.
    QCOMPARE(s.cli({"index"}).code, 0);
    QCOMPARE(s.info(), QString("4 messages, current"));
    QCOMPARE(s.cli({"index", "--check"}).code, 0);
    QCOMPARE(s.rows("見積書"), scan);
}

void TstBodyIndexRepair::aCopyTakenWhileAWriteWasOpen()
{
    // A write (a body replaced) takes a number and stays open while a later
    // one commits; the file is copied then, and the first commits after. The
    // index takes in both; the copy put back has the later one only (the open
    // write died with the copy), the old body: the same last entry, one fewer below it.
    QTemporaryDir d;
    const QString path = d.filePath("Open.fdb"), copy = d.filePath("Copy.fdb");
    StoreFixture::create(path);
    const QString folder = BodyIndexSync::folderFor(QString(), path);
    {
        TDm_Ldb slow, quick;
        slow.ApplyConnectionSettings(QString(), path);
        quick.ApplyConnectionSettings(QString(), path);
        QVERIFY(slow.open() && quick.open());
        QSqlDatabase s = slow.database(), q = quick.database();
        QVERIFY(StoreFixture::addMessage(q, "<a>", at(1), "s", "見積書 a"));
        QVERIFY(BodyIndexSync::rebuild(q, folder));
        QVERIFY(s.transaction());
        QSqlQuery replace(s);
        QVERIFY(replace.exec("UPDATE Message_IdxTbl SET MailBody = '別の話' WHERE Message_ID = '<a>'"));
        QVERIFY(StoreFixture::addMessage(q, "<early>", at(3), "s", "見積書 early"));
        QVERIFY(copyFile(path, copy));
        QVERIFY(s.commit());
        QString error;
        QVERIFY2(BodyIndexSync::catchUp(q, folder, &error), qPrintable(error));
        bool indexed = false;
        QCOMPARE(planned(q, folder, "見積書", &indexed), QStringList{"<early>"});
        QVERIFY(indexed);
        slow.close();
        quick.close();
    }
    QVERIFY(copyFile(copy, path));
    TDm_Ldb dm;
    dm.ApplyConnectionSettings(QString(), path);
    QVERIFY(dm.open());
    QSqlDatabase c = dm.database();
    bool indexed = true;
    QCOMPARE(planned(c, folder, "見積書", &indexed), (QStringList{"<early>", "<a>"}));
    QVERIFY(!indexed);
    QVERIFY(!BodyIndexSync::isCurrent(c, stampOf(folder)));
    // A catch-up sees it too and makes the index anew.
    QString error;
    QVERIFY2(BodyIndexSync::catchUp(c, folder, &error), qPrintable(error));
    QCOMPARE(planned(c, folder, "見積書", &indexed), (QStringList{"<early>", "<a>"}));
    QVERIFY(indexed);
}

void TstBodyIndexRepair::damageIsMadeAnewByIndex()
{
    // A changed byte in a file of the index: what `--check` calls damaged,
    // plain `index` makes anew.
    CliStore s;
    for (int i = 0; i < 40; ++i)
        QVERIFY(s.add(QString("<m%1>").arg(i), at(1 + i % 20, 1 + i / 20), QString("本文 %1 見積").arg(i)));
    QCOMPARE(s.cli({"index"}).code, 0);
    const QStringList files = QDir(s.folder()).entryList({"*.qbi"}, QDir::Files);
    QCOMPARE(files.size(), qsizetype(1));
    const QString file = s.folder() + "/" + files.first();
    QByteArray bytes = TestEnv::readFile(file);
    bytes[bytes.size() / 2] = char(bytes.at(bytes.size() / 2) ^ 0x04);
    TestEnv::writeFile(file, bytes);
    QCOMPARE(s.cli({"index", "--check"}).code, 1);
    QCOMPARE(s.cli({"index"}).code, 0);
    QCOMPARE(s.cli({"index", "--check"}).code, 0);
    QCOMPARE(s.info(), QString("40 messages, current"));
    QCOMPARE(s.rows("見積").size(), qsizetype(40));
}

void TstBodyIndexRepair::rolledBackWritesSettle()
{
    // A thousand writes rolled back between as many committed: each leaves a
    // number that never shows. Once no transaction that could hold them is
    // open the index forgets them (a rebuild at once, a search at its first
    // look), instead of checking them in every search until a write comes.
    QTemporaryDir d;
    const QString path = d.filePath("Gaps.fdb");
    StoreFixture::create(path);
    TDm_Ldb dm;
    dm.ApplyConnectionSettings(QString(), path);
    QVERIFY(dm.open());
    QSqlDatabase c = dm.database();
    const QString folder = BodyIndexSync::folderFor(QString(), path);
    QVERIFY(BodyIndexSync::rebuild(c, folder));
    // Undone to a savepoint, each write between two kept ones: a number
    // taken and never to be seen, as a rolled-back transaction leaves, at
    // the cost of one commit.
    QVERIFY(c.transaction());
    QSqlQuery undo(c);
    for (int i = 0; i < 1000; ++i) {
        QVERIFY(StoreFixture::addMessage(c, QString("<k%1>").arg(i), at(1).addSecs(i), "s", "残る本文"));
        QVERIFY(undo.exec("SAVEPOINT gone"));
        QVERIFY(StoreFixture::addMessage(c, QString("<r%1>").arg(i), at(2).addSecs(i), "s", "消える本文"));
        QVERIFY2(undo.exec("ROLLBACK TO SAVEPOINT gone"), qPrintable(undo.lastError().text()));
    }
    QVERIFY(c.commit());
    QString error;
    QVERIFY2(BodyIndexSync::catchUp(c, folder, &error), qPrintable(error));
    QVERIFY(stampOf(folder).pending.size() >= 1000);   // just read: their takers may still be open
    bool indexed = false;
    QCOMPARE(planned(c, folder, "残る", &indexed).size(), qsizetype(1000));
    QVERIFY(indexed);
    QCOMPARE(stampOf(folder).pending.size(), qsizetype(0));
    QCOMPARE(planned(c, folder, "消える", &indexed), QStringList());
    QVERIFY(indexed);

    QVERIFY2(BodyIndexSync::rebuild(c, folder, &error), qPrintable(error));
    QCOMPARE(stampOf(folder).pending.size(), qsizetype(0));
    QVERIFY(BodyIndexSync::isCurrent(c, stampOf(folder)));
}

void TstBodyIndexRepair::anIdChangedToAnEqualOne()
{
    // Another program gives a message an identifier the engine's "=" takes
    // for the old one (a trailing blank): the index follows the new one.
    QTemporaryDir d;
    const QString path = d.filePath("Blank.fdb");
    StoreFixture::create(path);
    TDm_Ldb dm;
    dm.ApplyConnectionSettings(QString(), path);
    QVERIFY(dm.open());
    QSqlDatabase c = dm.database();
    QVERIFY(StoreFixture::addMessage(c, "<a>", at(1), "s", "見積書の本文"));
    QVERIFY(StoreFixture::addMessage(c, "<b>", at(2), "s", "見積書の別件"));
    const QString folder = BodyIndexSync::folderFor(QString(), path);
    QVERIFY(BodyIndexSync::rebuild(c, folder));
    QSqlQuery q(c);
    for (const char *table : {"Message_DatTBL", "Message_IdxTbl"})
        QVERIFY2(q.exec(QString("UPDATE %1 SET Message_ID = '<a> ' WHERE Message_ID = '<a>'").arg(table)),
                 qPrintable(q.lastError().text()));
    bool indexed = false;
    QCOMPARE(planned(c, folder, "見積書", &indexed), (QStringList{"<b>", "<a> "}));
    QVERIFY(indexed);
    BodyIndex r;
    QVERIFY(r.open(folder, BodyIndex::Mode::Read));
    QVERIFY(r.holds({"<a> ", "2026-01-01 09:00:00.0000"}, "見積書の本文") == std::optional<bool>(true));
    QVERIFY(!r.holds({"<a>", "2026-01-01 09:00:00.0000"}, "見積書の本文"));
}

void TstBodyIndexRepair::anotherStoresIndexCopiedIn()
{
    // Two stores in one state of their logs: the index of one, copied in
    // beside the other, is not that store's.
    CliStore s;
    QVERIFY(s.add("<a>", at(1), "見積書"));
    const QString other = s.env.root() + "/Other.fdb";
    StoreFixture::create(other);
    QVERIFY(CliStore::withAt(other, [](QSqlDatabase &c) { return StoreFixture::addMessage(c, "<z>", at(2), "s", "別"); }));
    QCOMPARE(s.env.runCli({"--db", other, "--host", "", "index"}).code, 0);
    QVERIFY(QDir(s.folder()).removeRecursively() || !QDir(s.folder()).exists());
    QVERIFY(QDir().mkpath(s.folder()));
    const QString otherFolder = BodyIndexSync::folderFor(QString(), other);
    for (const QString &name : QDir(otherFolder).entryList(QDir::Files))
        QVERIFY(QFile::copy(otherFolder + "/" + name, s.folder() + "/" + name));
    QCOMPARE(s.info(), QString("1 messages, another store's (quernal-cli index makes it anew)"));
    QCOMPARE(s.rows("見積書"), QStringList{"<a>"});
    QCOMPARE(s.cli({"index"}).code, 0);
    QCOMPARE(s.info(), QString("1 messages, current"));
}

void TstBodyIndexRepair::foldersInPlaceOfItsFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("command");
    for (const char *name : {"lock", "files"}) {
        QTest::addRow("%s, index", name) << QString(name) << QStringList{"index"};
        QTest::addRow("%s, index --rebuild", name) << QString(name) << QStringList{"index", "--rebuild"};
    }
}

void TstBodyIndexRepair::foldersInPlaceOfItsFiles()
{
    QFETCH(QString, name);
    QFETCH(QStringList, command);
    CliStore s;
    QVERIFY(s.add("<a>", at(1), "見積書"));
    QCOMPARE(s.cli({"index"}).code, 0);
    const QString taken = s.folder() + "/" + name;
    QVERIFY(QFile::remove(taken));
    QVERIFY(QDir().mkpath(taken + "/inside"));
    const auto r = s.cli(command);
    QVERIFY2(r.code == 0, r.err.constData());
    QVERIFY(QFileInfo(taken).isFile());
    QCOMPARE(s.info(), QString("1 messages, current"));
    QCOMPARE(s.rows("見積書"), QStringList{"<a>"});
}

void TstBodyIndexRepair::aKeywordStartingWithU_FEFF()
{
    // A keyword is taken as given, and a body as stored: a leading U+FEFF is
    // a character of either, not a mark to drop.
    CliStore s;
    const QString bom(QChar(0xFEFF));
    QVERIFY(s.add("<first>", at(1), bom + "見積書"));
    QVERIFY(s.add("<inside>", at(2), "前" + bom + "見積書"));
    QVERIFY(s.add("<plain>", at(3), "見積書"));
    QCOMPARE(s.cli({"index"}).code, 0);
    QCOMPARE(s.scanned(bom + "見積書"), (QStringList{"<inside>", "<first>"}));
    QCOMPARE(s.rows(bom + "見積書"), (QStringList{"<inside>", "<first>"}));
    QCOMPARE(s.rows(bom), (QStringList{"<inside>", "<first>"}));
    QCOMPARE(s.cli({"index", "--check"}).code, 0);
}

QTEST_GUILESS_MAIN(TstBodyIndexRepair)
#include "tst_bodyindexrepair.moc"
