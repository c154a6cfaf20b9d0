#include "PieceProof.h"

#include "BodyTerms.h"

#include <algorithm>

namespace PieceProof {

namespace {
// Where a piece starts in one body, from its pairs' starts.
Truth pieceStarts(const std::vector<quint64> &piecePairs, const StartsOf &startsOf, std::vector<quint32> *out)
{
    Truth t = Truth::Yes;
    const std::vector<quint32> *first = startsOf(piecePairs.front(), &t);
    if (t != Truth::Yes)
        return t;
    *out = *first;
    for (size_t i = 1; i < piecePairs.size() && !out->empty(); ++i) {
        const std::vector<quint32> *next = startsOf(piecePairs[i], &t);
        if (t != Truth::Yes)
            return t;
        // Kept: starts s with the i-th pair at s + i.
        std::vector<quint32> kept;
        auto it = next->begin();
        for (const quint32 s : *out) {
            it = std::lower_bound(it, next->end(), s + quint32(i));
            if (it == next->end())
                break;
            if (*it == s + quint32(i))
                kept.push_back(s);
        }
        out->swap(kept);
    }
    return out->empty() ? Truth::No : Truth::Yes;
}
} // namespace

Line lineOf(const QString &text)
{
    Line line;
    for (const QString &piece : BodyTerms::linePieces(text)) {
        line.pieces.push_back({BodyTerms::piecePairs(piece), quint32(BodyTerms::pieceLength(piece))});
        for (const quint64 t : BodyTerms::pieceTerms(piece))
            line.terms.push_back(t);
    }
    std::sort(line.terms.begin(), line.terms.end());
    line.terms.erase(std::unique(line.terms.begin(), line.terms.end()), line.terms.end());
    return line;
}

Truth holds(const Line &line, const StartsOf &startsOf)
{
    // The pieces in order, each at its earliest place after the one before:
    // if any placement exists, this one does.
    quint32 from = 0;
    bool ordered = true;
    std::vector<quint32> at;
    for (const Piece &piece : line.pieces) {
        if (piece.pairs.empty()) {
            // One character, held (the line's terms hold it); where is not kept.
            if (line.pieces.size() > 1)
                ordered = false;
            continue;
        }
        const Truth t = pieceStarts(piece.pairs, startsOf, &at);
        if (t != Truth::Yes)
            return t;
        const auto first = std::lower_bound(at.begin(), at.end(), from);
        if (first == at.end())
            return Truth::No;   // fewer constraints than the line has, and still no place
        from = *first + piece.length;
    }
    return ordered ? Truth::Yes : Truth::Unknown;
}

} // namespace PieceProof
