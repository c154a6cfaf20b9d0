#include "AtomicFile.h"

#include "NewFile.h"
#include "RegularFile.h"
#include "SafeName.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace AtomicFile {

bool write(const QString &path, const QByteArray &content)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    if (f.write(content) != content.size()) {
        f.cancelWriting();
        return false;
    }
    return f.commit();
}

bool sameFile(const QString &a, const QString &b)
{
    const QFileInfo fa(a), fb(b);
    if (!fa.exists() || !fb.exists())
        return false;
    return fa.canonicalFilePath() == fb.canonicalFilePath();
}

bool copy(const QString &source, const QString &target, QString *error)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (sameFile(source, target))
        return fail(QStringLiteral("source and target are the same file"));
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return fail(in.errorString());
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return fail(out.errorString());
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(buffer.data(), buffer.size());
        if (n < 0) {
            out.cancelWriting();
            return fail(in.errorString());
        }
        if (n == 0)
            break;
        if (out.write(buffer.constData(), n) != n) {
            const QString why = out.errorString();
            out.cancelWriting();
            return fail(why);
        }
    }
    if (!out.commit())
        return fail(out.errorString());
    return true;
}

} // namespace AtomicFile

#include <QDir>
#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace AtomicFile {

namespace {

QString errnoText(const char *what, int e)
{
    return QString::fromUtf8(what) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(e));
}

// Renames without replacing an existing target. Where the file system cannot
// do that atomically, a hard link serves; where neither exists (some network
// and FAT mounts), a look then a rename.
int renameNoReplace(const QByteArray &from, const QByteArray &to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return -1;
    if (::link(from.constData(), to.constData()) == 0) {
        ::unlink(from.constData());
        return 0;
    }
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP)
        return -1;
    struct stat st;
    if (::lstat(to.constData(), &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::rename(from.constData(), to.constData());
}

// What a file that is not a regular file is, for the reason a copy gives.
QString notRegular(mode_t mode)
{
    const QString what = RegularFile::kindName(mode);
    return QStringLiteral("only regular files are copied: this is ") +
           (what.isEmpty() ? QStringLiteral("not a regular file") : what);
}

// This machine's name as it goes into a working copy's name: letters,
// digits, dots and hyphens only.
QByteArray hostTag()
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return "unknown";
    QByteArray tag;
    for (const char *p = name; *p && tag.size() < 32; ++p)
        if ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') || *p == '.' || *p == '-')
            tag += *p;
    return tag.isEmpty() ? QByteArray("unknown") : tag;
}

constexpr char kCopyPrefix[] = ".quernal-copy-";
// A working copy older than this (by its status change time, which every
// write renews) is no live run's even when its process number was reused.
constexpr time_t kLeftoverAge = 3600;

// Whether the run named in a working copy's name ("PID@HOST-XXXXXX") has
// ended: only answerable for a run on this machine.
bool ownerEnded(const QByteArray &name)
{
    const QByteArray rest = name.mid(int(sizeof kCopyPrefix) - 1);
    const qsizetype at = rest.indexOf('@'), dash = rest.lastIndexOf('-');
    if (at <= 0 || dash <= at)
        return false;
    bool ok = false;
    const long pid = rest.left(at).toLong(&ok);
    if (!ok || pid <= 0 || rest.mid(at + 1, dash - at - 1) != hostTag())
        return false;
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

// The process's umask, read without changing it (umask(2) would, for a
// moment, for every thread).
mode_t processUmask()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return mode_t(mask & 0777);
            }
    return 022;
}

// Sweeps `folder` of leftovers, then makes a working copy there named after
// this process and machine and locked while written, so that a later run
// can tell it from a live one. The open handle (-1 with errno) and its path.
int createWorkingCopy(const QString &folder, QByteArray *path)
{
    // A folder is swept once a minute at most: an export of thousands of
    // messages into one folder would otherwise list it for every file.
    {
        static QMutex mutex;
        static QHash<QString, qint64> sweptAt;
        const QMutexLocker lock(&mutex);
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        auto it = sweptAt.find(folder);
        if (it == sweptAt.end() || now - *it >= 60) {
            sweepCopyLeftovers(folder);
            sweptAt.insert(folder, now);
        }
    }
    *path = QFile::encodeName(folder) + '/' + kCopyPrefix + QByteArray::number(qint64(::getpid())) + '@' +
            hostTag() + "-XXXXXX";
    const int fd = ::mkostemp(path->data(), O_CLOEXEC);
    if (fd >= 0)
        ::flock(fd, LOCK_EX | LOCK_NB);
    return fd;
}

// Renames a finished, closed working copy to `target`, over an existing file
// only when `replace`; a working copy that is not put in place is removed.
CopyResult putInPlace(const QByteArray &tmp, const QString &target, bool replace, QString *error)
{
    const QByteArray dst = QFile::encodeName(target);
    const int rc = replace ? ::rename(tmp.constData(), dst.constData()) : renameNoReplace(tmp, dst);
    if (rc != 0) {
        const int e = errno;
        ::unlink(tmp.constData());
        if (error)
            *error = errnoText("rename", e);
        return e == EEXIST ? CopyResult::TargetExists : CopyResult::Failed;
    }
    // The new name itself must survive a crash too.
    const int dir = ::open(QFile::encodeName(QFileInfo(target).absolutePath()).constData(),
                           O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return CopyResult::Copied;
}

} // namespace

QString notRegularFile(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || S_ISREG(st.st_mode))
        return {};
    return notRegular(st.st_mode);
}

int sweepCopyLeftovers(const QString &folder)
{
    const QDir dir(folder);
    int removed = 0;
    const QStringList names = dir.entryList({QString::fromLatin1(kCopyPrefix) + u'*'},
                                            QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QString &n : names) {
        const QByteArray name = QFile::encodeName(n);
        const QByteArray path = QFile::encodeName(dir.filePath(n));
        struct stat st;
        if (::lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid())
            continue;
        const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat held;
        // A live run holds the lock on its working copy while it writes it.
        const bool free = ::fstat(fd, &held) == 0 && held.st_dev == st.st_dev && held.st_ino == st.st_ino &&
                          ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (free && (ownerEnded(name) || std::time(nullptr) - held.st_ctime > kLeftoverAge)) {
            struct stat now;
            if (::lstat(path.constData(), &now) == 0 && now.st_dev == held.st_dev && now.st_ino == held.st_ino &&
                ::unlink(path.constData()) == 0)
                ++removed;
        }
        ::close(fd);
    }
    return removed;
}

CopyResult copyPreserving(const QString &source, const QString &target, const CopyOptions &options, QString *error)
{
    return copyPreserving(QFile::encodeName(source), target, options, error);
}

CopyResult copyPreserving(const QByteArray &src, const QString &target, const CopyOptions &options, QString *error)
{
    auto fail = [error](CopyResult r, const QString &why) {
        if (error)
            *error = why;
        return r;
    };
    const QByteArray dst = QFile::encodeName(target);
    // Regular files only: opening a named pipe waits for a writer, and a
    // device such as /dev/zero never ends. Looked at before opening, and
    // opened without waiting in case it changed in between.
    struct stat sst;
    if (::stat(src.constData(), &sst) != 0)
        return fail(CopyResult::Failed, errnoText("stat", errno));
    if (!S_ISREG(sst.st_mode))
        return fail(CopyResult::Failed, notRegular(sst.st_mode));
    const int in = ::open(src.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in < 0)
        return fail(CopyResult::Failed, errnoText("open", errno));
    if (::fstat(in, &sst) != 0) {
        const int e = errno;
        ::close(in);
        return fail(CopyResult::Failed, errnoText("stat", e));
    }
    if (!S_ISREG(sst.st_mode)) {
        ::close(in);
        return fail(CopyResult::Failed, notRegular(sst.st_mode));
    }
    ::fcntl(in, F_SETFL, ::fcntl(in, F_GETFL) & ~O_NONBLOCK);
    struct stat tst;
    const bool targetThere = ::stat(dst.constData(), &tst) == 0;
    if (targetThere && tst.st_dev == sst.st_dev && tst.st_ino == sst.st_ino) {
        ::close(in);
        return fail(CopyResult::SameFile, QStringLiteral("source and target are the same file"));
    }
    if (targetThere && !options.replace) {
        ::close(in);
        return fail(CopyResult::TargetExists, errnoText("target", EEXIST));
    }

    const QString folder = QFileInfo(target).absolutePath();
    // Working copies of runs killed half-way go first (createWorkingCopy).
    QByteArray tmp;
    const int out = createWorkingCopy(folder, &tmp);
    if (out < 0) {
        const int e = errno;
        ::close(in);
        return fail(CopyResult::Failed, errnoText("create", e));
    }
    auto abandon = [&](const QString &why) {
        ::close(in);
        ::close(out);
        ::unlink(tmp.constData());
        return fail(CopyResult::Failed, why);
    };
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    qint64 done = 0;
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), size_t(buffer.size()));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return abandon(errnoText("read", errno));
        }
        if (n == 0)
            break;
        for (ssize_t off = 0; off < n;) {
            const ssize_t w = ::write(out, buffer.constData() + off, size_t(n - off));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                return abandon(errnoText("write", errno));
            }
            off += w;
        }
        done += n;
        if (options.progress && !options.progress(done, sst.st_size))
            return abandon(QStringLiteral("stopped"));
    }
    // Times and permission bits as far as the file system keeps them (some
    // network and FUSE mounts refuse them): the content is what must arrive.
    const struct timespec times[2] = {sst.st_atim, sst.st_mtim};
    ::fchmod(out, sst.st_mode & 0777);
    ::futimens(out, times);
    if (::fsync(out) != 0)
        return abandon(errnoText("write", errno));
    ::close(in);
    if (::close(out) != 0) {
        const int e = errno;
        ::unlink(tmp.constData());
        return fail(CopyResult::Failed, errnoText("write", e));
    }
    return putInPlace(tmp, target, options.replace, error);
}

WorkingCopy::WorkingCopy() : m_file(std::make_unique<QFile>()) {}

WorkingCopy::~WorkingCopy()
{
    if (m_path.isEmpty())
        return;
    m_file->close();
    ::unlink(m_path.constData());
}

bool WorkingCopy::open(const QString &folder, QString *error)
{
    QByteArray tmp;
    const int fd = createWorkingCopy(folder, &tmp);
    if (fd < 0) {
        if (error)
            *error = errnoText("create", errno);
        return false;
    }
    // The permission bits a new file gets, as if made by open(2).
    ::fchmod(fd, 0666 & ~processUmask());
    m_path = tmp;
    // The handle keeps the lock that tells a sweep this copy is in use.
    if (!m_file->open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        if (error)
            *error = m_file->errorString();
        ::close(fd);
        return false;   // removed when the object goes
    }
    return true;
}

CopyResult WorkingCopy::commit(const QString &target, bool replace, QString *error)
{
    if (m_path.isEmpty() || !m_file->isOpen()) {
        if (error)
            *error = QStringLiteral("no working copy");
        return CopyResult::Failed;
    }
    const bool written = m_file->flush() && m_file->error() == QFileDevice::NoError;
    const bool synced = written && ::fsync(m_file->handle()) == 0;
    const int e = errno;
    const QString why = written ? errnoText("write", e) : m_file->errorString();
    m_file->close();
    if (!synced) {
        if (error)
            *error = why;
        return CopyResult::Failed;   // removed when the object goes
    }
    const QByteArray tmp = m_path;
    m_path.clear();   // putInPlace removes it when it fails
    return putInPlace(tmp, target, replace, error);
}

QString copyNew(const QString &source, const QString &folder, const QString &name, QString *error,
                const std::function<bool(const QString &)> &skip)
{
    QString candidate = SafeFileName(name);
    for (int tries = 0, n = 2; tries < NewFile::kMaxTries; ++tries) {
        if (!skip || !skip(candidate)) {
            const QString target = folder + u'/' + candidate;
            // Taken also when another file (or a link) took the name meanwhile:
            // the rename never replaces, the next number is tried.
            switch (copyPreserving(source, target, {}, error)) {
            case CopyResult::Copied: return target;
            case CopyResult::TargetExists: break;
            case CopyResult::SameFile:
            case CopyResult::Failed:
                if (error)
                    *error = target + QStringLiteral(": ") + *error;
                return {};
            }
        }
        candidate = NumberedFileName(name, n++);
    }
    if (error)
        *error = QStringLiteral("no free name for %1 in %2 after %3 tries").arg(SafeFileName(name), folder).arg(NewFile::kMaxTries);
    return {};
}

} // namespace AtomicFile
