#pragma once
#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;

// Keeps one running instance per user. The claim is an advisory lock on an
// open file: the system drops it when the holder ends in any way, so a crashed
// instance never blocks the next start. A second start tells the holder to
// come forward over a local socket and ends.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    // `dir` holds the lock file and the socket (per user: the runtime folder).
    explicit SingleInstance(const QString &dir = defaultDir(), QObject *parent = nullptr);
    ~SingleInstance() override;

    static QString defaultDir();

    // Takes the claim; waits up to `waitMs` for an ending instance to let go.
    bool claim(int waitMs = 0);
    // Asks the holder to come forward, and to open `files` (absolute paths);
    // true when it answered.
    bool signalRunning(int timeoutMs = 3000, const QStringList &files = {}) const;
    // A second start hands `files` to the holder, which may still be starting
    // (its socket not there yet): asked again for up to five seconds.
    bool handOver(const QStringList &files) const;
    // Gives the claim up (before a restart, or at the end).
    void release();
    bool isClaimed() const { return m_fd >= 0; }
    // Files asked for before anyone listened to filesRequested (a second
    // start during the first one's splash); taking them empties the list.
    QStringList takePendingFiles();

    QString lockPath() const;
    QString socketPath() const;

signals:
    void activationRequested();
    void filesRequested(const QStringList &files);

private:
    bool tryLock();
    QString m_dir;
    int m_fd = -1;
    QLocalServer *m_server = nullptr;
    QStringList m_pendingFiles;
};
