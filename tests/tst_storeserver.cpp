// The store on a real Firebird server on 127.0.0.1, started by the test run.
#include "BodyIndexSync.h"
#include "SearchCondition.h"
#include "SemaforeLock.h"
#include "StoreFixture.h"
#include "TDm_Ldb.h"
#include "TestEnv.h"

#include <QSqlQuery>
#include <QtTest>

// Runs the store against a Firebird server found through StoreFixture::serverHost, so every check
// goes through a network connection rather than a local file.
class TstStoreServer : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void connectsThroughTheServer();
    void bodyIndexFollowsOtherWritersOfAServedStore();

private:
    // Server address found once in initTestCase and handed to every store creation and connection
    // after it.
    QString host;
};

void TstStoreServer::initTestCase()
{
    host = StoreFixture::serverHost();
    // An empty host fails initTestCase, and QtTest then runs none of the later slots, so a missing
    // server gives one clear failure instead of one per test.
    QVERIFY2(!host.isEmpty(), "no Firebird server answers on 127.0.0.1:3050 (tests/fbserver.sh starts one)");
}

void TstStoreServer::connectsThroughTheServer()
{
    TestEnv env;
    // The server runs as its own user: the folder must be open to it.
    const QString dir = env.root() + "/served";
    QDir().mkpath(dir);
    // Both the test root and the store folder get every read, write and execute flag of
    // QFile::Permissions, for owner, group and others alike.
    QFile::setPermissions(env.root(), QFile::Permissions(0x7777));
    QFile::setPermissions(dir, QFile::Permissions(0x7777));
    const QString db = dir + "/server mail.fdb";
    // The store is created with the same host that DataModuleCreate then connects through.
    StoreFixture::create(db, host);
    TDm_Ldb dm;
    bool terminateState = true;
    dm.DataModuleCreate(host, db, terminateState, env.root());
    QVERIFY2(dm.isConnected(), qPrintable(dm.lastError()));
    QCOMPARE(dm.target().server, QString("127.0.0.1"));
    // The title holds the server address and only the file name of the store; the folder path is
    // left out.
    QCOMPARE(dm.title(), QString("Quernal管理 -- 127.0.0.1:server mail.fdb"));
    QSqlDatabase c = dm.database();
    QVERIFY(StoreFixture::addMessage(c, "<srv>", QDateTime(QDate(2026, 12, 1), QTime(12, 0, 1)), "サーバー"));
    QVERIFY(dm.messageList().open());
    QCOMPARE(dm.messageList().rowCount(), 1);
    // Column 7 of the message list shows the non-ASCII text given to addMessage, which checks that
    // it comes back unchanged through the server.
    QCOMPARE(dm.messageList().model()->data(dm.messageList().model()->index(0, 7)).toString(), QString("サーバー"));
    // A served store has no lock file.
    QVERIFY(!QFileInfo::exists(SemaforeLock::pathFor(db)));
}

void TstStoreServer::bodyIndexFollowsOtherWritersOfAServedStore()
{
    TestEnv env;
    const QString dir = env.root() + "/served";
    QDir().mkpath(dir);
    QFile::setPermissions(env.root(), QFile::Permissions(0x7777));
    QFile::setPermissions(dir, QFile::Permissions(0x7777));
    const QString db = dir + "/indexed.fdb";
    StoreFixture::create(db, host);
    // Two modules on one store give two separate connections, opened with ApplyConnectionSettings
    // and open instead of DataModuleCreate.
    TDm_Ldb ours, theirs;   // this program, and another on the same served store
    ours.ApplyConnectionSettings(host, db);
    theirs.ApplyConnectionSettings(host, db);
    QVERIFY(ours.open() && theirs.open());
    QSqlDatabase c = ours.database(), other = theirs.database();
    QVERIFY(StoreFixture::addMessage(c, "<a>", QDateTime(QDate(2026, 3, 1), QTime(9, 0)), "s", "見積書を送ります"));
    // A served store's index lives in the user's cache, under a name made of host and path.
    const QString folder = BodyIndexSync::folderFor(host, db);
    // The index folder sits under the test's cache home and contains no part of the store's folder
    // path.
    QVERIFY(folder.startsWith(env.cacheHome() + "/"));
    QVERIFY(!folder.contains(dir));
    QString error;
    // The index is built once, before any search; later writes by the other connection are not
    // followed by a rebuild in this test.
    QVERIFY2(BodyIndexSync::rebuild(c, folder, &error), qPrintable(error));
    // search builds the same input each time, plans it against the index folder, runs each part's
    // query and collects MESSAGE_IDs in that part's order; without a current stamp it returns a
    // single "scanned: " line with the plan's reason, so a failed comparison shows why.
    auto search = [&] {
        const SearchInput in{QDate(2026, 1, 1), QDate(2026, 12, 31), {}, {}, {"見積書"}, false};
        const auto scan = SearchCondition::build(in);
        const BodyIndexSync::Plan plan = BodyIndexSync::plan(c, folder, in, *scan);
        QStringList ids;
        for (const BodyIndexSync::Plan::Part &part : plan.parts) {
            QSqlQuery q(c);
            q.prepare(part.condition.select("MESSAGE_ID") + " ORDER BY " + part.orderBy);
            // Values are bound by position, in the order the condition gives them, matching the
            // placeholders in its select text.
            for (const QVariant &v : part.condition.boundValues())
                q.addBindValue(v);
            q.exec();
            while (q.next())
                ids << q.value(0).toString();
        }
        return plan.stamp && BodyIndexSync::isCurrent(c, *plan.stamp) ? ids : QStringList{"scanned: " + plan.why};
    };
    QCOMPARE(search(), QStringList{"<a>"});
    // The other program writes, changes and deletes: each next search has it, through the index.
    QVERIFY(StoreFixture::addMessage(other, "<b>", QDateTime(QDate(2026, 3, 2), QTime(9, 0)), "s", "見積書その二"));
    // With no rebuild in between, the row added through the other connection is found; <b>, which
    // has the later time, is expected before <a>.
    QCOMPARE(search(), (QStringList{"<b>", "<a>"}));
    QSqlQuery q(other);
    // Once the body of <a> no longer contains the word, the next search leaves it out.
    QVERIFY(q.exec("UPDATE Message_IdxTbl SET MailBody = '別件' WHERE Message_ID = '<a>'"));
    QCOMPARE(search(), QStringList{"<b>"});
    // After <b> is deleted nothing matches, and the result is still an empty list rather than a
    // "scanned:" line.
    QVERIFY(q.exec("DELETE FROM Message_IdxTbl WHERE Message_ID = '<b>'"));
    QCOMPARE(search(), QStringList());
}

QTEST_GUILESS_MAIN(TstStoreServer)
#include "tst_storeserver.moc"
