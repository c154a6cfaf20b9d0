#include "AttachmentText.h"

#include "HtmlText.h"
#include "OfficeText.h"
#include "TextGuess.h"
#include "ToolText.h"

#include <QStringList>

namespace AttachmentText {

namespace {

// Sniff: a name without an extension and no telling type (README, AUTHORS,
// a TNEF's file): read as text when its bytes look like text.
enum class Plain { None, Text, Html, Sniff };

// No NUL and few control characters in the first bytes: text, not a binary format.
bool looksLikeText(const QByteArray &bytes)
{
    const QByteArray head = bytes.left(8192);
    if (head.isEmpty())
        return false;
    qsizetype control = 0;
    for (const char c : head) {
        const auto u = static_cast<unsigned char>(c);
        if (u == 0)
            return false;
        if (u < 0x20 && u != '\n' && u != '\r' && u != '\t' && u != 0x0c && u != 0x1b)   // ESC: ISO-2022-JP
            ++control;
    }
    return control * 100 < head.size();
}

Plain plainKind(const QString &fileName, const QString &mimeType)
{
    if (fileName.contains(u'.')) {
        const QString ext = fileName.section(u'.', -1).toLower();
        if (ext == u"htm" || ext == u"html" || ext == u"xhtml")
            return Plain::Html;
        if (ext == u"txt" || ext == u"csv" || ext == u"tsv" || ext == u"text" || ext == u"log" || ext == u"md")
            return Plain::Text;
    }
    const QString type = mimeType.toLower();
    if (type == u"text/html" || type == u"application/xhtml+xml")
        return Plain::Html;
    if (type == u"text/plain" || type == u"text/csv" || type == u"text/tab-separated-values")
        return Plain::Text;
    // Pictures, sound, film and fonts are never text; archives and programs
    // by their names. Anything else is read when its bytes look like text
    // (README, .json, .xml, .ini, .cfg, a TNEF's .dat or .src).
    if (type.startsWith(u"image/") || type.startsWith(u"audio/") || type.startsWith(u"video/") ||
        type.startsWith(u"font/"))
        return Plain::None;
    static const QStringList binary{"zip", "gz", "tgz", "bz2", "xz", "7z", "rar", "lzh", "cab", "exe", "dll", "msi",
                                    "iso", "img", "bin", "jpg", "jpeg", "png", "gif", "bmp", "tif", "tiff", "ico",
                                    "mp3", "mp4", "wav", "avi", "mov", "wmv", "heic", "webp", "p7s", "p7m", "gpg",
                                    "pgp", "asc", "sig", "rtf"};
    if (fileName.contains(u'.') && binary.contains(fileName.section(u'.', -1).toLower()))
        return Plain::None;
    return Plain::Sniff;
}

bool isEncrypted(const QString &mimeType, const QByteArray &bytes)
{
    const QString type = mimeType.toLower();
    return type == u"application/pgp-encrypted" || type == u"application/pkcs7-mime" ||
           type == u"application/x-pkcs7-mime" || bytes.left(64).contains("-----BEGIN PGP MESSAGE-----");
}

} // namespace

bool isReadable(const QString &fileName, const QString &mimeType)
{
    return plainKind(fileName, mimeType) != Plain::None ||
           OfficeText::kindOf(fileName, mimeType) != OfficeText::Kind::None ||
           ToolText::kindOf(fileName, mimeType) != ToolText::Kind::None;
}

std::optional<QString> extract(const QString &fileName, const QString &mimeType, const QByteArray &bytes,
                               const TextLimits &limits, QString *why)
{
    why->clear();
    if (isEncrypted(mimeType, bytes))
        return QString();
    if (bytes.size() > limits.maxInputBytes) {
        *why = QStringLiteral("too large (over %1 MB), not read").arg(limits.maxInputBytes / (1024 * 1024));
        return std::nullopt;
    }
    const OfficeText::Kind office = OfficeText::kindOf(fileName, mimeType);
    if (office != OfficeText::Kind::None)
        return OfficeText::extract(office, bytes, limits, why);
    const ToolText::Kind tool = ToolText::kindOf(fileName, mimeType);
    // A Word or Excel 97-2003 file is a compound file: anything else under
    // that name would come back from catdoc as its raw bytes.
    static const QByteArray compound("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    if ((tool == ToolText::Kind::Doc || tool == ToolText::Kind::Xls) && (bytes.size() < 512 || !bytes.startsWith(compound))) {
        if (why)
            *why = QStringLiteral("not a Word or Excel 97-2003 file");
        return std::nullopt;
    }
    if (tool != ToolText::Kind::None)
        return ToolText::extract(tool, bytes, limits, why);
    switch (plainKind(fileName, mimeType)) {
    case Plain::Html:
        return HtmlText::toText(bytes, QString(), limits.maxTextChars);
    case Plain::Sniff:
        if (!looksLikeText(bytes))
            break;
        [[fallthrough]];
    case Plain::Text: {
        QString text = TextGuess::decode(bytes);
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        if (text.size() > limits.maxTextChars)
            text.truncate(limits.maxTextChars);
        return text;
    }
    case Plain::None:
        break;
    }
    return QString();
}

} // namespace AttachmentText
