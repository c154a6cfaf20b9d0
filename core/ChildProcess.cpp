#include "ChildProcess.h"

#include <QDir>
#include <QElapsedTimer>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include "Delay.h"

#include <QProcess>

#include <memory>

ChildResult RunChildAndWait(const QString &program, const QStringList &arguments, bool &terminateState,
                            const QString &workingDir)
{
    ChildResult r;
    auto p = std::make_unique<QProcess>();
    if (!workingDir.isEmpty())
        p->setWorkingDirectory(workingDir);
    terminateState = false;
    // Shared with the handlers, which may outlive this call with the process.
    auto ended = std::make_shared<bool>(false);
    auto failedToStart = std::make_shared<bool>(false);
    QObject::connect(p.get(), &QProcess::finished, [ended] { *ended = true; });
    QObject::connect(p.get(), &QProcess::errorOccurred, [ended, failedToStart](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart) {
            *failedToStart = true;
            *ended = true;
        }
    });
    // Arguments go as a list: a path with blanks reaches the program whole.
    KeepDescriptorsFromChildren();
    p->start(program, arguments);
    while (!*ended) {
        if (!Delay(10)) {
            // The program is ending: stop waiting. The child is let go, never
            // killed; its process object is left behind on purpose, since
            // destroying it would end the child.
            r.started = !*failedToStart;
            r.abandoned = true;
            r.pid = p->processId();
            p->disconnect();
            p.release();
            return r;
        }
    }
    terminateState = true;
    if (*failedToStart)
        return r;
    r.started = true;
    r.pid = p->processId();
    r.crashed = p->exitStatus() == QProcess::CrashExit;
    r.exitCode = p->exitCode();
    r.output = p->readAllStandardOutput();
    r.errorOutput = p->readAllStandardError();
    return r;
}

namespace {

// The terminal this program reads from in the foreground, -1 when there is
// none (no terminal, or started in the background with "&").
int foregroundTerminal()
{
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (::tcgetpgrp(fd) != ::getpgrp()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Gives the terminal's foreground back to this program's group, with the
// modes it had (a prompt killed with echo off would leave it so). We are in
// the background then, and asking would stop us with SIGTTOU unless blocked.
void takeTerminalBack(int tty, const termios *modes)
{
    sigset_t ttou, old;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    pthread_sigmask(SIG_BLOCK, &ttou, &old);
    ::tcsetpgrp(tty, ::getpgrp());
    if (modes)
        ::tcsetattr(tty, TCSANOW, modes);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

} // namespace

ChildResult RunChildWithin(const QString &program, const QStringList &arguments, int limitMs)
{
    ChildResult r;
    // A command that asks on the terminal (a passphrase prompt) must be the
    // terminal's foreground, or the kernel stops it (SIGTTIN) until the time
    // is up. Its group of its own gets the terminal for the run and gives it
    // back after; the user's Ctrl-C then reaches the command. Only for a
    // user at it: a run whose input is a pipe (a script, a test) leaves the
    // terminal alone.
    const int tty = ::isatty(STDIN_FILENO) ? foregroundTerminal() : -1;
    termios modes{};
    const bool haveModes = tty >= 0 && ::tcgetattr(tty, &modes) == 0;
    const bool interactive = tty >= 0;
    QProcess p;
    if (interactive) {
        p.setInputChannelMode(QProcess::ForwardedInputChannel);
        // Its prompt and its complaints go to the user, who is there.
        if (::isatty(STDERR_FILENO))
            p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }
    p.setChildProcessModifier([tty] {
        ::setpgid(0, 0);
        if (tty >= 0) {
            // Only async-signal-safe calls here.
            ::signal(SIGTTOU, SIG_IGN);
            ::tcsetpgrp(tty, ::getpgrp());
            ::signal(SIGTTOU, SIG_DFL);
        }
    });
    KeepDescriptorsFromChildren();
    p.start(program, arguments);
    if (!p.waitForStarted(std::max(limitMs, 1))) {
        if (interactive) {
            takeTerminalBack(tty, haveModes ? &modes : nullptr);
            ::close(tty);
        }
        return r;
    }
    r.started = true;
    r.pid = p.processId();
    QElapsedTimer clock;
    clock.start();
    while (p.state() != QProcess::NotRunning) {
        if (clock.elapsed() >= limitMs) {
            // Its group holds what it started (a shell's pipeline): all of it ends.
            ::kill(-pid_t(r.pid), SIGKILL);
            r.timedOut = true;
            p.waitForFinished(10000);
            break;
        }
        p.waitForFinished(int(std::min<qint64>(100, limitMs - clock.elapsed() + 1)));
    }
    if (interactive) {
        takeTerminalBack(tty, haveModes ? &modes : nullptr);
        ::close(tty);
    }
    r.crashed = p.exitStatus() == QProcess::CrashExit;
    r.exitCode = p.exitCode();
    r.output = p.readAllStandardOutput().left(1024 * 1024);
    r.errorOutput = p.readAllStandardError().left(1024 * 1024);
    return r;
}

void KeepDescriptorsFromChildren()
{
    const QStringList fds =
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : fds) {
        bool ok = false;
        const int fd = name.toInt(&ok);
        if (!ok || fd <= 2)
            continue;
        const int flags = fcntl(fd, F_GETFD);
        if (flags >= 0 && !(flags & FD_CLOEXEC))
            fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
}

ChildResult RunChildCapped(const QString &program, const QStringList &arguments, int limitMs, qint64 outputLimit,
                           qint64 memoryLimit, bool *outputCut)
{
    ChildResult r;
    if (outputCut)
        *outputCut = false;
    QProcess p;
    p.setStandardInputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    p.setChildProcessModifier([memoryLimit] {
        // Only async-signal-safe calls here.
        ::setpgid(0, 0);
        if (memoryLimit > 0) {
            const rlimit lim{rlim_t(memoryLimit), rlim_t(memoryLimit)};
            ::setrlimit(RLIMIT_AS, &lim);
        }
    });
    KeepDescriptorsFromChildren();
    p.start(program, arguments);
    if (!p.waitForStarted(std::max(limitMs, 1)))
        return r;
    r.started = true;
    r.pid = p.processId();
    QElapsedTimer clock;
    clock.start();
    bool cut = false;
    auto take = [&] {
        const QByteArray chunk = p.readAllStandardOutput();
        const qint64 room = outputLimit - r.output.size();
        if (chunk.size() > room) {
            r.output.append(chunk.left(qsizetype(std::max<qint64>(room, 0))));
            cut = true;
        } else {
            r.output.append(chunk);
        }
    };
    while (p.state() != QProcess::NotRunning) {
        if (clock.elapsed() >= limitMs || cut) {
            ::kill(-pid_t(r.pid), SIGKILL);
            r.timedOut = !cut;
            p.waitForFinished(10000);
            break;
        }
        p.waitForReadyRead(int(std::min<qint64>(100, limitMs - clock.elapsed() + 1)));
        take();
    }
    if (!cut)
        take();
    if (outputCut)
        *outputCut = cut;
    r.crashed = p.exitStatus() == QProcess::CrashExit;
    r.exitCode = p.exitCode();
    return r;
}
