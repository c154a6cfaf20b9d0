// quernal-cli show --json on large messages: peak memory against the input's
// size. The fixed part is measured in the same run, on a message of a few
// lines; the goal is a peak under 3x the input plus that fixed part.
#include "BenchSupport.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Peak resident size (kB) and wall time of one run of the command line.
std::pair<long, double> runShow(const QString &cli, const QString &file)
{
    const QByteArray c = QFile::encodeName(cli), f = QFile::encodeName(file);
    QElapsedTimer t;
    t.start();
    // posix_spawn shares the parent's memory until exec (no copied pages),
    // so the child's high-water mark is its own.
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    char *args[] = {const_cast<char *>(c.constData()), const_cast<char *>("show"), const_cast<char *>(f.constData()),
                    const_cast<char *>("--json"), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, c.constData(), &fa, nullptr, args, environ) != 0)
        return {0, 0};
    posix_spawn_file_actions_destroy(&fa);
    int status = 0;
    rusage u{};
    wait4(pid, &status, 0, &u);
    return {u.ru_maxrss, t.nsecsElapsed() / 1e6};
}

QByteArray head(const char *subject, const char *type)
{
    return QByteArray("Message-Id: <bench@x>\r\nDate: Thu, 10 Dec 2026 09:00:00 +0900\r\nSubject: ") + subject +
           "\r\nContent-Type: " + type + "\r\n\r\n";
}

void writeMessages(const QString &dir)
{
    auto write = [&](const char *, const char *name, const QByteArray &bytes) {
        QFile f(dir + u'/' + QString::fromLatin1(name));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
    };
    write("a few lines", "tiny.eml", head("tiny", "text/plain") + "body\r\n");
    {
        QByteArray m = head("big", "text/plain; charset=utf-8");
        const QByteArray line = "The quick brown fox jumps over the lazy dog 0123456789 abcdefghij\r\n";
        m.reserve(52 * 1024 * 1024);
        while (m.size() < 50 * 1024 * 1024)
            m += line;
        write("50 MB text body", "big.eml", m);
    }
    {
        QByteArray m = head("sjis", "text/plain; charset=Shift_JIS");
        const QByteArray line = QByteArray::fromHex("93fa967b8cea82cc95b68fcd82c582b7") + "\r\n";  // 日本語の文章です
        while (m.size() < 30 * 1024 * 1024)
            m += line;
        write("30 MB Shift_JIS body", "sjis.eml", m);
    }
    {
        QByteArray m = head("many", "multipart/mixed; boundary=bb") + "--bb\r\nContent-Type: text/plain\r\n\r\nbody\r\n";
        for (int i = 0; i < 10000; ++i)
            m += "--bb\r\nContent-Type: application/octet-stream; name=f" + QByteArray::number(i) +
                 ".bin\r\nContent-Transfer-Encoding: base64\r\n\r\n" + Noise(300, quint32(i)).toBase64() + "\r\n";
        m += "--bb--\r\n";
        write("10,000 attachments", "many.eml", m);
    }
    {
        QByteArray m = head("attached", "multipart/mixed; boundary=bb") + "--bb\r\nContent-Type: text/plain\r\n\r\nbody\r\n"
                       "--bb\r\nContent-Type: application/octet-stream; name=big.bin\r\nContent-Transfer-Encoding: base64\r\n\r\n";
        const QByteArray b64 = Noise(30 * 1024 * 1024, 7).toBase64();
        for (qsizetype i = 0; i < b64.size(); i += 76)
            m += b64.mid(i, 76) + "\r\n";
        m += "--bb--\r\n";
        write("30 MB attachment", "attached.eml", m);
    }
}

} // namespace

int main(int argc, char **argv)
{
    // The messages are written by a child of our own, so that this process
    // stays small: a child's peak memory starts from its parent's at fork.
    if (argc > 2 && QByteArray(argv[1]) == "--write") {
        writeMessages(QString::fromLocal8Bit(argv[2]));
        return 0;
    }
    QCoreApplication app(argc, argv);
    const QString cli = QCoreApplication::applicationDirPath() + "/quernal-cli";
    QTemporaryDir dir;
    if (QProcess::execute(QCoreApplication::applicationFilePath(), {"--write", dir.path()}) != 0)
        return 1;
    const QList<QPair<const char *, const char *>> cases{{"a few lines", "tiny.eml"},
                                                         {"50 MB text body", "big.eml"},
                                                         {"30 MB Shift_JIS body", "sjis.eml"},
                                                         {"10,000 attachments", "many.eml"},
                                                         {"30 MB attachment", "attached.eml"}};
    const int runs = argc > 1 ? atoi(argv[1]) : 3;
    long fixedKb = 0;
    std::printf("%-22s %10s %10s %10s %12s\n", "message", "input MB", "peak MB", "time ms", "(peak-fixed)/input");
    std::fflush(stdout);
    for (const auto &[what, name] : cases) {
        const QString path = dir.path() + u'/' + QString::fromLatin1(name);
        long best = 0;
        double ms = 1e18;
        for (int r = 0; r < runs; ++r) {
            const auto [kb, t] = runShow(cli, path);
            best = r == 0 ? kb : std::min(best, kb);
            ms = std::min(ms, t);
        }
        if (fixedKb == 0)
            fixedKb = best;
        const double inputMb = QFile(path).size() / 1048576.0;
        std::printf("%-22s %10.1f %10.1f %10.1f %12.2f\n", what, inputMb, best / 1024.0, ms,
                    inputMb > 0.01 ? (best - fixedKb) / 1024.0 / inputMb : 0.0);
        std::fflush(stdout);
    }
    std::printf("goal: (peak - fixed) / input below 3\n");
    return 0;
}
