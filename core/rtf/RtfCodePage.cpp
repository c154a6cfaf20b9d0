#include "RtfCodePage.h"

#include "RtfDocument.h"
#include "TextCodec.h"

#include <QHash>
#include <QSysInfo>

#include <cerrno>
#include <iconv.h>

namespace Rtf {

// The Windows code page an RTF \fcharset stands for; 0 = the document's ANSI
// code page. ANSI_CHARSET (0) is Western whatever the document's code page:
// Outlook writes Calibri as \fcharset0 into Japanese documents.
int codePageForCharset(int charset)
{
    switch (charset) {
    case 0: return 1252;
    case 1: return 0;   // DEFAULT_CHARSET
    case 77: return 10000;
    case 128: return 932;
    case 129: return 949;
    case 130: return 1361;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    case 255: return 437;
    default: return 0;
    }
}

namespace {

// Bytes in a charset, each byte that is not valid there as U+FFFD: damaged
// text still reads.
QString decodeLossy(QByteArrayView bytes, const QByteArray &charset)
{
    struct Converter
    {
        QByteArray charset;
        iconv_t cd = reinterpret_cast<iconv_t>(-1);
        ~Converter()
        {
            if (cd != reinterpret_cast<iconv_t>(-1))
                iconv_close(cd);
        }
    };
    thread_local Converter conv;
    if (conv.charset != charset) {
        if (conv.cd != reinterpret_cast<iconv_t>(-1))
            iconv_close(conv.cd);
        conv.charset = charset;
        conv.cd = iconv_open(QSysInfo::ByteOrder == QSysInfo::LittleEndian ? "UTF-16LE" : "UTF-16BE", charset.constData());
    }
    if (conv.cd == reinterpret_cast<iconv_t>(-1))
        return QString::fromLatin1(bytes);
    iconv(conv.cd, nullptr, nullptr, nullptr, nullptr);
    QString out;
    out.reserve(bytes.size() + 16);
    char *src = const_cast<char *>(bytes.data());
    size_t left = size_t(bytes.size());
    char16_t buf[1024];
    while (left > 0) {
        char *dst = reinterpret_cast<char *>(buf);
        size_t room = sizeof buf;
        const size_t r = iconv(conv.cd, &src, &left, &dst, &room);
        out.append(reinterpret_cast<const QChar *>(buf), qsizetype((sizeof buf - room) / 2));
        if (r == size_t(-1) && errno != E2BIG) {
            // EILSEQ, or EINVAL for a character cut off at the end.
            out += QChar::ReplacementCharacter;
            ++src;
            --left;
            iconv(conv.cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    return out;
}

} // namespace

// The iconv name for a code page the text of an RTF file can be in; empty for
// the stateful and 16-bit encodings no RTF writer uses for bytes, and for
// those this system cannot convert.
QByteArray charsetForCodePage(int codePage)
{
    thread_local QHash<int, QByteArray> known;
    const auto it = known.constFind(codePage);
    if (it != known.constEnd())
        return *it;
    QByteArray name;
    switch (codePage) {
    case 10000: name = "MACINTOSH"; break;
    case 1361: name = "JOHAB"; break;
    case 20127: name = "ASCII"; break;
    case 20866: name = "KOI8-R"; break;
    case 21866: name = "KOI8-U"; break;
    case 20932: name = "EUC-JP"; break;
    case 51932: name = "EUCJP-MS"; break;
    case 51936: name = "GB2312"; break;
    case 51949: name = "EUC-KR"; break;
    case 54936: name = "GB18030"; break;
    case 65001: name = "UTF-8"; break;
    default:
        if ((codePage >= 28591 && codePage <= 28599) || codePage == 28603 || codePage == 28605)
            name = "ISO-8859-" + QByteArray::number(codePage - 28590);
        else if (codePage > 0 && codePage < 2000)
            name = "CP" + QByteArray::number(codePage);
    }
    // An empty conversion succeeds exactly when a converter exists.
    if (!name.isEmpty() && !TextCodec::decode(QByteArray(), name))
        name.clear();
    if (known.size() < 256)
        known.insert(codePage, name);
    return name;
}

QString decodeBytes(QByteArrayView bytes, const QByteArray &charset)
{
    if (charset == "UTF-8")
        return QString::fromUtf8(bytes);
    if (auto s = TextCodec::decode(bytes.toByteArray(), charset))
        return *s;
    return decodeLossy(bytes, charset);
}

} // namespace Rtf
