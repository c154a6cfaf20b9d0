#include "ChildProcess.h"

#include <QDir>
#include <QElapsedTimer>
#include <csignal>
#include <fcntl.h>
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

ChildResult RunChildWithin(const QString &program, const QStringList &arguments, int limitMs)
{
    ChildResult r;
    QProcess p;
    p.setChildProcessModifier([] { ::setpgid(0, 0); });
    KeepDescriptorsFromChildren();
    p.start(program, arguments);
    if (!p.waitForStarted(std::max(limitMs, 1)))
        return r;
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
