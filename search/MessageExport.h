#pragma once
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>

class ParameterTable;

// The name a stored message is exported under: a template with the
// placeholders "[Subject]", "[Date]" and "[DateTime]", and the dialog's
// file types by the stored extension.
// Holds nothing; any thread; writeNew() fails by returning an empty path with the error.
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

// Copies `source` into `folder` under `name` (made safe), else the first free
// "name (2)" and so on, passing over a name `skip` says is taken. The bytes go
// into a hidden working copy in `folder` that is renamed into place once
// whole, never over an existing file: a run killed half-way leaves no short
// file under a real name (its working copy is swept by the next copy). The
// path written; empty, with the reason in `error`, when none could be.
QString writeNew(const QString &source, const QString &folder, const QString &name, QString *error = nullptr,
                 const std::function<bool(const QString &name)> &skip = {});

} // namespace MessageExport
