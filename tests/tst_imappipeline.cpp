// The IMAP archive's pipeline against a real Dovecot the test starts: the
// connection is read ahead of the store, into the next folder while the last
// one's messages are registered. What it reads ahead must never count as
// stored: a run stopped then, or meeting a folder that cannot be read, leaves
// the state so the next run stores exactly the rest.
#include "DovecotServer.h"
#include "ImapArchive.h"
#include "ImapArchiveState.h"
#include "ParameterTable.h"
#include "StoreFixture.h"
#include "TDm_Ldb.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <atomic>

#include <QtTest>

class TstImapPipeline : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void stopWhileTheNextFolderComesInStoresExactlyTheRestNextTime();
    void folderThatFailsWhileTheLastIsRegisteredCostsOnlyItself();
};

namespace {

QByteArray mail(const QByteArray &id, int n)
{
    return "Message-Id: <" + id + "@example.jp>\r\nDate: Thu, 10 Dec 2026 10:" + QByteArray::number(10 + n / 50 % 50) +
           ":" + QByteArray::number(10 + n % 50) +
           " +0900\r\nFrom: =?UTF-8?B?5bGx55Sw?= <yamada@example.jp>\r\nSubject: pipeline " + id +
           "\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n本文の行\r\n";
}

// An archive of the test's server into its own store, run in this process.
struct Run
{
    QTemporaryDir dir;
    QString db = dir.filePath(QStringLiteral("pipeline.fdb"));
    TDm_Ldb dm;
    ParameterTable params;
    ImapArchive::Options options;

    explicit Run(const DovecotServer &server)
    {
        StoreFixture::create(db);
        dm.ApplyConnectionSettings(QString(), db);
        dm.open();
        options.account = {server.host(), server.imapsPort(), ImapSession::Tls::Implicit, server.user(),
                           server.password(), {}, server.caFile()};
        options.statePath = db + QStringLiteral(".imap-state.json");
        options.limits.messages = 10;   // committed often: the stop meets a run half way
    }
    ImapArchive archive() { return ImapArchive(dm.connectionName(), params, dir.path(), options); }

    // Every stored message's bytes.
    QList<QByteArray> stored()
    {
        QList<QByteArray> out;
        QSqlQuery q(dm.database());
        q.exec(QStringLiteral("select MailDat from Message_DatTBL"));
        while (q.next())
            out << q.value(0).toByteArray();
        return out;
    }
    // A folder's mark in the state file: the highest UID up to which all is stored (0: none).
    quint32 mark(const QString &folder)
    {
        QFile f(options.statePath);
        if (!f.open(QIODevice::ReadOnly))
            return 0;
        const QJsonObject accounts = QJsonDocument::fromJson(f.readAll()).object()[QStringLiteral("accounts")].toObject();
        const QJsonObject folders =
            accounts[ImapArchive::accountKey(options.account)].toObject()[QStringLiteral("folders")].toObject();
        return quint32(folders[folder].toObject()[QStringLiteral("highestUid")].toInteger());
    }
};

const ImapArchive::FolderSummary *folderOf(const ImapArchive::Summary &s, const QString &name)
{
    for (const ImapArchive::FolderSummary &f : s.folders)
        if (f.name == name)
            return &f;
    return nullptr;
}

} // namespace

void TstImapPipeline::stopWhileTheNextFolderComesInStoresExactlyTheRestNextTime()
{
    DovecotServer server;
    QVERIFY2(server.started(), qPrintable(server.why()));
    QVERIFY(server.addFolder(QStringLiteral("Next")));
    // Fewer than the fetching side may hold ahead: it reaches "Next" long
    // before the store has registered the inbox.
    const int inbox = 150, next = 150;
    QSet<QByteArray> inboxMail, all;
    for (int i = 0; i < inbox; ++i) {
        const QByteArray m = mail("a" + QByteArray::number(i), i);
        QVERIFY(server.deliver(QStringLiteral("INBOX"), m));
        inboxMail.insert(m);
    }
    all = inboxMail;
    for (int i = 0; i < next; ++i) {
        const QByteArray m = mail("b" + QByteArray::number(i), i);
        QVERIFY(server.deliver(QStringLiteral("Next"), m));
        all.insert(m);
    }
    Run run(server);
    std::atomic<bool> ahead = false;
    ImapArchive::Summary s;
    {
        ImapArchive a = run.archive();
        // Stopped once the fetching side is in "Next" with the inbox not all registered.
        a.onProgress = [&](const ImapArchive::Progress &p) {
            if (p.folderIndex == 2 && p.messages < inbox)
                ahead = true;
        };
        a.stopRequested = [&] { return ahead.load(); };
        s = a.run();
    }
    if (!ahead)
        QSKIP("the fetching side never ran ahead of the store");
    QVERIFY(s.stopped);
    QVERIFY(!s.interrupted);
    const QList<QByteArray> stored = run.stored();
    // Only inbox messages, none of what was fetched ahead.
    QVERIFY(!stored.isEmpty());
    QVERIFY2(stored.size() < inbox, qPrintable(QString::number(stored.size())));
    for (const QByteArray &m : stored)
        QVERIFY(inboxMail.contains(m));
    QCOMPARE(QSet<QByteArray>(stored.begin(), stored.end()).size(), stored.size());
    // The marks: the inbox up to what is stored (its UIDs are 1, 2, ...), "Next" not at all.
    QCOMPARE(run.mark(QStringLiteral("INBOX")), quint32(stored.size()));
    QCOMPARE(run.mark(QStringLiteral("Next")), 0u);

    // The next run fetches exactly the rest: nothing stored twice, nothing missed.
    ImapArchive again = run.archive();
    const ImapArchive::Summary r = again.run();
    QVERIFY2(r.ok(), qPrintable(r.error));
    QCOMPARE(folderOf(r, QStringLiteral("INBOX"))->added, inbox - int(stored.size()));
    QCOMPARE(folderOf(r, QStringLiteral("INBOX"))->unchanged, 0);
    QCOMPARE(folderOf(r, QStringLiteral("Next"))->added, next);
    QCOMPARE(folderOf(r, QStringLiteral("Next"))->unchanged, 0);
    const QList<QByteArray> now = run.stored();
    QCOMPARE(now.size(), inbox + next);
    QCOMPARE(QSet<QByteArray>(now.begin(), now.end()), all);
    QCOMPARE(run.mark(QStringLiteral("INBOX")), quint32(inbox));
    QCOMPARE(run.mark(QStringLiteral("Next")), quint32(next));
}

void TstImapPipeline::folderThatFailsWhileTheLastIsRegisteredCostsOnlyItself()
{
    DovecotServer server;
    QVERIFY2(server.started(), qPrintable(server.why()));
    // In this order: the inbox, registered while the others are fetched;
    // "Broken", whose second message the server cannot read (it drops the
    // connection on it); "Locked", which cannot be opened; "Zlast".
    const int inbox = 200;
    for (int i = 0; i < inbox; ++i)
        QVERIFY(server.deliver(QStringLiteral("INBOX"), mail("i" + QByteArray::number(i), i)));
    for (const char *f : {"Broken", "Locked", "Zlast"})
        QVERIFY(server.addFolder(QString::fromLatin1(f)));
    QString unreadable;
    QVERIFY(server.deliver(QStringLiteral("Broken"), mail("broken1", 1), true));
    QVERIFY(server.deliver(QStringLiteral("Broken"), mail("broken2", 2), true, &unreadable));
    QVERIFY(server.deliver(QStringLiteral("Broken"), mail("broken3", 3), true));
    QVERIFY(server.deliver(QStringLiteral("Locked"), mail("locked1", 1), true));
    QVERIFY(server.deliver(QStringLiteral("Locked"), mail("locked2", 2), true));
    QVERIFY(server.deliver(QStringLiteral("Zlast"), mail("last1", 1), true));
    QVERIFY(server.deliver(QStringLiteral("Zlast"), mail("last2", 2), true));
    const QString locked = QFileInfo(server.caFile()).absolutePath() + QStringLiteral("/mail/alice/.Locked");
    QVERIFY(QFileInfo(locked).isDir());
    const QFile::Permissions lockedWas = QFile::permissions(locked);
    QVERIFY(QFile::setPermissions(unreadable, {}));
    QVERIFY(QFile::setPermissions(locked, {}));
    auto restore = qScopeGuard([&] {
        QFile::setPermissions(locked, lockedWas);
        QFile::setPermissions(unreadable, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    });

    Run run(server);
    std::atomic<bool> ahead = false;
    ImapArchive::Summary s;
    {
        ImapArchive a = run.archive();
        a.onProgress = [&](const ImapArchive::Progress &p) {
            if (p.folderIndex >= 3 && p.messages < inbox)
                ahead = true;
        };
        s = a.run();
    }
    QVERIFY(!s.ok());
    QVERIFY2(s.error.isEmpty(), qPrintable(s.error));
    const ImapArchive::FolderSummary *in = folderOf(s, QStringLiteral("INBOX")), *broken = folderOf(s, QStringLiteral("Broken")),
                                     *lockedF = folderOf(s, QStringLiteral("Locked")), *last = folderOf(s, QStringLiteral("Zlast"));
    QVERIFY(in && broken && lockedF && last);
    QVERIFY2(in->error.isEmpty(), qPrintable(in->error));
    QCOMPARE(in->added, inbox);
    QCOMPARE(broken->added, 2);
    QCOMPARE(broken->failed, 1);
    QVERIFY(!lockedF->error.isEmpty());
    QCOMPARE(lockedF->added, 0);
    QVERIFY2(last->error.isEmpty(), qPrintable(last->error));
    QCOMPARE(last->added, 2);
    QCOMPARE(run.stored().size(), inbox + 4);
    QCOMPARE(run.mark(QStringLiteral("INBOX")), quint32(inbox));
    QCOMPARE(run.mark(QStringLiteral("Broken")), 1u);   // below the one that failed
    QCOMPARE(run.mark(QStringLiteral("Locked")), 0u);
    QCOMPARE(run.mark(QStringLiteral("Zlast")), 2u);
    if (!ahead)
        QSKIP("the failing folders were fetched only after the inbox was registered");

    // Readable again: the next run fetches what was missed and nothing more.
    restore.dismiss();
    QVERIFY(QFile::setPermissions(locked, lockedWas));
    QVERIFY(QFile::setPermissions(unreadable, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    ImapArchive again = run.archive();
    const ImapArchive::Summary r = again.run();
    QVERIFY2(r.ok(), qPrintable(r.error));
    QCOMPARE(folderOf(r, QStringLiteral("INBOX"))->added + folderOf(r, QStringLiteral("INBOX"))->unchanged, 0);
    QCOMPARE(folderOf(r, QStringLiteral("Broken"))->added, 1);
    QCOMPARE(folderOf(r, QStringLiteral("Broken"))->unchanged, 1);   // the one after the failed one
    QCOMPARE(folderOf(r, QStringLiteral("Locked"))->added, 2);
    QCOMPARE(folderOf(r, QStringLiteral("Zlast"))->added + folderOf(r, QStringLiteral("Zlast"))->unchanged, 0);
    QCOMPARE(run.stored().size(), inbox + 7);
}

QTEST_GUILESS_MAIN(TstImapPipeline)
#include "tst_imappipeline.moc"
