/*
 * Creates files that must not exist yet and hands the new descriptor to the caller's QFile.
 * createNumbered calls create with successive candidate names and reads its taken flag: a clash
 * moves on to the next name, and any other failure stops at once. copyInto then fills such an
 * opened file from another file.
 */
#include "NewFile.h"

#include "SafeName.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace NewFile {

bool create(const QString &path, QFile &file, QString *error, bool *taken)
{
    if (taken)
        *taken = false;
    // O_EXCL fails on any existing entry and O_NOFOLLOW fails on a final symbolic link with ELOOP,
    // so both count as taken.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          0666);
    if (fd < 0) {
        const int e = errno;
        if (taken)
            *taken = e == EEXIST || e == ELOOP;
        if (error)
            *error = path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(e));
        return false;
    }
    file.setFileName(path);
    if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        ::unlink(QFile::encodeName(path).constData());
        if (error)
            *error = path + QStringLiteral(": ") + file.errorString();
        return false;
    }
    return true;
}

QString createNumbered(const QString &folder, const QString &name, QFile &file, QString *error,
                       const std::function<bool(const QString &)> &skip, const QString &pattern, int first)
{
    QString candidate = SafeFileName(name);
    // Each pass uses one try, whether skipped or not. With the defaults, "a.txt" is tried, then "a
    // (2).txt", "a (3).txt" and so on.
    for (int tries = 0, n = first; tries < kMaxTries; ++tries) {
        if (!skip || !skip(candidate)) {
            const QString path = folder + u'/' + candidate;
            bool taken = false;
            if (create(path, file, error, &taken))
                return path;
            if (!taken)
                return {};
        }
        candidate = NumberedFileName(name, n++, pattern);
    }
    if (error)
        *error = QStringLiteral("no free name for %1 in %2 after %3 tries").arg(SafeFileName(name), folder).arg(kMaxTries);
    return {};
}

bool copyInto(const QString &source, QFile &target, QString *error)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        if (error)
            *error = in.errorString();
        return false;
    }
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(buffer.data(), buffer.size());
        // A zero read marks the end of input, and a short write counts as a failure.
        if (n < 0 || (n > 0 && target.write(buffer.constData(), n) != n)) {
            if (error)
                *error = n < 0 ? in.errorString() : target.errorString();
            return false;
        }
        if (n == 0)
            break;
    }
    if (!target.flush()) {
        if (error)
            *error = target.errorString();
        return false;
    }
    return true;
}

} // namespace NewFile
