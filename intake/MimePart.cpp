#include "MimeReader.h"

#include "SideFile.h"
#include "TextCodec.h"

#include <QCryptographicHash>
#include <QFile>
#include <QStringDecoder>

#include <gmime/gmime.h>

#include <algorithm>
#include <fcntl.h>

// What a part holds: its content decoded, as bytes, as text, as a file.
namespace {
// Writes what a part holds, decoded, into a stream.
bool writeContent(GMimeObject *obj, GMimeStream *out)
{
    if (GMIME_IS_MESSAGE_PART(obj)) {
        GMimeMessage *inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(obj));
        if (!inner)
            return false;
        // Mail travels with CR LF line ends; the attached message keeps them.
        GMimeFormatOptions *fo = g_mime_format_options_new();
        g_mime_format_options_set_newline_format(fo, GMIME_NEWLINE_FORMAT_DOS);
        const bool ok = g_mime_object_write_to_stream(GMIME_OBJECT(inner), fo, out) >= 0;
        g_mime_format_options_free(fo);
        return ok;
    }
    if (!GMIME_IS_PART(obj))
        return false;
    GMimeDataWrapper *dw = g_mime_part_get_content(GMIME_PART(obj));
    if (!dw)
        return true;  // an empty part
    return g_mime_data_wrapper_write_to_stream(dw, out) >= 0;
}

// Text in a declared character set, with the fallbacks mail needs.
QString decodeText(const QByteArray &bytes, const QByteArray &declared)
{
    const QByteArray charset = MimeReader::iconvCharset(declared);
    QList<QByteArray> tries;
    if (charset.startsWith("ISO-2022-JP")) {
        if (auto s = TextCodec::decodeIso2022Jp(bytes))
            return *s;
        tries << charset << "ISO-2022-JP-3" << "ISO-2022-JP-2";
    }
    else if (charset == "EUC-JP")
        tries << "EUC-JP" << "EUC-JP-MS";
    else if (!charset.isEmpty() && charset != "US-ASCII" && charset != "ASCII")
        tries << charset;
    tries << "UTF-8";
    for (const QByteArray &c : tries)
        if (auto s = TextCodec::decode(bytes, c))
            return *s;
    return TextCodec::decodeSystem(bytes);
}

// The decoded content in GMime's own buffer, sized up front from the stored
// length so that a large part is not copied on its way through doublings.
// The caller frees it with g_byte_array_unref.
GByteArray *decodedBytes(GMimeObject *object)
{
    gint64 hint = 0;
    if (GMIME_IS_PART(object))
        if (GMimeDataWrapper *dw = g_mime_part_get_content(GMIME_PART(object)))
            if (GMimeStream *raw = g_mime_data_wrapper_get_stream(dw))
                hint = g_mime_stream_length(raw);
    GByteArray *ba = g_byte_array_sized_new(guint(std::clamp<gint64>(hint, 0, G_MAXINT32)));
    GMimeStream *mem = g_mime_stream_mem_new_with_byte_array(ba);
    g_mime_stream_mem_set_owner(GMIME_STREAM_MEM(mem), FALSE);
    writeContent(object, mem);
    g_object_unref(mem);
    return ba;
}
} // namespace

QByteArray MimePart::content() const
{
    if (!object)
        return {};
    GByteArray *ba = decodedBytes(object);
    QByteArray out(reinterpret_cast<const char *>(ba->data), qsizetype(ba->len));
    g_byte_array_unref(ba);
    return out;
}

namespace {
// UTF-8 text (or text that says nothing of its charset) is decoded as it is
// read from the file, a slice at a time: the decoded bytes are never held
// whole beside the text. nullopt when the bytes are not UTF-8 after all.
std::optional<QString> streamUtf8(GMimePart *part)
{
    GMimeDataWrapper *dw = g_mime_part_get_content(part);
    if (!dw)
        return QString();
    GMimeStream *raw = g_mime_data_wrapper_get_stream(dw);
    if (!raw || g_mime_stream_reset(raw) != 0)
        return std::nullopt;
    GMimeStream *filtered = g_mime_stream_filter_new(raw);
    GMimeFilter *decoder = g_mime_filter_basic_new(g_mime_data_wrapper_get_encoding(dw), FALSE);
    g_mime_stream_filter_add(GMIME_STREAM_FILTER(filtered), decoder);
    g_object_unref(decoder);
    QString out;
    const gint64 length = g_mime_stream_length(raw);
    if (length > 0)
        out.reserve(qsizetype(std::min<gint64>(length, G_MAXINT32)));
    QStringDecoder utf8(QStringDecoder::Utf8);
    QByteArray buf(1 << 16, Qt::Uninitialized);
    bool ok = true;
    for (;;) {
        const ssize_t n = g_mime_stream_read(filtered, buf.data(), size_t(buf.size()));
        if (n < 0)
            ok = false;
        if (n <= 0)
            break;
        out += utf8(QByteArrayView(buf.constData(), n));
        if (utf8.hasError()) {
            ok = false;
            break;
        }
    }
    g_object_unref(filtered);
    g_mime_stream_reset(raw);
    if (!ok)
        return std::nullopt;
    // A sequence cut off at the end is held back by the decoder: one more
    // byte brings it out as an error.
    const QString tail = utf8(QByteArrayView("\n", 1));
    if (utf8.hasError() || tail != QLatin1String("\n"))
        return std::nullopt;
    if (out.capacity() > out.size() + out.size() / 8 + 64)
        out.squeeze();
    return out;
}
} // namespace

QString MimePart::text() const
{
    if (!object)
        return {};
    const QByteArray cs = MimeReader::iconvCharset(charset.toLatin1());
    if (GMIME_IS_PART(object) && (cs.isEmpty() || cs == "UTF-8" || cs == "UTF8" || cs == "US-ASCII" || cs == "ASCII"))
        if (auto t = streamUtf8(GMIME_PART(object)))
            return *t;
    GByteArray *ba = decodedBytes(object);
    // Decoded straight from GMime's buffer: no second copy of the bytes.
    const QString t = decodeText(QByteArray::fromRawData(reinterpret_cast<const char *>(ba->data), qsizetype(ba->len)),
                                 charset.toLatin1());
    g_byte_array_unref(ba);
    return t;
}

QString MimePart::bodyText() const
{
    return SideFile::joinedLines(text());
}

qint64 MimePart::digest(QByteArray *sha256) const
{
    if (!object)
        return 0;
    GByteArray *ba = decodedBytes(object);
    const qint64 size = qint64(ba->len);
    if (sha256)
        *sha256 = QCryptographicHash::hash(
            QByteArrayView(reinterpret_cast<const char *>(ba->data), qsizetype(ba->len)), QCryptographicHash::Sha256);
    g_byte_array_unref(ba);
    return size;
}

qint64 MimePart::storedSize() const
{
    if (!object)
        return 0;
    if (GMIME_IS_PART(object)) {
        GMimeDataWrapper *dw = g_mime_part_get_content(GMIME_PART(object));
        GMimeStream *raw = dw ? g_mime_data_wrapper_get_stream(dw) : nullptr;
        return raw ? std::max<gint64>(g_mime_stream_length(raw), 0) : 0;
    }
    // An attached message: counted as it is written, nothing kept.
    GMimeStream *counter = g_mime_stream_null_new();
    writeContent(object, counter);
    const qint64 size = qint64(GMIME_STREAM_NULL(counter)->written);
    g_object_unref(counter);
    return size;
}

bool MimePart::writeTo(const QString &path) const
{
    if (!object)
        return false;
    const QByteArray p = QFile::encodeName(path);
    GError *err = nullptr;
    GMimeStream *out = g_mime_stream_fs_open(p.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644, &err);
    if (!out) {
        g_clear_error(&err);
        return false;
    }
    const bool ok = writeContent(object, out) && g_mime_stream_flush(out) == 0;
    g_object_unref(out);
    return ok;
}
