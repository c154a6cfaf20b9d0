#pragma once
#include <QString>
#include <QtGlobal>
#include <functional>
#include <vector>

// Whether one body holds a keyword line, told by where its pairs of
// characters start: the line's pieces in order, none overlapping the one
// before, as the scan's LIKE pattern finds them.
// Values and functions; any thread; cannot fail (what the starts cannot tell is Unknown).
namespace PieceProof {

enum class Truth { No, Unknown, Yes };

struct Piece
{
    std::vector<quint64> pairs;   // in order, repeats kept; none for one character
    quint32 length = 0;           // in code points
};

// A keyword line read once: its pieces and every term a body must hold for it.
struct Line
{
    std::vector<Piece> pieces;
    std::vector<quint64> terms;   // sorted, distinct
};
Line lineOf(const QString &line);

// The starts of a pair in the body: Yes with the list, No when the body
// lacks the pair, Unknown when its starts were not kept.
using StartsOf = std::function<const std::vector<quint32> *(quint64 pair, Truth *truth)>;

// For a body holding all of `line.terms`.
Truth holds(const Line &line, const StartsOf &startsOf);

// Lines joined by the dialog's and/or, three-valued.
inline Truth join(Truth a, Truth b, bool bodyAnd)
{
    return bodyAnd ? std::min(a, b) : std::max(a, b);
}

} // namespace PieceProof
