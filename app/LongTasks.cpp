/*
 * Asks each task's callables when it is asked, without keeping its own list of running work.
 * refresh compares with the last state it reported, so busyChanged fires only when the state flips
 * between idle and busy.
 */
#include "LongTasks.h"

QStringList LongTasks::runningNames() const
{
    QStringList names;
    // A task without a running callable never counts as running.
    for (const Task &t : m_tasks)
        if (t.running && t.running())
            names << t.name;
    return names;
}

void LongTasks::stopAll()
{
    for (const Task &t : std::as_const(m_tasks))
        if (t.running && t.running() && t.stop)
            t.stop();
    refresh();
}

QString LongTasks::closingQuestion(const QStringList &names)
{
    return names.join(QStringLiteral("、")) + QStringLiteral("の処理中です\r\n中止して終了しますか?");
}

void LongTasks::refresh()
{
    const bool busy = anyRunning();
    if (busy == m_busy)
        return;
    m_busy = busy;
    emit busyChanged(busy);
}
