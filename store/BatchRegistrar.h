#pragma once
#include "MessageRecords.h"

#include <QSqlDatabase>
#include <QString>
#include <memory>
#include <utility>

// Registers many messages in few transactions: one per batch of so many
// messages or so many bytes. Each message is written under a savepoint, so
// one that fails leaves no row of its own while the batch goes on; a batch
// is committed whole or not at all. What a batch registered counts only
// once `commit` has returned true.
// Owns the open transaction on its named connection; the thread that made that connection; fails by a Failed result or commit() false with the database's error.
class BatchRegistrar
{
public:
    struct Limits
    {
        int messages = 500;
        qint64 bytes = 32LL * 1024 * 1024;
    };

    BatchRegistrar(const QString &connectionName, Limits limits);
    // Rolls back a batch that was never committed.
    ~BatchRegistrar();
    BatchRegistrar(const BatchRegistrar &) = delete;
    BatchRegistrar &operator=(const BatchRegistrar &) = delete;

    // Writes one message into the open batch (opening one if none is):
    // both rows or neither, decided as PairWriter::put decides for every
    // registration.
    MessageRecords::Result add(const MessageRecord &record, const QByteArray &bytes);
    // The open batch has reached a limit.
    bool full() const;
    int pendingMessages() const { return m_messages; }
    // True once after `add` had to give up the open batch (a failed message
    // could not be undone alone): the messages added before are not stored.
    bool takeLostBatch() { return std::exchange(m_lost, false); }
    // Commits the open batch (nothing to do when none is open). False, with
    // the database's error, when it could not be: its messages are not stored.
    bool commit(QString *error = nullptr);
    // Gives up the open batch: none of its messages is stored.
    void rollback();

private:
    bool begin(QString *error);

    QString m_connection;
    Limits m_limits;
    bool m_open = false;
    bool m_lost = false;
    int m_messages = 0;
    qint64 m_bytes = 0;
    std::unique_ptr<PairWriter> m_writer;
};
