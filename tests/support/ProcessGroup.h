#pragma once
// Ending what a test started, and only that: a program run in a process group
// of its own (setsid, or setpgid in the child) is ended with everything it
// started there, by the group's id, never by a name or a pattern.
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QtTest>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace ProcessGroup {

// Whether any process of the group is still there.
inline bool alive(pid_t group)
{
    return group > 0 && ::kill(-group, 0) == 0;
}

// Asks the group to end, waits (answering events) up to `ms` for it to go,
// then forces what is left. `leader`, when it is the QProcess that started
// the group, is reaped on the way.
inline void end(pid_t group, QProcess *leader = nullptr, int ms = 30000)
{
    if (group <= 0)
        return;
    ::kill(-group, SIGTERM);
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        if (leader && leader->state() != QProcess::NotRunning)
            leader->waitForFinished(100);
        else if (!alive(group))
            break;
        else
            QTest::qWait(100);
    }
    if (alive(group))
        ::kill(-group, SIGKILL);
    if (leader)
        leader->waitForFinished(10000);
}

// The group ids a started script wrote, one a line (`echo $$ >> file`).
inline QList<pid_t> readIds(const QString &file)
{
    QList<pid_t> ids;
    QFile f(file);
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray &line : f.readAll().split('\n'))
            if (const long id = line.trimmed().toLong(); id > 0 && !ids.contains(pid_t(id)))
                ids << pid_t(id);
    return ids;
}

} // namespace ProcessGroup
