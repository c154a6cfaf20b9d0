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
    // "LI-V6.3.11.33637 Firebird 3.0": the "V" number is the InterBase-style
    // one (6.3 for Firebird 3); its third part is Firebird's release.
    static const QRegularExpression interbase(QStringLiteral("\\b[A-Z]{2}-V(\\d+)\\.(\\d+)\\.(\\d+)"));
    static const QRegularExpression named(QStringLiteral("Firebird (\\d+\\.\\d+)"));
    const auto v = interbase.match(clientText);
    const auto n = named.match(clientText);
    if (n.hasMatch())
        return v.hasMatch() ? n.captured(1) + u'.' + v.captured(3) : n.captured(1);
    if (v.hasMatch())
        return v.captured(1) + u'.' + v.captured(2) + u'.' + v.captured(3);
    return QString();
}

} // namespace EngineVersion
