// Whatever the store's shape, a body search through the index gives the
// scan's rows in the scan's order, and reads rows by their keys only.
#include "BodyIndex.h"
#include "BodyIndexSync.h"
#include "MessageSearch.h"
#include "BodyTerms.h"
#include "PlannedRows.h"
#include "StoreFixture.h"
#include "TDm_Ldb.h"

#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>

namespace {
struct Message
{
    QString id;
    QDateTime date;
    QString body;
};
using Shape = std::function<QList<Message>()>;

QDateTime day(int n, int second = 0)
{
    return QDateTime(QDate(2026, 1, 1).addDays(n), QTime(9, 0)).addSecs(second);
}

QString id(int n)
{
    return QStringLiteral("<s%1@example.jp>").arg(n, 5, 10, QChar(u'0'));
}
} // namespace

Q_DECLARE_METATYPE(Shape)

class TstSearchShapes : public QObject
{
    Q_OBJECT
private slots:
    void rowsAreTheScans_data();
    void rowsAreTheScans();
};

void TstSearchShapes::rowsAreTheScans_data()
{
    QTest::addColumn<Shape>("shape");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("bodyAnd");
    QTest::addColumn<int>("expected");        // rows; -1: whatever the scan finds
    QTest::addColumn<bool>("bodiesRead");     // a statement by keys tests a body (the index could not prove all)
    QTest::addColumn<bool>("scanCheaper");    // results so many that the scan answers, the index current

    // A batch of undated files dated alike: a hundred messages a date, some
    // holding the keyword, as many its pairs apart, the rest neither.
    const Shape sharedDates = [] {
        QList<Message> m;
        for (int i = 0; i < 1300; ++i)
            m.append({id(i), day(i / 100),
                      i % 13 == 0   ? QStringLiteral("見積書 %1 をお送りします").arg(i)
                      : i % 13 == 1 ? QStringLiteral("見積 積書 %1").arg(i)
                                    : QStringLiteral("請求書 %1").arg(i)});
        return m;
    };
    QTest::newRow("many messages a date") << sharedDates << QStringList{"見積書"} << false << 100 << false << false;
    QTest::newRow("many a date, nearly all of them") << sharedDates << QStringList{"書"} << false << 1300 << false << true;
    QTest::newRow("many a date, pieces in order") << sharedDates << QStringList{"見積 積書"} << false << 100 << false << false;

    // One body longer than the positions are kept for: the body decides it.
    const Shape huge = [] {
        QList<Message> m;
        QString big(int(BodyTerms::kMaxPositioned) + 1000, u'x');
        big += QStringLiteral(" 請求書の件");
        m.append({id(0), day(1), big});
        m.append({id(1), day(2), QStringLiteral("請求書の件です")});
        m.append({id(2), day(3), QStringLiteral("請求 書の件")});
        return m;
    };
    QTest::newRow("one huge body") << huge << QStringList{"請求書"} << false << 2 << true << false;

    // Many tiny bodies, a character most of them hold.
    const Shape tiny = [] {
        QList<Message> m;
        for (int i = 0; i < 3000; ++i)
            m.append({id(i), day(i % 50, i), i % 7 == 0 ? QStringLiteral("あ") : i % 5 == 0 ? QStringLiteral("いの") : QStringLiteral("の")});
        return m;
    };
    QTest::newRow("tiny bodies, a common character") << tiny << QStringList{"の"} << false << -1 << false << true;
    QTest::newRow("tiny bodies, a pair") << tiny << QStringList{"いの"} << false << -1 << false << true;

    // Pieces: order, overlap, a one-character piece, case and both blanks.
    const Shape pieces = [] {
        QList<Message> m;
        const QStringList bodies = {"東京都の支店", "京都と東京", "あああ", "ああああ", "ABC abc", "Abc\r\nxyz",
                                    "東 の 京都", "京都 東", "見積　書類", "mail body"};
        for (int i = 0; i < bodies.size(); ++i)
            m.append({id(i), day(i), bodies[i]});
        return m;
    };
    QTest::newRow("pieces in order") << pieces << QStringList{"京都 東京"} << false << 1 << false << false;
    QTest::newRow("overlapping pieces") << pieces << QStringList{"ああ ああ"} << false << 1 << false << false;
    QTest::newRow("a one-character piece") << pieces << QStringList{"東 京都"} << false << 2 << true << false;
    QTest::newRow("case as stored") << pieces << QStringList{"abc"} << false << 1 << false << false;
    QTest::newRow("across a line break") << pieces << QStringList{"c\r\nx"} << false << 1 << false << false;
    QTest::newRow("full-width blank") << pieces << QStringList{"見積　書類"} << false << 1 << false << false;

    // Twenty keyword lines, joined both ways.
    const Shape words = [] {
        QList<Message> m;
        for (int i = 0; i < 400; ++i) {
            QString body;
            for (int w = 0; w < 20; ++w)
                if ((i >> (w % 9)) & 1)
                    body += QStringLiteral("語%1番 ").arg(w);
            m.append({id(i), day(i % 20, i), body});
        }
        return m;
    };
    QStringList twenty;
    for (int w = 0; w < 20; ++w)
        twenty << QStringLiteral("語%1番").arg(w);
    QTest::newRow("twenty lines, any") << words << twenty << false << -1 << false << true;
    QTest::newRow("twenty lines, all") << words << twenty << true << -1 << false << false;
}

void TstSearchShapes::rowsAreTheScans()
{
    QFETCH(Shape, shape);
    QFETCH(QStringList, lines);
    QFETCH(bool, bodyAnd);
    QFETCH(int, expected);
    QFETCH(bool, bodiesRead);
    QFETCH(bool, scanCheaper);
    QTemporaryDir dir;
    const QString path = dir.filePath("Shape.fdb");
    StoreFixture::create(path);
    TDm_Ldb dm;
    dm.ApplyConnectionSettings(QString(), path);
    QVERIFY(dm.open());
    QSqlDatabase c = dm.database();
    QVERIFY(c.transaction());
    for (const Message &m : shape())
        QVERIFY(StoreFixture::addMessage(c, m.id, m.date, "s", m.body));
    QVERIFY(c.commit());
    const QString folder = BodyIndexSync::folderFor(QString(), path);
    QString error;
    QVERIFY2(BodyIndexSync::rebuild(c, folder, &error), qPrintable(error));

    const SearchInput in{QDate(2000, 1, 1), QDate(2030, 1, 1), {}, {}, lines, bodyAnd};
    QStringList scanned;
    const QStringList rows = PlannedRows::asTheCliLists(c, folder, in, &scanned);
    if (expected >= 0)
        QCOMPARE(scanned.size(), qsizetype(expected));
    const BodyIndexSync::Plan plan = BodyIndexSync::plan(c, folder, in, *SearchCondition::build(in));
    QCOMPARE(plan.scanCheaper, scanCheaper);
    // Counted by the index alone wherever it proves every row, however many.
    const auto counted = BodyIndexSync::count(c, folder, in, *SearchCondition::build(in));
    if (bodiesRead) {
        QVERIFY(!counted);
    } else {
        QVERIFY2(counted, qPrintable(plan.why));
        QCOMPARE(*counted, qint64(scanned.size()));
        // The window's count on its own thread: the index's (no statement here to count by).
        MessageSearch::Statements none;
        none.search = in;
        QCOMPARE(MessageSearch::countRowsOwnConnection(QString(), path, none), qint64(scanned.size()));
    }
    if (scanCheaper) {
        QVERIFY(!plan.stamp);   // the scan's own statement
        return;
    }
    QCOMPARE(rows, scanned);
    // Rows by their keys; a body is read only where the index could not prove it.
    QVERIFY2(plan.stamp, qPrintable(plan.why));
    if (!bodiesRead)
        QCOMPARE(plan.candidates, qint64(rows.size()));   // exact from the index alone
    bool anyBody = false;
    for (const BodyIndexSync::Plan::Part &p : plan.parts) {
        QVERIFY2(p.condition.source.contains("K JOIN MAIL_VIEW ON MAIL_VIEW.MESSAGE_ID = K.KEY_ID"), qPrintable(p.condition.source));
        anyBody = anyBody || p.condition.sql.contains("MAILBODY LIKE");
    }
    QCOMPARE(anyBody, bodiesRead);
}

QTEST_GUILESS_MAIN(TstSearchShapes)
#include "tst_searchshapes.moc"
