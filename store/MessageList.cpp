/*
 * Shows MAIL_VIEW's rows in a grid. SQL is built from the list's filter, order, parts and found-in
 * expression, and the statements go to MessageListModel. open() makes either one statement from
 * selectSql or, when the list is filtered, has parts and is sorted by date newest first, one
 * statement per part. It executes only the first; the rest go to the model as text and values. The
 * model reads up to 255 rows per fetch as the view asks, prepares a later statement only after the
 * one before is exhausted, and ends all rows on the first error, which open() checks after the
 * first screen.
 */
#include "MessageList.h"
#include "StoreObjects.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace {
// Rows fetched at a time, as Qt's query model does.
constexpr int kFetchRows = 255;
} // namespace

// m_error is cleared before the first fetch. A leftover error would otherwise make fetchMore drop
// every statement once the first one ends.
void MessageListModel::setStatements(QList<QSqlQuery> statements, QList<std::pair<QString, QVariantList>> later,
                                     QSqlDatabase db)
{
    beginResetModel();
    m_statements = std::move(statements);
    m_later = std::move(later);
    m_db = db;
    m_rows.clear();
    m_error = QSqlError();
    // Every statement selects the same columns: the first one's names them.
    m_fields = m_statements.isEmpty() ? QSqlRecord() : m_statements.first().record();
    endResetModel();
    fetchMore();
}

// Also drops the titles set by setHeaderData, which setStatements keeps across new statements.
void MessageListModel::clear()
{
    beginResetModel();
    m_statements.clear();
    m_later.clear();
    m_rows.clear();
    m_fields = QSqlRecord();
    m_titles.clear();
    m_error = QSqlError();
    endResetModel();
}

// A copy of the column layout filled from the cached row; a row out of range gives the layout with
// no values set.
QSqlRecord MessageListModel::record(int row) const
{
    QSqlRecord r = m_fields;
    if (row < 0 || row >= m_rows.size())
        return r;
    for (int col = 0; col < r.count(); ++col)
        r.setValue(col, m_rows[row].value(col));
    return r;
}

int MessageListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int MessageListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_fields.count();
}

// By fields()'s order, column 9 is MAILBODY, whose preview is shown on one line with whitespace
// runs folded. Column 1 is MESSAGE_DATE, shown as yyyy/MM/dd hh:mm:ss. EditRole returns the stored
// value unchanged.
QVariant MessageListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return QVariant();
    QVariant v = m_rows[index.row()].value(index.column());
    if (role != Qt::DisplayRole)
        return v;
    if (index.column() == 9)
        return v.toString().simplified();
    if (index.column() == 1 && v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().toString(QStringLiteral("yyyy/MM/dd hh:mm:ss"));
    return v;
}

// A title set by setHeaderData wins. Otherwise FOUND_IN gets its display title and every other
// column its field name.
QVariant MessageListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && (role == Qt::DisplayRole || role == Qt::EditRole)) {
        if (m_titles.contains(section))
            return m_titles.value(section);
        if (section >= 0 && section < m_fields.count()) {
            if (m_fields.fieldName(section) == QLatin1String("FOUND_IN"))
                return QString::fromUtf8(MessageList::kFoundInTitle);
            return m_fields.fieldName(section);
        }
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool MessageListModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant &value, int role)
{
    if (orientation != Qt::Horizontal || section < 0 || section >= m_fields.count() ||
        (role != Qt::DisplayRole && role != Qt::EditRole))
        return false;
    m_titles.insert(section, value);
    emit headerDataChanged(orientation, section, section);
    return true;
}

// True while any statement is unread or not yet prepared; it does not promise that rows remain.
bool MessageListModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && (!m_statements.isEmpty() || !m_later.isEmpty());
}

void MessageListModel::fetchMore(const QModelIndex &parent)
{
    if (parent.isValid())
        return;
    QList<QVariantList> got;
    // A later statement is prepared and appended only when the list is empty, that is, when every
    // statement before it has been read.
    while (got.size() < kFetchRows && (!m_statements.isEmpty() || !m_later.isEmpty())) {
        if (m_statements.isEmpty()) {
            const auto [sql, values] = m_later.takeFirst();
            QSqlQuery next(m_db);
            next.setForwardOnly(true);
            // A later statement that cannot be prepared ends the rows. Rows gathered earlier in
            // this call are still inserted.
            if (!next.prepare(sql)) {
                m_error = next.lastError();
                m_later.clear();
                break;
            }
            for (const QVariant &v : values)
                next.addBindValue(v);
            m_statements.append(std::move(next));
        }
        QSqlQuery &q = m_statements.first();
        // Each statement runs once the one before is read to its end: a later
        // one sorting its rows costs nothing before the first screen.
        if (!q.isActive() && !q.exec()) {
            m_error = q.lastError();
            m_statements.clear();
            m_later.clear();
            break;
        }
        if (!q.next()) {
            // The engine may refuse a condition only while fetching.
            if (q.lastError().isValid())
                m_error = q.lastError();
            // A statement read to its end is dropped; after an error, every statement behind it
            // goes too.
            m_statements.removeFirst();
            if (m_error.isValid()) {
                m_statements.clear();
                m_later.clear();
            }
            // A fetch ends with its statement: the next one (perhaps a sort of
            // the whole scan) runs only when the grid asks for more.
            if (!got.isEmpty())
                break;
            // With nothing gathered yet, the next statement is read, so the call still adds rows
            // when more exist.
            continue;
        }
        QVariantList row;
        row.reserve(m_fields.count());
        for (int col = 0; col < m_fields.count(); ++col)
            row << q.value(col);
        got << std::move(row);
    }
    // The rows go in as one insert after the loop.
    if (got.isEmpty())
        return;
    beginInsertRows(QModelIndex(), int(m_rows.size()), int(m_rows.size() + got.size() - 1));
    m_rows += std::move(got);
    endInsertRows();
}

// data() relies on MESSAGE_DATE being at index 1 and MAILBODY at index 9.
const QStringList &MessageList::fields()
{
    static const QStringList f{"MESSAGE_ID",     "MESSAGE_DATE",    "ACCOUNT_KEY",     "SENDER_NAME",
                               "SENDER_ADDRESS", "RECIEVE_NAME",    "RECIEVE_ADDRESS", "MESSAGE_SUBJECT",
                               "MESSAGE_FILENAME", "MAILBODY"};
    return f;
}

MessageList::MessageList(QString connectionName) : m_connection(std::move(connectionName)) {}

// Example: unfiltered and ordered by SENDER_NAME descending, this gives "SELECT <ten columns> FROM
// MAIL_VIEW ORDER BY UPPER(SENDER_NAME) DESC" with no WHERE. An order field not in fields() falls
// back to MESSAGE_DATE.
QString MessageList::selectSql() const
{
    QStringList cols = fields();
    // The body is cut short in the database: whole texts never cross for a list.
    cols.last() = QStringLiteral("CAST(SUBSTRING(MAILBODY FROM 1 FOR %1) AS VARCHAR(%1)) AS MAILBODY")
                      .arg(kPreviewChars);
    if (m_filtered && !m_foundIn.isEmpty())
        cols << m_foundIn + QStringLiteral(" AS FOUND_IN");
    QString sql = QStringLiteral("SELECT ") + cols.join(QStringLiteral(", ")) + QStringLiteral(" FROM MAIL_VIEW");
    const QString field = fields().contains(m_orderField) ? m_orderField : QStringLiteral("MESSAGE_DATE");
    QStringList where;
    // A bound on the date, true for every row, lets the engine walk the date
    // index for the order instead of sorting the whole store before the first row.
    if (field == QLatin1String("MESSAGE_DATE"))
        where << QStringLiteral("MESSAGE_DATE >= '0001-01-01'");
    if (m_filtered && !m_filter.isEmpty())
        where << u'(' + m_filter + u')';
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
    // Text is compared without regard to case; the body by its preview column.
    QString key = field;
    if (field == QLatin1String("MAILBODY"))
        key = QStringLiteral("UPPER(CAST(SUBSTRING(MAILBODY FROM 1 FOR %1) AS VARCHAR(%1)))").arg(kPreviewChars);
    else if (field != QLatin1String("MESSAGE_DATE"))
        key = QStringLiteral("UPPER(") + field + u')';
    sql += QStringLiteral(" ORDER BY ") + key + (m_descending ? QStringLiteral(" DESC") : QStringLiteral(" ASC"));
    return sql;
}

bool MessageList::open()
{
    // Passing false does not open the connection, so it must already be open.
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    m_error.clear();
    // The parts hold the filter's rows newest first, the first screen first.
    const bool byParts = m_filtered && !m_parts.isEmpty() && m_orderField == QLatin1String("MESSAGE_DATE") && m_descending;
    QList<std::pair<QString, QVariantList>> statements;
    if (byParts) {
        for (const Part &p : m_parts)
            statements.append({partSql(p), m_foundInValues + p.values});
    } else {
        // The found-in placeholders sit in the column list, before the WHERE, so their values must
        // come ahead of the filter's.
        statements.append({selectSql(), m_filtered ? (m_foundIn.isEmpty() ? m_values : m_foundInValues + m_values)
                                                   : QVariantList()});
    }
    QList<QSqlQuery> executed;
    // statementsRun() lists every statement, including those the model has not reached yet.
    m_run.clear();
    for (const auto &[sql, values] : statements)
        m_run << sql;
    // The first runs now, so a refusal is told here; the others are prepared as they are reached.
    const QList<std::pair<QString, QVariantList>> later = statements.mid(1);
    statements = statements.mid(0, 1);
    for (const auto &[sql, values] : statements) {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!q.prepare(sql)) {
            m_error = q.lastError().text();
            return false;
        }
        for (const QVariant &v : values)
            q.addBindValue(v);
        if (!q.exec()) {
            m_error = q.lastError().text();
            return false;
        }
        executed.append(std::move(q));
    }
    // The model fetches its first screen inside setStatements, so lastError already holds any
    // refusal raised during that fetch.
    m_model.setStatements(std::move(executed), later, db);
    // The engine may refuse a condition only while fetching the first rows.
    if (m_model.lastError().isValid()) {
        m_error = m_model.lastError().text();
        m_model.clear();
        return false;
    }
    m_open = true;
    return true;
}

// The found-in column is added whatever m_filtered says, because parts are used only when
// filtered. Example: a part with condition "A = ?", orderBy "MESSAGE_DATE DESC" and no source or
// plan gives "SELECT ... FROM MAIL_VIEW WHERE A = ? ORDER BY MESSAGE_DATE DESC".
QString MessageList::partSql(const Part &p) const
{
    QStringList cols = fields();
    cols.last() = QStringLiteral("CAST(SUBSTRING(MAILBODY FROM 1 FOR %1) AS VARCHAR(%1)) AS MAILBODY")
                      .arg(kPreviewChars);
    if (!m_foundIn.isEmpty())
        cols << m_foundIn + QStringLiteral(" AS FOUND_IN");
    return QStringLiteral("SELECT ") + cols.join(QStringLiteral(", ")) + QStringLiteral(" FROM ") +
           (p.source.isEmpty() ? QStringLiteral("MAIL_VIEW") : p.source) + QStringLiteral(" WHERE ") + p.condition + (p.plan.isEmpty() ? QString() : u' ' + p.plan) + QStringLiteral(" ORDER BY ") + p.orderBy;
}

// Lets a caller decide whether kNewestFirstPlan may be given to a part.
bool MessageList::hasNewestFirstIndex(QSqlDatabase db)
{
    return StoreObjects::there(db, QString::fromLatin1(kNewestFirstFound));
}

// Takes effect at the next open().
void MessageList::setFoundIn(const QString &expression, const QVariantList &values)
{
    m_foundIn = expression;
    m_foundInValues = values;
}

// Keeps the filter, order and parts, so a new open() runs the same list again.
void MessageList::close()
{
    m_model.clear();
    m_open = false;
}

bool MessageList::isEmpty() const
{
    return rowCount() == 0;
}

// Counts only the rows fetched so far, not the whole result.
int MessageList::rowCount() const
{
    return m_open ? m_model.rowCount() : 0;
}

// A new filter drops the parts made for the old one, so parts must be set after the filter.
void MessageList::setFilter(const QString &condition, const QVariantList &values)
{
    m_filter = condition;
    m_values = values;
    m_parts.clear();
}

// Any field is stored. selectSql orders by MESSAGE_DATE when the field is not one of fields(), and
// parts are used only for MESSAGE_DATE descending.
void MessageList::setOrder(const QString &field, bool descending)
{
    m_orderField = field;
    m_descending = descending;
}
