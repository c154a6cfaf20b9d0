/*
 * Builds the about box's texts from fixed strings, the version macros, the build date and the
 * component versions found at run time.
 */
#include "ProgramInfo.h"

#include "Version.h"

#include <QDate>
#include <QLocale>
#include <QRegularExpression>
#include <QStringList>
#include <QSysInfo>

namespace ProgramInfo {

QString productName()
{
    return QStringLiteral("Quernal");
}

QString versionText()
{
    return QString::asprintf("バージョン: %d.%d.%d.%d", QUERNAL_VERSION_MAJOR, QUERNAL_VERSION_MINOR,
                             QUERNAL_VERSION_PATCH, QUERNAL_VERSION_BUILD);
}

QString isoDate(const char *compilerDate)
{
    // __DATE__ pads a one-digit day with a blank: "Dec  3 2026".
    const QString text = QString::fromLatin1(compilerDate).simplified();
    // The C locale keeps English month names parseable whatever the user's locale is. simplified
    // has already collapsed the padding blank, so "d" matches a one-digit day. A date that cannot
    // be parsed comes back as the tidied text.
    const QDate d = QLocale::c().toDate(text, QStringLiteral("MMM d yyyy"));
    return d.isValid() ? d.toString(Qt::ISODate) : text;
}

QString buildDateText()
{
    return QStringLiteral("ビルド日: ") + isoDate(__DATE__);
}

QString commentText()
{
    return QStringLiteral("本プログラムはE-Mailメーラー,\nFirebird,GnuPGなど\nLinux環境に依存します。");
}

QString licenceText()
{
    return QStringLiteral("Copyright © 2026 Quernal developers. All rights reserved.");
}

QString systemText(const Components &c)
{
    auto part = [](const char *name, const QString &v) {
        const QString n = QString::fromLatin1(name);
        // A null version and an empty one get different markers in parentheses, so a part still
        // being queried can be told apart from a missing one.
        if (v.isNull())
            return n + QStringLiteral(" (確認中)");
        return v.isEmpty() ? n + QStringLiteral(" (見つかりません)") : n + u' ' + v;
    };
    const QStringList parts{part("Qt", c.qt), part("Firebird", c.firebird), part("GMime", c.gmime),
                            part("GnuPG", c.gnupg)};
    return QSysInfo::prettyProductName() + u'\n' + parts.join(QStringLiteral(" / "));
}

QString gpgVersion(const QByteArray &versionOutput)
{
    // Only the first line is read, and any other shape of it gives an empty result.
    const QString first = QString::fromUtf8(versionOutput).section(u'\n', 0, 0).trimmed();
    static const QRegularExpression re(QStringLiteral("^gpg \\(GnuPG[^)]*\\) (\\d+(?:\\.\\d+)+\\S*)$"));
    const auto m = re.match(first);
    return m.hasMatch() ? m.captured(1) : QString();
}

} // namespace ProgramInfo
