#include "ChildProcess.h"

#include "Delay.h"

#include <QProcess>

ChildResult RunChildAndWait(const QString &program, const QStringList &arguments, bool &terminateState,
                            const QString &workingDir)
{
    ChildResult r;
    QProcess p;
    if (!workingDir.isEmpty())
        p.setWorkingDirectory(workingDir);
    terminateState = false;
    bool failedToStart = false;
    QObject::connect(&p, &QProcess::finished, [&terminateState] { terminateState = true; });
    QObject::connect(&p, &QProcess::errorOccurred, [&](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart) {
            failedToStart = true;
            terminateState = true;
        }
    });
    // Arguments go as a list: a path with blanks reaches the program whole.
    p.start(program, arguments);
    while (!terminateState) {
        if (!Delay(10)) {
            // The program is ending: stop waiting on the event loop. The child
            // gets a while to finish on its own (gfix must not be cut off
            // mid-upgrade); the process object ends it only after that.
            if (!p.waitForFinished(10000))
                return r;
            break;
        }
    }
    if (failedToStart)
        return r;
    r.started = true;
    r.crashed = p.exitStatus() == QProcess::CrashExit;
    r.exitCode = p.exitCode();
    r.output = p.readAllStandardOutput();
    r.errorOutput = p.readAllStandardError();
    return r;
}
