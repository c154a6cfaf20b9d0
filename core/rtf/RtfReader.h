#pragma once
#include <QByteArrayView>
#include <QString>

class QTextDocument;

// Reads RTF (bytes that begin with "{\\rtf"): the text, paragraphs with their
// alignment, fonts, sizes, bold, italic, underline, strike, text and highlight
// colours and hyperlinks. Damaged RTF reads as far as it makes sense; hostile
// RTF is bounded in depth and table sizes.
// Owns a copy of the RTF bytes; any thread, one reader per thread; never fails: damaged RTF reads as far as it makes sense.
class RtfReader
{
public:
    explicit RtfReader(QByteArrayView rtf) : m_rtf(rtf) {}
    // Replaces the document's content with the RTF's.
    void readInto(QTextDocument *doc) const;
    // The text alone, paragraphs separated by '\n'.
    QString plainText() const;

private:
    QByteArrayView m_rtf;
};
