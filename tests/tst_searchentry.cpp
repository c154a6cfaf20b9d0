// The one way into searching, for the window's list and quernal-cli alike:
// what a search tells of itself, a write while its statements run, and the
// list running the index's statements newest first, against a real store.
#include "BodyIndex.h"
#include "BodyIndexSync.h"
#include "BodyIndexWorker.h"
#include "MessageList.h"
#include "MessagePageView.h"
#include "MessageSearch.h"
#include "ResultListController.h"
#include "StartUp.h"
#include "SearchTexts.h"
#include "StoreFixture.h"
#include "TDBSelectFrm.h"
#include "TDm_Ldb.h"
#include "TFrmQuernal.h"
#include "TestEnv.h"
#include "WindowFixture.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

Q_DECLARE_METATYPE(SearchInput)

class TstSearchEntry : public QObject, public WindowFixture
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void searchEntryTellsWhatHappened_data();
    void searchEntryTellsWhatHappened();
    void aWriteDuringTheStatementsGivesTheScansRows();
    void windowListShowsTheNewestCandidatesFirst();
    void windowFindsTheTextsBesideTheBodies();

private:
    std::unique_ptr<TFrmQuernal> storeWindow() { return newConnectedWindow(); }
    QString db;
};

void TstSearchEntry::init()
{
    setUpWindowHome();
    db = env->root() + "/Mail.fdb";
    StoreFixture::create(db);
    TDm_Ldb dm;
    dm.ApplyConnectionSettings("", db);
    QVERIFY(dm.open());
    QSqlDatabase c = dm.database();
    const QDate d(2026, 12, 10);
    QVERIFY(StoreFixture::addMessage(c, "<a>", QDateTime(d, QTime(10, 0)), "O'Reilly の件", "見積 について 接続"));
    QVERIFY(StoreFixture::addMessage(c, "<b>", QDateTime(d.addDays(-5), QTime(0, 0)), "alpha_1", "本文 接続"));
    QVERIFY(StoreFixture::addMessage(c, "<c>", QDateTime(d.addDays(-40), QTime(12, 0)), "Beta", "other"));
    StoreFixture::pointSettingsAt(env->individual(), db);
}

void TstSearchEntry::cleanup()
{
    tearDownWindowHome();
}

namespace {
// The rows a sink takes, after a hook that runs before the first statement.
struct HookedSink : MessageSearch::RowSink
{
    using MessageSearch::RowSink::RowSink;
    std::function<void()> before;
    int taken = 0;
    bool take(const MessageSearch::Statements &s, QString *error) override
    {
        if (taken++ == 0 && before)
            before();
        return RowSink::take(s, error);
    }
};

QStringList idsOf(const QList<MessageSearch::Row> &rows)
{
    QStringList ids;
    for (const MessageSearch::Row &r : rows)
        ids << r.id;
    return ids;
}
} // namespace

void TstSearchEntry::searchEntryTellsWhatHappened_data()
{
    QTest::addColumn<SearchInput>("in");
    QTest::addColumn<bool>("indexed");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("reason");   // the window's, its beginning
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<bool>("narrowed");
    QTest::addColumn<bool>("indexWanted");
    const QDate from(2026, 1, 1), to(2026, 12, 31);
    QTest::newRow("reversed range") << SearchInput{to, from, "", "", {}, false} << false
                                    << int(MessageSearch::Error::ReversedRange) << QString("日付範囲がとれません")
                                    << QStringList{} << false << false;
    QTest::newRow("refused by the engine") << SearchInput{from, to, QString(300, u'x'), "", {}, false} << false
                                           << int(MessageSearch::Error::Refused)
                                           << QString("メッセージ一覧を開けませんでした\r\n") << QStringList{} << false
                                           << false;
    QTest::newRow("subject alone") << SearchInput{from, to, "alpha*", "", {}, false} << true
                                   << int(MessageSearch::Error::None) << QString() << QStringList{"<b>"} << false
                                   << false;
    QTest::newRow("body, no index: the scan") << SearchInput{from, to, "", "", {"接続"}, false} << false
                                              << int(MessageSearch::Error::None) << QString()
                                              << QStringList{"<a>", "<b>"} << false << true;
    QTest::newRow("body, index current") << SearchInput{from, to, "", "", {"接続"}, false} << true
                                         << int(MessageSearch::Error::None) << QString()
                                         << QStringList{"<a>", "<b>"} << true << false;
    QTest::newRow("body, no candidate") << SearchInput{from, to, "", "", {"見当たらない"}, false} << true
                                        << int(MessageSearch::Error::None) << QString() << QStringList{} << true
                                        << false;
}

void TstSearchEntry::searchEntryTellsWhatHappened()
{
    QFETCH(SearchInput, in);
    QFETCH(bool, indexed);
    QFETCH(int, error);
    QFETCH(QString, reason);
    QFETCH(QStringList, ids);
    QFETCH(bool, narrowed);
    QFETCH(bool, indexWanted);
    TDm_Ldb dm;
    dm.ApplyConnectionSettings("", db);
    QVERIFY(dm.open());
    if (indexed) {
        QString why;
        QVERIFY2(BodyIndexSync::rebuild(dm.database(), BodyIndexSync::folderFor("", db), &why), qPrintable(why));
    }
    MessageSearch::RowSink sink(dm);
    const MessageSearch::Result r = MessageSearch::run(dm, in, sink);
    QCOMPARE(int(r.error), error);
    QCOMPARE(r.ok(), error == int(MessageSearch::Error::None));
    QVERIFY2(r.reason().startsWith(reason), qPrintable(r.reason()));
    if (!r.ok())
        QVERIFY(!r.text.isEmpty());
    else
        QCOMPARE(r.reason(), QString());
    QCOMPARE(idsOf(sink.rows), ids);
    QCOMPARE(r.narrowed, narrowed);
    QCOMPARE(r.indexWanted, indexWanted);
    QVERIFY(!r.rescanned);
    // Checking the input alone says the same of a reversed range.
    QCOMPARE(MessageSearch::check(in).error == MessageSearch::Error::ReversedRange,
             r.error == MessageSearch::Error::ReversedRange);
}

void TstSearchEntry::aWriteDuringTheStatementsGivesTheScansRows()
{
    TDm_Ldb dm;
    dm.ApplyConnectionSettings("", db);
    QVERIFY(dm.open());
    QString why;
    QVERIFY2(BodyIndexSync::rebuild(dm.database(), BodyIndexSync::folderFor("", db), &why), qPrintable(why));
    HookedSink sink(dm);
    // Another writer commits a matching message while the narrowed statements run.
    sink.before = [&] {
        TDm_Ldb other;
        other.ApplyConnectionSettings("", db);
        QVERIFY(other.open());
        QSqlDatabase c = other.database();
        QVERIFY(StoreFixture::addMessage(c, "<late>", QDateTime(QDate(2026, 12, 11), QTime(8, 0)), "late", "接続 later"));
    };
    const MessageSearch::Result r =
        MessageSearch::run(dm, {QDate(2026, 1, 1), QDate(2026, 12, 31), "", "", {"接続"}, false}, sink);
    QVERIFY2(r.ok(), qPrintable(r.text));
    QCOMPARE(sink.taken, 2);
    QVERIFY(r.rescanned);
    QVERIFY(!r.narrowed);
    QCOMPARE(idsOf(sink.rows), (QStringList{"<late>", "<a>", "<b>"}));
}

void TstSearchEntry::windowListShowsTheNewestCandidatesFirst()
{
    // More candidates than the first screen's part holds.
    {
        TDm_Ldb dm;
        dm.ApplyConnectionSettings("", db);
        QVERIFY(dm.open());
        QSqlDatabase c = dm.database();
        QVERIFY(c.transaction());
        for (int i = 0; i < 150; ++i)
            QVERIFY(StoreFixture::addMessage(c, QString("<m%1>").arg(i, 3, 10, QChar('0')),
                                             QDateTime(QDate(2026, 6, 1), QTime(0, 0)).addSecs(3600 * i),
                                             QString("s%1").arg(149 - i, 3, 10, QChar('0')), "本文 接続 %1"));
        QVERIFY(c.commit());
        QString why;
        QVERIFY2(BodyIndexSync::rebuild(c, BodyIndexSync::folderFor("", db), &why), qPrintable(why));
    }
    const SearchInput in{QDate(2026, 1, 1), QDate(2026, 12, 31), "", "", {"接続"}, false};
    const TestEnv::CliRun cli = env->runCli({"--db", db, "--host", "", "search", "--from", "2026/01/01", "--to",
                                             "2026/12/31", "--body", "接続", "--json"});
    QVERIFY2(cli.code == 0, cli.err);
    QStringList expected;
    for (const QJsonValue &v : QJsonDocument::fromJson(cli.out).array())
        expected << v.toObject().value("message_id").toString();
    QCOMPARE(expected.size(), 152);

    auto w = storeWindow();
    w->action("DBConnect")->trigger();
    // Connecting derives the texts of the messages stored without them (and
    // brings the index along): the store changes until that job ends.
    QTRY_VERIFY_WITH_TIMEOUT(!w->resultList().bodyIndexWorker().running(), 60000);
    w->resultList().applySearch(in);
    MessageList &list = w->dataModule()->messageList();
    // The newest candidates by a statement of their own, the rest after.
    QVERIFY2(list.statementsRun().size() >= 2, qPrintable(list.statementsRun().join("\n")));
    QVERIFY(list.statementsRun().first().contains("MESSAGE_DATE + 0"));
    // The status bar says how many were found before the list is scrolled.
    QCOMPARE(w->messageView().statusText(2), QString("152 件"));
    // The first screen is the first statement's rows alone, the newest.
    QVERIFY2(list.rowCount() > 0 && list.rowCount() < 152, qPrintable(QString::number(list.rowCount())));
    QVERIFY(list.model()->canFetchMore());
    QCOMPARE(list.model()->record(0).value("MESSAGE_ID").toString(), expected.first());
    while (list.model()->canFetchMore())
        list.model()->fetchMore();
    QStringList shown;
    for (int row = 0; row < list.rowCount(); ++row)
        shown << list.model()->record(row).value("MESSAGE_ID").toString();
    QCOMPARE(shown, expected);
    QCOMPARE(list.model()->data(list.model()->index(0, 1)).toString(), QString("2026/12/10 10:00:00"));
    // Sorted another way: the same rows by one statement.
    w->resultList().sortByColumn("MESSAGE_SUBJECT");
    QCOMPARE(list.statementsRun().size(), 1);
    while (list.model()->canFetchMore())
        list.model()->fetchMore();
    QCOMPARE(list.rowCount(), 152);
    // Nothing found is said so, counted from the statements when the index
    // cannot count alone (a subject asked for too).
    w->resultList().applySearch({QDate(2026, 1, 1), QDate(2026, 12, 31), "", "", {"見つからない"}, false});
    QCOMPARE(w->messageView().statusText(2), QString("該当するメールはありません"));
    w->resultList().applySearch({QDate(2026, 1, 1), QDate(2026, 12, 31), "s00*", "", {"接続"}, false});
    QCOMPARE(w->messageView().statusText(2), QString("10 件"));
}

// The dialog's box, on unless unticked, takes HTML bodies and attachments
// in; the list then says in a column of its own where each row matched,
// through the index's statements and sorted another way alike.
void TstSearchEntry::windowFindsTheTextsBesideTheBodies()
{
    {
        TDm_Ldb dm;
        dm.ApplyConnectionSettings("", db);
        QVERIFY(dm.open());
        QSqlDatabase c = dm.database();
        QString why;
        QVERIFY(c.transaction());
        QVERIFY2(SearchTexts::write(c, "<b>", QDateTime(QDate(2026, 12, 5), QTime(0, 0)),
                                    {{{MessageText::Kind::Attachment, "議事録.docx", "接続 試験の結果"}}, 0, {}}, &why),
                 qPrintable(why));
        QVERIFY2(SearchTexts::write(c, "<c>", QDateTime(QDate(2026, 10, 31), QTime(12, 0)),
                                    {{{MessageText::Kind::Html, "", "試験のお知らせ"}}, 0, {}}, &why),
                 qPrintable(why));
        QVERIFY(c.commit());
    }
    TDBSelectFrm d(env->individual(), 0, 96);
    QCheckBox *box = d.findChild<QCheckBox *>("AllTextBox");
    QVERIFY(box);
    QCOMPARE(box->text(), QString("HTML・添付ファイルも検索"));
    QVERIFY(box->isChecked());
    d.setValues(QDate(2026, 1, 1), QDate(2026, 12, 31), "", "");
    d.bodyKeywordsMemo->setPlainText("試験");
    d.okButton->click();
    QVERIFY(d.search() && d.search()->allText);

    auto w = storeWindow();
    w->action("DBConnect")->trigger();
    MessageList &list = w->dataModule()->messageList();
    auto shown = [&] {
        while (list.model()->canFetchMore())
            list.model()->fetchMore();
        QStringList rows;
        const int where = list.model()->columnCount() - 1;
        for (int row = 0; row < list.rowCount(); ++row)
            rows << list.model()->record(row).value("MESSAGE_ID").toString() + " " +
                        list.model()->data(list.model()->index(row, where)).toString();
        return rows;
    };
    // The scan first; it has the window build the index in the background, which answers next.
    BodyIndexWorker &worker = w->resultList().bodyIndexWorker();
    for (bool indexed : {false, true}) {
        if (indexed)
            QTRY_VERIFY_WITH_TIMEOUT(!worker.running() && BodyIndex::exists(BodyIndexSync::folderFor("", db)), 60000);
        w->resultList().applySearch(*d.search());
        QCOMPARE(shown(), (QStringList{"<b> 添付: 議事録.docx", "<c> HTML"}));
        QCOMPARE(list.statementsRun().first().contains("K JOIN MAIL_VIEW ON MAIL_VIEW.MESSAGE_ID = K.KEY_ID"), indexed);
        // The scan reads along the list's index: its first screen never waits for a sort of every match.
        QCOMPARE(list.statementsRun().first().contains(MessageList::kNewestFirstPlan), !indexed);
        QCOMPARE(list.model()->headerData(list.model()->columnCount() - 1, Qt::Horizontal).toString(),
                 QString("検索箇所"));
        QTRY_COMPARE(w->messageView().statusText(2), QString("2 件"));   // a scan counts on another thread
        w->resultList().sortByColumn("MESSAGE_SUBJECT");
        QStringList bySubject{"<b> 添付: 議事録.docx", "<c> HTML"};   // "alpha_1" before "Beta"
        if (list.orderDescending())
            std::reverse(bySubject.begin(), bySubject.end());
        QCOMPARE(shown(), bySubject);
        // Unticked: the bodies alone, and no such column.
        SearchInput bodies = *d.search();
        bodies.allText = false;
        bodies.bodyLines = {"接続"};
        w->resultList().applySearch(bodies);
        QCOMPARE(list.model()->columnCount(), int(MessageList::fields().size()));
        QTRY_COMPARE(w->messageView().statusText(2), QString("2 件"));   // a scan counts on another thread
        list.setOrder("MESSAGE_DATE", true);   // newest first again
    }
}

int main(int argc, char **argv)
{
    PrepareWebEngine();
    QApplication app(argc, argv);
    TstSearchEntry t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_searchentry.moc"
