/*
 * Checks the backup folder, copies one picked file into it under its backup name, and turns the
 * result into an Outcome and then a status line. copyOne runs its checks in a fixed order:
 * existence, naming, file type, then collision. It asks the caller's replaceExisting hook only
 * after the same-file test, so nobody is asked to replace a file with itself.
 */
#include "BackupRun.h"

#include "AtomicFile.h"
#include "FolderFiles.h"

#include <QDir>
#include <QFileInfo>

namespace BackupRun {

QString refusal(const QString &backupFolder)
{
    const QString f = backupFolder.trimmed();
    // The folder text is judged after trimming, so blanks alone count as no folder.
    if (f.isEmpty())
        return QStringLiteral("Backup先のフォルダーが設定されていません\r\nBackup先を選んでください");
    if (!QFileInfo(f).isDir())
        return QStringLiteral("Backup先のフォルダーがありません\r\n") + f;
    return QString();
}

Outcome copyOne(const QString &source, const BackupNaming &naming, const QString &backupFolder, const Hooks &hooks)
{
    Outcome o;
    const QFileInfo src(source);
    // A vanished file or a folder becomes Missing, which statusLine turns into an empty line.
    if (!src.exists() || src.isDir()) {
        o.kind = Outcome::Missing;
        return o;
    }
    const std::optional<QString> name = naming.nameFor(src.fileName());
    if (!name) {
        o.kind = Outcome::LeftOut;
        return o;
    }
    o.newName = *name;
    o.target = QDir(backupFolder.trimmed()).absoluteFilePath(*name);
    // A named pipe or a device is refused before anything is asked.
    o.error = AtomicFile::notRegularFile(source);
    if (!o.error.isEmpty()) {
        o.kind = Outcome::Failed;
        return o;
    }
    AtomicFile::CopyOptions opts;
    // The wrapper always returns true, so progress reports never stop the copy.
    if (hooks.progress)
        opts.progress = [&](qint64 done, qint64 total) {
            hooks.progress(done, total);
            return true;
        };
    // A dangling symlink makes exists() false; isSymLink still counts it as an existing target.
    const bool exists = QFileInfo::exists(o.target) || QFileInfo(o.target).isSymLink();
    if (exists) {
        if (AtomicFile::sameFile(source, o.target)) {
            o.kind = Outcome::SameFile;
            return o;
        }
        // With no hook set, an existing target is kept and the file is Declined.
        if (!hooks.replaceExisting || !hooks.replaceExisting(o.target)) {
            o.kind = Outcome::Declined;
            return o;
        }
        // Replacing is allowed only after the hook agreed.
        opts.replace = true;
    }
    switch (AtomicFile::copyPreserving(source, o.target, opts, &o.error)) {
    case AtomicFile::CopyResult::Copied: o.kind = Outcome::Copied; break;
    case AtomicFile::CopyResult::SameFile: o.kind = Outcome::SameFile; break;
    // TargetExists is reported as Failed, with whatever copyPreserving wrote into o.error.
    case AtomicFile::CopyResult::TargetExists:
    case AtomicFile::CopyResult::Failed: o.kind = Outcome::Failed; break;
    }
    return o;
}

QString statusLine(const Outcome &o, int k, int total, const QString &name)
{
    // Example: k 3 and total 10 give "【3/10件】" followed by a full-width space.
    const QString count = QStringLiteral("【%1/%2件】　").arg(k).arg(total);
    switch (o.kind) {
    case Outcome::Missing: return QString();
    case Outcome::SameFile: return count + QStringLiteral("コピー元と同じファイルです -- コピーしませんでした: ") + name;
    case Outcome::Failed: return count + QStringLiteral("コピーできませんでした: ") + name + QStringLiteral(" (") + o.error + u')';
    // Copied, LeftOut and Declined all give the plain progress line.
    default: return count + QStringLiteral("処理しました");
    }
}

} // namespace BackupRun
