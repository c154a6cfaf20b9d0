#include "RtfWriter.h"

#include "TextCodec.h"

#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextDocument>

#include <algorithm>
#include <optional>

namespace {

void appendSigned16(QByteArray &out, char16_t unit)
{
    out += "\\u";
    out += QByteArray::number(int(qint16(unit)));
    out += '?';
}

// Text for the body: ASCII as it is, the rest as \uN (both halves of a pair).
void appendText(QByteArray &out, QStringView text)
{
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        switch (u) {
        case u'\\': out += "\\\\"; break;
        case u'{': out += "\\{"; break;
        case u'}': out += "\\}"; break;
        case u'\t': out += "\\tab "; break;
        case 0x2028: out += "\\line "; break;
        case 0x2029: out += "\\par "; break;
        case 0x00A0: out += "\\~"; break;
        case 0xFFFC: break;   // an embedded object RTF text cannot carry
        default:
            // Control characters below 0x20, other than tab, are dropped.
            if (u >= 0x20 && u < 0x7F)
                out += char(u);
            else if (u >= 0x7F)
                appendSigned16(out, u);
        }
    }
}

// A font name for the table: ASCII as it is, other characters as their CP932
// bytes (what \fcharset128 says), each byte as \'hh so no reader takes a
// trail byte for a delimiter, and \uN for those CP932 lacks. ';' ends a name.
QByteArray fontNameRtf(const QString &name)
{
    QByteArray out;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar ch = name.at(i);
        // A surrogate pair is handled as one character so that CP932 sees the whole code point; an
        // unpaired half goes alone.
        const qsizetype len = ch.isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate() ? 2 : 1;
        const QStringView one = QStringView(name).sliced(i, len);
        i += len - 1;
        // ';' would end the name in \fonttbl, so it goes out as its hex byte.
        if (ch == u';') {
            out += "\\'3b";
        } else if (ch.unicode() < 0x80) {
            appendText(out, one);
        } else if (const std::optional<QByteArray> sjis = TextCodec::encode(one.toString(), "CP932")) {
            // Each byte is written as two lowercase hex digits: 0x82 becomes \'82 and 0x0a becomes
            // \'0a.
            for (const char b : *sjis)
                out += "\\'" + QByteArray::number(uchar(b), 16).rightJustified(2, '0');
        } else {
            for (const QChar unit : one)
                appendSigned16(out, unit.unicode());
        }
    }
    return out;
}

} // namespace

RtfWriter::RtfWriter(const QTextDocument &doc) : m_doc(doc)
{
    const QFont base = doc.defaultFont();
    m_defaultFamily = base.family();
    if (m_defaultFamily.isEmpty())
        m_defaultFamily = QStringLiteral("Arial");   // no font system (no QGuiApplication): a name every reader knows
    // A zero or negative point size, as with a pixel-sized font, falls back to 12 pt.
    m_defaultPoints = base.pointSizeF() > 0 ? base.pointSizeF() : 12.0;
    fontIndex(m_defaultFamily);   // \deff0
}

QByteArray RtfWriter::write()
{
    // The body is built before the header because formatting it fills m_fonts and m_colors, which
    // the header must list.
    QByteArray body;
    for (QTextBlock block = m_doc.begin(); block.isValid(); block = block.next()) {
        body += "\\pard";
        const Qt::Alignment align = block.blockFormat().alignment() & Qt::AlignHorizontal_Mask;
        // Center is tested before right and justify. Left or no alignment writes nothing and
        // leaves \pard's default.
        if (align & Qt::AlignHCenter)
            body += "\\qc";
        else if (align & (Qt::AlignRight))
            body += "\\qr";
        else if (align & Qt::AlignJustify)
            body += "\\qj";
        bool empty = true;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid() || fragment.text().isEmpty())
                continue;
            empty = false;
            const QTextCharFormat f = fragment.charFormat();
            const QString href = f.isAnchor() ? f.anchorHref() : QString();
            if (!href.isEmpty()) {
                QString target = href;
                // The target sits inside a quoted field instruction, so quotes are removed from
                // it.
                target.remove(u'"');
                body += "{\\field{\\*\\fldinst HYPERLINK \"";
                appendText(body, target);
                body += "\"}{\\fldrslt ";
            }
            body += formatRtf(f);
            appendText(body, fragment.text());
            if (!href.isEmpty())
                body += "}}";
        }
        // An empty line keeps its size in the paragraph mark's format.
        if (empty)
            body += formatRtf(block.charFormat());
        body += "\\par\r\n";
    }

    QByteArray out = "{\\rtf1\\ansi\\ansicpg932\\deff0\\uc1\r\n{\\fonttbl";
    for (qsizetype i = 0; i < m_fonts.size(); ++i)
        out += "{\\f" + QByteArray::number(i) + "\\fnil\\fcharset128 " + fontNameRtf(m_fonts.at(i)) + ";}";
    // The empty first entry is index 0, the automatic colour, which is why colorIndex counts from
    // 1.
    out += "}\r\n{\\colortbl ;";
    for (const QColor &c : std::as_const(m_colors))
        out += "\\red" + QByteArray::number(c.red()) + "\\green" + QByteArray::number(c.green()) + "\\blue" +
               QByteArray::number(c.blue()) + ';';
    out += "}\r\n";
    out += body;
    out += "}\r\n";
    return out;
}

int RtfWriter::fontIndex(const QString &family)
{
    const auto it = m_fontIndex.constFind(family);
    if (it != m_fontIndex.constEnd())
        return *it;
    m_fonts.append(family);
    // A new family gets the next index in order of first use, so its table position matches the
    // \fN written for it.
    return m_fontIndex[family] = int(m_fonts.size() - 1);
}

int RtfWriter::colorIndex(const QColor &color)
{
    // Colours are keyed by RGB, so colours that differ only in alpha share one entry.
    const QRgb rgb = color.rgb();
    const auto it = m_colorIndex.constFind(rgb);
    if (it != m_colorIndex.constEnd())
        return *it;
    m_colors.append(QColor(rgb));
    return m_colorIndex[rgb] = int(m_colors.size());
}

QByteArray RtfWriter::formatRtf(const QTextCharFormat &f)
{
    QString family;
    // The family is the first non-empty entry of FontFamilies, then FontFamily, then the
    // document's default.
    const QStringList families = f.property(QTextFormat::FontFamilies).toStringList();
    for (const QString &name : families) {
        if (!name.isEmpty()) {
            family = name;
            break;
        }
    }
    if (family.isEmpty())
        family = f.property(QTextFormat::FontFamily).toString();
    if (family.isEmpty())
        family = m_defaultFamily;
    const qreal points = f.hasProperty(QTextFormat::FontPointSize) && f.fontPointSize() > 0 ? f.fontPointSize()
                                                                                            : m_defaultPoints;
    // \fs counts half points, clamped to 2..3276: 10.5 pt gives 21 and 0.4 pt gives 2.
    QByteArray out = "\\plain\\f" + QByteArray::number(fontIndex(family)) + "\\fs" +
                     QByteArray::number(std::clamp(qRound(points * 2), 2, 3276));
    // A weight of DemiBold (600) or more writes \b.
    if (f.fontWeight() >= QFont::DemiBold)
        out += "\\b";
    if (f.fontItalic())
        out += "\\i";
    if (f.fontUnderline())
        out += "\\ul";
    if (f.fontStrikeOut())
        out += "\\strike";
    // Only a brush that is set writes \cf or \highlight. Without one, \plain leaves the reader's
    // default.
    if (f.foreground().style() != Qt::NoBrush)
        out += "\\cf" + QByteArray::number(colorIndex(f.foreground().color()));
    if (f.background().style() != Qt::NoBrush)
        out += "\\highlight" + QByteArray::number(colorIndex(f.background().color()));
    out += ' ';
    return out;
}
