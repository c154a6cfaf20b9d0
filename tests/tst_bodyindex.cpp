// The body index: its terms, and that the scan's condition restricted to the
// index's candidates gives the scan's rows, on a real store and a real index.
#include "BodyChanges.h"
#include "BodyIndex.h"
#include "BodyIndexSync.h"
#include "BodyTerms.h"
#include "SearchCondition.h"
#include "PlannedRows.h"
#include "StoreFixture.h"
#include "TDm_Ldb.h"
#include "TestEnv.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QScopeGuard>
#include <ctime>
#include <QThread>
#include <QTimeZone>
#include <algorithm>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {
struct Mail
{
    const char *id;
    QDateTime date;
    QString body;
    bool withFile = true;   // false: an index row alone, which the view does not show
};

// A store of the test's own in a temporary folder, open.
struct OwnStore
{
    explicit OwnStore(const char *name) : path(dir.filePath(QString::fromLatin1(name)))
    {
        StoreFixture::create(path);
        dm.ApplyConnectionSettings(QString(), path);
        open = dm.open();
        db = dm.database();
    }
    QTemporaryDir dir;
    QString path;
    TDm_Ldb dm;
    bool open = false;
    QSqlDatabase db;
};

QDateTime at(int day, int hour, int ms = 0)
{
    return QDateTime(QDate(2026, 1, day), QTime(hour, 0)).addMSecs(ms);
}

QString longBody()
{
    QString b;
    for (int i = 0; i < 2000; ++i)
        b += QStringLiteral("本文の行 %1 です。 lorem ipsum\r\n").arg(i);
    return b + QStringLiteral("終端の印");
}

const QList<Mail> &corpus()
{
    static const QList<Mail> mails{
        {"<jp1>", at(1, 9), QStringLiteral("見積書送付のお願い\r\n株式会社テスト 営業部")},
        {"<jp2>", at(2, 9), QStringLiteral("見積もりを送付します。")},
        {"<en1>", at(3, 9), QStringLiteral("The quick brown fox jumps over the lazy dog.")},
        {"<en2>", at(4, 9), QStringLiteral("THE QUICK BROWN FOX")},
        {"<html>", at(5, 9), QStringLiteral("<html><body><p>Invoice&nbsp;attached</p></body></html>")},
        {"<long>", at(6, 9), longBody()},
        {"<lit>", at(7, 9), QStringLiteral("100% sure, a_b back\\slash *star* what?")},
        {"<tab>", at(8, 9), QStringLiteral("tab\there 全角　空白")},
        {"<emoji>", at(9, 9), QStringLiteral("絵文字😀テスト")},
        {"<empty>", at(10, 9), QStringLiteral("")},
        {"<null>", at(11, 9), QString()},
        {"<one>", at(12, 9), QStringLiteral("a")},
        {"<ab>", at(13, 9), QStringLiteral("ab ba")},
        {"<nofile>", at(14, 9), QStringLiteral("見積書送付 quick"), false},
        // Two messages of one moment, one of them a tenth of a millisecond later in the store.
        {"<same1>", at(15, 9, 5), QStringLiteral("同時刻 quick")},
        {"<same2>", at(15, 9, 5), QStringLiteral("同時刻 その二")},
    };
    return mails;
}
} // namespace

class TstBodyIndex : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void sameRowsAsTheScan_data();
    void sameRowsAsTheScan();
    void aKilledImportSearchesAsTheScan();
    void pendingNumbersSettle();
    void tiesOfADateInTheScansOrder();
    void aDateInADaylightSavingGap();
    void aHalfAddedLogIsFinished();
    void pendingNumbersAreReadAlone();
    void changeLogFollowsEveryWrite();
    void searchFollowsWritesOfOthers();
    void cliIndexSearchAndCheck();

private:
    QStringList rows(const SearchCondition &c);

    QTemporaryDir dir;
    TDm_Ldb dm;
    BodyIndex index;
};

void TstBodyIndex::initTestCase()
{
    QVERIFY(dir.isValid());
    const QString db = dir.filePath("Mail.fdb");
    StoreFixture::create(db);
    dm.ApplyConnectionSettings(QString(), db);
    QVERIFY(dm.open());
    QSqlDatabase c = dm.database();
    QVERIFY(c.transaction());
    for (const Mail &m : corpus()) {
        if (m.withFile) {
            QVERIFY(StoreFixture::addMessage(c, m.id, m.date, "s", m.body));
            continue;
        }
        QSqlQuery q(c);
        q.prepare("insert into Message_IdxTbl (Message_ID,Message_Date,MailBody) values (?,?,?)");
        q.addBindValue(QString::fromUtf8(m.id));
        q.addBindValue(m.date);
        q.addBindValue(m.body);
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    }
    // Sub-millisecond time the driver cannot carry: the store is written by another program too.
    QSqlQuery q(c);
    for (const char *table : {"Message_IdxTbl", "Message_DatTBL"})
        QVERIFY2(q.exec(QString("update %1 set Message_Date = cast('2026-01-15 09:00:00.0051' as timestamp) "
                                "where Message_ID = '<same2>'").arg(table)),
                 qPrintable(q.lastError().text()));
    QVERIFY(c.commit());

    // The index is built from the bodies as the store gives them back.
    QVERIFY(index.open(dir.filePath("Mail.fdb.qidx"), BodyIndex::Mode::Write));
    QVERIFY(q.exec("select Message_ID, " + BodyIndex::dateText("Message_Date") + ", MailBody from Message_IdxTbl"));
    int n = 0;
    while (q.next()) {
        QString error;
        QVERIFY2(index.replace({q.value(0).toString(), q.value(1).toString()}, q.value(2).toString(), &error),
                 qPrintable(error));
        ++n;
    }
    QCOMPARE(qsizetype(n), corpus().size());
    QVERIFY(index.commit({"store", 1, {}}));
    QCOMPARE(index.documentCount(), qint64(corpus().size()));
}

void TstBodyIndex::sameRowsAsTheScan_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("bodyAnd");
    QTest::addColumn<QStringList>("expected");   // the scan's rows, newest first
    QTest::newRow("japanese without blanks") << QStringList{"見積書送付"} << false << QStringList{"<jp1>"};
    QTest::newRow("japanese substring") << QStringList{"見積"} << false << QStringList{"<jp2>", "<jp1>"};
    QTest::newRow("pieces in order") << QStringList{"見積 送付"} << false << QStringList{"<jp2>", "<jp1>"};
    QTest::newRow("pieces reversed") << QStringList{"送付 見積"} << false << QStringList{};
    QTest::newRow("ascii word") << QStringList{"quick"} << false << QStringList{"<same1>", "<en1>"};
    QTest::newRow("case is exact") << QStringList{"QUICK"} << false << QStringList{"<en2>"};
    QTest::newRow("mixed case matches nothing") << QStringList{"Quick"} << false << QStringList{};
    QTest::newRow("words in order") << QStringList{"fox dog"} << false << QStringList{"<en1>"};
    QTest::newRow("words out of order") << QStringList{"dog fox"} << false << QStringList{};
    QTest::newRow("one character") << QStringList{"a"} << false
                                   << QStringList{"<ab>", "<one>", "<tab>", "<lit>", "<html>", "<en1>"};
    QTest::newRow("one character twice") << QStringList{"b b"} << false << QStringList{"<ab>", "<lit>", "<html>"};
    QTest::newRow("surrogate pair") << QStringList{"😀"} << false << QStringList{"<emoji>"};
    QTest::newRow("surrogate pair in a pair") << QStringList{"字😀テ"} << false << QStringList{"<emoji>"};
    QTest::newRow("percent literal") << QStringList{"100%"} << false << QStringList{"<lit>"};
    QTest::newRow("underscore literal") << QStringList{"a_b"} << false << QStringList{"<lit>"};
    QTest::newRow("question mark literal") << QStringList{"a?b"} << false << QStringList{};
    QTest::newRow("star literal") << QStringList{"*star*"} << false << QStringList{"<lit>"};
    QTest::newRow("star is no wildcard") << QStringList{"s*r"} << false << QStringList{};
    QTest::newRow("backslash") << QStringList{"back\\slash"} << false << QStringList{"<lit>"};
    QTest::newRow("tab") << QStringList{"tab\there"} << false << QStringList{"<tab>"};
    QTest::newRow("full-width blank") << QStringList{"全角　空白"} << false << QStringList{"<tab>"};
    QTest::newRow("html markup") << QStringList{"Invoice&nbsp;attached"} << false << QStringList{"<html>"};
    QTest::newRow("end of a long body") << QStringList{"終端の印"} << false << QStringList{"<long>"};
    QTest::newRow("in a long body") << QStringList{"行 1999 です"} << false << QStringList{"<long>"};
    QTest::newRow("or") << QStringList{"見積書", "fox"} << false << QStringList{"<en1>", "<jp1>"};
    QTest::newRow("and") << QStringList{"見積", "お願い"} << true << QStringList{"<jp1>"};
    QTest::newRow("and, nothing") << QStringList{"見積", "fox"} << true << QStringList{};
    QTest::newRow("blank line is no line") << QStringList{"見積書", "  ", "\t"} << true << QStringList{"<jp1>"};
    QTest::newRow("same moment") << QStringList{"同時刻"} << false << QStringList{"<same2>", "<same1>"};
    QTest::newRow("nowhere") << QStringList{"nothing-here"} << false << QStringList{};
}

QStringList TstBodyIndex::rows(const SearchCondition &c)
{
    QSqlQuery q(dm.database());
    q.setForwardOnly(true);
    // The message id breaks ties of the date so two runs list in one order.
    q.prepare(c.select("MESSAGE_ID") + " ORDER BY MESSAGE_DATE DESC, MESSAGE_ID");
    for (const QVariant &v : c.boundValues())
        q.addBindValue(v);
    if (!q.exec())
        qWarning("%s", qPrintable(q.lastError().text()));
    QStringList ids;
    while (q.next())
        ids << q.value(0).toString();
    return ids;
}

void TstBodyIndex::sameRowsAsTheScan()
{
    QFETCH(QStringList, lines);
    QFETCH(bool, bodyAnd);
    QFETCH(QStringList, expected);
    const auto cond = SearchCondition::build({QDate(2000, 1, 1), QDate(2030, 1, 1), {}, {}, lines, bodyAnd});
    QVERIFY(cond);
    const QStringList scan = rows(*cond);
    QCOMPARE(scan, expected);

    QString error;
    const auto found = index.candidates(lines, bodyAnd, &error);
    QVERIFY2(found, qPrintable(error));
    QStringList candidateIds;
    QList<QDateTime> dates;
    for (const BodyIndex::Key &k : *found) {
        candidateIds << k.id;
        dates << k.date();
    }
    for (const QString &id : scan)
        QVERIFY2(candidateIds.contains(id), qPrintable(id + " is no candidate"));
    // Newest first, as the list wants them.
    for (qsizetype i = 1; i < found->size(); ++i)
        QVERIFY(found->at(i - 1).stamp >= found->at(i).stamp);

    QCOMPARE(rows(SearchCondition::withinDates(*cond, dates)), scan);
    // Joined into few ranges (more rows let through), still the scan's rows.
    QList<QDateTime> few = dates;
    for (int i = 0; i < SearchCondition::kMaxDateRanges; ++i)
        few << at(20, 0, 2 * i);
    QCOMPARE(rows(SearchCondition::withinDates(*cond, few)), scan);
    // In parts of one or two dates, run one after the other: the same rows in the same order.
    QStringList joined;
    QList<QDateTime> newestFirst;
    for (const BodyIndex::Key &k : *found)
        newestFirst << k.date();
    for (const SearchCondition &part : SearchCondition::withinDateParts(*cond, newestFirst, 1, 2))
        joined += rows(part);
    QCOMPARE(joined, scan);
}

void TstBodyIndex::changeLogFollowsEveryWrite()
{
    OwnStore own("Log.fdb");
    QVERIFY(own.open);
    QSqlDatabase c = own.db;
    // A new store keeps the log from the start; one made before this has none until `ensure`.
    QVERIFY(BodyChanges::present(c));
    {
        QSqlQuery drop(c);
        // The texts' log trigger writes into the log: a store without the log has neither.
        for (const char *sql : {"DROP TRIGGER Message_Text_Change", "DROP TRIGGER Body_Change", "DROP TABLE Body_Changes", "DROP TABLE Body_Store",
                                "DROP SEQUENCE Body_Change_Seq"})
            QVERIFY2(drop.exec(sql), qPrintable(drop.lastError().text()));
    }
    QVERIFY(!BodyChanges::present(c));
    QVERIFY(!BodyChanges::lastNumber(c));
    QString error;
    QVERIFY2(BodyChanges::ensure(c, &error), qPrintable(error));
    QVERIFY(BodyChanges::present(c));
    QVERIFY(BodyChanges::ensure(c));   // once is enough
    const auto id = BodyChanges::identity(c);
    QVERIFY(id && id->size() > 36);
    QVERIFY(BodyChanges::lastNumber(c) == std::optional<qint64>(0));

    QVERIFY(StoreFixture::addMessage(c, "<a>", at(1, 9), "s", "one"));
    QSqlQuery q(c);
    QVERIFY(q.exec("update Message_IdxTbl set MailBody = 'two' where Message_ID = '<a>'"));
    QVERIFY(q.exec("update Message_IdxTbl set Message_Date = cast('2026-01-02 09:00:00.0001' as timestamp) "
                   "where Message_ID = '<a>'"));
    // A write rolled back takes its number and leaves no row.
    QVERIFY(c.transaction());
    QVERIFY(StoreFixture::addMessage(c, "<b>", at(3, 9), "s", "gone"));
    QVERIFY(c.rollback());
    QVERIFY(q.exec("delete from Message_IdxTbl where Message_ID = '<a>'"));
    QVERIFY(BodyChanges::lastNumber(c) == std::optional<qint64>(6));

    const auto log = BodyChanges::since(c, 0, &error);
    QVERIFY2(log, qPrintable(error));
    QStringList seen;
    for (const BodyChanges::Change &ch : *log)
        seen << QString("%1 %2 %3").arg(ch.number).arg(ch.id, ch.stamp);
    QCOMPARE(seen, (QStringList{"1 <a> 2026-01-01 09:00:00.0000", "2 <a> 2026-01-01 09:00:00.0000",
                                "3 <a> 2026-01-01 09:00:00.0000", "4 <a> 2026-01-02 09:00:00.0001",
                                "6 <a> 2026-01-02 09:00:00.0001"}));
    QCOMPARE(BodyChanges::since(c, 4)->size(), qsizetype(1));
}

// Rows of a search as the program would run it: through the index when it
// proves current, the scan otherwise; `indexed` says which it was.
static QStringList search(QSqlDatabase db, const QString &folder, const QStringList &lines, bool *indexed)
{
    const SearchInput in{QDate(2000, 1, 1), QDate(2030, 1, 1), {}, {}, lines, false};
    const auto scan = SearchCondition::build(in);
    const BodyIndexSync::Plan plan = BodyIndexSync::plan(db, folder, in, *scan);
    *indexed = plan.stamp.has_value();
    auto run = [&](const SearchCondition &c, const QString &order = "MESSAGE_DATE DESC") {
        QSqlQuery q(db);
        // Ties of one date by id, so two runs list in one order.
        if (!q.prepare(c.select("MESSAGE_ID") + " ORDER BY " + order + ", MESSAGE_ID"))
            qWarning("%s", qPrintable(q.lastError().text()));
        for (const QVariant &v : c.boundValues())
            q.addBindValue(v);
        q.exec();
        QStringList ids;
        while (q.next())
            ids << q.value(0).toString();
        return ids;
    };
    QStringList rows = run(plan.condition, plan.orderBy);
    if (plan.stamp) {
        // The parts one after the other give what the one condition gives.
        QStringList joined;
        for (const BodyIndexSync::Plan::Part &part : plan.parts)
            joined += run(part.condition, part.orderBy);
        if (joined != rows) {
            qWarning("parts %s, condition %s", qPrintable(joined.join(',')), qPrintable(rows.join(',')));
            return {"PARTS DIFFER"};
        }
    }
    if (plan.stamp && !BodyIndexSync::isCurrent(db, *plan.stamp)) {
        *indexed = false;
        rows = run(*scan);
    }
    // The scan's rows, always.
    const QStringList expected = run(*scan);
    if (rows != expected)
        qWarning("index %s, scan %s", qPrintable(rows.join(',')), qPrintable(expected.join(',')));
    return rows == expected ? rows : QStringList{"DIFFERENT"};
}

void TstBodyIndex::searchFollowsWritesOfOthers()
{
    QTemporaryDir d;
    const QString path = d.filePath("Sync.fdb");
    StoreFixture::create(path);
    TDm_Ldb ours, theirs;
    ours.ApplyConnectionSettings(QString(), path);
    theirs.ApplyConnectionSettings(QString(), path);
    QVERIFY(ours.open());
    QSqlDatabase c = ours.database();
    QVERIFY(StoreFixture::addMessage(c, "<a>", at(1, 9), "s", "見積書を送ります"));
    const QString folder = BodyIndexSync::folderFor(QString(), path);
    QCOMPARE(folder, path + ".qidx");
    bool indexed = false;
    // No index yet: the scan answers.
    QCOMPARE(search(c, folder, {"見積書"}, &indexed), QStringList{"<a>"});
    QVERIFY(!indexed);
    QString error;
    QVERIFY2(BodyIndexSync::rebuild(c, folder, &error), qPrintable(error));
    QCOMPARE(search(c, folder, {"見積書"}, &indexed), QStringList{"<a>"});
    QVERIFY(indexed);

    // Another program writes while the index is away: the next search has its row.
    QVERIFY(theirs.open());
    QSqlDatabase t = theirs.database();
    QVERIFY(StoreFixture::addMessage(t, "<b>", at(2, 9), "s", "見積書の件"));
    QCOMPARE(search(c, folder, {"見積書"}, &indexed), (QStringList{"<b>", "<a>"}));
    QVERIFY(indexed);
    QSqlQuery q(t);
    QVERIFY(q.exec("update Message_IdxTbl set MailBody = 'ほかの話' where Message_ID = '<a>'"));
    QCOMPARE(search(c, folder, {"見積書"}, &indexed), QStringList{"<b>"});
    QVERIFY(indexed);

    // A write still open is no row for the scan either; once committed it is one.
    QVERIFY(t.transaction());
    QVERIFY(StoreFixture::addMessage(t, "<c>", at(3, 9), "s", "見積書その三"));
    QCOMPARE(search(c, folder, {"見積書"}, &indexed), QStringList{"<b>"});
    QVERIFY(indexed);
    QVERIFY(t.commit());
    QCOMPARE(search(c, folder, {"見積書"}, &indexed), (QStringList{"<c>", "<b>"}));
    QVERIFY(indexed);
    // A rolled-back write leaves a number that never shows: the index stays usable.
    QVERIFY(t.transaction());
    QVERIFY(StoreFixture::addMessage(t, "<d>", at(4, 9), "s", "見積書その四"));
    QVERIFY(t.rollback());
    QCOMPARE(search(c, folder, {"見積書"}, &indexed), (QStringList{"<c>", "<b>"}));
    QVERIFY(indexed);
    QVERIFY(q.exec("delete from Message_IdxTbl where Message_ID = '<b>'"));
    QCOMPARE(search(c, folder, {"見積書"}, &indexed), QStringList{"<c>"});
    QVERIFY(indexed);

    // An index of another store is not used, and a catch-up makes it this store's.
    const QString other = d.filePath("Other.fdb");
    StoreFixture::create(other);
    TDm_Ldb second;
    second.ApplyConnectionSettings(QString(), other);
    QVERIFY(second.open());
    QSqlDatabase o = second.database();
    QVERIFY(StoreFixture::addMessage(o, "<x>", at(5, 9), "s", "見積書"));
    QVERIFY(BodyChanges::ensure(o));
    QCOMPARE(search(o, folder, {"見積書"}, &indexed), QStringList{"<x>"});
    QVERIFY(!indexed);
    QVERIFY2(BodyIndexSync::catchUp(o, folder, &error), qPrintable(error));
    QCOMPARE(search(o, folder, {"見積書"}, &indexed), QStringList{"<x>"});
    QVERIFY(indexed);
}

void TstBodyIndex::cliIndexSearchAndCheck()
{
    TestEnv env;
    const QString path = env.root() + "/Cli.fdb";
    StoreFixture::create(path);
    // The store is the engine's alone while a process has it open: written, then closed.
    auto write = [&](const char *id, const QDateTime &date, const QString &body) {
        TDm_Ldb store;
        store.ApplyConnectionSettings(QString(), path);
        QVERIFY(store.open());
        QSqlDatabase c = store.database();
        QVERIFY(StoreFixture::addMessage(c, id, date, "s", body));
        store.close();
    };
    write("<a>", at(1, 9), "見積書を送ります");
    write("<b>", at(2, 9), "別件です");
    const QStringList db{"--db", path, "--host", ""};
    auto rows = [&]() {
        const auto r = env.runCli(db + QStringList{"search", "--from", "2026/01/01", "--to", "2026/12/31", "--body",
                                                   "見積書", "--json"});
        QStringList ids;
        for (const QJsonValue &v : QJsonDocument::fromJson(r.out).array())
            ids << v.toObject().value("message_id").toString();
        return r.code == 0 ? ids : QStringList{"failed: " + QString::fromUtf8(r.err)};
    };
    auto report = [&](const QStringList &args) {
        const auto r = env.runCli(db + QStringList{"index", "--json"} + args);
        QJsonObject o = QJsonDocument::fromJson(r.out).object();
        o.insert("exit", r.code);
        return o;
    };
    auto info = [&]() {
        const auto r = env.runCli(db + QStringList{"info"});
        for (const QString &line : QString::fromUtf8(r.out).split('\n'))
            if (line.startsWith("body index: "))
                return line.mid(12);
        return QString("no line");
    };
    QCOMPARE(info(), QString("none (quernal-cli index makes it)"));
    QJsonObject made = report({});
    QCOMPARE(info(), QString("2 messages, current"));
    QCOMPARE(made.value("exit").toInt(), 0);
    QCOMPARE(made.value("documents").toInt(), 2);
    QVERIFY(made.value("current").toBool());
    QCOMPARE(rows(), QStringList{"<a>"});

    // Written by another program while the index was away: the next search has it.
    write("<c>", at(3, 9), "見積書その二");
    QCOMPARE(info(), QString("2 messages, behind the store"));
    QCOMPARE(rows(), (QStringList{"<c>", "<a>"}));
    // Registered by quernal-cli itself: the index takes it in right after the store's commit.
    TestEnv::writeFile(env.root() + "/d.eml", "Message-ID: <d>\r\nDate: Sun, 04 Jan 2026 09:00:00 +0900\r\n"
                                               "From: a@example.com\r\nSubject: d\r\nContent-Type: text/plain; "
                                               "charset=UTF-8\r\n\r\n見積書その三\r\n");
    QCOMPARE(env.runCli(db + QStringList{"register", env.root() + "/d.eml"}).code, 0);
    QCOMPARE(info(), QString("4 messages, current"));
    QCOMPARE(rows(), (QStringList{"<d>", "<c>", "<a>"}));
    QJsonObject checked = report({"--check"});
    QCOMPARE(checked.value("exit").toInt(), 0);
    QCOMPARE(checked.value("checked").toInt(), 4);
    QCOMPARE(checked.value("differing").toInt(), 0);

    // An index that disagrees with a body is found out by the check and mended by a rebuild.
    {
        BodyIndex w;
        QVERIFY(w.open(BodyIndexSync::folderFor(QString(), path), BodyIndex::Mode::Write));
        const BodyIndex::Stamp stamp = w.stamp();
        QVERIFY(w.replace({"<b>", "2026-01-02 09:00:00.0000"}, "違う本文"));
        QVERIFY(w.commit(stamp));
    }
    checked = report({"--check"});
    QCOMPARE(checked.value("exit").toInt(), 1);
    QCOMPARE(checked.value("differing").toInt(), 1);
    checked = report({"--rebuild", "--check"});
    QCOMPARE(checked.value("exit").toInt(), 0);
    QCOMPARE(checked.value("documents").toInt(), 4);
    QCOMPARE(rows(), (QStringList{"<d>", "<c>", "<a>"}));
}

void TstBodyIndex::aKilledImportSearchesAsTheScan()
{
    TestEnv env;
    const QString path = env.root() + "/Kill.fdb";
    StoreFixture::create(path);
    const QStringList db{"--db", path, "--host", ""};
    QCOMPARE(env.runCli(db + QStringList{"index"}).code, 0);   // the index of the empty store
    const QString list = BodyIndexSync::folderFor(QString(), path) + "/files";
    // An mbox of 3,000 messages, one in seven with the word, batches of 50.
    QByteArray mbox;
    const QDateTime base(QDate(2026, 1, 5), QTime(9, 0), QTimeZone(9 * 3600));
    for (int i = 0; i < 3000; ++i) {
        mbox += "From sender@example.com Mon Jan  5 09:00:00 2026\n";
        mbox += "Message-ID: <k" + QByteArray::number(i) + "@test>\n";
        mbox += "Date: " + base.addSecs(60 * i).toString(Qt::RFC2822Date).toLatin1() + "\n";
        mbox += "From: s@example.com\nSubject: n" + QByteArray::number(i) +
                "\nContent-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: 8bit\n\n";
        for (int line = 0; line < 20; ++line)
            mbox += (i % 7 == 0 && line == 10 ? QString("見積書をお送りします。%1\n").arg(i)
                                              : QString("ご確認ください line %1 of %2\n").arg(line).arg(i))
                        .toUtf8();
    }
    const QString mboxPath = env.root() + "/import.mbox";
    TestEnv::writeFile(mboxPath, mbox);
    auto search = [&]() {
        const auto r = env.runCli(db + QStringList{"search", "--from", "2026/01/01", "--to", "2026/12/31", "--body",
                                                   "見積書", "--json"});
        QStringList ids;
        for (const QJsonValue &v : QJsonDocument::fromJson(r.out).array())
            ids << v.toObject().value("message_id").toString();
        return r.code == 0 ? ids : QStringList{"failed: " + QString::fromUtf8(r.err)};
    };
    // Killed as soon as the index took in the first batch, then a little later:
    // between the store's commit and the index's, or inside either.
    for (const int afterMs : {0, 150, 400}) {
        const QDateTime before = QFileInfo(list).lastModified();
        const qint64 sizeBefore = QFileInfo(list).size();
        TestEnv::CliProcess p(env);
        p.start(db + QStringList{"register", "--batch", "50", mboxPath});
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 60000 && p.state() != QProcess::NotRunning) {
            const QFileInfo now(list);
            if (now.lastModified() != before || now.size() != sizeBefore)
                break;
            QThread::msleep(2);
        }
        QThread::msleep(afterMs);
        QVERIFY(p.signal(SIGKILL));
        p.finish(10000);
        const QStringList indexed = search();
        // The same search with the index moved away is the scan.
        const QString folder = BodyIndexSync::folderFor(QString(), path);
        QVERIFY(QDir().rename(folder, folder + ".away"));
        const QStringList scanned = search();
        QVERIFY(QDir().rename(folder + ".away", folder));
        QVERIFY2(!scanned.isEmpty() && !scanned.first().startsWith("failed"), qPrintable(scanned.value(0)));
        QCOMPARE(indexed, scanned);
        if (afterMs == 0)   // killed half-way: not all 429 with the word were in
            QVERIFY2(scanned.size() < 429, qPrintable(QString::number(scanned.size())));
        // And the index now agrees with every stored body.
        QCOMPARE(env.runCli(db + QStringList{"index", "--check"}).code, 0);
    }
}

void TstBodyIndex::pendingNumbersSettle()
{
    // A write rolled back leaves a number that never shows in the log: once
    // no transaction that could hold it is open, the index forgets it, so
    // catching up does not read the log from there for ever.
    OwnStore own("Pend.fdb");
    QVERIFY(own.open);
    QSqlDatabase c = own.db;
    const QString &path = own.path;
    const QString folder = BodyIndexSync::folderFor(QString(), path);
    QVERIFY(BodyIndexSync::rebuild(c, folder));
    QVERIFY(c.transaction());
    QVERIFY(StoreFixture::addMessage(c, "<gone>", at(1, 9), "s", "取り消し"));
    QVERIFY(c.rollback());
    QVERIFY(StoreFixture::addMessage(c, "<kept>", at(2, 9), "s", "残る本文"));
    QString error;
    QVERIFY2(BodyIndexSync::catchUp(c, folder, &error), qPrintable(error));
    auto stampNow = [&] {
        BodyIndex r;
        return r.open(folder, BodyIndex::Mode::Read) ? r.stamp() : BodyIndex::Stamp{};
    };
    QVERIFY(!stampNow().pending.isEmpty());   // the rolled-back number, not seen yet
    QVERIFY(BodyIndexSync::isCurrent(c, stampNow()));
    QVERIFY(StoreFixture::addMessage(c, "<more>", at(3, 9), "s", "もう一通"));
    QVERIFY2(BodyIndexSync::catchUp(c, folder, &error), qPrintable(error));
    QVERIFY(BodyIndexSync::catchUp(c, folder, &error));
    QCOMPARE(stampNow().pending, (QList<std::pair<qint64, qint64>>{}));
    QVERIFY(BodyIndexSync::isCurrent(c, stampNow()));
    BodyIndex r;
    QVERIFY(r.open(folder, BodyIndex::Mode::Read));
    QCOMPARE(r.documentCount(), qint64(2));
}

void TstBodyIndex::tiesOfADateInTheScansOrder()
{
    OwnStore own("Tie.fdb");
    QVERIFY(own.open);
    QSqlDatabase c = own.db;
    const QString &path = own.path;
    QVERIFY(c.transaction());
    // Forty messages in three seconds, written in a shuffled order, some updated after.
    for (int i = 0; i < 40; ++i) {
        const int k = (i * 17) % 40;
        QVERIFY(StoreFixture::addMessage(c, QStringLiteral("<t%1>").arg(k, 2, 10, QChar(u'0')),
                                         QDateTime(QDate(2026, 2, 1), QTime(10, 0, k % 3)), "s",
                                         k % 2 ? QStringLiteral("同じ時刻 %1").arg(k) : QStringLiteral("別 %1").arg(k)));
    }
    QVERIFY(c.commit());
    QSqlQuery u(c);
    QVERIFY(u.exec("UPDATE Message_IdxTbl SET MailBody = MailBody || ' 更新' WHERE Message_ID IN ('<t05>','<t11>','<t21>')"));
    const QString folder = BodyIndexSync::folderFor(QString(), path);
    QVERIFY(BodyIndexSync::rebuild(c, folder));
    QStringList scan;
    const QStringList rows =
        PlannedRows::asTheCliLists(c, folder, {QDate(2000, 1, 1), QDate(2030, 1, 1), {}, {}, {QStringLiteral("同じ")}, false}, &scan);
    QCOMPARE(rows.size(), qsizetype(20));
    QCOMPARE(rows, scan);
}

void TstBodyIndex::aDateInADaylightSavingGap()
{
    // A time Berlin's clocks skip, written by a program in another zone:
    // the index finds the row the scan finds.
    const QByteArray zone = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    tzset();
    auto restore = qScopeGuard([&] {
        qputenv("TZ", zone);
        tzset();
    });
    OwnStore own("Dst.fdb");
    QVERIFY(own.open);
    QSqlDatabase c = own.db;
    const QString &path = own.path;
    QVERIFY(StoreFixture::addMessage(c, "<a>", QDateTime(QDate(2024, 3, 30), QTime(12, 0)), "s", "夏時間 a"));
    QVERIFY(StoreFixture::addMessage(c, "<b>", QDateTime(QDate(2024, 3, 29), QTime(12, 0)), "s", "夏時間 b"));
    QSqlQuery q(c);
    for (const char *table : {"Message_IdxTbl", "Message_DatTBL"})
        QVERIFY(q.exec(QString("UPDATE %1 SET Message_Date = CAST('2024-03-31 02:30:00.0000' AS TIMESTAMP) "
                               "WHERE Message_ID = '<a>'").arg(table)));
    const QString folder = BodyIndexSync::folderFor(QString(), path);
    QVERIFY(BodyIndexSync::rebuild(c, folder));
    QStringList scan;
    const QStringList rows =
        PlannedRows::asTheCliLists(c, folder, {QDate(2000, 1, 1), QDate(2030, 1, 1), {}, {}, {QStringLiteral("夏時間")}, false}, &scan);
    QCOMPARE(scan, (QStringList{"<a>", "<b>"}));
    QCOMPARE(rows, scan);
}

void TstBodyIndex::aHalfAddedLogIsFinished()
{
    // Stopped half-way through adding the log (all but the trigger): the
    // next add finishes it instead of failing on what is there.
    OwnStore own("Half.fdb");
    QVERIFY(own.open);
    QSqlDatabase c = own.db;
    QSqlQuery q(c);
    QVERIFY(q.exec("DROP TRIGGER Body_Change"));
    QVERIFY(!BodyChanges::present(c));
    QString error;
    QVERIFY2(BodyChanges::ensure(c, &error), qPrintable(error));
    QVERIFY(BodyChanges::present(c));
    QVERIFY(StoreFixture::addMessage(c, "<a>", at(1, 9), "s", "本文"));
    QCOMPARE(BodyChanges::since(c, 0)->size(), qsizetype(1));
}

void TstBodyIndex::pendingNumbersAreReadAlone()
{
    // A rolled-back write while another reader stays open (the window's list
    // does): its number stays pending, and each catch-up reads that number
    // and what is new, not every change since it.
    QTemporaryDir d;
    const QString path = d.filePath("Reap.fdb");
    StoreFixture::create(path);
    TDm_Ldb store, other;
    store.ApplyConnectionSettings(QString(), path);
    other.ApplyConnectionSettings(QString(), path);
    QVERIFY(store.open() && other.open());
    QSqlDatabase c = store.database();
    const QString folder = BodyIndexSync::folderFor(QString(), path);
    QVERIFY(BodyIndexSync::rebuild(c, folder));
    QSqlDatabase o = other.database();
    QVERIFY(o.transaction());
    QSqlQuery list(o);
    QVERIFY(list.exec("SELECT Message_ID FROM Message_IdxTbl"));
    QVERIFY(c.transaction());
    QVERIFY(StoreFixture::addMessage(c, "<gone>", at(1, 9), "s", "取り消し"));
    QVERIFY(c.rollback());
    QList<qint64> read;
    for (int i = 0; i < 6; ++i) {
        QVERIFY(StoreFixture::addMessage(c, QStringLiteral("<k%1>").arg(i), at(2, 9, i), "s", "本文"));
        qint64 total = 0;
        QString error;
        QVERIFY2(BodyIndexSync::catchUp(c, folder, &error, [&](qint64, qint64 t) { total = t; }), qPrintable(error));
        read << total;
    }
    QCOMPARE(read, (QList<qint64>{1, 1, 1, 1, 1, 1}));
    bool indexed = false;
    QCOMPARE(search(c, folder, {"本文"}, &indexed).size(), qsizetype(6));
    QVERIFY(indexed);
    QVERIFY(o.rollback());
}

QTEST_GUILESS_MAIN(TstBodyIndex)
#include "tst_bodyindex.moc"
