// quernal-cli's store commands: where the settings are, making a store,
// what a store holds, registering message files.
#include "CliCommon.h"
#include "CliSignals.h"
#include "CliStreams.h"

#include "BatchRegistrar.h"
#include "BodyIndex.h"
#include "BodyIndexSync.h"
#include "EmlDisplay.h"
#include "GpgRunner.h"
#include "MailImport.h"
#include "MessageRecords.h"
#include "MimeReader.h"
#include "NameText.h"
#include "RecordedView.h"
#include "StoreCreator.h"
#include "TDm_Ldb.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSqlQuery>

#include <unistd.h>

namespace cli {

// Prints the settings folder and the settings file, one per line.
int settingsPath(const Options &o)
{
    const SettingsLocation loc = location(o);
    out() << loc.folder << '\n' << loc.iniFile << '\n';
    return 0;
}

int createDb(const Options &o)
{
    const QString path = QFileInfo(o.args.first()).absoluteFilePath();
    // An existing path is refused before anything is created, so create-db never overwrites a
    // file.
    if (QFileInfo::exists(path)) {
        err() << "create-db: " << path << " already exists; nothing was changed\n";
        return 1;
    }
    // The host is optional; without one an empty host is passed to the creator.
    const QString error = StoreCreator::create(path, o.host.value_or(QString()));
    if (!error.isEmpty()) {
        err() << "create-db: " << error << '\n';
        return 1;
    }
    out() << path << '\n';
    return 0;
}

namespace {
// Whether searches can use the index of the stored bodies, and why not.
QString bodyIndexState(TDm_Ldb &dm)
{
    const QString folder = BodyIndexSync::folderFor(dm.target().server, dm.target().database);
    BodyIndex index;
    if (!index.open(folder, BodyIndex::Mode::Read))
        return QStringLiteral("none (quernal-cli index makes it)");
    const BodyIndex::Stamp stamp = index.stamp();
    const QString documents = QStringLiteral("%1 messages, ").arg(index.documentCount());
    // A negative change count in the stamp marks an index whose building did not finish.
    if (stamp.changes < 0)
        return documents + QStringLiteral("unfinished");
    // The stamp is compared with what the store reports. A query that fails, another store's index
    // and a stale index each get their own wording.
    const BodyIndexSync::State state = BodyIndexSync::state(dm.database(), stamp);
    if (!state.queried)
        return documents + QStringLiteral("unknown (the store did not answer: %1)").arg(state.error);
    if (!state.sameStore)
        return documents + QStringLiteral("another store's (quernal-cli index makes it anew)");
    return documents + (state.current ? QStringLiteral("current") : QStringLiteral("behind the store"));
}
} // namespace

// Prints the store's database, server, structure version, message count and body-index state. Exit
// 1 only when the count query fails; the other lines are printed even then.
int info(const Options &o)
{
    TDm_Ldb dm;
    if (!openStore(o, dm))
        return 1;
    // The structure version may be unavailable, in which case "?" is printed.
    const auto ods = dm.readOdsVersion();
    QSqlQuery q(dm.database());
    // A failed count query prints "?" instead of a number.
    const bool counted = q.exec(QStringLiteral("SELECT COUNT(*) FROM MAIL_VIEW")) && q.next();
    out() << "database: " << dm.target().database << '\n'
          << "server: " << (dm.target().server.isEmpty() ? QStringLiteral("(in-process)") : dm.target().server)
          << '\n'
          << "structure: " << (ods ? QStringLiteral("%1.%2").arg(ods->major).arg(ods->minor) : QStringLiteral("?"))
          << '\n'
          << "messages: " << (counted ? q.value(0).toString() : QStringLiteral("?")) << '\n'
          << "body index: " << bodyIndexState(dm) << '\n';
    return counted ? 0 : 1;
}

namespace {

QString duration(double seconds)
{
    // Seconds are rounded to the nearest whole. 65.6 becomes 66 and prints "1:06"; from an hour up
    // the hours are added, so 3725 prints "1:02:05".
    const qint64 s = qint64(seconds + 0.5);
    return s >= 3600 ? QStringLiteral("%1:%2:%3").arg(s / 3600).arg(s / 60 % 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'))
                     : QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

const char *outcomeWord(MailImport::Outcome o)
{
    switch (o) {
    case MailImport::Outcome::Registered: return "registered";
    case MailImport::Outcome::Replaced: return "replaced";
    case MailImport::Outcome::Skipped: return "skipped";
    case MailImport::Outcome::Failed: return "failed";
    case MailImport::Outcome::Unchanged: return "unchanged";
    }
    // Reached only for a value outside the listed outcomes.
    return "";
}

} // namespace

// register [--json] [--batch N] [--batch-mb M] FILE|FOLDER...
int registerFiles(const Options &o)
{
    const QStringList &paths = o.args;
    const bool json = o.given.isSet("--json");
    BatchRegistrar::Limits limits;
    // --batch overrides the default number of messages per batch. --batch-mb, when given, sets the
    // byte limit in mebibytes, so 50 gives 52428800 bytes.
    limits.messages = int(o.given.number("--batch", limits.messages));
    if (o.given.isSet("--batch-mb"))
        limits.bytes = o.given.number("--batch-mb", 0) * 1024 * 1024;
    // Sources are collected from the arguments' native bytes, so a file name that is not UTF-8
    // still leads back to its file.
    const QList<ImportSource> sources = MailImport::collect(o.nativeArgs);
    // No source to read is a usage error (exit 2), reported before the store is opened.
    if (sources.isEmpty()) {
        err() << "register needs FILE or FOLDER arguments\n";
        return 2;
    }
    TDm_Ldb dm;
    if (!openStore(o, dm))
        return 1;
    AppSettings settings = userSettings(o);
    HeadlessDisplay display;
    if (!display.ready())
        return 1;
    MailImport import(dm.connectionName(), settings.parameters, display.workFolder(), limits);
    // Ctrl-C or SIGTERM: reading stops, the open batch is given up.
    Signals::Cooperation cooperation;
    import.interruptRequested = [] { return Signals::received() != 0; };
    if (!json) {
        // Names come from anywhere: one with a line break or a terminal's
        // escape must not break the line or reach the terminal as such.
        import.onEvent = [](const MailImport::Event &e) {
            // The outcome word is padded to ten columns with at least one space, so "registered"
            // gets one space and "failed" gets four, and the places line up.
            const QByteArray word = outcomeWord(e.outcome);
            out() << word << QByteArray(qMax(1, 10 - int(word.size())), ' ') << NameText::printable(e.place.text());
            if (!e.reason.isEmpty())
                out() << ": " << NameText::printable(e.reason);
            if (!e.datedBy.isEmpty())
                out() << " (dated by " << e.datedBy << ')';
            out() << '\n';
            if (!e.doubt.isEmpty())
                out() << "doubt     " << NameText::printable(e.place.text()) << ": " << NameText::printable(e.doubt)
                      << '\n';
            // Said as soon as it is stored: a killed run tells how far it got.
            out().flush();
        };
    }
    // A progress line on a terminal, redrawn a few times a second.
    QElapsedTimer shown;
    shown.start();
    bool progressShown = false;
    // The progress line is drawn only when standard error is a terminal, so a redirected log gets
    // no carriage returns.
    if (isatty(STDERR_FILENO)) {
        import.onProgress = [&](const MailImport::Progress &p) {
            // At most one redraw every 250 ms; the calls in between are dropped.
            if (shown.elapsed() < 250)
                return;
            shown.restart();
            const double rate = p.seconds > 0 ? p.messages / p.seconds : 0;
            const double byteRate = p.seconds > 0 ? p.bytesDone / p.seconds : 0;
            // The time left is the remaining bytes at the byte rate so far: 600 MB left at 10 MB/s
            // shows "1:00". With no rate, or nothing left, it shows "-".
            const QString left = byteRate > 0 && p.bytesTotal > p.bytesDone
                                     ? duration((p.bytesTotal - p.bytesDone) / byteRate)
                                     : QStringLiteral("-");
            // The carriage return redraws the same line, and the trailing blanks cover the end of
            // a longer earlier line.
            err() << "\r" << p.messages << " messages, " << QString::number(rate, 'f', 0) << "/s, " << left
                  << " left   ";
            err().flush();
            progressShown = true;
        };
    }
    // The Cooperation above lives across this call. A signal during it lets the import stop and
    // roll back its open batch, within the watcher's grace time, rather than ending the process at
    // once.
    const MailImport::Summary s = import.run(sources);
    // The newline ends the last progress line, so the summary starts on a fresh line.
    if (progressShown) {
        err() << '\n';
        err().flush();
    }
    // A rate of what was stored: refused files (unreadable, a pipe, no mail
    // in them) are no messages, and a run of none has no rate.
    const int taken = s.registered + s.replaced + s.unchanged;
    // A null rate is written as JSON null and leaves the "in ... messages/s" part out of the text
    // summary.
    const QJsonValue rate = taken > 0 && s.seconds > 0 ? QJsonValue(taken / s.seconds) : QJsonValue();
    if (json) {
        QJsonArray problems;
        for (const MailImport::Event &e : s.problems) {
            QJsonObject row{{"place", e.place.text()},
                            {"path", e.place.path},
                            {"name", e.storedName},
                            {"result", QString::fromLatin1(outcomeWord(e.outcome))},
                            {"reason", e.reason}};
            // Only a positive ordinal is written; otherwise the key is left out.
            if (e.place.ordinal > 0)
                row.insert("ordinal", e.place.ordinal);
            problems << row;
        }
        QJsonArray doubts;
        for (const MailImport::Event &e : s.doubts) {
            QJsonObject row{{"place", e.place.text()},
                            {"path", e.place.path},
                            {"name", e.storedName},
                            {"result", QString::fromLatin1(outcomeWord(e.outcome))},
                            {"doubt", e.doubt}};
            if (e.place.ordinal > 0)
                row.insert("ordinal", e.place.ordinal);
            doubts << row;
        }
        QJsonArray notDecrypted;
        for (const MailImport::Event &e : s.notDecrypted) {
            QJsonObject row{{"place", e.place.text()},
                            {"path", e.place.path},
                            {"name", e.storedName},
                            {"result", QString::fromLatin1(outcomeWord(e.outcome))},
                            {"reason", e.notDecrypted}};
            if (e.place.ordinal > 0)
                row.insert("ordinal", e.place.ordinal);
            notDecrypted << row;
        }
        QJsonArray textsNotRead;
        for (const MailImport::Event &e : s.textsNotRead)
            textsNotRead << QJsonObject{{"place", e.place.text()}, {"name", e.storedName},
                                        {"parts", QJsonArray::fromStringList(e.textsNotRead)}};
        QJsonObject doc{{"registered", s.registered}, {"replaced", s.replaced}, {"skipped", s.skipped},
                        {"failed", s.failed}, {"unchanged", s.unchanged}, {"datedByFallback", s.datedByFallback},
                        {"seconds", s.seconds}, {"messagesPerSecond", rate}, {"problems", problems},
                        {"doubts", doubts}, {"notDecrypted", int(s.notDecrypted.size())},
                        {"notDecryptedMessages", notDecrypted}, {"textsNotRead", textsNotRead}};
        // The passed-over count and kinds appear only when something was passed over.
        if (s.passedOver > 0) {
            doc.insert("passedOver", s.passedOver);
            doc.insert("passedOverKinds", QJsonArray::fromStringList(s.passedOverKinds));
        }
        // rolledBack is reported only for an interrupted run.
        if (s.interrupted) {
            doc.insert("interrupted", true);
            doc.insert("rolledBack", s.rolledBack);
        }
        out() << QJsonDocument(doc).toJson(QJsonDocument::Indented);
    } else {
        out() << s.registered << " registered, " << s.replaced << " replaced, " << s.skipped << " skipped, " << s.failed
              << " failed, " << s.unchanged << " unchanged, " << s.datedByFallback << " dated by a fallback, "
              << s.doubts.size() << " in doubt, " << s.notDecrypted.size() << " not decrypted";
        if (!rate.isNull())
            out() << " in " << duration(s.seconds) << " (" << QString::number(rate.toDouble(), 'f', 0)
                  << " messages/s)";
        out() << '\n';
        // Contacts, appointments … of an Outlook data file are no mail.
        if (s.passedOver > 0)
            out() << "  " << s.passedOver << " passed over (no mail: "
                  << NameText::printable(s.passedOverKinds.join(QStringLiteral(", "))) << ")\n";
        // The reasons, each with how often it came.
        QMap<QString, int> reasons;
        // Problems are grouped by outcome word and reason. The map keeps the groups sorted, each
        // with its count, as in "  3 failed: ...".
        for (const MailImport::Event &e : s.problems)
            ++reasons[QString::fromLatin1(outcomeWord(e.outcome)) + QStringLiteral(": ") + e.reason];
        for (auto it = reasons.cbegin(); it != reasons.cend(); ++it)
            out() << "  " << it.value() << ' ' << NameText::printable(it.key()) << '\n';
        // Each doubt with its place: a message that may hold others is
        // never passed over in silence.
        for (const MailImport::Event &e : s.doubts)
            out() << "  in doubt: " << NameText::printable(e.place.text()) << ": " << NameText::printable(e.doubt)
                  << '\n';
        // Each encrypted body stored without its plain text, with its place:
        // GnuPG decrypts it once its passphrase is given in the window.
        for (const MailImport::Event &e : s.notDecrypted)
            out() << "  not decrypted: " << NameText::printable(e.place.text()) << ": "
                  << NameText::printable(e.notDecrypted) << '\n';
        // Parts whose text could not be read: the message is stored and found
        // by its other words, but not by those.
        for (const MailImport::Event &e : s.textsNotRead)
            out() << "  texts not read: " << NameText::printable(e.place.text()) << ": "
                  << NameText::printable(e.textsNotRead.join(QStringLiteral("; "))) << '\n';
    }
    out().flush();
    // An interrupted run exits with 128 plus the signal (130 for SIGINT), whatever else it
    // counted.
    if (s.interrupted) {
        err() << "interrupted: reading stopped; the batch in hand (" << s.rolledBack
              << " messages) was rolled back, what was committed before stays; running the same command again "
                 "finishes the import\n";
        return Signals::exitCode();
    }
    // A run that found no message at all is a failure, even though no single message failed.
    if (s.messages() == 0) {
        err() << "register: no message found in " << NameText::printable(paths.join(QStringLiteral(", "))) << '\n';
        return 1;
    }
    // A file that could not be read or is no message is a failure too.
    return s.failed || s.skipped ? 1 : 0;
}

} // namespace cli
