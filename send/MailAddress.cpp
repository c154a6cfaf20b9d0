#include "MailAddress.h"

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

QString SendingStatusText(int i, int n, const MailAddress &to)
{
    return QStringLiteral("メール送信中(%1/%2) TO:").arg(i + 1).arg(n) + (to.name.isEmpty() ? to.address : to.name);
}
