/*
 * Moves the settings between folders and clears working folders at closing. switchPlace hands its
 * location to SettingsSwitcher along with a move callback, and copies the switcher's state back
 * only when the outcome is not Unchanged. The HTML view folders of places left behind are
 * collected in oldWorkFolders for removeWorkingFolders.
 */
#include "ProgramSettings.h"

#include "Delay.h"
#include "RemoveFolder.h"
#include "WorkFolders.h"

#include <QFileInfo>

SettingsSwitcher::Outcome ProgramSettings::switchPlace(const std::function<void(const QString &, const QString &)> &rebase)
{
    SettingsSwitcher::State st{location.folder, location.iniFile, configLoaded,
                               [this, &rebase](const QString &from, const QString &to) {
                                   // When the mail data cannot be moved, no paths are rebased and
                                   // the switcher is told the move failed.
                                   if (!WorkFolders::moveMailDat(from, to))
                                       return false;
                                   rebase(from, to);
                                   // The view holds its data folder until it is gone; that is at closing.
                                   const QString web = WorkFolders::webViewData(from);
                                   if (QFileInfo(web).isDir())
                                       oldWorkFolders << web;
                                   return true;
                               }};
    const auto outcome = SettingsSwitcher(programDir).run(st);
    if (outcome != SettingsSwitcher::Outcome::Unchanged) {
        location.folder = st.myAppDataPath;
        location.iniFile = st.iniFilePath;
        configLoaded = st.commonConfigFlg;
    }
    return outcome;
}

void ProgramSettings::removeWorkingFolders(const std::function<void()> &releaseWebView)
{
    const QString web = WorkFolders::webViewData(location.folder);
    if (QFileInfo(web).isDir() || !oldWorkFolders.isEmpty()) {
        // The view is released and given 100 ms before its folder is deleted. This also runs when
        // only old folders remain, since the view may still hold one of them.
        releaseWebView();
        Delay(100);
        if (QFileInfo(web).isDir())
            RemoveFolder(web);
    }
    WorkFolders::removeAtClosing(location.folder, oldWorkFolders);
}
