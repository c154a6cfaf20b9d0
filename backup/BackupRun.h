#pragma once
#include "BackupNaming.h"

#include <QString>
#include <functional>

// Copying picked files into the backup folder under their backup names.
// Holds nothing (the caller's hooks ask and report); the caller's thread; fails by an Outcome that says why a file was not copied.
namespace BackupRun {

// Why the run cannot start: an empty or missing backup folder (copies would
// land at the root, or nowhere); empty when the folder can be used.
QString refusal(const QString &backupFolder);

// A value; any thread; cannot fail.
struct Outcome
{
    enum Kind {
        Copied,     // the copy is in place under `newName`
        LeftOut,    // the name begins with the identifier
        Missing,    // no such file any more
        Declined,   // the target exists and was kept
        SameFile,   // the target is the source itself
        Failed,     // `error` says why; an old target is unchanged
    } kind = Failed;
    QString newName, target, error;
};

// Holds the caller's callbacks (copies); called on copyOne's thread; they decide, they do not fail.
struct Hooks
{
    // Asked when the target exists: true to replace it.
    std::function<bool(const QString &target)> replaceExisting;
    // Bytes done and total of the file being copied.
    std::function<void(qint64, qint64)> progress;
};

// Copies one file (its full path) as the naming says.
Outcome copyOne(const QString &source, const BackupNaming &naming, const QString &backupFolder, const Hooks &hooks);

// The status line of a finished name: the run's progress line, or what went
// wrong with it. Empty for a missing file (passed over in silence).
QString statusLine(const Outcome &o, int k, int total, const QString &name);

} // namespace BackupRun
