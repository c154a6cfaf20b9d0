#include "BatchRegistrar.h"

#include "StoreCommits.h"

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
    if (!m_open)
        return;
    m_writer.reset();
    m_savepoint.reset();
    m_release.reset();
    m_undo.reset();
    QSqlDatabase::database(m_connection, false).rollback();
    m_open = false;
    m_messages = 0;
    m_bytes = 0;
}

MessageRecords::Result BatchRegistrar::add(const MessageRecord &given, const QByteArray &bytes)
{
    MessageRecords::Result res;
    QString error;
    if (!m_open && !begin(&error)) {
        res.message = QStringLiteral("更新できませんでした(Message_IdxTbl)") + error;
        return res;
    }
    MessageRecord record = given;
    if (record.identifyBy(bytes)) {
        const PairWriter::Match earlier = m_writer->compareEmptyIdRow(record, bytes, &res.message);
        if (earlier == PairWriter::Match::Failed)
            return res;
        if (earlier == PairWriter::Match::Same) {
            res.outcome = MessageRecords::Outcome::Unchanged;
            return res;
        }
        if (earlier == PairWriter::Match::SameFile)
            record.messageId.clear();   // that row is replaced in place
    }
    // A rerun of a finished import finds its messages stored: nothing to write.
    const PairWriter::Match stored = m_writer->compareStored(record, bytes, &res.message);
    if (stored == PairWriter::Match::Failed)
        return res;
    if (stored == PairWriter::Match::Same) {
        res.outcome = MessageRecords::Outcome::Unchanged;
        return res;
    }
    // A new pair: if its file row cannot be written, deleting the index row
    // just written undoes it exactly. A pair already stored is replaced under
    // a savepoint, since its old index row cannot be rebuilt otherwise.
    const PairWriter::Step idx = stored == PairWriter::Match::Absent ? m_writer->insertIndex(record, &res.message)
                                                                      : PairWriter::Step::AlreadyStored;
    if (idx == PairWriter::Step::Failed)
        return res;
    if (idx == PairWriter::Step::Done) {
        if (!m_writer->writeFile(record, bytes, &res.message)) {
            QString undo;
            if (!m_writer->removeIndex(record, &undo)) {
                res.message += QStringLiteral("\r\n") + undo;
                rollback();   // the batch can no longer be trusted whole
                m_lost = true;
            }
            return res;
        }
        res.outcome = MessageRecords::Outcome::Inserted;
        ++m_messages;
        m_bytes += bytes.size();
        return res;
    }
    if (!m_savepoint->exec()) {
        res.message = QStringLiteral("更新できませんでした(Message_IdxTbl)") + errorText(m_savepoint->lastError());
        return res;
    }
    if (!m_writer->updateIndex(record, &res.message) || !m_writer->writeFile(record, bytes, &res.message)) {
        // The index row may be changed already: it goes back with the savepoint.
        if (!m_undo->exec()) {
            res.message += QStringLiteral("\r\n") + errorText(m_undo->lastError());
            rollback();
            m_lost = true;
        }
        return res;
    }
    res.outcome = MessageRecords::Outcome::Replaced;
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
    } else {
        StoreCommits::committed(db);
    }
    m_open = false;
    m_messages = 0;
    m_bytes = 0;
    return ok;
}
