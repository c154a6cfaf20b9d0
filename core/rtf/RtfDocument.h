#pragma once
#include <QByteArray>
#include <QString>

class QTextDocument;

// Rich text as RTF, the format Windows mail tools keep message bodies in
// ($MailBody.rtf) and every word processor opens. Reading keeps the text,
// paragraphs (with alignment), fonts, sizes, bold, italic, underline, strike,
// text and highlight colours and hyperlinks; writing produces the same.
// Holds nothing; the thread that owns the document; read() is false for bytes that are not RTF, damaged RTF reads as far as it goes.
namespace Rtf {

// The Windows code page a font's \fcharset names; 0 for the document's own
// (\ansicpg), as DEFAULT_CHARSET (1) and unknown values are.
int codePageForCharset(int charset);

// True when the bytes begin, after any whitespace or UTF-8 byte-order mark, with "{\rtf".
bool looksLikeRtf(const QByteArray &bytes);

// Replaces the document's content with the RTF's. False, leaving the document
// as it was, when the bytes are not RTF. Damaged RTF reads as far as it makes sense.
bool read(const QByteArray &bytes, QTextDocument *doc);

// The document as RTF: 7-bit ASCII, fonts declared for Japanese (\fcharset128),
// every non-ASCII character as \uN with a '?' fallback.
QByteArray write(const QTextDocument &doc);

// The text alone, paragraphs separated by '\n', without building a document
// (no QGuiApplication needed). Bytes that are not RTF are decoded as loadInto does.
QString plainText(const QByteArray &bytes);

// RTF is read as such; anything else is plain text: UTF-8, UTF-16LE or
// UTF-16BE when a byte-order mark says so, otherwise UTF-8, or Shift_JIS
// (CP932) when the bytes are not UTF-8 but are valid CP932.
void loadInto(QTextDocument *doc, const QByteArray &bytes);

} // namespace Rtf
