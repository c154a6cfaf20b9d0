// Archiving an account from a local Dovecot (started here, as the tests
// start it) against importing the same messages from that server's own
// Maildir, in one run: messages per second, the ratio of the two, a second
// run with nothing new, and the peak resident size.
//   build/bench_imap [messages]
#include "BenchStore.h"
#include "BenchSupport.h"
#include "DovecotServer.h"
#include "ImapArchive.h"
#include "MailImport.h"
#include "ParameterTable.h"
#include "StoreCreator.h"
#include "TDm_Ldb.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdio>

namespace {

QByteArray message(int i)
{
    const QDateTime date = QDateTime(QDate(2020, 1, 1), QTime(0, 0)).addSecs(qint64(i) * 977);
    QByteArray m = "Message-Id: <imapbench" + QByteArray::number(i) + "@example.jp>\r\nDate: " +
                   date.toString(QStringLiteral("ddd, dd MMM yyyy hh:mm:ss +0900")).toLatin1() +
                   "\r\nFrom: =?UTF-8?B?5bGx55Sw?= <yamada@example.jp>\r\nTo: sato@example.jp\r\n"
                   "Subject: =?UTF-8?B?6KaL56mN5pu4?= " + QByteArray::number(i) +
                   "\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"B\"\r\n\r\n"
                   "--B\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n";
    const int lines = 60 + (i * 37) % 240;   // bodies of about 4 to 20 KB
    for (int l = 0; l < lines; ++l)
        m += "本文の行です。A line of the body, number " + QByteArray::number(l) + ".\r\n";
    m += "--B\r\nContent-Type: application/octet-stream; name=\"a.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    const QByteArray b64 = Noise(i % 50 == 0 ? 300 * 1024 : 6 * 1024, quint32(i)).toBase64();
    for (qsizetype p = 0; p < b64.size(); p += 76)
        m += b64.mid(p, 76) + "\r\n";
    return m + "--B--\r\n";
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? atoi(argv[1]) : 10000;
    QTemporaryDir dir;
    DovecotServer server;
    if (!server.started()) {
        std::fprintf(stderr, "Dovecot did not start: %s\n", qPrintable(server.why()));
        return 1;
    }
    for (int i = 0; i < n; ++i)
        server.deliver(QStringLiteral("INBOX"), message(i));
    ParameterTable params;

    ImapArchive::Options o;
    o.account = {server.host(), server.imapsPort(), ImapSession::Tls::Implicit, server.user(), server.password(), {},
                 server.caFile()};
    BenchStore imapStore(dir.filePath(QStringLiteral("imap.fdb")));
    o.statePath = imapStore.dm.target().database + QStringLiteral(".imap-state.json");
    const long before = PeakRssKb();
    ImapArchive::Summary first;
    const double imapMs = TimedMs([&] {
        ImapArchive a(imapStore.dm.connectionName(), params, dir.path(), o);
        first = a.run();
    });
    const long peak = PeakRssKb();
    ImapArchive::Summary second;
    const double againMs = TimedMs([&] {
        ImapArchive a(imapStore.dm.connectionName(), params, dir.path(), o);
        second = a.run();
    });

    // The same messages from the server's Maildir (Dovecot has moved them to cur/ by now).
    BenchStore fileStore(dir.filePath(QStringLiteral("maildir.fdb")));
    MailImport::Summary files;
    const QString maildir = QFileInfo(server.caFile()).absolutePath() + QStringLiteral("/mail/alice");
    const double maildirMs = TimedMs([&] {
        MailImport imp(fileStore.dm.connectionName(), params, dir.path());
        files = imp.run(MailImport::collect({maildir + QStringLiteral("/cur"), maildir + QStringLiteral("/new")}));
    });

    const int got = first.messages();
    std::printf("IMAP archive: %d messages in %.1f s (%.0f messages/s, goal >= 500)%s\n", got, imapMs / 1000,
                got / (imapMs / 1000), first.ok() ? "" : qPrintable(" FAILED: " + first.error));
    std::printf("Maildir import of the same: %d messages in %.1f s (%.0f messages/s)\n", files.messages(),
                maildirMs / 1000, files.messages() / (maildirMs / 1000));
    std::printf("ratio IMAP / Maildir: %.2f (goal <= 1.5)\n", imapMs / maildirMs);
    std::printf("second run, nothing new: %.2f s, %d messages fetched (goal < 2 s)\n", againMs / 1000,
                second.messages());
    std::printf("peak resident: %.1f MB (%.1f MB before the archive; goal < 200 MB)\n", peak / 1024.0,
                before / 1024.0);
    return first.ok() && second.ok() ? 0 : 1;
}
