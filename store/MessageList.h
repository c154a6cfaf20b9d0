#pragma once
#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QVariantList>

// The rows of one or more statements run in order, fetched as the grid
// scrolls (a screen at a time, as a query model does, a fetch never reading
// past the end of one statement): a narrowed search's first statement holds
// the newest rows, so the first screen comes from it alone.
// Owns its statements and the rows read so far; the thread of its connection (the window's); a statement that fails ends the rows, with lastError().
class MessageListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    // Prepared statements, each forward only, the first executed; the first
    // screen is fetched. `later` (text and values) are prepared on `db` only
    // when reached: a result of many keyed statements costs one before its
    // first screen. A statement that fails later ends the rows (lastError).
    void setStatements(QList<QSqlQuery> statements, QList<std::pair<QString, QVariantList>> later = {},
                       QSqlDatabase db = {});
    void clear();
    QSqlRecord record(int row) const;
    QSqlError lastError() const { return m_error; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant &value,
                       int role = Qt::EditRole) override;
    bool canFetchMore(const QModelIndex &parent = {}) const override;
    void fetchMore(const QModelIndex &parent = {}) override;

private:
    QList<QSqlQuery> m_statements;   // those not read to their end, in order
    QList<std::pair<QString, QVariantList>> m_later;   // after them, not prepared yet
    QSqlDatabase m_db;
    QSqlRecord m_fields;
    QList<QVariantList> m_rows;
    QHash<int, QVariant> m_titles;
    QSqlError m_error;
};

// Owns the result model and its query; the thread of its connection (the window's); fails by open() false with lastError().
class MessageList
{
public:
    static constexpr int kPreviewChars = 200;
    static const QStringList &fields();   // the view's columns, in design order

    explicit MessageList(QString connectionName);

    bool open();
    void close();
    bool isOpen() const { return m_open; }
    bool isEmpty() const;
    int rowCount() const;

    // A condition on MAIL_VIEW's columns with "?" placeholders and their values.
    void setFilter(const QString &condition, const QVariantList &values = {});
    // The same rows as the filter, from statements run in order (each with
    // its own order), used while the list is sorted newest first; none: the filter.
    struct Part
    {
        QString condition;
        QVariantList values;
        QString orderBy;
        QString plan;   // the engine's plan for it, when one is given (kNewestFirstPlan)
        // The rows' source when not MAIL_VIEW alone (keys joined to it; their
        // values lead `values`).
        QString source;
    };
    // The list's whole order read along its index, for a statement that
    // reads many rows: the engine would otherwise sort every match before
    // the first row (it plans for the whole result, not the first screen).
    static constexpr const char *kNewestFirstPlan =
        "PLAN JOIN (MAIL_VIEW I ORDER IX_MESSAGE_DATE_ID_DESC, MAIL_VIEW D INDEX (PK_MESSAGE_DATTBL))";
    // Finds that index (a store that refused the upgrade has not).
    static constexpr const char *kNewestFirstFound =
        "SELECT 1 FROM RDB$INDICES WHERE RDB$INDEX_NAME = 'IX_MESSAGE_DATE_ID_DESC'";
    static bool hasNewestFirstIndex(QSqlDatabase db);
    void setParts(QList<Part> parts) { m_parts = std::move(parts); }
    // A last column, 「検索箇所」, that says where each row matched (an
    // expression with "?" placeholders and their values); empty: none.
    void setFoundIn(const QString &expression, const QVariantList &values = {});
    static constexpr const char *kFoundInTitle = "検索箇所";
    QString filter() const { return m_filter; }
    bool filtered() const { return m_filtered; }
    void setFiltered(bool on) { m_filtered = on; }

    void setOrder(const QString &field, bool descending);
    QString orderField() const { return m_orderField; }
    bool orderDescending() const { return m_descending; }

    QString selectSql() const;
    QStringList statementsRun() const { return m_run; }   // by the last open(), in order
    MessageListModel *model() { return &m_model; }
    QString lastError() const { return m_error; }

private:
    QString partSql(const Part &p) const;

    QString m_connection;
    MessageListModel m_model;
    bool m_open = false;
    QString m_filter;
    QVariantList m_values;
    QList<Part> m_parts;
    QString m_foundIn;
    QVariantList m_foundInValues;
    QStringList m_run;
    bool m_filtered = false;
    QString m_orderField = QStringLiteral("MESSAGE_DATE");
    bool m_descending = true;
    QString m_error;
};
