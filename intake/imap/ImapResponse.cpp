/*
 * Parses the text of one IMAP response, with literal markers left in and their bytes removed, into
 * an ImapResponse. parse splits off the tag and returns status responses with their bracketed code
 * and text. It hands the data of untagged responses to Parser, a recursive reader over atoms,
 * quoted strings, literal markers and nested lists that keeps the first error's text and offset in
 * why. Literals are numbered in the order their markers appear, so ImapItem::literal indexes the
 * bytes the reader set apart. ImapItem's helpers then test atoms as words or 32-bit numbers.
 */
#include "ImapResponse.h"

namespace {

constexpr int kMaxDepth = 64;   // nested lists; deeper is an attack, not mail

// Inside brackets anything but "]", NUL or a line end is allowed, so "BODY[HEADER.FIELDS (A B)]"
// keeps its blanks and parentheses. Outside them, an atom character is printable ASCII other than
// "(", ")", "{" or a double quote.
bool isAtomChar(char c, bool inBrackets)
{
    if (inBrackets)
        return c != ']' && c != '\0' && c != '\r' && c != '\n';
    const unsigned char u = static_cast<unsigned char>(c);
    return u > 0x20 && u < 0x7f && c != '(' && c != ')' && c != '{' && c != '"';
}

class Parser
{
public:
    explicit Parser(const QByteArray &t) : m_t(t) {}

    bool atEnd() const { return m_at >= m_t.size(); }

    // Items up to the end (depth 0) or to the list's ")".
    bool items(QList<ImapItem> &out, int depth)
    {
        // Each "(" adds one level through value and items, so at most 64 lists nest and the
        // recursion stays bounded.
        if (depth > kMaxDepth)
            return fail("lists nested too deeply");
        while (!atEnd()) {
            const char c = m_t[m_at];
            if (c == ' ') {
                ++m_at;
                continue;
            }
            if (c == ')') {
                if (depth == 0)
                    return fail("unbalanced \")\"");
                ++m_at;
                return true;
            }
            ImapItem item;
            if (!value(item, depth))
                return false;
            out << std::move(item);
            // Values are separated by a blank, or end at a ")".
            if (!atEnd() && m_t[m_at] != ' ' && m_t[m_at] != ')')
                return fail("no blank between values");
        }
        // Running out of text inside a list fails: "(A B" gives "list not closed at 4".
        return depth == 0 ? true : fail("list not closed");
    }

    // Set by fail to the first error and the offset where it was met; parse copies it to the
    // caller.
    QByteArray why;

private:
    bool fail(const char *text)
    {
        why = QByteArray(text) + " at " + QByteArray::number(m_at);
        return false;
    }

    bool value(ImapItem &item, int depth)
    {
        // Called only with a character present that is neither a blank nor ")".
        const char c = m_t[m_at];
        if (c == '(') {
            ++m_at;
            item.kind = ImapItem::Kind::List;
            return items(item.items, depth + 1);
        }
        if (c == '"') {
            ++m_at;
            item.kind = ImapItem::Kind::String;
            while (!atEnd()) {
                char d = m_t[m_at++];
                if (d == '"')
                    return true;
                // Only "\\" and "\"" are escapes; a backslash at the very end falls through to
                // "quoted string not closed".
                if (d == '\\') {
                    if (atEnd())
                        break;
                    d = m_t[m_at++];
                    if (d != '\\' && d != '"')
                        return fail("bad escape in a quoted string");
                }
                // A line end or NUL may not appear in a quoted string.
                if (d == '\r' || d == '\n' || d == '\0')
                    return fail("line end in a quoted string");
                item.text += d;
            }
            return fail("quoted string not closed");
        }
        if (c == '{') {
            // The literal's bytes were taken out by the reader, so only its length is kept: "{12}"
            // gives text "12" and the next literal index.
            const qsizetype close = m_t.indexOf('}', m_at);
            if (close < 0)
                return fail("literal marker not closed");
            QByteArray digits = m_t.mid(m_at + 1, close - m_at - 1);
            // A "+" suffix (a non-synchronising literal) is dropped before the number is read.
            if (digits.endsWith('+'))
                digits.chop(1);
            bool ok = false;
            const qint64 n = digits.toLongLong(&ok);
            // toLongLong accepts a sign, so a leading "+" or "-" is refused separately; at most 18
            // digits keep n below 2^63.
            if (!ok || n < 0 || digits.isEmpty() || digits.size() > 18 || digits[0] == '+' || digits[0] == '-')
                return fail("bad literal length");
            item.kind = ImapItem::Kind::Literal;
            item.text = QByteArray::number(n);
            // Counts markers in text order across every nesting level, which is the order the
            // reader stored the literals in.
            item.literal = m_literals++;
            m_at = close + 1;
            return true;
        }
        // An atom; "BODY[HEADER.FIELDS (A B)]" keeps its bracketed part whole.
        const qsizetype start = m_at;
        while (!atEnd()) {
            const char d = m_t[m_at];
            if (d == '[') {
                const qsizetype close = m_t.indexOf(']', m_at + 1);
                if (close < 0)
                    return fail("\"[\" not closed");
                // The bracketed part ends at the first "]" after the "[", and each byte up to it
                // is checked.
                for (qsizetype k = m_at + 1; k < close; ++k)
                    if (!isAtomChar(m_t[k], true))
                        return fail("bad character in brackets");
                m_at = close + 1;
                continue;
            }
            if (!isAtomChar(d, false))
                break;
            ++m_at;
        }
        // No atom character at all, e.g. a byte above 0x7e, is an error rather than an empty atom.
        if (m_at == start)
            return fail("unexpected character");
        item.text = m_t.mid(start, m_at - start);
        // NIL in any case becomes Nil, not an atom.
        item.kind = item.text.compare("NIL", Qt::CaseInsensitive) == 0 ? ImapItem::Kind::Nil : ImapItem::Kind::Atom;
        return true;
    }

    const QByteArray &m_t;
    qsizetype m_at = 0;
    int m_literals = 0;
};

} // namespace

bool ImapItem::isAtom(const char *word) const
{
    return kind == Kind::Atom && text.compare(word, Qt::CaseInsensitive) == 0;
}

// Up to 10 decimal digits, then range-checked: "4294967295" passes, "4294967296" does not, and
// signs or blanks fail the digit test.
std::optional<quint32> ImapItem::number() const
{
    if (kind != Kind::Atom || text.isEmpty() || text.size() > 10)
        return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9')
            return std::nullopt;
    const qulonglong n = text.toULongLong();
    if (n > 0xffffffffULL)
        return std::nullopt;
    return quint32(n);
}

// Looks only at the last "{" of the line: "* 1 FETCH (BODY[] {350}" gives 350, "{3+}" gives 3, and
// "{}" or "{-1}" give -1.
qint64 ImapResponse::literalAtEnd(const QByteArray &line)
{
    if (!line.endsWith('}'))
        return -1;
    const qsizetype open = line.lastIndexOf('{');
    if (open < 0)
        return -1;
    QByteArray digits = line.mid(open + 1, line.size() - open - 2);
    if (digits.endsWith('+'))
        digits.chop(1);
    if (digits.isEmpty() || digits.size() > 18)
        return -1;
    for (char c : digits)
        if (c < '0' || c > '9')
            return -1;
    return digits.toLongLong();
}

std::optional<ImapResponse> ImapResponse::parse(const QByteArray &text, QByteArray *why)
{
    auto bad = [&](const QByteArray &w) -> std::optional<ImapResponse> {
        if (why)
            *why = w;
        return std::nullopt;
    };
    ImapResponse r;
    const qsizetype sp = text.indexOf(' ');
    const QByteArray first = sp < 0 ? text : text.left(sp);
    QByteArray rest = sp < 0 ? QByteArray() : text.mid(sp + 1);
    // A continuation keeps whatever follows "+ " as its text and is not parsed further.
    if (first == "+") {
        r.kind = Kind::Continuation;
        r.text = rest;
        return r;
    }
    if (first.isEmpty())
        return bad("empty response");
    if (first == "*") {
        r.kind = Kind::Untagged;
    } else {
        // A tag must consist of atom characters other than "+" and brackets; "*" was taken above,
        // so "Q7" passes.
        for (char c : first)
            if (!isAtomChar(c, false) || c == '+' || c == '[' || c == ']')
                return bad("bad tag");
        r.kind = Kind::Tagged;
        r.tag = first;
    }
    const qsizetype sp2 = rest.indexOf(' ');
    // Status words are recognised in any case and stored upper-cased.
    const QByteArray word = (sp2 < 0 ? rest : rest.left(sp2)).toUpper();
    if (word == "OK" || word == "NO" || word == "BAD" || word == "BYE" || word == "PREAUTH") {
        r.status = word;
        QByteArray tail = sp2 < 0 ? QByteArray() : rest.mid(sp2 + 1);
        // The code runs to the first "]": "[UIDVALIDITY 3] Ok" gives code "UIDVALIDITY 3" and text
        // "Ok".
        if (tail.startsWith('[')) {
            const qsizetype close = tail.indexOf(']');
            if (close < 0)
                return bad("response code not closed");
            r.code = tail.mid(1, close - 1);
            tail = tail.mid(close + 1);
            if (tail.startsWith(' '))
                tail.remove(0, 1);
        }
        r.text = tail;
        return r;
    }
    // A tagged line must carry a status; only untagged lines may be data.
    if (r.kind == Kind::Tagged)
        return bad("tagged response without a status");
    Parser p(rest);
    // The data after "* " is parsed, so for "* 5 FETCH (…)" the first item is the atom "5".
    if (!p.items(r.items, 0))
        return bad(p.why);
    if (r.items.isEmpty())
        return bad("untagged response without data");
    return r;
}
