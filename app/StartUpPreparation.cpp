#include "StartUpPreparation.h"

#include <QCoreApplication>

#include <QProcess>

#include "IniFile.h"
#include "SettingsLocation.h"
#include "StoreCreator.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QStandardPaths>
#include <QTranslator>

bool InstallQtTranslations(QCoreApplication &app)
{
    // Qt's own dialogs speak Japanese, like the rest of the window, whatever
    // the locale (C.UTF-8 included). Debian ships them in qt6-translations-l10n.
    static QTranslator qtbase;
    if (!qtbase.isEmpty())
        return true;
    if (!qtbase.load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    return app.installTranslator(&qtbase);
}

void InstallDesktopLook(QGuiApplication &app)
{
    InstallQtTranslations(app);
    // Without a desktop session no icon theme is chosen: file types still get their icons.
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor"))
        QIcon::setThemeName(QStringLiteral("Adwaita"));
}

QString PrepareUserSettings(const QString &programDir)
{
    const QString initial = SettingsLocation::initialFolder(programDir);
    // Installed (under /usr, or a folder this user cannot write): settings never go beside the program.
    const bool installed = programDir.startsWith(QLatin1String("/usr/")) || !QFileInfo(initial).isWritable();
    if (SettingsLocation::choose(programDir).folder != initial || !installed)
        return QString();
    // An installed program's own folder is read-only: the user's first start
    // gets settings of its own, copied from the installation's, and a store.
    const QString own = SettingsLocation::individualFolder();
    if (own.isEmpty() || !QDir().mkpath(own))
        return QString();
    for (const QFileInfo &f : QDir(initial).entryInfoList(QDir::Files)) {
        const QString copy = own + u'/' + f.fileName();
        // The user's own copy, writable whatever modes the installed file has.
        if (QFile::copy(f.absoluteFilePath(), copy))
            QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                                            QFileDevice::WriteUser);
    }
    const QString iniPath = SettingsLocation::iniFileIn(own);
    IniFile ini;
    ini.load(iniPath);
    if (ini.readString(QStringLiteral("MailDB"), QStringLiteral("DBPath"), QString()).trimmed().isEmpty() &&
        ini.readString(QStringLiteral("MailDB"), QStringLiteral("Server"), QString()).trimmed().isEmpty()) {
        const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                             QStringLiteral("/Brivane/QuernalDB");
        const QString store = data + QStringLiteral("/QUERNAL.FDB");
        if (QDir().mkpath(data) && (QFileInfo::exists(store) || StoreCreator::create(store, QString()).isEmpty())) {
            ini.writeString(QStringLiteral("MailDB"), QStringLiteral("DBPath"), store);
            ini.save(iniPath);
        }
    }
    return own;
}

void StartAgain(const char *marker)
{
    QProcess p;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(marker), QStringLiteral("1"));
    p.setProcessEnvironment(env);
    p.setProgram(QCoreApplication::applicationFilePath());
    p.startDetached();
}
