/*
 * Turns file name bytes into text that can be shown and finds the bytes again: fromNative tries
 * strict UTF-8, then CP932, then escapes byte by byte; printable escapes what would disturb a
 * terminal; nativeFor recovers a path whose name Qt decoded with loss by matching folder entries
 * by their decoded names.
 */
#include "NameText.h"

#include "TextCodec.h"

#include <QFile>
#include <QStringDecoder>

#include <dirent.h>
#include <sys/stat.h>

namespace NameText {

namespace {

// The length of the valid UTF-8 sequence at `i`, 0 when there is none.
int utf8Length(const QByteArray &b, qsizetype i)
{
    const auto c = uchar(b[i]);
    // Length from the lead byte: 0xxxxxxx gives 1, 110xxxxx 2, 1110xxxx 3, 11110xxx 4; a
    // continuation byte or 0xF8 and up starts none, and a sequence cut off by the end of the name
    // is none too.
    int n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || i + n > b.size())
        return 0;
    for (int k = 1; k < n; ++k)
        if ((uchar(b[i + k]) & 0xC0) != 0x80)
            return 0;
    // Overlong forms, surrogates and code points past U+10FFFF are none either.
    QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Only the error flag is used; the decoded text is dropped.
    const QString s = dec.decode(QByteArrayView(b).sliced(i, n));
    return dec.hasError() ? 0 : n;
}

QString hex(const char *prefix, uint value, int width)
{
    return QLatin1String(prefix) + QString::number(value, 16).toUpper().rightJustified(width, u'0');
}

bool isUtf8(const QByteArray &b)
{
    QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString s = dec.decode(b);
    return !dec.hasError();
}

} // namespace

QString fromNative(const QByteArray &name)
{
    if (isUtf8(name))
        return QString::fromUtf8(name);
    // Reached only when the whole name is not UTF-8; a result without a value falls through to
    // escaping.
    if (const auto sjis = TextCodec::decode(name, "CP932"))
        return *sjis;
    QString out;
    // Valid UTF-8 runs are kept and every other byte escaped, so 'a', 0xFF, 'b' gives a\xFFb.
    for (qsizetype i = 0; i < name.size();) {
        if (const int n = utf8Length(name, i)) {
            out += QString::fromUtf8(name.constData() + i, n);
            i += n;
        } else {
            out += hex("\\x", uchar(name[i]), 2);
            ++i;
        }
    }
    return out;
}

QString fromNativePath(const QByteArray &path)
{
    QString out;
    for (const QByteArray &part : path.split('/')) {
        if (!out.isNull())
            out += u'/';
        out += fromNative(part);
    }
    return out;
}

bool roundTrips(const QByteArray &native, const QString &text)
{
    // A name shown with escapes or U+FFFD, or decoded from CP932, encodes to other bytes and fails
    // this.
    return QFile::encodeName(text) == native;
}

QString printable(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        switch (u) {
        case u'\n': out += QLatin1String("\\n"); continue;
        case u'\r': out += QLatin1String("\\r"); continue;
        case u'\t': out += QLatin1String("\\t"); continue;
        default: break;
        }
        // Values here fit two hex digits; the wider ones below take four.
        if (u < 0x20 || u == 0x7F)
            out += hex("\\x", u, 2);
        else if ((u >= 0x80 && u <= 0x9F) || u == 0x2028 || u == 0x2029 || (u >= 0x202A && u <= 0x202E) ||
                 (u >= 0x2066 && u <= 0x2069) || u == 0x200E || u == 0x200F || u == 0x061C)
            out += hex("\\u", u, 4);
        else
            out += c;
    }
    return out;
}

QByteArray nativeFor(const QString &path)
{
    const QByteArray given = QFile::encodeName(path);
    struct stat st;
    // A path that exists as given needs no search.
    if (::lstat(given.constData(), &st) == 0)
        return given;
    // Only an absolute path is searched, component by component from the root.
    if (!path.startsWith(u'/'))
        return {};
    QByteArray found;
    for (const QString &part : path.split(u'/', Qt::SkipEmptyParts)) {
        const QByteArray next = found + '/' + QFile::encodeName(part);
        // A component found under its encoded name is taken as it is; only a missing one costs a
        // folder scan.
        if (::lstat(next.constData(), &st) == 0) {
            found = next;
            continue;
        }
        // The folder's entries whose decoded name is the one given.
        DIR *dir = ::opendir(found.isEmpty() ? "/" : found.constData());
        if (!dir)
            return {};
        QByteArray match;
        int matches = 0;
        while (const dirent *e = ::readdir(dir)) {
            const QByteArray name(e->d_name);
            // The first match is kept but all are counted: two entries that decode alike (0xFF and
            // 0xFE both becoming U+FFFD) make the path ambiguous, so it yields empty.
            if (QFile::decodeName(name) == part && ++matches == 1)
                match = name;
        }
        ::closedir(dir);
        if (matches != 1)
            return {};
        found += '/' + match;
    }
    return found;
}

} // namespace NameText

