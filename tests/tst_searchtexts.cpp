// The texts kept beside the bodies (an HTML body's text, attachments' names
// and texts): written with their message and gone with it, added to older
// stores and to messages stored before them, and found by a search that asks
// for them, each row saying where, through the index as through the scan.
#include "BodyIndexSync.h"
#include "MessageRecords.h"
#include "MessageSearch.h"
#include "SearchTexts.h"
#include "StoreFixture.h"
#include "TDm_Ldb.h"

#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

namespace {
QDateTime day(int n)
{
    return QDateTime(QDate(2026, 3, 1).addDays(n), QTime(9, 0));
}

QString id(int n)
{
    return QStringLiteral("<t%1@example.jp>").arg(n);
}

MessageText html(const QString &text)
{
    return {MessageText::Kind::Html, QString(), text};
}

MessageText attachment(const QString &name, const QString &text)
{
    return {MessageText::Kind::Attachment, name, text};
}

struct Stored
{
    QString body;
    QList<MessageText> texts;
};

// The store of the search cases: the n-th message is id(n) of day(n).
const QList<Stored> &messages()
{
    static const QList<Stored> m{
        {"見積の件です", {}},
        {"ご確認ください", {html("特売セール開催のお知らせ")}},
        {"添付します", {attachment("請求書.xlsx", "合計金額 12000 円")}},
        {"資料です", {html("特売の案内"), attachment("集計.csv", "合計金額,3000")}},
        {"お送りします", {attachment("見積書.pdf", "")}},
        {"特売のお知らせ", {html("特売 本日限り")}},
        {"二件", {attachment("a.txt", "特売\n合計金額")}},
    };
    return m;
}

// "id [where]" for each row, as the command line lists them; `narrowed`:
// whether the index gave them.
QStringList search(TDm_Ldb &dm, const QStringList &lines, bool bodyAnd, bool allText, bool *narrowed = nullptr)
{
    SearchInput in{QDate(2026, 1, 1), QDate(2026, 12, 31), {}, {}, lines, bodyAnd, allText};
    MessageSearch::RowSink sink(dm);
    const MessageSearch::Result r = MessageSearch::run(dm, in, sink);
    if (narrowed)
        *narrowed = r.narrowed;
    if (!r.ok())
        return {QStringLiteral("failed: ") + r.text};
    QStringList out;
    for (const MessageSearch::Row &row : sink.rows)
        out << (allText ? row.id + QStringLiteral(" [") + row.foundIn + u']' : row.id);
    return out;
}

qint64 count(QSqlDatabase db, const QString &sql)
{
    QSqlQuery q(db);
    return q.exec(sql) && q.next() ? q.value(0).toLongLong() : -1;
}

MessageRecord record(int n, const QString &body)
{
    MessageRecord r;
    r.messageId = id(n);
    r.date = day(n);
    r.dtype = "1";
    r.ftype = "1";
    r.body = body;
    r.subject = "s";
    r.storedFile = QStringLiteral("m%1.eml").arg(n);
    return r;
}
} // namespace

class TstSearchTexts : public QObject
{
    Q_OBJECT
private slots:
    void foundWhereTheyAre_data();
    void foundWhereTheyAre();
    void textsGoWithTheirMessage();
    void olderStoresGainThem();

private:
    QTemporaryDir m_dir;
};

void TstSearchTexts::foundWhereTheyAre_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("bodyAnd");
    QTest::addColumn<QStringList>("bodyOnly");   // the rows without the texts
    QTest::addColumn<QStringList>("allText");    // the rows with them, each with where it matched

    // Newest first: the higher the number, the newer.
    QTest::newRow("an HTML body's word") << QStringList{"セール"} << false << QStringList{}
                                         << QStringList{id(1) + " [HTML]"};
    QTest::newRow("an attachment's name") << QStringList{"請求書"} << false << QStringList{}
                                          << QStringList{id(2) + " [添付: 請求書.xlsx]"};
    QTest::newRow("an attachment's content") << QStringList{"合計金額"} << false << QStringList{}
                                             << QStringList{id(6) + " [添付: a.txt]", id(3) + " [添付: 集計.csv]",
                                                            id(2) + " [添付: 請求書.xlsx]"};
    QTest::newRow("the body first") << QStringList{"特売"} << false << QStringList{id(5)}
                                    << QStringList{id(6) + " [添付: a.txt]", id(5) + " [本文]", id(3) + " [HTML]",
                                                   id(1) + " [HTML]"};
    QTest::newRow("a name beside a body") << QStringList{"見積"} << false << QStringList{id(0)}
                                          << QStringList{id(4) + " [添付: 見積書.pdf]", id(0) + " [本文]"};
    // Lines joined by "and" hold in one text: the body, or one HTML text, or one attachment.
    QTest::newRow("and, in one text") << QStringList{"特売", "合計金額"} << true << QStringList{}
                                      << QStringList{id(6) + " [添付: a.txt]"};
    QTest::newRow("or, anywhere") << QStringList{"セール", "請求書"} << false << QStringList{}
                                  << QStringList{id(2) + " [添付: 請求書.xlsx]", id(1) + " [HTML]"};
    QTest::newRow("blanks cut pieces in a text") << QStringList{"特売 限り"} << false << QStringList{}
                                                 << QStringList{id(5) + " [HTML]"};
    QTest::newRow("nowhere") << QStringList{"存在しない語"} << false << QStringList{} << QStringList{};
}

void TstSearchTexts::foundWhereTheyAre()
{
    QFETCH(QStringList, lines);
    QFETCH(bool, bodyAnd);
    QFETCH(QStringList, bodyOnly);
    QFETCH(QStringList, allText);
    const QString path = m_dir.filePath(QStringLiteral("cases-%1.fdb").arg(QTest::currentDataTag()));
    StoreFixture::create(path);
    TDm_Ldb dm;
    dm.ApplyConnectionSettings(QString(), path);
    QVERIFY(dm.open());
    QSqlDatabase c = dm.database();
    QVERIFY(c.transaction());
    for (int n = 0; n < messages().size(); ++n) {
        QVERIFY(StoreFixture::addMessage(c, id(n), day(n), "s", messages()[n].body));
        QString error;
        QVERIFY2(SearchTexts::write(c, id(n), day(n), {messages()[n].texts, 0, {}}, &error), qPrintable(error));
    }
    QVERIFY(c.commit());
    // The scan first, then through the index: the same rows, said the same way.
    for (bool indexed : {false, true}) {
        if (indexed) {
            QString error;
            QVERIFY2(BodyIndexSync::rebuild(c, BodyIndexSync::folderFor(QString(), path), &error), qPrintable(error));
        }
        bool narrowed = false;
        QCOMPARE(search(dm, lines, bodyAnd, false, &narrowed), bodyOnly);
        QCOMPARE(narrowed, indexed);
        QCOMPARE(search(dm, lines, bodyAnd, true, &narrowed), allText);
        QCOMPARE(narrowed, indexed);
    }
}

void TstSearchTexts::textsGoWithTheirMessage()
{
    const QString path = m_dir.filePath(QStringLiteral("writer.fdb"));
    StoreFixture::create(path);
    TDm_Ldb dm;
    dm.ApplyConnectionSettings(QString(), path);
    QVERIFY(dm.open());
    QSqlDatabase c = dm.database();
    const QByteArray bytes = "From: a@example.jp\r\nMessage-ID: <t0@example.jp>\r\n\r\nbody\r\n";
    auto put = [&](const MessageRecord &r) {
        PairWriter w(c);
        c.transaction();
        const PairWriter::Result res = w.put(r, bytes, PairWriter::Undo::Here);
        c.commit();
        return res.outcome;
    };
    const QString texts = QStringLiteral("SELECT COUNT(*) FROM Message_TextTbl");
    // The index is there from the start: every text below reaches it as a change.
    QString error;
    QVERIFY2(BodyIndexSync::rebuild(c, BodyIndexSync::folderFor(QString(), path), &error), qPrintable(error));
    bool narrowed = false;

    // Stored before its texts were derived: a later registration of the
    // same bytes adds them, though the message itself is unchanged.
    MessageRecord r = record(0, "body");
    QCOMPARE(put(r), PairWriter::Outcome::Inserted);
    QCOMPARE(count(c, texts), 0);
    r.texts = MessageTexts{{attachment("見積書.pdf", "税込")}, 1, {"x.doc: catdoc failed"}};
    QCOMPARE(put(r), PairWriter::Outcome::Unchanged);
    QCOMPARE(count(c, texts), 2);   // the text and the mark
    QCOMPARE(*SearchTexts::derived(c, id(0), day(0)), true);
    QCOMPARE(search(dm, {"税込"}, false, true, &narrowed), QStringList{id(0) + " [添付: 見積書.pdf]"});
    QVERIFY(narrowed);
    QCOMPARE(count(c, "SELECT COUNT(*) FROM Message_TextTbl WHERE Text_No = 0 AND Text_Name = 'x.doc: catdoc failed'"), 1);

    // Replaced with other texts: the old ones go.
    r.body = "body changed";
    r.texts = MessageTexts{{html("新しい本文"), attachment("b.txt", "")}, 0, {}};
    QCOMPARE(put(r), PairWriter::Outcome::Replaced);
    QCOMPARE(count(c, texts), 3);
    QCOMPARE(count(c, "SELECT COUNT(*) FROM Message_TextTbl WHERE Text_Name = '見積書.pdf'"), 0);
    QCOMPARE(search(dm, {"税込"}, false, true, &narrowed), QStringList{});
    QCOMPARE(search(dm, {"新しい"}, false, true, &narrowed), QStringList{id(0) + " [HTML]"});
    QVERIFY(narrowed);

    // Another program changes or removes a text: the index follows.
    {
        QSqlQuery q(c);
        QVERIFY(q.exec("UPDATE Message_TextTbl SET SearchText = '書き換えた本文' WHERE Text_Kind = 'H'"));
    }
    QCOMPARE(search(dm, {"新しい"}, false, true, &narrowed), QStringList{});
    QCOMPARE(search(dm, {"書き換えた"}, false, true, &narrowed), QStringList{id(0) + " [HTML]"});
    QVERIFY(narrowed);
    {
        QSqlQuery q(c);
        QVERIFY(q.exec("DELETE FROM Message_TextTbl WHERE Text_Kind = 'H'"));
    }
    QCOMPARE(search(dm, {"書き換えた"}, false, true, &narrowed), QStringList{});
    QVERIFY(narrowed);

    // A message's pair changed by another program: its texts follow it.
    QSqlQuery q(c);
    QVERIFY(q.exec("UPDATE Message_DatTBL SET Message_ID = '<moved@example.jp>'"));
    QVERIFY(q.exec("UPDATE Message_IdxTbl SET Message_ID = '<moved@example.jp>'"));
    QCOMPARE(count(c, "SELECT COUNT(*) FROM Message_TextTbl WHERE Message_ID = '<moved@example.jp>'"), 2);

    // Deleted: nothing of it stays.
    QVERIFY2(dm.records().remove("<moved@example.jp>", day(0), &error), qPrintable(error));
    QCOMPARE(count(c, texts), 0);

    // Messages stored before: derived from their stored bytes, resumable.
    QVERIFY(c.transaction());
    for (int n = 1; n <= 30; ++n)
        QVERIFY(StoreFixture::addMessage(c, id(n), day(n), "s", "b", QStringLiteral("word%1").arg(n).toUtf8()));
    QVERIFY(c.commit());
    auto derive = [](const QByteArray &stored, const QString &) {
        return MessageTexts{{attachment(QString::fromUtf8(stored) + ".txt", QString())}, 0, {}};
    };
    int seen = 0;
    const auto first = SearchTexts::backfill(c, derive, [&](qint64 done, qint64) { return ++seen, done < 12; }, &error, 5);
    QVERIFY2(first, qPrintable(error));
    QVERIFY(first->stopped);
    QCOMPARE(first->derived, 12);
    const auto second = SearchTexts::backfill(c, derive, {}, &error, 5);
    QVERIFY2(second, qPrintable(error));
    QCOMPARE(second->derived, 18);
    QCOMPARE(count(c, "SELECT COUNT(*) FROM Message_TextTbl WHERE Text_No = 0"), 30);
    // Many messages of one date, read a page at a time: each once, none passed over.
    QVERIFY(c.transaction());
    for (int n = 100; n < 123; ++n)
        QVERIFY(StoreFixture::addMessage(c, id(n), day(40), "s", "b", QStringLiteral("word%1").arg(n).toUtf8()));
    QVERIFY(c.commit());
    const auto shared = SearchTexts::backfill(c, derive, {}, &error, 5);
    QVERIFY2(shared, qPrintable(error));
    QCOMPARE(shared->derived, 23);
    QCOMPARE(count(c, "SELECT COUNT(*) FROM Message_TextTbl WHERE Text_No = 0"), 53);
    QCOMPARE(search(dm, {"word17.txt"}, false, true, &narrowed), QStringList{id(17) + " [添付: word17.txt]"});
    QVERIFY(narrowed);
    QCOMPARE(search(dm, {"新しい"}, false, true, &narrowed), QStringList{});
}

// A store made by an earlier version gains the texts' table and the list's index on opening.
void TstSearchTexts::olderStoresGainThem()
{
    const QString path = m_dir.filePath(QStringLiteral("older.fdb"));
    StoreFixture::create(path);
    {
        TDm_Ldb dm;
        dm.ApplyConnectionSettings(QString(), path);
        QVERIFY(dm.open());
        QSqlQuery q(dm.database());
        QVERIFY(q.exec("DROP TRIGGER Message_Text_Follow"));
        QVERIFY(q.exec("DROP TRIGGER Message_Text_Change"));
        QVERIFY(q.exec("DROP TABLE Message_TextTbl"));
        QVERIFY(q.exec("DROP INDEX IX_Message_Date_Id_Desc"));
        QVERIFY(!SearchTexts::present(dm.database()));
        dm.close();
    }
    TDm_Ldb dm;
    dm.ApplyConnectionSettings(QString(), path);
    QVERIFY(dm.open());
    QVERIFY(SearchTexts::present(dm.database()));
    // The list's whole order has its index again: a scan's first screen is read along it.
    QSqlQuery q(dm.database());
    QVERIFY(q.exec("SELECT 1 FROM RDB$INDICES WHERE RDB$INDEX_NAME = 'IX_MESSAGE_DATE_ID_DESC'") && q.next());
}

QTEST_GUILESS_MAIN(TstSearchTexts)
#include "tst_searchtexts.moc"
