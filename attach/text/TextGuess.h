#pragma once
#include <QByteArray>
#include <QString>

// Text of an unknown character set, as attachments and HTML without a
// declaration come: valid UTF-8 is UTF-8; else the Japanese encodings in the
// order their bytes tell them apart (ISO-2022-JP by its escapes, EUC-JP,
// whose bytes Shift_JIS text nearly never forms, then Windows' Shift_JIS);
// else Windows' Latin, which reads anything.
// Holds nothing; any thread; never fails.
namespace TextGuess {

QString decode(const QByteArray &bytes);
// Decodes with `charset` when iconv knows it and the bytes are valid in it,
// else as decode() guesses.
QString decode(const QByteArray &bytes, const QByteArray &charset);
bool isUtf8(QByteArrayView bytes);

} // namespace TextGuess
