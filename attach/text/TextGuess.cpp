/*
 * Turns bytes into a QString: a declared charset is tried first, then a fixed order of guesses
 * ending in Latin-1, which accepts every byte.
 */
#include "TextGuess.h"

#include "TextCodec.h"

#include <QStringDecoder>

namespace TextGuess {

// The decoded text is thrown away; only the decoder's error flag is used, set by any invalid
// sequence.
bool isUtf8(QByteArrayView bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)QString(utf8.decode(bytes));
    return !utf8.hasError();
}

QString decode(const QByteArray &bytes)
{
    QByteArrayView view(bytes);
    // Only the view loses the BOM; the later decoders still get the original bytes.
    if (view.startsWith("\xEF\xBB\xBF"))
        view = view.sliced(3);
    // ISO-2022-JP is 7-bit, valid UTF-8 too: its escapes tell it.
    if (bytes.contains("\x1B$B") || bytes.contains("\x1B$@"))
        if (auto t = TextCodec::decodeIso2022Jp(bytes))
            return *t;
    if (isUtf8(view))
        return QString::fromUtf8(view);
    // Reached only by bytes that are not valid UTF-8; the decoder reads the BOM to choose the byte
    // order.
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder utf16(QStringDecoder::Utf16);
        return utf16.decode(bytes);
    }
    for (const char *set : {"EUCJP-MS", "CP932"})
        if (auto t = TextCodec::decode(bytes, set))
            return *t;
    if (auto t = TextCodec::decode(bytes, "CP1252"))
        return *t;
    return QString::fromLatin1(bytes);
}

QString decode(const QByteArray &bytes, const QByteArray &charset)
{
    if (!charset.isEmpty()) {
        const QByteArray set = charset.trimmed().toLower();
        if (set == "iso-2022-jp")
            if (auto t = TextCodec::decodeIso2022Jp(bytes))
                return *t;
        // Shift_JIS aliases try CP932 first; if that fails, iconv is tried under the declared
        // name.
        if (set == "shift_jis" || set == "x-sjis" || set == "shift-jis")
            if (auto t = TextCodec::decode(bytes, "CP932"))
                return *t;
        if (auto t = TextCodec::decode(bytes, set))
            return *t;
    }
    return decode(bytes);
}

} // namespace TextGuess
