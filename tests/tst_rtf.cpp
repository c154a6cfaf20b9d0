/*
 * Tests the RTF support: the tokenizer, the reader that fills a QTextDocument, plain-text
 * extraction, the writer, the fallback for bytes that are not RTF, and, when LibreOffice is
 * installed, whether LibreOffice can read what the writer produces. tokens() and describe() turn
 * tokens and documents into one string, so each data row is checked with a single QCOMPARE. The
 * text checks run both Rtf::plainText and Rtf::read on the same input, which keeps the two readers
 * giving the same result.
 */
#include "RtfDocument.h"
#include "RtfTokenizer.h"

#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <climits>

using namespace Qt::StringLiterals;

namespace {

// Tokens in a compact notation: { } w:name[N] s:c h:hh t:text bin:bytes
QString tokens(const QByteArray &rtf)
{
    QStringList out;
    Rtf::RtfTokenizer t(rtf);
    // The loop stops at End, so the End case in the switch is never reached; it only makes the
    // switch cover every token type.
    for (Rtf::RtfToken k = t.next(); k.type != Rtf::RtfToken::End; k = t.next()) {
        switch (k.type) {
        case Rtf::RtfToken::End: break;
        case Rtf::RtfToken::GroupStart: out << u"{"_s; break;
        case Rtf::RtfToken::GroupEnd: out << u"}"_s; break;
        case Rtf::RtfToken::ControlWord:
            // The parameter is appended only when present, so "\b0" gives "w:b0" and "\b" gives
            // "w:b".
            out << u"w:"_s + QString::fromLatin1(k.name) + (k.hasParameter ? QString::number(k.parameter) : QString());
            break;
        case Rtf::RtfToken::ControlSymbol: out << u"s:"_s + QChar(uchar(k.symbol)); break;
        // Printed as unpadded lowercase hex, so a one-digit byte such as 0x05 shows as "h:5".
        case Rtf::RtfToken::HexByte: out << u"h:"_s + QString::number(uchar(k.symbol), 16); break;
        case Rtf::RtfToken::Text: out << u"t:"_s + QString::fromLatin1(k.data); break;
        case Rtf::RtfToken::Binary: out << u"bin:"_s + QString::fromLatin1(k.data); break;
        }
    }
    return out.join(u' ');
}

// The document as text with each run's formatting, resolved against the
// document's default font: text[font,pt,b,i,u,s,fg,bg,href]; blocks on lines,
// a centred or right-aligned one marked first.
QString describe(const QTextDocument &doc)
{
    QStringList blocks;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        QString line;
        const Qt::Alignment a = b.blockFormat().alignment();
        // Centre is checked before right, so a block is marked "<c>" or "<r>", never both.
        if (a & Qt::AlignHCenter)
            line += u"<c>"_s;
        else if (a & Qt::AlignRight)
            line += u"<r>"_s;
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            QStringList attrs;
            const QStringList families = f.property(QTextFormat::FontFamilies).toStringList();
            // Runs that set no family or size fall back to the document's defaults, so every run
            // is reported with a concrete font name and point size.
            attrs << (families.isEmpty() ? doc.defaultFont().family() : families.first());
            const qreal pt = f.fontPointSize() > 0 ? f.fontPointSize() : doc.defaultFont().pointSizeF();
            attrs << QString::number(pt) + u"pt"_s;
            // Any weight from DemiBold up counts as bold, so both a read-back weight and an
            // explicit Bold are reported as "b".
            if (f.fontWeight() >= QFont::DemiBold)
                attrs << u"b"_s;
            if (f.fontItalic())
                attrs << u"i"_s;
            if (f.fontUnderline())
                attrs << u"u"_s;
            if (f.fontStrikeOut())
                attrs << u"s"_s;
            if (f.foreground().style() != Qt::NoBrush)
                attrs << u"fg="_s + f.foreground().color().name();
            if (f.background().style() != Qt::NoBrush)
                attrs << u"bg="_s + f.background().color().name();
            if (f.isAnchor())
                attrs << u"href="_s + f.anchorHref();
            line += it.fragment().text() + u'[' + attrs.join(u',') + u']';
        }
        blocks << line;
    }
    return blocks.join(u'\n');
}

// What the Windows RichEdit control (WordPad, Outlook's plain editor) saves:
// DBCS trail bytes in the ASCII range written as plain characters, a trail
// byte 0x5C as \\, a Unicode-only character with a '?' fallback.
const QByteArray kMailBody =
    "{\\rtf1\\ansi\\ansicpg932\\deff0\\nouicompat\\deflang1033\\deflangfe1041"
    "{\\fonttbl{\\f0\\fnil\\fcharset128 \\'83\\'81\\'83C\\'83\\'8a\\'83I;}{\\f1\\fnil\\fcharset0 Arial;}}\r\n"
    "{\\colortbl ;\\red255\\green0\\blue0;}\r\n"
    "{\\*\\generator Riched20 10.0.19041}\\viewkind4\\uc1 \r\n"
    "\\pard\\sa200\\sl276\\slmult1\\f0\\fs18\\lang1041 \\'82\\'b1\\'82\\'f1\\'82\\'c9\\'82\\'bf\\'82\\'cd\\'81A\\'90\\'a2\\'8aE\\par\r\n"
    "\\b\\'91\\'be\\'8e\\'9a\\b0  \\cf1\\'90\\'d4\\cf0  \\fs28\\'91\\'e5\\'82\\'ab\\'82\\'a2\\fs18  \\'95\\\\\\par\r\n"
    "\\f1\\lang1033 Hello \\u8364?\\f0\\par\r\n"
    "}\r\n";

// Wraps a body in a 1252 document whose default font f0 is Arial, with no \fs; the expected rows
// therefore show Arial at 12pt, the size used when no \fs is given.
QByteArray rtf(const QByteArray &body)
{
    return "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}" + body + "}";
}

} // namespace

// All but the last test are data-driven or self-contained and need no external program;
// libreOfficeOpensOurs skips itself when LibreOffice is not installed.
class TstRtf : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void tokenizer_data();
    void tokenizer();
    void mailBody();
    void text_data();
    void text();
    void formatting_data();
    void formatting();
    void deepNesting();
    void roundTrip();
    void notRtf_data();
    void notRtf();
    void libreOfficeOpensOurs();
};

// Edge cases: a parameter too large is held at INT_MAX or -INT_MAX (-2147483647, not INT_MIN); \'
// takes up to two hex digits, so "\'5x" gives byte 5 and then text, and "\'zz" yields the symbol '
// and then text; \binN takes N raw bytes, braces included, and stops at the end of the input; a
// negative \bin takes none; a trailing lone backslash is dropped.
void TstRtf::tokenizer_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("expected");
    QTest::newRow("words, delimiter space, line ends") << QByteArray("{\\b bold\\b0\r\n x}") << u"{ w:b t:bold w:b0 t: x }"_s;
    QTest::newRow("negative parameter") << QByteArray("\\u-10179?") << u"w:u-10179 t:?"_s;
    QTest::newRow("minus without digits is text") << QByteArray("\\li- x") << u"w:li t:- x"_s;
    // "\fs" plus twenty digits must not wrap around; the following space is the delimiter and
    // produces no text token.
    QTest::newRow("huge parameter held at int") << QByteArray("\\fs99999999999999999999 \\fs-99999999999999999999 ")
                                                << u"w:fs%1 w:fs%2"_s.arg(INT_MAX).arg(-INT_MAX);
    QTest::newRow("symbols") << QByteArray("\\\\\\{\\}\\~\\*") << u"s:\\ s:{ s:} s:~ s:*"_s;
    QTest::newRow("hex bytes") << QByteArray("\\'82\\'A0\\'5x\\'zz") << u"h:82 h:a0 h:5 t:x s:' t:zz"_s;
    QTest::newRow("binary with braces inside") << QByteArray("\\bin4 {}\\}x") << u"bin:{}\\} t:x"_s;
    QTest::newRow("binary past the end") << QByteArray("\\bin100 ab") << u"bin:ab"_s;
    QTest::newRow("negative binary") << QByteArray("\\bin-5 ab") << u"bin: t:ab"_s;
    QTest::newRow("backslash at the end") << QByteArray("a\\") << u"t:a"_s;
    QTest::newRow("backslash line end") << QByteArray("a\\\nb") << u"t:a s:\n t:b"_s;
}

void TstRtf::tokenizer()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QString, expected);
    QCOMPARE(tokens(rtf), expected);
}

void TstRtf::mailBody()
{
    QTextDocument doc;
    QVERIFY(Rtf::read(kMailBody, &doc));
    QCOMPARE(describe(doc), u"こんにちは、世界[メイリオ,9pt]\n"
                            "太字[メイリオ,9pt,b] [メイリオ,9pt]赤[メイリオ,9pt,fg=#ff0000] [メイリオ,9pt]大きい[メイリオ,14pt] 表[メイリオ,9pt]\n"
                            "Hello €[Arial,9pt]"_s);
    QCOMPARE(Rtf::plainText(kMailBody), u"こんにちは、世界\n太字 赤 大きい 表\nHello €"_s);
}

// Each row is checked by text() through both plainText and read, so the two paths must agree on
// every case here.
void TstRtf::text_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("expected");

    // Code pages: the font's \fcharset first, then \ansicpg, then 1252.
    QTest::newRow("fcharset128 in a 1252 document")
        << QByteArray("{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0\\fnil\\fcharset0 Arial;}{\\f1\\fnil\\fcharset128 MS Gothic;}}"
                      "\\f0 caf\\'e9 \\f1\\'93\\'fa\\'96\\'7b\\'8c\\'ea}")
        << u"café 日本語"_s;
    QTest::newRow("plain high bytes in the font's code page")
        << QByteArray("{\\rtf1\\ansi{\\fonttbl{\\f0\\fcharset128 X;}}\\f0 \x8a\xbf\x8e\x9a}") << u"漢字"_s;
    QTest::newRow("fcharset1 follows ansicpg") << QByteArray("{\\rtf1\\ansi\\ansicpg1251{\\fonttbl{\\f0\\fcharset1 X;}}\\f0 \\'cf\\'f0\\'e8\\'e2\\'e5\\'f2}")
                                              << u"Привет"_s;
    // \fcharset0 is Western (1252) in any document: Outlook's Calibri in a
    // Japanese body, next to Shift_JIS text whose pairs of \'hh form one character.
    QTest::newRow("fcharset0 in a 932 document")
        << QByteArray("{\\rtf1\\ansi\\ansicpg932\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset128 MS PGothic;}{\\f1\\fcharset0 Calibri;}}"
                      "\\f1 caf\\'e9 na\\'efve \\'80 \\f0\\'93\\'fa\\'96\\'7b \\f1 \\'e9t\\'e9}")
        << u"café naïve € 日本 été"_s;
    QTest::newRow("fcharset0 in a 1251 document") << QByteArray("{\\rtf1\\ansi\\ansicpg1251{\\fonttbl{\\f0\\fcharset0 X;}}\\f0 caf\\'e9}")
                                                 << u"café"_s;
    QTest::newRow("fcharset204 in a 932 document") << QByteArray("{\\rtf1\\ansi\\ansicpg932{\\fonttbl{\\f0\\fcharset204 X;}}\\f0 \\'cf\\'f0\\'e8\\'e2\\'e5\\'f2}")
                                                  << u"Привет"_s;
    QTest::newRow("fcharset136 (Big5) pairs") << QByteArray("{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0\\fcharset136 X;}}\\f0 \\'a4\\'a4\\'a4\\'e5}")
                                              << u"中文"_s;
    QTest::newRow("fcharset238 ahead of ansicpg") << QByteArray("{\\rtf1\\ansi\\ansicpg932{\\fonttbl{\\f0\\fcharset238 X;}}\\f0 Za\\'bf\\'f3\\'b3\\'e6}")
                                                 << u"Zażółć"_s;
    QTest::newRow("no ansicpg: 1252") << QByteArray("{\\rtf1\\ansi \\'93quoted\\'94}") << u"“quoted”"_s;
    QTest::newRow("invalid bytes replaced, the rest kept") << QByteArray("{\\rtf1{\\fonttbl{\\f0\\fcharset128 X;}}\\f0 a\\'82 b\\'ff\\'82\\'a0}")
                                                          << u"a\uFFFD b\uFFFDあ"_s;

    // \u and its fallback.
    QTest::newRow("uc1") << rtf("\\uc1\\u12354?x") << u"あx"_s;
    QTest::newRow("uc2 skips two hex bytes") << rtf("\\uc2\\u12354\\'82\\'a0x") << u"あx"_s;
    QTest::newRow("uc0 skips nothing") << rtf("\\uc0\\u12354 x") << u"あx"_s;
    QTest::newRow("default uc is 1") << rtf("\\u12354\\'3fx") << u"あx"_s;
    QTest::newRow("escaped brace counts as one") << rtf("\\u12354\\{x") << u"あx"_s;
    // A negative N is taken as N + 65536: -3 gives U+FFFD, and -25896 gives 39640 = U+9AD8.
    QTest::newRow("negative N") << rtf("\\u-3?") << u"\uFFFD"_s;
    QTest::newRow("negative N, CJK") << rtf("\\u-25896?") << u"高"_s;
    // -10179 + 65536 = 0xD83D and -8704 + 65536 = 0xDE00 form one surrogate pair; a high surrogate
    // with no low one after it becomes U+FFFD.
    QTest::newRow("surrogate pair") << rtf("\\u-10179?\\u-8704?!") << u"😀!"_s;
    QTest::newRow("lone high surrogate") << rtf("\\u-10179?x") << u"\uFFFDx"_s;
    // Inside the group uc2 skips both '?'; after the group uc1 applies again and skips only one,
    // so a single '?' is left.
    QTest::newRow("uc restored after a group") << rtf("{\\uc2 \\u12354??}\\u12354??") << u"ああ?"_s;

    // Destinations.
    QTest::newRow("unknown ignorable destination") << rtf("a{\\*\\unknown b{c}d}e") << u"ae"_s;
    QTest::newRow("binary with braces inside skipped") << rtf("a{\\*\\blob\\bin6 }{x}{ b}c") << u"ac"_s;
    QTest::newRow("binary in the body skipped") << rtf("a\\bin3 }}}b") << u"ab"_s;
    QTest::newRow("upr read once, Unicode preferred")
        << rtf("a{\\upr{\\'3f\\'3f}{\\*\\ud{\\u12354?\\u12356?}}}b") << u"aあいb"_s;
    QTest::newRow("tables and info not text")
        << QByteArray("{\\rtf1{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red1\\green2\\blue3;}{\\stylesheet{\\s0 Normal;}}"
                      "{\\info{\\title T}{\\author A}}{\\*\\listtable{\\list x}}{\\listoverridetable y}{\\*\\rsidtbl \\rsid1}"
                      "{\\*\\themedata 504b}{\\*\\colorschememapping 3c3f}{\\*\\latentstyles z}{\\*\\datastore 0105}"
                      "{\\*\\xmlnstbl {\\xmlns1 http://x}}{\\header h}{\\footerr f}body}")
        << u"body"_s;
    QTest::newRow("picture and object skipped") << rtf("a{\\pict\\pngblip 89504e47}{\\object{\\*\\objdata 01}{\\result x}}b") << u"ab"_s;
    QTest::newRow("footnote skipped") << rtf("a{\\super\\chftn{\\footnote\\pard note}}b") << u"ab"_s;
    QTest::newRow("field: result only") << rtf("{\\field{\\*\\fldinst{HYPERLINK \"http://x/\"}}{\\fldrslt{\\ul link}}}")
                                        << u"link"_s;
    QTest::newRow("hidden text skipped") << rtf("a{\\v hidden}b\\v c\\v0 d") << u"abd"_s;
    QTest::newRow("list text skipped") << rtf("{\\pntext\\f0 1.\\tab}{\\*\\pn\\pnlvlbody}item") << u"item"_s;

    // Paragraphs and special characters.
    QTest::newRow("final par ends the last paragraph") << rtf("a\\par b\\par ") << u"a\nb"_s;
    QTest::newRow("empty paragraphs kept") << rtf("a\\par\\par b") << u"a\n\nb"_s;
    QTest::newRow("line, tab, specials") << rtf("a\\line b\\tab c\\emdash\\lquote q\\rquote") << u"a\nb\tc—‘q’"_s;
    QTest::newRow("table row as one line") << rtf("\\trowd\\cellx1\\cellx2 \\pard\\intbl a\\cell b\\cell\\row after") << u"a\tb\nafter"_s;
    // Leading whitespace before the document is allowed, and nothing after its closing brace is
    // read.
    QTest::newRow("nothing read after the document") << QByteArray("  \r\n{\\rtf1 a}b") << u"a"_s;
    // A document cut off before its closing braces still gives all the text read up to that point.
    QTest::newRow("truncated document") << QByteArray("{\\rtf1 a{\\b b") << u"ab"_s;
}

void TstRtf::text()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QString, expected);
    QCOMPARE(Rtf::plainText(rtf), expected);
    QTextDocument doc;
    QVERIFY(Rtf::read(rtf, &doc));
    QCOMPARE(doc.toPlainText(), expected);
}

// \plain resets character formatting to the default font at 12pt, while \pard leaves it alone.
// \cf0 means the automatic colour, so no foreground is set; an index past the colour table (\cf9)
// also sets none. \highlight uses the colour table for the background. \fs40 is 20pt.
void TstRtf::formatting_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("expected");
    QTest::newRow("groups restore character formatting") << rtf("a{\\b\\i b{\\ul c}d}e")
                                                          << u"a[Arial,12pt]b[Arial,12pt,b,i]c[Arial,12pt,b,i,u]d[Arial,12pt,b,i]e[Arial,12pt]"_s;
    QTest::newRow("switches off") << rtf("\\b\\i\\ul\\strike a\\b0\\i0\\ulnone\\strike0 b\\ulw c\\ul0 d\\uldb e")
                                  << u"a[Arial,12pt,b,i,u,s]b[Arial,12pt]c[Arial,12pt,u]d[Arial,12pt]e[Arial,12pt,u]"_s;
    QTest::newRow("plain resets, pard keeps") << rtf("\\b\\fs40 a\\pard b\\plain c") << u"ab[Arial,20pt,b]c[Arial,12pt]"_s;
    QTest::newRow("colours, auto colour, highlight")
        << rtf("{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}\\cf1 r\\cf0 a\\cf2\\highlight1 b\\cf9 c")
        << u"r[Arial,12pt,fg=#ff0000]a[Arial,12pt]b[Arial,12pt,fg=#0000ff,bg=#ff0000]c[Arial,12pt,bg=#ff0000]"_s;
    // \deff1 makes f1 the default, so text before any \f and text after \plain use Arial; the
    // \falt name inside the entry is not part of the family.
    QTest::newRow("fonts by number") << QByteArray("{\\rtf1\\deff1{\\fonttbl{\\f0\\froman Times New Roman;}{\\f1\\fswiss\\fcharset0 "
                                                   "Arial{\\*\\falt Helvetica};}}a\\f0 b\\plain c}")
                                     << u"a[Arial,12pt]b[Times New Roman,12pt]c[Arial,12pt]"_s;
    // Font entries are also accepted without their own braces, each ending at its ';'.
    QTest::newRow("font table without groups") << QByteArray("{\\rtf1{\\fonttbl\\f0\\fswiss Arial;\\f1\\fmodern Courier New;}\\f1 x}")
                                               << u"x[Courier New,12pt]"_s;
    // LibreOffice gives Japanese text its bold and size only as \ab and \afs after \dbch.
    QTest::newRow("double-byte text's own properties")
        << rtf("{\\hich\\af0\\loch\\f0\\dbch\\afs40\\ab\\dbch \\u22826\\'3f}{\\rtlch\\af0\\afs40\\ab\\ai \\ltrch x}")
        << u"太[Arial,20pt,b]x[Arial,12pt]"_s;
    QTest::newRow("alignment per paragraph") << rtf("\\qc a\\par\\pard b\\par\\qr c")
                                             << u"<c>a[Arial,12pt]\nb[Arial,12pt]\n<r>c[Arial,12pt]"_s;
    QTest::newRow("hyperlink") << rtf("{\\field{\\*\\fldinst HYPERLINK \"https://example.com/\"}{\\fldrslt see}} after")
                               << u"see[Arial,12pt,href=https://example.com/] after[Arial,12pt]"_s;
}

void TstRtf::formatting()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QString, expected);
    QTextDocument doc;
    QVERIFY(Rtf::read(rtf, &doc));
    QCOMPARE(describe(doc), expected);
}

void TstRtf::deepNesting()
{
    // Far past the depth bound: no stack overflow, the nested text is left
    // out and what follows the nesting is read with the outer formatting.
    QByteArray deep = "{\\rtf1 a{\\b ";
    deep += QByteArray(100000, '{') + "lost" + QByteArray(100000, '}');
    deep += "b}c}";
    QCOMPARE(Rtf::plainText(deep), u"abc"_s);
    QTextDocument doc;
    QVERIFY(Rtf::read(deep, &doc));
    QCOMPARE(describe(doc), u"a[%1,12pt]b[%1,12pt,b]c[%1,12pt]"_s.arg(doc.defaultFont().family()));
    // Within the bound nesting is read as usual.
    const QByteArray nested = "{\\rtf1 " + QByteArray(500, '{') + "kept" + QByteArray(500, '}') + "}";
    QCOMPARE(Rtf::plainText(nested), u"kept"_s);
}

// The document has every attribute describe() reports, along with text the writer must escape:
// braces, backslashes, a tab, CJK, a surrogate pair, a no-break space, U+2028 and a font name
// containing ';', braces and a backslash. It is then written, read back and compared in block
// count, text and formatting.
void TstRtf::roundTrip()
{
    QTextDocument doc;
    doc.setDefaultFont(QFont(u"DejaVu Sans"_s, 11));
    QTextCursor c(&doc);
    c.insertText(u"Plain {braces} \\back\\slash\\ and\ttab; "_s);
    QTextCharFormat f;
    f.setFontWeight(QFont::Bold);
    c.insertText(u"太字"_s, f);
    f = {};
    f.setFontItalic(true);
    c.insertText(u"斜体"_s, f);
    f = {};
    f.setFontUnderline(true);
    c.insertText(u"下線"_s, f);
    f = {};
    f.setFontStrikeOut(true);
    c.insertText(u"消"_s, f);
    f = {};
    f.setFontPointSize(20.5);
    c.insertText(u"big"_s, f);
    f = {};
    f.setForeground(QColor(0x12, 0x34, 0x56));
    f.setBackground(Qt::yellow);
    c.insertText(u"colour"_s, f);
    f = {};
    f.setFontFamilies({u"メイリオ"_s});
    c.insertText(u"Meiryo"_s, f);
    f = {};
    f.setFontFamilies({u"Font; {odd}\\"_s});
    c.insertText(u"odd"_s, f);
    f = {};
    f.setFontFamilies({u"맑은 고딕"_s});
    c.insertText(u"Korean"_s, f);
    // An empty character format on the new block keeps the Korean font of the previous run from
    // carrying over to the next line.
    c.insertBlock(QTextBlockFormat(), QTextCharFormat());
    c.insertText(u"emoji 😀 日本語 ½ € \u00A0end"_s, QTextCharFormat());
    // An empty block, so an empty paragraph must survive the round trip too.
    c.insertBlock();
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    c.insertBlock(centred);
    c.insertText(u"line one\u2028line two"_s);
    c.insertBlock(QTextBlockFormat());
    f = {};
    f.setAnchor(true);
    f.setAnchorHref(u"https://example.com/a?b=1"_s);
    c.insertText(u"link"_s, f);
    c.insertBlock(QTextBlockFormat(), QTextCharFormat());

    const QByteArray out = Rtf::write(doc);
    QVERIFY(Rtf::looksLikeRtf(out));
    // Every byte must be below 0x80: non-ASCII text and font names have to leave the writer as
    // escapes.
    QVERIFY2(std::all_of(out.begin(), out.end(), [](char b) { return uchar(b) < 0x80; }), out.constData());
    QTextDocument back;
    QVERIFY(Rtf::read(out, &back));
    QCOMPARE(back.blockCount(), doc.blockCount());
    QCOMPARE(back.toPlainText(), doc.toPlainText());
    QCOMPARE(describe(back), describe(doc));
    // toPlainText() turns no-break spaces into spaces.
    QCOMPARE(Rtf::plainText(out).replace(QChar(0x00A0), u' '), doc.toPlainText());
}

// Bytes that are not RTF are decoded as text: a BOM decides UTF-8 or UTF-16, and other rows cover
// plain UTF-8 and Shift_JIS. Bytes that are neither come back with U+FFFD. A "{\rtf" that comes
// after other text does not make the input RTF.
void TstRtf::notRtf_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");
    QTest::newRow("UTF-8") << QByteArray("héllo\n日本") << u"héllo\n日本"_s;
    QTest::newRow("UTF-8 with BOM") << QByteArray("\xEF\xBB\xBFhi") << u"hi"_s;
    QTest::newRow("UTF-16LE with BOM") << QByteArray("\xFF\xFEh\0\xE5\x65\n\0", 8) << u"h日\n"_s;
    QTest::newRow("UTF-16BE with BOM") << QByteArray("\xFE\xFF\0h\x65\xE5", 6) << u"h日"_s;
    QTest::newRow("Shift_JIS") << QByteArray("\x93\xfa\x96\x7b\x8c\xea") << u"日本語"_s;
    QTest::newRow("neither UTF-8 nor Shift_JIS") << QByteArray("a\xFF") << u"a\uFFFD"_s;
    QTest::newRow("rtf word elsewhere") << QByteArray("x {\\rtf1 y}") << u"x {\\rtf1 y}"_s;
}

// read() must refuse the bytes and leave the document as it was; loadInto() replaces it with the
// decoded text, the same text plainText() gives.
void TstRtf::notRtf()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    QVERIFY(!Rtf::looksLikeRtf(bytes));
    QTextDocument doc;
    doc.setPlainText(u"before"_s);
    QVERIFY(!Rtf::read(bytes, &doc));
    QCOMPARE(doc.toPlainText(), u"before"_s);
    Rtf::loadInto(&doc, bytes);
    QCOMPARE(doc.toPlainText(), expected);
    QCOMPARE(Rtf::plainText(bytes), expected);
}

// Skipped when soffice is not on the PATH. A separate profile inside the temporary directory keeps
// the conversion away from any user profile. The written file is converted to UTF-8 text within
// 240 seconds; if no text file appears, soffice's error output is shown.
void TstRtf::libreOfficeOpensOurs()
{
    const QString soffice = QStandardPaths::findExecutable(u"soffice"_s);
    if (soffice.isEmpty())
        QSKIP("soffice (LibreOffice) is not installed");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QTextDocument doc;
    QTextCursor c(&doc);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    c.insertText(u"こんにちは "_s);
    c.insertText(u"世界"_s, bold);
    c.insertText(u" {x}\\y\tz"_s);
    c.insertBlock();
    c.insertText(u"emoji 😀 end"_s);
    QFile file(dir.filePath(u"body.rtf"_s));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(Rtf::write(doc));
    file.close();
    QProcess p;
    p.start(soffice, {u"-env:UserInstallation=file://"_s + dir.filePath(u"profile"_s), u"--headless"_s,
                      u"--convert-to"_s, u"txt:Text (encoded):UTF8"_s, u"--outdir"_s, dir.path(), file.fileName()});
    QVERIFY(p.waitForFinished(240000));
    QFile txt(dir.filePath(u"body.txt"_s));
    QVERIFY2(txt.open(QIODevice::ReadOnly), p.readAllStandardError().constData());
    QString text = QString::fromUtf8(txt.readAll());
    // LibreOffice's output may start with a BOM and use CRLF line ends; both are removed so only
    // the text itself is compared.
    text.remove(QChar(0xFEFF));
    text.replace(u"\r\n"_s, u"\n"_s);
    QCOMPARE(text.trimmed(), u"こんにちは 世界 {x}\\y\tz\nemoji 😀 end"_s);
}

QTEST_MAIN(TstRtf)
#include "tst_rtf.moc"
