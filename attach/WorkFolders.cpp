/*
 * Builds the working-folder paths under a settings folder and moves, re-roots or removes
 * "mail_dat" when the settings folder changes or the program closes. moveMailDat first tries a
 * plain rename. When that fails it falls back to copyTree and then deletes the old tree.
 */
#include "WorkFolders.h"

#include "RemoveFolder.h"
#include "SettingsLocation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace WorkFolders {

QString mailDat(const QString &settingsFolder)
{
    return settingsFolder + QStringLiteral("/mail_dat");
}

QString webViewData(const QString &settingsFolder)
{
    return settingsFolder + u'/' + SettingsLocation::exeName() + QStringLiteral(".WebView2");
}

bool ensureMailDat(const QString &settingsFolder)
{
    return QDir().mkpath(mailDat(settingsFolder));
}

namespace {
// Recursive copy that replaces files already at the target. Symbolic links to folders and other
// non-file entries are skipped, and the first failure ends it with false.
bool copyTree(const QString &from, const QString &to)
{
    if (!QDir().mkpath(to))
        return false;
    const QFileInfoList entries =
        QDir(from).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &fi : entries) {
        const QString target = to + u'/' + fi.fileName();
        if (fi.isDir() && !fi.isSymLink()) {
            if (!copyTree(fi.filePath(), target))
                return false;
        } else if (fi.isFile()) {
            // QFile::copy does not overwrite, so an existing target is removed first.
            QFile::remove(target);
            if (!QFile::copy(fi.filePath(), target))
                return false;
        }
    }
    return true;
}
} // namespace

bool moveMailDat(const QString &from, const QString &to)
{
    const QString oldDir = mailDat(from), newDir = mailDat(to);
    // Comparing canonical paths counts two spellings of one folder as no move. canonicalFilePath
    // is empty for a missing path, which is why isDir is also checked.
    if (QFileInfo(oldDir).canonicalFilePath() == QFileInfo(newDir).canonicalFilePath() && QFileInfo(oldDir).isDir())
        return true;
    if (!QFileInfo(oldDir).isDir())
        return ensureMailDat(to);
    // A rename is tried only when the target does not exist yet. A rename across file systems
    // fails and drops through to the copy.
    if (!QFileInfo::exists(newDir) && QDir().mkpath(to) && QDir().rename(oldDir, newDir))
        return true;
    // Another file system, or a folder already there: copy, then let go.
    if (!copyTree(oldDir, newDir))
        return false;
    QDir(oldDir).removeRecursively();
    return true;
}

QString rebased(const QString &path, const QString &from, const QString &to)
{
    // With from "/a" and to "/b", "/a/mail_dat/x.eml" becomes "/b/mail_dat/x.eml". A path outside
    // "/a/mail_dat/" comes back unchanged.
    const QString prefix = mailDat(from) + u'/';
    if (!path.startsWith(prefix))
        return path;
    return mailDat(to) + u'/' + path.mid(prefix.size());
}


void removeAtClosing(const QString &settingsFolder, const QStringList &left)
{
    const QString mail = mailDat(settingsFolder);
    if (QFileInfo(mail).isDir())
        RemoveFolder(mail);
    for (const QString &old : left)
        if (QFileInfo(old).isDir())
            RemoveFolder(old);
}
} // namespace WorkFolders
