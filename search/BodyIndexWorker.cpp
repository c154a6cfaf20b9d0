/*
 * Runs one job at a time on a low-priority thread of its own: it may first derive missing texts
 * through SearchTexts::backfill on a connection it opens, then decide whether to catch the body
 * index up, and sends progress and the end back as queued signals. The owner and the thread share
 * only two atomics: the stop flag, read in every progress callback, and the index wish (0, 1, 2),
 * which wantIndexToo and the thread both settle by compare-exchange. The lambda holds copies of
 * its inputs and a QPointer to the owner.
 */
#include "BodyIndexWorker.h"

#include "BodyIndex.h"
#include "BodyIndexSync.h"
#include "SearchTexts.h"
#include "TDm_Ldb.h"

#include <QMetaObject>
#include <QPointer>

BodyIndexWorker::BodyIndexWorker(QObject *parent) : QObject(parent) {}

namespace {
struct Stopped
{
};
} // namespace

BodyIndexWorker::~BodyIndexWorker()
{
    if (m_stop)
        *m_stop = true;   // an unfinished index is rebuilt another time
    wait();
}

bool BodyIndexWorker::wantIndexToo()
{
    if (!running() || !m_index)
        return false;
    int texts = 0;
    // If the wish is 0 it becomes 1 (true). On failure `texts` receives the current value, so 1
    // still answers true and 2 (the thread has already decided) answers false.
    return m_index->compare_exchange_strong(texts, 1) || texts == 1;
}

void BodyIndexWorker::requestStop()
{
    if (m_stop && running())
        *m_stop = true;
}

bool BodyIndexWorker::running() const
{
    return m_thread && m_thread->isRunning();
}

void BodyIndexWorker::wait()
{
    if (!m_thread)
        return;
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
}

bool BodyIndexWorker::start(const QString &host, const QString &path, Job job)
{
    if (running())
        return false;
    // Deletes the ended thread object before m_thread is replaced by the new one.
    wait();   // the last job's thread, ended
    QPointer<BodyIndexWorker> self(this);
    m_stop = std::make_shared<std::atomic<bool>>(false);
    m_index = std::make_shared<std::atomic<int>>(job == Job::IndexAndTexts ? 1 : 0);
    // deriveTexts is copied now, so setting it later does not change the running job.
    m_thread = QThread::create([self, host, path, derive = deriveTexts, stop = m_stop, index = m_index] {
        auto report = [self](auto &&call) {
            // Back in the owner's thread; dropped when the owner is gone.
            if (self)
                QMetaObject::invokeMethod(self.data(), call, Qt::QueuedConnection);
        };
        bool ok = false;
        QString message;
        try {
            // Texts of messages stored before theirs were derived, one message at a time.
            bool derived = false;
            if (derive) {
                TDm_Ldb dm;
                dm.ApplyConnectionSettings(host, path);
                if (dm.open()) {
                    qint64 lastTold = -1;
                    const auto done = SearchTexts::backfill(dm.database(), derive, [&](qint64 n, qint64 total) {
                        if (*stop)
                            return false;
                        // Reports every 100 messages and at the last. For a callback counting 1 to
                        // 250, it reports at 99, 199 and 250.
                        if (n == total || n - lastTold >= 100) {
                            lastTold = n;
                            report([self, n, total] {
                                if (self)
                                    emit self->textsProgress(n, total);
                            });
                        }
                        return true;
                    }, &message);
                    derived = done && done->derived > 0;
                    dm.close();
                    // The stop is turned into Stopped only after the connection is closed.
                    if (*stop)
                        throw Stopped{};
                }
            }
            // The index too when asked (now or while the texts were derived),
            // or when it exists and new texts are to be taken in.
            int wanted = 0;
            // A wish of 0 becomes 2, so a later wantIndexToo fails. A wish of 1 stays 1, and the
            // index is caught up.
            if (!index->compare_exchange_strong(wanted, 2))
                wanted = 1;
            // For a texts-only job, the index is still caught up when texts were derived and an
            // index already exists.
            if (!wanted && (!derived || !BodyIndex::exists(BodyIndexSync::folderFor(host, path)))) {
                report([self, message] {
                    if (self)
                        emit self->textsFinished(message.isEmpty(), message);
                });
                return;
            }
            qint64 lastShown = -1;
            ok = BodyIndexSync::catchUpOwnConnection(host, path, &message, [&](qint64 done, qint64 total) {
                // The throw unwinds out of catchUpOwnConnection, leaving ok false.
                if (*stop)
                    throw Stopped{};
                // A few reports a second are enough for a status bar.
                if (done == total || done - lastShown >= 1000) {
                    lastShown = done;
                    report([self, done, total] {
                        if (self)
                            emit self->progress(done, total);
                    });
                }
            });
        } catch (const Stopped &) {
            message = stoppedText();
        } catch (const std::exception &e) {
            message = QString::fromLocal8Bit(e.what());
        }
        report([self, ok, message] {
            if (self)
                emit self->finished(ok, message);
        });
    });
    m_thread->start(QThread::LowPriority);
    return true;
}
