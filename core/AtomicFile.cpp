#include "AtomicFile.h"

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
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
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

} // namespace

CopyResult copyPreserving(const QString &source, const QString &target, const CopyOptions &options, QString *error)
{
    auto fail = [error](CopyResult r, const QString &why) {
        if (error)
            *error = why;
        return r;
    };
    const QByteArray src = QFile::encodeName(source);
    const QByteArray dst = QFile::encodeName(target);
    const int in = ::open(src.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return fail(CopyResult::Failed, errnoText("open", errno));
    struct stat sst;
    if (::fstat(in, &sst) != 0) {
        const int e = errno;
        ::close(in);
        return fail(CopyResult::Failed, errnoText("stat", e));
    }
    if (!S_ISREG(sst.st_mode)) {
        ::close(in);
        return fail(CopyResult::Failed, QStringLiteral("not a plain file"));
    }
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
    QByteArray tmp = QFile::encodeName(folder + QStringLiteral("/.quernal-copy-XXXXXX"));
    const int out = ::mkostemp(tmp.data(), O_CLOEXEC);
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
    const int rc = options.replace ? ::rename(tmp.constData(), dst.constData())
                                   : renameNoReplace(tmp, dst);
    if (rc != 0) {
        const int e = errno;
        ::unlink(tmp.constData());
        return fail(e == EEXIST ? CopyResult::TargetExists : CopyResult::Failed, errnoText("rename", e));
    }
    // The new name itself must survive a crash too.
    const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return CopyResult::Copied;
}

} // namespace AtomicFile
