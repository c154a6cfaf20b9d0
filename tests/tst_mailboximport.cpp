// Mailbox import: the names messages are stored under, the sources a folder
// tree holds (mbox files and Maildir trees), and the batches that store
// their messages.
#include "BatchRegistrar.h"
#include "MailImport.h"
#include "MailboxReader.h"
#include "MboxText.h"
#include "ParameterTable.h"
#include "StoreFixture.h"
#include "TDm_Ldb.h"
#include "TestEnv.h"

#include <QSqlQuery>
#include <QtTest>

using MboxText::mail;
using MboxText::mboxrd;

namespace {

// Returns the single value of "select count(*)" on the given table, which is pasted straight into
// the SQL text, so it must be a bare table name. The query's success is not checked here.
int count(QSqlDatabase db, const QString &table)
{
    QSqlQuery q(db);
    q.exec("select count(*) from " + table);
    q.next();
    return q.value(0).toInt();
}

} // namespace

// Each slot works under its own path inside the one temporary directory ("tree", "batch.fdb",
// "import.fdb"), so the slots can share it without clashing.
class TstMailboxImport : public QObject
{
    Q_OBJECT
private slots:
    void storedNames();
    void sourcesOfATree();
    void failingMessageLeavesTheBatchWhole();
    void importStoresEachMessageOnce();

private:
    QTemporaryDir tmp;
};

// An mbox message is named after its file plus "_n.eml": ".mbox" is dropped, but ".2020" stays as
// part of the name. A Maildir file keeps its name up to the ":2," flags, so "…host:2,S" becomes
// "…host.eml". The cur or new directory does not change the name.
void TstMailboxImport::storedNames()
{
    QCOMPARE(MboxReader::storedName("/x/mail.mbox", 12), QString("mail_12.eml"));
    QCOMPARE(MboxReader::storedName("/x/Inbox", 1), QString("Inbox_1.eml"));
    QCOMPARE(MboxReader::storedName("/x/Archives.2020", 3), QString("Archives.2020_3.eml"));
    QCOMPARE(Maildir::storedName("/m/cur/1700000000.M1P2.host:2,S"), QString("1700000000.M1P2.host.eml"));
    QCOMPARE(Maildir::storedName("/m/new/1700000000.M1P2.host"), QString("1700000000.M1P2.host.eml"));
}

// The tree mixes real mailboxes with files that only look like them: ".msf" indexes, popstate.dat,
// plain text, Maildir "tmp" and a lone "cur" folder.
void TstMailboxImport::sourcesOfATree()
{
    const QString root = tmp.path() + "/tree";
    // Thunderbird's local folders: files without extension, their .msf beside,
    // subfolders in ".sbd"; an empty folder file is an empty mailbox.
    TestEnv::writeFile(root + "/Local Folders/Inbox", mboxrd({mail(1, "x\n")}));
    TestEnv::writeFile(root + "/Local Folders/Inbox.msf", "// <!-- <mdb:mork:z v=\"1.4\"/> -->\n");
    TestEnv::writeFile(root + "/Local Folders/Inbox.sbd/Sub", mboxrd({mail(2, "y\n")}));
    TestEnv::writeFile(root + "/Local Folders/Trash", "");
    TestEnv::writeFile(root + "/Local Folders/Trash.msf", "x");
    TestEnv::writeFile(root + "/Local Folders/popstate.dat", "From is not how this begins\n");
    TestEnv::writeFile(root + "/Local Folders/notes", "not a mailbox\n");
    TestEnv::writeFile(root + "/export/mail.mbox", mboxrd({mail(3, "z\n")}));
    // A Maildir with a Maildir++ subfolder; "tmp" holds deliveries in progress.
    for (const char *d : {"/md/cur", "/md/new", "/md/tmp", "/md/.Sub/cur", "/md/.Sub/new", "/md/.Sub/tmp"})
        QDir().mkpath(root + d);
    TestEnv::writeFile(root + "/md/cur/1.host:2,S", mail(4, "a\n"));
    TestEnv::writeFile(root + "/md/new/2.host", mail(5, "b\n"));
    TestEnv::writeFile(root + "/md/tmp/3.host", mail(6, "c\n"));
    TestEnv::writeFile(root + "/md/.Sub/cur/4.host:2,", mail(7, "d\n"));
    TestEnv::writeFile(root + "/plain/a.eml", mail(8, "e\n"));
    TestEnv::writeFile(root + "/plain/cur/b.txt", "a folder named cur is no Maildir by itself\n");

    QStringList notMail;
    // The first entry is walked as a tree, and the second names a file directly. Only named files
    // that turn out not to be mail are reported in notMail; "notes", found while walking, is left
    // out silently.
    const QList<ImportSource> s = MailImport::collect({root, root + "/plain/cur/b.txt"}, &notMail);
    QStringList got;
    for (const ImportSource &x : s)
        got << QString::number(int(x.kind)) + ":" + x.path.mid(root.size());
    // Kinds as the test expects them: 1 for mbox files (including the empty Trash), 2 for Maildir
    // messages, 0 for a loose .eml. The list is in path order, so "/md/.Sub" sorts before
    // "/md/cur". Nothing from md/tmp appears.
    const QStringList expected{"1:/Local Folders/Inbox", "1:/Local Folders/Inbox.sbd/Sub", "1:/Local Folders/Trash",
                               "1:/export/mail.mbox",    "2:/md/.Sub/cur/4.host:2,",      "2:/md/cur/1.host:2,S",
                               "2:/md/new/2.host",       "0:/plain/a.eml"};
    QCOMPARE(got, expected);
    QCOMPARE(notMail, QStringList{root + "/plain/cur/b.txt"});
}

void TstMailboxImport::failingMessageLeavesTheBatchWhole()
{
    const QString db = tmp.path() + "/batch.fdb";
    StoreFixture::create(db);
    TDm_Ldb dm;
    dm.ApplyConnectionSettings(QString(), db);
    QVERIFY(dm.open());
    BatchRegistrar batch(dm.connectionName(), {3, 1 << 20});
    // Message n gets id "<bn@x>" and minute n, so each (Message_ID, Message_Date) pair is distinct
    // unless n repeats.
    auto record = [](int n, const QString &name) {
        MessageRecord r;
        r.messageId = QString("<b%1@x>").arg(n);
        r.date = QDateTime(QDate(2026, 12, 10), QTime(9, n));
        r.dtype = "1";
        r.ftype = "1";
        r.storedFile = name;
        return r;
    };
    QCOMPARE(batch.add(record(1, "a.eml"), "one").outcome, MessageRecords::Outcome::Inserted);
    // The index row goes in, the file row cannot (its name is longer than the
    // column): the message leaves neither, the batch keeps the others.
    const MessageRecords::Result bad = batch.add(record(2, QString(300, 'n') + ".eml"), "two");
    QCOMPARE(bad.outcome, MessageRecords::Outcome::Failed);
    // The failure text names the table whose write failed.
    QVERIFY(bad.message.startsWith("UPdate できませんでした(Message_DatTBL)"));
    // The failed message must not have cost the batch the messages already added to it.
    QVERIFY(!batch.takeLostBatch());
    QCOMPARE(batch.add(record(3, "c.eml"), "three").outcome, MessageRecords::Outcome::Inserted);
    // The same pair again in the same batch replaces it in place.
    QCOMPARE(batch.add(record(3, "c2.eml"), "three again").outcome, MessageRecords::Outcome::Replaced);
    QVERIFY(batch.full());
    // Nothing is visible to another connection before the commit.
    {
        TDm_Ldb other;
        other.ApplyConnectionSettings(QString(), db);
        QVERIFY(other.open());
        // The batch is still an open transaction on dm's connection, so a second connection sees
        // no rows.
        QCOMPARE(count(other.database(), "Message_IdxTbl"), 0);
    }
    QVERIFY(batch.commit());
    // Only messages 1 and 3 were stored; message 2 left no row in either table.
    QCOMPARE(count(dm.database(), "Message_IdxTbl"), 2);
    QCOMPARE(count(dm.database(), "Message_DatTBL"), 2);
    QSqlQuery q(dm.database());
    // Ordering by Message_ID puts "<b1@x>" before "<b3@x>", so the first row holds "one" and the
    // second holds the replacement.
    QVERIFY(q.exec("select Message_FileName, MailDat from Message_DatTBL order by Message_ID"));
    QVERIFY(q.next());
    QCOMPARE(q.value(1).toByteArray(), QByteArray("one"));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), QString("c2.eml"));
    QCOMPARE(q.value(1).toByteArray(), QByteArray("three again"));
    // Replacing a stored pair fails half way: the old rows stay as they were.
    {
        // A new registrar with default settings. Its only add fails at the file row, yet its
        // commit still succeeds.
        BatchRegistrar again(dm.connectionName(), {});
        MessageRecord changed = record(1, QString(300, 'n') + ".eml");
        changed.subject = "changed";
        QCOMPARE(again.add(changed, "new bytes").outcome, MessageRecords::Outcome::Failed);
        QVERIFY(again.commit());
    }
    QVERIFY(q.exec("select i.Message_Subject, d.Message_FileName, d.MailDat from Message_IdxTbl i join Message_DatTBL d "
                   "on d.Message_ID = i.Message_ID and d.Message_Date = i.Message_Date where i.Message_ID = '<b1@x>'"));
    QVERIFY(q.next());
    // The subject is still empty and the file row unchanged, so the half-made replacement was
    // undone.
    QCOMPARE(q.value(0).toString(), QString());
    QCOMPARE(q.value(1).toString(), QString("a.eml"));
    QCOMPARE(q.value(2).toByteArray(), QByteArray("one"));
    // A batch never committed is rolled back with its registrar.
    {
        // This registrar is destroyed without a commit, which rolls its insert back; the count
        // therefore stays at 2.
        BatchRegistrar dropped(dm.connectionName(), {});
        QCOMPARE(dropped.add(record(4, "d.eml"), "four").outcome, MessageRecords::Outcome::Inserted);
    }
    QCOMPARE(count(dm.database(), "Message_IdxTbl"), 2);
}

void TstMailboxImport::importStoresEachMessageOnce()
{
    const QString db = tmp.path() + "/import.fdb";
    StoreFixture::create(db);
    TDm_Ldb dm;
    dm.ApplyConnectionSettings(QString(), db);
    QVERIFY(dm.open());
    // A message without a date sits in the middle of a batch: the mailbox dates it.
    QList<QByteArray> messages;
    for (int i = 1; i <= 7; ++i)
        messages << mail(i, "body " + QByteArray::number(i) + "\nFrom inside\n", "\n", i != 4);
    const QString box = tmp.path() + "/in/Inbox";
    TestEnv::writeFile(box, mboxrd(messages));
    ParameterTable params;
    MailImport import(dm.connectionName(), params, tmp.path(), {3, 1 << 20});
    QList<MailImport::Event> events;
    import.onEvent = [&](const MailImport::Event &e) { events << e; };
    const MailImport::Summary s = import.run(MailImport::collect({box}));
    QCOMPARE(s.registered, 7);
    QCOMPARE(s.skipped, 0);
    QCOMPARE(s.failed, 0);
    // Exactly the one undated message was dated from its mailbox, and its event says how.
    QCOMPARE(s.datedByFallback, 1);
    QVERIFY(s.problems.isEmpty());
    QCOMPARE(events.size(), 7);
    QVERIFY(!events[3].datedBy.isEmpty());
    QSqlQuery q(dm.database());
    QVERIFY(q.exec("select d.Message_FileName, d.Message_FileExt, d.MailDat, i.Message_ftype, i.Message_Subject "
                   "from Message_DatTBL d join Message_IdxTbl i on i.Message_ID = d.Message_ID and "
                   "i.Message_Date = d.Message_Date order by d.Message_ID"));
    for (int i = 1; i <= 7; ++i) {
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QString("Inbox_%1.eml").arg(i));
        QCOMPARE(q.value(1).toString(), QString(".eml"));
        // The stored bytes equal the original message before mboxrd quoting, so the import undid
        // the "From" escaping.
        QCOMPARE(q.value(2).toByteArray(), messages[i - 1]);
        QCOMPARE(q.value(3).toString(), QString("1"));
        QCOMPARE(q.value(4).toString(), QString("Message %1").arg(i));
    }
    QVERIFY(!q.next());
}
// Runs the tests without a GUI application. The moc include is needed because the Q_OBJECT class
// is declared in this .cpp file.
QTEST_GUILESS_MAIN(TstMailboxImport)
#include "tst_mailboximport.moc"
