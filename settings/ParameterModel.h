#pragma once
#include "ParameterTable.h"

#include <QAbstractTableModel>

// The parameter table as the "パラメータ設定" page shows it: a key column and
// a value column, the marker shown empty. An edit goes into the table at once
// and a change of the table shows at once, so nothing copies values between them.
class ParameterModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit ParameterModel(ParameterTable &table, QObject *parent = nullptr);
    ~ParameterModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    void tableChanged(int row);

    ParameterTable &m_table;
    int m_rowCount = 0;   // the rows the views know of
};
