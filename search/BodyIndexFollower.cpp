#include "BodyIndexFollower.h"

#include "BodyIndexSync.h"

#include <QDebug>
#include <QSet>
#include <QThread>
#include <condition_variable>
#include <mutex>
#include <new>

namespace BodyIndexFollower {

namespace {
using Target = std::pair<QString, QString>;   // host, path

struct State
{
    std::mutex lock;
    std::condition_variable changed;
    QSet<Target> waiting;
    bool busy = false;
    QThread *thread = nullptr;

    // One thread for the program's life, started by the first poke; it sleeps between pokes.
    void run()
    {
        std::unique_lock<std::mutex> l(lock);
        for (;;) {
            changed.wait(l, [this] { return !waiting.isEmpty(); });
            const Target target = *waiting.begin();
            waiting.remove(target);
            busy = true;
            l.unlock();
            catchUp(target);
            l.lock();
            busy = false;
            changed.notify_all();
        }
    }

    static void catchUp(const Target &target)
    {
        // Left behind on failure: the next search catches up or scans.
        try {
            BodyIndexSync::catchUpOwnConnection(target.first, target.second, nullptr, {}, false);
        } catch (const std::bad_alloc &) {
            // Out of memory on this thread: said, and the program goes on
            // (an uncaught exception here would end it).
            qWarning("body index: out of memory while catching up %s", qPrintable(target.second));
        }
    }
};

State &state()
{
    // Never destroyed: the thread sleeps on it until the process ends, and
    // destroying a condition someone waits on would hang the exit.
    static State *s = new State;
    return *s;
}
} // namespace

void poke(const QString &host, const QString &path)
{
    State &s = state();
    std::lock_guard<std::mutex> l(s.lock);
    s.waiting.insert({host, path});
    if (!s.thread) {
        s.thread = QThread::create([&s] { s.run(); });
        s.thread->start();
    }
    s.changed.notify_all();
}

void drain()
{
    State &s = state();
    std::unique_lock<std::mutex> l(s.lock);
    s.changed.wait(l, [&s] { return s.waiting.isEmpty() && !s.busy; });
}

} // namespace BodyIndexFollower
