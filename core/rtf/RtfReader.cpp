/*
 * Reads RTF into a plain model. BodyReader pulls tokens from RtfTokenizer and keeps one GroupState
 * per open group: each '{' pushes a copy of its parent and each '}' pops it, so formatting and
 * destination end with their group. Text bytes collect in m_pending until a non-literal token
 * flushes them; they are then decoded in the code page of the font in effect and appended as runs
 * of equal formatting to the last paragraph. Font and colour tables fill Body as they are met.
 * Only after the whole Body is built do readInto() and plainText() turn it into QTextDocument
 * blocks or a string.
 */
#include "RtfReader.h"

#include "RtfCodePage.h"
#include "RtfDocument.h"
#include "RtfTokenizer.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <string_view>
#include <unordered_map>

namespace Rtf {
namespace {

// Deeper groups than this are left out whole: real documents nest a few dozen
// levels, and a bound keeps hostile input from growing the group stack.
constexpr int kMaxDepth = 1000;
// Font and colour tables larger than this are hostile; later entries are ignored.
constexpr int kMaxTableEntries = 65536;
constexpr int kDefaultHalfPoints = 24;   // RTF's default size, 12 pt

// ---------------------------------------------------------------- the model read

struct CharState
{
    int font = -1;   // font table number; -1: the document's default font
    int halfPoints = kDefaultHalfPoints;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    bool hidden = false;   // \v: not shown, so not read
    int color = 0;       // colour table index; 0: automatic
    int highlight = 0;   // colour table index; 0: none
    bool doubleByte = false;   // after \dbch: \af \afs \ab \ai describe the text
    QString href;        // inside a HYPERLINK field's result

    // Used by appendRun to merge neighbouring text. href is compared too, so a run ends where a
    // link begins or ends.
    bool operator==(const CharState &) const = default;
};

// A stretch of text with one formatting.
struct Run
{
    CharState chars;
    QString text;
};

// Alignment and mark are set only when the paragraph ends, from the group state current at that
// point.
struct Paragraph
{
    Qt::Alignment alignment = Qt::AlignLeft;
    CharState mark;   // the paragraph mark's formatting: what an empty line is sized by
    QList<Run> runs;
};

// One font table entry, filled in by \f, \fcharset, \cpg and name text.
struct Font
{
    QString name;
    int codePage = 0;     // 0: the document's ANSI code page
    bool named = false;   // its name ended with ';'
};

// The body starts with one empty paragraph, so text always has a last paragraph to append to.
// Colour index 0 is the table's first entry, which charFormat never applies.
struct Body
{
    QList<Paragraph> paragraphs{Paragraph()};
    QHash<int, Font> fonts;
    QList<QColor> colors;   // an invalid colour is "automatic"
    int defaultFont = 0;
};

// A child group copies its parent's destination, so a Skip group leaves out everything nested in
// it.
enum class Dest : quint8 {
    Text,          // the body
    Skip,          // not text: left out
    FontTable,
    ColorTable,
    FieldInstruction,
};

// The per-group state that '{' copies from the parent and '}' discards.
struct GroupState
{
    CharState chars;
    Qt::Alignment alignment = Qt::AlignLeft;
    Dest dest = Dest::Text;
    int uc = 1;               // fallback characters after \u
    bool upr = false;         // {\upr{ANSI}{\*\ud{Unicode}}}: subgroups are alternatives
    bool uprChoice = false;   // a subgroup of \upr, skipped unless it is the \ud one
    bool field = false;       // a {\field …} group: its instruction may link its result
};

// The control words the reader acts on.
enum class Kw : quint8 {
    Unknown, SkipDestination, Character,
    Uc, Upr, U, FontTable, ColorTable, AnsiCpg, Mac, Pc, Pca, Deff, Field, FldInst,
    Plain, Loch, Hich, Dbch, F, Af, Fs, Afs, B, Ab, I, Ai, UlNone, Strike, Hidden, Cf, Highlight,
    Par, Sect, Cell, Row, Pard, Ql, Qc, Qr, Qj, Red, Green, Blue, FCharset, Cpg,
};

struct Keyword
{
    Kw kind = Kw::Unknown;
    char16_t ch = 0;   // Kw::Character: the character it stands for
};

Keyword keyword(QByteArrayView word)
{
    static const std::unordered_map<std::string_view, Keyword> table = [] {
        std::unordered_map<std::string_view, Keyword> t;
        // Destinations whose content is not text of the body.
        for (const char *name :
             {"aftncn", "aftnsep", "aftnsepc", "annotation", "atnauthor", "atndate", "atnid", "atnref", "author",
              "bkmkend", "bkmkstart", "buptim", "colorschememapping", "comment", "company", "creatim", "datastore",
              "doccomm", "docvar", "fchars", "filetbl", "footer", "footerf", "footerl", "footerr", "footnote", "ftncn",
              "ftnsep", "ftnsepc", "generator", "header", "headerf", "headerl", "headerr", "info", "keywords",
              "latentstyles", "lchars", "listoverridetable", "listtable", "listtext", "mmathPr", "nonshppict",
              "objdata", "object", "operator", "pgdsctbl", "pict", "pntext", "pntxta", "pntxtb", "printim",
              "protusertbl", "revtbl", "revtim", "rsidtbl", "shp", "stylesheet", "subject", "tc", "template",
              "themedata", "title", "txe", "userprops", "xe", "xmlnstbl"})
            t[name] = {Kw::SkipDestination};
        // \line stands for U+2028. bodyText keeps it, and plainText turns it into '\n'.
        const struct
        {
            const char *name;
            char16_t ch;
        } chars[] = {
            {"bullet", 0x2022}, {"emdash", 0x2014}, {"emspace", 0x2003}, {"endash", 0x2013},
            {"enspace", 0x2002}, {"ldblquote", 0x201C}, {"line", 0x2028}, {"lquote", 0x2018},
            {"qmspace", 0x2005}, {"rdblquote", 0x201D}, {"rquote", 0x2019}, {"tab", u'\t'},
        };
        for (const auto &c : chars)
            t[c.name] = {Kw::Character, c.ch};
        const struct
        {
            const char *name;
            Kw kind;
        } words[] = {
            {"uc", Kw::Uc}, {"upr", Kw::Upr}, {"u", Kw::U}, {"fonttbl", Kw::FontTable}, {"colortbl", Kw::ColorTable},
            {"ansicpg", Kw::AnsiCpg}, {"mac", Kw::Mac}, {"pc", Kw::Pc}, {"pca", Kw::Pca}, {"deff", Kw::Deff},
            {"field", Kw::Field}, {"fldinst", Kw::FldInst}, {"plain", Kw::Plain}, {"loch", Kw::Loch},
            {"hich", Kw::Hich}, {"dbch", Kw::Dbch}, {"f", Kw::F}, {"af", Kw::Af}, {"fs", Kw::Fs}, {"afs", Kw::Afs},
            {"b", Kw::B}, {"ab", Kw::Ab}, {"i", Kw::I}, {"ai", Kw::Ai}, {"ulnone", Kw::UlNone},
            {"strike", Kw::Strike}, {"striked", Kw::Strike}, {"v", Kw::Hidden}, {"cf", Kw::Cf}, {"highlight", Kw::Highlight},
            {"cb", Kw::Highlight}, {"par", Kw::Par}, {"page", Kw::Par}, {"sect", Kw::Sect}, {"cell", Kw::Cell},
            {"row", Kw::Row}, {"pard", Kw::Pard}, {"ql", Kw::Ql}, {"qc", Kw::Qc}, {"qr", Kw::Qr}, {"qj", Kw::Qj},
            {"red", Kw::Red}, {"green", Kw::Green}, {"blue", Kw::Blue}, {"fcharset", Kw::FCharset}, {"cpg", Kw::Cpg},
        };
        // The later tables overwrite same-named entries of the earlier ones, so these assignments
        // take precedence.
        for (const auto &w : words)
            t[w.name] = {w.kind};
        return t;
    }();
    const auto it = table.find(std::string_view(word.data(), size_t(word.size())));
    return it == table.end() ? Keyword() : it->second;
}

// The link a field instruction makes: HYPERLINK "url" or HYPERLINK \l "anchor".
QString hyperlinkTarget(const QString &instruction)
{
    // Example: ' HYPERLINK \l "Intro" ' is trimmed; the \l switch sets the '#' prefix and is
    // dropped; the quotes are removed. The result is "#Intro".
    QString rest = instruction.trimmed();
    if (!rest.startsWith(QLatin1String("HYPERLINK"), Qt::CaseInsensitive))
        return {};
    // Drops the nine letters of HYPERLINK.
    rest = rest.mid(9).trimmed();
    QString prefix;
    while (rest.startsWith(u'\\')) {
        if (rest.startsWith(QLatin1String("\\l")))
            prefix = QStringLiteral("#");
        const qsizetype space = rest.indexOf(u' ');
        // Each switch is dropped up to the next space. A switch with nothing after it empties
        // rest, and the result is then empty.
        rest = space < 0 ? QString() : rest.mid(space + 1).trimmed();
    }
    if (rest.startsWith(u'"')) {
        const qsizetype close = rest.indexOf(u'"', 1);
        // A target with no closing quote runs to the end of the instruction.
        rest = rest.mid(1, close < 0 ? -1 : close - 1);
    } else {
        // An unquoted target ends at the first space.
        rest = rest.section(u' ', 0, 0);
    }
    return rest.isEmpty() ? QString() : prefix + rest;
}

// Text as a paragraph holds it: control characters other than tab are no
// text in RTF, an object placeholder has no object here, U+FDD0/U+FDD1 are
// QTextDocument's own frame marks, and a paragraph separator inside a
// paragraph can only be a line break.
bool isOdd(QChar c)
{
    // Odd characters are dropped, except U+2029, which bodyText turns into U+2028.
    const char16_t u = c.unicode();
    return (u < 0x20 && u != u'\t') || u == 0xFFFC || u == 0x2029 || u == 0xFDD0 || u == 0xFDD1;
}

bool needsCleaning(QStringView s)
{
    // A quick scan, so that ordinary text goes into a run without a cleaned copy.
    return std::any_of(s.begin(), s.end(), isOdd);
}

QString bodyText(QStringView s)
{
    QString out;
    out.reserve(s.size());
    for (const QChar c : s) {
        if (c.unicode() == 0x2029)
            out += QChar(0x2028);
        else if (!isOdd(c))
            out += c;
    }
    return out;
}

class BodyReader
{
public:
    // The bytes must outlive the reader.
    explicit BodyReader(QByteArrayView bytes) : m_tokens(bytes) {}

    Body read()
    {
        // The body starts without any groups opened; reading begins with the document group.
        m_stack.reserve(64);
        // The document is the first group; what follows it is not read.
        if (m_tokens.next().type != RtfToken::GroupStart)
            return std::move(m_body);
        m_stack.append(GroupState());
        // groupOpened is true only for the token right after a '{'. atGroupStart keeps that for
        // the current token, so \* counts only as a group's first token.
        bool groupOpened = true;
        bool destinationNext = false;
        // Counts groups open inside the one that passed kMaxDepth. That group is never pushed, so
        // every token is dropped until the count is back to zero. Example: '{' at the limit sets
        // 1, an inner '{' makes 2, and two '}' bring it to 0.
        int tooDeep = 0;
        for (RtfToken t = m_tokens.next(); t.type != RtfToken::End; t = m_tokens.next()) {
            const bool atGroupStart = groupOpened;
            groupOpened = false;
            if (tooDeep > 0) {
                if (t.type == RtfToken::GroupStart)
                    ++tooDeep;
                else if (t.type == RtfToken::GroupEnd)
                    --tooDeep;
                continue;
            }
            const bool literal = t.type == RtfToken::Text || t.type == RtfToken::HexByte ||
                                 (t.type == RtfToken::ControlSymbol && isEscape(t.symbol));
            if (!literal)
                flush();
            // The '}' that closes the document group stops reading. Anything after it is ignored.
            if (t.type == RtfToken::GroupEnd && m_stack.size() == 1)
                break;
            // Handles the token after \*. A control word is passed to ignorableDestination.
            // Anything else skips the group and is then handled in the normal way.
            if (destinationNext) {
                destinationNext = false;
                if (t.type == RtfToken::ControlWord) {
                    ignorableDestination(t.name);
                    continue;
                }
                top().dest = Dest::Skip;
            }
            switch (t.type) {
            case RtfToken::End:
                break;
            case RtfToken::GroupStart:
                m_skip = 0;
                if (m_stack.size() >= kMaxDepth) {
                    tooDeep = 1;
                    break;
                }
                m_stack.append(m_stack.last());
                top().upr = false;
                top().field = false;
                top().uprChoice = parent().upr;
                if (top().uprChoice)
                    top().dest = Dest::Skip;
                groupOpened = true;
                break;
            case RtfToken::GroupEnd:
                m_skip = 0;
                endGroup();
                break;
            case RtfToken::ControlWord:
                word(t);
                break;
            case RtfToken::ControlSymbol:
                // A '*' that is not first in a group falls through to symbol(), which ignores it.
                if (t.symbol == '*' && atGroupStart)
                    destinationNext = true;
                else if (isEscape(t.symbol))
                    bytes(QByteArrayView(&t.symbol, 1), false);
                else
                    symbol(t.symbol);
                break;
            case RtfToken::HexByte:
                // Passed as a non-plain byte, so a ';' written as \'3b does not end a font name.
                bytes(QByteArrayView(&t.symbol, 1), false);
                break;
            case RtfToken::Text:
                bytes(t.data, true);
                break;
            case RtfToken::Binary:
                if (m_skip > 0)
                    --m_skip;
                break;
            }
        }
        flush();
        // A high surrogate still waiting at the end becomes U+FFFD.
        resolveSurrogate();
        // Every paragraph ends with \par, the last one too: what follows the
        // last \par is a paragraph only when it holds something.
        if (m_body.paragraphs.size() > 1 && m_body.paragraphs.last().runs.isEmpty())
            m_body.paragraphs.removeLast();
        else
            endParagraphProperties();
        return std::move(m_body);
    }

private:
    static bool isEscape(char c) { return c == '\\' || c == '{' || c == '}'; }

    GroupState &top() { return m_stack.last(); }
    GroupState &parent() { return m_stack[m_stack.size() - 2]; }

    void endGroup()
    {
        const GroupState closed = m_stack.takeLast();
        // Fires when the instruction group closes into its field group. The link is set on the
        // field group's characters, so its result group, opened next, copies the href. The link
        // then ends when the field group closes. Groups nested inside the instruction do not
        // trigger this.
        if (closed.dest == Dest::FieldInstruction && top().dest != Dest::FieldInstruction && top().field) {
            // The field's result, a sibling group, takes the link.
            top().chars.href = hyperlinkTarget(m_fieldInstruction);
            m_fieldInstruction.clear();
        }
    }

    // {\*\word …}: read only when we know the word, else left out.
    void ignorableDestination(QByteArrayView word)
    {
        GroupState &s = top();
        if (word == QByteArrayView("ud") && s.uprChoice)
            s.dest = parent().dest;
        else if (word == QByteArrayView("fldinst") && s.dest != Dest::Skip)
            startFieldInstruction();
        else
            s.dest = Dest::Skip;
    }

    void startFieldInstruction()
    {
        top().dest = Dest::FieldInstruction;
        m_fieldInstruction.clear();
    }

    void word(const RtfToken &t)
    {
        GroupState &s = top();
        if (s.dest == Dest::Skip)
            return;
        const Keyword k = keyword(t.name);
        const int n = t.parameter;
        // \b and \b1 turn the property on; \b0 turns it off.
        const bool on = !t.hasParameter || n != 0;
        switch (k.kind) {
        case Kw::Uc:
            s.uc = t.hasParameter ? std::max(n, 0) : 1;
            return;
        case Kw::Upr:
            s.upr = true;
            return;
        default:
            break;
        }
        if (s.dest == Dest::FontTable) {
            fontTableWord(k.kind, t);
            return;
        }
        if (s.dest == Dest::ColorTable) {
            // Only \red, \green and \blue act in the colour table. Each is clamped to 0 … 255 and
            // marks the entry as having a colour.
            int *component = k.kind == Kw::Red ? &m_red : k.kind == Kw::Green ? &m_green : k.kind == Kw::Blue ? &m_blue : nullptr;
            if (component) {
                *component = std::clamp(n, 0, 255);
                m_colorSet = true;
            }
            return;
        }
        switch (k.kind) {
        case Kw::U:
            unicode(n);
            return;
        case Kw::SkipDestination:
            s.dest = Dest::Skip;
            return;
        case Kw::FldInst:
            startFieldInstruction();
            return;
        default:
            break;
        }
        // Formatting, paragraph and table words below act only in the body.
        if (s.dest != Dest::Text)
            return;
        switch (k.kind) {
        // Document properties.
        case Kw::FontTable:
            s.dest = Dest::FontTable;
            // No entry is open until the first \f, so name text before it is dropped.
            m_font = nullptr;
            break;
        case Kw::ColorTable:
            s.dest = Dest::ColorTable;
            m_colorSet = false;
            m_red = m_green = m_blue = 0;
            break;
        case Kw::AnsiCpg:
            // \ansicpg0 or a negative value leaves the code page unchanged.
            if (n > 0)
                m_ansiCodePage = n;
            break;
        case Kw::Mac: m_ansiCodePage = 10000; break;
        case Kw::Pc: m_ansiCodePage = 437; break;
        case Kw::Pca: m_ansiCodePage = 850; break;
        case Kw::Deff: m_body.defaultFont = n; break;
        case Kw::Field: s.field = true; break;
        // Character formatting. After \dbch, \af \afs \ab \ai are how
        // LibreOffice marks Japanese text's font, size, bold and italic.
        case Kw::Plain: {
            // \plain resets formatting, including \dbch and \v, but keeps the link, so a reset
            // inside a hyperlink's result stays linked.
            const QString href = s.chars.href;
            s.chars = CharState();
            s.chars.href = href;
            break;
        }
        case Kw::Loch:
        // \loch and \hich end the \dbch state, after which the \a… words are ignored again.
        case Kw::Hich: s.chars.doubleByte = false; break;
        case Kw::Dbch: s.chars.doubleByte = true; break;
        // The \a words fall through to their plain counterparts, but only after \dbch. Otherwise
        // they are ignored.
        case Kw::Af:
            if (!s.chars.doubleByte)
                break;
            Q_FALLTHROUGH();
        case Kw::F: s.chars.font = n; break;
        case Kw::Afs:
            if (!s.chars.doubleByte)
                break;
            Q_FALLTHROUGH();
        // The value is in half-points: \fs22 becomes 11 pt in charFormat. \fs0 or a negative value
        // restores 24; the value is capped at 3276.
        case Kw::Fs: s.chars.halfPoints = n > 0 ? std::min(n, 3276) : kDefaultHalfPoints; break;
        case Kw::Ab:
            if (!s.chars.doubleByte)
                break;
            Q_FALLTHROUGH();
        case Kw::B: s.chars.bold = on; break;
        case Kw::Ai:
            if (!s.chars.doubleByte)
                break;
            Q_FALLTHROUGH();
        case Kw::I: s.chars.italic = on; break;
        case Kw::UlNone: s.chars.underline = false; break;
        case Kw::Strike: s.chars.strike = on; break;
        case Kw::Hidden: s.chars.hidden = on; break;
        case Kw::Cf: s.chars.color = n; break;
        case Kw::Highlight: s.chars.highlight = n; break;
        // Paragraphs.
        case Kw::Par: endParagraph(); break;
        case Kw::Sect:
            // \sect right after \par adds no blank line.
            if (!m_body.paragraphs.last().runs.isEmpty())
                endParagraph();
            break;
        case Kw::Cell: text(u"\t"); break;
        case Kw::Row: {
            // A table row reads as one line, its cells separated by tabs.
            QList<Run> &runs = m_body.paragraphs.last().runs;
            // Example: cells "a\cell b\cell\row" collect "a\tb\t". The last tab is removed, so the
            // line reads "a\tb".
            if (!runs.isEmpty() && runs.last().text.endsWith(u'\t')) {
                runs.last().text.chop(1);
                if (runs.last().text.isEmpty())
                    runs.removeLast();
            }
            endParagraph();
            break;
        }
        case Kw::Pard:
        // \pard resets only the alignment here.
        case Kw::Ql: s.alignment = Qt::AlignLeft; break;
        case Kw::Qc: s.alignment = Qt::AlignHCenter; break;
        case Kw::Qr: s.alignment = Qt::AlignRight; break;
        case Kw::Qj: s.alignment = Qt::AlignJustify; break;
        case Kw::Character: text(QStringView(&k.ch, 1)); break;
        case Kw::Unknown:
            // \ul, \uld, \ulw, \ulwave…: every kind is an underline here; \ulc is its colour.
            if (t.name.startsWith("ul") && t.name != QByteArrayView("ulc"))
                s.chars.underline = on;
            break;
        default:
            break;
        }
    }

    void fontTableWord(Kw kind, const RtfToken &t)
    {
        // Each \f opens or resets the entry under its number. Once 65536 distinct numbers exist, a
        // new number opens nothing, so its words and name are dropped.
        if (kind == Kw::F) {
            if (m_body.fonts.size() >= kMaxTableEntries && !m_body.fonts.contains(t.parameter)) {
                m_font = nullptr;
                return;
            }
            m_font = &m_body.fonts[t.parameter];
            *m_font = Font();
        } else if (!m_font) {
            return;
        } else if (kind == Kw::FCharset) {
            // Example: \fcharset128 gives code page 932. A later \cpg with a positive value
            // overrides it.
            m_font->codePage = codePageForCharset(t.parameter);
        } else if (kind == Kw::Cpg) {
            if (t.parameter > 0)
                m_font->codePage = t.parameter;
        } else if (kind == Kw::U) {
            unicode(t.parameter);
        }
    }

    void symbol(char c)
    {
        switch (c) {
        case '~':
            // \~ is a no-break space.
            text(u"\u00A0");
            break;
        case '_':
            // \_ is a non-breaking hyphen.
            text(u"\u2011");
            break;
        case '\r':
        case '\n':
            // A backslash before a line break ends a paragraph, like \par, but only in the body.
            if (top().dest == Dest::Text)
                endParagraph();
            break;
        default:
            break;   // \- (optional hyphen), \: and the rest show nothing
        }
    }

    // Bytes of text in the code page in effect: plain (split at ';' inside
    // the tables) or written as \'hh and \\ \{ \}.
    void bytes(QByteArrayView data, bool plain)
    {
        if (m_skip > 0) {
            const qsizetype skipped = std::min<qsizetype>(m_skip, data.size());
            m_skip -= int(skipped);
            data = data.sliced(skipped);
        }
        if (data.isEmpty())
            return;
        switch (top().dest) {
        case Dest::Skip:
            return;
        case Dest::Text:
        case Dest::FieldInstruction:
            // Both kinds of destination collect bytes for flush(), which decodes them and routes
            // the result by destination.
            m_pending += data;
            return;
        case Dest::ColorTable:
            // In the colour table only a plain ';' ends an entry. All other text is ignored.
            if (plain) {
                for (const char c : data)
                    if (c == ';')
                        endColor();
            }
            return;
        case Dest::FontTable:
            // Escaped bytes belong to the font name and never split it.
            if (!plain) {
                m_pending += data;
                return;
            }
            // Example: "\f1\fcharset128 Foo;" makes font 1 with code page 932 and name "Foo". The
            // part before each ';' is flushed while the entry is still open, so it is decoded in
            // that font's code page. After the ';' the name is trimmed and closed.
            for (qsizetype at = 0; at < data.size();) {
                qsizetype semicolon = data.indexOf(';', at);
                if (semicolon < 0)
                    semicolon = data.size();
                m_pending += data.sliced(at, semicolon - at);
                if (semicolon < data.size()) {
                    flush();
                    if (m_font && !m_font->named) {
                        m_font->name = m_font->name.trimmed();
                        m_font->named = true;
                    }
                }
                at = semicolon + 1;
            }
            return;
        }
    }

    void endColor()
    {
        // Example: "\red255\green0\blue0;" appends QColor(255, 0, 0). A bare ";" appends an
        // invalid colour, meaning automatic. Entries past 65536 are dropped, but the components
        // are still reset.
        if (m_body.colors.size() < kMaxTableEntries)
            m_body.colors.append(m_colorSet ? QColor(m_red, m_green, m_blue) : QColor());
        m_colorSet = false;
        m_red = m_green = m_blue = 0;
    }

    void unicode(int n)
    {
        const char16_t unit = char16_t(quint16(n));   // negative: the unit + 65536
        m_skip = top().uc;
        if (QChar::isHighSurrogate(unit)) {
            // An earlier high half that was never matched becomes U+FFFD before the new one waits.
            resolveSurrogate();
            m_highSurrogate = unit;
            return;
        }
        if (QChar::isLowSurrogate(unit)) {
            // A low half joins a waiting high half. A lone low half reads as U+FFFD.
            if (m_highSurrogate) {
                const char16_t pair[2] = {m_highSurrogate, unit};
                m_highSurrogate = 0;
                text(QStringView(pair, 2));
            } else {
                text(u"\uFFFD");
            }
            return;
        }
        text(QStringView(&unit, 1));
    }

    // A high surrogate not followed by its low half stands for nothing readable.
    void resolveSurrogate()
    {
        if (m_highSurrogate) {
            m_highSurrogate = 0;
            text(u"\uFFFD");
        }
    }

    int codePageOf(int fontNumber) const
    {
        const auto font = m_body.fonts.constFind(fontNumber);
        // A font with no code page of its own, or a number missing from the table, uses the
        // document's code page.
        if (font != m_body.fonts.constEnd() && font->codePage > 0)
            return font->codePage;
        return m_ansiCodePage;
    }

    // The pending bytes decoded in the code page of the font they were written in.
    void flush()
    {
        if (m_pending.isEmpty())
            return;
        int codePage = m_ansiCodePage;
        // Inside the font table, the code page is that of the entry being read. Elsewhere it is
        // that of the current font, or of the \deff font when none is set.
        if (top().dest == Dest::FontTable) {
            if (m_font)
                codePage = m_font->codePage > 0 ? m_font->codePage : m_ansiCodePage;
        } else {
            const int font = top().chars.font;
            codePage = codePageOf(font < 0 ? m_body.defaultFont : font);
        }
        QByteArray charset = charsetForCodePage(codePage);
        // The fallback order is the font's charset, then the document's, then CP1252.
        if (charset.isEmpty())
            charset = charsetForCodePage(m_ansiCodePage);
        if (charset.isEmpty())
            charset = "CP1252";
        // All-ASCII bytes skip iconv and go through Latin-1 into m_decoded, whose allocation is
        // reused.
        if (std::all_of(m_pending.cbegin(), m_pending.cend(), [](char c) { return uchar(c) < 0x80; })) {
            // The common case, into a buffer that stays allocated.
            m_decoded.resize(0);
            m_decoded.append(QLatin1StringView(m_pending));
        } else {
            m_decoded = decodeBytes(m_pending, charset);
        }
        m_pending.resize(0);
        text(m_decoded);
    }

    void text(QStringView s)
    {
        // A high surrogate followed by anything but its low half becomes U+FFFD ahead of that
        // text.
        if (m_highSurrogate)
            resolveSurrogate();
        GroupState &g = top();
        switch (g.dest) {
        case Dest::Text: {
            // Text under \v is dropped, not kept as hidden text.
            if (g.chars.hidden)
                break;
            if (needsCleaning(s)) {
                const QString clean = bodyText(s);
                if (!clean.isEmpty())
                    appendRun(g.chars, clean);
            } else if (!s.isEmpty()) {
                appendRun(g.chars, s);
            }
            break;
        }
        case Dest::FontTable:
            // A font's name takes text only until its ';'.
            if (m_font && !m_font->named)
                m_font->name += s;
            break;
        case Dest::FieldInstruction:
            m_fieldInstruction += s;
            break;
        case Dest::Skip:
        case Dest::ColorTable:
            break;
        }
    }

    void appendRun(const CharState &chars, QStringView s)
    {
        QList<Run> &runs = m_body.paragraphs.last().runs;
        // Text with the same formatting as the last run extends that run, so runs split only where
        // formatting changes.
        if (!runs.isEmpty() && runs.last().chars == chars)
            runs.last().text += s;
        else
            runs.append(Run{chars, s.toString()});
    }

    void endParagraphProperties()
    {
        Paragraph &p = m_body.paragraphs.last();
        // Taken from the state when the paragraph ends, so a \qc given anywhere before \par
        // centres the whole paragraph. The mark drops the link, so an empty line is never an
        // anchor.
        p.alignment = top().alignment;
        p.mark = top().chars;
        p.mark.href.clear();
    }

    void endParagraph()
    {
        // A dangling high half becomes U+FFFD inside the paragraph it was written in.
        resolveSurrogate();
        endParagraphProperties();
        m_body.paragraphs.append(Paragraph());
    }

    RtfTokenizer m_tokens;
    QList<GroupState> m_stack;
    Body m_body;
    QByteArray m_pending;            // text bytes not yet decoded
    // Reused by flush() for each decode.
    QString m_decoded;
    // Stays 1252 unless \ansicpg, \mac, \pc or \pca sets it.
    int m_ansiCodePage = 1252;
    int m_skip = 0;                  // fallback characters still to skip after \u
    char16_t m_highSurrogate = 0;    // the first half of a pair, waiting for the second
    Font *m_font = nullptr;          // the font table entry being read
    bool m_colorSet = false;
    int m_red = 0, m_green = 0, m_blue = 0;
    QString m_fieldInstruction;
};

QTextCharFormat charFormat(const CharState &c, const Body &body)
{
    QTextCharFormat f;
    // Font -1 means the \deff font. A number with no entry, or one with an empty name, sets no
    // family.
    const auto font = body.fonts.constFind(c.font < 0 ? body.defaultFont : c.font);
    if (font != body.fonts.constEnd() && !font->name.isEmpty())
        f.setFontFamilies({font->name});
    // Example: 24 half-points give 12 pt.
    f.setFontPointSize(c.halfPoints / 2.0);
    f.setFontWeight(c.bold ? QFont::Bold : QFont::Normal);
    f.setFontItalic(c.italic);
    f.setFontUnderline(c.underline);
    f.setFontStrikeOut(c.strike);
    // Index 0 is the automatic colour and is never applied. Out-of-range and invalid entries are
    // ignored as well.
    if (c.color > 0 && c.color < body.colors.size() && body.colors.at(c.color).isValid())
        f.setForeground(body.colors.at(c.color));
    if (c.highlight > 0 && c.highlight < body.colors.size() && body.colors.at(c.highlight).isValid())
        f.setBackground(body.colors.at(c.highlight));
    if (!c.href.isEmpty()) {
        f.setAnchor(true);
        f.setAnchorHref(c.href);
    }
    return f;
}

} // namespace
} // namespace Rtf

void RtfReader::readInto(QTextDocument *doc) const
{
    using namespace Rtf;
    // The whole body is read before the document is touched.
    const Body body = BodyReader(m_rtf).read();
    const bool undo = doc->isUndoRedoEnabled();
    doc->setUndoRedoEnabled(false);   // a load is not an edit to undo
    // clear() leaves one empty block. The first paragraph formats that block instead of inserting
    // one, so there is no leading empty line.
    doc->clear();
    QTextCursor cursor(doc);
    for (qsizetype i = 0; i < body.paragraphs.size(); ++i) {
        const Paragraph &p = body.paragraphs.at(i);
        QTextBlockFormat block;
        block.setAlignment(p.alignment);
        const QTextCharFormat mark = charFormat(p.mark, body);
        if (i == 0) {
            cursor.setBlockFormat(block);
            cursor.setBlockCharFormat(mark);
        } else {
            // The paragraph's mark format becomes the block's character format, which sizes an
            // empty line.
            cursor.insertBlock(block, mark);
        }
        for (const Run &run : p.runs)
            cursor.insertText(run.text, charFormat(run.chars, body));
    }
    // Restores the document's previous undo setting.
    doc->setUndoRedoEnabled(undo);
}

QString RtfReader::plainText() const
{
    using namespace Rtf;
    const Body body = BodyReader(m_rtf).read();
    QString out;
    for (qsizetype i = 0; i < body.paragraphs.size(); ++i) {
        if (i > 0)
            out += u'\n';
        for (const Run &run : body.paragraphs.at(i).runs)
            out += run.text;
    }
    // Example: paragraphs "a" U+2028 "b" and "c" give "a\nb\nc". \line and in-paragraph U+2029
    // both end up as '\n'.
    out.replace(QChar(0x2028), u'\n');
    return out;
}
