#include "EngineVersion.h"

#include <QRegularExpression>

#include <ibase.h>

namespace EngineVersion {

QString clientText()
{
    char buf[256] = {};
    isc_get_client_version(buf);
    buf[sizeof buf - 1] = 0;
    return QString::fromLatin1(buf).trimmed();
}

QString number(const QString &clientText)
{
    // "WI-V", "LI-V", "UI-V" and the like, then major.minor.release(.build).
    static const QRegularExpression re(QStringLiteral("\\bV(\\d+\\.\\d+(?:\\.\\d+)?)"));
    const auto m = re.match(clientText);
    if (m.hasMatch())
        return m.captured(1);
    static const QRegularExpression plain(QStringLiteral("Firebird (\\d+\\.\\d+(?:\\.\\d+)?)"));
    const auto p = plain.match(clientText);
    return p.hasMatch() ? p.captured(1) : QString();
}

} // namespace EngineVersion
