/*
 * Folds header text by walking it in pieces, each a run of blanks then a word, and breaking the
 * line before a piece that would pass the limit.
 */
#include "HeaderFold.h"

namespace HeaderFold {

QByteArray atBlanks(const QByteArray &text, int used, const QByteArray &lineEnd)
{
    QByteArray out;
    int column = used;
    qsizetype i = 0;
    while (i < text.size()) {
        // A piece: its blanks, then its word.
        qsizetype end = i;
        while (end < text.size() && text[end] == ' ')
            ++end;
        while (end < text.size() && text[end] != ' ')
            ++end;
        const qsizetype len = end - i;
        // Never breaks before the first piece or one without a leading blank, so one long word
        // overflows; used 70 plus " example" (8) makes 78, not past the limit, so it stays.
        if (!out.isEmpty() && text[i] == ' ' && column + len > kLineMax) {
            out += lineEnd;
            column = 0;
        }
        out += text.mid(i, len);
        column += int(len);
        i = end;
    }
    return out;
}

} // namespace HeaderFold
