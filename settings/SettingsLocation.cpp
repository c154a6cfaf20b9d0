/*
 * Builds the paths of the settings folders and of the ini file, and picks which folder is used.
 * choose checks the individual folder, then the common one, and takes the first that exists as a
 * directory; otherwise it takes the initial folder under the program directory. Nothing is
 * created. at pairs a folder with its ini file path.
 */
#include "SettingsLocation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
const QString kSub = QStringLiteral("/Brivane/QuernalDB");
}

QString SettingsLocation::exeName()
{
    // The window program and the command-line front end share one settings file.
    return QStringLiteral("Quernal");
}

QString SettingsLocation::programDir()
{
    QString d = QCoreApplication::applicationDirPath();
    // Callers append names directly, so the trailing separator is guaranteed here.
    if (!d.endsWith(u'/'))
        d += u'/';
    return d;
}

QString SettingsLocation::individualFolder()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // With no writable config location the result is empty, and choose skips it.
    return base.isEmpty() ? QString() : QDir::cleanPath(base + kSub);
}

QString SettingsLocation::commonFolder()
{
    const QStringList all = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    // The first entry is the user's own folder; the system folders follow it.
    if (all.size() < 2)
        return QDir::cleanPath(QStringLiteral("/etc/xdg") + kSub);
    return QDir::cleanPath(all.at(1) + kSub);
}

QString SettingsLocation::initialFolder(const QString &programDir)
{
    return QDir::cleanPath(programDir + QStringLiteral("/config"));
}

QString SettingsLocation::iniFileIn(const QString &folder)
{
    return folder + u'/' + exeName() + QStringLiteral(".ini");
}

SettingsLocation SettingsLocation::at(const QString &folder)
{
    return SettingsLocation{folder, iniFileIn(folder)};
}

SettingsLocation SettingsLocation::choose(const QString &programDir)
{
    // Example: individual folder missing, common folder present, so the result is at(common), with
    // iniFile common + "/Quernal.ini".
    for (const QString &candidate : {individualFolder(), commonFolder()})
        if (!candidate.isEmpty() && QFileInfo(candidate).isDir())
            return at(candidate);
    return at(initialFolder(programDir));
}
