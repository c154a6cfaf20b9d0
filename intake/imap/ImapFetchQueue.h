#pragma once
#include "MailImport.h"

#include <QMutex>
#include <QWaitCondition>
#include <deque>
#include <functional>
#include <optional>

// Fetched messages on their way from the thread that talks to the server
// to the one that reads them for the store, so the next ones (of the next
// folder, too) come in while the last are read and registered. Bounded by
// bytes, so messages of several MB cost a few MB here at most: the fetching
// side waits while the queue holds `bytes` (a message alone always passes,
// however large), the reading side while it is empty.
// Shared by two threads; every wait ends on stop() or finish().
class ImapFetchQueue
{
public:
    static constexpr qint64 kBytes = 4LL * 1024 * 1024;
    static constexpr int kItems = 256;

    explicit ImapFetchQueue(qint64 bytes = kBytes, int items = kItems) : m_maxBytes(bytes), m_maxItems(items) {}

    // False once the reading side has stopped taking.
    bool put(MailImport::Incoming &&in);
    // Nullopt once the fetching side has finished and everything is taken,
    // or once `cancelled` says so (asked every 100 ms while waiting).
    std::optional<MailImport::Incoming> take(const std::function<bool()> &cancelled);
    // The fetching side has no more.
    void finish();
    // The reading side takes no more: a waiting put() returns false.
    void stop();
    bool stopped() const;
    qint64 bytes() const;

private:
    mutable QMutex m_mutex;
    QWaitCondition m_put, m_taken;
    std::deque<MailImport::Incoming> m_items;
    const qint64 m_maxBytes;
    const int m_maxItems;
    qint64 m_bytes = 0;
    bool m_finished = false, m_stopped = false;
};
