/*
 * Groups message records into database transactions on one named connection. A transaction opens
 * on the first add, and messages and bytes are counted against Limits. full tells the caller when
 * to commit. commit ends the batch, and a failed commit is rolled back. A PairWriter exists only
 * while a transaction is open, and the destructor rolls back a batch still open.
 */
#include "BatchRegistrar.h"

#include "StoreCommits.h"

#include <QSqlError>
#include <QSqlQuery>

namespace {
QString errorText(const QSqlError &e)
{
    // The driver's own text is preferred when there is one.
    return e.databaseText().isEmpty() ? e.text() : e.databaseText();
}
} // namespace

BatchRegistrar::BatchRegistrar(const QString &connectionName, Limits limits)
    : m_connection(connectionName), m_limits(limits)
{
}

BatchRegistrar::~BatchRegistrar()
{
    if (m_open)
        rollback();
}

bool BatchRegistrar::begin(QString *error)
{
    // false: an existing connection is fetched without opening it.
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!db.transaction()) {
        if (error)
            *error = errorText(db.lastError());
        return false;
    }
    m_open = true;
    m_messages = 0;
    m_bytes = 0;
    // Statements are prepared inside the transaction they run in.
    m_writer = std::make_unique<PairWriter>(db);
    return true;
}

void BatchRegistrar::rollback()
{
    if (!m_open)
        return;
    // The writer is released before the rollback ends the transaction it was prepared in.
    m_writer.reset();
    QSqlDatabase::database(m_connection, false).rollback();
    m_open = false;
    m_messages = 0;
    m_bytes = 0;
}

MessageRecords::Result BatchRegistrar::add(const MessageRecord &record, const QByteArray &bytes)
{
    MessageRecords::Result res;
    QString error;
    // The first add of a batch opens the transaction.
    if (!m_open && !begin(&error)) {
        res.error = MessageRecords::Error::Database;
        res.message = QStringLiteral("更新できませんでした(Message_IdxTbl)") + error;
        return res;
    }
    res = m_writer->put(record, bytes, PairWriter::Undo::Here);
    // A failed undo rolls back the whole batch and sets m_lost; the next add opens a new
    // transaction.
    if (res.error == MessageRecords::Error::Undo) {
        rollback();   // the batch can no longer be trusted whole
        m_lost = true;
    }
    // Only inserted or replaced records count toward the limits.
    if (res.outcome == MessageRecords::Outcome::Inserted || res.outcome == MessageRecords::Outcome::Replaced) {
        ++m_messages;
        m_bytes += bytes.size();
    }
    return res;
}

bool BatchRegistrar::full() const
{
    // Either limit is enough. Example: with a limit of 100 messages, full is true after the
    // hundredth counted add, whatever the bytes.
    return m_open && (m_messages >= m_limits.messages || m_bytes >= m_limits.bytes);
}

bool BatchRegistrar::commit(QString *error)
{
    if (!m_open)
        return true;
    // The writer is released before commit, as in rollback.
    m_writer.reset();
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    const bool ok = db.commit();
    if (!ok) {
        if (error)
            *error = errorText(db.lastError());
        db.rollback();
    } else {
        // StoreCommits hears only of transactions that succeeded.
        StoreCommits::committed(db);
    }
    m_open = false;
    m_messages = 0;
    m_bytes = 0;
    return ok;
}
