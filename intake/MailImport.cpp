#include "MailImport.h"

#include "EmlDisplay.h"
#include "GpgRunner.h"
#include "MailboxReader.h"
#include "MimeReader.h"
#include "RecordedView.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

bool isMessageFileName(const QString &path)
{
    const QString ext = QFileInfo(path).suffix().toLower();
    return ext == QLatin1String("eml") || ext == QLatin1String("msg");
}

// A file that can be read to its end without waiting on anyone (not a pipe).
bool isRegularFile(const QString &path)
{
    struct stat st{};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

qint64 sizeOf(const QString &path)
{
    return isRegularFile(path) ? QFileInfo(path).size() : 0;
}

QString oneLine(QString text)
{
    return text.replace(QLatin1String("\r\n"), QLatin1String(" ")).replace(u'\n', u' ');
}

} // namespace

QString MailImport::Place::text() const
{
    return ordinal > 0 ? path + u'#' + QString::number(ordinal) : path;
}

QList<ImportSource> MailImport::collect(const QStringList &paths, QStringList *notMail)
{
    QList<ImportSource> sources;
    for (const QString &a : paths) {
        const QFileInfo fi(a);
        if (!fi.isDir()) {
            if (isMessageFileName(a))
                sources << ImportSource{ImportSource::Kind::File, a};
            else if (MboxReader::isMboxName(a) || (fi.isFile() && MboxReader::looksLikeMbox(a)))
                sources << ImportSource{ImportSource::Kind::Mbox, a};
            else if (Maildir::isMessageFile(a))
                sources << ImportSource{ImportSource::Kind::MaildirMessage, a};
            else if (notMail)
                *notMail << a;
            else
                sources << ImportSource{ImportSource::Kind::File, a};
            continue;
        }
        QList<ImportSource> found;
        QDirIterator it(a, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString f = it.next();
            const QFileInfo ff(f);
            if (isMessageFileName(f)) {
                found << ImportSource{ImportSource::Kind::File, f};
            } else if (Maildir::isMessageFile(f)) {
                found << ImportSource{ImportSource::Kind::MaildirMessage, f};
            } else if (ff.dir().dirName() == QLatin1String("tmp") &&
                       Maildir::isMaildir(QFileInfo(ff.absolutePath()).absolutePath())) {
                continue;   // deliveries still being written
            } else if (MboxReader::isMboxName(f) ||
                       (ff.suffix().isEmpty() && (MboxReader::looksLikeMbox(f) ||
                                                  (ff.size() == 0 && QFileInfo::exists(f + QStringLiteral(".msf")))))) {
                found << ImportSource{ImportSource::Kind::Mbox, f};
            }
        }
        std::sort(found.begin(), found.end(), [](const ImportSource &x, const ImportSource &y) { return x.path < y.path; });
        sources += found;
    }
    return sources;
}

struct MailImport::Private
{
    QString connection;
    ParameterTable *params = nullptr;
    QString work;
    BatchRegistrar::Limits limits;
    bool terminateState = true;
    GpgRunner gpg;
};

MailImport::MailImport(const QString &connectionName, ParameterTable &params, const QString &workFolder,
                       BatchRegistrar::Limits limits)
    : d(std::make_unique<Private>())
{
    d->connection = connectionName;
    d->params = &params;
    d->work = workFolder;
    d->limits = limits;
}

MailImport::~MailImport() = default;

std::optional<MessageRecord> MailImport::derive(const QByteArray &bytes, const QString &storedName, QString *why)
{
    RecordedView view;
    view.keepMemos = false;
    MimeReader reader;
    reader.loadFromBytes(bytes);
    EmlDisplay display(view, {d->params, d->work, &d->terminateState, &d->gpg});
    const EmlDisplay::Result r = display.present(storedName, reader, true);
    auto record = MessageRecord::fromFields(view.fields.texts(), view.editor, r.openPgpFound ? 3 : r.mDatType,
                                            storedName);
    if (!record) {
        if (why)
            *why = QStringLiteral("no usable date");
        return std::nullopt;
    }
    record->storedBytes = bytes;
    return record;
}

MailImport::Summary MailImport::run(const QList<ImportSource> &sources)
{
    Summary summary;
    QElapsedTimer clock;
    clock.start();
    Progress progress;
    for (const ImportSource &s : sources)
        progress.bytesTotal += sizeOf(s.path);
    qint64 doneBefore = 0;   // bytes of the sources finished

    BatchRegistrar batch(d->connection, d->limits);
    QList<Event> pending;   // what the open batch holds, said once it is committed
    auto tell = [&](const Event &e) {
        switch (e.outcome) {
        case Outcome::Registered: ++summary.registered; break;
        case Outcome::Replaced: ++summary.replaced; break;
        case Outcome::Skipped: ++summary.skipped; summary.problems << e; break;
        case Outcome::Failed: ++summary.failed; summary.problems << e; break;
        }
        if (onEvent)
            onEvent(e);
    };
    auto losePending = [&](const QString &why) {
        for (Event e : std::as_const(pending)) {
            e.outcome = Outcome::Failed;
            e.reason = why;
            tell(e);
        }
        pending.clear();
    };
    auto commit = [&] {
        QString error;
        if (!batch.commit(&error)) {
            losePending(QStringLiteral("the batch could not be committed: ") + oneLine(error));
            return;
        }
        for (const Event &e : std::as_const(pending))
            tell(e);
        pending.clear();
    };
    auto store = [&](const Place &place, const QString &storedName, const std::optional<MessageRecord> &record,
                     const QByteArray &bytes, const QString &why) {
        ++progress.messages;
        if (!record) {
            tell({place, storedName, Outcome::Skipped, why});
            return;
        }
        const MessageRecords::Result r = batch.add(*record, bytes);
        if (batch.takeLostBatch())
            losePending(oneLine(r.message));
        if (r.outcome == MessageRecords::Outcome::Failed) {
            tell({place, storedName, Outcome::Failed, oneLine(r.message)});
            return;
        }
        pending << Event{place, storedName,
                         r.outcome == MessageRecords::Outcome::Replaced ? Outcome::Replaced : Outcome::Registered, {}};
        if (batch.full())
            commit();
    };
    auto report = [&](qint64 within) {
        if (!onProgress)
            return;
        progress.bytesDone = doneBefore + within;
        progress.seconds = clock.nsecsElapsed() / 1e9;
        onProgress(progress);
    };
    auto stop = [&] { return stopRequested && stopRequested(); };

    for (const ImportSource &s : sources) {
        if (stop())
            break;
        const QString name = QFileInfo(s.path).fileName();
        switch (s.kind) {
        case ImportSource::Kind::File: {
            // A pipe may keep us waiting: what came before is stored first.
            if (!isRegularFile(s.path))
                commit();
            const Place place{s.path, 0};
            const QString ext = QFileInfo(s.path).suffix().toLower();
            if (ext == QLatin1String("msg")) {
                QString why = QStringLiteral("cannot be read");
                std::optional<MessageRecord> record = outlookItem ? outlookItem(s.path, &why) : std::nullopt;
                QByteArray bytes;
                if (record) {
                    QFile f(s.path);
                    if (f.open(QIODevice::ReadOnly))
                        bytes = f.readAll();
                    else
                        record.reset(), why = f.errorString();
                }
                store(place, name, record, bytes, why);
            } else if (ext == QLatin1String("eml")) {
                QFile f(s.path);
                if (!f.open(QIODevice::ReadOnly)) {
                    store(place, name, std::nullopt, {}, QStringLiteral("cannot be read"));
                } else {
                    const QByteArray bytes = f.readAll();
                    QString why;
                    auto record = derive(bytes, s.path, &why);
                    store(place, name, record, bytes, why);
                }
            } else {
                ++progress.messages;
                tell({place, name, Outcome::Skipped, QStringLiteral("not a mail file")});
            }
            doneBefore += sizeOf(s.path);
            report(0);
            break;
        }
        case ImportSource::Kind::MaildirMessage: {
            QFile f(s.path);
            const QString stored = Maildir::storedName(s.path);
            if (!f.open(QIODevice::ReadOnly)) {
                store({s.path, 0}, stored, std::nullopt, {}, QStringLiteral("cannot be read"));
            } else {
                const QByteArray bytes = f.readAll();
                QString why;
                auto record = derive(bytes, stored, &why);
                store({s.path, 0}, stored, record, bytes, why);
            }
            doneBefore += sizeOf(s.path);
            report(0);
            break;
        }
        case ImportSource::Kind::Mbox: {
            MboxReader reader;
            if (!reader.open(s.path)) {
                ++progress.messages;
                tell({{s.path, 0}, name, Outcome::Failed, QStringLiteral("cannot be read: ") + reader.errorString()});
                break;
            }
            MailboxMessage m;
            while (!stop() && reader.next(m)) {
                const QString stored = MboxReader::storedName(s.path, m.ordinal);
                QString why;
                auto record = derive(m.bytes, stored, &why);
                store({s.path, m.ordinal}, stored, record, m.bytes, why);
                report(reader.position());
            }
            if (!reader.errorString().isEmpty())
                tell({{s.path, m.ordinal}, name, Outcome::Failed,
                      QStringLiteral("the mailbox could not be read on: ") + reader.errorString()});
            doneBefore += reader.size();
            report(0);
            break;
        }
        }
    }
    commit();
    summary.seconds = clock.nsecsElapsed() / 1e9;
    return summary;
}
