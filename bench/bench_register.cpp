// Registering generated messages into an embedded store (parse, fields,
// both rows in one transaction) against bare INSERTs of the same rows with
// the same commits, in one run; the same messages imported from an mbox and
// from a Maildir in batches, against bare INSERTs with the same batch
// commits; an mbox of several hundred MB read through with the peak resident
// size; then a 100 MB dropped message copied to its working copy.
//   build/bench_register [messages] [mbox MB]
#include "BenchStore.h"
#include "BenchSupport.h"
#include "MessageDerivation.h"
#include "MailImport.h"
#include "MailboxReader.h"
#include "MessageRecords.h"
#include "MimeReader.h"
#include "ParameterTable.h"
#include "StoreCreator.h"
#include "TDm_Ldb.h"
#include "VirtualFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <cstdio>

namespace {

// Writes message i as a CRLF multipart/mixed .eml under dir and returns its path. The name pads i
// to five digits, so i = 7 gives m00007.eml and the files list in generation order.
QString writeMessage(const QString &dir, int i)
{
    const QString path = QStringLiteral("%1/m%2.eml").arg(dir).arg(i, 5, 10, QLatin1Char('0'));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    // Dates step by 977 seconds from the start of 2020, so every message gets a distinct, rising
    // date. i = 10000 lands about 113 days in (9,770,000 s).
    const QDateTime date = QDateTime(QDate(2020, 1, 1), QTime(0, 0)).addSecs(qint64(i) * 977);
    f.write("Message-Id: <bench" + QByteArray::number(i) + "@example.jp>\r\nDate: " +
            date.toString(QStringLiteral("ddd, dd MMM yyyy hh:mm:ss +0900")).toLatin1() +
            "\r\nFrom: =?UTF-8?B?5bGx55Sw?= <yamada@example.jp>\r\nTo: sato@example.jp\r\n"
            "Subject: =?UTF-8?B?6KaL56mN5pu4?= " + QByteArray::number(i) +
            "\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"B\"\r\n\r\n"
            "--B\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n");
    // (i * 37) % 240 runs from 0 to 239, so a body has 60 to 299 lines. i = 1 gives 97 lines and i
    // = 10 gives 60 + 130 = 190.
    const int lines = 60 + (i * 37) % 240;  // bodies of about 4 to 20 KB
    for (int l = 0; l < lines; ++l)
        f.write("本文の行です。A line of the body, number " + QByteArray::number(l) + ".\r\n");
    // A small attachment on most, a few hundred KB on every fiftieth.
    const qsizetype att = i % 50 == 0 ? 300 * 1024 : 6 * 1024;
    // The attachment part follows the text part under the same boundary, base64 encoded, with a
    // fixed file name.
    f.write("--B\r\nContent-Type: application/octet-stream; name=\"a.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n");
    // Noise is seeded with i, so each message's attachment bytes differ yet come out the same on
    // every run. 6 KB encodes to 8192 characters, and i = 0, 50, 100 and so on get 300 KB (409,600
    // characters).
    const QByteArray b64 = Noise(att, quint32(i)).toBase64();
    // Splits the base64 into lines of 76 characters, each ended by CRLF. The last line is shorter,
    // so 8192 characters make 108 lines.
    for (qsizetype p = 0; p < b64.size(); p += 76)
        f.write(b64.mid(p, 76) + "\r\n");
    // The closing boundary ends the multipart body.
    f.write("--B--\r\n");
    return path;
}

// The messages as an mboxrd file, as Thunderbird would keep them.
void appendToMbox(QFile &box, const QByteArray &message)
{
    // Every message opens with the same From_ separator line, sender and date fixed; only the
    // message's own headers tell one from another.
    box.write("From bench@example.jp Thu Dec 10 09:00:00 2026\r\n");
    // Walks the message one line at a time. Each slice includes its '\n', or runs to the end when
    // the last line has none.
    for (qsizetype i = 0; i < message.size();) {
        qsizetype nl = message.indexOf('\n', i);
        nl = nl < 0 ? message.size() : nl + 1;
        qsizetype j = i;
        // Skips any leading '>' before testing for "From ", so ">>From x" is written as ">>>From
        // x". Adding exactly one level keeps the quoting reversible.
        while (j < nl && message[j] == '>')
            ++j;
        if (message.mid(j, 5) == "From ")
            box.write(">");
        box.write(message.constData() + i, nl - i);
        i = nl;
    }
    // A blank line after each message separates it from the next separator line.
    box.write("\r\n");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The first argument is the message count, 10000 when absent.
    const int n = argc > 1 ? atoi(argv[1]) : 10000;
    QTemporaryDir dir;
    const QString msgs = dir.filePath(QStringLiteral("msgs"));
    QDir().mkpath(msgs);
    QStringList files;
    qint64 total = 0;
    // Writes every message before any timing starts, summing the file sizes for the average
    // printed below.
    for (int i = 0; i < n; ++i) {
        files << writeMessage(msgs, i);
        total += QFile(files.last()).size();
    }
    std::printf("%d messages, %.1f KB on average\n", n, total / 1024.0 / n);

    // A big mbox read through first, while little else is in memory: the
    // peak stays at about the largest message. "0" as the size leaves it out.
    if (const qint64 target = (argc > 2 ? atoll(argv[2]) : 256) * 1024 * 1024; target > 0) {
        // The big mbox is written into the temporary directory and removed once its import has
        // been timed.
        const QString big = dir.filePath(QStringLiteral("big.mbox"));
        QFile box(big);
        box.open(QIODevice::WriteOnly);
        // The largest message has a minimal header. It is padded with 78-byte lines (57 bytes
        // encode to 76 characters plus CRLF) until it reaches at least 20 MB, and goes first in
        // the mbox.
        QByteArray largest = "Message-Id: <large@example.jp>\r\nDate: Thu, 10 Dec 2026 09:00:00 +0900\r\n"
                             "Subject: large\r\n\r\n";
        const QByteArray line = Noise(57, 3).toBase64() + "\r\n";
        while (largest.size() < 20 * 1024 * 1024)
            largest += line;
        appendToMbox(box, largest);
        QList<QByteArray> sample;
        // Up to 50 of the generated messages are read back as the material repeated to fill the
        // mbox.
        for (int i = 0; i < 50 && i < files.size(); ++i) {
            QFile f(files[i]);
            f.open(QIODevice::ReadOnly);
            sample << f.readAll();
        }
        // Copies of the sample, each under its own identifier.
        for (int i = 0; box.size() < target; ++i) {
            // Cycles through the sample by index modulo its size, so copy i reuses sample message
            // i % 50.
            const QByteArray &m = sample[i % sample.size()];
            // The Message-Id is the first header writeMessage writes. Cutting at the first CRLF
            // drops the old id and keeps the rest, so each copy counts as a new message. The size
            // test runs after each append, so the file may overshoot the target by up to one
            // message.
            appendToMbox(box, "Message-Id: <big" + QByteArray::number(i) + "@example.jp>" + m.mid(m.indexOf("\r\n")));
        }
        box.close();
        // The peak resident size before the store opens is printed beside the later peak. Since it
        // is a peak, it only grows.
        const long before = PeakRssKb();
        BenchStore store(dir.filePath(QStringLiteral("big.fdb")));
        ParameterTable params;
        MailImport imp(store.dm.connectionName(), params, dir.path());
        QElapsedTimer t;
        t.start();
        // Collects the source into import work and runs it. Registered plus replaced gives the
        // messages written.
        const MailImport::Summary sum = imp.run(MailImport::collect({big}));
        const double secs = t.nsecsElapsed() / 1e9;
        const int count = sum.registered + sum.replaced;
        std::printf("mbox of %.0f MB, %d messages (largest %.0f MB) imported in %.1f s (%.0f messages/s): "
                    "peak resident %.1f MB (%.1f MB before)\n",
                    QFileInfo(big).size() / 1048576.0, count, largest.size() / 1048576.0, secs, count / secs,
                    PeakRssKb() / 1024.0, before / 1024.0);
        // Removes the store and the mbox so the later phases do not share the disk with several
        // hundred MB.
        QFile::remove(store.dm.target().database);
        QFile::remove(big);
    }


    // Ours: the whole registration path, as quernal-cli register runs it.
    QList<MessageRecord> rows;
    // Seconds for the full registration path, used for the messages/s rate and the ratio against
    // the bare inserts.
    double ours = 0;
    {
        BenchStore s(dir.filePath(QStringLiteral("ours.fdb")));
        MessageRecords records = s.dm.records();
        ParameterTable params;
        QElapsedTimer t;
        t.start();
        for (const QString &f : files) {
            QFile in(f);
            // A file that fails to open is read as empty bytes.
            const QByteArray bytes = in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
            MimeReader reader;
            reader.loadFromBytes(bytes);
            // A decryption helper is made per message, as registration gets one for each message
            // it reads.
            QuietGpgDecryption decryption(params.value(QStringLiteral("GPGPath")), dir.path());
            const auto rec = MessageDerivation::deriveRecord(reader, bytes, f, params, {}, &decryption, nullptr);
            // Anything but an Inserted outcome stops the run with exit code 1. The ids are unique
            // by construction, so a duplicate here means registration went wrong.
            if (!rec || records.registerMessage(*rec).outcome != MessageRecords::Outcome::Inserted) {
                std::printf("registration failed for %s\n", qPrintable(f));
                return 1;
            }
            // Keeps each derived record so both bare baselines insert exactly the same values.
            rows << *rec;
        }
        ours = t.nsecsElapsed() / 1e9;
    }
    // Baseline: the same rows, the same two INSERTs and one commit per message.
    double bare = 0;
    {
        BenchStore s(dir.filePath(QStringLiteral("bare.fdb")));
        // The baseline uses the store's own connection and inserts straight into its two tables.
        QSqlDatabase db = s.dm.database();
        QSqlQuery idx(db), dat(db);
        QElapsedTimer t;
        t.start();
        for (const MessageRecord &r : rows) {
            db.transaction();
            // Prepares both statements inside each message's transaction, so every message pays
            // for its own prepare and commit, like the measured path.
            idx.prepare(QStringLiteral("insert into Message_IdxTbl (Message_ID,Message_Date,Account_Key,Sender_Name,"
                                       "Sender_Address,Recieve_Name,Recieve_Address,Message_Subject,Message_dtype,"
                                       "Message_ftype,MailBody) values (?,?,?,?,?,?,?,?,?,?,?)"));
            for (const QVariant &v : {QVariant(r.messageId), QVariant(r.date), QVariant(r.accountKey),
                                      QVariant(r.senderName), QVariant(r.senderAddress), QVariant(r.recieveName),
                                      QVariant(r.recieveAddress), QVariant(r.subject), QVariant(r.dtype),
                                      QVariant(r.ftype), QVariant(r.body)})
                idx.addBindValue(v);
            idx.exec();
            // The message row stores the record's file, read back whole, under its file name with
            // a fixed .eml extension.
            QFile f(r.storedFile);
            f.open(QIODevice::ReadOnly);
            dat.prepare(QStringLiteral("insert into Message_DatTBL (Message_ID,Message_Date,Message_FileName,"
                                       "Message_FileExt,MailDat) values (?,?,?,?,?)"));
            for (const QVariant &v : {QVariant(r.messageId), QVariant(r.date), QVariant(QFileInfo(f).fileName()),
                                      QVariant(QStringLiteral(".eml")), QVariant(f.readAll())})
                dat.addBindValue(v);
            dat.exec();
            db.commit();
        }
        bare = t.nsecsElapsed() / 1e9;
    }
    // A ratio above 1 means the registration path took longer than the bare inserts.
    std::printf("register: %8.1f messages/s\nbare:     %8.1f messages/s\nratio:    %8.2fx (time ours / bare)\n",
                n / ours, n / bare, ours / bare);

    // Mailboxes: the same messages as one mbox and as a Maildir.
    const QString mbox = dir.filePath(QStringLiteral("Inbox"));
    // A Maildir needs cur, new and tmp. The messages go into cur, named with the ":2,S" suffix
    // that flags them as seen.
    const QString maildir = dir.filePath(QStringLiteral("Maildir"));
    for (const char *sub : {"/cur", "/new", "/tmp"})
        QDir().mkpath(maildir + QLatin1String(sub));
    {
        QFile box(mbox);
        box.open(QIODevice::WriteOnly);
        for (int i = 0; i < files.size(); ++i) {
            QFile f(files[i]);
            f.open(QIODevice::ReadOnly);
            const QByteArray bytes = f.readAll();
            appendToMbox(box, bytes);
            // Each file name pairs a time-like number with i, so no two names collide.
            QFile m(QStringLiteral("%1/cur/%2.M%3P1.bench:2,S").arg(maildir).arg(1700000000 + i).arg(i));
            m.open(QIODevice::WriteOnly);
            m.write(bytes);
        }
    }
    // Default batch limits, shared by both imports and the batched baseline, so their commits fall
    // alike.
    const BatchRegistrar::Limits limits;   // the command line's defaults
    double rerunSecs = 0;
    // Each call builds a fresh store named after its label. The rerun's time leaves only through
    // rerunSecs, so the caller must copy it before the next call overwrites it.
    auto import = [&](const QString &source, const char *label) {
        BenchStore s(dir.filePath(QStringLiteral("import-%1.fdb").arg(QLatin1String(label))));
        ParameterTable params;
        MailImport imp(s.dm.connectionName(), params, dir.path(), limits);
        QElapsedTimer t;
        t.start();
        const MailImport::Summary sum = imp.run(MailImport::collect({source}));
        const double secs = t.nsecsElapsed() / 1e9;
        // A short count is printed but does not stop the run.
        if (sum.registered != n)
            std::printf("%s import stored %d of %d\n", label, sum.registered, n);
        // The same import again (finishing one that had finished): nothing to write.
        t.restart();
        // The second run on the same store should find every message unchanged and write nothing.
        const MailImport::Summary again = imp.run(MailImport::collect({source}));
        rerunSecs = t.nsecsElapsed() / 1e9;
        if (again.unchanged != n)
            std::printf("%s rerun found %d of %d unchanged\n", label, again.unchanged, n);
        return secs;
    };
    const double mboxSecs = import(mbox, "mbox");
    // Saved before the Maildir call overwrites rerunSecs.
    const double mboxRerunSecs = rerunSecs;
    const double maildirSecs = import(maildir, "maildir");
    // Baseline: the same rows, bare INSERTs, committed in the same batches.
    double bareBatched = 0;
    {
        BenchStore s(dir.filePath(QStringLiteral("bare-batched.fdb")));
        QSqlDatabase db = s.dm.database();
        QElapsedTimer t;
        t.start();
        int inBatch = 0;
        qint64 batchBytes = 0;
        std::unique_ptr<QSqlQuery> idx, dat;
        for (const MessageRecord &r : rows) {
            // A null idx marks the start of a batch. The transaction opens first, then both
            // statements are created and prepared inside it.
            if (!idx) {
                db.transaction();
                idx = std::make_unique<QSqlQuery>(db);
                dat = std::make_unique<QSqlQuery>(db);
                idx->prepare(QStringLiteral("insert into Message_IdxTbl (Message_ID,Message_Date,Account_Key,"
                                            "Sender_Name,Sender_Address,Recieve_Name,Recieve_Address,Message_Subject,"
                                            "Message_dtype,Message_ftype,MailBody) values (?,?,?,?,?,?,?,?,?,?,?)"));
                dat->prepare(QStringLiteral("insert into Message_DatTBL (Message_ID,Message_Date,Message_FileName,"
                                            "Message_FileExt,MailDat) values (?,?,?,?,?)"));
            }
            // Binding by position overwrites the previous row's values in the reused prepared
            // statement.
            int k = 0;
            for (const QVariant &v : {QVariant(r.messageId), QVariant(r.date), QVariant(r.accountKey),
                                      QVariant(r.senderName), QVariant(r.senderAddress), QVariant(r.recieveName),
                                      QVariant(r.recieveAddress), QVariant(r.subject), QVariant(r.dtype),
                                      QVariant(r.ftype), QVariant(r.body)})
                idx->bindValue(k++, v);
            idx->exec();
            QFile f(r.storedFile);
            f.open(QIODevice::ReadOnly);
            // The file's bytes are kept so their size can count toward the batch limit.
            const QByteArray bytes = f.readAll();
            k = 0;
            for (const QVariant &v : {QVariant(r.messageId), QVariant(r.date), QVariant(QFileInfo(f).fileName()),
                                      QVariant(QStringLiteral(".eml")), QVariant(bytes)})
                dat->bindValue(k++, v);
            dat->exec();
            batchBytes += bytes.size();
            // A batch closes once it holds limits.messages messages or limits.bytes bytes of
            // message files, whichever comes first. Both counters then restart.
            if (++inBatch >= limits.messages || batchBytes >= limits.bytes) {
                // The statements are released before the commit and recreated at the next batch's
                // start.
                idx.reset();
                dat.reset();
                db.commit();
                inBatch = 0;
                batchBytes = 0;
            }
        }
        // Commits the last, partly filled batch.
        idx.reset();
        dat.reset();
        db.commit();
        bareBatched = t.nsecsElapsed() / 1e9;
    }
    // limits.bytes >> 20 prints the byte limit in whole MB.
    std::printf("import mbox:    %8.1f messages/s  ratio %5.2fx (time / bare batched)\n"
                "rerun mbox:     %8.1f messages/s  (every message found unchanged)\n"
                "import Maildir: %8.1f messages/s  ratio %5.2fx\n"
                "bare batched:   %8.1f messages/s  (batches of %d or %lld MB)\n",
                n / mboxSecs, mboxSecs / bareBatched, n / mboxRerunSecs, n / maildirSecs, maildirSecs / bareBatched, n / bareBatched,
                limits.messages, limits.bytes >> 20);

    // A 100 MB dropped message: its copy never holds more than one buffer.
    const QString big = dir.filePath(QStringLiteral("big.eml"));
    {
        QFile f(big);
        f.open(QIODevice::WriteOnly);
        // 1 MiB of noise encodes to 1,398,104 characters. The loop writes 75 such chunks to pass
        // 100 MiB (104,857,800 bytes).
        const QByteArray chunk = Noise(1 << 20, 7).toBase64();
        while (f.size() < 100LL * 1024 * 1024)
            f.write(chunk);
    }
    // The earlier phases, with their 20 MB message, may already have set a higher peak. In that
    // case the reported growth stays at zero.
    const long before = PeakRssKb();
    QFile source(big);
    source.open(QIODevice::ReadOnly);
    // The source is handed over already open for reading, and the copy goes into the temporary
    // directory beside it.
    CopyVirtualFile(source, dir.filePath(QStringLiteral("copy.eml")));
    std::printf("drop copy of %.0f MB: peak resident %.1f MB (grew %.1f MB)\n", source.size() / 1048576.0,
                PeakRssKb() / 1024.0, (PeakRssKb() - before) / 1024.0);
    return 0;
}
