// Searching: the condition, the box histories, the dialog's Cancel, the
// list's sorting, font steps and floating, against a real store.
#include "ComboHistory.h"
#include "IniFile.h"
#include "ListFontSize.h"
#include "ScriptedPrompt.h"
#include "SearchCondition.h"
#include "StartUp.h"
#include "StoreFixture.h"
#include "TDBListFrm.h"
#include "TDBSelectFrm.h"
#include "TDm_Ldb.h"
#include "TFrmQuernal.h"
#include "MessagePageView.h"
#include "WindowParts.h"
#include "TestEnv.h"
#include "WindowFixture.h"
#include "BodyIndexWorker.h"
#include "ResultListController.h"
#include <QSignalSpy>
#include "WindowStacking.h"

#include <QAction>
#include <QApplication>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QCheckBox>
#include <QtTest>

// Qt Test suite for searching, run through QTest::qExec. QObject lets Qt Test find the private
// slots, which it runs in declaration order, with init before each and cleanup after.
// WindowFixture supplies env, prompt, the window home and newConnectedWindow, which the tests use
// without declaring them here.
class TstSearch : public QObject, public WindowFixture
{
    Q_OBJECT
private slots:
    // Runs before every test function, so each test starts from a new store holding the same three
    // messages.
    void init();
    void cleanup();
    void condition_data();
    void condition();
    void reversedRange();
    void literalTextAndWholeLastDay_data();
    void literalTextAndWholeLastDay();
    void history();
    void dialogOkCancelAndHistoriesOnDisk();
    void bodyAreaOpensAndCloses();
    void typedDatePartsAreTaken_data();
    void typedDatePartsAreTaken();
    void titleClickParity();
    void fontSteps_data();
    void fontSteps();
    void floatingListDocksBackOnClose();
    void floatingListStacksAboveWhenActive();
    void cliSearchJson();
    void columnLayoutIsRemembered();
    void columnLayoutSurvivesRequeries();
    void bodyKeywordsAsTheMemoShowsThem();
    void bodySearchBringsTheIndexUpInTheBackground();
    void stoppingTheIndexKeepsSearchesRight();
    void closingAsksWhileTheIndexIsMade();
    void historyLeaveRuleOnlyWhenFocusMovesOn();
    void rejectedConditionIsReported();
    void floatingListEndsWithTheWindow();

private:
    // Returns a window the caller owns. It is destroyed when the test's unique_ptr leaves scope or
    // is reset.
    std::unique_ptr<TFrmQuernal> storeWindow();
    // Path of the store file made in init. The command-line tests pass it with --db.
    QString db;
};

void TstSearch::init()
{
    setUpWindowHome();
    // The store file lives under the test environment's root.
    db = env->root() + "/Mail.fdb";
    StoreFixture::create(db);
    // A data module local to init fills the store and is gone before any window opens it.
    TDm_Ldb dm;
    dm.ApplyConnectionSettings("", db);
    QVERIFY(dm.open());
    QSqlDatabase c = dm.database();
    // All dates hang off 10 December 2026. <a> is that day at 10:00, <b> is five days before at
    // midnight, and <c> is forty days before. Only <a> and <b> hold 接続 in the body, which the body
    // searches below count on.
    const QDate d(2026, 12, 10);
    QVERIFY(StoreFixture::addMessage(c, "<a>", QDateTime(d, QTime(10, 0)), "O'Reilly の件", "見積 について 接続"));
    QVERIFY(StoreFixture::addMessage(c, "<b>", QDateTime(d.addDays(-5), QTime(0, 0)), "alpha_1", "本文 接続"));
    QVERIFY(StoreFixture::addMessage(c, "<c>", QDateTime(d.addDays(-40), QTime(12, 0)), "Beta", "other"));
    // Points the individual settings at this store, so that windows opened later find it.
    StoreFixture::pointSettingsAt(env->individual(), db);
}

void TstSearch::cleanup()
{
    tearDownWindowHome();
}

std::unique_ptr<TFrmQuernal> TstSearch::storeWindow()
{
    return newConnectedWindow();
}

// Each row gives the inputs and the exact SQL and bound patterns that SearchCondition::build must
// yield. The date placeholders always come first, then subject, then sender, then one
// parenthesised group for the body lines.
void TstSearch::condition_data()
{
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("sender");
    QTest::addColumn<QStringList>("body");
    QTest::addColumn<bool>("andJoin");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QStringList>("patterns");
    const QString date = "MESSAGE_DATE >= ? AND MESSAGE_DATE < ?";
    QTest::newRow("date part alone") << "" << "" << QStringList{} << false << date << QStringList{};
    // Every LIKE names backslash as its escape. That is why a typed %, _ or backslash comes back
    // with a backslash in front.
    const QString like = " LIKE ? ESCAPE '\\'";
    const QString body = "(MAILBODY" + like + ")";
    // In subject and sender, * becomes % and ? becomes _, and no % is added around the text. So
    // Re* gives Re% and ?ato gives _ato.
    QTest::newRow("subject ends in *, sender starts with ?")
        << "Re*" << "?ato" << QStringList{} << false
        << date + " AND MESSAGE_SUBJECT" + like + " AND SENDER_NAME" + like << QStringList{"Re%", "_ato"};
    QTest::newRow("lone *") << "*" << "" << QStringList{} << false << date + " AND MESSAGE_SUBJECT" + like
                            << QStringList{"%"};
    QTest::newRow("% _ and \\ typed are literal")
        << "*_*" << "100%\\" << QStringList{} << false
        << date + " AND MESSAGE_SUBJECT" + like + " AND SENDER_NAME" + like << QStringList{"%\\_%", "100\\%\\\\"};
    // Lines with only spaces, including the full-width space, count as blank, so no body group is
    // added at all.
    QTest::newRow("only blank lines") << "" << "" << QStringList{" ", "", "　"} << false << date << QStringList{};
    // Each body line is wrapped in %, and the spaces inside it become %. So 見積 依頼 gives %見積%依頼%,
    // and the lines are joined with or.
    QTest::newRow("two lines, or") << "" << "" << QStringList{"見積 依頼", "接続"} << false
                                   << date + " AND (" + body + " or " + body + ")"
                                   << QStringList{"%見積%依頼%", "%接続%"};
    // The full-width space splits words just as the ASCII one does. andJoin switches the joiner
    // from or to and.
    QTest::newRow("two lines, and") << "" << "" << QStringList{"見積　依頼", "接続"} << true
                                    << date + " AND (" + body + " and " + body + ")"
                                    << QStringList{"%見積%依頼%", "%接続%"};
    // A blank line would make an "or" search match everything: it adds nothing.
    QTest::newRow("blank line among others") << "" << "" << QStringList{"a", "", "  ", "b"} << false
                                             << date + " AND (" + body + " or " + body + ")"
                                             << QStringList{"%a%", "%b%"};
    // Unlike in subject and sender, * and ? are kept as plain characters in body lines. % is still
    // escaped, so 5% gives %5\%%.
    QTest::newRow("* and ? stay in body lines, % is literal")
        << "" << "" << QStringList{"a*b?", "5%"} << false << date + " AND (" + body + " or " + body + ")"
        << QStringList{"%a*b?%", "%5\\%%"};
}

void TstSearch::condition()
{
    QFETCH(QString, subject);
    QFETCH(QString, sender);
    QFETCH(QStringList, body);
    QFETCH(bool, andJoin);
    QFETCH(QString, sql);
    QFETCH(QStringList, patterns);
    // The range is 1 to 30 November 2026.
    SearchInput in{QDate(2026, 11, 1), QDate(2026, 11, 30), subject, sender, body, andJoin};
    const auto c = SearchCondition::build(in);
    QVERIFY(c);
    QCOMPARE(c->sql, sql);
    // The first two values are the range as datetimes: the start day at midnight, and midnight of
    // the day after the end as the exclusive upper bound. Here 30 November becomes 1 December
    // 00:00.
    QCOMPARE(c->values.value(0).toDateTime(), QDateTime(QDate(2026, 11, 1), QTime(0, 0)));
    QCOMPARE(c->values.value(1).toDateTime(), QDateTime(QDate(2026, 12, 1), QTime(0, 0)));
    // Values from index 2 on are the LIKE patterns, in the order their placeholders appear in the
    // SQL.
    QStringList got;
    for (int i = 2; i < c->values.size(); ++i)
        got << c->values[i].toString();
    QCOMPARE(got, patterns);
}

void TstSearch::reversedRange()
{
    // build returns nothing when the start lies after the end. A one-day range, with start equal
    // to end, is accepted.
    QVERIFY(!SearchCondition::build({QDate(2026, 2, 1), QDate(2026, 1, 1), {}, {}, {}, false}));
    QVERIFY(SearchCondition::build({QDate(2026, 1, 1), QDate(2026, 1, 1), {}, {}, {}, false}));
}

// Each row runs a subject pattern against the real store for 1 to 10 December. ids lists the
// column-0 message ids in the order the list returns them.
void TstSearch::literalTextAndWholeLastDay_data()
{
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QStringList>("ids");
    // The apostrophe is bound as a value, so O'Reilly* simply matches the subject of <a>.
    QTest::newRow("apostrophe") << "O'Reilly*" << QStringList{"<a>"};
    // Quotes and OR in the text are bound as data and match no subject.
    QTest::newRow("injection stays text") << "x' OR '1'='1" << QStringList{};
    // <c> lies forty days back, outside the range. <a>, at 10:00 on the last day, is kept because
    // the upper bound is the next midnight.
    QTest::newRow("nothing else: all in range, last day included") << "" << QStringList{"<a>", "<b>"};
    // Only alpha_1 holds an underscore. Matched as a wildcard, _ would catch every subject in
    // range.
    QTest::newRow("_ is searched for as typed") << "*_*" << QStringList{"<b>"};
    // No subject holds %, so the escaped pattern finds nothing.
    QTest::newRow("% is searched for as typed") << "*%*" << QStringList{};
}

void TstSearch::literalTextAndWholeLastDay()
{
    QFETCH(QString, subject);
    QFETCH(QStringList, ids);
    TDm_Ldb dm;
    dm.ApplyConnectionSettings("", db);
    QVERIFY(dm.open());
    // Up to 10 December: the 10:00 message of that day belongs to it.
    const auto c = SearchCondition::build({QDate(2026, 12, 1), QDate(2026, 12, 10), subject, {}, {}, false});
    MessageList &list = dm.messageList();
    // The condition goes to the list as SQL text plus bound values, and filtering is switched on
    // before open runs the query.
    list.setFilter(c->sql, c->values);
    list.setFiltered(true);
    // If open fails, the list's last error becomes the failure text.
    QVERIFY2(list.open(), qPrintable(list.lastError()));
    QStringList got;
    for (int r = 0; r < list.rowCount(); ++r)
        got << list.model()->data(list.model()->index(r, 0)).toString();
    QCOMPARE(got, ids);
}

void TstSearch::history()
{
    // Items are kept newest first.
    ComboHistory h;
    // Twenty-five distinct entries go in, and the list keeps 20, so s0 to s4 fall off the end and
    // s24 leads.
    for (int i = 0; i < 25; ++i)
        h.apply(ComboHistory::Event::Enter, QString("s%1").arg(i));
    QCOMPARE(h.items.size(), 20);
    QCOMPARE(h.items.first(), QString("s24"));
    QCOMPARE(h.items.last(), QString("s5"));
    // An entry already there moves to the top.
    QCOMPARE(h.apply(ComboHistory::Event::Enter, "s10"), QString("s10"));
    // Moving an entry does not add one: the count stays 20 and s10 appears only once.
    QCOMPARE(h.items.size(), 20);
    QCOMPARE(h.items.indexOf("s10"), 0);
    QCOMPARE(h.items.lastIndexOf("s10"), 0);
    // Blanks go on Enter and double-click, not on leaving the box.
    QCOMPARE(h.apply(ComboHistory::Event::DblClick, " a b c "), QString("abc"));
    // Exit keeps the spaces as typed and still files the entry at the top.
    QCOMPARE(h.apply(ComboHistory::Event::Exit, "a b"), QString("a b"));
    QCOMPARE(h.items.first(), QString("a b"));
    // Emptied box: the entry last picked goes; leaving an empty box does nothing.
    h.closeUp(3);
    const QString picked = h.items[3];
    // Text that is blank after removing spaces returns an empty string and deletes the picked
    // entry instead of adding anything.
    QCOMPARE(h.apply(ComboHistory::Event::DblClick, "   "), QString());
    QVERIFY(!h.items.contains(picked));
    const int n = int(h.items.size());
    h.apply(ComboHistory::Event::Exit, "");
    QCOMPARE(int(h.items.size()), n);
    // A fresh history has no picked index yet.
    ComboHistory fresh;
    fresh.items = {"first", "second"};
    fresh.apply(ComboHistory::Event::Enter, "");
    QCOMPARE(fresh.items, QStringList{"second"});  // entry 0 when nothing was picked
}

void TstSearch::bodyAreaOpensAndCloses()
{
    // With no stored body keywords, the dialog opens narrow with the body area hidden.
    QFile::remove(env->root() + "/$MsgBody_KeyStr.Txt");
    TDBSelectFrm d(env->root(), 0, 96);
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    const int narrow = d.width();
    QVERIFY(!d.bodyKeywordsMemo->isVisible());
    QVERIFY(!d.findChild<QLabel *>("BodyCaption")->isVisible());
    // The left column is never cut, whatever the font.
    for (QLabel *l : d.findChildren<QLabel *>())
        if (l->isVisible())
            QVERIFY2(l->width() >= l->sizeHint().width(), qPrintable(l->text()));
    // toggleBodyArea doubles the width to show the memo. QTRY waits until the resize has settled.
    d.toggleBodyArea();
    QTRY_COMPARE(d.width(), narrow * 2);
    QVERIFY(d.bodyKeywordsMemo->isVisible());
    QVERIFY(d.bodyKeywordsMemo->width() > 0);
    // The box for HTML bodies and attachments fits whole in the dialog's fixed height.
    QCheckBox *allText = d.findChild<QCheckBox *>("AllTextBox");
    QVERIFY(allText && allText->isVisible());
    QVERIFY(allText->height() >= allText->sizeHint().height() && allText->width() >= allText->sizeHint().width());
    // The check box's rectangle, mapped into dialog coordinates, must lie wholly inside the
    // dialog.
    QVERIFY(d.rect().contains(QRect(allText->mapTo(&d, QPoint(0, 0)), allText->size())));
    // A screenshot is saved only when QUERNAL_SCREENSHOTS names a folder.
    if (const QString shots = qEnvironmentVariable("QUERNAL_SCREENSHOTS"); !shots.isEmpty())
        d.grab().save(shots + "/search-dialog.png");
    // The toggle button reads ← while the area is open and → once it is closed.
    QCOMPARE(d.bodyWidthButton->text(), QString("←"));
    d.toggleBodyArea();
    QTRY_COMPARE(d.width(), narrow);
    QVERIFY(!d.bodyKeywordsMemo->isVisible());
    QCOMPARE(d.bodyWidthButton->text(), QString("→"));
}

void TstSearch::typedDatePartsAreTaken_data()
{
    QTest::addColumn<int>("at");   // the character clicked on in "yyyy/MM/dd"
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QDate>("expected");
    // In 2026/12/10, index 2 falls in the year, 6 in the month and 9 in the day. Each row expects
    // only that part of the date to be replaced.
    QTest::newRow("year") << 2 << "1997" << QDate(1997, 12, 10);
    QTest::newRow("month") << 6 << "03" << QDate(2026, 3, 10);
    QTest::newRow("day") << 9 << "05" << QDate(2026, 12, 5);
}

// A click into a part of the date boxes and typing replaces that part, the
// year included, as the boxes of the system this came from do.
void TstSearch::typedDatePartsAreTaken()
{
    QFETCH(int, at);
    QFETCH(QString, typed);
    QFETCH(QDate, expected);
    TDBSelectFrm d(env->root(), 0, 96);
    d.setValues(QDate(2026, 12, 10), QDate(2026, 12, 10), "", "");
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    // The same steps run on both date boxes, each starting from 2026/12/10.
    for (QDateEdit *box : {d.fromDateEdit, d.toDateEdit}) {
        // The click goes to the line edit inside the QDateEdit.
        auto *edit = box->findChild<QLineEdit *>();
        QVERIFY(edit);
        box->setFocus();
        // The cursor is put back at 0 first, so that only the click decides where it ends up.
        edit->setCursorPosition(0);
        const QFontMetrics fm(edit->font());
        // The click point is the text's left edge plus 2 pixels, plus the advance of the
        // characters before at, plus half the width of the clicked character. For at = 6, that is
        // the middle of the second month digit.
        const QPoint p(edit->contentsRect().left() + 2 + fm.horizontalAdvance(edit->text().left(at)) +
                           fm.horizontalAdvance(edit->text().at(at)) / 2,
                       edit->height() / 2);
        QTest::mouseClick(edit, Qt::LeftButton, {}, p);
        QTest::keyClicks(box, typed);
        // Leaving the box commits what stands in it.
        QTest::keyClick(box, Qt::Key_Tab);
        QCOMPARE(box->date(), expected);
    }
    // The dialog's accessors return the dates the boxes now hold.
    QCOMPARE(d.fromDate(), expected);
    QCOMPARE(d.toDate(), expected);
}

void TstSearch::dialogOkCancelAndHistoriesOnDisk()
{
    // The subject file starts with a UTF-8 BOM and uses CRLF line endings. The body file has CRLF
    // endings but no BOM.
    TestEnv::writeFile(env->root() + "/$Subject_KeyStr.Txt", "\xEF\xBB\xBF件名A\r\n件名B\r\n");
    TestEnv::writeFile(env->root() + "/$MsgBody_KeyStr.Txt", "見積\r\n");
    {
        // With radio index 1 and body keywords on disk, the dialog opens at twice Width_org: 531
        // doubled gives 1062.
        TDBSelectFrm d(env->root(), 1, 144);
        // The first stored line becomes the current subject text.
        QCOMPARE(d.subjectBox->currentText(), QString("件名A"));
        QCOMPARE(d.subjectBox->count(), 2);
        QCOMPARE(d.width(), 1062);  // opened wide for the stored body keywords
        QCOMPARE(d.Width_org, 531);
        QVERIFY(d.Radio[1]->isChecked());
        // setValues fixes what Cancel returns to. The later edits change only the widgets.
        d.setValues(QDate(2026, 1, 1), QDate(2026, 1, 31), "件名A", "山田");
        d.fromDateEdit->setDate(QDate(2025, 5, 5));
        d.subjectBox->setEditText("changed");
        // cancelConditions puts those values back, records Cancel as the close reason and leaves
        // no search.
        d.cancelConditions();
        QCOMPARE(d.fromDate(), QDate(2026, 1, 1));
        QCOMPARE(d.subjectText(), QString("件名A"));
        QCOMPARE(d.closedBy(), TDBSelectFrm::Closed::Cancel);
        QVERIFY(!d.search());
    }
    // Written back in the encoding they were read in; a missing one as the system writes text.
    QCOMPARE(TestEnv::readFile(env->root() + "/$Subject_KeyStr.Txt"), QByteArray("\xEF\xBB\xBF件名A\r\n件名B\r\n"));
    QCOMPARE(TestEnv::readFile(env->root() + "/$MsgBody_KeyStr.Txt"), QByteArray("見積\r\n"));
    // No sender file existed before, and one is written anyway when the dialog is destroyed.
    QVERIFY(QFileInfo::exists(env->root() + "/$Sender_KeyStr.Txt"));
    TDBSelectFrm d(env->root(), 0, 96);
    // The range is reversed, so OK shows the message once, resets the range to the month up to
    // today and records Reversed as the close reason.
    d.setValues(QDate(2026, 2, 1), QDate(2026, 1, 1), "", "");
    d.acceptConditions();
    QCOMPARE(prompt.texts(), QStringList{"日付範囲がとれません\r\n再度設定してください"});
    QCOMPARE(d.toDate(), QDate::currentDate());
    QCOMPARE(d.fromDate(), QDate::currentDate().addMonths(-1));
    QCOMPARE(d.closedBy(), TDBSelectFrm::Closed::Reversed);
}

void TstSearch::titleClickParity()
{
    auto w = storeWindow();
    w->action("DBConnect")->trigger();
    QAbstractItemModel *m = w->resultList().listWindow()->resultGrid->model();
    // Reads one grid column from top to bottom. Column 0 holds message ids and column 7 holds
    // subjects, as the compares show.
    auto column = [m](int c) {
        QStringList l;
        for (int r = 0; r < m->rowCount(); ++r)
            l << m->data(m->index(r, c)).toString();
        return l;
    };
    QCOMPARE(column(0), (QStringList{"<a>", "<b>", "<c>"}));   // newest first at opening
    w->resultList().sortByColumn("MESSAGE_SUBJECT");                  // first click: descending, case ignored
    QCOMPARE(column(7), (QStringList{"O'Reilly の件", "Beta", "alpha_1"}));
    w->resultList().sortByColumn("MESSAGE_DATE");                     // second click, other column: ascending
    QCOMPARE(column(0), (QStringList{"<c>", "<b>", "<a>"}));
    // Direction follows the count of sort clicks, not each column's own history. The second click
    // ascends even though it is the first on MESSAGE_DATE.
    QCOMPARE(w->resultList().sortCount(), 2);
}

void TstSearch::fontSteps_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("smaller");
    QTest::addColumn<int>("larger");
    // Steps differ by size, so the table pins each one: 11 goes down to 9, 20 goes to 18 and 22,
    // and 1 cannot go below 1.
    QTest::newRow("11") << 11 << 9 << 12;
    QTest::newRow("9") << 9 << 8 << 10;
    QTest::newRow("10") << 10 << 9 << 11;
    QTest::newRow("20") << 20 << 18 << 22;
    QTest::newRow("lower limit") << 1 << 1 << 2;
}

void TstSearch::fontSteps()
{
    QFETCH(int, n);
    QFETCH(int, smaller);
    QFETCH(int, larger);
    QCOMPARE(ListFontSize::smaller(n), smaller);
    QCOMPARE(ListFontSize::larger(n), larger);
}

void TstSearch::floatingListDocksBackOnClose()
{
    auto w = storeWindow();
    w->show();
    w->action("DBConnect")->trigger();
    QTabWidget *pc = w->messagePage().messagePages;
    const int pages = pc->count();
    // floatResultList takes the list page out of the tab widget and makes it a top-level window.
    w->resultList().floatResultList();
    QVERIFY(w->resultList().listWindow()->isWindow());
    QCOMPARE(pc->count(), pages - 1);
    // The shown session's pmode carries the 0x100 bit while the list floats and loses it once the
    // list is docked.
    QVERIFY(w->session().shown().pmode & 0x100);
    // A floating list opens at 640 by 240.
    QCOMPARE(w->resultList().listWindow()->size(), QSize(640, 240));
    w->resultList().listWindow()->resize(700, 300);
    // Resizing the floating list writes its width into the config straight away.
    QCOMPARE(w->settings().cfg.lstWidth, 700);
    QVERIFY(!w->resultList().listWindow()->close());    // refused: it goes back instead
    QVERIFY(!w->resultList().listWindow()->isWindow());
    QCOMPARE(pc->count(), pages);
    // The list comes back as the last tab, captioned DB List View.
    QCOMPARE(pc->tabText(pc->count() - 1), QString("DB List View"));
    QVERIFY(!(w->session().shown().pmode & 0x100));
    // undockCount is back to 0 once the list is docked.
    QCOMPARE(w->resultList().undockCount(), 0);
}

void TstSearch::floatingListStacksAboveWhenActive()
{
    auto w = storeWindow();
    w->show();
    w->action("DBConnect")->trigger();
    w->resultList().floatResultList();
    TDBListFrm *list = w->resultList().listWindow();
    QVERIFY(QTest::qWaitForWindowExposed(list));
    const WId listId = list->winId(), mainId = w->winId();
    // Activating the floating list puts it, not the main window, on top.
    list->activateWindow();
    QTRY_VERIFY(StaysOnTop(list));
    QVERIFY(!StaysOnTop(w.get()));
    // Activating the main window swaps the on-top flag between the two.
    w->activateWindow();
    QTRY_VERIFY(StaysOnTop(w.get()));
    QVERIFY(!StaysOnTop(list));
    // The windows were not re-created or hidden on the way.
    QCOMPARE(list->winId(), listId);
    QCOMPARE(w->winId(), mainId);
    QVERIFY(list->isVisible() && w->isVisible());
    // Docked again, the main window is an ordinary window once more.
    list->close();
    QVERIFY(!list->isWindow());
    // Another top-level window takes activation, so the main window can then be activated afresh.
    QWidget other;
    other.show();
    other.activateWindow();
    QTRY_VERIFY(!w->isActiveWindow());
    w->activateWindow();
    QTRY_VERIFY(w->isActiveWindow());
    QVERIFY(!StaysOnTop(w.get()));
}

void TstSearch::cliSearchJson()
{
    // Runs the command-line tool as a separate process against the same store.
    TestEnv::CliProcess p(*env);
    // The body keyword 接続 over 1 November to 10 December finds <a> and <b>.
    p.start({"--db", db, "--host", "", "search", "--from", "2026/11/01", "--to", "2026/12/10", "--body", "接続", "--json"});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 0);
    const QJsonArray rows = QJsonDocument::fromJson(p.readAllStandardOutput()).array();
    QCOMPARE(rows.size(), 2);
    const QJsonObject first = rows[0].toObject();
    QCOMPARE(first.value("message_id").toString(), QString("<a>"));
    // The date is printed as ISO text with no time zone.
    QCOMPARE(first.value("message_date").toString(), QString("2026-12-10T10:00:00"));
    // Each row has nine keys, and the body itself is left out.
    QCOMPARE(first.keys().size(), 9);
    QVERIFY(!first.contains("mailbody"));
}

void TstSearch::columnLayoutIsRemembered()
{
    {
        auto w = storeWindow();
        w->show();
        w->action("DBConnect")->trigger();
        QHeaderView *h = w->resultList().listWindow()->resultGrid->horizontalHeader();
        h->moveSection(h->visualIndex(7), 1);   // subject right after the hidden id
        // Section 7 is a logical index, so the subject column gets 333 pixels wherever it now
        // stands.
        h->resizeSection(7, 333);
        w->resultList().listWindow()->resultGrid->setColumnHidden(9, true);
        // Closing the window writes the grid layout to Quernal.ini in the individual folder.
        w->close();
    }
    IniFile ini;
    QVERIFY(ini.load(env->individual() + "/Quernal.ini"));
    // Keys are numbered by visual slot. Slot 1 now holds the subject, with its caption and width,
    // and MESSAGE_DATE follows in slot 2.
    QCOMPARE(ini.readString("DBGrid", "FieldName_1", ""), QString("MESSAGE_SUBJECT"));
    QCOMPARE(ini.readString("DBGrid", "TitelCaption_1", ""), QString("題目"));
    QCOMPARE(ini.readInteger("DBGrid", "Columns_1", 0), 333);
    QCOMPARE(ini.readString("DBGrid", "FieldName_2", ""), QString("MESSAGE_DATE"));
    // Moving 7 to slot 1 shifts only slots 1 to 7, so logical 9 is still slot 9 and is saved as
    // hidden.
    QCOMPARE(ini.readBool("DBGrid", "Visible_9", true), false);
    // And the next run shows it so.
    auto w = storeWindow();
    w->action("DBConnect")->trigger();
    QHeaderView *h = w->resultList().listWindow()->resultGrid->horizontalHeader();
    QCOMPARE(h->logicalIndex(1), 7);
    QVERIFY(w->resultList().listWindow()->resultGrid->isColumnHidden(9));
}

void TstSearch::columnLayoutSurvivesRequeries()
{
    {
        auto w = storeWindow();
        w->show();
        w->action("DBConnect")->trigger();
        QTableView *g = w->resultList().listWindow()->resultGrid;
        g->horizontalHeader()->resizeSection(7, 333);
        g->setColumnHidden(4, true);
        // Reads through listWindow on each call, so it checks whatever grid the list shows at that
        // moment.
        auto kept = [&] {
            return w->resultList().listWindow()->resultGrid->columnWidth(7) == 333 && w->resultList().listWindow()->resultGrid->isColumnHidden(4);
        };
        // Sorting, searching and deleting each query the list again, and the layout must survive
        // each of them.
        w->resultList().sortByColumn("MESSAGE_SUBJECT");
        QVERIFY2(kept(), "sorting");
        w->resultList().applySearch({QDate(2026, 1, 1), QDate(2026, 12, 31), "", "", {}, false});
        QVERIFY2(kept(), "searching");
        // Row 0 is made current so that DelMsgDatExecute has a message to delete. The queued Yes
        // answers its confirmation.
        w->resultList().listWindow()->resultGrid->setCurrentIndex(w->resultList().listWindow()->resultGrid->model()->index(0, 1));
        prompt.answers.enqueue(Prompt::Answer::Yes);
        w->records().DelMsgDatExecute();
        QVERIFY2(kept(), "deleting");
        // Closed before the program ends: what the grid showed is still written.
        w->action("DBConnect")->trigger();
        QVERIFY(!w->dataModule()->messageList().isOpen());
        w->close();
    }
    IniFile ini;
    QVERIFY(ini.load(env->individual() + "/Quernal.ini"));
    // Columns may have shifted, so the slot holding MESSAGE_SUBJECT is looked up among slots 0 to
    // 9 and its width read there.
    int pos = -1;
    for (int i = 0; i < 10; ++i)
        if (ini.readString("DBGrid", QString("FieldName_%1").arg(i), "") == "MESSAGE_SUBJECT")
            pos = i;
    QVERIFY(pos >= 0);
    QCOMPARE(ini.readInteger("DBGrid", QString("Columns_%1").arg(pos), 0), 333);
    // Whichever slot holds SENDER_ADDRESS must be saved as hidden.
    for (int i = 0; i < 10; ++i)
        if (ini.readString("DBGrid", QString("FieldName_%1").arg(i), "") == "SENDER_ADDRESS")
            QCOMPARE(ini.readBool("DBGrid", QString("Visible_%1").arg(i), true), false);
}

void TstSearch::bodyKeywordsAsTheMemoShowsThem()
{
    TDBSelectFrm d(env->root(), 0, 96);
    d.setValues(QDate(2026, 1, 1), QDate(2026, 12, 31), "", "");
    d.bodyKeywordsMemo->setPlainText("接続\n");   // Enter after the keyword
    d.acceptConditions();
    // The trailing newline adds no empty line, so bodyLines holds the one keyword.
    QVERIFY(d.search());
    QCOMPARE(d.search()->bodyLines, QStringList{"接続"});
    // In the store: the two messages that hold it, not every message.
    auto w = storeWindow();
    w->action("DBConnect")->trigger();
    w->resultList().applySearch(*d.search());
    // Applied in a window, the condition gives <a> and <b>, the two messages holding that keyword.
    QCOMPARE(w->dataModule()->messageList().rowCount(), 2);
}

void TstSearch::bodySearchBringsTheIndexUpInTheBackground()
{
    auto w = storeWindow();
    w->action("DBConnect")->trigger();
    const SearchInput in{QDate(2000, 1, 1), QDate(2030, 12, 31), "", "", {"接続"}, false};
    BodyIndexWorker &worker = w->resultList().bodyIndexWorker();
    // The first argument of finished tells success, and the second carries a message text.
    QSignalSpy done(&worker, &BodyIndexWorker::finished);
    // No index yet: the scan answers, and the index is made meanwhile.
    w->resultList().applySearch(in);
    QCOMPARE(w->dataModule()->messageList().rowCount(), 2);
    // The indexed query contains MESSAGE_DATE + 0; its absence marks the plain scan.
    QVERIFY(!w->dataModule()->messageList().selectSql().contains("MESSAGE_DATE + 0"));
    QVERIFY(w->messageView().statusText(1).startsWith("本文索引を作成中です"));
    // wait can miss a signal emitted before it was called, so a count of one also passes.
    QVERIFY(done.wait(60000) || done.count() == 1);
    QVERIFY2(done.first().at(0).toBool(), qPrintable(done.first().at(1).toString()));
    QCOMPARE(w->messageView().statusText(1), QString("本文索引ができました"));
    // Now the index narrows the search, with the same rows.
    w->resultList().applySearch(in);
    QCOMPARE(w->dataModule()->messageList().rowCount(), 2);
    QVERIFY(w->dataModule()->messageList().selectSql().contains("MESSAGE_DATE + 0"));
    // A message written meanwhile is caught up by the next search.
    QSqlDatabase c = w->dataModule()->database();
    QVERIFY(StoreFixture::addMessage(c, "<new>", QDateTime(QDate(2026, 1, 5), QTime(9, 0)), "new", "接続の確認"));
    w->resultList().applySearch(in);
    // <new>, dated 5 January 2026, lies in range, so three rows come back through the indexed
    // query.
    QCOMPARE(w->dataModule()->messageList().rowCount(), 3);
    QVERIFY(w->dataModule()->messageList().selectSql().contains("MESSAGE_DATE + 0"));
}

namespace {
// Messages enough that the index job is still at work when 中止 comes.
void addManyMessages(const QString &db, int n)
{
    TDm_Ldb dm;
    dm.ApplyConnectionSettings("", db);
    QVERIFY(dm.open());
    QSqlDatabase c = dm.database();
    // Three hundred messages, one minute apart from 1 January 2025. None of them holds 接続, so the
    // row counts stay at two.
    for (int i = 0; i < n; ++i)
        QVERIFY(StoreFixture::addMessage(c, QString("<m%1>").arg(i), QDateTime(QDate(2025, 1, 1), QTime(0, 0)).addSecs(i * 60),
                                         QString("bulk %1").arg(i), QString("本文その%1 の内容").arg(i)));
}
} // namespace

// 中止 beside the index's progress stops the job; the searches meanwhile and
// after it find the same rows, and the next one brings the index up.
void TstSearch::stoppingTheIndexKeepsSearchesRight()
{
    addManyMessages(db, 300);
    auto w = storeWindow();
    w->resize(960, 720);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    w->action("DBConnect")->trigger();
    BodyIndexWorker &worker = w->resultList().bodyIndexWorker();
    // The texts of the stored messages first: that job ends by itself.
    QTRY_VERIFY_WITH_TIMEOUT(!w->resultList().bodyIndexBusy() && !worker.running(), 60000);
    // The stop button and the Escape action are found by object name.
    auto *stop = w->findChild<QToolButton *>("StopIndexButton");
    QAction *esc = w->findChild<QAction *>("StopWork");
    QVERIFY(stop && esc);
    // The stop button stays hidden while no index job runs.
    QVERIFY(!stop->isVisible());
    const SearchInput in{QDate(2000, 1, 1), QDate(2030, 12, 31), "", "", {"接続"}, false};
    QSignalSpy done(&worker, &BodyIndexWorker::finished);
    w->resultList().applySearch(in);
    QCOMPARE(w->dataModule()->messageList().rowCount(), 2);
    QVERIFY(w->messageView().statusText(1).startsWith("本文索引を作成中です"));
    QVERIFY(stop->isVisible() && stop->isEnabled());
    QVERIFY(esc->isEnabled());
    const QString shots = qEnvironmentVariable("QUERNAL_SCREENSHOTS");
    if (!shots.isEmpty() && QDir().mkpath(shots))
        QVERIFY(w->grab().save(shots + "/cancel-index.png"));
    // Clicking stop makes the job finish with false. The status shows indexStoppedText, the button
    // hides and the action is disabled.
    stop->click();
    QVERIFY(done.wait(30000) || done.count() == 1);
    QVERIFY(!done.first().at(0).toBool());
    QCOMPARE(w->messageView().statusText(1), ResultListController::indexStoppedText());
    QVERIFY(!stop->isVisible());
    QVERIFY(!esc->isEnabled());
    // The job is also awaited until it no longer runs, before the next search.
    QTRY_VERIFY_WITH_TIMEOUT(!worker.running(), 30000);
    // The same rows without the index; the search asks for it again.
    done.clear();
    w->resultList().applySearch(in);
    QCOMPARE(w->dataModule()->messageList().rowCount(), 2);
    QVERIFY(!w->dataModule()->messageList().selectSql().contains("MESSAGE_DATE + 0"));
    QVERIFY(done.wait(60000) || done.count() == 1);
    QVERIFY2(done.first().at(0).toBool(), qPrintable(done.first().at(1).toString()));
    QCOMPARE(w->messageView().statusText(1), QString("本文索引ができました"));
    w->resultList().applySearch(in);
    QCOMPARE(w->dataModule()->messageList().rowCount(), 2);
    QVERIFY(w->dataModule()->messageList().selectSql().contains("MESSAGE_DATE + 0"));
}

// Closing while the index is made: asked (No keeps it going), then stopped
// and closed without blocking the loop.
void TstSearch::closingAsksWhileTheIndexIsMade()
{
    addManyMessages(db, 300);
    auto w = storeWindow();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    w->action("DBConnect")->trigger();
    BodyIndexWorker &worker = w->resultList().bodyIndexWorker();
    // Waits for the job started at connection, so that the search below starts a new index job.
    QTRY_VERIFY_WITH_TIMEOUT(!worker.running(), 60000);
    const SearchInput in{QDate(2000, 1, 1), QDate(2030, 12, 31), "", "", {"接続"}, false};
    w->resultList().applySearch(in);
    QVERIFY(w->resultList().bodyIndexBusy());
    const QString question = "本文索引の作成の処理中です\r\n中止して終了しますか?";
    // No is queued first, so close is refused and the window stays open after asking once.
    prompt.answers.enqueue(Prompt::Answer::No);
    QVERIFY(!w->close());
    QVERIFY(!w->closed());
    QCOMPARE(prompt.texts(), QStringList{question});
    prompt.answers.enqueue(Prompt::Answer::Yes);
    // The job may have ended meanwhile: then closing asks nothing.
    const bool stillBusy = w->resultList().bodyIndexBusy();
    w->close();
    QTRY_VERIFY_WITH_TIMEOUT(w->closed(), 30000);
    // Two questions are expected if the job was still busy, otherwise only the first.
    QCOMPARE(prompt.texts().size(), stillBusy ? 2 : 1);
    // Either the job has stopped, or a stop was requested and it is still winding down.
    QVERIFY(!worker.running() || worker.stopRequested());
}

void TstSearch::historyLeaveRuleOnlyWhenFocusMovesOn()
{
    // Two stored subjects: one and two.
    TestEnv::writeFile(env->root() + "/$Subject_KeyStr.Txt", "one\r\ntwo\r\n");
    {
        // The drop-down itself, opened and closed on a shown dialog.
        TDBSelectFrm d(env->root(), 0, 96);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        d.subjectBox->setFocus();
        QTRY_VERIFY(d.subjectBox->hasFocus());
        d.subjectBox->setEditText("typed");
        // Opening and closing the popup moves focus to the list and back. The history must stay as
        // loaded, without typed.
        d.subjectBox->showPopup();
        QTRY_VERIFY(d.subjectBox->view()->isVisible());
        d.subjectBox->hidePopup();
        // A short wait lets the queued focus events arrive.
        QTest::qWait(50);
        QCOMPARE(d.subjectHistory.items, (QStringList{"one", "two"}));
    }
    // Without the file, the second dialog starts with an empty history.
    QFile::remove(env->root() + "/$Subject_KeyStr.Txt");
    TDBSelectFrm d(env->root(), 0, 96);
    d.subjectBox->setEditText("typed");
    // The drop-down opening, or another window taking over, is no exit.
    for (Qt::FocusReason why : {Qt::PopupFocusReason, Qt::ActiveWindowFocusReason}) {
        // FocusOut events are sent by hand with each reason. Only TabFocusReason counts as leaving
        // the box.
        QFocusEvent out(QEvent::FocusOut, why);
        QApplication::sendEvent(d.subjectBox, &out);
        QCOMPARE(d.subjectHistory.items, QStringList{});
    }
    QFocusEvent tab(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(d.subjectBox, &tab);
    QCOMPARE(d.subjectHistory.items, QStringList{"typed"});
}

void TstSearch::rejectedConditionIsReported()
{
    // Longer than the column: the engine refuses it while fetching.
    const QString tooLong(300, u'x');
    auto w = storeWindow();
    w->action("DBConnect")->trigger();
    w->resultList().applySearch({QDate(2026, 1, 1), QDate(2026, 12, 31), tooLong, "", {}, false});
    // Exactly one message is shown. It starts with the fixed first line and goes on with the
    // engine's text, so it is longer than 20 characters.
    QCOMPARE(prompt.shown.size(), 1);
    QVERIFY2(prompt.shown[0].text.startsWith("メッセージ一覧を開けませんでした\r\n"), qPrintable(prompt.shown[0].text));
    QVERIFY(prompt.shown[0].text.size() > 20);
    // Nothing looks connected that is not.
    QVERIFY(!w->action("DBConnect")->isChecked());
    QVERIFY(!(w->session().shown().pmode & 0x10));
    QVERIFY(!w->action("DispMsgDat")->isEnabled());
    // The window is destroyed before the command-line tool opens the store.
    w.reset();

    TestEnv::CliProcess p(*env);
    p.start({"--db", db, "--host", "", "search", "--from", "2026/01/01", "--subject", tooLong});
    QVERIFY(p.waitForFinished(30000));
    // The command-line tool exits with 1, and its error output begins with search: .
    QCOMPARE(p.exitCode(), 1);
    QVERIFY(p.readAllStandardError().startsWith("search: "));
}

void TstSearch::floatingListEndsWithTheWindow()
{
    auto w = storeWindow();
    w->show();
    w->action("DBConnect")->trigger();
    w->resultList().floatResultList();
    QVERIFY(QTest::qWaitForWindowExposed(w->resultList().listWindow()));
    // Closing the store hides it where it belongs.
    w->action("DBConnect")->trigger();
    QVERIFY(!w->resultList().listWindow()->isWindow());
    QVERIFY(!w->resultList().listWindow()->isVisible());
    // Closing the store clears the 0x100 bit as well.
    QVERIFY(!(w->session().shown().pmode & 0x100));
    // The next connection shows it docked, as the last page.
    w->action("DBConnect")->trigger();
    QVERIFY(!w->resultList().listWindow()->isWindow());
    // After reconnecting, the list is the current page.
    QCOMPARE(w->messagePage().messagePages->currentWidget(), w->resultList().listWindow());
    // Floating when the main window closes: it goes with it, so the program can end.
    w->resultList().floatResultList();
    QVERIFY(QTest::qWaitForWindowExposed(w->resultList().listWindow()));
    w->close();
    // No top-level widget may remain visible, the floating list included.
    for (QWidget *top : QApplication::topLevelWidgets())
        QVERIFY2(!top->isVisible(), qPrintable(top->objectName()));
}

int main(int argc, char **argv)
{
    // Called before the QApplication is built. qExec then runs every private slot of TstSearch
    // with the command-line options.
    PrepareWebEngine();
    QApplication app(argc, argv);
    TstSearch t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_search.moc"
