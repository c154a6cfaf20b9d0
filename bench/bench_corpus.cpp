// The benchmarks' messages: how many sentences the system's texts gave, what
// N messages come to, and, when asked, the messages written out as a Maildir
// or an mbox for the import benchmarks.
//   build/bench_corpus [N] [--maildir DIR | --mbox FILE]
#include "BenchCorpus.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    // N is the first argument when it is a positive number, otherwise 100000, so "bench_corpus
    // --mbox f" keeps the default.
    const int n = !args.isEmpty() && args.first().toInt() > 0 ? args.first().toInt() : 100000;
    const qsizetype dirAt = args.indexOf(QStringLiteral("--maildir")), boxAt = args.indexOf(QStringLiteral("--mbox"));
    // A flag without a following path leaves the value empty, which the check below turns into
    // usage and exit code 2.
    const QString maildir = dirAt >= 0 ? args.value(dirAt + 1) : QString();
    const QString mbox = boxAt >= 0 ? args.value(boxAt + 1) : QString();
    if ((dirAt >= 0 && maildir.isEmpty()) || (boxAt >= 0 && mbox.isEmpty())) {
        std::fprintf(stderr, "usage: bench_corpus [N] [--maildir DIR | --mbox FILE]\n");
        return 2;
    }
    QElapsedTimer t;
    t.start();
    // Reading the source texts is timed alone, apart from making the messages.
    const BenchCorpus::Source source;
    std::printf("sentences: %lld Japanese, %lld English (read in %.0f ms)\n", qlonglong(source.japanese()),
                qlonglong(source.english()), t.nsecsElapsed() / 1e6);
    // A Maildir needs cur, new and tmp; messages are written straight into cur.
    if (!maildir.isEmpty() && !(QDir().mkpath(maildir + "/cur") && QDir().mkpath(maildir + "/new") &&
                                QDir().mkpath(maildir + "/tmp"))) {
        std::fprintf(stderr, "bench_corpus: cannot make %s\n", qPrintable(maildir));
        return 1;
    }
    QFile box(mbox);
    if (!mbox.isEmpty() && !box.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "bench_corpus: cannot write %s\n", qPrintable(mbox));
        return 1;
    }
    qint64 emlBytes = 0, bodyChars = 0, longOnes = 0, html = 0, largest = 0;
    t.restart();
    for (int i = 0; i < n; ++i) {
        const BenchCorpus::Message m = source.message(i);
        emlBytes += m.eml.size();
        bodyChars += m.body.size();
        largest = qMax(largest, qint64(m.eml.size()));
        // Bodies of 40000 characters or more; the bool adds 0 or 1.
        longOnes += m.body.size() >= 40000;
        html += m.htmlOnly;
        if (!maildir.isEmpty()) {
            // ":2,S" is the Maildir info suffix marking a message as seen, so it is not imported
            // as new.
            QFile f(QStringLiteral("%1/cur/%2.bench:2,S").arg(maildir).arg(i));
            if (!f.open(QIODevice::WriteOnly) || f.write(m.eml) != m.eml.size()) {
                std::fprintf(stderr, "bench_corpus: cannot write %s\n", qPrintable(f.fileName()));
                return 1;
            }
        }
        if (box.isOpen()) {
            // base64 bodies hold no "From " lines: nothing to quote.
            const QByteArray sep = "From bench@corpus.example " +
                                   m.date.toString(QStringLiteral("ddd MMM d hh:mm:ss yyyy")).toLatin1() + "\n";
            // mbox lines end in LF, so CRLF becomes LF; the extra newline leaves a blank line
            // before the next From separator.
            QByteArray lf = m.eml;
            lf.replace("\r\n", "\n");
            if (box.write(sep + lf + "\n") < 0) {
                std::fprintf(stderr, "bench_corpus: cannot write %s\n", qPrintable(mbox));
                return 1;
            }
        }
    }
    std::printf("%d messages: %.1f MB of mail (%.1f KB each, largest %.0f KB), %.1f M body characters, "
                "%lld HTML-only, %lld over 40,000 characters; made in %.1f s\n",
                n, emlBytes / 1e6, emlBytes / 1e3 / n, largest / 1e3, bodyChars / 1e6, html, longOnes,
                t.nsecsElapsed() / 1e9);
    std::printf("rare:   %s | %s\ncommon: %s | %s\n", qPrintable(source.rareWords(true, 4).join(' ')),
                qPrintable(source.rareWords(false, 4).join(' ')), qPrintable(source.commonWords(true, 4).join(' ')),
                qPrintable(source.commonWords(false, 4).join(' ')));
    return 0;
}
