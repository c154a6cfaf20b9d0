#include "PstFile.h"

#include "PstReading.h"

#include <QDataStream>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

// libpst believes the file: a damaged or crafted one makes it read and write
// past its buffers (found at once by fuzzing) or end the program. So it
// reads in a process of its own, forked for each pass over the file, which
// tells what it finds through a pipe; when it dies, the import says so and
// keeps what came before.

namespace {

// A record larger than this is no record (an .eml is far smaller).
constexpr quint64 kMaxRecord = 1536ULL << 20;
// The reading process says something at least this often, or it is stuck.
constexpr int kQuietMs = 5 * 60 * 1000;

enum class Mode { Open, Folders, Mails };

bool writeAll(int fd, const char *p, size_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

bool send(int fd, char type, const QByteArray &payload = {})
{
    char head[9];
    head[0] = type;
    const quint64 size = quint64(payload.size());
    std::memcpy(head + 1, &size, sizeof size);
    return writeAll(fd, head, sizeof head) && writeAll(fd, payload.constData(), size_t(payload.size()));
}

template <typename... T>
QByteArray pack(const T &...values)
{
    QByteArray b;
    QDataStream s(&b, QIODevice::WriteOnly);
    (s << ... << values);
    return b;
}

// The reading process: reads, says what it found, ends without running
// anything of the program that forked it.
[[noreturn]] void readingProcess(int fd, Mode mode, const QByteArray &path, const QList<QStringList> &folders)
{
    // libpst calls exit() when an allocation fails: the handlers the program
    // registered (the database engine's, Qt's) must not run here. The last
    // registered runs first, and ends the process at once.
    ::on_exit([](int status, void *) { ::_exit(status); }, nullptr);
    QString why;
    const std::unique_ptr<PstReading> file = PstReading::open(path, &why);
    if (!file) {
        send(fd, 'E', why.toUtf8());
        ::_exit(0);
    }
    if (mode == Mode::Folders) {
        for (const PstFile::Folder &f : file->folders())
            if (!send(fd, 'F', pack(f.path, f.mails, f.others)))
                ::_exit(0);
    } else if (mode == Mode::Mails) {
        PstFile::Skipped skipped;
        file->mails(
            folders,
            [&](PstFile::Item &&it) {
                return send(fd, 'I', pack(it.folder, it.ordinal, it.eml, it.failure, it.date, it.datedBy));
            },
            &skipped);
        send(fd, 'S', pack(skipped.others, skipped.kinds));
    }
    send(fd, 'D');
    ::_exit(0);
}

// The reading process as its parent sees it; killed when given up.
class Reading
{
public:
    Reading(Mode mode, const QByteArray &path, const QList<QStringList> &folders = {})
    {
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
            m_why = QStringLiteral("cannot be read: ") + QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(pipeFds[0]);
            readingProcess(pipeFds[1], mode, path, folders);
        }
        ::close(pipeFds[1]);
        if (m_pid < 0) {
            ::close(pipeFds[0]);
            m_why = QStringLiteral("cannot be read: ") + QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        m_fd = pipeFds[0];
    }
    ~Reading()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            int status = 0;
            while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    Reading(const Reading &) = delete;
    Reading &operator=(const Reading &) = delete;

    // The next record; false at the end or when the process failed (why()).
    bool next(char *type, QByteArray *payload)
    {
        if (m_fd < 0)
            return false;
        char head[9];
        quint64 size = 0;
        if (!readExact(head, sizeof head))
            return ended();
        std::memcpy(&size, head + 1, sizeof size);
        if (size > kMaxRecord) {
            m_why = QStringLiteral("damaged: the reading went wrong");
            return false;
        }
        payload->resize(qsizetype(size));
        if (!readExact(payload->data(), size_t(size)))
            return ended();
        *type = head[0];
        return true;
    }
    QString why() const { return m_why; }

private:
    bool readExact(char *p, size_t n)
    {
        while (n > 0) {
            pollfd pfd{m_fd, POLLIN, 0};
            const int ready = ::poll(&pfd, 1, kQuietMs);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready == 0) {
                m_why = QStringLiteral("damaged: libpst stopped answering for %1 minutes").arg(kQuietMs / 60000);
                m_stuck = true;
                return false;
            }
            const ssize_t r = ::read(m_fd, p, n);
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                return false;
            p += r;
            n -= size_t(r);
        }
        return true;
    }
    // How the process ended, once its pipe closed early.
    bool ended()
    {
        if (m_stuck || m_pid <= 0)
            return false;
        int status = 0;
        pid_t got;
        while ((got = ::waitpid(m_pid, &status, 0)) < 0 && errno == EINTR) {
        }
        m_pid = -1;
        if (got > 0 && WIFSIGNALED(status))
            m_why = QStringLiteral("damaged: libpst broke off reading it (signal %1)").arg(WTERMSIG(status));
        else if (got > 0 && WIFEXITED(status) && WEXITSTATUS(status) != 0)
            m_why = QStringLiteral("damaged: libpst gave up reading it (exit %1)").arg(WEXITSTATUS(status));
        else
            m_why = QStringLiteral("damaged: the reading ended early");
        return false;
    }

    pid_t m_pid = -1;
    int m_fd = -1;
    bool m_stuck = false;
    QString m_why;
};

} // namespace

struct PstFile::Private
{
    QByteArray path;
    QString failure;
};

PstFile::PstFile() : d(std::make_unique<Private>()) {}
PstFile::~PstFile() = default;

bool PstFile::looksLike(const QByteArray &head)
{
    return head.startsWith("!BDN");
}

bool PstFile::looksLike(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) && looksLike(f.read(4));
}

std::unique_ptr<PstFile> PstFile::open(const QByteArray &nativePath, QString *why)
{
    auto say = [why](const QString &text) {
        if (why)
            *why = text;
        return nullptr;
    };
    const int fd = ::open(nativePath.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return say(QStringLiteral("cannot be opened: ") + QString::fromLocal8Bit(std::strerror(errno)));
    char head[4] = {};
    const ssize_t n = ::read(fd, head, sizeof head);
    ::close(fd);
    if (!looksLike(QByteArray(head, n > 0 ? qsizetype(n) : 0)))
        return say(QStringLiteral("not an Outlook data file (no \"!BDN\" signature)"));
    Reading reading(Mode::Open, nativePath);
    char type = 0;
    QByteArray payload;
    if (!reading.next(&type, &payload))
        return say(reading.why());
    if (type == 'E')
        return say(QString::fromUtf8(payload));
    std::unique_ptr<PstFile> file(new PstFile);
    file->d->path = nativePath;
    return file;
}

QString PstFile::failure() const
{
    return d->failure;
}

QList<PstFile::Folder> PstFile::folders()
{
    QList<Folder> list;
    d->failure.clear();
    Reading reading(Mode::Folders, d->path);
    char type = 0;
    QByteArray payload;
    while (reading.next(&type, &payload)) {
        QDataStream s(payload);
        if (type == 'F') {
            Folder f;
            s >> f.path >> f.mails >> f.others;
            list << f;
        } else if (type == 'E') {
            d->failure = QString::fromUtf8(payload);
            return list;
        } else if (type == 'D') {
            return list;
        }
    }
    d->failure = reading.why();
    return list;
}

void PstFile::mails(const QList<QStringList> &folders, const std::function<bool(Item &&)> &take, Skipped *skipped)
{
    d->failure.clear();
    Reading reading(Mode::Mails, d->path, folders);
    char type = 0;
    QByteArray payload;
    Item last;
    while (reading.next(&type, &payload)) {
        QDataStream s(payload);
        if (type == 'I') {
            Item it;
            s >> it.folder >> it.ordinal >> it.eml >> it.failure >> it.date >> it.datedBy;
            last.folder = it.folder;
            last.ordinal = it.ordinal;
            payload.clear();
            if (!take(std::move(it)))
                return;
        } else if (type == 'S') {
            Skipped got;
            s >> got.others >> got.kinds;
            if (skipped) {
                skipped->others += got.others;
                for (const QString &k : std::as_const(got.kinds))
                    if (!skipped->kinds.contains(k))
                        skipped->kinds << k;
            }
        } else if (type == 'E') {
            d->failure = QString::fromUtf8(payload);
            break;
        } else if (type == 'D') {
            return;
        }
    }
    if (d->failure.isEmpty())
        d->failure = reading.why();
    // Said as a failed item where the reading broke off: the items after it
    // are not known.
    Item broken;
    broken.folder = last.folder;
    broken.ordinal = last.ordinal > 0 ? last.ordinal + 1 : 0;   // 0: the file as a whole
    broken.failure = d->failure + (last.ordinal > 0 ? QStringLiteral(" (after item %1 of this folder)").arg(last.ordinal)
                                                    : QString());
    take(std::move(broken));
}
