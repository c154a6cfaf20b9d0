#pragma once
#include <QByteArray>
#include <QString>
#include <functional>

namespace AtomicFile {
// Writes into a temporary file beside the target and renames it over the
// target, so readers and crashes only ever see the old or the new content.
bool write(const QString &path, const QByteArray &content);

// Copies `source` over `target` the same way, in chunks: a failed copy
// leaves the target as it was. Copying a file onto itself is refused.
// `error` gets the reason of a failure.
bool copy(const QString &source, const QString &target, QString *error = nullptr);

// True when both names lead to one existing file.
bool sameFile(const QString &a, const QString &b);
}

namespace AtomicFile {
// A copy as a file manager makes it: the content, the modification and
// access times and the permission bits. The bytes go into a hidden temporary
// file in the target's folder, flushed to disk, then renamed into place, so a
// failed copy leaves an existing target whole and never shows a half file.
struct CopyOptions
{
    // Replace an existing target; otherwise an existing target (even one
    // that appeared meanwhile) fails the copy and stays as it was.
    bool replace = false;
    // Called after every chunk with bytes done and total; false stops.
    std::function<bool(qint64, qint64)> progress;
};
enum class CopyResult { Copied, SameFile, TargetExists, Failed };
// Only a regular file is copied: anything else (a named pipe, a device, a
// socket) fails at once with a reason that says what it is. Each copy first
// sweeps the target folder of the working copies runs killed half-way left.
CopyResult copyPreserving(const QString &source, const QString &target, const CopyOptions &options,
                          QString *error = nullptr);

// Why `path` is not copied when it is there but not a regular file (it
// names what it is); empty for a regular file or none.
QString notRegularFile(const QString &path);

// Removes the hidden working copies (".quernal-copy-…") of runs that ended
// without finishing: a run's lock on its copy is gone and its process is
// gone or the copy is over an hour old; another user's files and live runs'
// copies stay. The number removed.
int sweepCopyLeftovers(const QString &folder);
}
