/*
 * Tells regular files from pipes, devices, sockets and folders, and opens only the regular ones
 * for reading. The QString overloads convert the path to native bytes and defer to the QByteArray
 * ones. open calls check first, then opens without blocking and checks the opened descriptor again
 * with fstat.
 */
#include "RegularFile.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace RegularFile {

QString kindName(unsigned mode)
{
    // Regular files and symbolic links have no entry here and fall through to the empty string.
    const char *what = S_ISFIFO(mode)   ? "a named pipe (FIFO)"
                       : S_ISCHR(mode)  ? "a character device"
                       : S_ISBLK(mode)  ? "a block device"
                       : S_ISSOCK(mode) ? "a socket"
                       : S_ISDIR(mode)  ? "a folder"
                                        : "";
    return QString::fromLatin1(what);
}

namespace {

QString notRegular(mode_t mode)
{
    const QString what = kindName(mode);
    return QStringLiteral("not a regular file: ") + (what.isEmpty() ? QStringLiteral("of an unknown kind") : what);
}

} // namespace

Kind check(const QString &path, QString *why)
{
    return check(QFile::encodeName(path), why);
}

bool open(QFile &file, const QString &path, QString *why)
{
    return open(file, QFile::encodeName(path), why);
}

Kind check(const QByteArray &path, QString *why)
{
    struct stat st{};
    // Any stat failure, not only a missing file, reports Missing, and `why` is left unset.
    if (::stat(path.constData(), &st) != 0)
        return Kind::Missing;
    if (S_ISREG(st.st_mode))
        return Kind::Regular;
    if (why)
        *why = notRegular(st.st_mode);
    return Kind::Other;
}

bool open(QFile &file, const QByteArray &path, QString *why)
{
    QString reason;
    // Missing is not refused here: the open below then fails and reports its own errno text.
    if (check(path, &reason) == Kind::Other) {
        if (why)
            *why = reason;
        return false;   // never opened: opening a device may already do something
    }
    // O_NONBLOCK stops a FIFO swapped in after the check from holding the open until a writer
    // appears.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (why)
            *why = qt_error_string(errno);
        return false;
    }
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (why)
            *why = notRegular(st.st_mode);
        ::close(fd);
        return false;
    }
    // Reads of a regular file do not block anyway; the flag goes for the
    // sake of whoever reads the descriptor next.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (why)
            *why = file.errorString();
        ::close(fd);
        return false;
    }
    return true;
}

} // namespace RegularFile
