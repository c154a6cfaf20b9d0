#pragma once
#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

class QFile;

// Holds nothing; any thread; fails by returning false (the reason where asked) and leaves an existing target whole.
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
// A value; any thread; cannot fail.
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
// The same from the source's bytes as the file system holds them (a name
// that is not UTF-8 has no QString that leads back to it).
CopyResult copyPreserving(const QByteArray &nativeSource, const QString &target, const CopyOptions &options,
                          QString *error = nullptr);

// Why `path` is not copied when it is there but not a regular file (it
// names what it is); empty for a regular file or none.
QString notRegularFile(const QString &path);

// Removes the hidden working copies (".quernal-copy-…") of runs that ended
// without finishing: a run's lock on its copy is gone and its process is
// gone or the copy is over an hour old; another user's files and live runs'
// copies stay. The number removed.
int sweepCopyLeftovers(const QString &folder);

// A file written in place of copying: a hidden working copy in a folder,
// named and locked as copyPreserving's are (so a sweep removes it once its
// run is gone), renamed to its name once whole. One given up (or never
// committed) is removed when the object goes.
// Owns its working file until commit; one thread at a time; fails by returning false or the CopyResult, and removes what it wrote.
class WorkingCopy
{
public:
    WorkingCopy();
    ~WorkingCopy();
    WorkingCopy(const WorkingCopy &) = delete;
    WorkingCopy &operator=(const WorkingCopy &) = delete;
    // Makes the working copy in `folder`, open for writing in file().
    bool open(const QString &folder, QString *error = nullptr);
    QFile &file() { return *m_file; }
    // Flushes it to disk and renames it to `target`, over an existing file
    // only when `replace`. Anything but Copied leaves no working copy behind.
    CopyResult commit(const QString &target, bool replace, QString *error = nullptr);

private:
    std::unique_ptr<QFile> m_file;
    QByteArray m_path;
};

// Copies `source` into `folder` under `name` (made safe), else the first free
// "name (2)" and so on, passing over a name `skip` says is taken, by
// copyPreserving: the bytes arrive under a hidden working name and are
// renamed into place once whole, never over an existing file (nor through a
// link), so a run killed half-way leaves no short file under a real name.
// The path written; empty, with the reason in `error`, when none could be.
QString copyNew(const QString &source, const QString &folder, const QString &name, QString *error = nullptr,
                const std::function<bool(const QString &name)> &skip = {});
}
