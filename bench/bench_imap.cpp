// Archiving an account from a local Dovecot (started here, as the tests
// start it) beside mbsync (isync) pulling the same account into a Maildir,
// in one run: wall time, CPU and peak resident size of each (each runs as a
// child process of its own, so neither counts the other's or the setup's),
// and whether each kept the server's bytes. A second archive run with
// nothing new follows; with --maildir, an import of the server's own
// Maildir as well.
//   build/bench_imap [messages] [--maildir]
// BENCH_IMAP_BUFFERS=N gives the store N pages of engine cache (gfix
// -buffers) to see how much of the archive's peak is that cache;
// BENCH_IMAP_WRAP="heaptrack -o FILE" (or perf record ...) runs the first
// archive under a profiler.
// The account: five folders of 1 to 54 KB messages and a few of several MB.
#include "BenchStore.h"
#include "BenchSupport.h"
#include "DovecotServer.h"
#include "ImapArchive.h"
#include "MailImport.h"
#include "ParameterTable.h"
#include "StoreCreator.h"
#include "TDm_Ldb.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSet>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <cstdio>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char **environ;

namespace {

const char *const kFolders[] = {"INBOX", "Work", "Clients", "Lists", "Archive"};

QByteArray message(int i)
{
    const QDateTime date = QDateTime(QDate(2020, 1, 1), QTime(0, 0)).addSecs(qint64(i) * 977);
    QByteArray m = "Message-Id: <imapbench" + QByteArray::number(i) + "@example.jp>\r\nDate: " +
                   date.toString(QStringLiteral("ddd, dd MMM yyyy hh:mm:ss +0900")).toLatin1() +
                   "\r\nFrom: =?UTF-8?B?5bGx55Sw?= <yamada@example.jp>\r\nTo: sato@example.jp\r\n"
                   "Subject: =?UTF-8?B?6KaL56mN5pu4?= " + QByteArray::number(i) +
                   "\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"B\"\r\n\r\n"
                   "--B\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n";
    // From about 1 KB (a few lines, no attachment) to about 54 KB; one in
    // 2,500 carries an attachment of several MB.
    const int lines = 5 + (i * 37) % 250;
    for (int l = 0; l < lines; ++l)
        m += "本文の行です。A line of the body, number " + QByteArray::number(l) + ".\r\n";
    const qsizetype attached = i % 2500 == 7 ? (2 + i % 5) * 1024 * 1024 : (i % 3 == 0 ? 0 : (i * 131) % 28000);
    if (attached > 0) {
        m += "--B\r\nContent-Type: application/octet-stream; name=\"a.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n";
        const QByteArray b64 = Noise(attached, quint32(i)).toBase64();
        for (qsizetype p = 0; p < b64.size(); p += 76)
            m += b64.mid(p, 76) + "\r\n";
    }
    return m + "--B--\r\n";
}

struct Child
{
    bool ok = false;
    double wallS = 0, cpuS = 0;
    double peakMb = 0;
};

// Runs a program to its end (its output to `log`) and says what it cost.
Child runChild(const QStringList &argv, const QString &log)
{
    Child c;
    QList<QByteArray> args;
    for (const QString &a : argv)
        args << a.toLocal8Bit();
    QList<char *> ptrs;
    for (QByteArray &a : args)
        ptrs << a.data();
    ptrs << nullptr;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    const QByteArray logPath = log.toLocal8Bit();
    posix_spawn_file_actions_addopen(&fa, 1, logPath.constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    pid_t pid = 0;
    QElapsedTimer t;
    t.start();
    const int rc = posix_spawn(&pid, ptrs[0], &fa, nullptr, ptrs.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
        std::fprintf(stderr, "cannot start %s\n", args[0].constData());
        return c;
    }
    int status = 0;
    rusage u{};
    if (wait4(pid, &status, 0, &u) != pid)
        return c;
    c.wallS = t.nsecsElapsed() / 1e9;
    c.cpuS = u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
    c.peakMb = u.ru_maxrss / 1024.0;
    c.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return c;
}

QByteArray hashOf(const QByteArray &b)
{
    return QCryptographicHash::hash(b, QCryptographicHash::Sha256);
}

// The archive alone, in this child process: what the parent measures.
int archiveChild(const QStringList &a)
{
    // db state work host port user password ca
    if (a.size() != 8)
        return 2;
    ParameterTable params;
    ImapArchive::Options o;
    o.account = {a[3], a[4].toInt(), ImapSession::Tls::Implicit, a[5], a[6], {}, a[7]};
    o.statePath = a[1];
    TDm_Ldb dm;
    dm.ApplyConnectionSettings(QString(), a[0]);
    if (!dm.open())
        return 3;
    ImapArchive archive(dm.connectionName(), params, a[2], o);
    const ImapArchive::Summary s = archive.run();
    std::printf("%d messages in %.1f s%s\n", s.messages(), s.seconds, s.ok() ? "" : qPrintable(" FAILED: " + s.error));
    for (const ImapArchive::FolderSummary &f : s.folders)
        std::printf("  %s: %d new, %d unchanged, %d failed %s\n", qPrintable(f.name), f.added, f.unchanged, f.failed,
                    qPrintable(f.error));
    return s.ok() ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (!args.isEmpty() && args.first() == QStringLiteral("--archive-child"))
        return archiveChild(args.mid(1));
    const bool withMaildir = args.removeAll(QStringLiteral("--maildir")) > 0;
    const int n = args.isEmpty() ? 10020 : args.first().toInt();
    QTemporaryDir dir;
    DovecotServer server;
    if (!server.started()) {
        std::fprintf(stderr, "Dovecot did not start: %s\n", qPrintable(server.why()));
        return 1;
    }
    QSet<QByteArray> delivered;
    qint64 totalBytes = 0;
    for (const char *f : kFolders)
        if (qstrcmp(f, "INBOX") != 0)
            server.addFolder(QString::fromLatin1(f));
    for (int i = 0; i < n; ++i) {
        const QByteArray m = message(i);
        totalBytes += m.size();
        delivered.insert(hashOf(m));
        server.deliver(QString::fromLatin1(kFolders[i % 5]), m);
    }
    // Dovecot indexes a folder (and moves its new messages to cur/) when
    // first asked: done before either tool, so neither pays it for the other.
    for (const char *f : kFolders)
        server.list(QString::fromLatin1(f));
    std::printf("account: %d messages in 5 folders, %.1f MB\n", n, totalBytes / 1048576.0);
    std::fflush(stdout);
    const QString log = dir.filePath(QStringLiteral("children.log"));

    // mbsync first and Quernal second, then mbsync's Maildir read back.
    const QString near = dir.filePath(QStringLiteral("mbsync-maildir"));
    QDir().mkpath(near);
    const QString rc = dir.filePath(QStringLiteral("mbsyncrc"));
    {
        QFile f(rc);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        f.write(QStringLiteral("IMAPAccount bench\nHost %1\nPort %2\nUser %3\nPass \"%4\"\nSSLType IMAPS\n"
                               "CertificateFile %5\n\nIMAPStore far\nAccount bench\n\n"
                               "MaildirStore near\nPath %6/\nInbox %6/INBOX\nSubFolders Verbatim\n\n"
                               "Channel bench\nFar :far:\nNear :near:\nPatterns *\nCreate Near\nSync Pull\n"
                               "Expunge None\nRemove None\nSyncState *\n")
                    .arg(server.host())
                    .arg(server.imapsPort())
                    .arg(server.user(), server.password(), server.caFile(), near)
                    .toUtf8());
    }
    const Child mbsync = runChild({QStringLiteral("/usr/bin/mbsync"), QStringLiteral("-q"), QStringLiteral("-c"), rc,
                                   QStringLiteral("bench")},
                                  log);

    const QString db = dir.filePath(QStringLiteral("imap.fdb"));
    StoreCreator::create(db);
    if (qEnvironmentVariableIsSet("BENCH_IMAP_BUFFERS"))
        runChild({QStringLiteral("/usr/bin/gfix"), QStringLiteral("-user"), QStringLiteral("SYSDBA"), QStringLiteral("-buffers"),
                  qEnvironmentVariable("BENCH_IMAP_BUFFERS"), db}, log);
    const QString state = db + QStringLiteral(".imap-state.json");
    const QString work = dir.filePath(QStringLiteral("work"));
    QDir().mkpath(work);
    const QStringList childArgs{app.applicationFilePath(), QStringLiteral("--archive-child"), db, state, work,
                                server.host(), QString::number(server.imapsPort()), server.user(), server.password(),
                                server.caFile()};
    // BENCH_IMAP_WRAP="heaptrack -o /tmp/x": the first archive run under a profiler.
    const QStringList wrap = qEnvironmentVariable("BENCH_IMAP_WRAP").split(u' ', Qt::SkipEmptyParts);
    const Child quernal = runChild(wrap + childArgs, log);
    const Child again = runChild(childArgs, log);

    // Bytes: every delivered message as it was, once.
    int exact = 0, rows = 0;
    {
        TDm_Ldb dm;
        dm.ApplyConnectionSettings(QString(), db);
        if (dm.open()) {
            QSqlQuery q(dm.database());
            q.setForwardOnly(true);
            q.exec(QStringLiteral("select MailDat from Message_DatTBL"));
            QSet<QByteArray> seen;
            while (q.next()) {
                ++rows;
                const QByteArray h = hashOf(q.value(0).toByteArray());
                if (delivered.contains(h) && !seen.contains(h))
                    ++exact;
                seen.insert(h);
            }
        }
    }
    int mbsyncFiles = 0, mbsyncExact = 0;
    for (QDirIterator it(near, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        const QString path = it.next();
        if (!path.contains(QStringLiteral("/cur/")) && !path.contains(QStringLiteral("/new/")))
            continue;
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        ++mbsyncFiles;
        if (delivered.contains(hashOf(f.readAll())))
            ++mbsyncExact;
    }

    std::printf("\n%-22s %9s %9s %11s %10s %22s\n", "", "wall s", "CPU s", "peak RSS MB", "messages", "byte-exact");
    std::printf("%-22s %9.1f %9.1f %11.1f %10d %12d of %d%s\n", "mbsync (pull, Maildir)", mbsync.wallS, mbsync.cpuS,
                mbsync.peakMb, mbsyncFiles, mbsyncExact, n, mbsync.ok ? "" : "  FAILED");
    std::printf("%-22s %9.1f %9.1f %11.1f %10d %12d of %d%s\n", "Quernal imap archive", quernal.wallS, quernal.cpuS,
                quernal.peakMb, rows, exact, n, quernal.ok ? "" : "  FAILED");
    std::printf("%-22s %9.1f %9.1f %11.1f\n", "  again, nothing new", again.wallS, again.cpuS, again.peakMb);
    std::printf("Quernal / mbsync wall: %.2f (goal <= 1.0); Quernal peak %.1f MB (goal <= 64 MB)\n",
                quernal.wallS / std::max(mbsync.wallS, 0.001), quernal.peakMb);

    if (withMaildir) {
        // The same messages from the server's Maildir (Dovecot has moved them to cur/ by now).
        ParameterTable params;
        BenchStore fileStore(dir.filePath(QStringLiteral("maildir.fdb")));
        MailImport::Summary files;
        const QString maildir = QFileInfo(server.caFile()).absolutePath() + QStringLiteral("/mail/alice");
        const double maildirMs = TimedMs([&] {
            MailImport imp(fileStore.dm.connectionName(), params, work);
            files = imp.run(MailImport::collect({maildir}));
        });
        std::printf("Maildir import of the server's files: %d messages in %.1f s; IMAP / Maildir %.2f\n",
                    files.messages(), maildirMs / 1000, quernal.wallS * 1000 / maildirMs);
    }
    // What the children said (the archive's summary per folder; mbsync's complaints).
    QFile l(log);
    if (l.open(QIODevice::ReadOnly))
        std::printf("\n%s", l.readAll().constData());
    return quernal.ok && again.ok && exact == n && rows == n ? 0 : 1;
}
