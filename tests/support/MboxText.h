#pragma once
// Mailbox text for tests: messages and the mboxrd files that hold them.
#include <QByteArray>
#include <QList>

namespace MboxText {

// A message in the form tests need: `eol` line ends, an optional body.
inline QByteArray mail(int n, const QByteArray &body, const QByteArray &eol = "\n", bool withDate = true)
{
    QByteArray m = "Message-Id: <mb" + QByteArray::number(n) + "@example.jp>" + eol;
    if (withDate)
        m += "Date: Thu, 10 Dec 2026 09:" + QByteArray::number(10 + n % 50) + ":00 +0900" + eol;
    m += "From: Sender <s@example.jp>" + eol + "Subject: Message " + QByteArray::number(n) + eol + eol + body;
    return m;
}

// An mboxrd writer: every ">*From " line gets one more '>', and each message
// is followed by an empty line.
inline QByteArray mboxrd(const QList<QByteArray> &messages, const QByteArray &eol = "\n",
                  const QByteArray &fromLine = "From sender@example.jp Thu Dec 10 09:00:00 2026")
{
    QByteArray box;
    for (const QByteArray &m : messages) {
        box += fromLine + eol;
        for (qsizetype i = 0; i < m.size();) {
            qsizetype j = i;
            while (j < m.size() && m[j] == '>')
                ++j;
            if (m.mid(j, 5) == "From ")
                box += '>';
            qsizetype nl = m.indexOf('\n', i);
            nl = nl < 0 ? m.size() : nl + 1;
            box += m.mid(i, nl - i);
            i = nl;
        }
        box += eol;
    }
    return box;
}

} // namespace MboxText
