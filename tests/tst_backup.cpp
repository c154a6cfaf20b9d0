// Backup copies without a window: the naming rule, the file mask, the
// identifier history, the copy itself (times, overwrite, failure, same file),
// the files a folder offers for picking, and quernal-cli backup from outside.
#include "AtomicFile.h"
#include "BackupNaming.h"
#include "BackupRun.h"
#include "FileMask.h"
#include "FolderFiles.h"
#include "TestEnv.h"

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Tests the backup pieces directly (BackupNaming's names, FileMask, IdentifierHistory,
// AtomicFile::copyPreserving, BackupRun's per-file outcome and status line, FolderFiles), then
// drives the backup command of the command-line tool as a separate process. The helpers write and
// read files, set and read nanosecond modification times through stat and utimensat, make random
// content, and list the hidden .quernal-copy-* temporaries a copy makes while it runs. An empty
// leftover list after a copy is how the tests show that no temporary was left behind. Each test
// makes its own QTemporaryDir, so the only state shared between tests is the single TestEnv that
// cli() keeps for all command-line runs.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size(), qPrintable(path));
}

// Returns a marker instead of empty bytes on failure, so an unreadable file never equals expected
// content, not even empty content.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

struct timespec mtimeOf(const QString &path)
{
    // Zeroed, so a failing stat gives time zero, which matches none of the times the tests set.
    struct stat st = {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mtim;
}

void setMtime(const QString &path, qint64 seconds, long nanos)
{
    // The same time for access and modification; flags 0 means a symlink's target is changed.
    const struct timespec t[2] = {{seconds, nanos}, {seconds, nanos}};
    QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), t, 0) == 0);
}

QByteArray randomBytes(int size)
{
    // Filled byte by byte with values 0 to 255, so copied content is unlikely to match the
    // expected bytes by chance.
    QByteArray b(size, Qt::Uninitialized);
    for (char &c : b)
        c = char(QRandomGenerator::global()->bounded(256));
    return b;
}

QStringList hiddenLeftovers(const QString &folder)
{
    // Temporaries start with a dot, so Hidden is needed to list them.
    return QDir(folder).entryList({".quernal-copy-*"}, QDir::Files | QDir::Hidden);
}

// kDate and kD are one day as a QDate and as the eight-digit text the names carry; the two must
// stay in step.
const QDate kDate(2026, 3, 9);
const QString kD = QStringLiteral("20260309");

} // namespace

class TstBackup : public QObject
{
    Q_OBJECT
private slots:
    void namingRule_data();
    void namingRule();
    void separatorsRoundTrip();
    void fileMask_data();
    void fileMask();
    void maskTextRefused();
    void identifierHistory();
    void enterRemovesBlanksAndUnderscores_data();
    void enterRemovesBlanksAndUnderscores();
    void copyKeepsBytesTimesAndMode();
    void sameFileIsNeverTouched();
    void existingTargetNeedsConsent();
    void failedCopyLeavesOldBackupWhole();
    void backupFolderMustExist();
    void statusLines();
    void filesOfferedForPicking();
    void unreadableFileIsAnAttributeError();
    void cliNamesAndBytes();
    void cliSameFolderLosesNothing();
    void cliUsageAndFailures();
    void cliCopiesRegularFilesOnly();
    void leftoversOfKilledRunsAreSwept();
};

void TstBackup::namingRule_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("header");
    QTest::addColumn<bool>("footer");
    QTest::addColumn<QString>("sep");
    QTest::addColumn<QString>("picked");
    QTest::addColumn<QString>("expected");   // "-" = left out
    const QString id = QStringLiteral("【重要】");
    // The four rows of the naming table.
    QTest::newRow("header _") << id << true << false << "_" << "report.xlsx" << "【重要】_report.xlsx";
    // The footer goes before the last extension: separator, then the date.
    QTest::newRow("footer -") << id << false << true << "-" << "report.xlsx" << "report-" + kD + ".xlsx";
    QTest::newRow("both space") << id << true << true << " " << "report.xlsx" << "【重要】 report " + kD + ".xlsx";
    QTest::newRow("both none") << id << true << true << "" << "report.xlsx" << "【重要】report" + kD + ".xlsx";
    QTest::newRow("no extension") << id << false << true << "_" << "report" << "report_" + kD;
    // Only the last dot starts the extension, so the date goes between "a.tar" and ".gz".
    QTest::newRow("two dots") << id << false << true << "_" << "a.tar.gz" << "a.tar_" + kD + ".gz";
    QTest::newRow("options off keep the name") << id << false << false << "_" << "report.xlsx" << "report.xlsx";
    // A picked file that already begins with identifier and separator is a former backup, so
    // nameFor gives no name.
    QTest::newRow("former backup left out") << id << true << true << "_" << "【重要】_report.xlsx" << "-";
    // The prefix check keeps letter case, so "AB.txt" is not taken for a backup of "ab".
    QTest::newRow("prefix counts letter case") << "ab" << true << false << "_" << "AB.txt" << "ab_AB.txt";
    // Blanks around the identifier are dropped before use.
    QTest::newRow("identifier trimmed") << " x " << true << false << "-" << "f.txt" << "x-f.txt";
    // An empty identifier begins every name, yet leaves nothing out.
    QTest::newRow("empty identifier, header") << "" << true << false << "_" << "f.txt" << "_f.txt";
    QTest::newRow("empty identifier, off") << "" << false << false << "_" << "f.txt" << "f.txt";
    // A slash cannot lead the copy into another folder.
    QTest::newRow("slash in identifier") << "../x" << true << false << "_" << "f.txt" << ".._x_f.txt";
    // The left-out check compares with that cleaned prefix.
    QTest::newRow("already safe prefix left out") << "../x" << true << false << "_" << ".._x_f.txt" << "-";
}

void TstBackup::namingRule()
{
    QFETCH(QString, id);
    QFETCH(bool, header);
    QFETCH(bool, footer);
    QFETCH(QString, sep);
    QFETCH(QString, picked);
    QFETCH(QString, expected);
    // A fixed date keeps the footer rows reproducible.
    BackupNaming n;
    n.identifier = id;
    n.header = header;
    n.footer = footer;
    n.separator = sep;
    n.date = kDate;
    const std::optional<QString> name = n.nameFor(picked);
    QCOMPARE(name.value_or(QStringLiteral("-")), expected);
}

void TstBackup::separatorsRoundTrip()
{
    const QStringList seps{"_", "-", " ", ""};
    // Index and separator map both ways for the four choices.
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(BackupNaming::separatorOf(i), seps[i]);
        QCOMPARE(BackupNaming::choiceOf(seps[i]), i);
    }
    // An index outside 0 to 3 falls back to the underscore.
    QCOMPARE(BackupNaming::separatorOf(7), QString("_"));
}

void TstBackup::fileMask_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("admitted");
    const QStringList pdfDocx{"*.pdf", "*.docx"};
    QTest::newRow("pdf") << pdfDocx << "a.pdf" << true;
    QTest::newRow("PDF any case") << pdfDocx << "A.PDF" << true;
    QTest::newRow("docx") << pdfDocx << "b.docx" << true;
    QTest::newRow("doc is not docx") << pdfDocx << "b.doc" << false;
    QTest::newRow("txt") << pdfDocx << "c.txt" << false;
    QTest::newRow("xlsx line, xls name") << QStringList{"*.xlsx"} << "d.xls" << false;
    QTest::newRow("xlsx line, xlsx name") << QStringList{"*.xlsx"} << "d.xlsx" << true;
    // The four-character rule's own oddity stays: a name of the extension's last letters.
    QTest::newRow("txt line, name t") << QStringList{"*.txt"} << "t" << true;
    QTest::newRow("all") << QStringList{"*.*"} << "anything" << true;
    // Blanks around a line are ignored.
    QTest::newRow("all, blanks around") << QStringList{"  *.*  "} << "x.y" << true;
    QTest::newRow("no lines") << QStringList{} << "a.pdf" << false;
    // A line that is no extension pattern admits nothing, even a name it would match as a
    // wildcard.
    QTest::newRow("other line") << QStringList{"report*"} << "report.pdf" << false;
    // With several patterns on one line, only the last counts.
    QTest::newRow("last of several") << QStringList{"*.pdf;*.txt"} << "a.txt" << true;
    QTest::newRow("first of several") << QStringList{"*.pdf;*.txt"} << "a.pdf" << false;
    // Short extensions, which the four-character rule alone never admits.
    QTest::newRow("js") << QStringList{"*.js"} << "app.js" << true;
    QTest::newRow("js not json") << QStringList{"*.js"} << "app.json" << false;
    QTest::newRow("c") << QStringList{"*.c"} << "main.c" << true;
    QTest::newRow("c not cpp") << QStringList{"*.c"} << "main.cpp" << false;
    QTest::newRow("gz") << QStringList{"*.gz"} << "a.tar.GZ" << true;
    QTest::newRow("7z") << QStringList{"*.7z"} << "pack.7z" << true;
}

void TstBackup::fileMask()
{
    QFETCH(QStringList, lines);
    QFETCH(QString, name);
    QFETCH(bool, admitted);
    QCOMPARE(FileMask::MatchFileMask(lines, name), admitted);
}

void TstBackup::maskTextRefused()
{
    // Text made only of blanks, newlines and semicolons is refused.
    QVERIFY(FileMask::refused(" ; ;; \n ;"));
    QVERIFY(FileMask::refused("   "));
    // Empty text is accepted, and so is a real pattern with a trailing semicolon.
    QVERIFY(!FileMask::refused(""));
    QVERIFY(!FileMask::refused("*.pdf;"));
}

void TstBackup::identifierHistory()
{
    QStringList h = IdentifierHistory::builtIn();
    // Three built-in identifiers and an empty entry.
    QCOMPARE(h, (QStringList{"【完了】", "【重要】", "【保護】", ""}));
    // Inserting an existing entry moves it to the front without a duplicate.
    IdentifierHistory::insert(h, "【重要】");
    QCOMPARE(h, (QStringList{"【重要】", "【完了】", "【保護】", ""}));
    for (int i = 1; i <= 21; ++i)
        IdentifierHistory::insert(h, QString("id%1").arg(i));
    // Capped at 20 with the oldest dropped: 4 entries plus 21 new ones keep id21 down to id2, so
    // id1 and all built-ins fall off.
    QCOMPARE(h.size(), 20);
    QCOMPARE(h.first(), QString("id21"));
    QCOMPARE(h.last(), QString("id2"));
}

void TstBackup::enterRemovesBlanksAndUnderscores_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");
    QTest::newRow("half-width") << " a_b c " << "abc";
    // The full-width underscore goes as well.
    QTest::newRow("full-width underscore") << "【重＿要】" << "【重要】";
    QTest::newRow("only blanks") << " _ ＿ " << "";
    // Nothing to remove: the text stays as typed (a tab is not a blank here).
    QTest::newRow("tab stays") << "\tabc" << "\tabc";
}

void TstBackup::enterRemovesBlanksAndUnderscores()
{
    QFETCH(QString, typed);
    QFETCH(QString, kept);
    QCOMPARE(IdentifierHistory::withoutBlanks(typed), kept);
}

void TstBackup::copyKeepsBytesTimesAndMode()
{
    QTemporaryDir dir;
    const QString src = dir.filePath("src.bin"), dst = dir.filePath("dst.bin");
    // 3 MiB plus 17 bytes gives several chunks and a short last one.
    const QByteArray bytes = randomBytes(3 * 1024 * 1024 + 17);   // several chunks
    writeFile(src, bytes);
    ::chmod(QFile::encodeName(src).constData(), 0640);
    // Nanoseconds are set so that a copy keeping only whole seconds fails.
    setMtime(src, 1500000000, 123456789);
    QList<qint64> seen;
    AtomicFile::CopyOptions opts;
    // Records each done count; returns true only while the reported total equals the source size.
    opts.progress = [&](qint64 done, qint64 total) {
        seen << done;
        return total == bytes.size();
    };
    QCOMPARE(AtomicFile::copyPreserving(src, dst, opts), AtomicFile::CopyResult::Copied);
    QCOMPARE(readFile(dst), bytes);
    QCOMPARE(mtimeOf(dst).tv_sec, 1500000000);
    QCOMPARE(mtimeOf(dst).tv_nsec, 123456789L);
    // The mask keeps Qt's user, group and other flags and drops the Owner flags (0xF000), which
    // follow whoever runs the test.
    QCOMPARE(QFileInfo(dst).permissions() & 0x0FFF, QFileInfo(src).permissions() & 0x0FFF);
    // At least three progress reports, the last for the full size.
    QVERIFY(seen.size() >= 3);
    QCOMPARE(seen.last(), qint64(bytes.size()));
    QVERIFY(hiddenLeftovers(dir.path()).isEmpty());
}

void TstBackup::sameFileIsNeverTouched()
{
    QTemporaryDir dir;
    const QString f = dir.filePath("only.txt");
    writeFile(f, "the only copy");
    // Through the copy itself, and through a second name of the same file.
    AtomicFile::CopyOptions replace;
    replace.replace = true;
    // replace is set, so only the same-file check keeps the copy from writing over its own source.
    QCOMPARE(AtomicFile::copyPreserving(f, f, replace), AtomicFile::CopyResult::SameFile);
    // On this platform QFile::link makes a symbolic link, a second path to the same file.
    QVERIFY(QFile::link(f, dir.filePath("link.txt")));
    QCOMPARE(AtomicFile::copyPreserving(f, dir.filePath("link.txt"), replace), AtomicFile::CopyResult::SameFile);
    // The run with both options off and the backup folder being the source folder.
    bool asked = false;
    BackupRun::Hooks hooks;
    // The assignment both records the call and answers yes.
    hooks.replaceExisting = [&](const QString &) { return asked = true; };
    // Default naming keeps the name and the target folder is the source folder, so the target is
    // the source itself and the hook must never be asked.
    const BackupRun::Outcome o = BackupRun::copyOne(f, BackupNaming{}, dir.path(), hooks);
    QCOMPARE(o.kind, BackupRun::Outcome::SameFile);
    QVERIFY(!asked);
    QCOMPARE(readFile(f), QByteArray("the only copy"));
}

void TstBackup::existingTargetNeedsConsent()
{
    QTemporaryDir src, dst;
    writeFile(src.filePath("a.txt"), "new");
    writeFile(dst.filePath("a.txt"), "old");
    QStringList asked;
    bool answer = false;
    BackupRun::Hooks hooks;
    // The hook gets the full target path and decides by the current answer.
    hooks.replaceExisting = [&](const QString &target) {
        asked << target;
        return answer;
    };
    BackupRun::Outcome o = BackupRun::copyOne(src.filePath("a.txt"), BackupNaming{}, dst.path(), hooks);
    // Refused, so the old backup stays.
    QCOMPARE(o.kind, BackupRun::Outcome::Declined);
    QCOMPARE(asked, QStringList{dst.filePath("a.txt")});
    QCOMPARE(readFile(dst.filePath("a.txt")), QByteArray("old"));
    answer = true;
    o = BackupRun::copyOne(src.filePath("a.txt"), BackupNaming{}, dst.path(), hooks);
    QCOMPARE(o.kind, BackupRun::Outcome::Copied);
    QCOMPARE(readFile(dst.filePath("a.txt")), QByteArray("new"));
    // Without consent a copy never replaces, even a target that appears late.
    writeFile(dst.filePath("b.txt"), "late");
    // Default options do not replace, so a target present at copy time gives TargetExists even
    // without the hook's question before it.
    QCOMPARE(AtomicFile::copyPreserving(src.filePath("a.txt"), dst.filePath("b.txt"), {}),
             AtomicFile::CopyResult::TargetExists);
    QCOMPARE(readFile(dst.filePath("b.txt")), QByteArray("late"));
    // The refused copy leaves no temporary either.
    QVERIFY(hiddenLeftovers(dst.path()).isEmpty());
}

void TstBackup::failedCopyLeavesOldBackupWhole()
{
    QTemporaryDir src, dst;
    const QByteArray fresh = randomBytes(4 * 1024 * 1024);
    writeFile(src.filePath("big.dat"), fresh);
    writeFile(dst.filePath("big.dat"), "the old backup");
    // Writes beyond 1 MB fail for this process (as a full disk would), whoever runs it.
    struct rlimit saved;
    QVERIFY(::getrlimit(RLIMIT_FSIZE, &saved) == 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // 1 MiB against a 4 MiB source, so the copy fails part way.
    small.rlim_cur = 1024 * 1024;
    QVERIFY(::setrlimit(RLIMIT_FSIZE, &small) == 0);
    BackupRun::Hooks hooks;
    hooks.replaceExisting = [](const QString &) { return true; };
    // The limit and handler are restored right after this call and before any check, so a failing
    // check cannot leave them in force for later tests.
    const BackupRun::Outcome o = BackupRun::copyOne(src.filePath("big.dat"), BackupNaming{}, dst.path(), hooks);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    QCOMPARE(o.kind, BackupRun::Outcome::Failed);
    QVERIFY2(o.error.contains("write"), qPrintable(o.error));
    // The old backup is intact and no temporary is left, so the failed write never reached the
    // target.
    QCOMPARE(readFile(dst.filePath("big.dat")), QByteArray("the old backup"));
    QVERIFY(hiddenLeftovers(dst.path()).isEmpty());
    QVERIFY(BackupRun::statusLine(o, 1, 1, "big.dat").contains("コピーできませんでした"));
}

void TstBackup::backupFolderMustExist()
{
    QTemporaryDir dir;
    // Empty or blank names are refused.
    QVERIFY(!BackupRun::refusal("").isEmpty());
    QVERIFY(!BackupRun::refusal("   ").isEmpty());
    // A missing folder is refused with its path in the message.
    QVERIFY(BackupRun::refusal(dir.filePath("gone")).contains(dir.filePath("gone")));
    QVERIFY(BackupRun::refusal(dir.path()).isEmpty());
}

void TstBackup::statusLines()
{
    // Copied, left-out and declined files share one done line with the position counter; a missing
    // file gives no line; a same-file pair gets the counter but another text.
    BackupRun::Outcome o;
    o.kind = BackupRun::Outcome::Copied;
    QCOMPARE(BackupRun::statusLine(o, 2, 5, "a"), QString("【2/5件】　処理しました"));
    o.kind = BackupRun::Outcome::LeftOut;
    QCOMPARE(BackupRun::statusLine(o, 3, 5, "a"), QString("【3/5件】　処理しました"));
    o.kind = BackupRun::Outcome::Declined;
    QCOMPARE(BackupRun::statusLine(o, 4, 5, "a"), QString("【4/5件】　処理しました"));
    o.kind = BackupRun::Outcome::Missing;
    QVERIFY(BackupRun::statusLine(o, 5, 5, "a").isEmpty());
    o.kind = BackupRun::Outcome::SameFile;
    QVERIFY(BackupRun::statusLine(o, 5, 5, "a").startsWith("【5/5件】　"));
    QVERIFY(!BackupRun::statusLine(o, 5, 5, "a").contains("処理しました"));
}

void TstBackup::filesOfferedForPicking()
{
    QTemporaryDir dir;
    // Regular files in mixed letter case, a dot file, a directory, a FIFO and a dangling symlink,
    // all with names the mask below could match.
    for (const char *name : {"b3.txt", "B2.txt", "a.pdf", ".hidden.pdf", "c.docx"})
        writeFile(dir.filePath(name), "x");
    QDir(dir.path()).mkdir("sub.pdf");
    QVERIFY(::mkfifo(QFile::encodeName(dir.filePath("pipe.pdf")).constData(), 0600) == 0);
    QVERIFY(QFile::link(dir.filePath("nowhere"), dir.filePath("dangling.pdf")));
    // A dot name is Hidden and a FIFO System; a directory or a symlink to nothing counts as
    // Missing; a readable regular file is Plain.
    QCOMPARE(FolderFiles::attributeOf(dir.filePath(".hidden.pdf")), FolderFiles::Attribute::Hidden);
    QCOMPARE(FolderFiles::attributeOf(dir.filePath("pipe.pdf")), FolderFiles::Attribute::System);
    QCOMPARE(FolderFiles::attributeOf(dir.filePath("sub.pdf")), FolderFiles::Attribute::Missing);
    QCOMPARE(FolderFiles::attributeOf(dir.filePath("dangling.pdf")), FolderFiles::Attribute::Missing);
    QCOMPARE(FolderFiles::attributeOf(dir.filePath("a.pdf")), FolderFiles::Attribute::Plain);
    // List order: folders first, then names as the list sorts them (case ignored).
    QCOMPARE(FolderFiles::entriesInListOrder(dir.path(), true),
             (QStringList{"sub.pdf", ".hidden.pdf", "a.pdf", "B2.txt", "b3.txt", "c.docx", "dangling.pdf", "pipe.pdf"}));
    // Only Plain entries are offered; nullptr means no further filter.
    QCOMPARE(FolderFiles::filesToPick(dir.path(), nullptr), (QStringList{"a.pdf", "B2.txt", "b3.txt", "c.docx"}));
    const QStringList mask{"*.pdf", "*.docx"};
    // A predicate narrows the offer further.
    QCOMPARE(FolderFiles::filesToPick(dir.path(), [&](const QString &n) { return FileMask::MatchFileMask(mask, n); }),
             (QStringList{"a.pdf", "c.docx"}));
}

void TstBackup::unreadableFileIsAnAttributeError()
{
    // Root passes permission checks, so a mode-0 file would still be readable.
    if (::geteuid() == 0)
        QSKIP("root reads every file; the unreadable case needs an ordinary user");
    QTemporaryDir dir;
    writeFile(dir.filePath("secret.txt"), "x");
    ::chmod(QFile::encodeName(dir.filePath("secret.txt")).constData(), 0);
    QCOMPARE(FolderFiles::attributeOf(dir.filePath("secret.txt")), FolderFiles::Attribute::Unreadable);
    QCOMPARE(FolderFiles::attributeText(FolderFiles::Attribute::Unreadable), QString("アトリビュートエラー"));
    // The unreadable file is not offered.
    QVERIFY(FolderFiles::filesToPick(dir.path(), nullptr).isEmpty());
}

namespace {

struct CliRun
{
    // Process exit code; out and err are decoded as UTF-8.
    int rc;
    QString out, err;
};

CliRun cli(const QStringList &args)
{
    // One environment for every command-line run of this file, built on the first call.
    static const TestEnv home;
    // Every call runs the backup command with the given arguments.
    const TestEnv::CliRun r = home.runCli(QStringList{"backup"} + args);
    return {r.code, QString::fromUtf8(r.out), QString::fromUtf8(r.err)};
}

} // namespace

void TstBackup::cliNamesAndBytes()
{
    // Files made up here: random content, random names, odd modification times.
    QTemporaryDir src, dst;
    // A random stem of six digits after "r", so names differ between runs.
    const QString stem = QString("r%1").arg(QRandomGenerator::global()->bounded(100000, 999999));
    struct Case
    {
        QStringList options;
        QString name;   // with D for the date
    } cases[] = {
        {{"--header"}, "【重要】_" + stem + ".xlsx"},
        {{"--footer", "--sep", "-"}, stem + "-D.xlsx"},
        {{"--header", "--footer", "--sep", "space"}, "【重要】 " + stem + " D.xlsx"},
        {{"--header", "--footer", "--sep", "none"}, "【重要】" + stem + "D.xlsx"},
    };
    const QString source = src.filePath(stem + ".xlsx");
    const QByteArray bytes = randomBytes(200000 + QRandomGenerator::global()->bounded(100000));
    writeFile(source, bytes);
    // A random time with fixed nanoseconds, checked to the nanosecond on each copy.
    const qint64 when = 1400000000 + QRandomGenerator::global()->bounded(100000000);
    setMtime(source, when, 987654321);
    for (const Case &c : cases) {
        // --date fixes the day as in namingRule; "space" and "none" stand for the blank and empty
        // separators.
        const CliRun r = cli(QStringList{"--to", dst.path(), "--id", "【重要】", "--date", kD} + c.options +
                             QStringList{source});
        QVERIFY2(r.rc == 0, qPrintable(r.out + r.err));
        // Replacing every D is sound because neither the stem, the identifier nor the extension
        // contains one.
        const QString name = QString(c.name).replace("D", kD);
        const QString target = dst.filePath(name);
        // The output names the result and the full target path.
        QVERIFY2(r.out.contains("copied") && r.out.contains(target), qPrintable(r.out));
        QCOMPARE(readFile(target), bytes);
        QCOMPARE(mtimeOf(target).tv_sec, when);
        QCOMPARE(mtimeOf(target).tv_nsec, 987654321L);
    }
    // Four copies with four different names, and nothing else.
    QCOMPARE(QDir(dst.path()).entryList(QDir::Files | QDir::Hidden).size(), 4);
    QCOMPARE(readFile(source), bytes);
}

void TstBackup::cliSameFolderLosesNothing()
{
    QTemporaryDir dir;
    const QByteArray bytes = randomBytes(100000);
    const QString f = dir.filePath("ledger.fdb");
    writeFile(f, bytes);
    // Both options off, overwrite allowed: the pair is one file and stays whole.
    CliRun r = cli({"--to", dir.path(), "--overwrite", "--json", f});
    QCOMPARE(r.rc, 0);
    const QJsonObject doc = QJsonDocument::fromJson(r.out.toUtf8()).object();
    // The JSON lists one result per file; this one is "same-file".
    QCOMPARE(doc["files"].toArray().at(0).toObject()["result"].toString(), QString("same-file"));
    QCOMPARE(readFile(f), bytes);
    // A named copy beside it; run again, the copy is left out and nothing doubles.
    r = cli({"--to", dir.path(), "--id", "bk", "--header", f});
    QCOMPARE(r.rc, 0);
    // The earlier copy is passed as a source too; its name begins with "bk_", so it is left out
    // instead of doubling into a further prefixed name.
    r = cli({"--to", dir.path(), "--id", "bk", "--header", "--overwrite", f, dir.filePath("bk_ledger.fdb")});
    QCOMPARE(r.rc, 0);
    QVERIFY2(r.out.contains("left-out"), qPrintable(r.out));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"bk_ledger.fdb", "ledger.fdb"}));
    QCOMPARE(readFile(f), bytes);
    QCOMPARE(readFile(dir.filePath("bk_ledger.fdb")), bytes);
}

void TstBackup::cliUsageAndFailures()
{
    QTemporaryDir src, dst;
    writeFile(src.filePath("a.txt"), "new");
    writeFile(dst.filePath("a.txt"), "old");
    // Usage errors exit with 2: no --to, an unknown separator, a date not of eight digits.
    QCOMPARE(cli({src.filePath("a.txt")}).rc, 2);                                   // no --to
    QCOMPARE(cli({"--to", dst.path(), "--sep", "x", src.filePath("a.txt")}).rc, 2);  // bad separator
    QCOMPARE(cli({"--to", dst.path(), "--date", "2026-01-01", src.filePath("a.txt")}).rc, 2);
    // A target folder that does not exist exits with 1.
    QCOMPARE(cli({"--to", dst.filePath("gone"), src.filePath("a.txt")}).rc, 1);
    // An existing target is kept without --overwrite, and that is no failure.
    CliRun r = cli({"--to", dst.path(), src.filePath("a.txt")});
    QCOMPARE(r.rc, 0);
    QVERIFY(r.out.contains("kept"));
    QCOMPARE(readFile(dst.filePath("a.txt")), QByteArray("old"));
    // With --overwrite the old copy is replaced.
    QCOMPARE(cli({"--to", dst.path(), "--overwrite", src.filePath("a.txt")}).rc, 0);
    QCOMPARE(readFile(dst.filePath("a.txt")), QByteArray("new"));
    // Two sources of one name: the second never replaces the first's copy of this run.
    QDir(src.path()).mkdir("other");
    writeFile(src.filePath("other/b.txt"), "second");
    writeFile(src.filePath("b.txt"), "first");
    // Both map to b.txt in the target; the second is refused with exit 1 even though --overwrite
    // is given.
    r = cli({"--to", dst.path(), "--overwrite", src.filePath("b.txt"), src.filePath("other/b.txt")});
    QCOMPARE(r.rc, 1);
    QVERIFY2(r.out.contains("same backup name"), qPrintable(r.out));
    QCOMPARE(readFile(dst.filePath("b.txt")), QByteArray("first"));
    // A missing source fails the run; the others are still copied.
    r = cli({"--to", dst.path(), src.filePath("missing.txt"), src.filePath("a.txt")});
    QCOMPARE(r.rc, 1);
    // The summary counts the failure, and a.txt was still handled.
    QVERIFY2(r.out.contains("missing") && r.out.contains("1 failed"), qPrintable(r.out));
}

void TstBackup::cliCopiesRegularFilesOnly()
{
    QTemporaryDir src, dst;
    writeFile(src.filePath("a.txt"), "regular");
    const QString fifo = src.filePath("pipe.dat");
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    // A symlink to /dev/zero, whose reading never ends.
    QVERIFY(QFile::link("/dev/zero", src.filePath("zero.bin")));
    // Neither waits for a writer nor copies without end: refused at once, saying why.
    CliRun r = cli({"--to", dst.path(), fifo, src.filePath("zero.bin"), src.filePath("a.txt")});
    QCOMPARE(r.rc, 1);
    QVERIFY2(r.out.contains("named pipe (FIFO)") && r.out.contains("character device"), qPrintable(r.out));
    QVERIFY2(r.out.contains("1 copied") && r.out.contains("2 failed"), qPrintable(r.out));
    QCOMPARE(readFile(dst.filePath("a.txt")), QByteArray("regular"));
    // System entries are listed too, so no FIFO or device node can hide in the target.
    QCOMPARE(QDir(dst.path()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"a.txt"});
    // The window's run asks nothing about a target of such a source.
    writeFile(dst.filePath("pipe.dat"), "an old backup");
    bool asked = false;
    BackupRun::Hooks hooks;
    hooks.replaceExisting = [&](const QString &) { return asked = true; };
    // A FIFO source fails before the hook is asked, and the old copy of that name stays.
    const BackupRun::Outcome o = BackupRun::copyOne(fifo, BackupNaming{}, dst.path(), hooks);
    QCOMPARE(o.kind, BackupRun::Outcome::Failed);
    QVERIFY(!asked);
    QVERIFY(BackupRun::statusLine(o, 1, 1, "pipe.dat").contains("named pipe"));
    QCOMPARE(readFile(dst.filePath("pipe.dat")), QByteArray("an old backup"));
}

void TstBackup::leftoversOfKilledRunsAreSwept()
{
    QTemporaryDir src, dst;
    writeFile(src.filePath("big.dat"), randomBytes(3 * 1024 * 1024));
    writeFile(src.filePath("small.txt"), "small");
    // A run killed half-way through its copy.
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        AtomicFile::CopyOptions opts;
        // _exit ends the child at once, without destructors or exit handlers that could tidy up;
        // the bool return type only fits the callback's signature.
        opts.progress = [](qint64, qint64) -> bool { ::_exit(9); };
        AtomicFile::copyPreserving(src.filePath("big.dat"), dst.filePath("big.dat"), opts);
        ::_exit(0);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    // Exit code 9 shows the child died in the callback, not after a finished copy.
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 9);
    const QStringList left = hiddenLeftovers(dst.path());
    QCOMPARE(left.size(), 1);
    const QString dead = left.first();
    // A temporary's name carries its run's pid, then after "@" the host, a dash and a suffix.
    QVERIFY2(dead.startsWith(QString(".quernal-copy-%1@").arg(child)), qPrintable(dead));
    // Copies no sweep may take: a live run's, one whose lock is held, one of
    // another machine's run and one of an older version (both too new to
    // judge by age).
    const QString host = dead.section('@', 1).section('-', 0, -2);
    // This running test's pid makes the owner look alive.
    const QString live = QString(".quernal-copy-%1@%2-Live01").arg(::getpid()).arg(host);
    // Has the dead child's pid, but the lock taken below keeps it.
    const QString locked = QString(".quernal-copy-%1@%2-Lock01").arg(child).arg(host);
    // Another host's pid cannot be checked here.
    const QString remote = QString(".quernal-copy-%1@elsewhere.example-Far001").arg(child);
    // No pid or host in the name.
    const QString older = ".quernal-copy-Ab12Cd";
    for (const QString &n : {live, locked, remote, older})
        writeFile(dst.filePath(n), "partial");
    const int fd = ::open(QFile::encodeName(dst.filePath(locked)).constData(), O_RDONLY);
    // An exclusive lock, held while the next copy runs.
    QVERIFY(fd >= 0 && ::flock(fd, LOCK_EX) == 0);
    // The next run clears the dead run's copy and leaves the rest.
    QCOMPARE(AtomicFile::copyPreserving(src.filePath("small.txt"), dst.filePath("small.txt"), {}),
             AtomicFile::CopyResult::Copied);
    QStringList expected{live, locked, remote, older};
    expected.sort();
    QStringList now = hiddenLeftovers(dst.path());
    now.sort();
    QCOMPARE(now, expected);
    // Once its lock is gone, the killed run's second copy goes too.
    ::close(fd);
    // Closing the descriptor released the lock, so the sweep now counts one removal.
    QCOMPARE(AtomicFile::sweepCopyLeftovers(dst.path()), 1);
    QVERIFY(!QFileInfo::exists(dst.filePath(locked)));
    QCOMPARE(readFile(dst.filePath("small.txt")), QByteArray("small"));
}

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TstBackup)
#include "tst_backup.moc"
