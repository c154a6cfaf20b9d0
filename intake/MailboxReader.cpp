#include "MailboxReader.h"

#include "MonthNames.h"
#include "RegularFile.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>

namespace {

// Read-ahead: the mailbox is read in pieces of this size.
constexpr qsizetype kChunk = 1 << 20;
// A separator after an empty line is a short line; a longer one is body text.
constexpr qsizetype kMaxSeparatorLine = 1000;

bool startsWithFrom(const char *p, qsizetype n)
{
    return n >= 5 && std::memcmp(p, "From ", 5) == 0;
}

bool isDigits(QByteArrayView t)
{
    if (t.isEmpty())
        return false;
    for (char c : t)
        if (c < '0' || c > '9')
            return false;
    return true;
}

int numberOf(QByteArrayView t)
{
    int n = 0;
    for (char c : t)
        n = n * 10 + (c - '0');
    return n;
}

int indexIn(QByteArrayView t, const char *const *names, int count)
{
    if (t.size() != 3)
        return -1;
    for (int i = 0; i < count; ++i)
        if (qstrnicmp(t.data(), names[i], 3) == 0)
            return i;
    return -1;
}

int monthOf(QByteArrayView t)
{
    return MonthNames::number(t);   // 0: none
}

bool isWeekday(QByteArrayView t)
{
    static const char *const names[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
    if (t.endsWith(','))
        t.chop(1);
    return indexIn(t, names, 7) >= 0;
}

// "hh:mm" or "hh:mm:ss"
bool parseTime(QByteArrayView t, QTime *time)
{
    int parts[3] = {0, 0, 0};
    int n = 0;
    qsizetype from = 0;
    while (n < 3) {
        qsizetype colon = t.indexOf(':', from);
        const QByteArrayView p = t.sliced(from, (colon < 0 ? t.size() : colon) - from);
        if (p.isEmpty() || p.size() > 2 || !isDigits(p))
            return false;
        parts[n++] = numberOf(p);
        if (colon < 0)
            break;
        from = colon + 1;
        if (n == 3)
            return false;   // a fourth part
    }
    if (n < 2 || parts[0] > 23 || parts[1] > 59 || parts[2] > 60)
        return false;
    *time = QTime(parts[0], parts[1], qMin(parts[2], 59));
    return true;
}

// "+hhmm"/"-hhmm" or a zone's name, as seconds east of UTC. Names other than
// those RFC 822 knows (and a few common ones) count as UTC, as RFC 5322 reads
// unknown zones; "DST" after a name is taken as part of it.
bool parseZone(QByteArrayView t, int *seconds)
{
    if (t.size() == 5 && (t[0] == '+' || t[0] == '-') && isDigits(t.sliced(1))) {
        const int hh = numberOf(t.sliced(1, 2)), mm = numberOf(t.sliced(3, 2));
        if (hh > 23 || mm > 59)
            return false;
        *seconds = (t[0] == '-' ? -1 : 1) * (hh * 3600 + mm * 60);
        return true;
    }
    if (t.isEmpty() || t.size() > 5)
        return false;
    for (char c : t)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
            return false;
    static const struct
    {
        const char *name;
        int hours;
    } known[] = {{"UT", 0},   {"UTC", 0},  {"GMT", 0},   {"Z", 0},    {"EST", -5}, {"EDT", -4},
                 {"CST", -6}, {"CDT", -5}, {"MST", -7},  {"MDT", -6}, {"PST", -8}, {"PDT", -7},
                 {"JST", 9},  {"CET", 1},  {"CEST", 2},  {"MET", 1},  {"MEST", 2}, {"EET", 2},
                 {"EEST", 3}, {"BST", 1},  {"KST", 9}};
    *seconds = 0;
    for (const auto &k : known)
        if (t.size() == qsizetype(std::strlen(k.name)) && qstrnicmp(t.data(), k.name, t.size()) == 0)
            *seconds = k.hours * 3600;
    return true;
}

int yearOf(QByteArrayView t)
{
    if (!isDigits(t))
        return -1;
    if (t.size() == 4)
        return numberOf(t);
    if (t.size() == 2)
        return numberOf(t) + (numberOf(t) < 50 ? 2000 : 1900);
    return -1;
}

QDateTime dateTime(int year, int month, QByteArrayView day, const QTime &time, int offset)
{
    if (day.size() > 2 || !isDigits(day))
        return {};
    const QDate date(year, month, numberOf(day));
    if (!date.isValid())
        return {};
    return offset == 0 ? QDateTime(date, time, Qt::UTC) : QDateTime(date, time, Qt::OffsetFromUTC, offset);
}

// After the weekday: "Mon DD hh:mm[:ss] [ZONE [ZONE]] YYYY [ZONE] ..." as
// asctime() writes it (sendmail, mutt, Thunderbird, Python's mailbox), or
// "DD Mon YYYY hh:mm[:ss] [ZONE]" as in a Date field.
QDateTime parseDate(const QList<QByteArrayView> &t, qsizetype k)
{
    const qsizetype n = t.size();
    QTime time;
    int offset = 0;
    if (k + 2 < n && monthOf(t[k]) && parseTime(t[k + 2], &time)) {
        qsizetype j = k + 3;
        bool zoned = false;
        int zone = 0;
        for (int z = 0; z < 2 && j < n && yearOf(t[j]) < 0 && parseZone(t[j], &zone); ++z, ++j)
            if (!zoned) {
                offset = zone;
                zoned = true;
            }
        if (j < n && yearOf(t[j]) >= 0) {
            const int year = yearOf(t[j]);
            if (!zoned && j + 1 < n && parseZone(t[j + 1], &zone))
                offset = zone;
            return dateTime(year, monthOf(t[k]), t[k + 1], time, offset);
        }
        return {};
    }
    if (k + 3 < n && monthOf(t[k + 1]) && yearOf(t[k + 2]) >= 0 && parseTime(t[k + 3], &time)) {
        if (k + 4 < n)
            parseZone(t[k + 4], &offset);
        return dateTime(yearOf(t[k + 2]), monthOf(t[k + 1]), t[k], time, offset);
    }
    return {};
}

// The Content-Length of a header block; -1 when it has none, or not one
// that reads as a number.
qint64 contentLength(QByteArrayView headers)
{
    qint64 length = -1;
    int found = 0;
    for (qsizetype i = 0; i < headers.size();) {
        qsizetype nl = headers.indexOf('\n', i);
        if (nl < 0)
            nl = headers.size();
        const QByteArrayView line = headers.sliced(i, nl - i);
        if (line.size() >= 15 && qstrnicmp(line.data(), "content-length:", 15) == 0) {
            ++found;
            const QByteArrayView v = line.sliced(15).trimmed();
            length = isDigits(v) && v.size() <= 15 ? v.toLongLong() : -1;
        }
        i = nl + 1;
    }
    return found == 1 ? length : -1;
}

// The fields one of which a header block after a dateless "From " line must
// hold: every message carries some of them, prose never reads as them.
bool isKeyField(QByteArrayView name)
{
    static const char *const names[] = {"from", "date", "subject", "message-id", "received", "return-path"};
    if (name.size() > 2 && qstrnicmp(name.data(), "x-", 2) == 0)
        return true;
    for (const char *n : names)
        if (name.size() == qsizetype(std::strlen(n)) && qstrnicmp(name.data(), n, name.size()) == 0)
            return true;
    return false;
}

QByteArrayView withoutBreak(QByteArrayView line)
{
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

} // namespace

struct MboxReader::Private
{
    QFile file;
    QByteArray memory;
    QBuffer buffer;
    QIODevice *dev = nullptr;
    qint64 size = 0;          // when opened
    QByteArray buf;           // the mailbox's bytes from bufStart on, as far as read
    qint64 bufStart = 0;      // everything before it is given out
    qint64 readTo = 0;        // bufStart + buf.size()
    qint64 accounted = 0;     // bytes given to messages and separators
    bool eof = false, started = false, done = false;
    int ordinal = 0;
    QString error;

    void reset()
    {
        file.close();
        buffer.close();
        memory.clear();
        dev = nullptr;
        size = bufStart = readTo = accounted = 0;
        buf.clear();
        eof = started = done = false;
        ordinal = 0;
        error.clear();
    }

    bool fail(const QString &why)
    {
        if (error.isEmpty())
            error = why;
        done = true;
        return false;
    }

    // One more piece of the mailbox into buf; at the end, eof is set.
    bool fill()
    {
        if (eof)
            return true;
        if (dev->pos() != readTo && !dev->seek(readTo))
            return fail(dev->errorString());
        const qsizetype old = buf.size();
        if (buf.capacity() < old + kChunk)
            buf.reserve(qMax(old + kChunk, 2 * buf.capacity()));
        buf.resize(old + kChunk);
        const qint64 n = dev->read(buf.data() + old, kChunk);
        buf.resize(old + qMax<qint64>(0, n));
        if (n < 0)
            return fail(dev->errorString());
        readTo += n;
        eof = n == 0;
        return true;
    }

    // At least `n` bytes in buf, or all there are.
    bool want(qsizetype n)
    {
        while (buf.size() < n && !eof)
            if (!fill())
                return false;
        return true;
    }

    // The end of the line that begins at buf[from]: after its '\n', or the
    // end of the mailbox; -1 when reading failed.
    qsizetype lineEnd(qsizetype from)
    {
        qsizetype look = from;
        for (;;) {
            const void *nl = std::memchr(buf.constData() + look, '\n', size_t(buf.size() - look));
            if (nl)
                return static_cast<const char *>(nl) - buf.constData() + 1;
            if (eof)
                return buf.size();
            look = buf.size();
            if (!fill())
                return -1;
        }
    }

    // Up to `n` bytes from `at`, from buf when it holds them; the reading
    // position is put back before the next fill().
    QByteArray readAt(qint64 at, qint64 n)
    {
        if (at >= bufStart && at + n <= readTo)
            return buf.mid(at - bufStart, n);
        if (!dev->seek(at))
            return {};
        return dev->read(n);
    }

    // A separator begins at `q`: an empty line before it, a "From " line
    // that reads as one.
    bool separatorAt(qint64 q)
    {
        const qint64 from = qMax<qint64>(0, q - 3);
        const qint64 want = q - from + kMaxSeparatorLine + 2;
        const QByteArray b = readAt(from, want);
        const qsizetype i = q - from;
        if (i < 2 || b.size() <= i)
            return false;
        if (!(b[i - 1] == '\n' && (b[i - 2] == '\n' || (i >= 3 && b[i - 2] == '\r' && b[i - 3] == '\n'))))
            return false;
        qsizetype nl = b.indexOf('\n', i);
        if (nl < 0 && b.size() < want)
            nl = b.size();   // the mailbox's last line
        if (nl < 0)
            return false;
        const QByteArrayView line = QByteArrayView(b).sliced(i, nl - i);
        if (MboxReader::isSeparatorLine(line))
            return true;
        if (!MboxReader::isDatelessFromLine(line))
            return false;
        const qint64 after = q + (nl - i) + 1;
        const QByteArray block = after < size ? readAt(after, MboxReader::kHeaderLookahead) : QByteArray();
        return MboxReader::headerBlockAt(block, after + block.size() >= size);
    }

    // Where the message goes on to when a Content-Length makes its body end
    // at `bodyEnd`: the separator there (after at most two line breaks) or
    // the end of the mailbox; -1 when none is there.
    qint64 agreeingEnd(qint64 bodyEnd)
    {
        if (bodyEnd > size)
            return -1;
        const QByteArray after = readAt(bodyEnd, 4);
        qint64 q = bodyEnd;
        for (int breaks = 0;; ++breaks) {
            if (q == size || separatorAt(q))
                return q;
            const QByteArray rest = after.mid(q - bodyEnd);
            if (breaks == 2)
                return -1;
            if (rest.startsWith("\r\n"))
                q += 2;
            else if (rest.startsWith('\n'))
                q += 1;
            else
                return -1;
        }
    }

    // A byte-order mark and empty lines may come before the first "From ".
    bool start()
    {
        qsizetype i = 0;
        if (!want(3))
            return false;
        if (buf.startsWith("\xEF\xBB\xBF"))
            i = 3;
        for (;;) {
            if (!want(i + 2))
                return false;
            if (i < buf.size() && buf[i] == '\n')
                i += 1;
            else if (i + 1 < buf.size() && buf[i] == '\r' && buf[i + 1] == '\n')
                i += 2;
            else
                break;
        }
        if (!want(i + 5))
            return false;
        accounted += i;
        buf.remove(0, i);
        bufStart = i;
        if (!buf.isEmpty() && !startsWithFrom(buf.constData(), buf.size()))
            return fail(QStringLiteral("not a mailbox: it does not begin with a \"From \" line"));
        return true;
    }

    // The end of the mailbox: every byte must have been given out.
    bool finish()
    {
        done = true;
        if (readTo != size)
            return fail(QStringLiteral("the mailbox changed while it was read (%1 bytes when opened, %2 read)")
                            .arg(size)
                            .arg(readTo));
        if (accounted != readTo)
            return fail(QStringLiteral("%1 bytes of the mailbox belong to no message").arg(readTo - accounted));
        return false;
    }
};

MboxReader::MboxReader() : d(std::make_unique<Private>()) {}

MboxReader::~MboxReader() = default;

bool MboxReader::open(const QString &path)
{
    return open(QFile::encodeName(path));
}

bool MboxReader::open(const QByteArray &path)
{
    d->reset();
    QString why;
    if (!RegularFile::open(d->file, path, &why))
        return d->fail(why);
    d->dev = &d->file;
    d->size = d->file.size();
    return true;
}

bool MboxReader::openBytes(const QByteArray &bytes)
{
    d->reset();
    d->memory = bytes;
    d->buffer.setBuffer(&d->memory);
    d->buffer.open(QIODevice::ReadOnly);
    d->dev = &d->buffer;
    d->size = bytes.size();
    return true;
}

bool MboxReader::next(MailboxMessage &m)
{
    if (!d->dev || d->done)
        return false;
    if (!d->started) {
        d->started = true;
        if (!d->start())
            return false;
    }
    if (!d->want(1))
        return false;
    QByteArray &buf = d->buf;
    if (buf.isEmpty())
        return d->finish();

    // buf begins with a separator's "From " line: at the start of the file
    // any, later only one that reads as a separator.
    const qsizetype begin = d->lineEnd(0);
    if (begin < 0)
        return false;
    QDateTime date;
    isSeparatorLine(QByteArrayView(buf).first(begin), &date);

    qint64 mustReach = -1;   // separators before this offset are the body's (Content-Length)
    int doubts = 0;
    qint64 doubtOffset = -1;
    QByteArray doubtLine;
    MailboxMessage::Doubt doubtKind = MailboxMessage::Doubt::NoHeaderBlock;
    bool headersDone = false, prevBlank = false;
    qsizetype i = begin, lastLine = begin, sep = -1;
    for (;;) {
        if (i == buf.size()) {
            if (!d->want(i + 1))
                return false;
            if (i == buf.size())
                break;   // the end of the mailbox
        }
        const qsizetype e = d->lineEnd(i);
        if (e < 0)
            return false;
        if (d->bufStart + i >= mustReach && startsWithFrom(buf.constData() + i, e - i)) {
            const bool dated = isSeparatorLine(QByteArrayView(buf).sliced(i, e - i));
            if (prevBlank && dated) {
                sep = i;
                break;
            }
            if (dated || (prevBlank && isDatelessFromLine(QByteArrayView(buf).sliced(i, e - i)))) {
                if (!d->want(e + kHeaderLookahead))
                    return false;
                const qsizetype n = qMin(kHeaderLookahead, buf.size() - e);
                const bool block = headerBlockAt(QByteArrayView(buf).sliced(e, n), d->eof && e + n == buf.size());
                if (prevBlank && block) {
                    sep = i;
                    break;
                }
                // Left in the message, though a writer may have meant a
                // separator: a dated one with a header block after it but
                // no empty line before, or a dateless one with no block.
                if (prevBlank || block) {
                    if (doubts++ == 0) {
                        doubtOffset = d->bufStart + i;
                        const QByteArrayView line = withoutBreak(QByteArrayView(buf).sliced(i, e - i));
                        doubtLine = line.first(qMin<qsizetype>(200, line.size())).toByteArray();
                        doubtKind = prevBlank ? MailboxMessage::Doubt::NoHeaderBlock
                                              : MailboxMessage::Doubt::NoEmptyLineBefore;
                    }
                }
            }
        }
        const bool blank = (e - i == 1 && buf[i] == '\n') || (e - i == 2 && buf[i] == '\r' && buf[i + 1] == '\n');
        if (blank && !headersDone) {
            headersDone = true;
            const qint64 length = contentLength(QByteArrayView(buf).sliced(begin, i - begin));
            if (length >= 0)
                mustReach = d->agreeingEnd(d->bufStart + e + length);
        }
        prevBlank = blank;
        lastLine = i;
        i = e;
    }
    // The empty line before a separator is the separator's, and so is the
    // one a writer leaves after the last message.
    qsizetype end = buf.size(), consumed = buf.size();
    if (sep >= 0) {
        end = sep - (buf[sep - 2] == '\r' ? 2 : 1);
        consumed = sep;
    } else if (prevBlank) {
        end = lastLine;
    }
    m.ordinal = ++d->ordinal;
    m.offset = d->bufStart;
    m.begin = d->bufStart + begin;
    m.end = d->bufStart + end;
    m.envelopeDate = date;
    m.doubts = doubts;
    m.doubtOffset = doubtOffset;
    m.doubtLine = doubtLine;
    m.doubtKind = doubtKind;
    m.bytes = unquoteFromLines(buf.mid(begin, end - begin));
    d->accounted += consumed;
    d->bufStart += consumed;
    buf.remove(0, consumed);
    if (buf.capacity() > 4 * kChunk && buf.size() < kChunk)
        buf.squeeze();   // a large message's room goes with it
    return true;
}

qint64 MboxReader::position() const
{
    return d->bufStart;
}

qint64 MboxReader::size() const
{
    return d->size;
}

QString MboxReader::errorString() const
{
    return d->error;
}

bool MboxReader::isSeparatorLine(QByteArrayView line, QDateTime *date)
{
    line = withoutBreak(line);
    if (line.size() > kMaxSeparatorLine || !startsWithFrom(line.data(), line.size()))
        return false;
    QList<QByteArrayView> tokens;
    for (qsizetype i = 5; i < line.size();) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        qsizetype j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t')
            ++j;
        if (j > i)
            tokens << line.sliced(i, j - i);
        i = j;
    }
    // The sender is one word mostly, "-" for Thunderbird, or a quoted name
    // with spaces: the date begins at the first weekday that begins one.
    for (qsizetype w = 0; w < tokens.size(); ++w) {
        if (!isWeekday(tokens[w]))
            continue;
        const QDateTime dt = parseDate(tokens, w + 1);
        if (dt.isValid()) {
            if (date)
                *date = dt;
            return true;
        }
    }
    return false;
}

bool MboxReader::isDatelessFromLine(QByteArrayView line)
{
    line = withoutBreak(line);
    if (line.size() > kMaxSeparatorLine || !startsWithFrom(line.data(), line.size()))
        return false;
    const QByteArrayView word = line.sliced(5).trimmed();
    return !word.isEmpty() && !word.contains(' ') && !word.contains('\t');
}

bool MboxReader::headerBlockAt(QByteArrayView bytes, bool complete)
{
    bool fields = false, key = false;
    for (qsizetype i = 0;;) {
        qsizetype nl = i < bytes.size() ? bytes.indexOf('\n', i) : -1;
        if (nl < 0) {
            // Cut off by the look-ahead: no end was seen, so no block.
            if (!complete)
                return false;
            if (i >= bytes.size())
                return fields && key;   // the mailbox ends with the header block
            nl = bytes.size();
        }
        const QByteArrayView line = withoutBreak(bytes.sliced(i, nl - i));
        if (line.isEmpty())
            return fields && key;
        if (line[0] == ' ' || line[0] == '\t') {
            if (!fields)
                return false;   // a continuation of nothing
        } else {
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                return false;
            for (char c : line.first(colon))
                if (c < 33 || c > 126)
                    return false;
            fields = true;
            key = key || isKeyField(line.first(colon));
        }
        i = nl + 1;
    }
}

QByteArray MboxReader::unquoteFromLines(const QByteArray &bytes)
{
    // Most messages have nothing to undo: no copy is made for them.
    auto quotedAt = [&bytes](qsizetype i) {
        qsizetype j = i;
        while (j < bytes.size() && bytes[j] == '>')
            ++j;
        return j > i && startsWithFrom(bytes.constData() + j, bytes.size() - j);
    };
    QByteArray out;
    qsizetype copied = 0;
    for (qsizetype i = 0; i < bytes.size();) {
        if (bytes[i] == '>' && quotedAt(i)) {
            if (out.isNull())
                out.reserve(bytes.size());
            out.append(bytes.constData() + copied, i - copied);
            copied = i + 1;   // one '>' less
        }
        const qsizetype nl = bytes.indexOf('\n', i);
        if (nl < 0)
            break;
        i = nl + 1;
    }
    if (out.isNull())
        return bytes;
    out.append(bytes.constData() + copied, bytes.size() - copied);
    return out;
}

bool MboxReader::looksLikeMbox(const QString &path)
{
    return looksLikeMbox(QFile::encodeName(path));
}

bool MboxReader::looksLikeMbox(const QByteArray &path)
{
    QFile f;
    if (!RegularFile::open(f, path))
        return false;
    const QByteArray head = f.read(4096);
    qsizetype i = head.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (i < head.size() && (head[i] == '\n' || head[i] == '\r'))
        ++i;
    return startsWithFrom(head.constData() + i, head.size() - i);
}

bool MboxReader::isMboxName(const QString &path)
{
    return QFileInfo(path).suffix().compare(QLatin1String("mbox"), Qt::CaseInsensitive) == 0;
}

QString MboxReader::storedName(const QString &mailboxPath, int ordinal)
{
    const QFileInfo fi(mailboxPath);
    const QString base = isMboxName(mailboxPath) ? fi.completeBaseName() : fi.fileName();
    return base + u'_' + QString::number(ordinal) + QStringLiteral(".eml");
}

namespace Maildir {

bool isMaildir(const QString &folder)
{
    const QDir d(folder);
    int found = 0;
    for (const char *sub : {"cur", "new", "tmp"})
        found += QFileInfo(d.filePath(QLatin1String(sub))).isDir() ? 1 : 0;
    return found >= 2;
}

bool isMessageFile(const QString &path)
{
    const QFileInfo fi(path);
    const QString parent = fi.dir().dirName();
    if (parent != QLatin1String("cur") && parent != QLatin1String("new"))
        return false;
    return fi.isFile() && isMaildir(QFileInfo(fi.absolutePath()).absolutePath());
}

QString storedName(const QString &path)
{
    QString name = QFileInfo(path).fileName();
    const qsizetype colon = name.indexOf(u':');
    if (colon > 0)
        name.truncate(colon);
    return name + QStringLiteral(".eml");
}

} // namespace Maildir
