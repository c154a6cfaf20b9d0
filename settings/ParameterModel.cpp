/*
 * Presents a ParameterTable to Qt views as a two-column table of key and shown value, and writes
 * edits of the value column back into the table. The constructor registers tableChanged as the
 * table's observer and the destructor clears it, so the table never calls into a destroyed model.
 * m_rowCount holds the row count the views were last told of. A reported row outside that count
 * means rows were added or replaced, and the model is reset.
 */
#include "ParameterModel.h"

ParameterModel::ParameterModel(ParameterTable &table, QObject *parent)
    : QAbstractTableModel(parent), m_table(table), m_rowCount(int(table.rows().size()))
{
    m_table.setObserver([this](int row) { tableChanged(row); });
}

ParameterModel::~ParameterModel()
{
    m_table.setObserver({});
}

void ParameterModel::tableChanged(int row)
{
    // A row of -1 or one past the known count cannot be a single-cell change, so the views are
    // reset and the count is read again. Example: with 20 rows known, setValue of a new key
    // appends a row and reports -1, so a reset takes the count to 21.
    if (row < 0 || row >= m_rowCount) {
        beginResetModel();
        m_rowCount = int(m_table.rows().size());
        endResetModel();
        return;
    }
    // An in-range row changed only its value, but the whole row from key to value is reported.
    Q_EMIT dataChanged(index(row, 0), index(row, 1));
}

int ParameterModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rowCount;
}

int ParameterModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant ParameterModel::data(const QModelIndex &index, int role) const
{
    // Display and edit roles give the same text, so an editor opens on what the cell shows, with
    // the marker as empty.
    if (!index.isValid() || index.row() >= m_rowCount || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    const auto &row = m_table.rows().at(index.row());
    return index.column() == 0 ? row.first : ParameterTable::shown(row.second);
}

bool ParameterModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || index.column() != 1 || index.row() >= m_rowCount || role != Qt::EditRole)
        return false;
    // The row is found by key, not by index. No dataChanged is emitted here, because setValue
    // reports the row through the observer; an empty cell over an unset row changes nothing and
    // reports nothing.
    m_table.setFromShown(m_table.rows().at(index.row()).first, value.toString());
    return true;
}

Qt::ItemFlags ParameterModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    const Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    // Only the value column is editable; keys are fixed.
    return index.column() == 1 ? f | Qt::ItemIsEditable : f;
}

QVariant ParameterModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    return section == 0 ? QStringLiteral("キー") : QStringLiteral("値");
}
