/*
 * Turns chosen paths into import sources and stores their messages. collect() sorts each path or
 * folder file into a kind by its name and first bytes, walking folders by their native name bytes.
 * read() turns each source into ImportItems, deriving each message's record as it reads.
 * runReading() stores those items through a BatchRegistrar and holds each outcome as pending until
 * its batch commits. With readAhead, reading runs on a second thread and passes items through a
 * bounded Handover, while storing stays on the caller's thread, which owns the connection. A stop
 * commits what was stored; an interrupt rolls back the open batch.
 */
#include "MailImport.h"

#include "MailboxReader.h"
#include "MessageDerivation.h"
#include "MimeReader.h"
#include "MsgReader.h"
#include "ParameterTable.h"
#include "NameText.h"
#include "PstFile.h"
#include "RegularFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <algorithm>
#include <deque>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Case-insensitive, so "Letter.EML" counts as well.
bool isMessageFileName(const QString &path)
{
    const QString ext = QFileInfo(path).suffix().toLower();
    return ext == QLatin1String("eml") || ext == QLatin1String("msg");
}

// 0 for anything stat cannot read or that is not a regular file after links are followed; these
// sizes make up the progress byte total.
qint64 sizeOf(const QByteArray &path)
{
    struct stat st{};
    return ::stat(path.constData(), &st) == 0 && S_ISREG(st.st_mode) ? qint64(st.st_size) : 0;
}

// Milliseconds from the seconds and nanoseconds of st_mtim; a failing stat gives an invalid
// QDateTime.
QDateTime modifiedOf(const QByteArray &path)
{
    struct stat st{};
    if (::stat(path.constData(), &st) != 0)
        return {};
    return QDateTime::fromMSecsSinceEpoch(qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000);
}

bool isFolder(const QByteArray &path)
{
    struct stat st{};
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isRegular(const QByteArray &path)
{
    struct stat st{};
    return ::stat(path.constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// lstat, so a link whose target is gone still counts as existing.
bool existsNative(const QByteArray &path)
{
    struct stat st{};
    return ::lstat(path.constData(), &st) == 0;
}

// "a/b/c" gives "a/b", "/x" gives "/", and a name with no slash gives ".".
QByteArray parentOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
}

// With no slash, lastIndexOf gives -1 and the whole path is returned.
QByteArray lastPart(const QByteArray &path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

bool isOutlookDataName(const QString &path)
{
    const QString ext = QFileInfo(path).suffix().toLower();
    return ext == QLatin1String("pst") || ext == QLatin1String("ost");
}

// An Outlook data file by its first bytes, whatever its name.
bool isOutlookData(const QByteArray &path)
{
    // O_NONBLOCK keeps opening a named pipe from waiting for a writer.
    int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    char head[4] = {};
    const ssize_t n = ::read(fd, head, sizeof head);
    ::close(fd);
    // A file shorter than four bytes is never taken for Outlook data.
    return n == 4 && PstFile::looksLike(QByteArray(head, 4));
}

// Two of the three subfolders suffice, so a copy without "tmp" is still taken for a maildir.
bool isMaildirNative(const QByteArray &folder)
{
    int found = 0;
    for (const char *sub : {"/cur", "/new", "/tmp"})
        found += isFolder(folder + sub) ? 1 : 0;
    return found >= 2;
}

// `native` is the path as bytes for opening; `shown` is what is shown and sorted, and what the
// suffix is judged by.
struct Found
{
    QByteArray native;
    QString shown;
};

// The regular files under `folder` (and symbolic links to them; a linked
// folder is not entered, as no loop can then be walked), by the names'
// bytes: Qt would decode a name that is not UTF-8 into one that leads nowhere.
void walk(const QByteArray &folder, const QString &shown, QList<Found> &files, int depth = 0)
{
    // Bounds the recursion on very deep trees.
    if (depth > 200)
        return;
    DIR *d = ::opendir(folder.constData());
    if (!d)
        return;
    // Names are collected and the folder closed before recursing, so only one directory handle is
    // open at a time.
    QList<QByteArray> names;
    while (const dirent *e = ::readdir(d)) {
        const QByteArray name(e->d_name);
        if (name != "." && name != "..")
            names << name;
    }
    ::closedir(d);
    for (const QByteArray &name : std::as_const(names)) {
        // A folder given with a trailing slash is not given a second one.
        const QByteArray path = (folder.endsWith('/') ? folder : folder + '/') + name;
        const QString shownPath = (shown.endsWith(u'/') ? shown : shown + u'/') + NameText::fromNative(name);
        struct stat st{};
        // lstat reports a linked folder as a link, not a folder, so it is not entered; a link is
        // taken only when stat shows its target to be a regular file.
        if (::lstat(path.constData(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            walk(path, shownPath, files, depth + 1);
        else if (S_ISREG(st.st_mode) || (S_ISLNK(st.st_mode) && ::stat(path.constData(), &st) == 0 && S_ISREG(st.st_mode)))
            files << Found{path, shownPath};
    }
}

// What a mailbox message's doubt says: the first line that was left in it.
QString doubtText(const MailboxMessage &m)
{
    // The English form, kept in Event::doubt; doubtShownText below gives the one the lists show.
    const QString why = m.doubtKind == MailboxMessage::Doubt::NoHeaderBlock
                            ? QStringLiteral("no header block follows it")
                            : QStringLiteral("no empty line comes before it");
    QString text = QStringLiteral("\"%1\" at byte %2 was kept as body text (%3), so the message may hold more than one")
                       .arg(NameText::printable(NameText::fromNative(m.doubtLine)), QString::number(m.doubtOffset), why);
    // `doubts` counts every such line: the English says the total, the shown text the others, e.g.
    // 3 gives "3 such lines in all" and "ほかに 2 行".
    if (m.doubts > 1)
        text += QStringLiteral("; %1 such lines in all").arg(m.doubts);
    return text;
}

QString doubtShownText(const MailboxMessage &m)
{
    const QString why = m.doubtKind == MailboxMessage::Doubt::NoHeaderBlock
                            ? QStringLiteral("後にヘッダーが続かない")
                            : QStringLiteral("前に空行がない");
    QString text = QStringLiteral("%1 バイト目の「%2」は%3ため本文として残しました")
                       .arg(QString::number(m.doubtOffset), NameText::printable(NameText::fromNative(m.doubtLine)), why);
    if (m.doubts > 1)
        text += QStringLiteral("（このような行がほかに %1 行）").arg(m.doubts - 1);
    return text;
}

// An Outlook item's Message_FileName: its folder's path and its ordinal
// there, as a mailbox's messages are named.
QString outlookStoredName(const QStringList &folder, int ordinal)
{
    // Each folder's parts are joined by '_' and slashes, backslashes and control characters are
    // made '_': {"Inbox", "a/b"} with ordinal 7 gives "Inbox_a_b-7.eml".
    QString name = folder.join(u'_');
    for (QChar &c : name)
        if (c == u'/' || c == u'\\' || c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = u'_';
    return name + u'-' + QString::number(ordinal) + QStringLiteral(".eml");
}

QString oneLine(QString text)
{
    // A store error spread over lines would break the one-line-per-problem lists.
    return text.replace(QLatin1String("\r\n"), QLatin1String(" ")).replace(u'\n', u' ');
}

} // namespace

QByteArray ImportSource::nativePath() const
{
    // Bytes already known are kept, so a name that is not UTF-8 is still opened as found.
    return native.isEmpty() ? QFile::encodeName(path) : native;
}

// "path: folder #7" for an item in a folder, "path#7" for a mailbox message, the bare path for a
// whole source (ordinal 0).
QString MailImport::Place::text() const
{
    if (!folder.isEmpty())
        return path + QStringLiteral(": ") + folder + QStringLiteral(" #") + QString::number(ordinal);
    return ordinal > 0 ? path + u'#' + QString::number(ordinal) : path;
}

// Each name goes to bytes with Qt's file-name encoding, and the byte-path version sorts them.
QList<ImportSource> MailImport::collect(const QStringList &paths, QStringList *notMail)
{
    QList<QByteArray> native;
    for (const QString &p : paths)
        native << QFile::encodeName(p);
    return collect(native, notMail);
}

QList<ImportSource> MailImport::collect(const QList<QByteArray> &nativePaths, QStringList *notMail)
{
    QList<ImportSource> sources;
    for (const QByteArray &n : nativePaths) {
        const QString a = NameText::fromNativePath(n);
        // A non-folder gets the first kind that fits: Outlook data by name or first bytes, then
        // .eml/.msg, then mbox by name or content, then a message in cur or new of a maildir. What
        // is left is listed in `notMail` when one is given; otherwise it is kept as a File, which
        // read() reports as "not a mail file".
        if (!isFolder(n)) {
            // For "box/cur/123" the parent is "box/cur", `sub` is "cur", and the maildir test
            // looks at "box".
            const QByteArray parent = parentOf(n), sub = lastPart(parent);
            // One named so that is no data file is told as such when read.
            if (isOutlookDataName(a) || (isRegular(n) && isOutlookData(n)))
                sources << ImportSource{ImportSource::Kind::OutlookData, a, n};
            else if (isMessageFileName(a))
                sources << ImportSource{ImportSource::Kind::File, a, n};
            else if (MboxReader::isMboxName(a) || (isRegular(n) && MboxReader::looksLikeMbox(n)))
                sources << ImportSource{ImportSource::Kind::Mbox, a, n};
            else if ((sub == "cur" || sub == "new") && isRegular(n) && isMaildirNative(parentOf(parent)))
                sources << ImportSource{ImportSource::Kind::MaildirMessage, a, n};
            else if (notMail)
                *notMail << a;
            else
                sources << ImportSource{ImportSource::Kind::File, a, n};
            continue;
        }
        // Each folder's finds are sorted by shown path and appended after the earlier arguments'
        // sources; files that fit no kind are dropped, not listed in `notMail`.
        QList<ImportSource> found;
        QList<Found> files;
        walk(n, a, files);
        for (const Found &f : std::as_const(files)) {
            const QString suffix = QFileInfo(f.shown).suffix();
            const QByteArray parent = parentOf(f.native), sub = lastPart(parent);
            // Only a file directly inside cur, new or tmp of a folder with two of these.
            const bool inMaildir = (sub == "cur" || sub == "new" || sub == "tmp") && isMaildirNative(parentOf(parent));
            // Inside a maildir the Outlook test is not tried, so a message there is never opened
            // as a data file by its name or head.
            if (!inMaildir && (isOutlookDataName(f.shown) || isOutlookData(f.native))) {
                found << ImportSource{ImportSource::Kind::OutlookData, f.shown, f.native};
            } else if (isMessageFileName(f.shown)) {
                found << ImportSource{ImportSource::Kind::File, f.shown, f.native};
            } else if (inMaildir && sub != "tmp") {
                found << ImportSource{ImportSource::Kind::MaildirMessage, f.shown, f.native};
            } else if (inMaildir) {
                continue;   // deliveries still being written
            } else if (MboxReader::isMboxName(f.shown) ||
                       (suffix.isEmpty() && (MboxReader::looksLikeMbox(f.native) ||
                                             (sizeOf(f.native) == 0 && existsNative(f.native + ".msf"))))) {
                // An mbox by its name; or a file without suffix whose content looks like one; or
                // an empty file with no suffix that has a ".msf" file beside it.
                found << ImportSource{ImportSource::Kind::Mbox, f.shown, f.native};
            }
        }
        // Compared as QStrings, i.e. by UTF-16 code units, not by locale.
        std::sort(found.begin(), found.end(), [](const ImportSource &x, const ImportSource &y) { return x.path < y.path; });
        sources += found;
    }
    return sources;
}

// A plain pointer to the caller's ParameterTable: the table must outlive the import.
struct MailImport::Private
{
    QString connection;
    ParameterTable *params = nullptr;
    QString work;
    BatchRegistrar::Limits limits;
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

// Loads the bytes into a MimeReader and passes the envelope and file times on as date hints. A new
// QuietGpgDecryption, with the GPGPath parameter and the work folder, is made for each message.
// With readAhead this runs on the reading thread, so the parameters are read from there.
std::optional<MessageRecord> MailImport::derive(const QByteArray &bytes, const QString &storedName, QString *why,
                                                const DateHints &hints, bool heldAsMail)
{
    MimeReader reader;
    reader.loadFromBytes(bytes);
    // Nobody is asked: GnuPG decrypts with what its agent holds, or the
    // body is stored as the window stores it when decryption fails.
    QuietGpgDecryption decryption(d->params->value(QStringLiteral("GPGPath")), d->work);
    return MessageDerivation::deriveRecord(reader, bytes, storedName, *d->params, {hints.envelope, hints.fileTime},
                                           &decryption, why, heldAsMail);
}

// What the reading side hands to the storing side: one message with its
// record (or why it has none), or a request to commit before reading on.
struct ImportItem
{
    MailImport::Place place;
    QString storedName;
    std::optional<MessageRecord> record;
    QByteArray bytes;
    // An item with no record and no failure, such as a file that is not mail, is counted as
    // skipped.
    MailImport::Outcome unstored = MailImport::Outcome::Skipped;   // when there is no record
    QString why;
    // A running total over all sources, not this item's own size.
    qint64 bytesDone = 0;    // of all sources, once this item is through
    // False only for the closing item of an Outlook data file, which carries the passed-over
    // counts and moves the progress.
    bool isMessage = true;   // counts as one message taken in
    // Of an Outlook data file, once read: its items that are no mail.
    int passedOver = 0;
    QStringList passedOverKinds;
    QString doubt, doubtShown;
};

namespace {

// A bounded hand-over between the two sides: a few messages or a few MB,
// whichever comes first (one message alone may be larger).
class Handover
{
public:
    // put() waits only while something is queued, so one message larger than 16 MB still passes on
    // its own.
    static constexpr int kItems = 64;
    static constexpr qint64 kBytes = 16LL * 1024 * 1024;

    // False once the storing side has stopped taking.
    bool put(ImportItem item)
    {
        QMutexLocker lock(&m_mutex);
        // Waits for room until the storing side stops taking.
        while (!m_stopped && !m_items.empty() && (m_items.size() >= kItems || m_bytes >= kBytes))
            m_taken.wait(&m_mutex);
        // After stop() the item is dropped and false tells the reading side to end.
        if (m_stopped)
            return false;
        // Bytes held in the queue, lowered again in take().
        m_bytes += item.bytes.size();
        m_items.push_back(std::move(item));
        m_put.wakeAll();
        return true;
    }
    // Nullopt once the reading side has finished and everything is taken,
    // or once `cancelled` says so (looked at while waiting, too).
    std::optional<ImportItem> take(const std::function<bool()> &cancelled)
    {
        QMutexLocker lock(&m_mutex);
        while (m_items.empty() && !m_finished) {
            // Asking may run the window's events (a dialog's Cancel): never
            // with the lock held, or the reading side waits on them.
            lock.unlock();
            // Asked again each time round the loop, whatever woke it.
            const bool stop = cancelled();
            lock.relock();
            if (stop)
                return std::nullopt;
            if (!m_items.empty() || m_finished)
                break;
            // At most 100 ms, so `cancelled` is asked about ten times a second while nothing
            // arrives.
            m_put.wait(&m_mutex, 100);
        }
        // Empty here means the reading side has finished and every item is taken.
        if (m_items.empty())
            return std::nullopt;
        ImportItem item = std::move(m_items.front());
        m_items.pop_front();
        m_bytes -= item.bytes.size();
        // Wakes a put() waiting for room.
        m_taken.wakeAll();
        return item;
    }
    // Called once reading returns, however it ended, so take() stops waiting once the queue is
    // empty.
    void finish()
    {
        QMutexLocker lock(&m_mutex);
        m_finished = true;
        m_put.wakeAll();
    }
    // Called by the storing side, to wake a put() waiting for room and make it return false.
    void stop()
    {
        QMutexLocker lock(&m_mutex);
        m_stopped = true;
        m_taken.wakeAll();
    }

private:
    QMutex m_mutex;
    QWaitCondition m_put, m_taken;
    std::deque<ImportItem> m_items;
    qint64 m_bytes = 0;
    bool m_finished = false, m_stopped = false;
};

} // namespace

// One pass over the sources in order. A false from `put` ends reading at once. Each single-message
// source and each failure item reaches doneBefore + size, so progress moves in whole sources;
// mailboxes and Outlook files move within them.
void MailImport::read(const QList<ImportSource> &sources, const std::function<bool(ImportItem &&)> &put)
{
    qint64 doneBefore = 0;   // bytes of the sources finished
    for (const ImportSource &s : sources) {
        const QString name = QFileInfo(s.path).fileName();
        const QByteArray native = s.nativePath();
        const qint64 size = sizeOf(native);
        ImportItem item;
        item.place = {s.path, 0};
        item.bytesDone = doneBefore + size;
        // A named pipe would keep the import waiting, a device such as
        // /dev/zero never ends: such files are never opened.
        QString notRegular;
        // Checked before any kind is read, so a pipe or device gives one Failed item and nothing
        // is opened.
        if (RegularFile::check(native, &notRegular) == RegularFile::Kind::Other) {
            item.storedName = name;
            item.unstored = Outcome::Failed;
            item.why = notRegular;
            if (!put(std::move(item)))
                return;
            continue;
        }
        switch (s.kind) {
        case ImportSource::Kind::File: {
            item.storedName = name;
            const QString ext = QFileInfo(s.path).suffix().toLower();
            QFile f;
            // Only a File kind with another suffix, kept by collect() when no `notMail` list was
            // given: no record, so it counts as skipped.
            if (ext != QLatin1String("eml") && ext != QLatin1String("msg")) {
                item.why = QStringLiteral("not a mail file");
            } else {
                QString whyNot;
                if (!RegularFile::open(f, native, &whyNot)) {
                    item.why = QStringLiteral("cannot be read: ") + whyNot;
                } else if (ext == QLatin1String("msg") && MsgReader::hasItemSignature(f.peek(8))) {
                    // An item by its content; a ".msg" that is not one is Internet mail.
                    item.why = QStringLiteral("cannot be read");
                    // A name Qt cannot give back is read through the open file.
                    const QString readable = NameText::roundTrips(native, s.path)
                                                 ? s.path
                                                 : QStringLiteral("/proc/self/fd/%1").arg(f.handle());
                    item.record = MessageDerivation::outlookRecord(readable, *d->params, &item.why);
                    if (item.record) {
                        // The bytes are read only when a record was made; with no record the item
                        // is reported by `why`.
                        item.bytes = f.readAll();
                        item.record->storedFile = s.path;
                        item.record->ftype = MessageRecord::ftypeFor(s.path);
                    }
                } else {
                    item.bytes = f.readAll();
                    // No envelope date here; the file's modification time is the only fallback.
                    item.record = derive(item.bytes, s.path, &item.why, {{}, modifiedOf(native)});
                }
            }
            if (!put(std::move(item)))
                return;
            break;
        }
        case ImportSource::Kind::MaildirMessage: {
            QFile f;
            item.storedName = Maildir::storedName(s.path);
            QString whyNot;
            if (!RegularFile::open(f, native, &whyNot)) {
                item.why = QStringLiteral("cannot be read: ") + whyNot;
            } else {
                item.bytes = f.readAll();
                item.record = derive(item.bytes, item.storedName, &item.why, {{}, modifiedOf(native)});
            }
            if (!put(std::move(item)))
                return;
            break;
        }
        case ImportSource::Kind::Mbox: {
            MboxReader reader;
            // A mailbox that cannot be opened is one Failed item, and the loop goes on with the
            // next source.
            if (!reader.open(native)) {
                item.storedName = name;
                item.unstored = Outcome::Failed;
                item.why = QStringLiteral("cannot be read: ") + reader.errorString();
                if (!put(std::move(item)))
                    return;
                break;
            }
            MailboxMessage m;
            const QDateTime mailboxTime = modifiedOf(native);
            while (reader.next(m)) {
                ImportItem one;
                one.place = {s.path, m.ordinal};
                one.storedName = MboxReader::storedName(s.path, m.ordinal);
                // Derived before the bytes are moved out of `m`, which next() then fills again.
                one.record = derive(m.bytes, one.storedName, &one.why, {m.envelopeDate, mailboxTime});
                one.bytes = std::move(m.bytes);
                // The reader's position inside the mailbox, so progress moves with each message.
                one.bytesDone = doneBefore + reader.position();
                if (m.doubts > 0)
                    one.doubt = doubtText(m), one.doubtShown = doubtShownText(m);
                if (!put(std::move(one)))
                    return;
            }
            // A mailbox read short is a failure, whatever came before.
            if (!reader.errorString().isEmpty()) {
                ImportItem broken;
                broken.place = {s.path, 0};
                broken.storedName = name;
                broken.unstored = Outcome::Failed;
                broken.why = m.ordinal > 0 ? QStringLiteral("after message %1: ").arg(m.ordinal) + reader.errorString()
                                           : reader.errorString();
                broken.bytesDone = doneBefore + size;
                if (!put(std::move(broken)))
                    return;
            }
            break;
        }
        case ImportSource::Kind::OutlookData:
            if (!readOutlookData(s, doneBefore, put))
                return;
            break;
        }
        // Added only once the source is through; the early `continue` above adds nothing.
        doneBefore += size;
    }
}

// Opens the data file and passes each mail as an item, then one closing item. An open failure is a
// single Failed item. False when `put` refused, which ends read().
bool MailImport::readOutlookData(const ImportSource &s, qint64 doneBefore,
                                 const std::function<bool(ImportItem &&)> &put)
{
    const QByteArray native = s.nativePath();
    const qint64 size = sizeOf(native);
    QString why;
    const std::unique_ptr<PstFile> file = PstFile::open(native, &why);
    if (!file) {
        ImportItem item;
        item.place = {s.path, 0};
        item.storedName = QFileInfo(s.path).fileName();
        item.unstored = Outcome::Failed;
        item.why = why;
        item.bytesDone = doneBefore + size;
        return put(std::move(item));
    }
    const QDateTime fileTime = modifiedOf(native);
    // The file's bytes are not read in order: each item counts its own
    // size, and the file is done once its last item is.
    qint64 estimate = 0;
    bool going = true;
    PstFile::Skipped skipped;
    file->mails(
        s.folders,
        [&](PstFile::Item &&it) {
            ImportItem one;
            one.place = {s.path, it.ordinal, it.ordinal > 0 ? it.folder.join(u'/') : QString()};
            // An item with ordinal 0 has no folder and is named after the file itself.
            one.storedName = it.ordinal > 0 ? outlookStoredName(it.folder, it.ordinal) : QFileInfo(s.path).fileName();
            if (!it.failure.isEmpty()) {
                one.unstored = Outcome::Failed;
                one.why = it.failure;
            } else {
                // An item without a date is dated by the file's time.
                one.record = derive(it.eml, one.storedName, &one.why, {{}, fileTime}, true);
                if (one.record && one.record->datedBy.isEmpty())
                    one.record->datedBy = it.datedBy;
                one.bytes = std::move(it.eml);
            }
            estimate += qMax<qint64>(one.bytes.size(), 1024);
            one.bytesDone = doneBefore + qMin(estimate, qMax<qint64>(size - 1, 0));
            // Kept so that no closing item is sent once a put was refused.
            going = put(std::move(one));
            return going;
        },
        &skipped);
    if (!going)
        return false;
    ImportItem end;
    end.place = {s.path, 0};
    // Does not count as a message and is never stored; it only carries the totals of items that
    // are not mail.
    end.isMessage = false;
    end.bytesDone = doneBefore + size;
    end.passedOver = skipped.others;
    end.passedOverKinds = skipped.kinds;
    return put(std::move(end));
}

// The progress byte total is the sum of the sources' sizes, 0 for any that is not a regular file.
MailImport::Summary MailImport::run(const QList<ImportSource> &sources)
{
    qint64 total = 0;
    for (const ImportSource &s : sources)
        total += sizeOf(s.nativePath());
    return runReading([&](const std::function<bool(ImportItem &&)> &put) { read(sources, put); }, total);
}

// No byte total is known (0), so ImportRun's estimate rests on messages when a count was given.
// Records are derived on the producing side, and a failure it reports becomes a Failed item.
MailImport::Summary MailImport::run(const Producer &produce)
{
    return runReading(
        [&](const std::function<bool(ImportItem &&)> &put) {
            produce([&](Incoming &&in) {
                ImportItem item;
                item.place = in.place;
                item.storedName = in.storedName;
                item.bytesDone = in.bytesDone;
                if (!in.failure.isEmpty()) {
                    item.unstored = Outcome::Failed;
                    item.why = in.failure;
                } else {
                    item.record = derive(in.bytes, in.storedName, &item.why, in.hints, true);
                    item.bytes = std::move(in.bytes);
                }
                return put(std::move(item));
            });
        },
        0);
}

// Runs `reading` with a `put` callback and stores what it gives, inline or through a second
// thread, then commits the open batch or rolls it back.
MailImport::Summary MailImport::runReading(const std::function<void(const std::function<bool(ImportItem &&)> &)> &reading,
                                           qint64 bytesTotal)
{
    Summary summary;
    QElapsedTimer clock;
    clock.start();
    Progress progress;
    progress.bytesTotal = bytesTotal;

    BatchRegistrar batch(d->connection, d->limits);
    // Outcomes wait here until their batch commits, so a lost batch can still turn them into
    // failures.
    QList<Event> pending;   // what the open batch holds, said once it is committed
    // Counts each outcome; skipped and failed go to the problems. The date fallback, undecrypted
    // bodies and unread texts count only for messages that were stored; a doubt counts whatever
    // became of its message.
    auto tell = [&](const Event &e) {
        switch (e.outcome) {
        case Outcome::Registered: ++summary.registered; break;
        case Outcome::Replaced: ++summary.replaced; break;
        case Outcome::Unchanged: ++summary.unchanged; break;
        case Outcome::Skipped: ++summary.skipped; summary.problems << e; break;
        case Outcome::Failed: ++summary.failed; summary.problems << e; break;
        }
        if (!e.datedBy.isEmpty() && e.outcome != Outcome::Skipped && e.outcome != Outcome::Failed)
            ++summary.datedByFallback;
        if (!e.notDecrypted.isEmpty() && e.outcome != Outcome::Skipped && e.outcome != Outcome::Failed)
            summary.notDecrypted << e;
        if (!e.textsNotRead.isEmpty() && e.outcome != Outcome::Skipped && e.outcome != Outcome::Failed)
            summary.textsNotRead << e;
        if (!e.doubt.isEmpty())
            summary.doubts << e;
        if (onEvent)
            onEvent(e);
    };
    // The open batch is lost: what it wrote is not stored (the unchanged
    // ones are, as they were before).
    auto losePending = [&](const QString &why) {
        for (Event e : std::as_const(pending)) {
            if (e.outcome != Outcome::Unchanged) {
                e.outcome = Outcome::Failed;
                e.reason = why;
            }
            tell(e);
        }
        pending.clear();
    };
    // Outcomes are told only after a successful commit, so onEvent never reports something the
    // store does not hold.
    auto commit = [&] {
        QString error;
        if (!batch.commit(&error)) {
            losePending(QStringLiteral("the batch could not be committed: ") + oneLine(error));
            return;
        }
        for (const Event &e : std::as_const(pending))
            tell(e);
        pending.clear();
        if (onCommitted)
            onCommitted();
    };
    // The storing side: on the caller's thread, which owns the connection.
    auto store = [&](ImportItem &&item) {
        // Every message counts towards progress, stored or not; one without a record is told at
        // once with its own outcome.
        if (item.isMessage) {
            ++progress.messages;
            if (!item.record) {
                tell({item.place, item.storedName, item.unstored, item.why, {}, item.doubt, item.doubtShown, {}});
            } else {
                const MessageRecords::Result r = batch.add(*item.record, item.bytes);
                // A batch lost inside add() fails the events still pending before this message's
                // own result is told.
                if (batch.takeLostBatch())
                    losePending(oneLine(r.message));
                if (r.outcome == MessageRecords::Outcome::Failed)
                    tell({item.place, item.storedName, Outcome::Failed, oneLine(r.message), {}, item.doubt, item.doubtShown, {}});
                else
                    pending << Event{item.place, item.storedName,
                                     r.outcome == MessageRecords::Outcome::Replaced    ? Outcome::Replaced
                                     : r.outcome == MessageRecords::Outcome::Unchanged ? Outcome::Unchanged
                                                                                       : Outcome::Registered,
                                     {}, item.record->datedBy, item.doubt, item.doubtShown,
                                     item.record->notDecrypted,
                                     item.record->texts ? item.record->texts->failures : QStringList()};
                // Committing by size bounds how much a later failure can lose.
                if (batch.full())
                    commit();
            }
        }
        // Kinds are kept once each, in the order first seen.
        summary.passedOver += item.passedOver;
        for (const QString &kind : std::as_const(item.passedOverKinds))
            if (!summary.passedOverKinds.contains(kind))
                summary.passedOverKinds << kind;
        // Called after every item, closing items included, so progress moves even when an item has
        // no record.
        if (onProgress) {
            progress.bytesDone = item.bytesDone;
            progress.seconds = clock.nsecsElapsed() / 1e9;
            onProgress(progress);
        }
    };
    // Either check is false when its callback is not set.
    auto stop = [&] { return stopRequested && stopRequested(); };
    auto interrupted = [&] { return interruptRequested && interruptRequested(); };

    // Without readAhead everything runs on the caller's thread; a false from put() ends reading at
    // its next item.
    if (!readAhead) {
        reading([&](ImportItem &&item) {
            if (stop() || interrupted())
                return false;
            store(std::move(item));
            return true;
        });
    } else {
        // Reading and deriving run beside the storing, which mostly waits on
        // the disk: the two overlap on two cores.
        Handover handover;
        // The reading lambda holds the handover and the callbacks by reference, hence the wait()
        // below before they go.
        std::unique_ptr<QThread> reader(QThread::create([&] {
            reading([&](ImportItem &&item) { return !interrupted() && handover.put(std::move(item)); });
            handover.finish();
        }));
        reader->start();
        // Waiting also asks `interrupted`, so a Cancel is seen even while no item comes.
        while (std::optional<ImportItem> item = handover.take(interrupted)) {
            if (interrupted())
                break;
            // After a stop, items still queued or still coming are drained without storing until
            // the reading side ends; what was stored is committed below.
            if (stop()) {
                handover.stop();
                continue;   // what is already read is dropped, not stored
            }
            store(std::move(*item));
        }
        // Frees a put() waiting for room, so the reading thread can end.
        if (interrupted())
            handover.stop();   // the reading side stops at its next message
        reader->wait();
    }
    if (interrupted()) {
        // Given up, not committed: a rerun stores these messages.
        summary.interrupted = true;
        // Only the open batch is undone: messages in batches committed earlier stay stored.
        batch.rollback();
        for (const Event &e : std::as_const(pending)) {
            // Unchanged messages were stored before the run and are told as such; the rest are
            // counted as rolled back, not as problems.
            if (e.outcome == Outcome::Unchanged)
                tell(e);
            else
                ++summary.rolledBack;
        }
        pending.clear();
    } else {
        // Reached after a normal end and after a stop alike: the last, partly filled batch is
        // committed.
        commit();
    }
    summary.seconds = clock.nsecsElapsed() / 1e9;
    return summary;
}
