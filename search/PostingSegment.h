#pragma once
#include <QByteArray>
#include <QFile>
#include <QString>
#include "BodyTerms.h"
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

// One immutable file of the body index: the documents it holds (key, date
// order, a digest of their terms) and, for every term, the sorted list of
// the documents holding it (gaps as variable-length numbers); after a pair's
// list, for each of its documents, where the pair starts in the body (its
// length in bytes, then the gaps), or nothing (length 0) for a body kept
// without positions. Files are only
// ever written whole and then named in the index's list of files, so a file
// the list names is complete; what changes later (a document replaced or
// removed) is recorded in the list as a dropped document, never in the file.
namespace PostingSegment {

// A value; any thread; cannot fail.
struct Doc
{
    QString id;
    QString stamp;       // the date as the engine writes it in text
    qint64 order = 0;    // the stamp as a number: larger is newer
    quint64 digest = 0;  // of the terms the document was indexed with
};

// The stamp "2026-01-15 09:00:00.0051" as 202601150900000051.
qint64 orderOf(const QString &stamp);
quint64 keyHash(const QString &id, const QString &stamp);
quint64 termsDigest(const std::vector<quint64> &terms);

// Collects documents in memory (postings already coded) until written.
// Owns the documents and terms added; one thread; write() fails by returning false with the error.
class Builder
{
public:
    // `terms` sorted and distinct. Returns the document's number here.
    quint32 add(const Doc &doc, const std::vector<quint64> &terms);
    // The same with the pairs' starts (`positioned` false: none kept).
    quint32 add(const Doc &doc, const BodyTerms::Positioned &terms);
    quint32 size() const { return quint32(m_docs.size()); }
    const Doc &doc(quint32 n) const { return m_docs[n]; }
    qint64 bytes() const { return m_bytes; }
    // Writes the file (flushed to disk) and its SHA-1; false, said why.
    bool write(const QString &path, QByteArray *sha1, QString *error) const;

private:
    struct Postings
    {
        std::vector<uint8_t> coded;
        std::vector<uint8_t> positions;   // pairs only
        quint32 last = 0;
        quint32 count = 0;
    };
    // The postings of a term: open addressing over the terms, each slot the
    // place of its postings in `m_postings` (a map's node per term cost a
    // third of the indexing time).
    Postings &postingsOf(quint64 term);
    std::vector<Doc> m_docs;
    std::vector<quint64> m_slotTerms;
    std::vector<quint32> m_slotPlace;
    std::vector<Postings> m_postings;
    std::vector<quint64> m_termsOf;   // the term of each postings, in `m_postings`' order
    qint64 m_bytes = 0;
};

// A written file, mapped into memory. Every read checks its bounds and the
// check of what it reads: a damaged file gives errors, never a read outside
// it nor a wrong list or document.
// Owns the open segment file; one thread; open() fails by returning false with the error.
class Reader
{
public:
    bool open(const QString &path, QString *error);
    quint32 size() const { return m_docCount; }
    // False when it is damaged (its check fails).
    bool doc(quint32 n, Doc *out) const;
    // Documents whose key is (id, stamp), as numbers here (normally one).
    std::vector<quint32> find(const QString &id, const QString &stamp) const;
    // The documents holding `term`, ascending; false when the file is damaged.
    bool postings(quint64 term, std::vector<quint32> *out) const;
    // Where `term` (a pair) starts in each of `docs` (sorted): (*out)[i]
    // the starts in docs[i], ascending, as (*kind)[i] says. False when the
    // file is damaged.
    enum class Starts : quint8 { Absent, Unpositioned, Positioned };
    bool positions(quint64 term, const std::vector<quint32> &docs, std::vector<std::vector<quint32>> *out,
                   std::vector<Starts> *kind) const;
    // How many documents hold `term` (0 for none).
    quint32 count(quint64 term) const;
    // Every term with its coded list, ascending (for merging).
    quint32 termCount() const { return m_termCount; }
    bool termAt(quint32 i, quint64 *term, const uint8_t **coded, quint32 *bytes, quint32 *count) const;
    // The term's positions part (empty for a term that is no pair).
    bool positionsAt(quint32 i, const uint8_t **coded, quint32 *bytes) const;

private:
    // The term's entry, -1 when there is none, kDamaged when the entries read fail their checks.
    static constexpr qint64 kDamaged = -2;
    qint64 locate(quint64 term) const;
    bool entryIntact(quint32 i) const;
    QFile m_file;
    const uint8_t *m_data = nullptr;
    quint64 m_size = 0;
    quint32 m_docCount = 0, m_termCount = 0;
    quint64 m_docIndex = 0, m_keyTable = 0, m_termTable = 0, m_postings = 0;
};

// Decodes a coded list of `count` numbers; false when it runs out of bounds.
bool decode(const uint8_t *coded, quint32 bytes, quint32 count, std::vector<quint32> *out);

// Writes the live documents of `inputs` (`dropped[i]` sorted numbers of
// input i to leave out) as one file, renumbered in input order.
bool merge(const std::vector<const Reader *> &inputs, const std::vector<std::vector<quint32>> &dropped,
           const QString &path, QByteArray *sha1, QString *error);

} // namespace PostingSegment
