#include "FileMask.h"

namespace FileMask {

bool MatchFileMask(const QStringList &lines, const QString &name)
{
    const QString n = name.trimmed();
    for (const QString &line : lines) {
        const QString l = line.trimmed();
        if (l.right(3).contains(QLatin1String("*.*"), Qt::CaseInsensitive))
            return true;
        if (!l.left(2).contains(QLatin1String("*.")))
            continue;
        if (l.right(4).contains(n.right(4), Qt::CaseInsensitive))
            return true;
        // "*.ext": the whole extension after the last "*" (several masks on one
        // line still work through the last one only).
        const QString ext = l.mid(l.lastIndexOf(u'*') + 1);
        if (ext.size() > 1 && !ext.contains(u'*') && !ext.contains(u'?') && !ext.contains(u';') &&
            n.endsWith(ext, Qt::CaseInsensitive) && n.size() > ext.size())
            return true;
    }
    return false;
}

bool refused(const QString &text)
{
    if (text.isEmpty())
        return false;
    QString t = text.trimmed();
    t.remove(u';');
    return t.trimmed().isEmpty();
}

} // namespace FileMask
