/*
 * Exports stored messages one by one. run() asks MessageRecords for each item's bytes in a working
 * folder and names them with proposedName() from the template, subject and date. It then copies
 * them either to the path a chooser returns or into a folder through writeNew(), which never
 * replaces a file. Names written in one run are remembered in lower case, so a later message is
 * numbered instead of reusing one. Each Outcome is counted into the Result and passed to the
 * caller's callback.
 */
#include "MessageExport.h"

#include "AtomicFile.h"

#include "MessageRecords.h"
#include "ParameterTable.h"
#include "SafeName.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace MessageExport {

QString defaultTemplate()
{
    return QStringLiteral("[Subject]_[DateTime]");
}

// An unset or empty ExpFileName is written back as the default, so the value returned is the one
// read again after that write.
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
    // An empty template fills no placeholders and gets no suffix, so it falls through to the
    // stored file name below.
    if (!name.isEmpty()) {
        // The dates first: a subject that holds "[Date]" stays as it is.
        name.replace(QLatin1String("[Date]"), date.toString(QStringLiteral("yyyyMMdd")), Qt::CaseInsensitive);
        if (name.contains(QLatin1String("[DateTime]"), Qt::CaseInsensitive))
            name.replace(QLatin1String("[DateTime]"), date.toString(QStringLiteral("yyyyMMddHHmm")), Qt::CaseSensitive);
        name.replace(QLatin1String("[Subject]"), subject, Qt::CaseInsensitive);
    }
    // The stored name's suffix is appended only to a non-empty result: template "[Subject]",
    // subject "Hi" and stored name "a.msg" give "Hi.msg".
    const QString suffix = QFileInfo(storedFileName).suffix();
    if (!name.isEmpty() && !suffix.isEmpty())
        name += u'.' + suffix;
    if (name.isEmpty())
        name = storedFileName;
    return SafeFileName(name);
}

QStringList fileTypes(const QString &storedExtension)
{
    // Lower-cased first, so ".EML" still selects the eml filter; anything but .eml or .msg is
    // offered as a text file.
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
    // Every dot is removed, not only the leading one: ".eml" becomes "eml".
    e.remove(u'.');
    return e;
}

QString numbered(const QString &name, int n)
{
    // The first file of a name keeps it unchanged; the numbered form starts at n = 2.
    return n <= 1 ? name : NumberedFileName(name, n);
}

QString writeNew(const QString &source, const QString &folder, const QString &name, QString *error,
                 const std::function<bool(const QString &)> &skip)
{
    return AtomicFile::copyNew(source, folder, name, error, skip);
}

QString Result::reason() const
{
    switch (error) {
    case Error::None:
        return QString();
    case Error::NothingToExport:
        return QStringLiteral("データベースデータerror");
    case Error::LoadFailed:
        // The loader's own text comes first, then the request to set a database file on a new
        // line.
        return text + QStringLiteral("\r\nデータベースファイルを設定してください");
    case Error::WriteFailed:
        return QStringLiteral("Error executing copyFile %1").arg(text);
    }
    return text;
}

Result run(MessageRecords &records, const QList<Item> &items, const QString &nameTemplate, const QString &workFolder,
           const Destination &to, const std::function<void(const Outcome &, int done)> &each)
{
    Result r;
    // Checked before any load, so an empty list writes nothing and leaves every count at zero.
    if (items.isEmpty()) {
        r.error = Error::NothingToExport;
        r.text = QStringLiteral("no stored message matches the search; nothing was written");
        return r;
    }
    // Names this run wrote: two messages of one subject and minute both arrive.
    QSet<QString> used;
    int done = 0;
    for (const Item &item : items) {
        Outcome o;
        o.id = item.id;
        // On failure the loader's text lands in o.text, and there is no working copy to remove.
        const auto loaded = records.load(item.id, item.date, workFolder, &o.text);
        if (!loaded) {
            o.error = Error::LoadFailed;
        } else {
            const QString proposed = proposedName(nameTemplate, item.subject, item.date, loaded->fileName);
            if (to.choose) {
                QString target = to.choose(proposed, loaded->extension);
                // An empty choice counts as skipped, not failed. A chosen path without a suffix
                // gets the stored extension, so "report" becomes "report.eml".
                if (target.isEmpty()) {
                    o.skipped = true;
                } else {
                    if (QFileInfo(target).suffix().isEmpty() && !defaultExtension(loaded->extension).isEmpty())
                        target += u'.' + defaultExtension(loaded->extension);
                    // Through a temporary file beside the target: a failed copy keeps the old file.
                    if (AtomicFile::copy(loaded->path, target, &o.text))
                        o.target = target;
                    else
                        o.error = Error::WriteFailed;
                }
            } else {
                // Nothing in the folder is replaced or written through, and a
                // name appears only with the whole message behind it.
                o.target = writeNew(loaded->path, to.folder, proposed, &o.text,
                                    [&used](const QString &n) { return used.contains(n.toLower()); });
                // On success the name is remembered lower-cased, like the skip test, so "Hi.eml"
                // and "HI.eml" in one run count as one name.
                if (o.target.isEmpty())
                    o.error = Error::WriteFailed;
                else
                    used.insert(QFileInfo(o.target).fileName().toLower());
            }
            // Runs for every loaded message, whether written, skipped or failed, so working copies
            // do not pile up in the work folder.
            QFile::remove(loaded->path);
        }
        if (o.error != Error::None) {
            ++r.failed;
            // Only the first failure sets the result's error and text; every failure is still
            // appended to failures.
            if (r.ok()) {
                r.error = o.error;
                r.text = o.text;
            }
            r.failures.append(o);
        } else if (o.skipped) {
            ++r.skipped;
        } else {
            ++r.written;
        }
        // done counts failed and skipped messages too, so the last callback reports items.size().
        ++done;
        if (each)
            each(o, done);
    }
    return r;
}

} // namespace MessageExport
