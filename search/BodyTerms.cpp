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

quint64 tripleOf(char32_t a, char32_t b, char32_t c)
{
    return quint64(0x80000000u | a << 14 | b << 7 | c) << 32 | kTriple;
}

// Three ASCII letters or digits in a row: English pairs are too common to
// narrow a word down, its threes are not. Above every code point in the high half.
bool tripleAt(const std::vector<char32_t> &pts, size_t i, quint64 *term)
{
    if (i + 2 >= pts.size() || !asciiWordChar(pts[i]) || !asciiWordChar(pts[i + 1]) || !asciiWordChar(pts[i + 2]))
        return false;
    *term = tripleOf(pts[i], pts[i + 1], pts[i + 2]);
    return true;
}

// The code points of a text as the store holds it (LIKE counts these, not
// UTF-16 units), one at a time: what UTF-8 cannot carry (a lone surrogate)
// comes back as the driver's '?', as `asStored` gives it.
class Points
{
public:
    explicit Points(const QString &text) : m_at(text.constData()), m_end(m_at + text.size()) {}
    bool next(char32_t *c)
    {
        if (m_at == m_end)
            return false;
        const char16_t u = m_at->unicode();
        ++m_at;
        if (QChar::isHighSurrogate(u) && m_at != m_end && m_at->isLowSurrogate()) {
            *c = QChar::surrogateToUcs4(u, m_at->unicode());
            ++m_at;
        } else {
            *c = QChar::isSurrogate(u) ? char32_t(u'?') : char32_t(u);
        }
        return true;
    }

private:
    const QChar *m_at, *m_end;
};

// The code points of UTF-8 as the store holds it, one at a time, straight
// from the bytes the driver fetched: no text copy of a body ever exists.
// The store takes well-formed UTF-8 only; anything else reads as U+FFFD.
class Utf8Points
{
public:
    explicit Utf8Points(QByteArrayView utf8)
        : m_at(reinterpret_cast<const uint8_t *>(utf8.data())), m_end(m_at + utf8.size())
    {
    }
    bool next(char32_t *c)
    {
        if (m_at == m_end)
            return false;
        const uint8_t lead = *m_at++;
        if (lead < 0x80) {
            *c = lead;
            return true;
        }
        int more = 0;
        char32_t v = 0, least = 0;
        if ((lead & 0xE0) == 0xC0) {
            more = 1, v = lead & 0x1F, least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            more = 2, v = lead & 0x0F, least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            more = 3, v = lead & 0x07, least = 0x10000;
        } else {
            *c = 0xFFFD;
            return true;
        }
        for (int i = 0; i < more; ++i) {
            if (m_at == m_end || (*m_at & 0xC0) != 0x80) {
                *c = 0xFFFD;
                return true;
            }
            v = v << 6 | (*m_at++ & 0x3F);
        }
        *c = v < least || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF) ? char32_t(0xFFFD) : v;
        return true;
    }

private:
    const uint8_t *m_at, *m_end;
};

std::vector<char32_t> points(const QString &text)
{
    std::vector<char32_t> pts;
    Points in(text);
    for (char32_t c; in.next(&c);)
        pts.push_back(c);
    return pts;
}

// The distinct terms of a body: open addressing, the table doubling up to
// twice `kMaxTerms` entries; one past that and the body holds every term.
class TermSet
{
public:
    TermSet() : m_slots(1 << 12, kEmpty) {}
    // False once the set is full.
    bool insert(quint64 t)
    {
        size_t i = hash(t) & (m_slots.size() - 1);
        while (m_slots[i] != kEmpty) {
            if (m_slots[i] == t)
                return true;
            i = (i + 1) & (m_slots.size() - 1);
        }
        if (m_count >= kMaxTerms)
            return false;
        m_slots[i] = t;
        if (++m_count * 2 > m_slots.size())
            grow();
        return true;
    }
    std::vector<quint64> sorted() const
    {
        std::vector<quint64> out;
        out.reserve(m_count);
        for (const quint64 t : m_slots)
            if (t != kEmpty)
                out.push_back(t);
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    // Never a term (kEveryTerm is never inserted).
    static constexpr quint64 kEmpty = kEveryTerm;
    static size_t hash(quint64 t)
    {
        t ^= t >> 33;
        t *= 0xff51afd7ed558ccdull;
        t ^= t >> 33;
        return size_t(t);
    }
    void grow()
    {
        std::vector<quint64> old(m_slots.size() * 2, kEmpty);
        old.swap(m_slots);
        m_count = 0;
        for (const quint64 t : old)
            if (t != kEmpty)
                insert(t);
    }
    std::vector<quint64> m_slots;
    size_t m_count = 0;
};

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
    // Code point by code point, as `Points` reads it.
    QString out;
    out.reserve(text.size());
    Points in(text);
    for (char32_t c; in.next(&c);)
        out += QChar::fromUcs4(c);
    return out;
}

template <typename Source> std::vector<quint64> termsOf(Source in)
{
    TermSet set;
    // The last two characters read, and how many of them there are.
    char32_t a = 0, b = 0, c = 0;
    int held = 0;
    while (in.next(&c)) {
        bool room = set.insert(quint64(c) << 32 | kSingle);
        if (held >= 1)
            room = room && set.insert(quint64(b) << 32 | c);
        if (held >= 2 && asciiWordChar(a) && asciiWordChar(b) && asciiWordChar(c))
            room = room && set.insert(tripleOf(a, b, c));
        if (!room)
            return {kEveryTerm};
        a = b;
        b = c;
        held = std::min(held + 1, 2);
    }
    return set.sorted();
}

// Singles and triples in a set, pairs with their starts in a list sorted
// once: the pairs are the terms a piece is proven by.
// Sorted by the pair (the number's top 42 bits), each pair's starts kept in
// the order they were read (ascending): least significant digit first, 7
// bits a pass, counting the buckets; passes every number shares are skipped.
void sortPairs(std::vector<quint64> &v)
{
    if (v.size() < 64) {
        std::sort(v.begin(), v.end());
        return;
    }
    std::vector<quint64> other(v.size());
    for (int shift = 22; shift < 64; shift += 7) {
        size_t count[129] = {};
        for (const quint64 x : v)
            ++count[((x >> shift) & 0x7F) + 1];
        if (count[((v.front() >> shift) & 0x7F) + 1] == v.size())
            continue;
        for (int b = 0; b < 128; ++b)
            count[b + 1] += count[b];
        for (const quint64 x : v)
            other[count[(x >> shift) & 0x7F]++] = x;
        v.swap(other);
    }
}

template <typename Source> Positioned positionedOf(Source in)
{
    const Source again = in;
    Positioned out;
    TermSet set;
    // A pair and its start in one number (21 bits a code point, 22 the
    // start): sorted as plain integers, pairs grouped, starts ascending.
    static_assert(kMaxPositioned <= (size_t(1) << 22));
    std::vector<quint64> pairs;
    char32_t a = 0, b = 0, c = 0;
    int held = 0;
    quint32 at = 0;
    while (in.next(&c)) {
        if (at >= kMaxPositioned) {
            out.terms = termsOf(again);
            return out;
        }
        bool room = set.insert(quint64(c) << 32 | kSingle);
        if (held >= 1)
            pairs.push_back((quint64(b) << 21 | c) << 22 | (at - 1));
        if (held >= 2 && asciiWordChar(a) && asciiWordChar(b) && asciiWordChar(c))
            room = room && set.insert(tripleOf(a, b, c));
        if (!room) {
            out.terms = {kEveryTerm};
            return out;
        }
        a = b;
        b = c;
        held = std::min(held + 1, 2);
        ++at;
    }
    sortPairs(pairs);
    auto pairOf = [](quint64 v) { return (v >> 43) << 32 | ((v >> 22) & 0x1FFFFF); };
    const std::vector<quint64> others = set.sorted();
    out.terms.reserve(others.size() + pairs.size());
    out.from.reserve(others.size() + pairs.size() + 1);
    out.positions.reserve(pairs.size());
    size_t o = 0, p = 0;
    while (o < others.size() || p < pairs.size()) {
        out.from.push_back(quint32(out.positions.size()));
        if (p == pairs.size() || (o < others.size() && others[o] < pairOf(pairs[p]))) {
            out.terms.push_back(others[o++]);
            continue;
        }
        const quint64 t = pairOf(pairs[p]);
        out.terms.push_back(t);
        for (; p < pairs.size() && pairOf(pairs[p]) == t; ++p)
            out.positions.push_back(quint32(pairs[p] & 0x3FFFFF));
    }
    out.from.push_back(quint32(out.positions.size()));
    if (out.terms.size() > kMaxTerms) {
        out = Positioned();
        out.terms = {kEveryTerm};
        return out;
    }
    out.positioned = true;
    return out;
}

Positioned positionedTerms(const QString &body)
{
    return positionedOf(Points(body));
}

Positioned positionedTermsUtf8(QByteArrayView utf8)
{
    return positionedOf(Utf8Points(utf8));
}

std::vector<quint64> piecePairs(const QString &piece)
{
    const std::vector<char32_t> pts = points(piece);
    std::vector<quint64> pairs;
    for (size_t i = 0; i + 1 < pts.size(); ++i)
        pairs.push_back(quint64(pts[i]) << 32 | pts[i + 1]);
    return pairs;
}

qsizetype pieceLength(const QString &piece)
{
    return qsizetype(points(piece).size());
}

std::vector<quint64> documentTerms(const QString &body)
{
    return termsOf(Points(body));
}

std::vector<quint64> documentTermsUtf8(QByteArrayView utf8)
{
    return termsOf(Utf8Points(utf8));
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
