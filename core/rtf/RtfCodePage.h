#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// The code pages the bytes of RTF text are in, as the reader decodes them.
// Holds nothing; any thread; an unusable code page gives an empty name, bad bytes U+FFFD.
namespace Rtf {

// The iconv name for a code page the text of an RTF file can be in; empty for
// the stateful and 16-bit encodings no RTF writer uses for bytes, and for
// those this system cannot convert.
QByteArray charsetForCodePage(int codePage);

// Bytes in a charset; damaged text still reads, each byte that is not valid
// there as U+FFFD.
QString decodeBytes(QByteArrayView bytes, const QByteArray &charset);

} // namespace Rtf
