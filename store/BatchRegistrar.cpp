#include "BatchRegistrar.h"

#include <QSqlError>
#include <QSqlQuery>

namespace {
QString errorText(const QSqlError &e)
{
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
    m_savepoint = std::make_unique<QSqlQuery>(db);
    m_release = std::make_unique<QSqlQuery>(db);
    m_undo = std::make_unique<QSqlQuery>(db);
    if (!m_savepoint->prepare(QStringLiteral("SAVEPOINT QUERNAL_MESSAGE")) ||
        !m_release->prepare(QStringLiteral("RELEASE SAVEPOINT QUERNAL_MESSAGE ONLY")) ||
        !m_undo->prepare(QStringLiteral("ROLLBACK TO SAVEPOINT QUERNAL_MESSAGE"))) {
        if (error)
            *error = errorText(m_savepoint->lastError());
        rollback();
        return false;
    }
    return true;
}

void BatchRegistrar::rollback()
{
    m_writer.reset();
    m_savepoint.reset();
    m_release.reset();
    m_undo.reset();
    QSqlDatabase::database(m_connection, false).rollback();
    m_open = false;
    m_messages = 0;
    m_bytes = 0;
}

MessageRecords::Result BatchRegistrar::add(const MessageRecord &record, const QByteArray &bytes)
{
    MessageRecords::Result res;
    QString error;
    if (!m_open && !begin(&error)) {
        res.message = QStringLiteral("更新できませんでした(Message_IdxTbl)") + error;
        return res;
    }
    if (!m_savepoint->exec()) {
        res.message = QStringLiteral("更新できませんでした(Message_IdxTbl)") + errorText(m_savepoint->lastError());
        return res;
    }
    res = m_writer->write(record, bytes);
    if (res.outcome == MessageRecords::Outcome::Failed) {
        // The index row may be in already: it goes with the savepoint.
        if (!m_undo->exec()) {
            res.message += QStringLiteral("\r\n") + errorText(m_undo->lastError());
            rollback();   // the batch can no longer be trusted whole
            m_lost = true;
        }
        return res;
    }
    m_release->exec();
    ++m_messages;
    m_bytes += bytes.size();
    return res;
}

bool BatchRegistrar::full() const
{
    return m_open && (m_messages >= m_limits.messages || m_bytes >= m_limits.bytes);
}

bool BatchRegistrar::commit(QString *error)
{
    if (!m_open)
        return true;
    m_writer.reset();
    m_savepoint.reset();
    m_release.reset();
    m_undo.reset();
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    const bool ok = db.commit();
    if (!ok) {
        if (error)
            *error = errorText(db.lastError());
        db.rollback();
    }
    m_open = false;
    m_messages = 0;
    m_bytes = 0;
    return ok;
}
