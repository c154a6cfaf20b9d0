/*
 * Reads and writes text files as lists of lines with CR LF ends, in UTF-8 or UTF-16 with a
 * byte-order mark, or in the system code page through TextCodec. readLines finds the encoding from
 * the mark and reports it, so a caller can write the file back the same way. writeLines builds the
 * whole text and writes it through AtomicFile. writeText streams pieces into a QSaveFile in
 * slices. splitLines and joinedLines turn CR LF, CR and LF into a single "\n".
 */
#include "SideFile.h"

#include <QSaveFile>

#include "AtomicFile.h"
#include "TextCodec.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>

namespace SideFile {

QStringList splitLines(const QString &text)
{
    QString t = text;
    // CR LF is replaced first so it becomes one LF and not two. Example: "a\r\nb\r" becomes
    // "a\nb\n", then ["a","b",""], and the last empty entry is dropped to leave ["a","b"].
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(u'\r', u'\n');
    QStringList lines = t.split(u'\n');
    // Only one trailing empty entry goes: "a\n\n" gives ["a",""].
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.pop_back();
    return lines;
}

QString joinedLines(QString text)
{
    // In place: a long message body is never held twice.
    QChar *d = text.data();
    const qsizetype n = text.size();
    qsizetype w = 0;
    // w never passes r, so each write lands on a character already read. Example: "x\r\ny"
    // compacts to "x\ny" with w ending at 3.
    for (qsizetype r = 0; r < n; ++r) {
        if (d[r] == u'\r') {
            d[w++] = u'\n';
            if (r + 1 < n && d[r + 1] == u'\n')
                ++r;
        } else {
            d[w++] = d[r];
        }
    }
    // As in splitLines, only a single final line end is dropped.
    if (w > 0 && d[w - 1] == u'\n')
        --w;
    text.truncate(w);
    return text;
}

std::optional<QByteArray> readBytes(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return f.readAll();
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    return AtomicFile::write(path, bytes);
}

std::optional<Lines> readLines(const QString &path, Encoding fallback)
{
    auto data = readBytes(path);
    if (!data)
        return std::nullopt;
    Lines out;
    QString text;
    if (data->startsWith("\xEF\xBB\xBF")) {
        out.encoding = Encoding::Utf8Bom;
        // The mark is skipped before decoding. A UTF-8 mark yields Utf8Bom whatever the fallback.
        text = QString::fromUtf8(data->mid(3));
    } else if (data->startsWith("\xFF\xFE")) {
        out.encoding = Encoding::Utf16LeBom;
        text = QStringDecoder(QStringDecoder::Utf16LE)(data->mid(2));
    } else if (data->startsWith("\xFE\xFF")) {
        out.encoding = Encoding::Utf16BeBom;
        text = QStringDecoder(QStringDecoder::Utf16BE)(data->mid(2));
    } else if (fallback == Encoding::Utf8Bom) {
        out.encoding = Encoding::Utf8Bom;
        // Without a mark the text is decoded as UTF-8 and reported as Utf8Bom, so a rewrite adds
        // the mark.
        text = QString::fromUtf8(*data);
    } else {
        out.encoding = Encoding::System;
        text = TextCodec::decodeSystem(*data);
    }
    out.lines = splitLines(text);
    return out;
}

bool writeLines(const QString &path, const QStringList &lines, Encoding encoding)
{
    QString text;
    for (const QString &l : lines)
        text += l + QLatin1String("\r\n");
    QByteArray bytes;
    switch (encoding) {
    case Encoding::Utf8Bom:
        bytes = "\xEF\xBB\xBF" + text.toUtf8();
        break;
    case Encoding::Utf16LeBom:
        bytes = "\xFF\xFE" + QByteArray(QStringEncoder(QStringEncoder::Utf16LE)(text));
        break;
    case Encoding::Utf16BeBom:
        bytes = "\xFE\xFF" + QByteArray(QStringEncoder(QStringEncoder::Utf16BE)(text));
        break;
    case Encoding::System: {
        auto enc = TextCodec::encode(text, TextCodec::systemCodePage());
        // Text the system code page cannot encode fails the whole write, and the file is left
        // untouched.
        if (!enc)
            return false;
        bytes = *enc;
        break;
    }
    }
    return AtomicFile::write(path, bytes);
}

bool writeText(const QString &path, const QList<QStringView> &pieces, Encoding encoding)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    auto encode = [encoding](const QString &t) -> std::optional<QByteArray> {
        switch (encoding) {
        case Encoding::Utf8Bom:
            return t.toUtf8();
        case Encoding::Utf16LeBom:
            return QByteArray(QStringEncoder(QStringEncoder::Utf16LE)(t));
        case Encoding::Utf16BeBom:
            return QByteArray(QStringEncoder(QStringEncoder::Utf16BE)(t));
        case Encoding::System:
            return TextCodec::encode(t, TextCodec::systemCodePage());
        }
        return std::nullopt;
    };
    const char *bom = encoding == Encoding::Utf8Bom      ? "\xEF\xBB\xBF"
                      : encoding == Encoding::Utf16LeBom ? "\xFF\xFE"
                      : encoding == Encoding::Utf16BeBom ? "\xFE\xFF"
                                                         : "";
    // In the system code page the mark is empty and zero bytes are written.
    if (f.write(bom) != qint64(qstrlen(bom)))
        return false;
    // Whole lines at a time, so no character is split between two slices.
    constexpr qsizetype kSlice = 1 << 15;
    QString slice;
    auto flush = [&] {
        const auto bytes = encode(slice);
        slice.clear();
        return bytes && f.write(*bytes) == bytes->size();
    };
    for (const QStringView piece : pieces) {
        qsizetype from = 0;
        while (from < piece.size()) {
            qsizetype nl = piece.indexOf(u'\n', from);
            const qsizetype end = nl < 0 ? piece.size() : nl;
            // A piece with no final "\n" runs on into the next piece: "ab" then "c\n" gives
            // "abc\r\n".
            slice += piece.mid(from, end - from);
            if (nl >= 0)
                slice += QLatin1String("\r\n");
            from = nl < 0 ? piece.size() : nl + 1;
            if (slice.size() >= kSlice && !flush())
                return false;
        }
    }
    // One CR LF always closes the text: pieces "a\nb" give "a\r\nb\r\n".
    slice += QLatin1String("\r\n");
    if (!flush())
        return false;
    // Nothing replaces the target until commit. An early return leaves the QSaveFile uncommitted,
    // and the old file stays.
    return f.commit();
}

} // namespace SideFile
