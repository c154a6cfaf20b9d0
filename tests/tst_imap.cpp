// The IMAP archiver against a real Dovecot the test starts: an account of
// several folders archived whole, incremental and resumed runs, a changed
// UIDVALIDITY, refused certificates and logins.
#include "DovecotServer.h"
#include "GpgHome.h"
#include "ImapArchiveState.h"
#include "ImapFolderChoice.h"
#include "ImapNames.h"
#include "ImapResponse.h"
#include "ImapSession.h"
#include "StoreFixture.h"
#include "TDm_Ldb.h"
#include "TestEnv.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QTimeZone>
#include <csignal>

#include <QtTest>

// Tests an IMAP archiver end to end against a Dovecot that each test starts, plus the pure pieces
// it rests on: folder-name encoding, response parsing, folder choice and the state file.
// ImapSession is opened directly to fetch mail and to be refused. Archive tests run the CLI
// through TestEnv with --json and compare its counts with the rows StoreFixture::digest finds in
// the store. Archive tests share one sequence: deliver mail, create the store, write the password
// to a file read by --password-command, run, parse the JSON, then digest the store. The state file
// beside the store (db + ".imap-state.json") holds each folder's highestUid mark. The tests poll
// it to catch a run half way, then compare the result with a whole run.
class TstImap : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void folderNames_data();
    void folderNames();
    void foldersChosen_data();
    void foldersChosen();
    void stateKeepsMarksThatCoverWhatIsStored();
    void serverHarness();
    void responses_data();
    void responses();
    void sessionFetchesWhatTheServerHolds_data();
    void sessionFetchesWhatTheServerHolds();
    void sessionRefusals_data();
    void sessionRefusals();
    void accountArchivedWholeThenIncrementally();
    void killedRunEndsWithTheRowsOfAWholeRun_data();
    void killedRunEndsWithTheRowsOfAWholeRun();
    void changedUidValidityNeitherLosesNorDoubles();
    void messageTheServerCannotReturnIsFetchedNextTime();
    void folderDeletedDuringTheRunFailsAlone();
    void sinceLeavesOlderMailForALaterRun();
    void messagesWithoutAMailHeaderAreStored();
    void partsNotReadAreCounted();
    void refusedRunsStoreNothing_data();
    void refusedRunsStoreNothing();
};

namespace {

// Implicit TLS connects to the server's IMAPS port; STARTTLS connects to the plain IMAP port and
// upgrades there.
ImapSession::Account accountOf(const DovecotServer &server, ImapSession::Tls tls = ImapSession::Tls::Implicit)
{
    ImapSession::Account a;
    a.host = server.host();
    a.tls = tls;
    a.port = tls == ImapSession::Tls::Implicit ? server.imapsPort() : server.imapPort();
    a.user = server.user();
    a.password = server.password();
    a.caFile = server.caFile();
    return a;
}

// A message as the tests deliver it: CRLF line ends, a Japanese sender and subject.
QByteArray mail(const QByteArray &id, int n, int bodyLines = 3)
{
    QByteArray m;
    // An empty id leaves out the Message-Id header, so the archiver has to identify the message by
    // its bytes.
    if (!id.isEmpty())
        m += "Message-Id: <" + id + "@example.jp>\r\n";
    // Hour, minute and second come from n and stay between 10 and 59, so every date is valid; n =
    // 99 gives 10:11:59. Different n can share a time (1 and 51 both give 10:10:11), so messages
    // are told apart by Message-Id, not by date.
    m += "Date: Thu, 10 Dec 2026 " + QByteArray::number(10 + n / 3600 % 10) + ":" +
         QByteArray::number(10 + n / 60 % 50) + ":" + QByteArray::number(10 + n % 50) + " +0900\r\n";
    m += "From: =?UTF-8?B?5bGx55Sw?= <yamada@example.jp>\r\n"
         "Subject: =?UTF-8?B?" + QStringLiteral("会議の件 %1").arg(n).toUtf8().toBase64() + "?=\r\n"
         "Content-Type: text/plain; charset=utf-8\r\n\r\n";
    // bodyLines sets the size: 3 lines by default, 120000 for the message of megabytes in
    // accountArchivedWholeThenIncrementally.
    for (int l = 0; l < bodyLines; ++l)
        m += "本文の行 " + QByteArray::number(l) + "\r\n";
    return m;
}

// The command line of an archive run against the test's server.
QStringList archiveArgs(const DovecotServer &server, const QString &db, const QString &secretFile,
                        const QStringList &more = {})
{
    // The password reaches the run only through the output of a shell command reading the file;
    // refusedRunsStoreNothing checks that --password itself is refused. --json makes stdout the
    // document the tests parse.
    return QStringList{"--db", db, "imap-archive", "--host", server.host(), "--port", QString::number(server.imapsPort()),
                       "--user", server.user(), "--password-command", "cat '" + secretFile + "'", "--ca-file",
                       server.caFile(), "--json"} +
           more;
}

// A folder absent from the run's report gives an empty object, whose fields read as 0 or empty;
// folderDeletedDuringTheRunFailsAlone depends on this.
QJsonObject folderOf(const QJsonObject &doc, const QString &name)
{
    for (const QJsonValue &v : doc["folders"].toArray())
        if (v.toObject()["name"].toString() == name)
            return v.toObject();
    return {};
}

QString secretFileIn(const TestEnv &env, const QString &secret)
{
    const QString path = env.root() + "/secret.txt";
    // Ends in a newline, as a file written by hand would.
    TestEnv::writeFile(path, secret.toUtf8() + "\n");
    return path;
}

} // namespace

void TstImap::folderNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("wire");
    QTest::newRow("plain") << "INBOX" << QByteArray("INBOX");
    // A literal ampersand goes on the wire as "&-"; non-ASCII names become shifted runs between &
    // and -.
    QTest::newRow("ampersand") << "A&B" << QByteArray("A&-B");
    QTest::newRow("japanese") << QStringLiteral("仕事") << QByteArray("&TtVOiw-");
    QTest::newRow("mixed") << QStringLiteral("~peter/mail/台北/日本語") << QByteArray("~peter/mail/&U,BTFw-/&ZeVnLIqe-");
}

void TstImap::folderNames()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, wire);
    // Both directions are checked, so each row is a round trip.
    QCOMPARE(ImapNames::encode(name), wire);
    QCOMPARE(ImapNames::decode(wire), name);
}

// Checks the fixture that later tests trust: a delivery with the seen argument carries \Seen, one
// without carries no flag, and UIDVALIDITY can be moved to a chosen value.
void TstImap::serverHarness()
{
    DovecotServer server;
    QVERIFY2(server.started(), qPrintable(server.why()));
    QVERIFY(server.addFolder(QStringLiteral("仕事")));
    QVERIFY(server.deliver("INBOX", "Subject: a\r\n\r\nx\r\n"));
    QVERIFY(server.deliver(QStringLiteral("仕事"), "Subject: b\r\n\r\ny\r\n", true));
    QString error;
    const auto inbox = server.list("INBOX", &error);
    QVERIFY2(inbox.size() == 1, qPrintable(error));
    QCOMPARE(inbox[0].flags, QString());
    const auto work = server.list(QStringLiteral("仕事"), &error);
    QVERIFY2(work.size() == 1, qPrintable(error));
    QCOMPARE(work[0].flags, QStringLiteral("\\Seen"));
    const quint32 before = server.uidValidity("INBOX");
    QVERIFY(before != 0);
    QVERIFY(server.setUidValidity("INBOX", before + 7));
    QCOMPARE(server.uidValidity("INBOX"), before + 7);
}

void TstImap::responses_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("ok");
    // Item kinds are written as A, S, N, L or #; a status response is written as status|code
    // instead.
    QTest::addColumn<QByteArray>("shape");   // kinds of the items, or status/code
    QTest::newRow("list") << QByteArray("* LIST (\\HasNoChildren) \".\" INBOX") << true << QByteArray("A L S A");
    QTest::newRow("list literal") << QByteArray("* LIST () NIL {5}") << true << QByteArray("A L N #");
    QTest::newRow("fetch") << QByteArray("* 12 FETCH (UID 34 BODY[] {120})") << true << QByteArray("A A L");
    QTest::newRow("section") << QByteArray("* 1 FETCH (BODY[HEADER.FIELDS (A B)] {3})") << true << QByteArray("A A L");
    QTest::newRow("status code") << QByteArray("* OK [UIDVALIDITY 3857529045] UIDs valid") << true
                                 << QByteArray("OK|UIDVALIDITY 3857529045");
    QTest::newRow("tagged") << QByteArray("Q7 NO [NONEXISTENT] Mailbox doesn't exist") << true
                            << QByteArray("NO|NONEXISTENT");
    QTest::newRow("unclosed list") << QByteArray("* 1 FETCH (UID 1") << false << QByteArray();
    QTest::newRow("unclosed string") << QByteArray("* LIST () \"/ x") << false << QByteArray();
    // The rejected rows are unbalanced brackets or quotes, a tag with no status, 200 levels of
    // nesting, and a negative literal size.
    QTest::newRow("stray paren") << QByteArray("* SEARCH 1 2)") << false << QByteArray();
    QTest::newRow("tag without status") << QByteArray("Q1 FETCH") << false << QByteArray();
    QTest::newRow("deep") << QByteArray("* X " + QByteArray(200, '(') + QByteArray(200, ')')) << false << QByteArray();
    QTest::newRow("bad literal") << QByteArray("* X {-1}") << false << QByteArray();
}

void TstImap::responses()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, ok);
    QFETCH(QByteArray, shape);
    const auto r = ImapResponse::parse(text);
    QCOMPARE(bool(r), ok);
    if (!r)
        return;
    if (r->isStatus()) {
        QCOMPARE(r->status + '|' + r->code, shape);
        return;
    }
    QByteArray kinds;
    for (const ImapItem &i : r->items) {
        // letters[int(i.kind)] turns kinds 0 to 4 into these letters in this order, so the shapes
        // above depend on that numbering.
        static const char letters[] = {'A', 'S', 'N', 'L', '#'};
        kinds += QByteArray(kinds.isEmpty() ? "" : " ") + letters[int(i.kind)];
    }
    QCOMPARE(kinds, shape);
}

void TstImap::sessionFetchesWhatTheServerHolds_data()
{
    QTest::addColumn<int>("tls");
    QTest::addColumn<bool>("oauth");
    QTest::newRow("implicit TLS, password") << int(ImapSession::Tls::Implicit) << false;
    QTest::newRow("STARTTLS, password") << int(ImapSession::Tls::StartTls) << false;
    QTest::newRow("implicit TLS, XOAUTH2") << int(ImapSession::Tls::Implicit) << true;
}

void TstImap::sessionFetchesWhatTheServerHolds()
{
    QFETCH(int, tls);
    QFETCH(bool, oauth);
    DovecotServer server;
    QVERIFY2(server.started(), qPrintable(server.why()));
    QVERIFY(server.addFolder(QStringLiteral("仕事")));
    // Bytes a line parser could take for protocol: a tagged OK, an untagged
    // BYE, a literal marker at a line's end.
    const QByteArray tricky = "Subject: tricky\r\n\r\nQ5 OK done\r\n* BYE now\r\n{12}\r\n* 1 FETCH (UID 9 BODY[] {3}\r\n";
    // 3 MiB in one message, delivered as already read to give the folder one message of each flag
    // state.
    const QByteArray large = "Subject: large\r\n\r\n" + QByteArray(3 * 1024 * 1024, 'x') + "\r\n";
    QVERIFY(server.deliver(QStringLiteral("仕事"), tricky));
    QVERIFY(server.deliver(QStringLiteral("仕事"), large, true));
    ImapSession::Account a = accountOf(server, ImapSession::Tls(tls));
    if (oauth) {
        // With no password left, the login can only succeed through the XOAUTH2 token.
        a.password.clear();
        a.user = server.oauthUser();
        a.oauthToken = server.token();
    }
    ImapSession s;
    QVERIFY2(s.open(a), qPrintable(s.error()));
    const auto folders = s.folders();
    QVERIFY2(folders, qPrintable(s.error()));
    QStringList names;
    QByteArray wire;
    for (const auto &f : *folders) {
        names << f.name;
        if (f.name == QStringLiteral("仕事"))
            wire = f.wire;
    }
    names.sort();
    QCOMPARE(names, (QStringList{"INBOX", QStringLiteral("仕事")}));
    const auto examined = s.examine(wire);
    QVERIFY2(examined, qPrintable(s.error()));
    QCOMPARE(examined->uidValidity, server.uidValidity(QStringLiteral("仕事")));
    // 0 and an empty date ask for every UID in the folder.
    const auto uids = s.searchUids(0, {});
    QVERIFY2(uids && uids->size() == 2, qPrintable(s.error()));
    QCOMPARE(s.searchUids(uids->last(), {})->size(), 0);   // "N:*" when nothing is above N
    QList<QByteArray> got;
    QList<ImapSession::Missing> missing;
    // Both messages must come back byte for byte, and none reported as missing.
    QVERIFY2(s.fetch(*uids, [&](quint32, QByteArray &&bytes, const QDateTime &at) { got << bytes; return at.isValid(); }, &missing),
             qPrintable(s.error()));
    QCOMPARE(got.size(), 2);
    QVERIFY(missing.isEmpty());
    QVERIFY(got.contains(tricky));
    QVERIFY(got.contains(large));
    s.close();
    // Fetching read nothing: the unread message is unread still.
    const auto listed = server.list(QStringLiteral("仕事"));
    QCOMPARE(listed.size(), 2);
    QStringList flags{listed[0].flags, listed[1].flags};
    flags.sort();
    // One unread, one \Seen, as delivered.
    QCOMPARE(flags, (QStringList{QString(), "\\Seen"}));
}

void TstImap::sessionRefusals_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<int>("failure");
    QTest::addColumn<QString>("said");
    QTest::newRow("certificate for another name") << "other-name" << int(ImapSession::Failure::Certificate)
                                                  << "subject name";
    QTest::newRow("no CA file") << "no-ca" << int(ImapSession::Failure::Certificate) << "certificate";
    QTest::newRow("wrong password") << "password" << int(ImapSession::Failure::Login) << QStringLiteral("ログイン");
    QTest::newRow("unknown host") << "host" << int(ImapSession::Failure::Resolve) << QStringLiteral("見つかりません");
    QTest::newRow("no STARTTLS") << "plain" << int(ImapSession::Failure::NoStartTls) << "STARTTLS";
    // A host containing a path is refused as a usage failure before any other check applies.
    QTest::newRow("host with a path") << "usage" << int(ImapSession::Failure::Usage) << QStringLiteral("サーバー名");
}

void TstImap::sessionRefusals()
{
    QFETCH(QString, what);
    QFETCH(int, failure);
    QFETCH(QString, said);
    DovecotServer::Options o;
    if (what == "other-name")
        o.certName = "imap.other.example";
    if (what == "plain")
        o.tls = false;
    DovecotServer server(o);
    QVERIFY2(server.started(), qPrintable(server.why()));
    // The "plain" server has no TLS, so STARTTLS is asked of it and refused.
    ImapSession::Account a = accountOf(server, what == "plain" ? ImapSession::Tls::StartTls : ImapSession::Tls::Implicit);
    if (what == "no-ca")
        a.caFile.clear();
    if (what == "password")
        a.password = "wrong";
    if (what == "host")
        a.host = "no-such-host.invalid";
    if (what == "usage")
        a.host = "127.0.0.1/x";
    ImapSession s;
    QVERIFY(!s.open(a));
    QCOMPARE(int(s.failure()), failure);
    // Each row checks the kind of failure and a fragment of the error text.
    QVERIFY2(s.error().contains(said), qPrintable(s.error()));
}

void TstImap::accountArchivedWholeThenIncrementally()
{
    DovecotServer server;
    QVERIFY2(server.started(), qPrintable(server.why()));
    const QString work = QStringLiteral("仕事"), archive = QStringLiteral("Archive");
    QVERIFY(server.addFolder(work));
    QVERIFY(server.addFolder(archive));
    QSet<QByteArray> unique;
    // unique collects distinct bytes, so the same message put into two folders counts once.
    auto put = [&](const QString &folder, const QByteArray &bytes, bool seen = false) {
        QVERIFY(server.deliver(folder, bytes, seen));
        unique.insert(bytes);
    };
    for (int i = 0; i < 12; ++i)
        put("INBOX", mail("in" + QByteArray::number(i), i), i % 3 == 0);
    // Large: megabytes of body, more than any buffer holds at once.
    put("INBOX", mail("large", 99, 120000));
    for (int i = 0; i < 6; ++i)
        put(work, mail("work" + QByteArray::number(i), 100 + i));
    // The same messages in two folders: stored once.
    put(work, mail("in1", 1));
    put(work, mail("in2", 2), true);
    put(archive, mail(QByteArray(), 200));   // no Message-ID: an identifier its bytes give
    put(archive, mail("arch", 201));
    QMap<QString, QList<DovecotServer::Listed>> before;
    // Flags before the run, to compare with after it.
    for (const QString &f : {QStringLiteral("INBOX"), work, archive})
        before[f] = server.list(f);

    TestEnv env;
    const QString db = StoreFixture::createForHome(env);
    const QString secret = secretFileIn(env, server.password());
    TestEnv::CliRun r = env.runCli(archiveArgs(server, db, secret), 240000);
    QVERIFY2(r.code == 0, r.out + r.err);
    QJsonObject doc = QJsonDocument::fromJson(r.out).object();
    // 12 + 1 in INBOX, 6 in the work folder, 2 in Archive: 21 new in all, with the two duplicates
    // not counted.
    QCOMPARE(doc["new"].toInt(), unique.size());
    QCOMPARE(doc["failed"].toInt(), 0);
    QCOMPARE(folderOf(doc, "INBOX")["new"].toInt(), 13);
    QCOMPARE(folderOf(doc, work)["new"].toInt(), 6);
    QCOMPARE(folderOf(doc, work)["unchanged"].toInt(), 2);
    QCOMPARE(folderOf(doc, archive)["new"].toInt(), 2);
    // Every message once, with the server's bytes.
    int rows = 0;
    QMap<QString, QByteArray> byName;
    // byName maps each stored row to its bytes; the set of bytes must equal what was delivered.
    StoreFixture::digest(db, &rows, &byName);
    const QList<QByteArray> files = byName.values();
    QCOMPARE(rows, unique.size());
    QCOMPARE(QSet<QByteArray>(files.begin(), files.end()), unique);
    // Nothing read on the server: its flags are as they were.
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        const auto now = server.list(it.key());
        QCOMPARE(now.size(), it.value().size());
        for (int i = 0; i < now.size(); ++i)
            QCOMPARE(now[i].flags, it.value()[i].flags);
    }

    // Nothing new: nothing fetched.
    r = env.runCli(archiveArgs(server, db, secret), 240000);
    QVERIFY2(r.code == 0, r.out + r.err);
    doc = QJsonDocument::fromJson(r.out).object();
    QCOMPARE(doc["new"].toInt() + doc["unchanged"].toInt() + doc["replaced"].toInt(), 0);

    // New mail between runs is all the next run fetches.
    put("INBOX", mail("later1", 300));
    put("INBOX", mail("later2", 301));
    put(work, mail("later3", 302));
    // A plain name plus a wildcard picks exactly two folders; "仕*" matches the work folder.
    r = env.runCli(archiveArgs(server, db, secret, {"--folder", "INBOX", "--folder", QStringLiteral("仕*")}), 240000);
    QVERIFY2(r.code == 0, r.out + r.err);
    doc = QJsonDocument::fromJson(r.out).object();
    QCOMPARE(doc["folders"].toArray().size(), 2);
    QCOMPARE(folderOf(doc, "INBOX")["new"].toInt(), 2);
    QCOMPARE(folderOf(doc, work)["new"].toInt(), 1);
    QCOMPARE(doc["unchanged"].toInt(), 0);
    StoreFixture::digest(db, &rows);
    // unique now also holds the three later messages, 24 in all.
    QCOMPARE(rows, unique.size());
}

void TstImap::killedRunEndsWithTheRowsOfAWholeRun_data()
{
    QTest::addColumn<bool>("serverStops");
    QTest::addColumn<int>("sig");
    QTest::newRow("run killed with SIGKILL") << false << int(SIGKILL);
    QTest::newRow("run ended with SIGTERM") << false << int(SIGTERM);
    // 0 sends no signal: the server is stopped instead.
    QTest::newRow("server stopped and started again") << true << 0;
}

void TstImap::killedRunEndsWithTheRowsOfAWholeRun()
{
    QFETCH(bool, serverStops);
    QFETCH(int, sig);
    DovecotServer server;
    QVERIFY2(server.started(), qPrintable(server.why()));
    // 1500 messages in batches of 20 is far more than one batch, so a half-way point exists to
    // catch.
    const int count = 1500;
    // A server that stops must find data still to send: more than the sockets' buffers hold.
    for (int i = 0; i < count; ++i)
        QVERIFY(server.deliver("INBOX", mail("k" + QByteArray::number(i), i, serverStops ? 1000 : 20)));
    TestEnv env;
    const QString db = StoreFixture::createForHome(env);
    const QString whole = env.root() + "/whole.fdb";
    StoreFixture::create(whole);
    const QString secret = secretFileIn(env, server.password());

    TestEnv::CliProcess run(env);
    run.start(archiveArgs(server, db, secret, {"--batch", "20"}));
    // Killed once its first batches are committed (the state says so).
    const QString state = db + ".imap-state.json";
    QElapsedTimer clock;
    clock.start();
    quint32 mark = 0;
    // Re-reads the state file every 5 ms, for up to 120 s, until INBOX's mark reaches 100 (at
    // least five batches committed) or the run ends by itself.
    while (clock.elapsed() < 120000 && run.state() == QProcess::Running) {
        const QJsonObject accounts = QJsonDocument::fromJson(TestEnv::readFile(state)).object()["accounts"].toObject();
        for (const QJsonValue &a : accounts)
            mark = quint32(a.toObject()["folders"].toObject()["INBOX"].toObject()["highestUid"].toInteger());
        if (mark >= 100)
            break;
        QTest::qWait(5);
    }
    if (serverStops) {
        // The connection drops under the run: it connects again while the
        // server is still there, and fails once it is gone; what it
        // committed stays either way.
        QVERIFY(server.stop());
        // Exit code 1 or 0 are both accepted, since the run may finish before the server is fully
        // gone.
        const TestEnv::CliRun cut = run.finish(60000);
        QVERIFY2(cut.code == 1 || cut.code == 0, cut.out + cut.err + server.log().right(3000));
        QVERIFY2(server.start(), qPrintable(server.why()));
        // The mark is read again after the run ends, because it may have advanced after
        // reconnecting.
        const QJsonObject accounts = QJsonDocument::fromJson(TestEnv::readFile(state)).object()["accounts"].toObject();
        for (const QJsonValue &a : accounts)
            mark = quint32(a.toObject()["folders"].toObject()["INBOX"].toObject()["highestUid"].toInteger());
    } else {
        QVERIFY(run.signal(sig));
        const TestEnv::CliRun ended = run.finish(30000);
        // SIGTERM: the run winds up by itself, giving up its open batch.
        if (sig == SIGTERM)
            QVERIFY2(ended.code == 143 || ended.code == 0, ended.out + ended.err);
    }
    // The comparison below means nothing if the run was caught before its first commit or after it
    // had finished.
    if (mark == 0 || (mark >= quint32(count) && !serverStops))
        QSKIP("the run was not caught half way");
    int rows = 0;
    StoreFixture::digest(db, &rows);
    // Every UID up to the mark is stored, so rows reach at least mark; unless the server was
    // stopped, the run ended before all 1500.
    QVERIFY2(rows >= int(mark) && (rows < count || serverStops), qPrintable(QString::number(rows)));
    qInfo("killed with %d of %d messages stored", rows, count);

    // The resumed run uses the same store and state, so it starts from the mark.
    TestEnv::CliRun r = env.runCli(archiveArgs(server, db, secret, {"--batch", "20"}), 240000);
    QVERIFY2(r.code == 0, r.out + r.err);
    const QJsonObject doc = QJsonDocument::fromJson(r.out).object();
    // Only what the killed run had not committed is fetched again.
    QVERIFY2(doc["new"].toInt() + doc["unchanged"].toInt() <= count - int(mark), r.out.constData());
    r = env.runCli(archiveArgs(server, whole, secret), 240000);
    QVERIFY2(r.code == 0, r.out + r.err);
    int wholeRows = 0;
    // A separate store filled by one uninterrupted run must digest to the same result as the
    // interrupted one.
    QCOMPARE(StoreFixture::digest(db, &rows), StoreFixture::digest(whole, &wholeRows));
    QCOMPARE(rows, count);
    QCOMPARE(wholeRows, count);
}

void TstImap::changedUidValidityNeitherLosesNorDoubles()
{
    DovecotServer server;
    QVERIFY2(server.started(), qPrintable(server.why()));
    for (int i = 0; i < 8; ++i)
        QVERIFY(server.deliver("INBOX", mail("v" + QByteArray::number(i), i)));
    TestEnv env;
    const QString db = StoreFixture::createForHome(env);
    const QString secret = secretFileIn(env, server.password());
    TestEnv::CliRun r = env.runCli(archiveArgs(server, db, secret), 240000);
    QVERIFY2(r.code == 0, r.out + r.err);
    int rows = 0;
    const QByteArray first = StoreFixture::digest(db, &rows);
    QCOMPARE(rows, 8);

    // The server renumbers the folder; a message arrives meanwhile.
    QVERIFY(server.setUidValidity("INBOX", server.uidValidity("INBOX") + 1000));
    QVERIFY(server.deliver("INBOX", mail("v-new", 50)));
    r = env.runCli(archiveArgs(server, db, secret), 240000);
    QVERIFY2(r.code == 0, r.out + r.err);
    QJsonObject doc = QJsonDocument::fromJson(r.out).object();
    QVERIFY(folderOf(doc, "INBOX")["refetched"].toBool());
    // All nine are fetched again; eight are recognised as stored and only the new one is added.
    QCOMPARE(folderOf(doc, "INBOX")["new"].toInt(), 1);
    QCOMPARE(folderOf(doc, "INBOX")["unchanged"].toInt(), 8);
    StoreFixture::digest(db, &rows);
    QCOMPARE(rows, 9);
    // And the run after goes on from the new numbering.
    r = env.runCli(archiveArgs(server, db, secret), 240000);
    doc = QJsonDocument::fromJson(r.out).object();
    // The state now holds the new UIDVALIDITY, so this run starts from its mark and fetches
    // nothing.
    QVERIFY(!folderOf(doc, "INBOX")["refetched"].toBool());
    QCOMPARE(doc["new"].toInt() + doc["unchanged"].toInt(), 0);
    Q_UNUSED(first);
}

void TstImap::messageTheServerCannotReturnIsFetchedNextTime()
{
    DovecotServer server;
    QVERIFY2(server.started(), qPrintable(server.why()));
    QString unreadable;
    QVERIFY(server.deliver("INBOX", mail("u1", 1), true));
    QVERIFY(server.deliver("INBOX", mail("u2", 2), true, &unreadable));
    QVERIFY(server.deliver("INBOX", mail("u3", 3), true));
    // The server cannot read the file behind the second message.
    QVERIFY(QFile::setPermissions(unreadable, {}));
    TestEnv env;
    const QString db = StoreFixture::createForHome(env);
    const QString secret = secretFileIn(env, server.password());
    TestEnv::CliRun r = env.runCli(archiveArgs(server, db, secret), 240000);
    // One failed message makes the run exit with 1, while the other two are still stored.
    QVERIFY2(r.code == 1, r.out + r.err);
    QJsonObject doc = QJsonDocument::fromJson(r.out).object();
    QVERIFY2(folderOf(doc, "INBOX")["new"].toInt() == 2, r.out + r.err + server.log().right(2000));
    QCOMPARE(folderOf(doc, "INBOX")["failed"].toInt(), 1);
    const QJsonObject problem = folderOf(doc, "INBOX")["problems"].toArray().first().toObject();
    QCOMPARE(problem["uid"].toInt(), 2);
    QVERIFY2(problem["reason"].toString().contains("server did not return"), r.out.constData());
    int rows = 0;
    StoreFixture::digest(db, &rows);
    QCOMPARE(rows, 2);
    // Readable again: the next run fetches it, the one after it is found stored.
    QVERIFY(QFile::setPermissions(unreadable, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    r = env.runCli(archiveArgs(server, db, secret), 240000);
    QVERIFY2(r.code == 0, r.out + r.err);
    doc = QJsonDocument::fromJson(r.out).object();
    QCOMPARE(folderOf(doc, "INBOX")["new"].toInt(), 1);
    // The mark could not pass UID 2, so this run fetches 2 as new and 3 again, which is found
    // already stored.
    QCOMPARE(folderOf(doc, "INBOX")["unchanged"].toInt(), 1);
    StoreFixture::digest(db, &rows);
    QCOMPARE(rows, 3);
}

void TstImap::folderDeletedDuringTheRunFailsAlone()
{
    DovecotServer server;
    QVERIFY2(server.started(), qPrintable(server.why()));
    // INBOX comes first and takes a while; "Gone" is deleted meanwhile, "Kept" stays.
    const int count = 1500;
    for (int i = 0; i < count; ++i)
        QVERIFY(server.deliver("INBOX", mail("g" + QByteArray::number(i), i, 20)));
    QVERIFY(server.addFolder("Gone"));
    QVERIFY(server.addFolder("Kept"));
    QVERIFY(server.deliver("Gone", mail("gone1", 1)));
    QVERIFY(server.deliver("Kept", mail("kept1", 2)));
    TestEnv env;
    const QString db = StoreFixture::createForHome(env);
    const QString secret = secretFileIn(env, server.password());
    TestEnv::CliProcess run(env);
    run.start(archiveArgs(server, db, secret, {"--batch", "20"}));
    const QString state = db + ".imap-state.json";
    QElapsedTimer clock;
    clock.start();
    // Waits until some folder mark is in the state, that is, until the first batch of INBOX is
    // committed.
    while (clock.elapsed() < 120000 && run.state() == QProcess::Running &&
           !TestEnv::readFile(state).contains("highestUid"))
        QTest::qWait(5);
    QVERIFY(server.deleteFolder("Gone"));
    const TestEnv::CliRun r = run.finish(240000);
    const QJsonObject doc = QJsonDocument::fromJson(r.out).object();
    // If the run had already archived Gone before the delete, the case proves nothing and is
    // skipped.
    if (folderOf(doc, "Gone")["new"].toInt() == 1)
        QSKIP("the run reached the folder before it was deleted");
    // One folder failing makes the exit code 1, while INBOX and Kept are still archived in full.
    QVERIFY2(r.code == 1, r.out + r.err);
    QVERIFY2(!folderOf(doc, "Gone")["error"].toString().isEmpty(), r.out.constData());
    QCOMPARE(folderOf(doc, "INBOX")["new"].toInt(), count);
    QCOMPARE(folderOf(doc, "Kept")["new"].toInt(), 1);
    int rows = 0;
    StoreFixture::digest(db, &rows);
    // Every INBOX message plus the one in Kept.
    QCOMPARE(rows, count + 1);
}

void TstImap::sinceLeavesOlderMailForALaterRun()
{
    DovecotServer server;
    QVERIFY2(server.started(), qPrintable(server.why()));
    QString old;
    QVERIFY(server.deliver("INBOX", mail("s-old", 1), true, &old));
    // Dovecot takes a Maildir message's delivery (INTERNALDATE) from its file's time.
    QFile f(old);
    QVERIFY(f.open(QIODevice::ReadWrite));
    // A modification time in 2020 dates this message before the --since date used below.
    QVERIFY(f.setFileTime(QDateTime(QDate(2020, 1, 1), QTime(9, 0)), QFileDevice::FileModificationTime));
    f.close();
    QVERIFY(server.deliver("INBOX", mail("s-new", 2)));
    TestEnv env;
    const QString db = StoreFixture::createForHome(env);
    const QString secret = secretFileIn(env, server.password());
    TestEnv::CliRun r = env.runCli(archiveArgs(server, db, secret, {"--since", "2025/01/01"}), 240000);
    QVERIFY2(r.code == 0, r.out + r.err);
    // Only the newer message is taken.
    QCOMPARE(QJsonDocument::fromJson(r.out).object()["new"].toInt(), 1);
    // A run without --since also takes what the first left behind.
    r = env.runCli(archiveArgs(server, db, secret), 240000);
    QVERIFY2(r.code == 0, r.out + r.err);
    const QJsonObject doc = QJsonDocument::fromJson(r.out).object();
    // An earlier --since than the first run's is not covered by the state, so the folder is
    // fetched again: one new, one found stored.
    QCOMPARE(doc["new"].toInt(), 1);
    QCOMPARE(doc["unchanged"].toInt(), 1);
    int rows = 0;
    StoreFixture::digest(db, &rows);
    QCOMPARE(rows, 2);
}

void TstImap::messagesWithoutAMailHeaderAreStored()
{
    // What a server holds is mail, whatever its header says: no header at
    // all, or only a field no standard names. Dated by the server's delivery.
    DovecotServer server;
    QVERIFY2(server.started(), qPrintable(server.why()));
    const QList<QByteArray> held = {"Just a note someone filed, no header at all.\r\nSecond line.\r\n",
                                    "X-Scanner-Note: clean\r\n\r\n" + QByteArray("本文だけ") + "\r\n"};
    const QDateTime delivered(QDate(2024, 3, 5), QTime(12, 0), QTimeZone::utc());
    for (const QByteArray &bytes : held) {
        QString file;
        QVERIFY(server.deliver("INBOX", bytes, true, &file));
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadWrite));
        // Both messages get the same delivery time, which is the only date they have.
        QVERIFY(f.setFileTime(delivered, QFileDevice::FileModificationTime));
    }
    TestEnv env;
    const QString db = StoreFixture::createForHome(env);
    const QString secret = secretFileIn(env, server.password());
    TestEnv::CliRun r = env.runCli(archiveArgs(server, db, secret), 240000);
    QVERIFY2(r.code == 0, r.out + r.err);
    QJsonObject doc = QJsonDocument::fromJson(r.out).object();
    QCOMPARE(doc["new"].toInt(), held.size());
    QCOMPARE(doc["failed"].toInt(), 0);
    int rows = 0;
    QMap<QString, QByteArray> byName;
    StoreFixture::digest(db, &rows, &byName);
    QCOMPARE(rows, held.size());
    const QList<QByteArray> stored = byName.values();
    QCOMPARE(QSet<QByteArray>(stored.begin(), stored.end()), QSet<QByteArray>(held.begin(), held.end()));
    {
        TDm_Ldb dm;
        dm.ApplyConnectionSettings(QString(), db);
        QVERIFY(dm.open());
        QSqlQuery q(dm.database());
        QVERIFY(q.exec("select Message_Date from Message_IdxTbl"));
        // Stored dates are compared in local time, so the check holds in any time zone.
        while (q.next())
            QCOMPARE(q.value(0).toDateTime().date(), delivered.toLocalTime().date());
    }
    // Nothing is left behind for the next run.
    r = env.runCli(archiveArgs(server, db, secret), 240000);
    QVERIFY2(r.code == 0, r.out + r.err);
    doc = QJsonDocument::fromJson(r.out).object();
    // Not even a failure: both messages left nothing to retry.
    QCOMPARE(doc["new"].toInt() + doc["unchanged"].toInt() + doc["failed"].toInt(), 0);
}

void TstImap::refusedRunsStoreNothing_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("said");
    QTest::newRow("certificate for another name") << "other-name" << 1 << "no alternative certificate subject name";
    QTest::newRow("wrong password") << "password" << 1 << QStringLiteral("ログインできません");
    QTest::newRow("unknown host") << "host" << 1 << QStringLiteral("見つかりません");
    QTest::newRow("password command fails") << "command" << 1 << "password command failed";
    // Exit 2 is for usage refusals; exit 1 is for the others.
    QTest::newRow("password on the command line") << "inline" << 2 << "no password on the command line";
    QTest::newRow("no secret at all") << "none" << 2 << "needs one of";
}

void TstImap::refusedRunsStoreNothing()
{
    QFETCH(QString, what);
    QFETCH(int, code);
    QFETCH(QString, said);
    DovecotServer::Options o;
    if (what == "other-name")
        o.certName = "imap.other.example";
    DovecotServer server(o);
    QVERIFY2(server.started(), qPrintable(server.why()));
    QVERIFY(server.deliver("INBOX", mail("r1", 1)));
    TestEnv env;
    const QString db = StoreFixture::createForHome(env);
    // The "password" row writes a wrong password to the file instead of passing one.
    const QString secret = secretFileIn(env, what == "password" ? QStringLiteral("wrong") : server.password());
    QStringList args = archiveArgs(server, db, secret);
    if (what == "host")
        args[args.indexOf("--host") + 1] = "no-such-host.invalid";
    if (what == "command")
        args[args.indexOf("--password-command") + 1] = "exit 3";
    if (what == "inline")
        args << "--password" << server.password();
    if (what == "none")
        args.remove(args.indexOf("--password-command"), 2);
    const TestEnv::CliRun r = env.runCli(args, 120000);
    QCOMPARE(r.code, code);
    QVERIFY2(QString::fromUtf8(r.err).contains(said), r.err.constData());
    // Starts at -1, so the check below also shows that digest set it.
    int rows = -1;
    StoreFixture::digest(db, &rows);
    QCOMPARE(rows, 0);
    // A refused run leaves no state file beside the store.
    QVERIFY(!QFile::exists(db + ".imap-state.json"));
}

// Which folders a run copies: the patterns or names given, else all; never
// one that cannot be opened; INBOX first, then by name.
void TstImap::foldersChosen_data()
{
    QTest::addColumn<QStringList>("patterns");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("chosen");
    QTest::newRow("all") << QStringList() << QStringList() << QStringList{"INBOX", "Archive", "Archive/2024", "Sent"};
    QTest::newRow("a pattern") << QStringList{"Archive*"} << QStringList() << QStringList{"Archive", "Archive/2024"};
    QTest::newRow("a name exactly") << QStringList() << QStringList{"Archive"} << QStringList{"Archive"};
    QTest::newRow("both") << QStringList{"S?nt"} << QStringList{"INBOX"} << QStringList{"INBOX", "Sent"};
    QTest::newRow("a parent that cannot be opened") << QStringList{"Parent*"} << QStringList() << QStringList();
    QTest::newRow("nothing matches") << QStringList{"Nowhere"} << QStringList() << QStringList();
}

void TstImap::foldersChosen()
{
    QFETCH(QStringList, patterns);
    QFETCH(QStringList, names);
    QFETCH(QStringList, chosen);
    // Listed out of order and with Parent not openable, so the expected rows show both the sorting
    // and the dropping.
    const QList<ImapSession::Folder> folders{{"Sent", "Sent", '/', true},
                                             {"Parent", "Parent", '/', false},
                                             {"Archive/2024", "Archive/2024", '/', true},
                                             {"INBOX", "INBOX", '/', true},
                                             {"Archive", "Archive", '/', true}};
    QStringList got;
    for (const ImapSession::Folder &f : chooseImapFolders(folders, patterns, names))
        got << f.name;
    // "Archive*" also matches Archive/2024, so the pattern crosses the delimiter; "S?nt" matches
    // Sent with one character in place of the ?.
    QCOMPARE(got, chosen);
}

// The state file: a folder's mark moves only over UIDs stored or gone, a
// changed UIDVALIDITY or an earlier --since fetches the folder again, the
// other folders keep their marks, and one run holds the file at a time.
void TstImap::stateKeepsMarksThatCoverWhatIsStored()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("store.fdb.imap-state.json");
    {
        ImapArchiveState state(path, "u@host:993");
        // The first lock holds the file, so a second object for the same file cannot lock it.
        QVERIFY(state.lock());
        ImapArchiveState second(path, "u@host:993");
        QVERIFY(!second.lock());
        state.load();
        // A folder with no saved mark starts at 0 without being marked as refetched.
        QCOMPARE(state.startOf("INBOX", 7, {}).mark, 0u);
        QVERIFY(!state.startOf("INBOX", 7, {}).refetched);
        ImapUidMark mark;
        const QList<quint32> uids{3, 5, 8, 9};
        mark.stored(5);
        // 5 is stored but 3, below it, is not, so the mark cannot move.
        QCOMPARE(mark.advance(uids, {}, 0), 0u);   // 3 is not stored yet
        mark.stored(3);
        QCOMPARE(mark.advance(uids, {}, 0), 5u);
        mark.stored(9);
        // With 8 gone from the server, the mark passes it to 9.
        QCOMPARE(mark.advance(uids, {8}, 0), 9u);   // 8 was deleted meanwhile
        ImapUidMark other;
        QCOMPARE(other.advance({12}, {}, 10), 10u);   // never below where the run began
        // Written with --since 2024-01-01, which later startOf calls compare against.
        QVERIFY(state.write({{"INBOX", 7, 9}, {"Sent", 2, 10}}, QDate(2024, 1, 1)));
    }
    // The file is unreadable to group and others.
    QCOMPARE(QFileInfo(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
    // The scope above has ended, so its lock is released and this one succeeds.
    ImapArchiveState state(path, "u@host:993");
    QVERIFY(state.lock());
    state.load();
    QCOMPARE(state.startOf("INBOX", 7, QDate(2024, 1, 1)).mark, 9u);
    QCOMPARE(state.startOf("INBOX", 7, QDate(2025, 1, 1)).mark, 9u);   // a later --since is covered
    QVERIFY(state.startOf("INBOX", 7, QDate(2023, 1, 1)).refetched);   // an earlier one is not
    QVERIFY(state.startOf("INBOX", 7, {}).refetched);                  // nor all mail
    QVERIFY(state.startOf("INBOX", 8, QDate(2024, 1, 1)).refetched);   // a new UIDVALIDITY
    // This write names only INBOX; Sent keeps its earlier mark.
    QVERIFY(state.write({{"INBOX", 7, 12}}, QDate(2024, 1, 1)));
    state.load();
    QCOMPARE(state.startOf("INBOX", 7, QDate(2024, 1, 1)).mark, 12u);
    QCOMPARE(state.startOf("Sent", 2, QDate(2024, 1, 1)).mark, 10u);   // kept
    // Another account's folders are its own.
    ImapArchiveState other(path, "v@host:993");
    other.load();
    // Marks are kept per account, so the same folder and UIDVALIDITY under another account start
    // from 0.
    QCOMPARE(other.startOf("INBOX", 7, {}).mark, 0u);
}

QTEST_GUILESS_MAIN(TstImap)
// A message whose inline OpenPGP body GnuPG cannot open without asking is
// stored as it came, and the run's summary says which one, as an import does.
void TstImap::partsNotReadAreCounted()
{
    GpgHome home;
    QVERIFY2(home.ok(), qPrintable(home.error()));
    DovecotServer server;
    QVERIFY2(server.started(), qPrintable(server.why()));
    // Encrypted to a key this home does not hold, so GnuPG cannot decrypt it without a key it
    // lacks.
    const QByteArray armour = GpgHome::encryptForSomeoneElse("not for us");
    const QByteArray secret = "Message-ID: <pgp1@example.jp>\r\nDate: Thu, 10 Dec 2026 09:00:00 +0900\r\n"
                              "From: a@example.jp\r\nSubject: secret\r\nContent-Type: multipart/mixed; boundary=b1\r\n\r\n"
                              "--b1\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\nHello,\r\n\r\n" + armour +
                              "\r\n--b1--\r\n";
    const QByteArray plain = "Message-ID: <plain1@example.jp>\r\nDate: Thu, 10 Dec 2026 10:00:00 +0900\r\n"
                             "From: a@example.jp\r\nSubject: plain\r\n\r\nHello\r\n";
    // A .doc that is no Word file: stored, found by its other words, and said.
    const QByteArray document = "Message-ID: <doc1@example.jp>\r\nDate: Thu, 10 Dec 2026 11:00:00 +0900\r\n"
                                "From: a@example.jp\r\nSubject: doc\r\nMIME-Version: 1.0\r\n"
                                "Content-Type: multipart/mixed; boundary=b2\r\n\r\n"
                                "--b2\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\nSee the report.\r\n"
                                "--b2\r\nContent-Type: application/msword; name=report.doc\r\n"
                                "Content-Disposition: attachment; filename=report.doc\r\n"
                                "Content-Transfer-Encoding: base64\r\n\r\n" +
                                QByteArray("not a compound file at all").toBase64() + "\r\n--b2--\r\n";
    // Delivery order gives UIDs 1, 2 and 3 to the plain, encrypted and .doc messages, which the
    // uid checks below expect.
    QVERIFY(server.deliver("INBOX", plain));
    QVERIFY(server.deliver("INBOX", secret));
    QVERIFY(server.deliver("INBOX", document));
    TestEnv env;
    const QString db = StoreFixture::createForHome(env);
    const QString secretFile = secretFileIn(env, server.password());
    TestEnv::CliRun r = env.runCli(archiveArgs(server, db, secretFile), 240000);
    // Parts that could not be read do not fail the run.
    QVERIFY2(r.code == 0, r.out + r.err);
    const QJsonObject doc = QJsonDocument::fromJson(r.out).object();
    QCOMPARE(doc["new"].toInt(), 3);
    // Each summary counts one message, and the folder's lists name it with its UID and reason.
    QCOMPARE(doc["notDecrypted"].toInt(), 1);
    QCOMPARE(doc["textsNotRead"].toInt(), 1);
    const QJsonArray folders = doc["folders"].toArray();
    QCOMPARE(folders.size(), 1);
    const QJsonArray rows = folders[0]["notDecryptedMessages"].toArray();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0]["uid"].toInt(), 2);
    QVERIFY2(rows[0]["reason"].toString().contains("no secret key", Qt::CaseInsensitive), r.out.constData());
    const QJsonArray unread = folders[0]["textsNotRead"].toArray();
    QCOMPARE(unread.size(), 1);
    QCOMPARE(unread[0]["uid"].toInt(), 3);
    QVERIFY2(unread[0]["parts"].toArray().first().toString().contains("report.doc"), r.out.constData());
}

#include "tst_imap.moc"
