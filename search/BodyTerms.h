#pragma once
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <string>
#include <vector>

// The terms the body index keeps: every single character and every pair of
// neighbouring characters of the body as the store holds it, counted in code
// points as LIKE counts them, compared exactly as the store's binary UTF8
// collation does (no case folding). A body that holds a piece of a keyword
// line as a substring holds all of that piece's terms, so the index never
// loses a row the scan would find.
// Holds nothing; any thread; never fails: a body of too many terms holds every term.
namespace BodyTerms {

// The text as the store gives it back: what UTF-8 cannot carry is replaced
// here as the driver replaces it on the way in.
QString asStored(const QString &text);

// A term is a number: a character's code point in the high half and the
// next one's in the low half, or all ones there for a single character
// (never a code point), so a pair and a single never meet; three ASCII
// letters or digits in a row are a term too, marked by the high half's top
// bit (above every code point).
// Every distinct term of a body, ascending. Read in one pass over the text
// without copying it; a body of more distinct terms than `kMaxTerms` (only
// a huge body of scattered characters has them) is `kEveryTerm` alone: it
// is a candidate for every keyword and the scan decides, so memory stays
// bounded whatever the body.
std::vector<quint64> documentTerms(const QString &body);
// The same of the body's UTF-8 bytes as the store holds them (a leading
// U+FEFF included, which a conversion to QString would drop).
std::vector<quint64> documentTermsUtf8(QByteArrayView utf8);
inline constexpr size_t kMaxTerms = size_t(1) << 20;
// No character's term: high half above every code point, low half neither
// a single's nor a triple's mark.
inline constexpr quint64 kEveryTerm = 0xFFFFFFFF00000000ull;
// A body's terms with, for every pair, where it starts (in code points,
// ascending): a keyword piece is then proven by its pairs standing side by
// side, without reading the body. A body longer than `kMaxPositioned` code
// points keeps its terms only (`positioned` false): its matches are checked
// against the body, and memory stays bounded whatever its size.
struct Positioned
{
    std::vector<quint64> terms;       // as documentTerms gives them
    bool positioned = false;
    // For terms[i] a pair: its starts are positions[from[i] .. from[i + 1]).
    std::vector<quint32> from, positions;
};
Positioned positionedTerms(const QString &body);
Positioned positionedTermsUtf8(QByteArrayView utf8);
inline constexpr size_t kMaxPositioned = size_t(1) << 22;
// A pair of neighbouring characters (the terms that carry positions).
inline bool isPair(quint64 term)
{
    const quint32 low = quint32(term);
    return low < 0x110000u && (term >> 32) < 0x110000u;
}
// The pairs of a piece of two or more characters, in order (repeats kept):
// the piece starts at p where the i-th pair starts at p + i.
std::vector<quint64> piecePairs(const QString &piece);
// The piece's length in code points.
qsizetype pieceLength(const QString &piece);

// The characters of a term in UTF-8 (for reading and tests).
std::string spelled(quint64 term);

// The literal runs a keyword line must find in the body, in this order
// without overlapping: the line cut at half- and full-width blanks, which
// the scan's pattern turns into "%". Nothing else is a wildcard there.
QStringList linePieces(const QString &line);

// The terms every body holding `piece` holds: its character for a single
// character, else its neighbouring pairs (distinct).
std::vector<quint64> pieceTerms(const QString &piece);

} // namespace BodyTerms
