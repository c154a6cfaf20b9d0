#include "MailboxReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gmime/gmime.h>

#include <cstring>
#include <fcntl.h>

namespace {

void ensureGMime()
{
    static const bool once = [] {
        g_mime_init();
        return true;
    }();
    (void)once;
}

bool startsWithFrom(const char *p, qsizetype n)
{
    return n >= 5 && std::memcmp(p, "From ", 5) == 0;
}

} // namespace

struct MboxReader::Private
{
    GMimeStream *stream = nullptr;
    GMimeParser *parser = nullptr;
    QFile file;
    QByteArray memory;
    bool inMemory = false;
    qint64 size = 0;
    int ordinal = 0;
    QString error;

    ~Private() { reset(); }
    void reset()
    {
        if (parser)
            g_object_unref(parser);
        if (stream)
            g_object_unref(stream);
        parser = nullptr;
        stream = nullptr;
        file.close();
        memory.clear();
        inMemory = false;
        size = 0;
        ordinal = 0;
        error.clear();
    }
    void startParser()
    {
        parser = g_mime_parser_new_with_stream(stream);
        g_mime_parser_set_format(parser, GMIME_FORMAT_MBOX);
        // Where a message ends is decided here from the offsets, never by the
        // parser trusting a Content-Length it has not checked.
        g_mime_parser_set_respect_content_length(parser, FALSE);
    }

    // The mailbox's bytes in [begin, end), clipped to the mailbox.
    QByteArray read(qint64 begin, qint64 end)
    {
        begin = qBound<qint64>(0, begin, size);
        end = qBound(begin, end, size);
        if (inMemory)
            return memory.mid(begin, end - begin);
        if (!file.seek(begin)) {
            error = file.errorString();
            return {};
        }
        QByteArray b = file.read(end - begin);
        if (b.size() != end - begin && error.isEmpty())
            error = file.errorString();
        return b;
    }

    // Where a body of `length` bytes from `bodyStart` ends, when a "From "
    // line (after at most two line breaks) or the end of the mailbox follows
    // it; -1 when the length does not fit the mailbox.
    qint64 consistentEnd(qint64 bodyStart, qint64 length)
    {
        const qint64 end = bodyStart + length;
        if (length < 0 || end > size)
            return -1;
        if (end == size)
            return end;
        const QByteArray before = read(end - 1, end);
        const QByteArray after = read(end, end + 9);
        qsizetype i = 0;
        int breaks = 0;
        while (breaks < 2) {
            if (after.mid(i, 2) == "\r\n")
                i += 2;
            else if (after.mid(i, 1) == "\n")
                i += 1;
            else
                break;
            ++breaks;
        }
        const bool lineStart = breaks > 0 || before == "\n";
        if (end + i == size)
            return end;   // only line breaks up to the end
        return lineStart && startsWithFrom(after.constData() + i, after.size() - i) ? end : -1;
    }
};

MboxReader::MboxReader() : d(std::make_unique<Private>())
{
    ensureGMime();
}

MboxReader::~MboxReader() = default;

bool MboxReader::open(const QString &path)
{
    d->reset();
    d->file.setFileName(path);
    if (!d->file.open(QIODevice::ReadOnly)) {
        d->error = d->file.errorString();
        return false;
    }
    d->size = d->file.size();
    GError *err = nullptr;
    d->stream = g_mime_stream_fs_open(QFile::encodeName(path).constData(), O_RDONLY, 0, &err);
    if (!d->stream) {
        d->error = err ? QString::fromUtf8(err->message) : QStringLiteral("cannot open");
        g_clear_error(&err);
        d->file.close();
        return false;
    }
    d->startParser();
    return true;
}

bool MboxReader::openBytes(const QByteArray &bytes)
{
    d->reset();
    d->memory = bytes;
    d->inMemory = true;
    d->size = bytes.size();
    d->stream = g_mime_stream_mem_new_with_buffer(d->memory.constData(), size_t(d->memory.size()));
    d->startParser();
    return true;
}

bool MboxReader::next(MailboxMessage &m)
{
    if (!d->parser || g_mime_parser_eos(d->parser) || !d->error.isEmpty())
        return false;
    GMimeMessage *msg = g_mime_parser_construct_message(d->parser, nullptr);
    if (!msg)
        return false;   // nothing more that begins with a "From " line
    const qint64 marker = g_mime_parser_get_mbox_marker_offset(d->parser);
    const qint64 begin = g_mime_parser_get_headers_begin(d->parser);
    const qint64 headersEnd = g_mime_parser_get_headers_end(d->parser);
    qint64 end = g_mime_parser_tell(d->parser);
    // Content-* fields go to the message's body part.
    GMimeObject *body = g_mime_message_get_mime_part(msg);
    const char *cl = g_mime_object_get_header(GMIME_OBJECT(msg), "Content-Length");
    if (!cl && body)
        cl = g_mime_object_get_header(body, "Content-Length");
    bool measured = false;
    if (cl) {
        bool ok = false;
        const qint64 length = QByteArray(cl).trimmed().toLongLong(&ok);
        const QByteArray blank = d->read(headersEnd, headersEnd + 2);
        const qint64 bodyStart = headersEnd + (blank == "\r\n" ? 2 : blank.startsWith('\n') ? 1 : 0);
        const qint64 measuredEnd = ok ? d->consistentEnd(bodyStart, length) : -1;
        if (measuredEnd > end) {
            // "From " lines inside the measured body are the message's own:
            // the pieces the parser made of them are passed over.
            while (!g_mime_parser_eos(d->parser) && g_mime_parser_tell(d->parser) < measuredEnd) {
                GMimeMessage *piece = g_mime_parser_construct_message(d->parser, nullptr);
                if (!piece)
                    break;
                g_object_unref(piece);
            }
            end = measuredEnd;
            measured = true;
        }
    }
    g_object_unref(msg);
    m.ordinal = ++d->ordinal;
    m.offset = marker;
    const QByteArray slice = d->read(begin, end);
    m.bytes = measured ? unquoteFromLines(slice) : messageBytes(slice);
    return d->error.isEmpty();
}

qint64 MboxReader::position() const
{
    return d->parser ? qMax<qint64>(0, g_mime_parser_tell(d->parser)) : 0;
}

qint64 MboxReader::size() const
{
    return d->size;
}

QString MboxReader::errorString() const
{
    return d->error;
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

QByteArray MboxReader::messageBytes(const QByteArray &slice)
{
    qsizetype n = slice.size();
    if (slice.endsWith("\r\n\r\n"))
        n -= 2;
    else if (slice.endsWith("\n\n"))
        n -= 1;
    return unquoteFromLines(n == slice.size() ? slice : slice.left(n));
}

bool MboxReader::looksLikeMbox(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    char buf[512];
    const qint64 n = f.read(buf, sizeof buf);
    qint64 i = 0;
    while (i < n && (buf[i] == '\n' || buf[i] == '\r'))
        ++i;
    return startsWithFrom(buf + i, n - i);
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
