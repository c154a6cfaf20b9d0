// What deriving the searchable texts adds to deriving a row: the messages
// bench_corpus writes (plain, HTML-only and long bodies) read from a Maildir,
// each derived as the imports derive it (fields, body, kind) and, separately,
// its texts (SearchableText), both timed in this process alone; then one
// message with a .docx, an .xlsx and a PDF attached, its texts timed.
//   build/bench_texts [messages] [documents folder (tests/data/texts)]
#include "MessageDerivation.h"
#include "MimeReader.h"
#include "ParameterTable.h"
#include "SearchableText.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

namespace {
// Builds one part for boundary B from the bytes: base64 wrapped as CRLF lines of 76 characters,
// under a Content-Disposition filename; it writes only the opening boundary, so the caller appends
// the closing "--B--" once after the last part.
QByteArray attachment(const QByteArray &name, const QByteArray &bytes)
{
    QByteArray b64 = bytes.toBase64(), out;
    // Each step takes the next 76 characters, and mid returns a shorter final chunk when fewer
    // remain.
    for (qsizetype i = 0; i < b64.size(); i += 76)
        out += b64.mid(i, 76) + "\r\n";
    return "--B\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n"
           "Content-Disposition: attachment; filename=\"" + name + "\"\r\n\r\n" + out;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // atoi gives 0 for a non-numeric argument, which is then passed on to bench_corpus as the
    // count.
    const int n = argc > 1 ? atoi(argv[1]) : 10000;
    const QString docs = argc > 2 ? QString::fromLocal8Bit(argv[2])
                                  : QCoreApplication::applicationDirPath() + QStringLiteral("/../tests/data/texts");
    QTemporaryDir dir;
    const QString maildir = dir.filePath(QStringLiteral("Maildir"));
    // The corpus is written by a separate process, so that work stays out of the timings here; any
    // nonzero exit stops the benchmark.
    if (QProcess::execute(QCoreApplication::applicationDirPath() + QStringLiteral("/bench_corpus"),
                          {QString::number(n), QStringLiteral("--maildir"), maildir}) != 0) {
        std::fprintf(stderr, "bench_corpus failed\n");
        return 1;
    }
    QList<QByteArray> messages;
    // Reads every file at any depth below the Maildir; files that fail to open are silently left
    // out.
    QDirIterator it(maildir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly))
            messages << f.readAll();
    }
    ParameterTable params;
    qint64 rowNs = 0, textNs = 0, texts = 0;
    QElapsedTimer t;
    for (const QByteArray &m : messages) {
        MimeReader reader;
        // The row time covers parsing plus derivation; the texts timer starts after it and reuses
        // the loaded reader, so parsing is never counted twice.
        t.start();
        reader.loadFromBytes(m);
        (void)MessageDerivation::derive(reader, params, nullptr);
        rowNs += t.nsecsElapsed();
        t.start();
        const MessageTexts x = SearchableText::ofMessage(reader);
        textNs += t.nsecsElapsed();
        texts += x.texts.size();
    }
    const double k = messages.size();
    // The last figure is textNs over rowNs: for example 40 us per row and 10 us per text gives 25
    // %.
    std::printf("%d messages, %lld texts: row %.1f us each (%.0f messages/s), texts %.1f us each (%.0f messages/s), "
                "texts add %.0f %%\n",
                int(messages.size()), texts, rowNs / 1e3 / k, k * 1e9 / rowNs, textNs / 1e3 / k, k * 1e9 / textNs,
                100.0 * textNs / rowNs);

    QByteArray withDocs = "From: a@example.jp\r\nSubject: docs\r\nMIME-Version: 1.0\r\n"
                          "Content-Type: multipart/mixed; boundary=\"B\"\r\n\r\n--B\r\nContent-Type: text/plain\r\n\r\nx\r\n";
    // Any document missing from the folder ends the run with 1 before anything is timed.
    for (const char *name : {"sample.docx", "sample.xlsx", "report.pdf", "survey.odt"}) {
        QFile f(docs + u'/' + QLatin1String(name));
        if (!f.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "no %s in %s\n", name, qPrintable(docs));
            return 1;
        }
        withDocs += attachment(name, f.readAll());
    }
    withDocs += "--B--\r\n";
    MimeReader reader;
    reader.loadFromBytes(withDocs);
    // The message is loaded once and its texts derived 20 times, so the printed figure is the mean
    // per round.
    const int rounds = 20;
    t.start();
    for (int i = 0; i < rounds; ++i)
        (void)SearchableText::ofMessage(reader);
    std::printf("a message with .docx, .xlsx, PDF (pdftotext) and .odt: %.1f ms for its texts\n",
                t.nsecsElapsed() / 1e6 / rounds);
    return 0;
}
