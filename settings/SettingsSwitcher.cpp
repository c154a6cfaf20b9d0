/*
 * Moves the program's settings between the individual and the common folder, taking the direction
 * from whether the individual folder exists. run hands off to toIndividual or toCommon. Each may
 * ask the user through Prompt, copies files with copyFolderFiles, then calls moveTo, which points
 * the State's paths at the new folder once the moveWorkingFolders hook agrees. Each refusal is
 * shown through refuse and returns Unchanged. toCommon also deletes the individual folder, which
 * is what flips cNum back to 1.
 */
#include "SettingsSwitcher.h"

#include "AtomicFile.h"
#include "Prompt.h"
#include "SettingsLocation.h"
#include "RemoveFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

int SettingsSwitcher::cNum()
{
    // Existence of the individual folder alone decides the direction and the button caption.
    return QFileInfo(SettingsLocation::individualFolder()).isDir() ? 2 : 1;
}

QString SettingsSwitcher::buttonCaption(int cNum)
{
    return cNum == 2 ? QStringLiteral("共通設定にする") : QStringLiteral("個別設定にする");
}

bool SettingsSwitcher::copyFolderFiles(const QString &from, const QString &to, bool replace, QStringList *failed)
{
    const QDir src(from);
    // Hidden and system entries are listed so that dot-files are copied too; folders are skipped
    // below.
    const QFileInfoList entries =
        src.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &fi : entries) {
        if (!fi.isFile())
            continue;
        const QString target = to + u'/' + fi.fileName();
        // Without replace, an existing target is kept, so toIndividual never overwrites files
        // already in the individual folder.
        if (QFileInfo::exists(target) && !replace)
            continue;
        // Replaced through a temporary file: a failed copy keeps the old one.
        if (!AtomicFile::copy(fi.filePath(), target) && failed)
            *failed << fi.fileName();
    }
    // The result reflects whether the source had entries, not whether the copies worked; a missing
    // or empty source gives false.
    return !entries.isEmpty();
}

SettingsSwitcher::Outcome SettingsSwitcher::run(State &state) const
{
    return cNum() == 1 ? toIndividual(state) : toCommon(state);
}

SettingsSwitcher::Outcome SettingsSwitcher::toIndividual(State &state) const
{
    const QString common = SettingsLocation::commonFolder();
    const QString individual = SettingsLocation::individualFolder();
    // The initial folder is the source when there is no common folder or the user answers No.
    QString source = SettingsLocation::initialFolder(m_programDir);
    if (QFileInfo(common).isDir()) {
        switch (Prompt::current().question(
            QStringLiteral("共通設定からコピーしますか？「No」のときは初期設定になります"), false)) {
        case Prompt::Answer::Yes:
            source = common;
            break;
        case Prompt::Answer::No:
            break;
        case Prompt::Answer::Cancel:
            return Outcome::Unchanged;
        }
    }
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(individual)) {
        refuse(QStringLiteral("個別設定のフォルダーを作れません"), individual);
        return Outcome::Unchanged;
    }
    const bool copied = copyFolderFiles(source, individual, false);
    if (copied) {
        const QString folder = QFileInfo(individual).isDir() ? individual
                                                             : SettingsLocation::initialFolder(m_programDir);
        if (!moveTo(state, folder))
            return Outcome::Unchanged;
    }
    return Outcome::Switched;
}

void SettingsSwitcher::refuse(const QString &why, const QString &folder)
{
    Prompt::current().message(why + QStringLiteral("\r\n") + folder + QStringLiteral("\r\n設定は切り替えていません"),
                              Prompt::Kind::Error);
}

bool SettingsSwitcher::moveTo(State &state, const QString &folder) const
{
    // The hook is optional. When it is absent, only the paths change. A false from it stops the
    // switch before any path in State is touched.
    if (state.moveWorkingFolders && !state.moveWorkingFolders(state.myAppDataPath, folder)) {
        refuse(QStringLiteral("作業フォルダーを移せません"), folder);
        return false;
    }
    state.myAppDataPath = folder;
    state.iniFilePath = SettingsLocation::iniFileIn(folder);
    return true;
}

SettingsSwitcher::Outcome SettingsSwitcher::toCommon(State &state) const
{
    const QString common = SettingsLocation::commonFolder();
    const QString individual = SettingsLocation::individualFolder();
    bool keepExisting = false;
    if (QFileInfo(common).isDir()) {
        switch (Prompt::current().question(
            QStringLiteral("現在の設定を共通設定にコピーしますか？「No」のときは、すでにある共通設定になります"), true)) {
        case Prompt::Answer::Yes: {
            // The individual folder goes only once every file has arrived.
            QStringList failed;
            // The return value is ignored; only the failed list decides, and nothing has been
            // moved or deleted yet.
            copyFolderFiles(individual, common, true, &failed);
            if (!failed.isEmpty()) {
                refuse(QStringLiteral("共通設定のフォルダーにコピーできません (") + failed.join(QStringLiteral(", ")) +
                           u')',
                       common);
                return Outcome::Unchanged;
            }
            break;
        }
        case Prompt::Answer::No:
            // The common folder's own files stay as they are, and the program must restart to read
            // them.
            keepExisting = true;
            break;
        case Prompt::Answer::Cancel:
            return Outcome::Unchanged;
        }
    }
    // Without a common folder, the switch targets the initial folder under the program directory.
    const QString folder = QFileInfo(common).isDir() ? common : SettingsLocation::initialFolder(m_programDir);
    // The settings are written there at closing, the working folders at once:
    // a folder this user cannot write is no place to switch to.
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isWritable()) {
        refuse(QStringLiteral("設定フォルダーに書き込めません"), folder);
        return Outcome::Unchanged;
    }
    if (!moveTo(state, folder))
        return Outcome::Unchanged;
    // State already points at the new folder. If the individual folder survives, cNum would still
    // say 2, so both the paths and the working folders are moved back to it.
    if (!RemoveFolder(individual)) {
        // Still there: the settings stay where they were.
        state.myAppDataPath = individual;
        state.iniFilePath = SettingsLocation::iniFileIn(individual);
        if (state.moveWorkingFolders)
            state.moveWorkingFolders(folder, individual);
        return Outcome::Unchanged;
    }
    if (keepExisting) {
        // Cleared only on the No path, just before the restart is requested.
        state.commonConfigFlg = false;
        Prompt::current().message(QStringLiteral("プログラムを再起動します"));
        return Outcome::RestartNeeded;
    }
    return Outcome::Switched;
}
