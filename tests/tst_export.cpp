// Exporting stored messages under a name built from a template: the name
// rules, the dialog's file types, the window's export beside a shown message
// of the same stored name, and quernal-cli export over a store.
#include "AtomicFile.h"
#include "MessageBuilder.h"
#include "MessageExport.h"
#include "MessageRecords.h"
#include "ParameterTable.h"
#include "ScriptedPrompt.h"
#include "StartUp.h"
#include "StoreFixture.h"
#include "TDBListFrm.h"
#include "TDm_Ldb.h"
#include "TFrmQuernal.h"
#include "MessagePageView.h"
#include "WindowParts.h"
#include "TestEnv.h"
#include "TnefTestStreams.h"
#include "WindowFixture.h"

#include <QAction>
#include <QApplication>
#include <QSqlDatabase>
#include <QTableView>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>

// Tests MessageExport's naming, the window's export action, AtomicFile, and the quernal-cli
// commands export, extract, tnef, show and help. Each case starts from a window home with a store,
// whose path init keeps in db.
class TstExport : public QObject, public WindowFixture
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void proposedNames_data();
    void proposedNames();
    void fileTypes_data();
    void fileTypes();
    void windowExport();
    void failedCopyKeepsTheOldFile();
    void cliExport();
    void cliSecondExportOfALongSubjectIsNumbered();
    void cliExportKilledMidCopyLeavesNoShortFile();
    void cliExtractNeverReplacesNorFollowsLinks();
    void cliExtractKilledMidWriteLeavesNoShortFile();
    void cliTnefKilledMidWriteLeavesNoShortFile();
    void cliNothingToShowFails_data();
    void cliNothingToShowFails();
    void cliCommandHelp_data();
    void cliCommandHelp();
    void exportEntryCountsAndReasons_data();
    void exportEntryCountsAndReasons();
    void windowExportCancelledLeavesNoWorkingCopy();

private:
    // Runs quernal-cli with `args` and kills it by its id the moment anything
    // is in `dir`; what is then in `dir` under a real (not hidden) name.
    // `wrote`: whether anything was there before the run ended.
    QStringList killedOnceWriting(const QStringList &args, const QString &dir, bool *wrote);

    // The store created by init. It is passed as --db to the command line and opened directly to
    // add messages.
    QString db;
};

void TstExport::init()
{
    db = setUpWindowHome(Home::WithStore);
}

void TstExport::cleanup()
{
    tearDownWindowHome();
}

// [Subject], [Date] and [DateTime] are replaced, and so are lower-case [date] and [subject], but
// [datetime] is left as text. [DateTime] yields twelve digits down to the minute, dropping the 15
// seconds. An empty subject gives the fallback name, a subject's own "[Date]" is not expanded
// again, and ".eml" is appended.
void TstExport::proposedNames_data()
{
    QTest::addColumn<QString>("tmpl");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("expected");
    QTest::newRow("default") << "[Subject]_[DateTime]" << "見積" << "見積_202612100930.eml";
    QTest::newRow("lower-case date and subject") << "[date]-[subject]" << "件名" << "20261210-件名.eml";
    QTest::newRow("lower-case datetime is left") << "[datetime]" << "x" << "[datetime].eml";
    QTest::newRow("empty subject") << "[Subject]" << "" << "msg.eml";
    QTest::newRow("a subject holding [Date]") << "[Date]_[Subject]" << "about [Date]" << "20261210_about [Date].eml";
    // "Re: a/b\c" becomes "Re_ a_b_c": each of the three separators turns into one underscore, and
    // the space after the colon stays.
    QTest::newRow("separators in the subject") << "[Subject]" << "Re: a/b\\c" << "Re_ a_b_c.eml";
}

void TstExport::proposedNames()
{
    QFETCH(QString, tmpl);
    QFETCH(QString, subject);
    QFETCH(QString, expected);
    const QDateTime date(QDate(2026, 12, 10), QTime(9, 30, 15));
    QCOMPARE(MessageExport::proposedName(tmpl, subject, date, "msg.eml"), expected);
    ParameterTable params;
    // With no ExpFileName in the table, the default template is both returned and stored there.
    QCOMPARE(MessageExport::ensureTemplate(params), QString("[Subject]_[DateTime]"));
    QCOMPARE(params.value("ExpFileName"), QString("[Subject]_[DateTime]"));   // stored so
}

// The filter names the extension in lower case, while the default extension keeps the given case
// and drops its dot: ".MSG" gives "*.msg" and "MSG".
void TstExport::fileTypes_data()
{
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QString>("types");
    QTest::addColumn<QString>("defaultExt");
    QTest::newRow(".eml") << ".eml" << "emlファイル (*.eml)" << "eml";
    QTest::newRow(".MSG") << ".MSG" << "msgファイル (*.msg)" << "MSG";
    QTest::newRow(".txt") << ".txt" << "textファイル (*.txt)" << "txt";
}

void TstExport::fileTypes()
{
    QFETCH(QString, ext);
    QFETCH(QString, types);
    QFETCH(QString, defaultExt);
    QCOMPARE(MessageExport::fileTypes(ext), QStringList{types});
    QCOMPARE(MessageExport::defaultExtension(ext), defaultExt);
}

// Exports a stored message through the window's save dialog over an existing file. The proposed
// name comes from the default template and the file receives the stored bytes. The shown message's
// working copy, the export working folder and mlStorePath must all end up unchanged.
void TstExport::windowExport()
{
    const QByteArray stored = "Message-Id: <s@x>\r\nSubject: stored\r\n\r\nthe stored bytes\r\n";
    {
        TDm_Ldb dm;
        dm.ApplyConnectionSettings("", db);
        QVERIFY(dm.open());
        QSqlDatabase c = dm.database();
        // In the proposed name this subject's colon and slash become underscores, giving "Re_
        // 見積_依頼".
        QVERIFY(StoreFixture::addMessage(c, "<s@x>", QDateTime(QDate(2026, 12, 10), QTime(9, 30)), "Re: 見積/依頼",
                                         "b", stored));
    }
    TFrmQuernal w({}, env->programDir());
    w.records().createDataModule();
    // A shown message whose working copy has the stored file's name.
    const QString working = w.settings().location.folder + "/mail_dat/msg.eml";
    TestEnv::writeFile(working, "the shown message");
    w.settings().cfg.mlStorePath = env->root() + "/out/";
    QDir().mkpath(env->root() + "/out");
    w.action("DBConnect")->trigger();
    // Selecting row 0 of the result grid makes it the message the export acts on.
    w.resultList().listWindow()->resultGrid->setCurrentIndex(w.resultList().listWindow()->resultGrid->model()->index(0, 1));
    const QString target = env->root() + "/out/exported.eml";
    // The existing file at the target is replaced, so afterwards it must hold only the stored
    // bytes.
    TestEnv::writeFile(target, "old file, replaced after the dialog's yes");
    // The next save dialog returns the queued answer, so the export writes to target with no user
    // involved.
    prompt.fileAnswers.enqueue({target});
    w.action("ExprtMsgFile")->trigger();
    QCOMPARE(prompt.saveDialogs.last().proposedName, QString("Re_ 見積_依頼_202612100930.eml"));
    QCOMPARE(prompt.saveDialogs.last().filters, QStringList{"emlファイル (*.eml)"});
    QCOMPARE(TestEnv::readFile(target), stored);
    QCOMPARE(w.messageView().statusText(2), QString("保存完了"));
    QCOMPARE(TestEnv::readFile(working), QByteArray("the shown message"));   // untouched
    QVERIFY(QDir(w.settings().location.folder + "/mail_dat/export").entryList(QDir::Files).isEmpty());
    QCOMPARE(w.settings().cfg.mlStorePath, env->root() + "/out/");   // the export does not change it
    // In stored-message mode "メールを保存する" exports too.
    w.session().shown().pmode |= 0x01;
    prompt.fileAnswers.enqueue({QString()});
    w.intake().MessageSaveExecute();
    QCOMPARE(prompt.saveDialogs.last().proposedName, QString("Re_ 見積_依頼_202612100930.eml"));
    w.close();
}

// A copy from a missing source must fail with an error text and leave the existing target as it
// was.
void TstExport::failedCopyKeepsTheOldFile()
{
    const QString target = env->root() + "/old.eml";
    TestEnv::writeFile(target, "old");
    QString error;
    QVERIFY(!AtomicFile::copy(env->root() + "/missing.eml", target, &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(TestEnv::readFile(target), QByteArray("old"));
}

// Exports three stored messages by date range into a new folder. Two share subject and minute, so
// one of them takes " (2)". The third subject's slashes are replaced, which keeps that file inside
// the folder but gives it a leading dot, hence QDir::Hidden in the listing below.
void TstExport::cliExport()
{
    {
        TDm_Ldb dm;
        dm.ApplyConnectionSettings("", db);
        QVERIFY(dm.open());
        QSqlDatabase c = dm.database();
        const QDate d(2026, 12, 10);
        // Two of one subject and minute, and one whose subject would leave the folder.
        QVERIFY(StoreFixture::addMessage(c, "<1@x>", QDateTime(d, QTime(9, 30, 1)), "same", "", "first"));
        QVERIFY(StoreFixture::addMessage(c, "<2@x>", QDateTime(d, QTime(9, 30, 2)), "same", "", "second"));
        QVERIFY(StoreFixture::addMessage(c, "<3@x>", QDateTime(d, QTime(8, 0)), "../../escape", "", "third"));
    }
    const QString dir = env->root() + "/export";
    TestEnv::CliProcess p(*env);
    p.start({"--db", db, "--host", "", "export", "--from", "2026/12/01", "--to", "2026/12/31", dir});
    QVERIFY(p.waitForFinished(60000));
    const QByteArray said = p.readAllStandardOutput() + p.readAllStandardError();
    if (p.exitCode() != 0)
        qWarning().noquote() << said;
    QCOMPARE(p.exitCode(), 0);
    QVERIFY(said.contains("3 written, 0 failed"));
    const QStringList files = QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    // In name order the leading dot sorts first, and " (2)" sorts before ".eml" because a space
    // precedes a dot.
    QCOMPARE(files, (QStringList{".._.._escape_202612100800.eml", "same_202612100930 (2).eml", "same_202612100930.eml"}));
    // Newest first: the later of the two keeps the plain name.
    QCOMPARE(TestEnv::readFile(dir + "/same_202612100930.eml"), QByteArray("second"));
    QCOMPARE(TestEnv::readFile(dir + "/same_202612100930 (2).eml"), QByteArray("first"));
    // No .eml file appears in the home's root, so the "../" subject wrote nothing outside the
    // folder.
    QCOMPARE(QDir(env->root()).entryList({"*.eml"}, QDir::Files), QStringList());   // nothing outside
}

void TstExport::cliSecondExportOfALongSubjectIsNumbered()
{
    // 300 bytes of subject: the name is cut to the longest a file may have,
    // and a repeat must still find a number that fits.
    const QString subject(100, QChar(u'長'));
    {
        TDm_Ldb dm;
        dm.ApplyConnectionSettings("", db);
        QVERIFY(dm.open());
        QSqlDatabase c = dm.database();
        QVERIFY(StoreFixture::addMessage(c, "<long@x>", QDateTime(QDate(2026, 12, 10), QTime(9, 30)), subject, "",
                                         "long"));
    }
    const QString dir = env->root() + "/export";
    const QStringList args{"--db", db, "--host", "", "export", "--from", "2026/12/01", "--to", "2026/12/31", dir};
    // Three runs over the same store and folder. The first writes the shortened name, and the next
    // two must each fit " (2)" and " (3)" within the same limit.
    for (int run = 1; run <= 3; ++run) {
        const TestEnv::CliRun r = env->runCli(args);
        QVERIFY2(r.code == 0, r.out + r.err);
        QVERIFY(r.out.contains("1 written, 0 failed"));
    }
    QStringList files = QDir(dir).entryList(QDir::Files, QDir::Name);
    QCOMPARE(files.size(), 3);
    for (const QString &f : files) {
        // Each '長' is 3 bytes in UTF-8, so the subject is 300 bytes. Every name must still start
        // with its first 40 characters, end in .eml and stay within 200 bytes.
        QVERIFY2(f.startsWith(subject.left(40)) && f.endsWith(".eml") && f.toUtf8().size() <= 200, qPrintable(f));
        QCOMPARE(TestEnv::readFile(dir + "/" + f), QByteArray("long"));
    }
    QVERIFY(files.filter(" (2).eml").size() == 1 && files.filter(" (3).eml").size() == 1);
}

QStringList TstExport::killedOnceWriting(const QStringList &args, const QString &dir, bool *wrote)
{
    *wrote = false;
    // Hidden and system entries count too, so the wait ends as soon as any entry appears, whatever
    // its name.
    const QDir::Filters all = QDir::Files | QDir::Hidden | QDir::System;
    {
        TestEnv::CliProcess p(*env);
        p.start(args);
        if (!p.waitForStarted(60000))
            return {QStringLiteral("(the run did not start)")};
        // Killed the moment anything of the copy is in the folder.
        QElapsedTimer waited;
        waited.start();
        // Polls every 200 microseconds, for at most 120 seconds, until something appears in dir or
        // the run ends by itself.
        while (QDir(dir).entryList(all).isEmpty() && p.state() != QProcess::NotRunning && waited.elapsed() < 120000)
            QThread::usleep(200);   // leaves the core to the export it watches
        *wrote = !QDir(dir).entryList(all).isEmpty();
        p.signal(SIGKILL);
        p.finish(60000);
    }
    // QDir::Files without QDir::Hidden leaves out dot names, so only the names a user would see
    // are returned.
    return QDir(dir).entryList(QDir::Files);
}

// Kills an export of a 48 MiB message mid-copy. Any visibly named file must then be complete, and
// a second run must leave exactly the expected files.
void TstExport::cliExportKilledMidCopyLeavesNoShortFile()
{
    // Large enough that the copy takes a while after its file shows up.
    QByteArray big = "From: a@example.com\r\nSubject: big\r\n\r\n";
    big += QByteArray(48 * 1024 * 1024, 'x');
    {
        TDm_Ldb dm;
        dm.ApplyConnectionSettings("", db);
        QVERIFY(dm.open());
        QSqlDatabase c = dm.database();
        QVERIFY(StoreFixture::addMessage(c, "<big@x>", QDateTime(QDate(2026, 12, 10), QTime(9, 30)), "big", "", big));
    }
    const QString dir = env->root() + "/export";
    QVERIFY(QDir().mkpath(dir));
    const QStringList args{"--db", db, "--host", "", "export", "--from", "2026/12/01", "--to", "2026/12/31", dir};
    const QDir::Filters all = QDir::Files | QDir::Hidden | QDir::System;
    bool wrote = false;
    const QStringList left = killedOnceWriting(args, dir, &wrote);
    QVERIFY2(wrote, "the export wrote nothing");
    // Under a real name there is the whole message or nothing.
    for (const QString &f : left)
        QVERIFY2(QFileInfo(dir + "/" + f).size() == big.size(), qPrintable(f + " is short"));
    // The next run writes the plain name (unless the killed one got it whole)
    // and sweeps the killed run's working copy.
    const TestEnv::CliRun r = env->runCli(args);
    QVERIFY2(r.code == 0, r.out + r.err);
    QVERIFY(r.out.contains("1 written, 0 failed"));
    const QString plain = "big_202612100930.eml";
    // Hidden entries are listed here, so a working copy left behind by the killed run would fail
    // the comparison.
    const QStringList now = QDir(dir).entryList(all, QDir::Name);
    // If the killed run completed its file, that file holds the plain name and the new run writes
    // " (2)". Otherwise the new run writes the plain name alone.
    QCOMPARE(now, (left.isEmpty() ? QStringList{plain} : QStringList{"big_202612100930 (2).eml", plain}));
    QCOMPARE(TestEnv::readFile(dir + "/" + plain), big);
}

// Extracts twice next to an existing user file and two symbolic links. Nothing existing may be
// replaced, no link may be written through, and each new file takes the next free number.
void TstExport::cliExtractNeverReplacesNorFollowsLinks()
{
    using namespace MessageBuilder;
    // '添' is 3 bytes in UTF-8, so 100 of them plus ".pdf" make 304 bytes, over the 200-byte bound
    // checked below.
    const QString longName = QString(100, QChar(u'添')) + ".pdf";   // 304 bytes
    QList<QByteArray> parts{part("text/plain", "body\r\n")};
    const QList<QPair<QString, QByteArray>> atts{{"OUTER 1.pdf", "new pdf"},
                                                 {"link.txt", "through the link?"},
                                                 {longName, "long 1"},
                                                 {longName, "long 2"}};
    for (const auto &[name, bytes] : atts)
        parts << part("application/octet-stream; name=\"" + name.toUtf8() + "\"", bytes.toBase64() + "\r\n",
                      "Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment\r\n");
    const QString eml = env->root() + "/m.eml";
    TestEnv::writeFile(eml, multipart("mixed", parts, "b"));
    // The user's folder: a file of an attachment's name, and a link under another's.
    const QString dir = env->root() + "/out";
    TestEnv::writeFile(dir + "/OUTER 1.pdf", "the user's notes");
    TestEnv::writeFile(env->root() + "/elsewhere.txt", "outside");
    QVERIFY(QFile::link(env->root() + "/elsewhere.txt", dir + "/link.txt"));
    // A second link, whose target does not exist, occupies "link (2).txt", so the attachment has
    // to skip past it as well.
    QVERIFY(QFile::link(env->root() + "/nowhere.txt", dir + "/link (2).txt"));   // dangling
    for (int run = 1; run <= 2; ++run) {
        const TestEnv::CliRun r = env->runCli({"extract", eml, dir});
        QVERIFY2(r.code == 0, r.out + r.err);
    }
    QCOMPARE(TestEnv::readFile(dir + "/OUTER 1.pdf"), QByteArray("the user's notes"));
    QCOMPARE(TestEnv::readFile(env->root() + "/elsewhere.txt"), QByteArray("outside"));
    // The dangling link was not followed, since its target was never created.
    QVERIFY(!QFileInfo::exists(env->root() + "/nowhere.txt"));
    // The first run takes " (2)" beside the user's file and the second run takes " (3)".
    QCOMPARE(TestEnv::readFile(dir + "/OUTER 1 (2).pdf"), QByteArray("new pdf"));
    QCOMPARE(TestEnv::readFile(dir + "/OUTER 1 (3).pdf"), QByteArray("new pdf"));   // the second run's
    // Both "link.txt" and "link (2).txt" are taken by links, so the first run writes "link
    // (3).txt".
    QCOMPARE(TestEnv::readFile(dir + "/link (3).txt"), QByteArray("through the link?"));
    QVERIFY(QFileInfo(dir + "/link.txt").isSymLink() && QFileInfo(dir + "/link (2).txt").isSymLink());
    // Both long attachments, twice: four files, each name within bounds.
    QStringList longOnes = QDir(dir).entryList({QString(10, QChar(u'添')) + "*"}, QDir::Files);
    QCOMPARE(longOnes.size(), 4);
    QStringList contents;
    for (const QString &f : longOnes) {
        QVERIFY2(f.endsWith(".pdf") && f.toUtf8().size() <= 200, qPrintable(f));
        contents << TestEnv::readFile(dir + "/" + f);
    }
    contents.sort();
    // Once sorted, the contents show each long attachment written once per run.
    QCOMPARE(contents, (QStringList{"long 1", "long 1", "long 2", "long 2"}));
}

// Runs the same kill-and-rerun check for extract, with a 40 MiB base64 attachment.
void TstExport::cliExtractKilledMidWriteLeavesNoShortFile()
{
    using namespace MessageBuilder;
    // An attachment large enough that writing it takes a while after its
    // file shows up in the folder.
    QByteArray big(40 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char((i * 7 + i / 4093) & 0xff);
    QByteArray encoded;
    const QByteArray b64 = big.toBase64();
    // The base64 text is cut into 76-character lines, each ending in CRLF.
    for (qsizetype i = 0; i < b64.size(); i += 76)
        encoded += b64.mid(i, 76) + "\r\n";
    const QString eml = env->root() + "/big.eml";
    TestEnv::writeFile(eml, multipart("mixed",
                                      {part("text/plain", "body\r\n"),
                                       part("application/octet-stream; name=\"big.bin\"", encoded,
                                            "Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment\r\n")},
                                      "k"));
    const QString dir = env->root() + "/extract";
    QVERIFY(QDir().mkpath(dir));
    const QStringList args{"extract", eml, dir};
    bool wrote = false;
    const QStringList left = killedOnceWriting(args, dir, &wrote);
    QVERIFY2(wrote, "the extract wrote nothing");
    // Under a real name there is the whole attachment or nothing.
    for (const QString &f : left)
        QVERIFY2(QFileInfo(dir + "/" + f).size() == big.size(), qPrintable(f + " is short"));
    // The next run writes the attachment's own name (unless the killed one
    // got it whole) and sweeps the killed run's working copy.
    const TestEnv::CliRun r = env->runCli(args);
    QVERIFY2(r.code == 0, r.out + r.err);
    const QStringList now = QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    // As with the export, " (2)" appears only when the killed run completed the attachment's own
    // name.
    QCOMPARE(now, (left.isEmpty() ? QStringList{"big.bin"} : QStringList{"big (2).bin", "big.bin"}));
    QVERIFY(TestEnv::readFile(dir + "/big.bin") == big);
}

// Runs the same check for the tnef command, on a stream built with TnefWriter that holds one 40
// MiB attachment.
void TstExport::cliTnefKilledMidWriteLeavesNoShortFile()
{
    // One attachment large enough that writing it takes a while after its
    // file shows up in the folder.
    const QByteArray big = pattern(40 * 1024 * 1024, 3);
    const QByteArray render = TnefWriter::le16(1) + TnefWriter::le32(0xFFFFFFFF) + TnefWriter::le32(0xFFFFFFFF) +
                              TnefWriter::le16(0xFFFF) + TnefWriter::le16(0xFFFF);
    TnefWriter w;
    w.version().oemCodePage(932);
    w.attribute(kAtt, kRenderData, render);
    // The _ba literal keeps the title's trailing NUL byte inside the array.
    w.attribute(kAtt, kTitle, "big.bin\0"_ba);
    w.attribute(kAtt, kAttachData, big);
    w.attribute(kAtt, kAttachment, attachmentList("big.bin"));
    const QString stream = env->root() + "/winmail.dat";
    TestEnv::writeFile(stream, w.bytes());
    const QString dir = env->root() + "/tnef";
    QVERIFY(QDir().mkpath(dir));
    const QStringList args{"tnef", stream, dir};
    bool wrote = false;
    const QStringList left = killedOnceWriting(args, dir, &wrote);
    QVERIFY2(wrote, "the unpacking wrote nothing");
    // Under a name one would open there is the whole attachment or nothing.
    for (const QString &f : left)
        QVERIFY2(QFileInfo(dir + "/" + f).size() == big.size(), qPrintable(f + " is short"));
    // The next run writes the attachment's own name (unless the killed one
    // got it whole) and sweeps the killed run's working copy.
    const TestEnv::CliRun r = env->runCli(args);
    QVERIFY2(r.code == 0, r.out + r.err);
    const QStringList now = QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    // Without a complete file from the killed run, only the attachment's own name is left. With
    // one, there are two files, whose names are not fixed here.
    if (left.isEmpty())
        QCOMPARE(now, QStringList{"big.bin"});
    else
        QCOMPARE(now.size(), 2);
    // The last name in sorted order is read back and must hold the whole attachment.
    QVERIFY(TestEnv::readFile(dir + "/" + now.last()) == big);
}

void TstExport::cliNothingToShowFails_data()
{
    // "@" stands for the home's folder: noise.eml (random bytes), list.txt
    // (plain text), plain.eml (a message without attachments), none (missing).
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("said");
    // Content that is not a message gives "is not a message", while a file that cannot be read
    // gives a different text.
    QTest::newRow("show: random bytes") << QStringList{"show", "@/noise.eml"} << QByteArray("is not a message");
    QTest::newRow("show: a text file") << QStringList{"show", "@/list.txt"} << QByteArray("is not a message");
    QTest::newRow("show --json: a text file") << QStringList{"show", "@/list.txt", "--json"} << QByteArray("is not a message");
    QTest::newRow("show: missing") << QStringList{"show", "@/none"} << QByteArray("cannot read");
    QTest::newRow("extract: random bytes") << QStringList{"extract", "@/noise.eml", "@/out"} << QByteArray("is not a message");
    QTest::newRow("extract: a text file") << QStringList{"extract", "@/list.txt", "@/out"} << QByteArray("is not a message");
    QTest::newRow("extract: missing") << QStringList{"extract", "@/none", "@/out"} << QByteArray("cannot read");
    QTest::newRow("extract: no attachments") << QStringList{"extract", "@/plain.eml", "@/out"}
                                            << QByteArray("has no attachments");
    QTest::newRow("tnef: a text file") << QStringList{"tnef", "@/list.txt", "@/out"}
                                      << QByteArray("neither a TNEF stream nor a message");
    QTest::newRow("tnef: missing") << QStringList{"tnef", "@/none", "@/out"} << QByteArray("cannot open");
    QTest::newRow("tnef: no TNEF attachment") << QStringList{"tnef", "@/plain.eml", "@/out"}
                                             << QByteArray("neither a TNEF stream nor a message");
    // One row per command for a named pipe; the error text must name the pipe's file.
    for (const char *c : {"show", "extract", "tnef"}) {
        QStringList args{QString::fromLatin1(c), "@/pipe.eml"};
        if (args.first() != "show")
            args << "@/out";
        QTest::newRow(qPrintable(QStringLiteral("%1: a named pipe").arg(c))) << args << QByteArray("pipe.eml");
    }
    // A date range that matches no stored message; the test function adds the store options.
    QTest::newRow("export: no match") << QStringList{"export", "--from", "2001/01/01", "--to", "2001/01/02", "@/out"}
                                      << QByteArray("no stored message matches");
}

// Every row must exit with code 1, put its expected text on stderr and write nothing into the out
// folder.
void TstExport::cliNothingToShowFails()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, said);
    QByteArray noise(4096, Qt::Uninitialized);
    // Filled from a formula, so every run sees the same bytes.
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 7919 + 13) % 251);
    TestEnv::writeFile(env->root() + "/noise.eml", noise);
    TestEnv::writeFile(env->root() + "/list.txt", "Shopping list\nmilk\nbread\n\nand eggs\n");
    TestEnv::writeFile(env->root() + "/plain.eml",
                       MessageBuilder::multipart("mixed", {MessageBuilder::part("text/plain", "hi")}, "b"));
    // The named pipe is created in each case, and mkfifo must return 0.
    QCOMPARE(::mkfifo(QFile::encodeName(env->root() + "/pipe.eml").constData(), 0600), 0);
    // Only a leading "@" is replaced by the home's folder.
    args.replaceInStrings(QRegularExpression("^@"), env->root());
    if (args.first() == "export")
        args = QStringList{"--db", db, "--host", ""} + args;
    const TestEnv::CliRun r = env->runCli(args);
    QVERIFY2(r.code == 1, r.out + r.err);
    QVERIFY2(r.err.contains(said), r.err);
    if (args.first() == "show")
        QCOMPARE(r.out, QByteArray());   // no empty fields printed as a result
    QVERIFY(QDir(env->root() + "/out").isEmpty());
}

// One row for each of the 15 commands whose own help is checked.
void TstExport::cliCommandHelp_data()
{
    QTest::addColumn<QString>("command");
    for (const char *c : {"settings-path", "create-db", "info", "register", "search", "index", "export", "extract", "show",
                          "decrypt", "tnef", "tnef-list", "send", "smtp-password", "backup"})
        QTest::newRow(c) << QString::fromLatin1(c);
}

void TstExport::cliCommandHelp()
{
    QFETCH(QString, command);
    // The general help is fetched first, so each command's help can be compared against it.
    const TestEnv::CliRun general = env->runCli({"--help"});
    QCOMPARE(general.code, 0);
    for (const QStringList &args : {QStringList{command, "--help"}, QStringList{command, "-h"}}) {
        const TestEnv::CliRun r = env->runCli(args);
        QCOMPARE(r.code, 0);
        QCOMPARE(r.err, QByteArray());
        // The usage line must name the command, followed either by a space for its arguments or by
        // the end of the line.
        QVERIFY2(r.out.startsWith("Usage: quernal-cli [OPTIONS] " + command.toUtf8() + ' ') ||
                     r.out.startsWith("Usage: quernal-cli [OPTIONS] " + command.toUtf8() + '\n'),
                 r.out);
        QVERIFY(r.out.size() < general.out.size());   // its own, not the general text
        // Twenty characters from the command name onward must also appear in the general help,
        // which ties the two texts together.
        QVERIFY(general.out.contains(r.out.mid(int(qstrlen("Usage: quernal-cli [OPTIONS] ")), 20)));
    }
}

void TstExport::exportEntryCountsAndReasons_data()
{
    // "stored" is in the store, "missing" is not; "file" names a plain file.
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<QString>("into");      // the folder, else "ask:" and the chooser's answer
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("reason");    // the window's, its beginning or its end
    QTest::addColumn<QList<int>>("counts"); // written, failed, skipped
    QTest::addColumn<QStringList>("files"); // in the folder "out" after
    using E = MessageExport::Error;
    // A repeated id gives " (2)". A missing id fails its item while the next item is still
    // written. A folder that is a plain file gives WriteFailed, and an empty list gives
    // NothingToExport. A chosen name without an extension gets ".eml", and an empty answer counts
    // as skipped, not failed.
    QTest::newRow("into a folder") << QStringList{"stored"} << "out" << int(E::None) << QString()
                                   << QList<int>{1, 0, 0} << QStringList{"stored_202612100930.eml"};
    QTest::newRow("into a folder, twice") << QStringList{"stored", "stored"} << "out" << int(E::None) << QString()
                                          << QList<int>{2, 0, 0}
                                          << QStringList{"stored_202612100930 (2).eml", "stored_202612100930.eml"};
    // The run reports LoadFailed even though the second item was written.
    QTest::newRow("not in the store") << QStringList{"missing", "stored"} << "out" << int(E::LoadFailed)
                                      << QString("データベースファイルを設定してください") << QList<int>{1, 1, 0}
                                      << QStringList{"stored_202612100930.eml"};
    QTest::newRow("the folder is a file") << QStringList{"stored"} << "file" << int(E::WriteFailed)
                                          << QString("Error executing copyFile ") << QList<int>{0, 1, 0}
                                          << QStringList{};
    QTest::newRow("none given") << QStringList{} << "out" << int(E::NothingToExport)
                                << QString("データベースデータerror") << QList<int>{0, 0, 0} << QStringList{};
    QTest::newRow("asked: a name without extension") << QStringList{"stored"} << "ask:out/chosen" << int(E::None)
                                                     << QString() << QList<int>{1, 0, 0} << QStringList{"chosen.eml"};
    QTest::newRow("asked: no answer") << QStringList{"stored"} << "ask:" << int(E::None) << QString()
                                      << QList<int>{0, 0, 1} << QStringList{};
}

// Calls MessageExport::run directly, into a folder or through a chooser. It checks the error, the
// counts, the failure records, the reason text, the progress calls, the chooser calls, the files
// written and the working folder.
void TstExport::exportEntryCountsAndReasons()
{
    QFETCH(QStringList, ids);
    QFETCH(QString, into);
    QFETCH(int, error);
    QFETCH(QString, reason);
    QFETCH(QList<int>, counts);
    QFETCH(QStringList, files);
    const QByteArray stored = "Message-Id: <stored@x>\r\nSubject: stored\r\n\r\nthe stored bytes\r\n";
    TDm_Ldb dm;
    dm.ApplyConnectionSettings("", db);
    QVERIFY(dm.open());
    QSqlDatabase c = dm.database();
    const QDateTime date(QDate(2026, 12, 10), QTime(9, 30));
    // Only "<stored@x>" goes into the store; every other id is missing from it.
    QVERIFY(StoreFixture::addMessage(c, "<stored@x>", date, "stored", "b", stored));
    QList<MessageExport::Item> items;
    for (const QString &id : ids)
        items.append({"<" + id + "@x>", date, id});
    const QString out = env->root() + "/out";
    QVERIFY(QDir().mkpath(out));
    TestEnv::writeFile(env->root() + "/file", "a plain file");
    const QString work = env->root() + "/work";
    QVERIFY(QDir().mkpath(work));
    MessageExport::Destination to;
    QStringList asked;
    if (into.startsWith("ask:")) {
        const QString answer = into.mid(4).isEmpty() ? QString() : env->root() + "/" + into.mid(4);
        // The chooser records the proposed name and extension it receives, then returns the row's
        // answer, which is empty when the row has none.
        to.choose = [&asked, answer](const QString &proposed, const QString &extension) {
            asked << proposed + " " + extension;
            return answer;
        };
    } else {
        to.folder = env->root() + "/" + into;
    }
    QList<int> heard;
    MessageRecords records = dm.records();
    // The progress callback runs once per item whatever the item's outcome, as heard.size() shows
    // below.
    const MessageExport::Result r = MessageExport::run(records, items, "[Subject]_[DateTime]", work, to,
                                                       [&](const MessageExport::Outcome &, int done) { heard << done; });
    QCOMPARE(int(r.error), error);
    QCOMPARE((QList<int>{r.written, r.failed, r.skipped}), counts);
    QCOMPARE(r.failures.size(), r.failed);
    // Each failure carries a text and an error, but no target.
    for (const MessageExport::Outcome &f : r.failures)
        QVERIFY(!f.text.isEmpty() && f.target.isEmpty() && f.error != MessageExport::Error::None);
    if (error == int(MessageExport::Error::None)) {
        QVERIFY(r.ok());
        QCOMPARE(r.reason(), QString());
    } else {
        QVERIFY2(r.reason().startsWith(reason) || r.reason().endsWith(reason), qPrintable(r.reason()));
        QVERIFY(!r.text.isEmpty());
    }
    QCOMPARE(heard.size(), items.size());
    // Only a chooser row may be asked, and it is asked exactly once, with the proposed name and
    // ".eml".
    if (!to.choose)
        QVERIFY(asked.isEmpty());
    else
        QCOMPARE(asked, QStringList{"stored_202612100930.eml .eml"});
    QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden, QDir::Name), files);
    for (const QString &f : files)
        QCOMPARE(TestEnv::readFile(out + "/" + f), stored);
    // Each message's working copy goes, whatever became of it.
    QCOMPARE(QDir(work).entryList(QDir::Files | QDir::Hidden), QStringList());
}

// Cancelling the window's save dialog must show nothing besides the dialog itself and must leave
// no working copy, hidden or not, in the export folder.
void TstExport::windowExportCancelledLeavesNoWorkingCopy()
{
    {
        TDm_Ldb dm;
        dm.ApplyConnectionSettings("", db);
        QVERIFY(dm.open());
        QSqlDatabase c = dm.database();
        QVERIFY(StoreFixture::addMessage(c, "<s@x>", QDateTime(QDate(2026, 12, 10), QTime(9, 30)), "stored", "b",
                                         "Message-Id: <s@x>\r\n\r\nbody\r\n"));
    }
    TFrmQuernal w({}, env->programDir());
    w.records().createDataModule();
    w.action("DBConnect")->trigger();
    w.resultList().listWindow()->resultGrid->setCurrentIndex(w.resultList().listWindow()->resultGrid->model()->index(0, 1));
    prompt.fileAnswers.enqueue({QString()});   // the dialog cancelled
    w.action("ExprtMsgFile")->trigger();
    QCOMPARE(prompt.saveDialogs.size(), 1);
    QCOMPARE(prompt.texts(), QStringList{"メッセージファイルのエクスポート"});   // the dialog alone, no error
    QVERIFY(QDir(w.settings().location.folder + "/mail_dat/export").entryList(QDir::Files | QDir::Hidden).isEmpty());
    w.close();
}

int main(int argc, char **argv)
{
    // As in the other window tests, this has to run before QApplication is created.
    PrepareWebEngine();
    QApplication app(argc, argv);
    TstExport t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_export.moc"
