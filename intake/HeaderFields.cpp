/*
 * Turns a MimeReader's headers into the display fields of HeaderFields and holds the text helpers
 * those fields need. derive reads Message-Id, the date with an X-Apparently-To fallback,
 * X-Account-Key, the sender, To and the subject. Where the recipient has no usable name, derive
 * looks it up in the MailAccount1 to MailAccount10 parameters. Encoded words in the To name are
 * decoded by decodeEncodedWords, which joins adjacent words of one charset into a single byte run
 * before converting it, and ISO-2022-JP text goes through JisToShiftJis.
 */
#include "HeaderFields.h"

#include "MimeReader.h"
#include "ParameterTable.h"
#include "TextCodec.h"

#include <QRegularExpression>

namespace {

// Q decoding: an underscore becomes a space and =XX becomes one byte, while an "=" without two hex
// digits after it is kept. Example: "a_b=3Dc" gives "a b=c".
QByteArray decodeQ(const QByteArray &in)
{
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c == '_') {
            out += ' ';
        } else if (c == '=' && i + 2 < in.size()) {
            bool ok = false;
            const int v = in.mid(i + 1, 2).toInt(&ok, 16);
            if (ok) {
                out += char(v);
                i += 2;
            } else {
                out += c;
            }
        } else {
            out += c;
        }
    }
    return out;
}

QString decodeCharset(const QByteArray &bytes, const QByteArray &declared)
{
    const QByteArray charset = MimeReader::iconvCharset(declared);
    // Any ISO-2022-JP variant, matched by prefix, goes through JisToShiftJis.
    if (charset.startsWith("ISO-2022-JP"))
        return JisToShiftJis(bytes);
    if (auto s = TextCodec::decode(bytes, charset))
        return *s;
    // A charset the codec does not accept falls back to the system encoding.
    return TextCodec::decodeSystem(bytes);
}

} // namespace

QString JisToShiftJis(const QByteArray &jis)
{
    // Empty input gives an empty string, and so does input that none of the decoders accepts.
    if (jis.isEmpty())
        return {};
    if (auto s = TextCodec::decodeIso2022Jp(jis))
        return *s;
    for (const char *c : {"ISO-2022-JP-3", "ISO-2022-JP-2"})
        if (auto s = TextCodec::decode(jis, c))
            return *s;
    return {};
}

QString HeaderFields::formatDate(const QDateTime &d)
{
    // An invalid date gives an empty string.
    return d.isValid() ? d.toString(QStringLiteral("yyyy/MM/dd hh:mm:ss")) : QString();
}

std::array<QString, 8> HeaderFields::texts() const
{
    return {messageId, dateText(), accountKey, fromName, fromAddress, toName, toAddress, subject};
}

QString HeaderFields::dateText() const
{
    return formatDate(date);
}

QString HeaderFields::monthNumber(const QString &text)
{
    static const char *names[12][2] = {{"January", "Jan"}, {"February", "Feb"}, {"March", "Mar"},
                                       {"April", "Apr"},   {"May", "May"},      {"June", "Jun"},
                                       {"July", "Jul"},    {"August", "Aug"},   {"September", "Sep"},
                                       {"October", "Oct"}, {"November", "Nov"}, {"December", "Dec"}};
    // The first month whose full or short name appears anywhere in text, ignoring case, wins and
    // is given as two digits; no match gives "0". Example: "Mar" gives "03".
    for (int m = 0; m < 12; ++m)
        for (const char *n : names[m])
            if (text.contains(QLatin1String(n), Qt::CaseInsensitive))
                return QStringLiteral("%1").arg(m + 1, 2, 10, QLatin1Char('0'));
    return QStringLiteral("0");
}

QString HeaderFields::findAccountName(const ParameterTable &params, const QString &address, bool *found)
{
    if (found)
        *found = false;
    // The address is matched with its angle brackets, ignoring case. Example: for "a@b", an entry
    // "Name <a@b>" gives "Name".
    const QString needle = u'<' + address + u'>';
    for (int i = 1; i <= 10; ++i) {
        const QString v = params.value(QStringLiteral("MailAccount%1").arg(i));
        if (ParameterTable::isUnset(v) || !v.contains(needle, Qt::CaseInsensitive))
            continue;
        if (found)
            *found = true;
        QString name = v;
        name.remove(needle, Qt::CaseInsensitive);
        return name.trimmed();
    }
    return {};
}

QDateTime HeaderFields::apparentlyToDate(const QString &value)
{
    const QStringList items = value.split(u';');
    // Only the text after the last semicolon is read. Its space-separated words 1 to 4 are taken
    // as day, month name, year and time, and fewer than five words give an invalid date.
    const QStringList words = items.last().trimmed().split(u' ');
    if (words.size() < 5)
        return {};
    const QString text = words[3] + u'/' + monthNumber(words[2]) + u'/' + words[1] + u' ' + words[4];
    return QDateTime::fromString(text, QStringLiteral("yyyy/MM/d H:mm:ss"));
}

QString HeaderFields::decodeEncodedWords(const QString &text)
{
    static const QRegularExpression word(QStringLiteral("=\\?([^?\\s]+)\\?([BbQq])\\?([^?\\s]*)\\?="));
    QString out;
    qsizetype pos = 0;
    // Adjacent words of one charset are decoded together: mailers split a
    // name or subject anywhere, even inside a character or an escape sequence.
    QByteArray runCharset, runBytes;
    auto flush = [&] {
        if (!runCharset.isEmpty())
            out += decodeCharset(runBytes, runCharset);
        runCharset.clear();
        runBytes.clear();
    };
    auto it = word.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        const QString between = text.mid(pos, m.capturedStart() - pos);
        const QByteArray charset = m.captured(1).toLatin1();
        // Blanks between two encoded words belong to neither.
        const bool adjacent = !runCharset.isEmpty() && between.trimmed().isEmpty();
        // A different charset, or a word that is not adjacent, first flushes the current run. The
        // text between is kept only when the word is not adjacent.
        if (!adjacent || charset.compare(runCharset, Qt::CaseInsensitive) != 0) {
            flush();
            if (!adjacent)
                out += between;
        }
        const QByteArray data = m.captured(3).toLatin1();
        // Bytes are gathered raw and are converted only in flush, so a character split across two
        // words is rebuilt.
        runBytes += m.captured(2).toUpper() == QLatin1String("B") ? QByteArray::fromBase64(data) : decodeQ(data);
        runCharset = charset;
        pos = m.capturedEnd();
    }
    flush();
    // Any text after the last encoded word is kept as it stands.
    out += text.mid(pos);
    return out;
}

QString HeaderFields::stripEnclosing(const QString &s)
{
    QString r = s;
    // Double quotes are stripped before single ones, so a value with both layers loses both.
    if (r.size() >= 2 && r.startsWith(u'"') && r.endsWith(u'"'))
        r = r.mid(1, r.size() - 2);
    if (r.size() >= 2 && r.startsWith(u'\'') && r.endsWith(u'\''))
        r = r.mid(1, r.size() - 2);
    return r;
}

QString HeaderFields::toDisplayName(const QString &rawTo)
{
    const qsizetype p = rawTo.indexOf(u'<');
    // A value without "<" has no display name.
    if (p < 0)
        return {};
    return stripEnclosing(decodeEncodedWords(rawTo.left(p).trimmed()));
}

QString HeaderFields::toAddressOf(const QString &rawTo)
{
    const qsizetype lt = rawTo.indexOf(u'<');
    const qsizetype gt = rawTo.indexOf(u'>');
    // Without a "<" that comes before a ">", the whole raw value is taken as the address.
    if (lt >= 0 && gt >= 0 && lt < gt)
        return rawTo.mid(lt + 1, gt - lt - 1);
    return rawTo;
}

HeaderFields HeaderFields::derive(const MimeReader &reader, const ParameterTable &params)
{
    HeaderFields f;
    f.messageId = reader.header(QStringLiteral("Message-Id"));
    {
        f.date = reader.date();
        // X-Apparently-To is read only when the reader gives no valid date.
        if (!f.date.isValid() && reader.hasHeader(QStringLiteral("X-Apparently-To")))
            f.date = apparentlyToDate(reader.header(QStringLiteral("X-Apparently-To")));
    }
    f.accountKey = reader.header(QStringLiteral("X-Account-Key"));
    {
        QString n = reader.senderName();
        // Strips one pair of enclosing single quotes, or one pair of full-width angle brackets.
        if (n.size() >= 2 && ((n.startsWith(u'\'') && n.endsWith(u'\'')) ||
                              (n.startsWith(u'＜') && n.endsWith(u'＞'))))
            n = n.mid(1, n.size() - 2);
        f.fromName = n;
    }
    f.fromAddress = reader.senderAddress();
    const QString rawTo = reader.header(QStringLiteral("To"));
    f.toName = toDisplayName(rawTo);
    f.toAddress = toAddressOf(rawTo);
    {
        bool found = false;
        // An empty name with an address, or a name that contains "@", is replaced by the account
        // name when some MailAccount entry holds that address; otherwise the name stays as it is.
        if (f.toName.isEmpty() && !f.toAddress.isEmpty()) {
            const QString n = findAccountName(params, f.toAddress, &found);
            if (found)
                f.toName = n;
        } else if (f.toName.contains(u'@')) {
            const QString n = findAccountName(params, f.toName, &found);
            if (found)
                f.toName = n;
        }
    }
    f.subject = reader.subject();
    return f;
}
