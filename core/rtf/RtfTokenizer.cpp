/*
 * Turns a byte view into RTF tokens one next() call at a time, keeping only a read position into
 * the caller's bytes. Every name, Text and Binary token is a slice of those bytes. Each call skips
 * line ends and then sorts by the first byte: a brace, a plain text run, or a backslash sequence.
 * Once the bytes run out, next() returns the default End token.
 */
#include "RtfTokenizer.h"

#include <climits>

namespace Rtf {

namespace {

bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Returns -1 for a non-hex byte, which is how next() tells a real \'hh from a stray \'.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

RtfToken RtfTokenizer::next()
{
    RtfToken t;
    const qsizetype size = m_src.size();
    const char *s = m_src.data();
    // Line ends carry no meaning in RTF outside a control word's delimiter.
    while (m_pos < size && (s[m_pos] == '\r' || s[m_pos] == '\n'))
        ++m_pos;
    if (m_pos >= size)
        return t;
    const char c = s[m_pos];
    if (c == '{') {
        ++m_pos;
        t.type = RtfToken::GroupStart;
        return t;
    }
    if (c == '}') {
        ++m_pos;
        t.type = RtfToken::GroupEnd;
        return t;
    }
    // A text run also stops before a line end, so the skip loop above drops it on the next call.
    if (c != '\\') {
        const qsizetype start = m_pos;
        while (m_pos < size) {
            const char b = s[m_pos];
            if (b == '\\' || b == '{' || b == '}' || b == '\r' || b == '\n')
                break;
            ++m_pos;
        }
        t.type = RtfToken::Text;
        t.data = m_src.sliced(start, m_pos - start);
        return t;
    }
    ++m_pos;   // the backslash
    if (m_pos >= size)
        return t;   // a lone backslash at the very end says nothing
    const char n = s[m_pos];
    if (!isLetter(n)) {
        ++m_pos;
        // A \' needs at least one hex digit. With one digit, that digit alone is the byte (\'8
        // followed by 'x' gives 8). With none, it falls through to a ControlSymbol of '\''.
        if (n == '\'') {
            const int hi = m_pos < size ? hexValue(s[m_pos]) : -1;
            if (hi >= 0) {
                ++m_pos;
                const int lo = m_pos < size ? hexValue(s[m_pos]) : -1;
                int value = hi;
                if (lo >= 0) {
                    ++m_pos;
                    value = hi * 16 + lo;
                }
                t.type = RtfToken::HexByte;
                t.symbol = char(value);
                return t;
            }
        }
        t.type = RtfToken::ControlSymbol;
        t.symbol = n;
        return t;
    }
    const qsizetype start = m_pos;
    while (m_pos < size && isLetter(s[m_pos]))
        ++m_pos;
    t.type = RtfToken::ControlWord;
    t.name = m_src.sliced(start, m_pos - start);
    bool negative = false;
    // A minus counts only when a digit follows it, so "\li-x" has no parameter and leaves '-' for
    // the next token.
    if (m_pos + 1 < size && s[m_pos] == '-' && isDigit(s[m_pos + 1])) {
        negative = true;
        ++m_pos;
    }
    if (m_pos < size && isDigit(s[m_pos])) {
        // Accumulated in 64 bits and held at the int range: any number of digits is safe.
        qint64 value = 0;
        while (m_pos < size && isDigit(s[m_pos])) {
            // Past INT_MAX the value stops growing, but the digits are still consumed, so
            // "\fs99999999999" reads as INT_MAX.
            if (value <= INT_MAX)
                value = value * 10 + (s[m_pos] - '0');
            ++m_pos;
        }
        if (value > INT_MAX)
            value = INT_MAX;
        t.hasParameter = true;
        t.parameter = negative ? -int(value) : int(value);
    }
    if (m_pos < size && s[m_pos] == ' ')
        ++m_pos;   // the delimiter belongs to the word
    // A missing or negative count is 0, and the count is capped at what remains: "\bin5 " with 3
    // bytes left takes those 3 and ends the input.
    if (t.name == QByteArrayView("bin")) {
        const qsizetype count = std::min<qsizetype>(std::max(t.parameter, 0), size - m_pos);
        t.type = RtfToken::Binary;
        t.parameter = int(count);
        t.data = m_src.sliced(m_pos, count);
        m_pos += count;
    }
    return t;
}

} // namespace Rtf
