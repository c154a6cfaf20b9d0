#pragma once
#include "AppSettings.h"
#include "HelpLauncher.h"
#include "SettingsLocation.h"
#include "SettingsSwitcher.h"

#include <QString>
#include <QStringList>
#include <functional>

// What the window starts from and keeps for its closing: the program's
// folder, where the settings live and their keys, and the help it opens.
struct ProgramSettings
{
    QString programDir;          // ends in "/"
    SettingsLocation location;   // the settings folder and file in force
    bool configLoaded = false;   // the keys were read at start: closing writes them back
    AppSettings cfg;
    // Working folders of settings folders this run switched away from: removed at closing.
    QStringList oldWorkFolders;
    QString compiledHelpFile;
    QString helpGuideFolder;     // the HTML user guide, opened where no compiled help file exists
    HelpLauncher::Opener helpOpener = HelpLauncher::systemOpener();   // tests stand in for the browser

    // Switches the settings between the individual and the common folder; the
    // working folder moves with them, and `rebase` moves the paths into it.
    SettingsSwitcher::Outcome switchPlace(const std::function<void(const QString &from, const QString &to)> &rebase);
    // At closing: the HTML view's data folder, once `releaseWebView` has let
    // it go, and the working folders, this run's and those switched away from.
    void removeWorkingFolders(const std::function<void()> &releaseWebView);
};
