/*
 * Opens a file with xdg-open, found on the PATH once at construction, and waits for it to end;
 * each failure, other than the program ending, is shown as one error message.
 */
#include "OpenAndWait.h"

#include "ChildProcess.h"
#include "Prompt.h"

#include <QFileInfo>
#include <QStandardPaths>

OpenAndWait::OpenAndWait() : opener(QStandardPaths::findExecutable(QStringLiteral("xdg-open"))) {}

QString OpenAndWait::failureText()
{
    return QStringLiteral("プログラムが起動できませんでした");
}

bool OpenAndWait::run(const QString &file) const
{
    bool ok = false;
    if (!opener.isEmpty() && QFileInfo(file).isFile()) {
        bool terminateState = false;
        const ChildResult r = RunChildAndWait(opener, openerArguments + QStringList{file}, terminateState);
        if (r.abandoned)
            return r.started;   // the program is ending: nothing to say
        // Success needs a start, no crash and exit code 0.
        ok = r.started && !r.crashed && r.exitCode == 0;
    }
    if (!ok)
        Prompt::current().message(failureText(), Prompt::Kind::Error);
    return ok;
}
