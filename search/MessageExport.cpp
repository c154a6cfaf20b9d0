#include "MessageExport.h"

#include "AtomicFile.h"

#include "ParameterTable.h"
#include "SafeName.h"

#include <QFileInfo>

namespace MessageExport {

QString defaultTemplate()
{
    return QStringLiteral("[Subject]_[DateTime]");
}

QString ensureTemplate(ParameterTable &params)
{
    const QString t = params.value(QStringLiteral("ExpFileName"));
    if (ParameterTable::isUnset(t) || t.isEmpty())
        params.setValue(QStringLiteral("ExpFileName"), defaultTemplate());
    return params.value(QStringLiteral("ExpFileName"));
}

QString proposedName(const QString &tmpl, const QString &subject, const QDateTime &date, const QString &storedFileName)
{
    QString name = tmpl;
    if (!name.isEmpty()) {
        // The dates first: a subject that holds "[Date]" stays as it is.
        name.replace(QLatin1String("[Date]"), date.toString(QStringLiteral("yyyyMMdd")), Qt::CaseInsensitive);
        if (name.contains(QLatin1String("[DateTime]"), Qt::CaseInsensitive))
            name.replace(QLatin1String("[DateTime]"), date.toString(QStringLiteral("yyyyMMddHHmm")), Qt::CaseSensitive);
        name.replace(QLatin1String("[Subject]"), subject, Qt::CaseInsensitive);
    }
    const QString suffix = QFileInfo(storedFileName).suffix();
    if (!name.isEmpty() && !suffix.isEmpty())
        name += u'.' + suffix;
    if (name.isEmpty())
        name = storedFileName;
    return SafeFileName(name);
}

QStringList fileTypes(const QString &storedExtension)
{
    const QString e = storedExtension.toLower();
    if (e == QLatin1String(".eml"))
        return {QStringLiteral("emlファイル (*.eml)")};
    if (e == QLatin1String(".msg"))
        return {QStringLiteral("msgファイル (*.msg)")};
    return {QStringLiteral("textファイル (*.txt)")};
}

QString defaultExtension(const QString &storedExtension)
{
    QString e = storedExtension;
    e.remove(u'.');
    return e;
}

QString numbered(const QString &name, int n)
{
    return n <= 1 ? name : NumberedFileName(name, n);
}

QString writeNew(const QString &source, const QString &folder, const QString &name, QString *error,
                 const std::function<bool(const QString &)> &skip)
{
    return AtomicFile::copyNew(source, folder, name, error, skip);
}

} // namespace MessageExport
