#pragma once
#include <QByteArray>

// Header field folding as RFC 5322 has it: lines kept within 78 characters
// where the words allow, broken only before a blank, so unfolding (taking
// out the line ends) gives the text back unchanged.
// Stateless; any thread; cannot fail.
namespace HeaderFold {
constexpr int kLineMax = 78;
// `text` folded before blanks; `used` is what stands on the first line
// before it; `lineEnd` what breaks a line ("\r\n" on the wire, "\n" where the
// writer turns line ends into the wire's later).
QByteArray atBlanks(const QByteArray &text, int used, const QByteArray &lineEnd);
} // namespace HeaderFold
