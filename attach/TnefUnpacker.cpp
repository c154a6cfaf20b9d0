/*
 * Unpacks TNEF attachments into the working folder's "2nd" subfolder and reports which files each
 * pass added. unpack writes the attachment into the working folder, runs the TNEF parser into
 * "2nd", and compares the folder's listing before and after. reset empties "2nd" so the next
 * message starts from a clean folder.
 */
#include "TnefUnpacker.h"

#include "RemoveFolder.h"
#include "SafeName.h"
#include "TTnefAttachmentParser.h"
#include "TnefTypes.h"

#include <QDir>
#include <QFile>
#include <QSet>

bool TnefUnpacker::isTnef(const QString &contentType)
{
    // Substring match, so a type with parameters such as "Application/MS-TNEF; name=x" also
    // counts.
    return contentType.contains(QLatin1String("application/ms-tnef"), Qt::CaseInsensitive);
}

bool TnefUnpacker::reset() const
{
    const QString second = secondFolder();
    if (QFileInfo::exists(second) && !RemoveFolder(second))
        return false;
    return QDir().mkpath(second);
}

TnefUnpacker::Pass TnefUnpacker::unpack(const QString &caption,
                                        const std::function<bool(const QString &path)> &writeTo) const
{
    Pass pass;
    const QString second = secondFolder();
    QDir().mkpath(second);
    const QString source = SafePathIn(m_work, caption);
    // Taking this listing before the parser runs is what lets the result name only this pass's
    // files, even when earlier passes left files in "2nd".
    const QStringList before = QDir(second).entryList(QDir::Files | QDir::Hidden | QDir::System);
    if (!writeTo(source)) {
        pass.error = QStringLiteral("Stream write error");
        return pass;
    }
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        pass.error = in.errorString();
        return pass;
    }
    try {
        TTnefAttachmentParser::Parse(&in, second + u'/');
    } catch (const ETnefError &e) {
        pass.error = e.Text();
    }
    // This also runs after a parser error, so files written before the break are reported next to
    // the error text.
    const QSet<QString> old(before.cbegin(), before.cend());
    for (const QString &f : QDir(second).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name))
        if (!old.contains(f))
            pass.added << f;
    return pass;
}
