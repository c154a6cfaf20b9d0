/*
 * Carries fetched messages from the fetching thread to the reading one under one mutex. put()
 * waits on m_taken for room, take() waits on m_put for an item, and stop() and finish() wake the
 * waiting side.
 */
#include "ImapFetchQueue.h"

bool ImapFetchQueue::put(MailImport::Incoming &&in)
{
    QMutexLocker lock(&m_mutex);
    // An empty queue never blocks, so one message larger than the byte bound still goes in.
    while (!m_stopped && !m_items.empty() &&
           (m_bytes + in.bytes.size() > m_maxBytes || int(m_items.size()) >= m_maxItems))
        m_taken.wait(&m_mutex);
    if (m_stopped)
        return false;
    m_bytes += in.bytes.size();
    m_items.push_back(std::move(in));
    m_put.wakeAll();
    return true;
}

std::optional<MailImport::Incoming> ImapFetchQueue::take(const std::function<bool()> &cancelled)
{
    QMutexLocker lock(&m_mutex);
    while (m_items.empty() && !m_finished) {
        // The lock is released while `cancelled` runs, so put() is not held up by it.
        lock.unlock();
        const bool stop = cancelled && cancelled();
        lock.relock();
        if (stop)
            return std::nullopt;
        if (!m_items.empty() || m_finished)
            break;
        // Waits at most 100 ms before asking `cancelled` again.
        m_put.wait(&m_mutex, 100);
    }
    // Reached empty only after finish(): the fetching side has no more.
    if (m_items.empty())
        return std::nullopt;
    MailImport::Incoming in = std::move(m_items.front());
    m_items.pop_front();
    m_bytes -= in.bytes.size();
    m_taken.wakeAll();
    return in;
}

void ImapFetchQueue::finish()
{
    QMutexLocker lock(&m_mutex);
    m_finished = true;
    m_put.wakeAll();
}

void ImapFetchQueue::stop()
{
    QMutexLocker lock(&m_mutex);
    m_stopped = true;
    m_taken.wakeAll();
}

bool ImapFetchQueue::stopped() const
{
    QMutexLocker lock(&m_mutex);
    return m_stopped;
}

qint64 ImapFetchQueue::bytes() const
{
    QMutexLocker lock(&m_mutex);
    return m_bytes;
}
