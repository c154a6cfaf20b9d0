// Where mail lies on this machine: Thunderbird's profiles by profiles.ini and
// the places its packages keep them, a profile's folders (made by real
// Thunderbird), Maildir trees as Evolution and KMail keep them (written by
// Python's mailbox module), and the messages each folder holds, counted as
// the import splits them.
#include "ImportRun.h"
#include "MailSources.h"
#include "TestEnv.h"
#include "ThunderbirdProfile.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

// Qt Test runs each private slot as a test function, and each slot whose name ends in _data
// supplies the rows for the slot of the same name without the suffix.
class TstMailSources : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void findsProfiles_data();
    void findsProfiles();
    void listsTheFoldersOfARealProfile();
    void countsAsTheImportSplits_data();
    void countsAsTheImportSplits();
    void findsMaildirTrees();
    void remainingTimeAndProgressText_data();
    void remainingTimeAndProgressText();
};

namespace {

// Turns a folder list into one string so a single QCOMPARE checks names, counts and order
// together. Each folder's name path is joined by "/", followed by "=" and its count from
// MailSources::count when withCounts is set. Folders are separated by "|" in the order the list
// gives them.
QString namesOf(const QList<MailSources::Folder> &folders, bool withCounts)
{
    QStringList out;
    for (const MailSources::Folder &f : folders)
        out << f.names.join(u'/') + (withCounts ? QStringLiteral("=") + QString::number(MailSources::count(f)) : QString());
    return out.join(u'|');
}

// Builds a Maildir with Python's mailbox module, so the layout comes from that library and not
// from the code under test. An empty folder puts the messages in the root itself. Odd-numbered
// messages are moved to cur and even ones stay in new, so a count of 3 leaves two in new and one
// in cur, and both subdirectories get read. Returns false when python3 exits with anything but 0.
bool writeMaildir(const QString &root, const QString &folder, int count)
{
    // Python's Maildir: a sub-folder is a Maildir++ ".name" folder.
    const QString script = QStringLiteral(
        "import mailbox, os, sys\n"
        "os.makedirs(os.path.dirname(sys.argv[1]), exist_ok=True)\n"
        "box = mailbox.Maildir(sys.argv[1], create=True)\n"
        "if sys.argv[2]:\n"
        "    box = box.add_folder(sys.argv[2])\n"
        "for n in range(int(sys.argv[3])):\n"
        "    m = mailbox.MaildirMessage()\n"
        "    m['From'] = 'a@example.jp'\n"
        "    m['Subject'] = 'm %d' % n\n"
        "    m.set_payload('body\\n')\n"
        "    if n % 2: m.set_subdir('cur')\n"
        "    box.add(m)\n");
    // The script receives root, folder and count as sys.argv[1] to [3]. It makes root's parent
    // itself, so deep paths such as the Evolution tree need no preparation here.
    return TestEnv::runProgram(QStringLiteral("python3"), {QStringLiteral("-c"), script, root, folder, QString::number(count)})
               .code == 0;
}

} // namespace

// Each row makes one Thunderbird root under a fresh home, optionally with a profiles.ini and some
// folders under it, and then names the profiles expected.
void TstMailSources::findsProfiles_data()
{
    QTest::addColumn<QString>("root");      // under the home
    QTest::addColumn<QByteArray>("ini");    // "@ABS@": an absolute folder outside the root
    QTest::addColumn<QStringList>("folders");   // made under the root ("@ABS@" as above)
    QTest::addColumn<QStringList>("expected");  // "name=path" (path under the root, or "@ABS@")
    // The file lists Profile1 before Profile0, and the expectation keeps that order, so the result
    // follows the file's section order rather than the profile numbers. Profile1 is absolute
    // (IsRelative=0) and lives outside the root.
    QTest::newRow("relative and absolute")
        << ".thunderbird"
        << QByteArray("[Profile1]\nName=仕事\nIsRelative=0\nPath=@ABS@\n\n[Profile0]\nName=default\nIsRelative=1\n"
                      "Path=abc.default\nDefault=1\n\n[General]\nStartWithLastProfile=1\n")
        << QStringList{"abc.default", "@ABS@"} << QStringList{"仕事=@ABS@", "default=abc.default"};
    // The listed "gone.default" has no folder and is dropped. "x1.default" has no entry but holds
    // a Mail folder, so it is found under its own folder name. "Crash Reports" is not taken as a
    // profile. The lines end in CRLF.
    QTest::newRow("a listed folder that is gone, one not listed")
        << ".thunderbird" << QByteArray("[Profile0]\r\nName=old\r\nIsRelative=1\r\nPath=gone.default\r\n")
        << QStringList{"x1.default/Mail", "Crash Reports"} << QStringList{"x1.default=x1.default"};
    // Without a profiles.ini, the folder holding ImapMail is still found, and its folder name
    // doubles as the profile name. The root here is .icedove.
    QTest::newRow("no profiles.ini") << ".icedove" << QByteArray() << QStringList{"p.default/ImapMail"}
                                     << QStringList{"p.default=p.default"};
    QTest::newRow("Flatpak") << ".var/app/org.mozilla.Thunderbird/.thunderbird"
                             << QByteArray("[Profile0]\nName=f\nIsRelative=1\nPath=f.default\n") << QStringList{"f.default"}
                             << QStringList{"f=f.default"};
    QTest::newRow("Snap") << "snap/thunderbird/common/.thunderbird"
                          << QByteArray("[Profile0]\nName=s\nIsRelative=1\nPath=s.default\n") << QStringList{"s.default"}
                          << QStringList{"s=s.default"};
}

// Every row expects thunderbirdRoots to return exactly the one root it made, so the .icedove,
// Flatpak and Snap locations each count as a root.
void TstMailSources::findsProfiles()
{
    QFETCH(QString, root);
    QFETCH(QByteArray, ini);
    QFETCH(QStringList, folders);
    QFETCH(QStringList, expected);
    // Two temporary directories keep the absolute profile outside the home, so it can only be
    // found through its Path line.
    QTemporaryDir home, elsewhere;
    const QString rootPath = home.path() + u'/' + root;
    const QString abs = elsewhere.path() + QStringLiteral("/profile");
    QDir().mkpath(rootPath);
    if (!ini.isEmpty())
        TestEnv::writeFile(rootPath + QStringLiteral("/profiles.ini"), QByteArray(ini).replace("@ABS@", abs.toUtf8()));
    for (const QString &f : folders)
        QDir().mkpath(f == QLatin1String("@ABS@") ? abs : rootPath + u'/' + f);
    QCOMPARE(MailSources::thunderbirdRoots(home.path()), QStringList{rootPath});
    QStringList got;
    for (const MailSources::Profile &p : MailSources::thunderbirdProfilesUnder(home.path()))
        got << p.name + u'=' + (p.path == abs ? QStringLiteral("@ABS@") : QDir(rootPath).relativeFilePath(p.path));
    QCOMPARE(got, expected);
}

void TstMailSources::listsTheFoldersOfARealProfile()
{
    QTemporaryDir home;
    QString why;
    // A real Thunderbird is asked to make the profile. When that cannot be done, why carries the
    // reason and the test is skipped rather than failed.
    const QString profile = ThunderbirdProfile::make(home.path(), QStringLiteral("quernal"), &why);
    if (profile.isEmpty())
        QSKIP(qPrintable(why));
    const QString local = profile + QStringLiteral("/Mail/Local Folders/");
    QVERIFY(ThunderbirdProfile::writeMbox(local + QStringLiteral("Inbox"), QStringLiteral("inbox"), 5));
    // A sub-folder lives in a ".sbd" directory beside its parent's mbox file. Archives gets only
    // the directory and no mbox of its own, so the expected list has Archives/2026 but no Archives
    // entry.
    QVERIFY(ThunderbirdProfile::writeMbox(local + QStringLiteral("Inbox.sbd/会議"), QStringLiteral("sub"), 3));
    QVERIFY(ThunderbirdProfile::writeMbox(local + QStringLiteral("Archives.sbd/2026"), QStringLiteral("arch"), 2));
    QVERIFY(ThunderbirdProfile::writeMbox(profile + QStringLiteral("/ImapMail/imap.example.jp/INBOX"), QStringLiteral("imap"), 4));
    // Files beside the folders that are none.
    TestEnv::writeFile(local + QStringLiteral("msgFilterRules.dat"), "version=\"9\"\n");
    // Neither this file nor msgFilterRules.dat appears in the expected list, so a plain file that
    // is no mailbox is left out.
    TestEnv::writeFile(profile + QStringLiteral("/ImapMail/imap.example.jp/notes"), "not a mailbox\n");

    const QList<MailSources::Profile> profiles = MailSources::thunderbirdProfilesUnder(home.path());
    QCOMPARE(profiles.size(), 1);
    QCOMPARE(profiles.first().name, QStringLiteral("quernal"));
    // The paths are compared in canonical form because the two sides may reach the same folder
    // through different spellings of the temporary path.
    QCOMPARE(QFileInfo(profiles.first().path).canonicalFilePath(), QFileInfo(profile).canonicalFilePath());
    // Thunderbird's own empty folders count 0; parents before children.
    QCOMPARE(namesOf(MailSources::profileFolders(profiles.first().path), true),
             QStringLiteral("Local Folders/Archives/2026=2|Local Folders/Inbox=5|Local Folders/Inbox/会議=3|"
                            "Local Folders/Trash=0|Local Folders/Unsent Messages=0|imap.example.jp/INBOX=4"));
}

void TstMailSources::countsAsTheImportSplits_data()
{
    QTest::addColumn<QByteArray>("bytes");   // empty: written by Python's mailbox module (7 messages)
    QTest::addColumn<int>("expected");
    QTest::addColumn<bool>("fails");
    QTest::newRow("Python's mbox") << QByteArray() << 7 << false;
    // "From -" with no date and "From MAILER-DAEMON" each start a message because a header block
    // follows them, which gives two.
    QTest::newRow("dateless separators with header blocks")
        << QByteArray("From -\nFrom: a\nSubject: 1\n\nx\n\nFrom MAILER-DAEMON\nDate: Thu, 10 Dec 2026 09:00:00 +0900\n\ny\n")
        << 2 << false;
    // Only the first separator starts a message. "From Russia with love" sits in the body with no
    // header after it, and the final "From -" is followed by a line that is no header, so the
    // count is 1.
    QTest::newRow("a From line of the body") << QByteArray("From a@b Thu Dec 10 09:00:00 2026\nSubject: 1\n\n"
                                                           "From Russia with love\n\nFrom -\nno header\n")
                                             << 1 << false;
    QTest::newRow("empty") << QByteArray("") << 0 << false;
    // Bytes that do not begin with a separator give -1 and a reason in why. An empty file is no
    // failure and counts 0.
    QTest::newRow("not a mailbox") << QByteArray("Subject: x\n\nbody\n") << -1 << true;
}

void TstMailSources::countsAsTheImportSplits()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, expected);
    QFETCH(bool, fails);
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/Inbox");
    // The first row has no bytes of its own; its data tag selects writing seven messages through
    // ThunderbirdProfile::writeMbox instead.
    if (QTest::currentDataTag() == QLatin1String("Python's mbox"))
        QVERIFY(ThunderbirdProfile::writeMbox(path, QStringLiteral("p"), 7));
    else
        TestEnv::writeFile(path, bytes);
    QString why;
    QCOMPARE(MailSources::countMbox(path, &why), expected);
    // why is filled only on failure, so for the rows that succeed it must stay empty.
    QCOMPARE(!why.isEmpty(), fails);
    // A stop asked for ends the count without one.
    std::atomic<bool> stop{true};
    // Rows expecting 0 or -1 are skipped because they would give that result even with no stop.
    // The call also shows that nullptr is accepted for why.
    if (expected > 0)
        QCOMPARE(MailSources::countMbox(path, nullptr, &stop), -1);
}

void TstMailSources::findsMaildirTrees()
{
    QTemporaryDir home;
    // Evolution keeps local mail under .local/share/evolution/mail/local and KMail under
    // .local/share/local-mail. Both trees are made under the fresh home.
    const QString evolution = home.path() + QStringLiteral("/.local/share/evolution/mail/local");
    const QString kmail = home.path() + QStringLiteral("/.local/share/local-mail");
    QVERIFY(writeMaildir(evolution, QString(), 3));
    // Python's add_folder makes the Maildir++ folder ".Sent" inside the Evolution root.
    QVERIFY(writeMaildir(evolution, QStringLiteral("Sent"), 2));
    QVERIFY(writeMaildir(kmail + QStringLiteral("/inbox"), QString(), 4));
    // In KMail's layout the folder "inbox" is a Maildir of its own, and its sub-folders live in
    // ".inbox.directory". The sub-folder "lists" is expected as inbox/lists.
    QVERIFY(writeMaildir(kmail + QStringLiteral("/.inbox.directory/lists"), QString(), 1));
    // A delivery still being written is no message yet.
    TestEnv::writeFile(evolution + QStringLiteral("/tmp/1.half"), "From: a\n");
    // A link back up the tree is not walked (no loop, no folder twice).
    QVERIFY(QFile::link(evolution, evolution + QStringLiteral("/.Sent/.loop")));
    // The roots come back in this order: Evolution before KMail.
    QCOMPARE(MailSources::maildirRoots(home.path()), (QStringList{evolution, kmail}));
    // The root counts 3 despite the half-written file in tmp, and Sent counts 2. Each folder name
    // starts with its root's own directory name.
    QCOMPARE(namesOf(MailSources::maildirFolders(evolution), true), QStringLiteral("local=3|local/Sent=2"));
    QCOMPARE(namesOf(MailSources::maildirFolders(kmail), true),
             QStringLiteral("local-mail/inbox=4|local-mail/inbox/lists=1"));
    // What the import takes of a folder: its own messages, not its sub-folders'.
    const MailSources::Folder top = MailSources::maildirFolders(evolution).first();
    // The root yields three sources; the two messages in Sent are not among them.
    QCOMPARE(top.sources().size(), 3);
    for (const ImportSource &s : top.sources())
        QCOMPARE(s.kind, ImportSource::Kind::MaildirMessage);
}

void TstMailSources::remainingTimeAndProgressText_data()
{
    QTest::addColumn<int>("messages");
    QTest::addColumn<int>("total");
    QTest::addColumn<qint64>("bytesDone");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("text");
    // Half a second in, the text gives no estimate yet, even though 10 of 1000 bytes are done. In
    // every row the percent agrees with messages over total when a total is given (10 of 20,000 is
    // 0%) and with the byte share when total is -1. Counts carry thousands separators.
    QTest::newRow("too early") << 10 << 20000 << qint64(10) << 0.5 << "10 / 20,000 件 (0%)  残り時間を計っています";
    // 250 of 1000 bytes after 10 s is a quarter done, so the rest takes 10 × 0.75 / 0.25 = 30 s.
    QTest::newRow("a quarter") << 5000 << 20000 << qint64(250) << 10.0 << "5,000 / 20,000 件 (25%)  残り 約 30 秒";
    // 50 of 1000 bytes after 10 s gives 10 × 0.95 / 0.05 = 190 s, which is shown as 3 minutes 10
    // seconds.
    QTest::newRow("minutes") << 1000 << 20000 << qint64(50) << 10.0 << "1,000 / 20,000 件 (5%)  残り 約 3 分 10 秒";
    // With no total, the text drops the "/ total" part. 500 of 1000 bytes after 4 s leaves 4 s,
    // and the percent is 50.
    QTest::newRow("no total yet") << 300 << -1 << qint64(500) << 4.0 << "300 件 (50%)  残り 約 4 秒";
}

void TstMailSources::remainingTimeAndProgressText()
{
    QFETCH(int, messages);
    QFETCH(int, total);
    QFETCH(qint64, bytesDone);
    QFETCH(double, seconds);
    QFETCH(QString, text);
    ImportRun::Status s;
    s.messages = messages;
    s.total = total;
    s.bytesDone = bytesDone;
    // bytesTotal is fixed at 1000 so that each row's bytesDone reads directly as thousandths of
    // the work.
    s.bytesTotal = 1000;
    s.seconds = seconds;
    // remainingSeconds receives the done share (bytesDone over 1000) and the elapsed seconds.
    // progressText then formats the whole Status, including this result.
    s.remaining = ImportRun::remainingSeconds(double(bytesDone) / 1000.0, seconds);
    QCOMPARE(ImportRun::progressText(s), text);
}

QTEST_GUILESS_MAIN(TstMailSources)
#include "tst_mailsources.moc"
