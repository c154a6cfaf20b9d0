/*
 * Turns HTML into search text in one forward pass. toText picks a charset (the hint, else the
 * declared one) and decodes with TextGuess. textOf then walks the decoded string: it decodes
 * entities through entity(), skips comments, scripts and styles, turns block tags into line ends
 * and cell tags into blanks, and drops all other tags. Every character goes through Out, which
 * collapses whitespace, drops empty lines and stops at the limit.
 */
#include "HtmlText.h"

#include "TextGuess.h"

#include <algorithm>

namespace HtmlText {

namespace {

struct Entity
{
    const char *name;
    char32_t code;
};
// The named entities mail writers use; any other reads as written.
constexpr Entity kEntities[] = {
    {"amp", '&'},       {"lt", '<'},        {"gt", '>'},        {"quot", '"'},      {"apos", '\''},
    {"nbsp", ' '},      {"ensp", ' '},      {"emsp", ' '},      {"thinsp", ' '},    {"copy", 0xA9},
    {"reg", 0xAE},      {"trade", 0x2122},  {"yen", 0xA5},      {"euro", 0x20AC},   {"pound", 0xA3},
    {"cent", 0xA2},     {"sect", 0xA7},     {"deg", 0xB0},      {"plusmn", 0xB1},   {"times", 0xD7},
    {"divide", 0xF7},   {"middot", 0xB7},   {"laquo", 0xAB},    {"raquo", 0xBB},    {"hellip", 0x2026},
    {"mdash", 0x2014},  {"ndash", 0x2013},  {"lsquo", 0x2018},  {"rsquo", 0x2019},  {"ldquo", 0x201C},
    {"rdquo", 0x201D},  {"bull", 0x2022},   {"shy", 0xAD},      {"zwnj", 0x200C},   {"zwj", 0x200D},
    {"larr", 0x2190},   {"rarr", 0x2192},   {"uarr", 0x2191},   {"darr", 0x2193},   {"para", 0xB6},
    {"iexcl", 0xA1},    {"iquest", 0xBF},   {"micro", 0xB5},    {"frac12", 0xBD},   {"frac14", 0xBC},
    {"auml", 0xE4},     {"ouml", 0xF6},     {"uuml", 0xFC},     {"Auml", 0xC4},     {"Ouml", 0xD6},
    {"Uuml", 0xDC},     {"szlig", 0xDF},    {"eacute", 0xE9},   {"egrave", 0xE8},   {"agrave", 0xE0},
    {"aacute", 0xE1},   {"ccedil", 0xE7},   {"Eacute", 0xC9},
};

// Opening and closing forms both match, case-insensitively, so "<BR>" and "</P>" each end a line.
bool isBlock(QStringView tag)
{
    static const char *const kBlocks[] = {"p",   "div", "br",  "li",    "tr",    "h1",     "h2",      "h3",
                                          "h4",  "h5",  "h6",  "table", "ul",    "ol",     "dl",      "dt",
                                          "dd",  "hr",  "pre", "blockquote", "section", "article", "header",
                                          "footer", "title", "address", "form", "center", "tbody", "thead"};
    for (const char *b : kBlocks)
        if (tag.compare(QLatin1String(b), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Cells are only separated by a blank, so one table row stays on one line.
bool isCell(QStringView tag)
{
    return tag.compare(QLatin1String("td"), Qt::CaseInsensitive) == 0 ||
           tag.compare(QLatin1String("th"), Qt::CaseInsensitive) == 0;
}

// What is written: words with single blanks, lines without blanks at their
// ends and no empty ones; nothing beyond the limit.
class Out
{
public:
    explicit Out(qsizetype max) : m_max(max) { m_text.reserve(std::min<qsizetype>(max, 4096)); }
    // textOf checks this each step, so scanning of a large document stops as soon as the limit is
    // reached.
    bool full() const { return m_text.size() >= m_max; }
    // A blank is only remembered here. It becomes one space before the next visible character, so
    // runs of blanks collapse and lines never start or end with one.
    void blank()
    {
        if (!m_text.isEmpty() && !m_atLineStart)
            m_blank = true;
    }
    // Ends the line unless it is empty: the search needs no empty lines.
    void lineEnd()
    {
        // A blank still pending is dropped, so no line ends in a space.
        m_blank = false;
        if (m_atLineStart)
            return;
        put(u'\n');
        m_atLineStart = true;
    }
    void character(char32_t c)
    {
        // Whitespace, the no-break space included, only marks a pending blank.
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == 0xA0) {
            blank();
            return;
        }
        // NUL, soft hyphen and zero-width space vanish without separating words, so "co&shy;op"
        // reads "coop".
        if (c == 0 || c == 0xAD || c == 0x200B)
            return;
        if (m_blank) {
            put(u' ');
            m_blank = false;
        }
        // A code point above 0xFFFF is stored as its two UTF-16 surrogates.
        if (c > 0xFFFF) {
            const char16_t pair[2] = {QChar::highSurrogate(c), QChar::lowSurrogate(c)};
            put(QChar(pair[0]));
            put(QChar(pair[1]));
        } else {
            put(QChar(char16_t(c)));
        }
        m_atLineStart = false;
    }
    QString take()
    {
        // lineEnd only prevents empty lines, so a final line end can remain and is removed here.
        while (m_text.endsWith(u'\n'))
            m_text.chop(1);
        if (m_text.size() > m_max)
            m_text.truncate(m_max);
        return std::move(m_text);
    }

private:
    // Characters past m_max are dropped without notice; full() is how the caller learns of it.
    void put(QChar c)
    {
        if (m_text.size() < m_max)
            m_text.append(c);
    }
    QString m_text;
    qsizetype m_max;
    // m_atLineStart starts true, so the text never opens with a line end or a blank.
    bool m_blank = false;
    bool m_atLineStart = true;
};

// The entity at `at` ('&'); its character, and where the text goes on.
char32_t entity(QStringView s, qsizetype at, qsizetype *next)
{
    // At most 34 characters after '&' are examined, so a stray '&' before long text costs constant
    // time.
    const qsizetype end = std::min(s.size(), at + 34);
    qsizetype i = at + 1;
    if (i < end && s[i] == u'#') {
        ++i;
        const bool hex = i < end && (s[i] == u'x' || s[i] == u'X');
        if (hex)
            ++i;
        char32_t v = 0;
        const qsizetype digits = i;
        while (i < end) {
            const char16_t u = s[i].unicode();
            int d = -1;
            if (u >= '0' && u <= '9')
                d = u - '0';
            else if (hex && u >= 'a' && u <= 'f')
                d = u - 'a' + 10;
            else if (hex && u >= 'A' && u <= 'F')
                d = u - 'A' + 10;
            if (d < 0)
                break;
            // Capping at 0x110000 keeps long digit runs from overflowing, and the capped value
            // falls in the range rejected below. Example: "&#x41;" gives 0x41 ('A') with next just
            // past the ';'.
            v = std::min<char32_t>(v * (hex ? 16 : 10) + char32_t(d), 0x110000);
            ++i;
        }
        // "&#" with no digits is not an entity: the '&' is text and scanning resumes right after
        // it.
        if (i == digits) {
            *next = at + 1;
            return '&';
        }
        // The semicolon is optional, so "&#65 x" ends at the space.
        if (i < s.size() && s[i] == u';')
            ++i;
        *next = i;
        // Zero, values beyond Unicode and surrogate values all come out as U+FFFD.
        if (v == 0 || v >= 0x110000 || (v >= 0xD800 && v <= 0xDFFF))
            return 0xFFFD;
        return v;
    }
    // The name is the ASCII letters and digits after '&', matched case-sensitively and whole.
    // "&Auml;" and "&auml;" therefore differ, while "&AMP;" and "&ampx" read as written.
    while (i < end && s[i].unicode() < 128 && s[i].isLetterOrNumber())
        ++i;
    const QStringView name = s.mid(at + 1, i - at - 1);
    for (const Entity &e : kEntities)
        if (name == QLatin1String(e.name)) {
            *next = (i < s.size() && s[i] == u';') ? i + 1 : i;
            return e.code;
        }
    *next = at + 1;
    // Only the '&' is consumed, so an unknown name's letters come out as ordinary text.
    return '&';
}

} // namespace

QByteArray declaredCharset(const QByteArray &html)
{
    // Only the first 8192 bytes are searched, lowercased, so the result is lowercase. <meta
    // charset="UTF-8"> gives "utf-8", and content="text/html; charset=Shift_JIS" gives
    // "shift_jis".
    const QByteArray head = html.left(8192).toLower();
    qsizetype from = 0;
    while (true) {
        const qsizetype meta = head.indexOf("<meta", from);
        if (meta < 0)
            return {};
        const qsizetype close = head.indexOf('>', meta);
        // A tag without '>' runs to the end of the searched head.
        const QByteArray tag = head.mid(meta, close < 0 ? -1 : close - meta);
        const qsizetype k = tag.indexOf("charset");
        if (k >= 0) {
            qsizetype i = k + 7;
            while (i < tag.size() && (tag[i] == ' ' || tag[i] == '='  || tag[i] == '"' || tag[i] == '\''))
                ++i;
            qsizetype j = i;
            while (j < tag.size() && (std::isalnum(uchar(tag[j])) || tag[j] == '-' || tag[j] == '_' || tag[j] == ':' ||
                                      tag[j] == '.'))
                ++j;
            // "charset" with nothing usable after it moves the search on to the next <meta>.
            if (j > i)
                return tag.mid(i, j - i);
        }
        if (close < 0)
            return {};
        from = close;
    }
}

QString toText(const QByteArray &html, const QString &charsetHint, qsizetype maxChars)
{
    // The hint goes through Latin-1 and is trimmed; empty means no hint.
    QByteArray charset = charsetHint.toLatin1().trimmed();
    if (charset.isEmpty())
        charset = declaredCharset(html);
    return textOf(TextGuess::decode(html, charset), maxChars);
}

QString textOf(QStringView s, qsizetype maxChars)
{
    Out out(maxChars);
    const qsizetype n = s.size();
    qsizetype i = 0;
    while (i < n && !out.full()) {
        const QChar c = s[i];
        if (c == u'&') {
            qsizetype next = i + 1;
            out.character(entity(s, i, &next));
            i = next;
            continue;
        }
        if (c != u'<') {
            // A surrogate pair is joined into one code point before Out sees it; a lone surrogate
            // passes through as it is.
            if (c.isHighSurrogate() && i + 1 < n && s[i + 1].isLowSurrogate()) {
                out.character(QChar::surrogateToUcs4(c, s[i + 1]));
                i += 2;
                continue;
            }
            out.character(c.unicode());
            ++i;
            continue;
        }
        // Markup.
        if (s.mid(i, 4) == QLatin1String("<!--")) {
            // An unclosed comment hides the rest of the document.
            const qsizetype e = s.indexOf(QLatin1String("-->"), i + 4);
            i = e < 0 ? n : e + 3;
            continue;
        }
        qsizetype j = i + 1;
        const bool closing = j < n && s[j] == u'/';
        if (closing)
            ++j;
        const qsizetype nameStart = j;
        while (j < n && s[j].unicode() < 128 && (s[j].isLetterOrNumber() || s[j] == u'-' || s[j] == u':'))
            ++j;
        const QStringView tag = s.mid(nameStart, j - nameStart);
        // In "a < b" no name follows '<', so the '<' is written as text. "<!DOCTYPE" and "<?xml"
        // also have empty names but are skipped as markup.
        if (tag.isEmpty() && !(j < n && (s[j] == u'!' || s[j] == u'?'))) {
            // A lone "<" is text.
            out.character('<');
            ++i;
            continue;
        }
        // The tag's end, outside quoted attribute values.
        QChar quote;
        // A '>' inside a quoted value such as title="a>b" does not end the tag.
        while (j < n) {
            const QChar d = s[j];
            if (!quote.isNull()) {
                if (d == quote)
                    quote = QChar();
            } else if (d == u'"' || d == u'\'') {
                // Only a quote that opens a value counts (after "=").
                qsizetype b = j - 1;
                while (b > i && s[b].isSpace())
                    --b;
                if (s[b] == u'=')
                    quote = d;
            } else if (d == u'>') {
                break;
            }
            ++j;
        }
        // A tag left open consumes the rest of the input.
        i = j < n ? j + 1 : n;
        // Script and style bodies are skipped up to the matching close tag, found
        // case-insensitively. Without one, the rest of the document is dropped.
        if (!closing && (tag.compare(QLatin1String("script"), Qt::CaseInsensitive) == 0 ||
                         tag.compare(QLatin1String("style"), Qt::CaseInsensitive) == 0)) {
            const QString end = QLatin1String("</") + tag.toString();
            const qsizetype e = s.indexOf(end, i, Qt::CaseInsensitive);
            if (e < 0) {
                i = n;
            } else {
                const qsizetype gt = s.indexOf(u'>', e);
                i = gt < 0 ? n : gt + 1;
            }
            continue;
        }
        // Tags that are neither blocks nor cells leave nothing, so "a<span>b</span>" reads "ab".
        if (isBlock(tag))
            out.lineEnd();
        else if (isCell(tag))
            out.blank();
    }
    return out.take();
}

} // namespace HtmlText
