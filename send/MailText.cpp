/*
 * Text helpers for outgoing mail: a control-character test shared by BreaksLine and OneLineText,
 * placeholder filling, and a character mapping for ISO-2022-JP. ToJisSafeText first maps single
 * UTF-16 units, then joins surrogate pairs and maps full code points, so its output holds only
 * valid pairs.
 */
#include "MailText.h"

#include <algorithm>

namespace {

bool isControl(QChar c)
{
    const char16_t u = c.unicode();
    // The space itself is not a control here, so OneLineText keeps ordinary spaces.
    return u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029;
}

} // namespace

bool BreaksLine(const QString &text)
{
    return std::any_of(text.begin(), text.end(), isControl);
}

QString OneLineText(const QString &text)
{
    if (!BreaksLine(text))
        return text;
    QString out;
    out.reserve(text.size());
    // inRun makes a run such as CR LF tab become one space, not three.
    bool inRun = false;
    for (QChar c : text) {
        if (isControl(c)) {
            if (!inRun)
                out += u' ';
            inRun = true;
        } else {
            out += c;
            inRun = false;
        }
    }
    return out;
}

QString ExpandPlaceholders(const QString &body, const QString &senderName, const QString &senderAddress,
                           const QString &toAddress, const QString &toName)
{
    QString text = body;
    text.replace(QLatin1String("[$ToName]"), toName.isEmpty() ? toAddress : toName, Qt::CaseInsensitive);
    text.replace(QLatin1String("[$FrmName]"), senderName, Qt::CaseInsensitive);
    text.replace(QLatin1String("[$FrmAddress]"), senderAddress, Qt::CaseInsensitive);
    return text;
}

QString ToJisSafeText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        char16_t u = text[i].unicode();
        switch (u) {
        case 0x2014: u = 0x2015; break;
        case 0x203E: u = 0xFFE3; break;
        case 0x2225: u = 0x2016; break;
        case 0xFF0D: u = 0x2212; break;
        case 0xFF5E: u = 0x301C; break;
        case 0xFFE0: u = 0x00A2; break;
        case 0xFFE1: u = 0x00A3; break;
        case 0xFFE2: u = 0x00AC; break;
        default: break;
        }
        char32_t cp = u;
        // A high surrogate without a low one after it, or a stray low surrogate, is dropped by
        // continue and adds nothing to the output.
        if (QChar::isHighSurrogate(u)) {
            if (i + 1 < n && text[i + 1].isLowSurrogate())
                cp = QChar::surrogateToUcs4(u, text[++i].unicode());
            else
                continue;
        } else if (QChar::isLowSurrogate(u)) {
            continue;
        }
        switch (cp) {
        case 0x525D: cp = 0x5265; break;
        case 0x5861: cp = 0x586B; break;
        case 0x9830: cp = 0x982C; break;
        case 0x20B9F: cp = 0x53F1; break;
        default: break;
        }
        // Code points above U+FFFF are split back into a surrogate pair.
        if (QChar::requiresSurrogates(cp)) {
            out += QChar(QChar::highSurrogate(cp));
            out += QChar(QChar::lowSurrogate(cp));
        } else {
            out += QChar(char16_t(cp));
        }
    }
    return out;
}
