/*
 * Shared plumbing for the commands: arguments and settings read from Options, the message store
 * resolved and opened, a private working folder in the temp directory, and a display that shows
 * messages without a window. openStore takes the host and file from the options or the settings.
 * It refuses a store that another instance holds and names the other processes keeping an
 * in-process store open. WorkFolder makes a locked folder per run and removes those left behind by
 * killed runs. HeadlessDisplay copies, decrypts and unpacks inside that folder.
 */
#include "CliCommon.h"

#include "CliSignals.h"
#include "CliStreams.h"
#include "AtomicFile.h"
#include "FileLock.h"
#include "MsgReader.h"
#include "SemaforeLock.h"
#include "TDm_Ldb.h"
#include "TnefUnpacker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QTemporaryDir>

#include <unistd.h>

namespace cli {

// The raw bytes are used only when there is one array per argument; otherwise the text is encoded
// as a file name. An index out of range gives an empty array.
QByteArray Options::nativeArg(int i) const
{
    return nativeArgs.size() == args.size() ? nativeArgs.value(i) : QFile::encodeName(args.value(i));
}

// Loaded on first use and then cached, so a command that never needs a setting never reads the
// file.
const IniFile &Options::settingsFile() const
{
    if (!m_ini) {
        m_ini.emplace();
        m_ini->load(where.iniFile);
    }
    return *m_ini;
}

SettingsLocation location(const Options &o)
{
    return o.where;
}

// The store a command works on: the options, else the settings' values.
std::pair<QString, QString> storeTarget(const Options &o)
{
    // The settings are read only when an option leaves something to them.
    const QString host =
        o.host ? *o.host : o.settingsFile().readString("MailDB", "Server", QStringLiteral("localhost"));
    // No --db and no DBPath give an empty path, which openStore rejects.
    const QString db = o.db ? *o.db : o.settingsFile().readString("MailDB", "DBPath", QString());
    return {host, db};
}

// The user's parameters (own accounts, GnuPG) as the window reads them.
AppSettings userSettings(const Options &o)
{
    AppSettings settings;
    // Read from the same cached settings file that storeTarget uses.
    SettingsStore::readKeys(o.settingsFile(), QString(), false, settings);
    return settings;
}

namespace {

// The other processes of this user that have the file open, as
// "NAME (process PID)": the engine of an in-process store keeps it open
// while attached.
QStringList holdersOf(const QString &file)
{
    QStringList holders;
    // The canonical path lets a symlinked or relative store path match the fd links; a missing
    // file gives no holders.
    const QString target = QFileInfo(file).canonicalFilePath();
    if (target.isEmpty())
        return holders;
    const QString self = QString::number(::getpid());
    // Every numeric /proc entry is a process; other entries and this process itself are skipped.
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        pid.toInt(&number);
        if (!number || pid == self)
            continue;
        const QDir fds(QStringLiteral("/proc/") + pid + QStringLiteral("/fd"));
        // Each fd entry is a symlink to an open file. An fd folder that cannot be read lists
        // nothing, so that process is not named.
        for (const QFileInfo &fd : fds.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            if (fd.symLinkTarget() != target)
                continue;
            QFile cmd(QStringLiteral("/proc/") + pid + QStringLiteral("/cmdline"));
            QString command;
            if (cmd.open(QIODevice::ReadOnly))
                command = QString::fromLocal8Bit(cmd.read(4096)).replace(QChar(0), u' ').trimmed();
            // Long command lines are cut to 117 characters plus "...", 120 in all.
            if (command.size() > 120)
                command = command.left(117) + QStringLiteral("...");
            holders << QStringLiteral("%1 (process %2)").arg(command.isEmpty() ? QStringLiteral("?") : command, pid);
            // One entry per process, even when it has the file open several times.
            break;
        }
    }
    return holders;
}

} // namespace

bool openStore(const Options &o, TDm_Ldb &dm)
{
    const auto [host, db] = storeTarget(o);
    // Checked first, so nothing is attached when no store is named.
    if (db.isEmpty()) {
        err() << "no message store: give --db PATH or set MailDB/DBPath\n";
        return false;
    }
    dm.ApplyConnectionSettings(host, db);
    // Applies only to an in-process store (no server): a locked Semafore means another instance
    // has it.
    if (dm.target().server.isEmpty() && SemaforeLock::heldByAnyone(db)) {
        err() << "the message store " << db
              << " is in use by another running Quernal (its folder's Semafore is locked); nothing was changed\n";
        return false;
    }
    if (!dm.open()) {
        // An in-process store is the engine's alone while another process has it attached.
        if (dm.lastError().contains(QLatin1String("already opened with engine instance"), Qt::CaseInsensitive)) {
            const QStringList holders = holdersOf(dm.target().database);
            err() << "the message store " << db << " is in use by another program"
                  << (holders.isEmpty() ? QString() : QStringLiteral(": ") + holders.join(QStringLiteral(", ")))
                  << "; wait until it has finished (or end it), then run this command again; nothing was changed\n";
            return false;
        }
        err() << "cannot open the message store " << db << ": " << dm.lastError() << '\n';
        return false;
    }
    // The engine has put its own signal handlers in place: ours again.
    Signals::install();
    return true;
}

QString WorkFolder::prefix()
{
    // Every working folder starts with this path, which is how sweepLeftovers finds them.
    return QDir::tempPath() + QStringLiteral("/quernal-cli-work-");
}

WorkFolder::WorkFolder()
{
    // Leftovers are swept before a new folder is made, so a killed run's folder is gone by the
    // next run.
    sweepLeftovers();
    QTemporaryDir dir(prefix() + QStringLiteral("XXXXXX"));
    if (!dir.isValid())
        return;
    // The lock is taken under another name and then put in place: a sweep
    // never finds an unlocked ".lock" in a folder that is still in use.
    const QString taking = dir.path() + QStringLiteral("/.lock-taking");
    m_lock = LockFileExclusive(taking);
    // If locking or the rename fails, m_path stays empty and the QTemporaryDir removes the folder
    // when it goes out of scope.
    if (m_lock < 0 || !QFile::rename(taking, dir.path() + QStringLiteral("/.lock")))
        return;
    // From here on the folder outlives the QTemporaryDir; the destructor removes it.
    dir.setAutoRemove(false);
    m_path = dir.path();
}

WorkFolder::~WorkFolder()
{
    // The folder is removed before the lock is released, so a sweep cannot take the lock of a
    // folder that is still being emptied.
    if (!m_path.isEmpty())
        QDir(m_path).removeRecursively();
    if (m_lock >= 0)
        UnlockFile(m_lock);
}

int WorkFolder::sweepLeftovers()
{
    const QFileInfo p(prefix());
    const QDir tmp(p.path());
    int removed = 0;
    for (const QFileInfo &fi : tmp.entryInfoList({p.fileName() + u'*'}, QDir::Dirs | QDir::NoDotAndDotDot)) {
        // Only real folders owned by this user are considered.
        if (fi.isSymLink() || fi.ownerId() != getuid())
            continue;
        // A live run holds its lock; a killed one's lock went with it.
        const QString lock = fi.filePath() + QStringLiteral("/.lock");
        if (!QFileInfo::exists(lock))
            continue;   // still being made
        // A folder whose lock cannot be taken, for whatever reason, is left alone.
        const int fd = LockFileExclusive(lock);
        if (fd < 0)
            continue;
        QDir(fi.filePath()).removeRecursively();
        UnlockFile(fd);
        ++removed;
    }
    // Earlier versions left empty "Quernal-XXXXXX" folders behind.
    for (const QFileInfo &fi : tmp.entryInfoList({QStringLiteral("Quernal-??????")}, QDir::Dirs | QDir::NoDotAndDotDot))
        if (!fi.isSymLink() && fi.ownerId() == getuid() && tmp.rmdir(fi.fileName()))
            ++removed;
    // Counts the removed folders of both kinds.
    return removed;
}

GpgDecryption::Context HeadlessDisplay::decryption(ParameterTable &params, const MimeReader &shown,
                                                   MimeReader &decrypted)
{
    // The decryption works inside this display's working folder and uses its GnuPG and termination
    // state.
    return {&params, m_work.path(), &m_terminateState, &m_gpg, &shown, &decrypted, false, {}};
}

bool HeadlessDisplay::isOutlookItem(const QString &path)
{
    return MsgReader::isOutlookItemFile(path);
}

OutlookDisplay::Result HeadlessDisplay::showOutlook(const QString &path, ParameterTable &params, RecordedView &view)
{
    view.keepMemos = false;
    // The reader gets its copy in the working folder, never beside the user's file.
    const QString copy = m_work.path() + u'/' + QFileInfo(path).fileName();
    AtomicFile::copy(path, copy);
    OutlookDisplay::Result r = OutlookDisplay(view, params).show(copy);
    QList<RecordedView::AttachmentEntry> entries;
    if (r.item) {
        const Outlook::Attachments atts = r.item->attachments();
        static const QMimeDatabase types;
        // Outlook attachments are numbered from 1 to Count inclusive.
        for (int i = 1; i <= atts.Count(); ++i) {
            const Outlook::Attachment a = atts.Item(i);
            // An attachment without a name is skipped.
            if (a.text().isEmpty())
                continue;
            // Each attachment is saved to one scratch file, measured and hashed, then deleted, so
            // at most one is on disk at a time.
            const QString out = m_work.path() + QStringLiteral("/attachment.bin");
            // The type is guessed from the name's extension only, not from the content.
            RecordedView::AttachmentEntry e{a.text(), types.mimeTypeForFile(a.text(), QMimeDatabase::MatchExtension).name(),
                                            0, QString()};
            // When saving fails, the entry stays with size 0 and an empty hash.
            if (a.SaveAsFile(out)) {
                const auto f = RecordedView::UnpackedEntry::ofFile(e.name, out);
                e.size = f.size;
                e.sha256 = f.sha256;
            }
            QFile::remove(out);
            entries << e;
        }
    }
    view.outlookAttachments = entries;
    return r;
}

bool HeadlessDisplay::ready() const
{
    // Callers check this before showing anything; the message names the temp directory where the
    // folder could not be made.
    if (!m_work.isValid())
        err() << "cannot make a working folder in " << QDir::tempPath() << '\n';
    return m_work.isValid();
}

EmlDisplay::Result HeadlessDisplay::show(const QString &path, ParameterTable &params, RecordedView &view,
                                         MimeReader &reader)
{
    view.keepMemos = false;   // nothing here needs a copy of the file
    return EmlDisplay(view, {&params, m_work.path(), &m_terminateState, &m_gpg}).show(path, reader);
}

QList<UnpackedFile> HeadlessDisplay::unpackTnef(const MimeReader &reader, QString *error)
{
    QList<UnpackedFile> files;
    const TnefUnpacker unpacker(m_work.path());
    // The unpacker is reset only once, before the first TNEF part; a failed reset means nothing is
    // unpacked.
    bool first = true;
    for (const MimePart &p : reader.parts()) {
        if (!p.isAttachment || !TnefUnpacker::isTnef(p.contentType))
            continue;
        if (first && !unpacker.reset())
            break;
        first = false;
        // Each part writes its bytes to the path the unpacker hands it.
        const auto pass = unpacker.unpack(p.fileName, [&p](const QString &path) { return p.writeTo(path); });
        for (const QString &name : pass.added)
            files << UnpackedFile{name, unpacker.secondFolder() + u'/' + name};
        // Unpacking stops at the first error. Files from earlier parts are still returned, and
        // error, when given, gets the message.
        if (pass.error) {
            if (error)
                *error = *pass.error;
            break;
        }
    }
    return files;
}

QIODevice &stdoutDevice()
{
    static QFile f;
    // Opened once on stdout without taking ownership of the handle, so closing the QFile never
    // closes stdout.
    if (!f.isOpen())
        f.open(stdout, QIODevice::WriteOnly, QFileDevice::DontCloseHandle);
    // Text queued in out() is flushed first, so it comes before any raw bytes written through this
    // device.
    out().flush();
    return f;
}

} // namespace cli
