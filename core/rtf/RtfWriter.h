#pragma once
#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

class QTextCharFormat;
class QTextDocument;

// A document as RTF: 7-bit ASCII, fonts declared for Japanese (\fcharset128),
// every non-ASCII character as \uN with a '?' fallback; paragraphs with their
// alignment, fonts, sizes, bold, italic, underline, strike, colours and links.
// Holds the document it writes (not owned); the document's thread; cannot fail.
class RtfWriter
{
public:
    explicit RtfWriter(const QTextDocument &doc);
    QByteArray write();

private:
    int fontIndex(const QString &family);
    // Colour table indices start at 1: 0 is the automatic colour.
    int colorIndex(const QColor &color);
    // The run's whole formatting: \plain first, so nothing carries over.
    QByteArray formatRtf(const QTextCharFormat &f);

    const QTextDocument &m_doc;
    QString m_defaultFamily;
    qreal m_defaultPoints = 12.0;
    QStringList m_fonts;
    QHash<QString, int> m_fontIndex;
    QList<QColor> m_colors;
    QHash<QRgb, int> m_colorIndex;
};
