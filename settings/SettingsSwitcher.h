#pragma once
#include <QString>
#include <QStringList>
#include <functional>

// The about box's switch between the individual (per-user) and the common
// (machine-wide) settings folder.
// Owns nothing (it moves the folders the State names); the window's thread (it asks through the prompt); fails by an Outcome that says so, telling the user why.
class SettingsSwitcher
{
public:
    struct State
    {
        QString myAppDataPath;
        QString iniFilePath;
        bool commonConfigFlg = true;
        // Called once the new folder is chosen, before anything is deleted:
        // moves the working folders (old settings folder, new one). False
        // stops the switch.
        std::function<bool(const QString &, const QString &)> moveWorkingFolders;
    };
    enum class Outcome { Unchanged, Switched, RestartNeeded };

    explicit SettingsSwitcher(QString programDir) : m_programDir(std::move(programDir)) {}

    // 2 while the individual folder exists (the button offers the common
    // settings), else 1.
    static int cNum();
    static QString buttonCaption(int cNum);

    Outcome run(State &state) const;

    // Copies every file (no folders) of `from` into `to`; true when the
    // source had any entry, whatever became of the single copies. The files
    // that could not be copied are added to `failed`.
    static bool copyFolderFiles(const QString &from, const QString &to, bool replace, QStringList *failed = nullptr);

private:
    Outcome toIndividual(State &state) const;
    Outcome toCommon(State &state) const;
    bool moveTo(State &state, const QString &folder) const;
    static void refuse(const QString &why, const QString &folder);
    QString m_programDir;
};
