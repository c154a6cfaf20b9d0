#pragma once
#include <QDateTime>
#include <QString>
#include <QStringList>

class ParameterTable;

// The name a stored message is exported under: a template with the
// placeholders "[Subject]", "[Date]" and "[DateTime]", and the dialog's
// file types by the stored extension.
namespace MessageExport {

QString defaultTemplate();   // "[Subject]_[DateTime]"
// ExpFileName, set to the default (and so stored) when unset.
QString ensureTemplate(ParameterTable &params);
// The proposed file name, made safe as one plain file name.
QString proposedName(const QString &tmpl, const QString &subject, const QDateTime &date, const QString &storedFileName);
QStringList fileTypes(const QString &storedExtension);    // one entry
QString defaultExtension(const QString &storedExtension); // the stored one without its dots
// "name (2).eml", "name (3).eml", … for the n-th file of one name.
QString numbered(const QString &name, int n);

} // namespace MessageExport
