#include "Delay.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

bool Delay(int ms)
{
    QElapsedTimer t;
    t.start();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (QCoreApplication::closingDown())
        return false;
    const qint64 left = ms + 1 - t.elapsed();
    // A nested loop sleeps in the event dispatcher instead of spinning. Once
    // the application has been told to exit, exec() returns -1 at once, and a
    // loop already running is ended before its timer: both mean quitting.
    QEventLoop loop;
    bool elapsed = false;
    QTimer::singleShot(int(qMax<qint64>(0, left)), Qt::PreciseTimer, &loop, [&] {
        elapsed = true;
        loop.quit();
    });
    if (loop.exec() < 0)
        return false;
    return elapsed;
}
