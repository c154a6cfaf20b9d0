/*
 * Converts mailbox names between IMAP's modified UTF-7 and QString, and matches names against
 * command-line wildcards. decode copies bytes as Latin-1 and turns each "&…-" run into UTF-16
 * units through decodeRun; any malformed run, or a result with broken surrogates, gives back the
 * raw bytes as Latin-1. encode is the reverse, packing each stretch of characters outside
 * printable ASCII into one run. matches turns the pattern into an anchored regular expression.
 */
#include "ImapNames.h"

#include <QRegularExpression>

namespace ImapNames {

namespace {

// Base64 with "," for "/", no padding.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,";

// The inverse of kAlphabet: a character's 6-bit value, or -1 for any character outside it, so "="
// padding and "/" are rejected.
int valueOf(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == ',')
        return 63;
    return -1;
}

// The UTF-16 units of one "&…-" run; false when it is not well formed.
bool decodeRun(const QByteArray &run, QString *out)
{
    quint32 bits = 0;
    int count = 0;
    QString units;
    for (char c : run) {
        const int v = valueOf(c);
        if (v < 0)
            return false;
        // bits keeps growing, but only its low bits are read: three characters give 18 bits, the
        // unit is bits 17..2, and count carries 2.
        bits = (bits << 6) | quint32(v);
        count += 6;
        // A single unit needs three characters; the 2 bits left over must be zero, and six or more
        // leftover bits would be a whole surplus character, so both cases fail the run.
        if (count >= 16) {
            count -= 16;
            units += QChar(char16_t((bits >> count) & 0xFFFF));
        }
    }
    // Left-over bits must be zero padding of less than one unit.
    if (count >= 6 || (bits & ((1u << count) - 1)) != 0 || units.isEmpty())
        return false;
    // A run never carries what could have gone plainly.
    for (QChar u : units)
        if (u.unicode() >= 0x20 && u.unicode() <= 0x7e)
            return false;
    *out += units;
    return true;
}

} // namespace

QString decode(const QByteArray &wire)
{
    QString out;
    qsizetype i = 0;
    while (i < wire.size()) {
        const char c = wire[i];
        if (c != '&') {
            // Bytes outside a run are taken as Latin-1 as they are; only a malformed run sends the
            // whole name back raw.
            out += QChar::fromLatin1(c);
            ++i;
            continue;
        }
        const qsizetype end = wire.indexOf('-', i + 1);
        // An "&" with no closing "-" gives the whole name raw, never a partial decode.
        if (end < 0)
            return QString::fromLatin1(wire);
        // "&-" is the escaped "&" itself.
        if (end == i + 1) {
            out += u'&';
        } else {
            QString units;
            if (!decodeRun(wire.mid(i + 1, end - i - 1), &units))
                return QString::fromLatin1(wire);
            out += units;
        }
        i = end + 1;
    }
    // Broken surrogate pairs make no name.
    return out.isValidUtf16() ? out : QString::fromLatin1(wire);
}

QByteArray encode(const QString &name)
{
    QByteArray out;
    qsizetype i = 0;
    while (i < name.size()) {
        const char16_t u = name[i].unicode();
        // Printable ASCII goes as itself, with "&" written "&-"; everything else, control
        // characters included, goes into a run.
        if (u >= 0x20 && u <= 0x7e) {
            out += u == u'&' ? QByteArray("&-") : QByteArray(1, char(u));
            ++i;
            continue;
        }
        out += '&';
        quint32 bits = 0;
        int count = 0;
        while (i < name.size() && !(name[i].unicode() >= 0x20 && name[i].unicode() <= 0x7e)) {
            // Units go in 16 bits at a time and come out 6 at a time: one unit gives two
            // characters with 4 bits over, which are then padded with zeros into a third.
            bits = (bits << 16) | name[i].unicode();
            count += 16;
            while (count >= 6) {
                count -= 6;
                out += kAlphabet[(bits >> count) & 63];
            }
            ++i;
        }
        if (count > 0)
            out += kAlphabet[(bits << (6 - count)) & 63];
        // Every run is closed with "-", so decode can always find where it ends.
        out += '-';
    }
    return out;
}

bool matches(const QString &name, const QString &pattern)
{
    // INBOX is INBOX whatever its case (RFC 3501 5.1): that part is compared upper-cased.
    auto inboxUpper = [](QString s) {
        if (s.left(5).compare(QLatin1String("INBOX"), Qt::CaseInsensitive) == 0)
            s.replace(0, 5, QLatin1String("INBOX"));
        return s;
    };
    QString rx;
    for (QChar c : inboxUpper(pattern)) {
        if (c == u'*')
            rx += QLatin1String(".*");
        else if (c == u'?')
            rx += u'.';
        else
            rx += QRegularExpression::escape(QString(c));
    }
    // Anchored, so the whole name must match; with DotMatchesEverything, "*" and "?" also span
    // line breaks.
    const QRegularExpression re(QRegularExpression::anchoredPattern(rx),
                                QRegularExpression::DotMatchesEverythingOption);
    return re.match(inboxUpper(name)).hasMatch();
}

} // namespace ImapNames
