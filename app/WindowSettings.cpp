/*
 * Reads and writes the window's settings through an ini file at the place SettingsLocation::choose
 * picks, and turns the static action table into QActions keyed by object name.
 */
#include "WindowSettings.h"

#include "IniFile.h"
#include "MainActionTable.h"

#include <QAction>
#include <QColor>
#include <QHash>

namespace WindowSettings {

SettingsLocation load(const QString &programDir, bool themeGiven, AppSettings &cfg)
{
    const SettingsLocation loc = SettingsLocation::choose(programDir);
    IniFile ini;
    ini.load(loc.iniFile);
    SettingsStore::readKeys(ini, loc.folder, themeGiven, cfg);
    return loc;
}

void save(const SettingsLocation &where, AppSettings &cfg)
{
    {
        IniFile ini;
        ini.load(where.iniFile);
        SettingsStore::writeKeys(ini, cfg);
        ini.save(where.iniFile);
    }
    SettingsStore::writeSideFiles(where.folder, cfg);
}

QHash<QString, QAction *> makeActions(QObject *owner)
{
    QHash<QString, QAction *> actions;
    for (std::size_t i = 0; i < kMainActionCount; ++i) {
        const MainActionDef &d = kMainActions[i];
        auto *a = new QAction(QString::fromUtf8(d.caption), owner);
        a->setObjectName(QString::fromUtf8(d.name));
        a->setEnabled(d.enabledAtStart);
        a->setCheckable(d.checkable);
        a->setChecked(d.checkedAtStart);
        // An empty toolCaption falls back to toolText of the caption, so the table gives a tool
        // caption only where it differs.
        a->setIconText(*d.toolCaption ? QString::fromUtf8(d.toolCaption) : toolText(a->text()));
        if (*d.shortcut)
            a->setShortcut(QKeySequence(QString::fromUtf8(d.shortcut)));
        // Object names are the hash keys: a name repeated in the table replaces the earlier entry
        // in the hash, though both actions stay children of owner.
        actions.insert(a->objectName(), a);
    }
    return actions;
}

} // namespace WindowSettings
