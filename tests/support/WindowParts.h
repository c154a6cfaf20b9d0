#pragma once
#include "AttachmentActions.h"
#include "BackupViewSwitch.h"
#include "BulkMailSwitch.h"
#include "IntakeController.h"
#include "MessageSession.h"
#include "RecordsController.h"
#include "ResultListController.h"
#include "TFontBar.h"
#include "TMessagePage.h"
#include "WindowLooks.h"

#include <QAbstractItemView>
#include <QLabel>
#include <QObject>
#include <QSplitter>
#include <QTextEdit>
#include <QToolBar>
#include <QtGlobal>
#include <optional>

// A widget of the main window found by its object name: exactly one must
// answer to it, or the suite stops there.
template <class T>
T *part(const QObject &window, const char *name)
{
    const QList<T *> found = window.findChildren<T *>(QString::fromLatin1(name));
    if (found.size() != 1)
        qFatal("%lld widgets named %s in the window", qlonglong(found.size()), name);
    return found.first();
}

// The parameter page's grid, read and typed into as the user does: a cell
// by row and column, its shown text.
class GridCell
{
public:
    GridCell(QAbstractItemModel *model, int row, int column) : m_model(model), m_row(row), m_column(column) {}
    QString text() const { return m_model->index(m_row, m_column).data().toString(); }
    void setText(const QString &text) { m_model->setData(m_model->index(m_row, m_column), text); }
    GridCell *operator->() { return this; }

private:
    QAbstractItemModel *m_model;
    int m_row, m_column;
};

class ParameterGrid
{
public:
    explicit ParameterGrid(QAbstractItemModel *model) : m_model(model) {}
    int rowCount() const { return m_model->rowCount(); }
    GridCell item(int row, int column) const { return GridCell(m_model, row, column); }
    ParameterGrid *operator->() { return this; }

private:
    QAbstractItemModel *m_model;
};

inline ParameterGrid parameterGrid(const QObject &window)
{
    return ParameterGrid(part<QAbstractItemView>(window, "ValueListEditor1")->model());
}
