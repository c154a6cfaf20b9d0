#include "BodyTerms.h"

#include <algorithm>

namespace BodyTerms {

namespace {
// The code points of `text` with their UTF-8 bytes, one string per point.
std::vector<std::string> points(const QString &text)
{
    std::vector<std::string> out;
    out.reserve(text.size());
    const QByteArray utf8 = asStored(text).toUtf8();
    const char *p = utf8.constData();
    const char *end = p + utf8.size();
    while (p < end) {
        const unsigned char c = static_cast<unsigned char>(*p);
        const int len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        const int n = std::min<qsizetype>(len, end - p);
        out.emplace_back(p, n);
        p += n;
    }
    return out;
}

void unique(std::vector<std::string> &terms)
{
    std::sort(terms.begin(), terms.end());
    terms.erase(std::unique(terms.begin(), terms.end()), terms.end());
}
} // namespace

QString asStored(const QString &text)
{
    return QString::fromUtf8(text.toUtf8());
}

std::vector<std::string> documentTerms(const QString &body)
{
    // Code points first, terms as numbers (a pair packed in 64 bits, a single
    // character with an impossible second half), sorted and made distinct
    // before any string is built: most of a body's pairs repeat.
    const QString text = asStored(body);
    std::vector<char32_t> pts;
    pts.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            pts.push_back(QChar::surrogateToUcs4(c, text.at(i + 1)));
            ++i;
        } else {
            pts.push_back(c.unicode());
        }
    }
    constexpr quint64 kSingle = 0xFFFFFFFFu;
    std::vector<quint64> keys;
    keys.reserve(pts.size() * 2);
    for (size_t i = 0; i < pts.size(); ++i) {
        keys.push_back(quint64(pts[i]) << 32 | kSingle);
        if (i + 1 < pts.size())
            keys.push_back(quint64(pts[i]) << 32 | pts[i + 1]);
    }
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    std::vector<std::string> terms;
    terms.reserve(keys.size());
    auto append = [](std::string &out, char32_t u) {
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
    };
    for (const quint64 k : keys) {
        std::string t;
        append(t, char32_t(k >> 32));
        if ((k & kSingle) != kSingle)
            append(t, char32_t(k & kSingle));
        terms.push_back(std::move(t));
    }
    // Byte order, as the index lists a document's terms.
    std::sort(terms.begin(), terms.end());
    return terms;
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

std::vector<std::string> pieceTerms(const QString &piece)
{
    const std::vector<std::string> pts = points(piece);
    std::vector<std::string> terms;
    if (pts.size() == 1)
        terms.push_back(pts.front());
    for (size_t i = 0; i + 1 < pts.size(); ++i)
        terms.push_back(pts[i] + pts[i + 1]);
    unique(terms);
    return terms;
}

} // namespace BodyTerms
