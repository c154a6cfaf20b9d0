#include "TextCodec.h"

#include <QHash>
#include <QStringDecoder>
#include <QSysInfo>
#include <cerrno>
#include <clocale>
#include <iconv.h>
#include <map>
#include <langinfo.h>

namespace TextCodec {

namespace {

// Opening a converter loads its tables: the pairs in use stay open. Names
// come from mail, so the cache is bounded and unknown names are not kept.
struct ConverterCache
{
    static constexpr size_t kMax = 32;
    std::map<std::pair<QByteArray, QByteArray>, iconv_t> open;
    ~ConverterCache() { clear(); }
    void clear()
    {
        for (auto &e : open)
            iconv_close(e.second);
        open.clear();
    }
};

iconv_t converter(const char *from, const char *to)
{
    thread_local ConverterCache cache;
    const auto key = std::make_pair(QByteArray(from).toUpper(), QByteArray(to).toUpper());
    auto it = cache.open.find(key);
    if (it != cache.open.end()) {
        iconv(it->second, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
        return it->second;
    }
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return cd;
    if (cache.open.size() >= ConverterCache::kMax)
        cache.clear();
    cache.open.emplace(key, cd);
    return cd;
}

std::optional<QByteArray> convert(const QByteArray &in, const char *from, const char *to)
{
    iconv_t cd = converter(from, to);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    QByteArray out;
    out.resize(in.size() * 4 + 16);
    char *src = const_cast<char *>(in.constData());
    size_t srcLeft = size_t(in.size());
    size_t written = 0;
    bool ok = true;
    for (;;) {
        char *dst = out.data() + written;
        size_t dstLeft = size_t(out.size()) - written;
        // A null source on the last round flushes shift states (ISO-2022-JP).
        size_t r = iconv(cd, srcLeft ? &src : nullptr, srcLeft ? &srcLeft : nullptr, &dst, &dstLeft);
        written = size_t(out.size()) - dstLeft;
        if (r != size_t(-1)) {
            if (srcLeft == 0) {
                char *fdst = out.data() + written;
                size_t fleft = size_t(out.size()) - written;
                if (iconv(cd, nullptr, nullptr, &fdst, &fleft) == size_t(-1) && errno == E2BIG) {
                    out.resize(out.size() + 64);
                    continue;
                }
                written = size_t(out.size()) - fleft;
                break;
            }
            continue;
        }
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        ok = false; // EILSEQ or EINVAL: invalid or truncated input
        break;
    }
    if (!ok)
        return std::nullopt;
    out.truncate(qsizetype(written));
    return out;
}

// Straight into UTF-16: no UTF-8 copy in between. Every charset mail uses
// takes at least one byte per UTF-16 unit it yields, so one unit per input
// byte (and room for a flushed shift state) is enough from the start.
std::optional<QString> convertToUtf16(const QByteArray &in, const char *from)
{
    // QChar is UTF-16 in the machine's own byte order.
    iconv_t cd = converter(from, QSysInfo::ByteOrder == QSysInfo::LittleEndian ? "UTF-16LE" : "UTF-16BE");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    QString out(in.size() + 16, Qt::Uninitialized);
    char *src = const_cast<char *>(in.constData());
    size_t srcLeft = size_t(in.size());
    size_t written = 0;   // bytes
    for (;;) {
        const size_t capacity = size_t(out.size()) * 2;
        char *dst = reinterpret_cast<char *>(out.data()) + written;
        size_t dstLeft = capacity - written;
        size_t r = iconv(cd, srcLeft ? &src : nullptr, srcLeft ? &srcLeft : nullptr, &dst, &dstLeft);
        written = capacity - dstLeft;
        if (r != size_t(-1)) {
            if (srcLeft == 0) {
                char *fdst = reinterpret_cast<char *>(out.data()) + written;
                size_t fleft = capacity - written;
                if (iconv(cd, nullptr, nullptr, &fdst, &fleft) == size_t(-1) && errno == E2BIG) {
                    out.resize(out.size() + 64);
                    continue;
                }
                written = capacity - fleft;
                break;
            }
            continue;
        }
        if (errno == E2BIG) {
            out.resize(out.size() + out.size() / 2 + 64);
            continue;
        }
        return std::nullopt;   // EILSEQ or EINVAL: invalid or truncated input
    }
    out.truncate(qsizetype(written / 2));
    if (out.capacity() > out.size() + out.size() / 8 + 64)
        out.squeeze();
    return out;
}

} // namespace

QByteArray systemCodePage()
{
    static const QByteArray cp = [] {
        // nl_langinfo needs the environment's locale; only ask for LC_CTYPE.
        const char *old = setlocale(LC_CTYPE, nullptr);
        QByteArray saved = old ? QByteArray(old) : QByteArray();
        setlocale(LC_CTYPE, "");
        QByteArray name = nl_langinfo(CODESET);
        setlocale(LC_CTYPE, saved.isEmpty() ? "C" : saved.constData());
        // The C locale reports ASCII; a desktop of today writes UTF-8.
        if (name.isEmpty() || name == "ANSI_X3.4-1968" || name == "ASCII")
            name = "UTF-8";
        return name;
    }();
    return cp;
}

bool isUtf8(const QByteArray &charset)
{
    const QByteArray c = charset.toUpper();
    return c == "UTF-8" || c == "UTF8";
}

std::optional<QString> decode(const QByteArray &bytes, const QByteArray &charset)
{
    if (isUtf8(charset)) {
        QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString s = dec(bytes);
        if (dec.hasError())
            return std::nullopt;
        return s;
    }
    return convertToUtf16(bytes, charset.constData());
}

std::optional<QByteArray> encode(const QString &text, const QByteArray &charset)
{
    if (isUtf8(charset))
        return text.toUtf8();
    return convert(text.toUtf8(), "UTF-8", charset.constData());
}

namespace {

QByteArray pair(uchar a, uchar b)
{
    QByteArray r;
    r.append(char(a)).append(char(b));
    return r;
}

// JIS X 0208 row and cell bytes to CP932's two bytes, and back.
QByteArray jisToSjis(uchar j1, uchar j2)
{
    const uchar s1 = uchar(((j1 + 1) >> 1) + (j1 <= 0x5E ? 0x70 : 0xB0));
    const uchar s2 = uchar(j1 & 1 ? j2 + (j2 <= 0x5F ? 0x1F : 0x20) : j2 + 0x7E);
    return pair(s1, s2);
}

QByteArray sjisToJis(uchar s1, uchar s2)
{
    uchar j1 = uchar((s1 - (s1 <= 0x9F ? 0x70 : 0xB0)) << 1);
    uchar j2;
    if (s2 < 0x9F) {
        j1 -= 1;
        j2 = uchar(s2 - (s2 >= 0x80 ? 0x20 : 0x1F));
    } else {
        j2 = uchar(s2 - 0x7E);
    }
    return pair(j1, j2);
}

// IBM's extension codes (0xFA40 on) of the characters that also sit in the
// NEC-selected rows: Windows writes them from there.
const QHash<QString, QByteArray> &necSelectedByChar()
{
    static const QHash<QString, QByteArray> table = [] {
        QHash<QString, QByteArray> t;
        for (int s1 : {0xED, 0xEE})
            for (int s2 = 0x40; s2 <= 0xFC; ++s2) {
                if (s2 == 0x7F)
                    continue;
                const QByteArray sjis = pair(uchar(s1), uchar(s2));
                if (auto ch = decode(sjis, "CP932"); ch && !ch->isEmpty())
                    t.insert(*ch, sjis);
            }
        return t;
    }();
    return table;
}

// A character's JIS X 0208 bytes the way Windows writes them, if it has any.
std::optional<QByteArray> windowsJis0208(const QString &ch)
{
    const auto sjis = encode(ch, "CP932");
    if (!sjis || sjis->size() != 2)
        return std::nullopt;
    const uchar s1 = uchar(sjis->at(0)), s2 = uchar(sjis->at(1));
    if (s1 == 0x87 || s1 == 0xED || s1 == 0xEE)
        return sjisToJis(s1, s2);
    if (s1 >= 0xFA && s1 <= 0xFC) {
        const auto nec = necSelectedByChar().value(ch);
        if (nec.size() == 2)
            return sjisToJis(uchar(nec[0]), uchar(nec[1]));
    }
    return std::nullopt;
}

QString fullWidthKana(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        if (text[i].unicode() < 0xFF61 || text[i].unicode() > 0xFF9F) {
            out += text[i++];
            continue;
        }
        const qsizetype start = i;
        while (i < text.size() && text[i].unicode() >= 0xFF61 && text[i].unicode() <= 0xFF9F)
            ++i;
        // NFKC joins a kana and its sound mark; a mark left alone becomes the spacing one.
        QString run = text.mid(start, i - start).normalized(QString::NormalizationForm_KC);
        run.replace(QChar(0x3099), QChar(0x309B));
        run.replace(QChar(0x309A), QChar(0x309C));
        out += run;
    }
    return out;
}

} // namespace

std::optional<QString> decodeIso2022Jp(const QByteArray &bytes)
{
    if (auto s = decode(bytes, "ISO-2022-JP"))
        return s;
    enum class Set { Ascii, Jis0208, Kana } set = Set::Ascii;
    QByteArray euc;
    euc.reserve(bytes.size());
    QString out;
    // Rows 89 to 92 hold the NEC-selected IBM extensions, which EUCJP-MS reads
    // as private-use characters: those pairs are read through CP932.
    auto flush = [&]() -> bool {
        if (euc.isEmpty())
            return true;
        auto part = decode(euc, "EUCJP-MS");
        euc.clear();
        if (!part)
            return false;
        out += *part;
        return true;
    };
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const uchar c = uchar(bytes[i]);
        if (c == 0x1B && i + 2 < bytes.size()) {
            const char a = bytes[i + 1], b = bytes[i + 2];
            if (a == '$' && (b == 'B' || b == '@'))
                set = Set::Jis0208;
            else if (a == '(' && (b == 'B' || b == 'J'))
                set = Set::Ascii;
            else if (a == '(' && b == 'I')
                set = Set::Kana;
            else
                return std::nullopt;
            i += 2;
            continue;
        }
        if (c == '\r' || c == '\n') {
            set = Set::Ascii;  // a line never continues a double-byte run
            euc += char(c);
        } else if (set == Set::Jis0208 && c >= 0x79 && c <= 0x7C && i + 1 < bytes.size()) {
            const uchar c2 = uchar(bytes[i + 1]);
            const auto sjis = jisToSjis(c, c2);
            auto ch = decode(sjis, "CP932");
            if (!flush() || !ch)
                return std::nullopt;
            out += *ch;
            ++i;
        } else if (set == Set::Jis0208 && c >= 0x21 && c <= 0x7E) {
            euc += char(c | 0x80);
        } else if (set == Set::Kana && c >= 0x21 && c <= 0x5F) {
            euc += char(0x8E);
            euc += char(c | 0x80);
        } else if (c < 0x80) {
            euc += char(c);
        } else {
            return std::nullopt;
        }
    }
    if (!flush())
        return std::nullopt;
    return out;
}

QByteArray encodeIso2022JpWindows(const QString &input, int *replaced)
{
    enum class Set { Ascii, Roman, Jis0208 } set = Set::Ascii;
    static const QByteArray kDesignation[] = {"\x1B(B", "\x1B(J", "\x1B$B"};
    QByteArray out;
    out.reserve(input.size() * 3);
    int lost = 0;
    auto switchTo = [&](Set s) {
        if (s != set) {
            out += kDesignation[int(s)];
            set = s;
        }
    };
    const QString text = fullWidthKana(input);
    for (qsizetype i = 0; i < text.size();) {
        const char32_t cp = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()
                                ? QChar::surrogateToUcs4(text[i], text[i + 1])
                                : text[i].unicode();
        const qsizetype len = QChar::requiresSurrogates(cp) ? 2 : 1;
        const QString ch = text.mid(i, len);
        i += len;
        if (cp < 0x80) {
            switchTo(Set::Ascii);
            out += char(cp);
            continue;
        }
        // glibc's converter knows JIS X 0208 and the Roman set; it says which it used.
        if (auto bytes = encode(ch, "ISO-2022-JP"); bytes && bytes->startsWith('\x1B') && bytes->size() >= 4) {
            const QByteArray esc = bytes->left(3);
            QByteArray payload = bytes->mid(3);
            if (payload.endsWith("\x1B(B"))
                payload.chop(3);
            const Set s = esc == "\x1B(J" ? Set::Roman : Set::Jis0208;
            if (!payload.isEmpty() && (esc == "\x1B$B" || esc == "\x1B$@" || esc == "\x1B(J")) {
                switchTo(s);
                out += payload;
                continue;
            }
        }
        if (auto jis = windowsJis0208(ch)) {
            switchTo(Set::Jis0208);
            out += *jis;
            continue;
        }
        switchTo(Set::Ascii);
        out += '?';
        ++lost;
    }
    switchTo(Set::Ascii);   // ASCII characters (line ends too) switch back on their own
    if (replaced)
        *replaced = lost;
    return out;
}

QString decodeSystem(const QByteArray &bytes)
{
    if (auto s = decode(bytes, systemCodePage()))
        return *s;
    if (auto s = decode(bytes, "CP932"))
        return *s;
    return QString::fromLatin1(bytes);
}

} // namespace TextCodec
