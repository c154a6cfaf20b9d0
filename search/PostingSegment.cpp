/*
 * Builds, reads and merges one index segment file: documents with their stamps and ids, a hash
 * table for finding them by id and stamp, and for each term a gap-coded list of document numbers,
 * followed for pair terms by each document's character starts. Builder gathers documents and
 * postings in memory, and write lays the parts down in one pass through Out, which also takes the
 * file's SHA-1. Reader::open maps the file and checks the trailer's offsets, and every later read
 * tests the check of the part it touches. merge renumbers the live documents of several Readers
 * and merges their sorted term tables into a new file written the same way.
 */
#include "PostingSegment.h"
#include "SearchFailure.h"

#include <QCryptographicHash>
#include <QSaveFile>
#include <QtEndian>
#include <algorithm>
#include <cstring>

namespace PostingSegment {

namespace {
// Layout, all numbers little-endian: documents, their offsets, the key table,
// the postings, the term table, then the trailer that says where each starts
// (written last, so the file is written in one pass).
// Every part a search reads carries a check of its own, tested as it is
// read: a changed bit in a list, a document or a table entry is an error,
// never a wrong answer.
constexpr char kMagic[8] = {'Q', 'B', 'I', 'X', 'S', 'E', 'G', '3'};
// 8 magic bytes, document and term counts (4 each), four part offsets (8 each), the file's size
// and the check: 8+4+4+32+8+8 = 64.
constexpr quint64 kTrailer = 64;     // ..., the file's size, the trailer's check
// The padding is written as zero and not read back; entries are sorted by hash, then by document
// number.
constexpr quint64 kKeyEntry = 16;    // hash, document, padding
// Byte offsets: term 0, offset 8, bytes 16, count 20, list check 24, positions' bytes 28,
// positions' check 32, entry check 36.
constexpr quint64 kTermEntry = 40;   // term, offset, bytes, count, the list's check, the positions' bytes and check, the entry's check
// Byte offsets: order 0, digest 8, stamp length 16, id length 20, check 24; the stamp and id texts
// follow the head.
constexpr quint64 kDocHead = 32;     // order, digest, stamp length, id length, the document's check

using SearchFailure::setError;

// memcpy allows reading at any alignment inside the mapped file; the bytes are then taken as
// little-endian.
template <typename T> T get(const uint8_t *p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return qFromLittleEndian(v);
}

// A check of `n` bytes (not a digest against tampering: against damage),
// about a byte a cycle faster than FNV since it takes eight at a time.
quint64 checkOf(const uint8_t *p, quint64 n, quint64 seed)
{
    // The length is folded into the seed, so the same bytes under another seed (a document's
    // number, a term) or cut to another length give another check.
    quint64 h = seed ^ (n * 0x9E3779B97F4A7C15ull);
    auto mix = [&h](quint64 v) {
        h ^= v * 0xBF58476D1CE4E5B9ull;
        h = (h << 31 | h >> 33) * 0x94D049BB133111EBull;
    };
    quint64 i = 0;
    for (; i + 8 <= n; i += 8) {
        quint64 v;
        std::memcpy(&v, p + i, 8);
        mix(v);
    }
    quint64 tail = 0;
    for (quint64 k = 0; i + k < n; ++k)
        tail |= quint64(p[i + k]) << (8 * k);
    // The 1 to 7 leftover bytes are packed low byte first; the ^0xFF makes the last mix run even
    // when nothing is left over.
    mix(tail ^ 0xFF);
    h ^= h >> 29;
    return h;
}

// The 64-bit check folded to 32 bits by XOR of its two halves, for the term table's narrower
// fields.
quint32 check32(const uint8_t *p, quint64 n, quint64 seed)
{
    const quint64 h = checkOf(p, n, seed);
    return quint32(h ^ h >> 32);
}

// The first of `count` entries of `stride` bytes, each led by a sorted
// 64-bit key, whose key is not below `key`.
quint32 firstNotBelow(const uint8_t *table, quint64 stride, quint32 count, quint64 key)
{
    // Binary search: with keys 3, 5, 5, 9 and key 5 it returns 1; with key 10 it returns `count`,
    // which callers treat as not found.
    quint32 lo = 0, hi = count;
    while (lo < hi) {
        const quint32 mid = lo + (hi - lo) / 2;
        if (get<quint64>(table + stride * mid) < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// Seven bits per byte, low bits first, high bit set on every byte but the last: 300 becomes 0xAC
// 0x02.
void putVarint(std::vector<uint8_t> &out, quint32 v)
{
    while (v >= 0x80) {
        out.push_back(uint8_t(v | 0x80));
        v >>= 7;
    }
    out.push_back(uint8_t(v));
}

// One number from [*p, end); false when it runs out or is too long.
bool getVarint(const uint8_t *&p, const uint8_t *end, quint32 *v)
{
    *v = 0;
    // A quint32 needs at most five bytes (shifts 0 to 28); a sixth continuation byte makes the
    // number invalid.
    for (int shift = 0;; shift += 7) {
        if (p == end || shift > 28)
            return false;
        const uint8_t b = *p++;
        *v |= quint32(b & 0x7F) << shift;
        if (!(b & 0x80))
            return true;
    }
}

// One document's starts of a pair: their bytes' count, then the gaps.
void putStarts(std::vector<uint8_t> &out, const quint32 *starts, size_t n)
{
    // How many bytes putVarint would write for v, so the block's size is known before it is
    // written.
    auto width = [](quint32 v) { return v < 0x80 ? 1 : v < 0x4000 ? 2 : v < 0x200000 ? 3 : v < 0x10000000 ? 4 : 5; };
    quint32 bytes = 0;
    qint64 last = -1;
    for (size_t i = 0; i < n; ++i) {
        // Each gap is start - previous - 1, the first measured from -1, so the starts must ascend
        // strictly: starts 3, 4, 10 give gaps 3, 0, 5, three bytes in all, and the block is 03 03
        // 00 05.
        bytes += quint32(width(quint32(qint64(starts[i]) - last - 1)));
        last = starts[i];
    }
    // Written in place: the list grows once, not a byte at a time.
    size_t at = out.size();
    out.resize(at + size_t(width(bytes)) + bytes);
    auto put = [&out, &at](quint32 v) {
        while (v >= 0x80) {
            out[at++] = uint8_t(v | 0x80);
            v >>= 7;
        }
        out[at++] = uint8_t(v);
    };
    // The byte count comes first so a reader can skip a document's starts without decoding them;
    // no starts give the single byte 0.
    put(bytes);
    last = -1;
    for (size_t i = 0; i < n; ++i) {
        put(quint32(qint64(starts[i]) - last - 1));
        last = starts[i];
    }
}

// The starts of one document, `p` at its count of bytes: decoded into `out`
// when given, else skipped.
bool takeStarts(const uint8_t *&p, const uint8_t *end, std::vector<quint32> *out)
{
    // The byte count must fit in what is left before `end`, so a damaged count fails here rather
    // than reading past the positions.
    quint32 bytes = 0;
    if (!getVarint(p, end, &bytes) || quint64(end - p) < bytes)
        return false;
    const uint8_t *blockEnd = p + bytes;
    if (!out) {
        p = blockEnd;
        return true;
    }
    out->clear();
    qint64 last = -1;
    while (p < blockEnd) {
        quint32 gap = 0;
        if (!getVarint(p, blockEnd, &gap))
            return false;
        last += qint64(gap) + 1;
        // A sum past 32 bits can only come from damaged bytes, so it is rejected rather than
        // wrapped.
        if (last > 0xFFFFFFFFll)
            return false;
        out->push_back(quint32(last));
    }
    return true;
}

// Sequential writing through a buffer, the SHA-1 taken on the way.
class Out
{
public:
    // QSaveFile writes to a temporary file and replaces `path` only on commit, so a failed write
    // leaves the old file in place.
    explicit Out(const QString &path) : m_file(path), m_hash(QCryptographicHash::Sha1) {}
    bool open(QString *error)
    {
        if (m_file.open(QIODevice::WriteOnly))
            return true;
        setError(error, m_file.errorString());
        return false;
    }
    // Counts bytes handed in, buffered or not, so it is the offset in the file the next byte will
    // have; the offsets in the tables are taken from it.
    quint64 pos() const { return m_pos; }
    void bytes(const void *p, size_t n)
    {
        const char *c = static_cast<const char *>(p);
        m_buffer.append(c, qsizetype(n));
        m_pos += n;
        // Buffered up to 1 MiB so most writes reach the file in large blocks.
        if (m_buffer.size() >= (1 << 20))
            flush();
    }
    template <typename T> void num(T v)
    {
        v = qToLittleEndian(v);
        bytes(&v, sizeof v);
    }
    // Must be called once, after the last byte: a failed write in any flush is remembered in m_ok
    // and makes the whole file fail here, and the temporary file is then dropped.
    bool finish(QByteArray *sha1, QString *error)
    {
        flush();
        if (!m_ok || !m_file.commit()) {
            setError(error, m_file.errorString());
            m_file.cancelWriting();
            return false;
        }
        *sha1 = m_hash.result();
        return true;
    }

private:
    void flush()
    {
        if (m_buffer.isEmpty())
            return;
        // Each buffer is hashed in the same order it is written, so the result is the SHA-1 of the
        // whole file's bytes.
        m_hash.addData(m_buffer);
        if (m_file.write(m_buffer) != m_buffer.size())
            m_ok = false;
        m_buffer.clear();
    }
    QSaveFile m_file;
    QCryptographicHash m_hash;
    QByteArray m_buffer;
    quint64 m_pos = 0;
    bool m_ok = true;
};

// A document's head (its check left zero) and its texts, as the check covers them.
QByteArray docRecord(qint64 order, quint64 digest, const QByteArray &stamp, const QByteArray &id)
{
    // Only the first 24 bytes are filled; the check's 8 bytes are cut off at the end and replaced
    // by 8 zero bytes after the texts, which Reader::doc rebuilds the same way.
    QByteArray r(int(kDocHead), '\0');
    const qint64 o = qToLittleEndian(order);
    const quint64 g = qToLittleEndian(digest);
    const quint32 sl = qToLittleEndian(quint32(stamp.size())), il = qToLittleEndian(quint32(id.size()));
    std::memcpy(r.data(), &o, 8);
    std::memcpy(r.data() + 8, &g, 8);
    std::memcpy(r.data() + 16, &sl, 4);
    std::memcpy(r.data() + 20, &il, 4);
    return r.left(int(kDocHead) - 8) + stamp + id + QByteArray(8, '\0');
}

// A term entry's check: of its place, its fields and its parts' checks.
quint32 entryCheck(quint32 i, quint64 term, quint64 offset, quint32 bytes, quint32 count, quint32 listCheck,
                   quint32 posBytes, quint32 posCheck)
{
    // The 36 bytes are the entry's fields before the check; seeding with `i` means an entry that
    // is intact but in the wrong slot fails.
    uint8_t e[36];
    const quint64 t = qToLittleEndian(term), o = qToLittleEndian(offset);
    const quint32 b = qToLittleEndian(bytes), c = qToLittleEndian(count), l = qToLittleEndian(listCheck);
    const quint32 pb = qToLittleEndian(posBytes), pc = qToLittleEndian(posCheck);
    std::memcpy(e, &t, 8);
    std::memcpy(e + 8, &o, 8);
    std::memcpy(e + 16, &b, 4);
    std::memcpy(e + 20, &c, 4);
    std::memcpy(e + 24, &l, 4);
    std::memcpy(e + 28, &pb, 4);
    std::memcpy(e + 32, &pc, 4);
    return check32(e, sizeof e, i);
}

// Documents, their offsets and the key table; returns where each part began.
struct DocParts
{
    // docIndex is where the per-document offsets start, keyTable where the key table starts; write
    // and merge pass them to writeTail for the trailer.
    quint64 docIndex = 0, keyTable = 0;
};
DocParts writeDocs(Out &out, const std::vector<Doc> &docs)
{
    // One offset per document plus the end of the last, so the size of document n is offsets[n+1]
    // - offsets[n].
    std::vector<quint64> offsets;
    offsets.reserve(docs.size() + 1);
    for (const Doc &d : docs) {
        offsets.push_back(out.pos());
        const QByteArray stamp = d.stamp.toUtf8(), id = d.id.toUtf8();
        const QByteArray record = docRecord(d.order, d.digest, stamp, id);
        out.bytes(record.constData(), size_t(kDocHead) - 8);
        // The check covers the head, the texts and 8 zero bytes, seeded with the document's
        // number, yet is written before the texts, which is why the whole record is built first.
        out.num<quint64>(checkOf(reinterpret_cast<const uint8_t *>(record.constData()), quint64(record.size()),
                                 quint64(offsets.size() - 1)));
        out.bytes(stamp.constData(), size_t(stamp.size()));
        out.bytes(id.constData(), size_t(id.size()));
    }
    offsets.push_back(out.pos());
    DocParts parts;
    parts.docIndex = out.pos();
    for (const quint64 o : offsets)
        out.num<quint64>(o);
    std::vector<std::pair<quint64, quint32>> keys;
    keys.reserve(docs.size());
    // Sorting (hash, number) pairs lets Reader::find binary-search the hash and finds equal hashes
    // side by side in ascending document order.
    for (quint32 i = 0; i < docs.size(); ++i)
        keys.emplace_back(keyHash(docs[i].id, docs[i].stamp), i);
    std::sort(keys.begin(), keys.end());
    parts.keyTable = out.pos();
    for (const auto &[h, n] : keys) {
        out.num<quint64>(h);
        out.num<quint32>(n);
        out.num<quint32>(0);
    }
    return parts;
}

struct TermEntry
{
    quint64 term, offset;
    quint32 bytes, count, listCheck;
    quint32 posBytes = 0, posCheck = 0;   // the positions follow the list
};

// A term's list and its positions, written one after the other.
TermEntry writeTerm(Out &out, quint64 term, const std::vector<uint8_t> &coded, quint32 count,
                    const std::vector<uint8_t> &positions)
{
    // The list's check is seeded with the term and the positions' with its complement, so the two
    // checks cannot be swapped unnoticed; the positions start right after the list, at offset +
    // bytes.
    TermEntry e{term, out.pos(), quint32(coded.size()), count, check32(coded.data(), coded.size(), term),
                quint32(positions.size()), check32(positions.data(), positions.size(), ~term)};
    out.bytes(coded.data(), coded.size());
    out.bytes(positions.data(), positions.size());
    return e;
}

// `terms` must already be in ascending term order, since Reader::locate binary-searches the table
// as written.
bool writeTail(Out &out, quint32 docCount, const DocParts &parts, quint64 postings,
               const std::vector<TermEntry> &terms, QByteArray *sha1, QString *error)
{
    // Each entry's check is taken over its index `i`, so entries are written in the order Reader
    // indexes them.
    const quint64 termTable = out.pos();
    for (quint32 i = 0; i < terms.size(); ++i) {
        const TermEntry &t = terms[i];
        out.num<quint64>(t.term);
        out.num<quint64>(t.offset);
        out.num<quint32>(t.bytes);
        out.num<quint32>(t.count);
        out.num<quint32>(t.listCheck);
        out.num<quint32>(t.posBytes);
        out.num<quint32>(t.posCheck);
        out.num<quint32>(entryCheck(i, t.term, t.offset, t.bytes, t.count, t.listCheck, t.posBytes, t.posCheck));
    }
    // The trailer's 56 data bytes; its check is written after them as the file's last 8 bytes.
    uint8_t trailer[kTrailer - 8];
    auto put = [&trailer](size_t at, auto v) {
        v = qToLittleEndian(v);
        std::memcpy(trailer + at, &v, sizeof v);
    };
    std::memcpy(trailer, kMagic, sizeof kMagic);
    put(8, docCount);
    put(12, quint32(terms.size()));
    put(16, parts.docIndex);
    put(24, parts.keyTable);
    put(32, postings);
    put(40, termTable);
    // out.pos() is where the trailer begins, so adding its 64 bytes gives the size of the finished
    // file, which Reader::open compares with the real one.
    put(48, quint64(out.pos() + kTrailer));   // the file's size, the trailer included
    out.bytes(trailer, sizeof trailer);
    out.num<quint64>(checkOf(trailer, sizeof trailer, 0));
    return out.finish(sha1, error);
}
} // namespace

// Every digit in the stamp joined into one number, with the fraction padded to four places so
// stamps with more or fewer decimals compare: "12:34.5" gives 12345 with one fraction digit,
// padded to 12345000, and "12:34" gives 1234 padded to 12340000.
qint64 orderOf(const QString &stamp)
{
    // Digits of date, time and fraction (padded to four places) read as one number.
    qint64 n = 0;
    int digits = 0, fraction = -1;
    for (const QChar c : stamp) {
        if (c.isDigit()) {
            n = n * 10 + c.digitValue();
            ++digits;
            if (fraction >= 0)
                ++fraction;
        } else if (c == u'.') {
            fraction = 0;
        }
    }
    // Padding stops once 18 digits are reached, which keeps the product inside a qint64.
    for (int f = std::max(fraction, 0); f < 4 && digits < 18; ++f, ++digits)
        n *= 10;
    return n;
}

quint64 keyHash(const QString &id, const QString &stamp)
{
    // FNV-1a: written into the files, so it must never change with a library.
    quint64 h = 14695981039346656037ull;
    auto feed = [&h](const QByteArray &b) {
        for (const char c : b) {
            h ^= uint8_t(c);
            h *= 1099511628211ull;
        }
    };
    feed(id.toUtf8());
    // The zero byte between the two texts keeps id "ab" with stamp "c" apart from id "a" with
    // stamp "bc".
    feed(QByteArray(1, '\0'));
    feed(stamp.toUtf8());
    return h;
}

// FNV-style mixing of the terms in order, seeded with their count, with an extra shift after each
// step; the same terms in another order give another digest.
quint64 termsDigest(const std::vector<quint64> &terms)
{
    quint64 h = 14695981039346656037ull ^ terms.size();
    for (const quint64 t : terms) {
        h ^= t;
        h *= 1099511628211ull;
        h ^= h >> 29;
    }
    return h;
}

// Open addressing with linear probing: m_slotTerms holds a term or kFree, m_slotPlace that term's
// index in m_postings and m_termsOf; the slot count is a power of two so masking wraps the probe.
Builder::Postings &Builder::postingsOf(quint64 term)
{
    constexpr quint64 kFree = ~quint64(0);   // no term: a single, pair or triple never has both halves all ones
    auto slotOf = [this](quint64 t) {
        quint64 h = t * 0x9E3779B97F4A7C15ull;
        h ^= h >> 29;
        size_t i = size_t(h) & (m_slotTerms.size() - 1);
        // The probe ends at the term or at a free slot, and the half-full rule keeps a free slot
        // there to find.
        while (m_slotTerms[i] != kFree && m_slotTerms[i] != t)
            i = (i + 1) & (m_slotTerms.size() - 1);
        return i;
    };
    // Grows before inserting once one more term would fill more than half the slots: at 2048 terms
    // with 4096 slots, 2049 * 2 > 4096, so it grows to 8192; the first call grows from none to
    // 4096.
    if ((m_postings.size() + 1) * 2 > m_slotTerms.size()) {
        // Grown to twice as many slots, keeping at most half of them used.
        m_slotTerms.assign(std::max<size_t>(m_slotTerms.size() * 2, 1 << 12), kFree);
        m_slotPlace.assign(m_slotTerms.size(), 0);
        // The new table is refilled from m_termsOf, whose order matches m_postings, so each term
        // keeps its place.
        for (quint32 k = 0; k < m_termsOf.size(); ++k) {
            const size_t i = slotOf(m_termsOf[k]);
            m_slotTerms[i] = m_termsOf[k];
            m_slotPlace[i] = k;
        }
    }
    const size_t i = slotOf(term);
    if (m_slotTerms[i] == term)
        return m_postings[m_slotPlace[i]];
    m_slotTerms[i] = term;
    m_slotPlace[i] = quint32(m_postings.size());
    m_termsOf.push_back(term);
    m_postings.emplace_back();
    return m_postings.back();
}

quint32 Builder::add(const Doc &doc, const std::vector<quint64> &terms)
{
    // Passes the terms on with nothing else set in the Positioned value.
    BodyTerms::Positioned unpositioned;
    unpositioned.terms = terms;
    return add(doc, unpositioned);
}

quint32 Builder::add(const Doc &doc, const BodyTerms::Positioned &positioned)
{
    // Documents are numbered in the order they are added, starting from 0, and the number is
    // returned.
    const quint32 n = quint32(m_docs.size());
    m_docs.push_back(doc);
    // m_bytes is a running estimate of the memory used: 48 bytes per document plus its id's UTF-16
    // characters, 96 per new term, and the bytes each list grows by.
    m_bytes += 48 + doc.id.size() * 2;
    const std::vector<quint64> &terms = positioned.terms;
    for (size_t i = 0; i < terms.size(); ++i) {
        const quint64 t = terms[i];
        Postings &p = postingsOf(t);
        if (p.count == 0)
            m_bytes += 96;   // the map's node and the list's own bookkeeping
        const size_t before = p.coded.size() + p.positions.size();
        // Gaps from the previous document (the first from -1), so a list is all small numbers.
        putVarint(p.coded, p.count ? n - p.last - 1 : n);
        p.last = n;
        ++p.count;
        // Only pair terms carry positions; for term i the starts are positions[from[i]] up to
        // positions[from[i+1]].
        if (BodyTerms::isPair(t)) {
            if (positioned.positioned)
                putStarts(p.positions, positioned.positions.data() + positioned.from[i],
                          positioned.from[i + 1] - positioned.from[i]);
            else
                putVarint(p.positions, 0);   // kept without positions
        }
        m_bytes += qint64(p.coded.size() + p.positions.size() - before);
    }
    return n;
}

bool Builder::write(const QString &path, QByteArray *sha1, QString *error) const
{
    Out out(path);
    if (!out.open(error))
        return false;
    const DocParts parts = writeDocs(out, m_docs);
    std::vector<quint32> order(m_postings.size());
    for (quint32 i = 0; i < order.size(); ++i)
        order[i] = i;
    // Terms sorted by value so the term table can be binary-searched, and so the postings are
    // written in that same order and their offsets ascend.
    std::sort(order.begin(), order.end(), [this](quint32 a, quint32 b) { return m_termsOf[a] < m_termsOf[b]; });
    const quint64 postings = out.pos();
    std::vector<TermEntry> entries;
    entries.reserve(order.size());
    for (const quint32 i : order) {
        const Postings &p = m_postings[i];
        entries.push_back(writeTerm(out, m_termsOf[i], p.coded, p.count, p.positions));
    }
    return writeTail(out, quint32(m_docs.size()), parts, postings, entries, sha1, error);
}

// The document numbers of one list from gaps as Builder::add writes them; exactly `count` numbers
// must use exactly `bytes` bytes, or the list is taken as damaged.
bool decode(const uint8_t *coded, quint32 bytes, quint32 count, std::vector<quint32> *out)
{
    out->clear();
    out->reserve(count);
    const uint8_t *p = coded, *end = coded + bytes;
    qint64 last = -1;
    for (quint32 i = 0; i < count; ++i) {
        quint32 v = 0;
        int shift = 0;
        for (;;) {
            if (p == end || shift > 28)
                return false;
            const uint8_t b = *p++;
            v |= quint32(b & 0x7F) << shift;
            if (!(b & 0x80))
                break;
            shift += 7;
        }
        last += qint64(v) + 1;
        if (last > 0xFFFFFFFFll)
            return false;
        out->push_back(quint32(last));
    }
    return p == end;
}

bool Reader::open(const QString &path, QString *error)
{
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::ReadOnly))
        return setError(error, m_file.errorString()), false;
    m_size = quint64(m_file.size());
    auto damaged = [&] {
        setError(error, QStringLiteral("damaged index file %1").arg(path));
        return false;
    };
    if (m_size < kTrailer)
        return damaged();
    // The whole file is mapped once; every later read works on m_data and relies on the bounds
    // checked below.
    m_data = m_file.map(0, qint64(m_size));
    if (!m_data)
        return setError(error, m_file.errorString()), false;
    const uint8_t *t = m_data + m_size - kTrailer;
    // The magic and the trailer's own check are tested before any offset in it is trusted.
    if (std::memcmp(t, kMagic, sizeof kMagic) != 0 || get<quint64>(t + kTrailer - 8) != checkOf(t, kTrailer - 8, 0))
        return damaged();
    m_docCount = get<quint32>(t + 8);
    m_termCount = get<quint32>(t + 12);
    m_docIndex = get<quint64>(t + 16);
    m_keyTable = get<quint64>(t + 24);
    m_postings = get<quint64>(t + 32);
    m_termTable = get<quint64>(t + 40);
    // Every part inside the file and in its place: later reads rely on it.
    if (get<quint64>(t + 48) != m_size || m_docIndex > m_keyTable ||
        m_keyTable + kKeyEntry * m_docCount != m_postings || m_postings > m_termTable ||
        m_termTable + kTermEntry * m_termCount != m_size - kTrailer ||
        m_docIndex + 8 * (quint64(m_docCount) + 1) != m_keyTable)
        return damaged();
    return true;
}

bool Reader::doc(quint32 n, Doc *out) const
{
    if (n >= m_docCount)
        return false;
    // Two neighbouring offsets bound the record; they are read from docIndex, which open placed
    // inside the file.
    const quint64 at = get<quint64>(m_data + m_docIndex + 8 * quint64(n));
    const quint64 next = get<quint64>(m_data + m_docIndex + 8 * (quint64(n) + 1));
    // A record must end no later than the offset table and hold at least the head, so the reads of
    // p below stay inside the documents' part.
    if (at > next || next > m_docIndex || next - at < kDocHead)
        return false;
    const uint8_t *p = m_data + at;
    const quint32 stampLen = get<quint32>(p + 16), idLen = get<quint32>(p + 20);
    // The two lengths must fill the record exactly, so a damaged length is caught before any text
    // is read.
    if (kDocHead + stampLen + idLen != next - at)
        return false;
    // The head but its check, then the texts: as written.
    const QByteArray record = QByteArray(reinterpret_cast<const char *>(p), int(kDocHead) - 8) +
                              QByteArray(reinterpret_cast<const char *>(p + kDocHead), int(stampLen + idLen)) +
                              QByteArray(8, '\0');
    // The check is seeded with `n`, so a record that is intact but reached through another
    // document's offset fails too.
    if (get<quint64>(p + kDocHead - 8) !=
        checkOf(reinterpret_cast<const uint8_t *>(record.constData()), quint64(record.size()), n))
        return false;
    out->order = get<qint64>(p);
    out->digest = get<quint64>(p + 8);
    out->stamp = QString::fromUtf8(reinterpret_cast<const char *>(p + kDocHead), stampLen);
    out->id = QString::fromUtf8(reinterpret_cast<const char *>(p + kDocHead + stampLen), idLen);
    return true;
}

std::vector<quint32> Reader::find(const QString &id, const QString &stamp) const
{
    std::vector<quint32> found;
    const quint64 h = keyHash(id, stamp);
    // Starts at the first entry with this hash and stops at the first with another; documents of
    // equal hash are told apart by their id and stamp, and one that fails doc() is left out.
    for (quint32 i = firstNotBelow(m_data + m_keyTable, kKeyEntry, m_docCount, h); i < m_docCount; ++i) {
        const uint8_t *e = m_data + m_keyTable + kKeyEntry * i;
        if (get<quint64>(e) != h)
            break;
        Doc d;
        const quint32 n = get<quint32>(e + 8);
        if (doc(n, &d) && d.id == id && d.stamp == stamp)
            found.push_back(n);
    }
    return found;
}

bool Reader::termAt(quint32 i, quint64 *term, const uint8_t **coded, quint32 *bytes, quint32 *count) const
{
    if (i >= m_termCount)
        return false;
    // The entry's own check is tested before any of its fields is used as an offset.
    if (!entryIntact(i))
        return false;
    const uint8_t *e = m_data + m_termTable + kTermEntry * i;
    *term = get<quint64>(e);
    const quint64 offset = get<quint64>(e + 8);
    *bytes = get<quint32>(e + 16);
    *count = get<quint32>(e + 20);
    // The list must lie between the postings' start and the term table, and hold no more documents
    // than the file has.
    if (offset < m_postings || offset + *bytes > m_termTable || *count > m_docCount)
        return false;
    const quint32 posBytes = get<quint32>(e + 28);
    if (offset + *bytes + posBytes > m_termTable)
        return false;
    *coded = m_data + offset;
    // The list's bytes are tested against the check seeded with the term, the same seed writeTerm
    // used.
    return check32(*coded, *bytes, *term) == get<quint32>(e + 24);
}

bool Reader::positionsAt(quint32 i, const uint8_t **coded, quint32 *bytes) const
{
    if (i >= m_termCount || !entryIntact(i))
        return false;
    const uint8_t *e = m_data + m_termTable + kTermEntry * i;
    const quint64 term = get<quint64>(e);
    // The positions start right after the term's list, at the list's offset plus its byte count.
    const quint64 offset = get<quint64>(e + 8) + get<quint32>(e + 16);
    *bytes = get<quint32>(e + 28);
    if (offset < m_postings || offset + *bytes > m_termTable)
        return false;
    *coded = m_data + offset;
    return check32(*coded, *bytes, ~term) == get<quint32>(e + 32);
}

// `docs` must ascend; each document's starts go to the matching slot of `out`, and `kind` tells
// whether the term held it and whether its starts were kept.
bool Reader::positions(quint64 term, const std::vector<quint32> &docs, std::vector<std::vector<quint32>> *out,
                       std::vector<Starts> *kind) const
{
    out->assign(docs.size(), {});
    kind->assign(docs.size(), Starts::Absent);
    if (docs.empty())
        return true;
    const qint64 at = locate(term);
    if (at == kDamaged)
        return false;
    if (at < 0)
        return true;   // no document holds it
    quint64 found = 0;
    const uint8_t *list = nullptr, *pos = nullptr;
    quint32 listBytes = 0, count = 0, posBytes = 0;
    if (!termAt(quint32(at), &found, &list, &listBytes, &count) || !positionsAt(quint32(at), &pos, &posBytes))
        return false;
    // The list and the positions walked together: a document's starts are
    // skipped by their length unless it is one of `docs`.
    const uint8_t *l = list, *lEnd = list + listBytes, *p = pos, *pEnd = pos + posBytes;
    qint64 last = -1;
    size_t want = 0;
    // With a list of documents 1, 4, 6 and docs {4, 5}: 1 is skipped with its block, 4 is decoded
    // into slot 0, then 6 moves past 5, the loop ends and slot 1 stays Absent.
    for (quint32 k = 0; k < count && want < docs.size(); ++k) {
        quint32 gap = 0;
        if (!getVarint(l, lEnd, &gap))
            return false;
        last += qint64(gap) + 1;
        while (want < docs.size() && docs[want] < last)
            ++want;   // does not hold it
        const bool wanted = want < docs.size() && docs[want] == last;
        const uint8_t *blockStart = p;
        // Every document's block is passed, wanted or not, since the blocks hold no document
        // numbers and only their order ties them to the list.
        if (!takeStarts(p, pEnd, wanted ? &(*out)[want] : nullptr))
            return false;
        if (wanted) {
            (*kind)[want] = *blockStart != 0 ? Starts::Positioned : Starts::Unpositioned;
            ++want;
        }
    }
    return true;
}

bool Reader::entryIntact(quint32 i) const
{
    // Recomputes the entry's check over its fields and index `i`; the caller must keep `i` below
    // the term count.
    const uint8_t *e = m_data + m_termTable + kTermEntry * i;
    return get<quint32>(e + 36) == entryCheck(i, get<quint64>(e), get<quint64>(e + 8), get<quint32>(e + 16),
                                              get<quint32>(e + 20), get<quint32>(e + 24), get<quint32>(e + 28),
                                              get<quint32>(e + 32));
}

qint64 Reader::locate(quint64 term) const
{
    // The binary search reads entries whose checks are not tested; the two where it stops are
    // tested next.
    const quint32 lo = firstNotBelow(m_data + m_termTable, kTermEntry, m_termCount, term);
    // The search ends between two entries it read: both intact, and the
    // table sorted, no entry of `term` can hide elsewhere.
    if ((lo > 0 && !entryIntact(lo - 1)) || (lo < m_termCount && !entryIntact(lo)))
        return kDamaged;
    if (lo == m_termCount || get<quint64>(m_data + m_termTable + kTermEntry * lo) != term)
        return -1;
    return lo;
}

quint32 Reader::count(quint64 term) const
{
    const qint64 at = locate(term);
    // Absent and damaged terms both count as 0.
    return at < 0 ? 0 : get<quint32>(m_data + m_termTable + kTermEntry * quint64(at) + 20);
}

bool Reader::postings(quint64 term, std::vector<quint32> *out) const
{
    out->clear();
    const qint64 at = locate(term);
    if (at == kDamaged)
        return false;
    if (at < 0)
        return true;   // no document holds it
    quint64 found = 0;
    const uint8_t *coded = nullptr;
    quint32 bytes = 0, count = 0;
    if (!termAt(quint32(at), &found, &coded, &bytes, &count))
        return false;
    // Decoding already keeps the numbers ascending, so only the last need be compared with the
    // document count.
    if (!decode(coded, bytes, count, out))
        return false;
    return out->empty() || out->back() < m_docCount;
}

// dropped[i] lists the document numbers of inputs[i] to leave out and must be sorted for
// binary_search; it needs an entry for each input.
bool merge(const std::vector<const Reader *> &inputs, const std::vector<std::vector<quint32>> &dropped,
           const QString &path, QByteArray *sha1, QString *error)
{
    // New numbers: live documents in input order; a dropped one maps to none.
    constexpr quint32 kNone = 0xFFFFFFFFu;
    // renumber[i][old] is the new number of input i's document `old`, or kNone when it is dropped;
    // live documents of earlier inputs come first.
    std::vector<std::vector<quint32>> renumber(inputs.size());
    std::vector<Doc> docs;
    for (size_t i = 0; i < inputs.size(); ++i) {
        const Reader &r = *inputs[i];
        const std::vector<quint32> &gone = dropped[i];
        renumber[i].assign(r.size(), kNone);
        for (quint32 n = 0; n < r.size(); ++n) {
            if (std::binary_search(gone.begin(), gone.end(), n))
                continue;
            Doc d;
            // Any unreadable live document fails the whole merge, since its number would otherwise
            // be missing from the new file.
            if (!r.doc(n, &d))
                return setError(error, QStringLiteral("damaged index file")), false;
            renumber[i][n] = quint32(docs.size());
            docs.push_back(std::move(d));
        }
    }
    Out out(path);
    if (!out.open(error))
        return false;
    const DocParts parts = writeDocs(out, docs);
    const quint64 postings = out.pos();
    std::vector<TermEntry> entries;
    std::vector<quint32> cursor(inputs.size(), 0);
    std::vector<quint32> list;
    std::vector<uint8_t> coded, positions;
    // A merge of every input's sorted term table: each round takes the smallest current term,
    // writes its merged list and advances each input that held it.
    for (;;) {
        // The smallest term not yet written, over every input's sorted table.
        quint64 next = ~quint64(0);
        bool any = false;
        for (size_t i = 0; i < inputs.size(); ++i) {
            quint64 t;
            const uint8_t *c;
            quint32 b, n;
            // Each input's current entry is read through termAt, so a damaged entry stops the
            // merge here.
            if (cursor[i] < inputs[i]->termCount()) {
                if (!inputs[i]->termAt(cursor[i], &t, &c, &b, &n))
                    return setError(error, QStringLiteral("damaged index file")), false;
                if (!any || t < next)
                    next = t;
                any = true;
            }
        }
        if (!any)
            break;
        coded.clear();
        positions.clear();
        quint32 count = 0;
        qint64 last = -1;
        // Whether the term carries starts decides below whether each document's block is walked
        // and copied.
        const bool pair = BodyTerms::isPair(next);
        for (size_t i = 0; i < inputs.size(); ++i) {
            quint64 t;
            const uint8_t *c, *pc = nullptr;
            quint32 b, n, pb = 0;
            if (cursor[i] >= inputs[i]->termCount() || !inputs[i]->termAt(cursor[i], &t, &c, &b, &n) || t != next)
                continue;
            // Every input that holds the term must also have intact positions, even when its
            // documents are all dropped.
            if (!inputs[i]->positionsAt(cursor[i], &pc, &pb))
                return setError(error, QStringLiteral("damaged index file")), false;
            // The cursor moves on as soon as the input is taken, so the term is not picked again
            // on the next round.
            ++cursor[i];
            if (!decode(c, b, n, &list))
                return setError(error, QStringLiteral("damaged index file")), false;
            const uint8_t *p = pc, *pEnd = pc + pb;
            // Inputs are taken in order, so the new numbers keep ascending.
            for (const quint32 old : list) {
                // An old number outside the input's documents can only come from a damaged list.
                if (old >= renumber[i].size())
                    return setError(error, QStringLiteral("damaged index file")), false;
                const uint8_t *block = p;
                // The block is walked first, kept or not, so `p` reaches the next document's
                // starts.
                if (pair && !takeStarts(p, pEnd, nullptr))
                    return setError(error, QStringLiteral("damaged index file")), false;
                const quint32 now = renumber[i][old];
                if (now == kNone)
                    continue;
                // Inputs are read in order and each list ascends, so `now` exceeds `last` and the
                // gap stays non-negative; the first gap is measured from -1 as in Builder::add.
                putVarint(coded, quint32(qint64(now) - last - 1));
                if (pair)
                    positions.insert(positions.end(), block, p);
                last = now;
                ++count;
            }
        }
        // A term whose every document was dropped is left out of the new file.
        if (count == 0)
            continue;
        entries.push_back(writeTerm(out, next, coded, count, positions));
    }
    return writeTail(out, quint32(docs.size()), parts, postings, entries, sha1, error);
}

} // namespace PostingSegment
