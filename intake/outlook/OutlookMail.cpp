/*
 * Builds an Internet message (.eml bytes) from an OutlookMail's fields. toEml() starts from the
 * item's transport headers, keeping only the fields that are not MIME fields. It adds From, To,
 * Cc, Subject, Date, Message-ID and In-Reply-To only where that block lacks them, each encoded by
 * the helpers here. The bodies become text parts, joined as multipart/alternative when both are
 * present. Attachments become base64 parts, or message/rfc822 parts holding an embedded item's own
 * toEml(), under multipart/mixed. Boundaries come from a hash of the parts, so the same item gives
 * the same bytes.
 */
#include "OutlookMail.h"
#include "HeaderFold.h"

#include <QCryptographicHash>
#include <QList>
#include <QLocale>
#include <QStringList>
#include <QTimeZone>

namespace {

constexpr int kLineMax = HeaderFold::kLineMax;

bool isAscii(const QString &text)
{
    // Checks UTF-16 code units, so any non-Latin character counts as non-ASCII.
    for (QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

// Header text never breaks a line: line ends and other control characters
// from the item become blanks.
QString oneLine(const QString &text)
{
    QString t = text;
    // Covers C0 controls, DEL and the Unicode line and paragraph separators; "a\r\nb" gives "a  b"
    // before trimming.
    for (QChar &c : t)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || c.unicode() == 0x2028 || c.unicode() == 0x2029)
            c = u' ';
    return t.trimmed();
}

// "B" encoded words of UTF-8, each within a line, never splitting a character.
QByteArray encodeWords(const QString &text)
{
    constexpr int kBytes = 42;   // 56 Base64 characters: a word of 68
    QByteArray out;
    qsizetype i = 0;
    while (i < text.size()) {
        QByteArray chunk;
        while (i < text.size()) {
            // A surrogate pair is kept together; a lone high surrogate at the end is taken alone.
            const qsizetype n = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
            const QByteArray next = text.mid(i, n).toUtf8();
            // The first character of a word is always taken, so the loop never stalls. With 3-byte
            // kana, 14 characters (42 bytes) fill a word and the 15th starts the next.
            if (!chunk.isEmpty() && chunk.size() + next.size() > kBytes)
                break;
            chunk += next;
            i += n;
        }
        // Every word after the first starts a continuation line.
        if (!out.isEmpty())
            out += "\r\n ";
        out += "=?UTF-8?B?" + chunk.toBase64() + "?=";
    }
    return out;
}

bool isAtext(char c)
{
    static const QByteArray kAtext = "!#$%&'*+-/=?^_`{|}~";
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || kAtext.contains(c);
}

// A display name: atoms, a quoted string, or encoded words when not ASCII.
QByteArray phrase(const QString &name)
{
    const QString n = oneLine(name);
    // ASCII containing "=?" is encoded too, so that a reader does not take it for an encoded word.
    if (!isAscii(n) || n.contains(QLatin1String("=?")))
        return encodeWords(n);
    const QByteArray ascii = n.toLatin1();
    // A run of blanks is kept only inside quotes, so such a name is quoted.
    bool atoms = !ascii.contains("  ");
    for (char c : ascii)
        if (c != ' ' && !isAtext(c))
            atoms = false;
    if (atoms)
        return ascii;
    // A name with a non-atext character is quoted, escaping '"' and '\': "Sales, Tokyo" becomes
    // "\"Sales, Tokyo\"".
    QByteArray quoted = "\"";
    for (char c : ascii) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + '"';
}

// An Internet address that can stand in a header as it is.
bool isAddress(const QString &address)
{
    static const QString kNever = QStringLiteral("<>\",;:()[]\\");
    const qsizetype at = address.indexOf(u'@');
    // Exactly one '@', neither first nor last: "a@b" passes; "@b", "a@b@c" and "a b@c" fail.
    if (at <= 0 || at != address.lastIndexOf(u'@') || at == address.size() - 1)
        return false;
    for (QChar c : address)
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7F || kNever.contains(c))
            return false;
    return true;
}

QByteArray mailbox(const QString &name, const QString &address)
{
    const QString n = oneLine(name), a = address.trimmed();
    // Without a usable address, only the name as a phrase remains, or nothing, in which case toEml
    // writes no From.
    if (!isAddress(a))
        return n.isEmpty() ? QByteArray() : phrase(n);
    // A name that merely repeats the address is dropped, leaving "<a@b>".
    if (n.isEmpty() || n == a)
        return '<' + a.toLatin1() + '>';
    return phrase(n) + " <" + a.toLatin1() + '>';
}

// Outlook's display list ("a; b"): each entry an address when it is one,
// else a name.
QByteArray displayList(const QString &list, int used)
{
    QByteArray out;
    int column = used;
    // `column` starts after the field name ("To: " is 4) and tracks the width of the current line.
    for (const QString &entry : list.split(u';')) {
        QString e = oneLine(entry);
        // Strips single quotes around an entry, as in "'a@b'", when something lies between them.
        if (e.size() > 2 && e.startsWith(u'\'') && e.endsWith(u'\''))
            e = e.mid(1, e.size() - 2);
        if (e.isEmpty())
            continue;
        const QByteArray one = isAddress(e) ? e.toLatin1() : phrase(e);
        if (!out.isEmpty()) {
            out += ',';
            ++column;
            const qsizetype firstLine = one.indexOf('\n') < 0 ? one.size() : one.indexOf('\n');
            // The break goes before the blank, so the blank starts the continuation line and the
            // column counts from it.
            if (column + 1 + firstLine > kLineMax) {
                out += "\r\n";
                column = 0;
            }
            out += ' ';
            ++column;
        }
        out += one;
        const qsizetype lastBreak = one.lastIndexOf('\n');
        // After encoded words spread over several lines, only the width of the last line counts.
        column = lastBreak < 0 ? column + int(one.size()) : int(one.size() - lastBreak - 1);
    }
    return out;
}

QByteArray rfc5322Date(const QDateTime &date)
{
    // The C locale gives English day and month names. The time is written in UTC, hence the fixed
    // "+0000".
    return QLocale::c().toString(date.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss")).toLatin1() + " +0000";
}

// A message identifier in angle brackets, or nothing when it cannot stand as one.
QByteArray msgId(const QString &id)
{
    QString t = id.trimmed();
    if (t.startsWith(u'<') && t.endsWith(u'>'))
        t = t.mid(1, t.size() - 2);
    // Over 900 characters is refused, which keeps the Message-ID line under 998.
    if (t.isEmpty() || t.size() > 900)
        return {};
    for (QChar c : t)
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7F || c == u'<' || c == u'>')
            return {};
    return '<' + t.toLatin1() + '>';
}

QByteArray crlfText(const QString &text)
{
    QString t = text;
    // All line ends become CRLF: "a\rb\n" gives "a\r\nb\r\n".
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(u'\r', u'\n');
    t.replace(QLatin1String("\n"), QLatin1String("\r\n"));
    return t.toUtf8();
}

QByteArray base64Lines(const QByteArray &data)
{
    const QByteArray b = data.toBase64();
    QByteArray out;
    // 76 characters per line plus CRLF for each full line.
    out.reserve(b.size() + b.size() / 76 * 2 + 2);
    for (qsizetype i = 0; i < b.size(); i += 76)
        out += b.mid(i, 76) + "\r\n";
    return out;
}

// Whether the bytes can go as they are: ASCII, no line longer than a mail line may be.
bool sevenBit(const QByteArray &bytes)
{
    qsizetype line = 0;
    for (char c : bytes) {
        if (uchar(c) >= 0x80 || c == '\0')
            return false;
        // A line longer than 998 characters forces base64, as does any non-ASCII byte or NUL.
        line = c == '\n' ? 0 : line + 1;
        if (line > 998)
            return false;
    }
    return true;
}

struct Entity
{
    QByteArray headers;   // lines, each ending in CRLF
    QByteArray body;
};

Entity textEntity(const QString &text, const char *subtype)
{
    const QByteArray bytes = crlfText(text);
    Entity e;
    e.headers = QByteArray("Content-Type: text/") + subtype + "; charset=utf-8\r\n";
    if (sevenBit(bytes)) {
        e.headers += "Content-Transfer-Encoding: 7bit\r\n";
        // A 7bit body ends in CRLF, so the next boundary line stands on its own line; an empty
        // body stays empty.
        e.body = bytes.endsWith("\r\n") || bytes.isEmpty() ? bytes : bytes + "\r\n";
    } else {
        e.headers += "Content-Transfer-Encoding: base64\r\n";
        e.body = base64Lines(bytes);
    }
    return e;
}

bool isToken(const QByteArray &t)
{
    // Accepts 1 to 100 printable ASCII characters without the MIME specials.
    if (t.isEmpty() || t.size() > 100)
        return false;
    static const QByteArray kSpecials = "()<>@,;:\\\"/[]?=";
    for (char c : t)
        if (uchar(c) <= 0x20 || uchar(c) >= 0x7F || kSpecials.contains(c))
            return false;
    return true;
}

QByteArray mediaType(const QByteArray &given)
{
    const QByteArray t = given.trimmed().toLower();
    const qsizetype slash = t.indexOf('/');
    // Multipart and message types, and anything that is not token/token, become
    // application/octet-stream.
    if (slash > 0 && isToken(t.left(slash)) && isToken(t.mid(slash + 1)) && !t.startsWith("multipart/") &&
        !t.startsWith("message/"))
        return t;
    return "application/octet-stream";
}

// A file name parameter: as it is when it is plain ASCII; otherwise RFC 2231
// (UTF-8, in pieces) for filename and encoded words in quotes for name, as
// Japanese mailers read.
QByteArray nameParameters(const QString &rawName, const char *param, bool extended)
{
    const QString name = oneLine(rawName);
    // Plain means ASCII, at most 60 characters, and no '"' or '\'.
    bool plain = isAscii(name) && name.size() <= 60;
    for (QChar c : name)
        if (c == u'"' || c == u'\\')
            plain = false;
    if (plain)
        return QByteArray(";\r\n ") + param + "=\"" + name.toLatin1() + '"';
    if (!extended)
        return QByteArray(";\r\n ") + param + "=\"" + encodeWords(name).replace("\r\n ", " ") + '"';
    // Bytes outside the listed characters (and letters, digits and "-._~") become %XX.
    const QByteArray encoded = name.toUtf8().toPercentEncoding("!#$&+-.^_`|~");
    QByteArray out;
    int piece = 0;
    qsizetype i = 0;
    while (i < encoded.size()) {
        qsizetype end = qMin(encoded.size(), i + 60);
        // Never split a "%XX".
        if (end < encoded.size()) {
            // A cut at 60 could land inside "%E3"; backing off one or two characters keeps the
            // triplet whole for the next piece.
            if (encoded[end - 1] == '%')
                end -= 1;
            else if (end >= 2 && encoded[end - 2] == '%')
                end -= 2;
        }
        // Pieces are numbered from 0, and only piece 0 carries the UTF-8'' prefix:
        // filename*0*=UTF-8''…; filename*1*=….
        out += QByteArray(";\r\n ") + param + '*' + QByteArray::number(piece) + '*' + '=' +
               (piece == 0 ? "UTF-8''" : "") + encoded.mid(i, end - i);
        ++piece;
        i = end;
    }
    return out;
}

Entity attachmentEntity(const OutlookMail::Attachment &a)
{
    Entity e;
    // An embedded item goes unencoded as message/rfc822 with only a filename, its body ending in
    // CRLF before the next boundary.
    if (a.embedded) {
        e.headers = "Content-Type: message/rfc822\r\n";
        if (!a.name.isEmpty())
            e.headers += "Content-Disposition: attachment" + nameParameters(a.name, "filename", true) + "\r\n";
        e.body = a.embedded->toEml();
        if (!e.body.endsWith("\r\n"))
            e.body += "\r\n";
        return e;
    }
    e.headers = "Content-Type: " + mediaType(a.mimeType);
    if (!a.name.isEmpty())
        e.headers += nameParameters(a.name, "name", false);
    e.headers += "\r\nContent-Transfer-Encoding: base64\r\n";
    e.headers += "Content-Disposition: attachment";
    if (!a.name.isEmpty())
        e.headers += nameParameters(a.name, "filename", true);
    e.headers += "\r\n";
    // The Content-ID is written only when it can stand as a message identifier.
    const QByteArray cid = msgId(QString::fromLatin1(a.contentId));
    if (!cid.isEmpty())
        e.headers += "Content-ID: " + cid + "\r\n";
    e.body = base64Lines(a.data);
    return e;
}

// A multipart whose boundary comes from a hash of its parts: the same parts
// always give the same bytes, and no part holds the boundary.
Entity multipart(const char *subtype, const QList<Entity> &parts)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(QByteArray(subtype));
    for (const Entity &p : parts) {
        hash.addData(p.headers);
        hash.addData(p.body);
    }
    // The hash covers the subtype and every part's headers and body. The first 24 hex digits form
    // the boundary, with _1, _2 and so on appended until no part contains it.
    const QByteArray digest = hash.result().toHex().left(24);
    QByteArray boundary;
    for (int n = 0;; ++n) {
        boundary = "=_quernal_" + digest + (n > 0 ? '_' + QByteArray::number(n) : QByteArray());
        bool inside = false;
        for (const Entity &p : parts)
            inside = inside || p.headers.contains(boundary) || p.body.contains(boundary);
        if (!inside)
            break;
    }
    Entity e;
    e.headers = QByteArray("Content-Type: multipart/") + subtype + ";\r\n boundary=\"" + boundary + "\"\r\n";
    for (const Entity &p : parts) {
        // Each part is preceded by CRLF, the delimiter and its headers, then a blank line. A body
        // not ending in CRLF gets one so the next delimiter starts a line.
        e.body += "\r\n--" + boundary + "\r\n" + p.headers + "\r\n" + p.body;
        if (!p.body.endsWith("\r\n") && !p.body.isEmpty())
            e.body += "\r\n";
    }
    e.body += "\r\n--" + boundary + "--\r\n";
    e.body.remove(0, 2);   // the first delimiter needs no line end before it
    return e;
}

// The header fields of a transport header block that describe the item
// itself (the MIME fields describe the message as delivered, not as written
// here); a line that is no field, and anything after the block, is left out.
struct TransportFields
{
    QByteArray lines;
    bool hasDate = false, hasSubject = false, hasFrom = false, hasTo = false, hasCc = false, hasMessageId = false;
};

TransportFields transportFields(const QByteArray &block)
{
    TransportFields t;
    QByteArray b = block;
    // Line ends are normalised to '\n' and NULs dropped before fields are split.
    b.replace("\r\n", "\n");
    b.replace('\r', '\n');
    b.replace('\0', "");
    // Empty lines before the fields; the block ends at the first after them.
    qsizetype start = 0;
    while (start < b.size() && b[start] == '\n')
        ++start;
    qsizetype end = b.indexOf("\n\n", start);
    if (end < 0)
        end = b.size();
    bool keep = false;
    for (const QByteArray &line : b.mid(start, end - start).split('\n')) {
        // A continuation line is kept only after a kept field, and never when blank.
        if (line.startsWith(' ') || line.startsWith('\t')) {
            if (keep && !line.trimmed().isEmpty())
                t.lines += line + "\r\n";
            continue;
        }
        // A field needs a name of printable, non-blank characters before a colon; an mbox "From
        // a@b" line has none and is dropped.
        const qsizetype colon = line.indexOf(':');
        keep = colon > 0;
        for (qsizetype i = 0; keep && i < colon; ++i)
            keep = uchar(line[i]) > 0x20 && uchar(line[i]) < 0x7F;
        if (!keep)
            continue;
        const QByteArray name = line.left(colon).toLower();
        // Content-* and MIME-Version are dropped together with their continuation lines.
        if (name.startsWith("content-") || name == "mime-version") {
            keep = false;
            continue;
        }
        t.hasDate = t.hasDate || name == "date";
        t.hasSubject = t.hasSubject || name == "subject";
        t.hasFrom = t.hasFrom || name == "from";
        t.hasTo = t.hasTo || name == "to";
        t.hasCc = t.hasCc || name == "cc";
        t.hasMessageId = t.hasMessageId || name == "message-id";
        t.lines += line + "\r\n";
    }
    return t;
}

} // namespace

QByteArray OutlookMail::headerText(const QString &text, int used)
{
    const QString t = oneLine(text);
    // ASCII without "=?" is folded at blanks. A line still longer than 998 (one unbroken word)
    // falls back to encoded words.
    if (isAscii(t) && !t.contains(QLatin1String("=?"))) {
        const QByteArray folded = HeaderFold::atBlanks(t.toLatin1(), used, "\r\n");
        bool fits = true;
        for (const QByteArray &line : folded.split('\n'))
            fits = fits && line.size() <= 998;
        if (fits)
            return folded;
    }
    return encodeWords(t);
}

QByteArray OutlookMail::toEml(bool *dateComposed) const
{
    QByteArray head;
    // Transport fields come first and suppress the item's own values, so the delivered headers
    // win.
    const TransportFields transport = transportFields(transportHeaders);
    head += transport.lines;
    if (!transport.hasFrom) {
        const QByteArray from = mailbox(fromName, fromAddress);
        if (!from.isEmpty())
            head += "From: " + from + "\r\n";
    }
    if (!transport.hasTo && !oneLine(to).isEmpty())
        head += "To: " + displayList(to, 4) + "\r\n";
    // Cc is added only when the transport block has neither To nor Cc, so its recipients are not
    // mixed with the item's.
    if (!transport.hasTo && !transport.hasCc && !oneLine(cc).isEmpty())
        head += "Cc: " + displayList(cc, 4) + "\r\n";
    if (!transport.hasSubject && !oneLine(subject).isEmpty())
        head += "Subject: " + headerText(subject, 9) + "\r\n";
    if (!transport.hasDate && date.isValid())
        head += "Date: " + rfc5322Date(date) + "\r\n";
    if (dateComposed)
        *dateComposed = !transport.hasDate && date.isValid();
    if (!transport.hasMessageId) {
        const QByteArray id = msgId(messageId);
        if (!id.isEmpty())
            head += "Message-ID: " + id + "\r\n";
    }
    // In-Reply-To is added only when the item had no transport block at all.
    if (transport.lines.isEmpty()) {
        const QByteArray replyTo = msgId(inReplyTo);
        if (!replyTo.isEmpty())
            head += "In-Reply-To: " + replyTo + "\r\n";
    }
    head += "MIME-Version: 1.0\r\n";

    QList<Entity> bodies;
    if (!text.isEmpty())
        bodies << textEntity(text, "plain");
    if (!html.isEmpty())
        bodies << textEntity(html, "html");
    // Both bodies give multipart/alternative and one body stands alone. With no body and no
    // attachments, an empty text part still gives the message a body. With no body but
    // attachments, the empty Entity is not added to the mixed parts.
    Entity body = bodies.size() > 1   ? multipart("alternative", bodies)
                  : bodies.size() == 1 ? bodies.first()
                  : attachments.empty() ? textEntity(QString(), "plain")
                                        : Entity();
    if (!attachments.empty()) {
        QList<Entity> parts;
        if (!bodies.isEmpty())
            parts << body;
        for (const Attachment &a : attachments)
            parts << attachmentEntity(a);
        body = multipart("mixed", parts);
    }
    // The blank line separates the top-level headers from the body.
    return head + body.headers + "\r\n" + body.body;
}
