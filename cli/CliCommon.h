#pragma once
#include "AppSettings.h"
#include "CliOptions.h"
#include "IniFile.h"
#include "EmlDisplay.h"
#include "GpgDecryption.h"
#include "OutlookDisplay.h"
#include "GpgRunner.h"
#include "MimeReader.h"
#include "RecordedView.h"
#include "SettingsLocation.h"

#include <QIODevice>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

class TDm_Ldb;

// What every quernal-cli command shares: its options, the settings and store
// they point at, a working folder, and the command entry points of each
// family (CliStore.cpp, CliSearch.cpp, CliShow.cpp, CliTnef.cpp).
namespace cli {

// What one run of quernal-cli was given, read once by the option tables
// (CliCommands.cpp) and passed to its command: the program's own options, the
// command's, its operands, and where the settings are. The settings file is
// read at most once a run, by whichever command needs it first.
struct Options
{
    QString settingsDir;
    std::optional<QString> db;
    std::optional<QString> host;
    // The command's own options, checked as its table says.
    OptionValues given;
    // The command's operands (what are no options) ...
    QStringList args;
    // ... and the same as the command line gave their bytes: a file name that
    // is not UTF-8 has no QString that leads back to it.
    QList<QByteArray> nativeArgs;
    QByteArray nativeArg(int i) const;

    // Where the settings are: --settings, else the folder the program finds.
    SettingsLocation where;
    // The settings file, read at its first use.
    const IniFile &settingsFile() const;

private:
    mutable std::optional<IniFile> m_ini;
};

SettingsLocation location(const Options &o);
// The store a command works on: the options, else the settings' values.
std::pair<QString, QString> storeTarget(const Options &o);
// The user's parameters (own accounts, GnuPG) as the window reads them.
AppSettings userSettings(const Options &o);
// Opens the store, refusing an embedded one another process holds; says why on failure.
bool openStore(const Options &o, TDm_Ldb &dm);

// A private working folder for one run, removed at its end. A run killed
// before that leaves its folder behind: the next run clears such folders,
// telling them from live ones by the lock each run holds on its own.
class WorkFolder
{
public:
    WorkFolder();
    ~WorkFolder();
    WorkFolder(const WorkFolder &) = delete;
    WorkFolder &operator=(const WorkFolder &) = delete;
    QString path() const { return m_path; }
    bool isValid() const { return !m_path.isEmpty(); }
    static QString prefix();   // in the temporary folder
    static int sweepLeftovers();

private:
    QString m_path;
    int m_lock = -1;
};

struct UnpackedFile
{
    QString name, path;
};

// A display without a window, as show, extract and register run it: the
// working folder and the GnuPG runner live as long as this object.
class HeadlessDisplay
{
public:
    EmlDisplay::Result show(const QString &path, ParameterTable &params, RecordedView &view, MimeReader &reader);
    // An Outlook item (".msg" and a compound file): shown by Outlook's rules; its attachments go
    // into the view with their sizes and digests.
    OutlookDisplay::Result showOutlook(const QString &path, ParameterTable &params, RecordedView &view);
    static bool isOutlookItem(const QString &path);
    // The second list as the window fills it: every TNEF attachment of the
    // shown message unpacked into the working folder's "2nd". `error` gets
    // the reader's text when a stream broke off (what came before stays).
    QList<UnpackedFile> unpackTnef(const MimeReader &reader, QString *error);
    // What a decryption of the shown message's attachments needs.
    GpgDecryption::Context decryption(ParameterTable &params, const MimeReader &shown, MimeReader &decrypted);
    // False, having said why, when no working folder could be made.
    bool ready() const;
    QString workFolder() const { return m_work.path(); }
    // How its last GnuPG run went.
    GpgRunner &gpg() { return m_gpg; }

private:
    WorkFolder m_work;
    bool m_terminateState = true;
    GpgRunner m_gpg;
};

// Standard output for bytes, after what the text stream holds.
QIODevice &stdoutDevice();

int settingsPath(const Options &o);
int createDb(const Options &o);
int info(const Options &o);
int registerFiles(const Options &o);
int search(const Options &o);
int index(const Options &o);
int show(const Options &o);
int extract(const Options &o);
int decrypt(const Options &o);
int exportFiles(const Options &o);

} // namespace cli
