/*
 * Connects raw bytes and a QTextDocument. Bytes that begin with "{\rtf" after an optional UTF-8
 * byte-order mark and whitespace go to RtfReader, sliced past that prefix. Anything else is
 * decoded as plain text: by byte-order mark first, then as UTF-8, then as CP932. Writing hands the
 * document to RtfWriter.
 */
#include "RtfDocument.h"

#include "RtfReader.h"
#include "RtfWriter.h"
#include "TextCodec.h"

#include <QStringDecoder>
#include <QTextDocument>

namespace Rtf {

namespace {

qsizetype afterWhitespace(const QByteArray &bytes)
{
    // Skips a 3-byte UTF-8 byte-order mark at the very start, then spaces, tabs, CR and LF. A mark
    // that comes after whitespace is not skipped.
    qsizetype at = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (at < bytes.size() && (bytes[at] == ' ' || bytes[at] == '\t' || bytes[at] == '\r' || bytes[at] == '\n'))
        ++at;
    return at;
}

QString decodePlain(const QByteArray &bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder d(bytes.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
        return d(QByteArrayView(bytes).sliced(2));
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(bytes);
    if (!utf8.hasError())
        return text;
    // Text files from Japanese Windows are Shift_JIS.
    if (auto sjis = TextCodec::decode(bytes, "CP932"))
        return *sjis;
    // The bytes are valid neither as UTF-8 nor as CP932, so the UTF-8 result is kept, with its
    // replacement characters.
    return text;
}

} // namespace

bool looksLikeRtf(const QByteArray &bytes)
{
    return QByteArrayView(bytes).sliced(afterWhitespace(bytes)).startsWith("{\\rtf");
}

bool read(const QByteArray &bytes, QTextDocument *doc)
{
    if (!doc || !looksLikeRtf(bytes))
        return false;
    RtfReader(QByteArrayView(bytes).sliced(afterWhitespace(bytes))).readInto(doc);
    return true;
}

QByteArray write(const QTextDocument &doc)
{
    return RtfWriter(doc).write();
}

QString plainText(const QByteArray &bytes)
{
    if (!looksLikeRtf(bytes))
        return decodePlain(bytes);
    return RtfReader(QByteArrayView(bytes).sliced(afterWhitespace(bytes))).plainText();
}

void loadInto(QTextDocument *doc, const QByteArray &bytes)
{
    if (!doc)
        return;
    if (!read(bytes, doc))
        doc->setPlainText(decodePlain(bytes));
}

} // namespace Rtf
