// Importing messages of real text (BenchCorpus) with quernal-cli register,
// from an mbox and from a Maildir, into a store without a body index and into
// one whose index each committed batch brings along, in one run: the rates,
// the index's share of the time, and whether the index ended current.
//   build/bench_import_index [messages]   (bench_corpus writes the sources)
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

namespace {
struct Run
{
    int code = -1;
    QByteArray out, err;
    double seconds = 0;
};

Run cli(const QStringList &args)
{
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/quernal-cli"), args);
    p.waitForFinished(-1);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError(), t.nsecsElapsed() / 1e9};
}

QString infoLine(const QStringList &store)
{
    const Run r = cli(store + QStringList{QStringLiteral("info")});
    for (const QString &line : QString::fromUtf8(r.out).split(u'\n'))
        if (line.startsWith(QStringLiteral("body index: ")))
            return line.mid(12);
    return QStringLiteral("(no line)");
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? atoi(argv[1]) : 20000;
    QTemporaryDir dir;
    const QString corpus = QCoreApplication::applicationDirPath() + QStringLiteral("/bench_corpus");
    const QString mbox = dir.filePath(QStringLiteral("corpus.mbox")), maildir = dir.filePath(QStringLiteral("Maildir"));
    if (QProcess::execute(corpus, {QString::number(n), QStringLiteral("--mbox"), mbox}) != 0 ||
        QProcess::execute(corpus, {QString::number(n), QStringLiteral("--maildir"), maildir}) != 0) {
        std::fprintf(stderr, "bench_corpus failed\n");
        return 1;
    }
    for (const auto &[what, source] : {std::pair{"mbox", mbox}, std::pair{"Maildir", maildir}}) {
        double plain = 0, indexed = 0;
        for (const bool withIndex : {false, true}) {
            const QString db = dir.filePath(QStringLiteral("%1-%2.fdb").arg(what).arg(withIndex));
            const QStringList store{QStringLiteral("--db"), db, QStringLiteral("--host"), QString()};
            if (cli({QStringLiteral("--host"), QString(), QStringLiteral("create-db"), db}).code != 0) {
                std::fprintf(stderr, "create failed\n");
                return 1;
            }
            // The index of the empty store: from here each committed batch brings it along.
            if (withIndex && cli(store + QStringList{QStringLiteral("index")}).code != 0) {
                std::fprintf(stderr, "index failed\n");
                return 1;
            }
            const Run r = cli(store + QStringList{QStringLiteral("register"), source});
            if (r.code != 0) {
                std::fprintf(stderr, "register: %s\n", r.err.constData());
                return 1;
            }
            (withIndex ? indexed : plain) = r.seconds;
            std::printf("%-8s %-13s %d messages in %6.1f s, %6.0f messages/s  body index: %s\n", what,
                        withIndex ? "with index" : "without index", n, r.seconds, n / r.seconds,
                        qPrintable(infoLine(store)));
        }
        std::printf("%-8s the index adds %.0f %% to the import  [goal <= 30 %%, >= 1000 messages/s]\n", what,
                    (indexed / plain - 1) * 100);
    }
    return 0;
}
