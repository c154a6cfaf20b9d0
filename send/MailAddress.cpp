/*
 * Splits, trims and checks address list entries. commaItems does the tokenizing that
 * SplitMailAddress relies on. AddressEntryProblem splits the entry and also scans it itself, so it
 * refuses any entry whose written form differs from what the split yields.
 */
#include "MailAddress.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

bool isBlank(QChar c)
{
    return c.unicode() <= 0x20;
}

QStringList commaItems(const QString &s)
{
    QStringList items;
    const qsizetype n = s.size();
    qsizetype i = 0;
    auto skipBlanks = [&] {
        while (i < n && isBlank(s[i]))
            ++i;
    };
    skipBlanks();
    while (i < n) {
        QString item;
        // A quoted item runs to its closing quote, and a doubled quote inside adds one quote; an
        // unclosed quote takes the rest of the string.
        if (s[i] == u'"') {
            ++i;
            while (i < n) {
                if (s[i] == u'"') {
                    ++i;
                    if (i < n && s[i] == u'"') {
                        item += u'"';
                        ++i;
                        continue;
                    }
                    break;
                }
                item += s[i++];
            }
        } else {
            const qsizetype start = i;
            while (i < n && !isBlank(s[i]) && s[i] != u',')
                ++i;
            item = s.mid(start, i - start);
        }
        items << item;
        skipBlanks();
        // Only one comma is consumed between items; with ",," the next pass reads an empty
        // unquoted item.
        if (i < n && s[i] == u',') {
            if (i + 1 == n)
                items << QString();   // a comma at the very end adds an empty item
            ++i;
            skipBlanks();
        }
    }
    return items;
}

} // namespace

QString TrimBlanks(const QString &text)
{
    qsizetype b = 0, e = text.size();
    while (b < e && isBlank(text[b]))
        ++b;
    while (e > b && isBlank(text[e - 1]))
        --e;
    return text.mid(b, e - b);
}

MailAddress SplitMailAddress(const QString &entry)
{
    const QStringList items = commaItems(entry);
    // Only a blank or empty entry gives no items, and then the untrimmed entry is returned as the
    // address.
    if (items.isEmpty())
        return {entry, QString()};
    MailAddress r;
    r.address = TrimBlanks(items.last());
    static const QString kAddressNoise = QStringLiteral("<>()[];:\\/");
    r.address.removeIf([](QChar c) { return kAddressNoise.contains(c); });
    for (qsizetype k = 0; k + 1 < items.size(); ++k)
        r.name += TrimBlanks(items[k]);
    r.name.remove(u'\'');
    return r;
}

QString AddressEntryProblem(const QString &entry)
{
    const QString text = TrimBlanks(entry);
    const QString address = SplitMailAddress(text).address;
    // Angle brackets outside quotes: one pair, the address last in the entry.
    qsizetype open = -1, close = -1;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'"')
            quoted = !quoted;
        else if (!quoted && c == u'<') {
            if (open >= 0)
                return QStringLiteral("\"<\" が 2 つ以上あります");
            open = i;
        } else if (!quoted && c == u'>') {
            if (close >= 0)
                return QStringLiteral("\">\" が 2 つ以上あります");
            close = i;
        }
    }
    if ((open >= 0) != (close >= 0) || close < open)
        return QStringLiteral("\"<\" と \">\" が対になっていません");
    if (close >= 0) {
        const QString after = TrimBlanks(text.mid(close + 1));
        if (!after.isEmpty())
            return QStringLiteral("\">\" の後ろに余計な文字があります: ") + after;
        const QString inside = text.mid(open + 1, close - open - 1);
        // The text inside the brackets must equal the split result exactly; "<a @b.c>" fails
        // because the blank splits it and the address read is "@b.c".
        if (inside != address)
            return QStringLiteral("\"<\" と \">\" の間をアドレスとして読めません: ") + inside;
    } else {
        // Without brackets the last word is the address, exactly as written.
        const QStringList words = text.split(QRegularExpression(QStringLiteral("[\\x00-\\x20,]+")), Qt::SkipEmptyParts);
        if (!words.isEmpty() && words.last() != address)
            return QStringLiteral("アドレスに使えない文字があります: ") + words.last();
    }
    if (address.isEmpty())
        return QStringLiteral("アドレスがありません");
    static const QString kNever = QStringLiteral("<>\",;:()[]\\");
    // Blank, control and separator code points, and the listed special characters, are refused
    // anywhere in the address.
    for (QChar c : address)
        if (c.unicode() <= 0x20 || c.unicode() == 0x7F || (c.unicode() >= 0x80 && c.unicode() <= 0x9F) ||
            c.unicode() == 0x2028 || c.unicode() == 0x2029 || c == QChar(0x3000) || kNever.contains(c))
            return QStringLiteral("アドレスに使えない文字があります: ") + address;
    const qsizetype at = address.indexOf(u'@');
    if (at < 0)
        return QStringLiteral("アドレスに \"@\" がありません: ") + address;
    if (address.indexOf(u'@', at + 1) >= 0)
        return QStringLiteral("アドレスに \"@\" が 2 つ以上あります: ") + address;
    const QString local = address.left(at), domain = address.mid(at + 1);
    if (local.isEmpty() || local.startsWith(u'.') || local.endsWith(u'.') || local.contains(QStringLiteral("..")))
        return QStringLiteral("\"@\" の前 (ユーザー名) が正しくありません: ") + address;
    // Each dot-separated domain label must be non-empty, must not start or end with "-", and may
    // hold only letters, digits and "-"; so "b..c" or a trailing dot fails.
    const QStringList labels = domain.split(u'.');
    for (const QString &l : labels) {
        bool ok = !l.isEmpty() && !l.startsWith(u'-') && !l.endsWith(u'-');
        for (QChar c : l)
            ok = ok && (c.isLetterOrNumber() || c == u'-');
        if (!ok)
            return QStringLiteral("\"@\" の後ろ (ドメイン名) が正しくありません: ") + address;
    }
    return {};
}

QString SendingStatusText(int i, int n, const MailAddress &to)
{
    // i is shown counting from 1 and n counts all entries, so entry 0 of 5 reads (1/5).
    return QStringLiteral("メール送信中(%1/%2) TO:").arg(i + 1).arg(n) + (to.name.isEmpty() ? to.address : to.name);
}
