/*
 * Classifies files for picking and lists a folder's entries in display order, then combines both
 * into the bulk-pick list. filesToPick walks the file names from entriesInListOrder, applies the
 * optional mask, and keeps only the names attributeOf finds Plain.
 */
#include "FolderFiles.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace FolderFiles {

Attribute attributeOf(const QString &path)
{
    const QByteArray p = QFile::encodeName(path);
    struct stat st;
    // stat follows symlinks, so a link is judged by its target. A failed stat or a directory gives
    // Missing.
    if (::stat(p.constData(), &st) != 0 || S_ISDIR(st.st_mode))
        return Attribute::Missing;
    if (::access(p.constData(), R_OK) != 0)
        return Attribute::Unreadable;
    // Readability is tested before type, so an unreadable device reports Unreadable.
    if (!S_ISREG(st.st_mode))
        return Attribute::System;
    // A path without "/" gives index -1 + 1 = 0, so the whole path is the name.
    const QString name = path.mid(path.lastIndexOf(u'/') + 1);
    if (name.startsWith(u'.'))
        return Attribute::Hidden;
    return Attribute::Plain;
}

QString attributeText(Attribute a)
{
    switch (a) {
    case Attribute::Unreadable: return QStringLiteral("アトリビュートエラー");
    case Attribute::System: return QStringLiteral("システムファイル");
    case Attribute::Hidden: return QStringLiteral("非表示ファイル");
    default: return QString();
    }
}

QStringList entriesInListOrder(const QString &folder, bool foldersToo)
{
    QDir dir(folder);
    // Hidden and System are included so dotfiles and special files are listed too; filesToPick
    // removes them later.
    QDir::Filters filters = QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    if (foldersToo)
        filters |= QDir::AllDirs;
    const QFileInfoList infos = dir.entryInfoList(filters, QDir::Unsorted);
    QCollator collator;
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    QList<std::pair<bool, QString>> keyed;
    keyed.reserve(infos.size());
    for (const QFileInfo &fi : infos)
        keyed.append({!fi.isDir(), fi.fileName()});
    std::sort(keyed.begin(), keyed.end(), [&](const auto &a, const auto &b) {
        if (a.first != b.first)
            return !a.first;
        const int c = collator.compare(a.second, b.second);
        // Names the collator calls equal, such as "a.txt" and "A.txt", fall back to a code-unit
        // comparison, keeping the order strict and repeatable. Numeric mode puts "file2" before
        // "file10".
        return c != 0 ? c < 0 : a.second < b.second;
    });
    QStringList names;
    names.reserve(keyed.size());
    for (const auto &k : keyed)
        names.append(k.second);
    return names;
}

QStringList filesToPick(const QString &folder, const std::function<bool(const QString &)> &admits)
{
    QStringList picked;
    for (const QString &name : entriesInListOrder(folder, false)) {
        // A null admits function lets every name through.
        if (admits && !admits(name))
            continue;
        const Attribute a = attributeOf(folder + u'/' + name);
        if (a == Attribute::Plain)
            picked.append(name);
    }
    return picked;
}

} // namespace FolderFiles
