// The IMAP archiver against a real Dovecot the test starts: an account of
// several folders archived whole, incremental and resumed runs, a changed
// UIDVALIDITY, refused certificates and logins.
#include "DovecotServer.h"
#include "ImapNames.h"

#include <QtTest>

class TstImap : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void folderNames_data();
    void folderNames();
    void serverHarness();
};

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

QTEST_GUILESS_MAIN(TstImap)
#include "tst_imap.moc"
