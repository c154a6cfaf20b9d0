/*
 * Unpacks an Outlook compressed RTF body, then reads either the HTML it encapsulates or its plain
 * text. decompress checks the 16-byte header and then either copies a stored body or replays the
 * LZ stream through a 4096-byte ring dictionary seeded with kPrebuffer. Its output is capped by
 * the header's raw size, by 64 MB and by how far the input could grow. htmlFrom and textFrom each
 * build a Reader over the RTF and run it once in one mode. The Reader walks the tokens, keeps a
 * stack of group states, and buffers bytes until it knows the code page in effect.
 */
#include "RtfCompressed.h"

#include "RtfDocument.h"
#include "RtfTokenizer.h"
#include "TTnefEncoding.h"

#include <QHash>
#include <QList>
#include <QtEndian>

#include <optional>

namespace Rtf {

namespace {

// Seeds the dictionary before any data is read: back-references may point into it, and its length
// is where the first decoded byte is written.
const char kPrebuffer[] =
    "{\\rtf1\\ansi\\mac\\deff0\\deftab720{\\fonttbl;}{\\f0\\fnil \\froman \\fswiss \\fmodern \\fscript \\fdecor MS Sans "
    "SerifSymbolArialTimes New RomanCourier{\\colortbl\\red0\\green0\\blue0\r\n\\par "
    "\\pard\\plain\\f0\\fs20\\b\\i\\u\\tab\\tx";
constexpr qsizetype kMaxOutput = 64 * 1024 * 1024;

} // namespace

// Returns nullopt only for a short header or an unknown type; a stream that runs out early, or
// reaches its end marker, returns what was decoded so far.
std::optional<QByteArray> decompress(const QByteArray &in)
{
    // The header takes 16 bytes, of which the first three little-endian 32-bit words are read.
    if (in.size() < 16)
        return std::nullopt;
    const quint32 compSize = qFromLittleEndian<quint32>(in.constData());
    const quint32 rawSize = qFromLittleEndian<quint32>(in.constData() + 4);
    const quint32 type = qFromLittleEndian<quint32>(in.constData() + 8);
    // compSize counts the bytes after its own 4-byte field, so the stream ends at compSize + 4. A
    // shorter buffer ends it sooner, and a header that claims more is never read past the buffer.
    const qsizetype end = std::min<qsizetype>(in.size(), qsizetype(compSize) + 4);
    // A token of 2 bytes gives at most 17: no stream grows more than ninefold.
    const qsizetype limit = std::min({qsizetype(rawSize), kMaxOutput, 9 * end + 4096});
    // A stored body is the bytes after the header, cut to limit: with rawSize 10 and 30 bytes of
    // input, 10 bytes come back.
    if (type == 0x414C454D)   // "MELA": stored as it is
        return in.mid(16, std::min<qsizetype>(limit, in.size() - 16));
    if (type != 0x75465A4C)   // "LZFu"
        return std::nullopt;
    // Ring dictionary: every output byte is also written at wpos, which wraps at 4096, so
    // back-references read recent output.
    unsigned char dict[4096];
    const qsizetype pre = qsizetype(sizeof kPrebuffer) - 1;
    memcpy(dict, kPrebuffer, size_t(pre));
    memset(dict + pre, 0, size_t(4096 - pre));
    int wpos = int(pre);
    QByteArray out;
    qsizetype at = 16;
    // Each control byte rules the next eight items, lowest bit first: a clear bit is one literal
    // byte, a set bit is a two-byte big-endian reference.
    while (at < end) {
        const quint8 control = quint8(in[at++]);
        for (int bit = 0; bit < 8; ++bit) {
            if (at >= end)
                return out;
            if (!(control & (1 << bit))) {
                const char c = in[at++];
                out += c;
                dict[wpos] = uchar(c);
                wpos = (wpos + 1) % 4096;
            } else {
                if (at + 1 >= end)
                    return out;
                const quint16 token = quint16((quint8(in[at]) << 8) | quint8(in[at + 1]));
                at += 2;
                // Token 0x0123 gives offset 0x012 (18) and length 3 + 2 = 5, copying dict[18..22].
                // The copy writes as it reads, so a reference that overlaps wpos repeats bytes it
                // has just written.
                const int offset = token >> 4;
                const int length = (token & 0xF) + 2;
                if (offset == wpos)
                    return out;   // the end marker
                for (int i = 0; i < length; ++i) {
                    const uchar c = dict[(offset + i) % 4096];
                    out += char(c);
                    dict[wpos] = c;
                    wpos = (wpos + 1) % 4096;
                }
            }
            // Checked after each item, so the output may pass limit by up to 17 bytes before it is
            // cut back to exactly limit; with rawSize 0 the first item already ends it.
            if (out.size() > limit)
                return out.left(limit);
        }
    }
    return out;
}

namespace {

// A small RTF reader: what is text in which group.
struct Reader
{
    explicit Reader(const QByteArray &rtf) : src(rtf) {}

    // Per-group state: a copy is pushed at each { and dropped at the matching }, so a setting made
    // inside a group ends with it.
    struct State
    {
        bool skip = false;      // an ignorable or non-text destination
        bool htmltag = false;   // inside {\*\htmltag…}
        bool htmlrtf = false;   // between \htmlrtf and \htmlrtf0
        bool fontTable = false; // inside {\fonttbl…}: read for the fonts' code pages
        int font = -1;          // \fN in effect; -1: the default font
        int uc = 1;
    };

    // The code page of the text in a font: its \fcharset or \cpg, else
    // \ansicpg. HTML kept in RTF is in \ansicpg alone.
    quint32 codePageOf(const State &s) const
    {
        // In HTML mode byFont is false and the font table is ignored. A font missing from the
        // table, or mapped to 0, falls back to \ansicpg.
        const int cp = byFont ? fontCodePages.value(s.font < 0 ? defaultFont : s.font, 0) : 0;
        return cp > 0 ? quint32(cp) : codePage;
    }

    // Deeper groups than this are left out whole: no real body nests so far.
    static constexpr int kMaxDepth = 1000;

    QString run(bool html)
    {
        byFont = !html;
        QList<State> stack{State()};
        QByteArray pending;   // bytes waiting for the code page
        QString out;
        // One converter for the code page in effect, not one per run of text.
        std::optional<TTnefEncoding> encoding;
        auto flush = [&] {
            if (pending.isEmpty())
                return;
            const quint32 cp = codePageOf(stack.last());
            if (!encoding || encoding->CodePage() != cp)
                encoding.emplace(cp);
            out += encoding->Decode(pending);
            pending.resize(0);
        };
        // In HTML mode text shows inside \htmltag groups, or outside them while \htmlrtf is off;
        // in text mode all but \htmltag content shows. A skipped destination shows nothing in
        // either mode.
        auto emitText = [&](const State &s) { return !s.skip && (html ? (s.htmltag || !s.htmlrtf) : !s.htmltag); };
        int skipChars = 0;
        int tooDeep = 0;            // groups opened past kMaxDepth, still open
        bool groupOpened = false;   // the previous token was {
        bool destinationNext = false;   // after {\*: the next word names the destination
        Rtf::RtfTokenizer tokens(src);
        for (Rtf::RtfToken t = tokens.next(); t.type != Rtf::RtfToken::End; t = tokens.next()) {
            const bool atGroupStart = groupOpened;
            groupOpened = false;
            // Past kMaxDepth only braces are counted: when the group that overflowed closes,
            // tooDeep is back at 0 and reading resumes in its parent.
            if (tooDeep > 0) {
                if (t.type == Rtf::RtfToken::GroupStart)
                    ++tooDeep;
                else if (t.type == Rtf::RtfToken::GroupEnd)
                    --tooDeep;
                continue;
            }
            State &s = stack.last();
            // A control word naming the destination is used up here. Any other token falls through
            // and is read with skip already set.
            if (destinationNext) {
                // An ignorable destination: kept only as an HTML tag.
                destinationNext = false;
                if (html && t.is("htmltag")) {
                    s.htmltag = true;
                    s.skip = false;
                } else {
                    s.skip = true;
                }
                if (t.type == Rtf::RtfToken::ControlWord)
                    continue;
            }
            switch (t.type) {
            case Rtf::RtfToken::End:
            case Rtf::RtfToken::Binary:
                break;
            case Rtf::RtfToken::GroupStart:
                flush();
                if (stack.size() >= kMaxDepth) {
                    tooDeep = 1;
                    break;
                }
                // The child starts as a copy of its parent, so skip, font and font-table state
                // carry down.
                stack.append(s);
                groupOpened = true;
                break;
            case Rtf::RtfToken::GroupEnd:
                flush();
                // A stray } never pops the root state.
                if (stack.size() > 1)
                    stack.removeLast();
                break;
            case Rtf::RtfToken::ControlSymbol:
                // \* counts only right after {; elsewhere it is dropped. Escaped \, { and } are
                // literal text.
                if (t.symbol == '*' && atGroupStart) {
                    destinationNext = true;
                } else if (t.symbol == '\\' || t.symbol == '{' || t.symbol == '}') {
                    if (skipChars > 0)
                        --skipChars;
                    else if (emitText(s))
                        pending += t.symbol;
                }
                break;
            // The byte joins pending undecoded, so it is read in the same code page as the text
            // around it.
            case Rtf::RtfToken::HexByte:
                if (skipChars > 0)
                    --skipChars;
                else if (emitText(s))
                    pending += t.symbol;
                break;
            case Rtf::RtfToken::Text: {
                const qsizetype skipped = std::min<qsizetype>(skipChars, t.data.size());
                skipChars -= int(skipped);
                if (emitText(s))
                    pending += t.data.sliced(skipped);
                break;
            }
            case Rtf::RtfToken::ControlWord:
                // \ansicpg is read in any group, even a skipped one, and sets the page for all
                // later text.
                if (t.is("ansicpg") && t.hasParameter) {
                    flush();
                    codePage = quint32(t.parameter);
                } else if (s.fontTable) {
                    // Inside the font table, \fN names the entry that a following \fcharset or
                    // \cpg belongs to; the table stops growing at 65536 entries.
                    if (t.is("f") && t.hasParameter)
                        tableFont = t.parameter;
                    else if (t.is("fcharset") && tableFont >= 0 && fontCodePages.size() < 65536)
                        fontCodePages[tableFont] = Rtf::codePageForCharset(t.parameter);
                    else if (t.is("cpg") && tableFont >= 0 && t.parameter > 0 && fontCodePages.size() < 65536)
                        fontCodePages[tableFont] = t.parameter;
                } else if (t.is("deff") && t.hasParameter) {
                    defaultFont = t.parameter;
                } else if (t.is("f") || t.is("plain")) {
                    // A run in another font may be in another code page.
                    flush();
                    // \plain, or \f with no number, returns to the font named by \deff.
                    s.font = t.is("f") && t.hasParameter ? t.parameter : -1;
                } else if (t.is("uc")) {
                    s.uc = t.parameter;
                } else if (t.is("htmlrtf")) {
                    // A bare \htmlrtf turns it on; \htmlrtf0 turns it off.
                    s.htmlrtf = !t.hasParameter || t.parameter != 0;
                } else if (t.is("fonttbl")) {
                    s.skip = true;
                    s.fontTable = true;
                } else if (t.is("colortbl") || t.is("stylesheet") || t.is("info") || t.is("pict") ||
                           t.is("object") || t.is("header") || t.is("footer")) {
                    s.skip = true;
                } else if (emitText(s)) {
                    if (t.is("par") || t.is("line")) {
                        pending += "\r\n";
                    } else if (t.is("tab")) {
                        pending += '\t';
                    } else if (t.is("u") && t.hasParameter) {
                        flush();
                        out += QChar(char16_t(quint16(t.parameter)));
                        skipChars = std::max(s.uc, 0);
                    }
                }
                break;
            }
        }
        flush();
        return out;
    }

    const QByteArray &src;
    // Until \ansicpg is read, text is taken as code page 1252.
    quint32 codePage = 1252;
    QHash<int, int> fontCodePages;
    // The font-table entry being read; -1 until a \f appears in the table.
    int tableFont = -1;
    int defaultFont = 0;
    bool byFont = true;
};

} // namespace

QString htmlFrom(const QByteArray &rtf)
{
    // Only the first 1024 bytes are searched for the marker. Without it the result is empty, not
    // converted text.
    if (!rtf.left(1024).contains("\\fromhtml1"))
        return {};
    return Reader(rtf).run(true);
}

QString textFrom(const QByteArray &rtf)
{
    return Reader(rtf).run(false);
}

} // namespace Rtf
