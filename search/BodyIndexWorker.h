#pragma once
#include "MessageRecords.h"

#include <QObject>
#include <functional>
#include <QString>
#include <QThread>
#include <atomic>
#include <memory>

// Brings a store's body index up to the store away from the window's thread:
// a rebuild of a missing, damaged or foreign index, or a long catch-up, on a
// connection of its own. Searches meanwhile scan; progress and the end come
// back as signals in the thread that started it.
// Owns the rebuilding thread; the window's thread; fails by finished(false, the message).
class BodyIndexWorker : public QObject
{
    Q_OBJECT
public:
    explicit BodyIndexWorker(QObject *parent = nullptr);
    ~BodyIndexWorker() override;   // stops a running job and waits for it

    // What the job does: derive the texts of messages stored before theirs
    // were (with `deriveTexts`), and bring the index up (always when asked;
    // else only an index that exists, after texts were derived).
    enum class Job { IndexAndTexts, TextsOnly };
    // Starts unless a job runs already; false when it did not start.
    bool start(const QString &host, const QString &path, Job job = Job::IndexAndTexts);
    // A running texts-only job brings the index up too once its texts are
    // derived; false when it is past that point (or none runs): start anew
    // after textsFinished.
    bool wantIndexToo();
    // How a message's texts are derived from its stored bytes and file kind
    // (set by whoever reads messages; none: texts are not derived here).
    std::function<MessageTexts(const QByteArray &, const QString &)> deriveTexts;
    bool running() const;
    // 中止: the job ends at its next report (a few thousand messages at
    // most) with finished(false, stoppedText()); what it wrote stays usable
    // (an unfinished rebuild is made anew, a catch-up goes on next time).
    void requestStop();
    bool stopRequested() const { return m_stop && *m_stop; }
    static QString stoppedText() { return QStringLiteral("stopped"); }
    // Blocks until the job ends (for the end of the program and tests).
    void wait();

signals:
    void progress(qint64 done, qint64 total);
    void textsProgress(qint64 done, qint64 total);
    void finished(bool ok, const QString &message);   // the index was brought up (or failed)
    void textsFinished(bool ok, const QString &message);   // a texts-only job ended without the index

private:
    QThread *m_thread = nullptr;
    std::shared_ptr<std::atomic<bool>> m_stop;
    // 0 texts only, 1 the index too, 2 the job decided (texts only or not)
    std::shared_ptr<std::atomic<int>> m_index;
};
