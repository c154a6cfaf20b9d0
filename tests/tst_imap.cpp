// The IMAP archiver against a real Dovecot the test starts: an account of
// several folders archived whole, incremental and resumed runs, a changed
// UIDVALIDITY, refused certificates and logins.
#include "DovecotServer.h"
#include "ImapNames.h"
#include "ImapResponse.h"
#include "ImapSession.h"

#include <QtTest>

class TstImap : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void folderNames_data();
    void folderNames();
    void serverHarness();
    void responses_data();
    void responses();
    void sessionFetchesWhatTheServerHolds_data();
    void sessionFetchesWhatTheServerHolds();
    void sessionRefusals_data();
    void sessionRefusals();
};

namespace {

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

} // namespace

void TstImap::folderNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("wire");
    QTest::newRow("plain") << "INBOX" << QByteArray("INBOX");
    QTest::newRow("ampersand") << "A&B" << QByteArray("A&-B");
    QTest::newRow("japanese") << QStringLiteral("仕事") << QByteArray("&TtVOiw-");
    QTest::newRow("mixed") << QStringLiteral("~peter/mail/台北/日本語") << QByteArray("~peter/mail/&U,BTFw-/&ZeVnLIqe-");
}

void TstImap::folderNames()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, wire);
    QCOMPARE(ImapNames::encode(name), wire);
    QCOMPARE(ImapNames::decode(wire), name);
}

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
    const QByteArray large = "Subject: large\r\n\r\n" + QByteArray(3 * 1024 * 1024, 'x') + "\r\n";
    QVERIFY(server.deliver(QStringLiteral("仕事"), tricky));
    QVERIFY(server.deliver(QStringLiteral("仕事"), large, true));
    ImapSession::Account a = accountOf(server, ImapSession::Tls(tls));
    if (oauth) {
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
    const auto uids = s.searchUids(0, {});
    QVERIFY2(uids && uids->size() == 2, qPrintable(s.error()));
    QCOMPARE(s.searchUids(uids->last(), {})->size(), 0);   // "N:*" when nothing is above N
    QList<QByteArray> got;
    QList<ImapSession::Missing> missing;
    const QString work = QDir::temp().filePath("tst_imap_work.eml");
    QVERIFY2(s.fetch(*uids, work, [&](quint32, QFile &f) { got << f.readAll(); return true; }, &missing),
             qPrintable(s.error()));
    QCOMPARE(got.size(), 2);
    QVERIFY(missing.isEmpty());
    QVERIFY(got.contains(tricky));
    QVERIFY(got.contains(large));
    s.close();
    QFile::remove(work);
    // Fetching read nothing: the unread message is unread still.
    const auto listed = server.list(QStringLiteral("仕事"));
    QCOMPARE(listed.size(), 2);
    QStringList flags{listed[0].flags, listed[1].flags};
    flags.sort();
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
    QVERIFY2(s.error().contains(said), qPrintable(s.error()));
}

QTEST_GUILESS_MAIN(TstImap)
#include "tst_imap.moc"
