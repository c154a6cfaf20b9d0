#include "BodyTerms.h"

#include <algorithm>

namespace BodyTerms {

namespace {
constexpr quint64 kSingle = 0xFFFFFFFFu;
constexpr quint64 kTriple = 0xFFFFFFFEu;

bool asciiWordChar(char32_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

// Three ASCII letters or digits in a row: English pairs are too common to
// narrow a word down, its threes are not. Above every code point in the high half.
bool tripleAt(const std::vector<char32_t> &pts, size_t i, quint64 *term)
{
    if (i + 2 >= pts.size() || !asciiWordChar(pts[i]) || !asciiWordChar(pts[i + 1]) || !asciiWordChar(pts[i + 2]))
        return false;
    *term = quint64(0x80000000u | pts[i] << 14 | pts[i + 1] << 7 | pts[i + 2]) << 32 | kTriple;
    return true;
}

// The code points of the text as the store holds it (LIKE counts these, not UTF-16 units).
std::vector<char32_t> points(const QString &body)
{
    const QString text = asStored(body);
    std::vector<char32_t> pts;
    pts.reserve(size_t(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            pts.push_back(QChar::surrogateToUcs4(c, text.at(i + 1)));
            ++i;
        } else {
            pts.push_back(c.unicode());
        }
    }
    return pts;
}

void unique(std::vector<quint64> &terms)
{
    std::sort(terms.begin(), terms.end());
    terms.erase(std::unique(terms.begin(), terms.end()), terms.end());
}

void append(std::string &out, char32_t u)
{
    if (u < 0x80) {
        out += char(u);
    } else if (u < 0x800) {
        out += char(0xC0 | (u >> 6));
        out += char(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
        out += char(0xE0 | (u >> 12));
        out += char(0x80 | ((u >> 6) & 0x3F));
        out += char(0x80 | (u & 0x3F));
    } else {
        out += char(0xF0 | (u >> 18));
        out += char(0x80 | ((u >> 12) & 0x3F));
        out += char(0x80 | ((u >> 6) & 0x3F));
        out += char(0x80 | (u & 0x3F));
    }
}
} // namespace

QString asStored(const QString &text)
{
    return QString::fromUtf8(text.toUtf8());
}

std::vector<quint64> documentTerms(const QString &body)
{
    const std::vector<char32_t> pts = points(body);
    std::vector<quint64> keys;
    keys.reserve(pts.size() * 2);
    quint64 triple = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
        keys.push_back(quint64(pts[i]) << 32 | kSingle);
        if (i + 1 < pts.size())
            keys.push_back(quint64(pts[i]) << 32 | pts[i + 1]);
        if (tripleAt(pts, i, &triple))
            keys.push_back(triple);
    }
    unique(keys);
    return keys;
}

std::string spelled(quint64 term)
{
    std::string t;
    if ((term & kSingle) == kTriple) {
        const quint32 high = quint32(term >> 32);
        for (const int shift : {14, 7, 0})
            t += char((high >> shift) & 0x7F);
        return t;
    }
    append(t, char32_t(term >> 32));
    if ((term & kSingle) != kSingle)
        append(t, char32_t(term & kSingle));
    return t;
}

QStringList linePieces(const QString &line)
{
    QStringList pieces;
    QString run;
    for (const QChar c : line) {
        if (c == u' ' || c == QChar(0x3000)) {
            if (!run.isEmpty())
                pieces << run;
            run.clear();
        } else {
            run += c;
        }
    }
    if (!run.isEmpty())
        pieces << run;
    return pieces;
}

std::vector<quint64> pieceTerms(const QString &piece)
{
    const std::vector<char32_t> pts = points(piece);
    std::vector<quint64> terms;
    if (pts.size() == 1)
        terms.push_back(quint64(pts.front()) << 32 | kSingle);
    quint64 triple = 0;
    for (size_t i = 0; i + 1 < pts.size(); ++i) {
        terms.push_back(quint64(pts[i]) << 32 | pts[i + 1]);
        if (tripleAt(pts, i, &triple))
            terms.push_back(triple);
    }
    unique(terms);
    return terms;
}

} // namespace BodyTerms
