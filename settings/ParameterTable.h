#pragma once
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>

// The key/value rows of the "パラメータ設定" page, kept in section "Condition".
// A row never stored reads as the marker, which every user treats as unset.
// Owns the parameter rows; one thread at a time (the import copies it); never fails: a row never stored reads as the marker.
class ParameterTable
{
public:
    static const QString &marker();          // "Dummy Data"
    static const QStringList &keys();        // the rows, in display order
    static bool isUnset(const QString &value);
    // The page shows the marker as an empty cell; an empty cell read back
    // leaves an unset row as stored (the marker stays in the file).
    static QString shown(const QString &value);
    void setFromShown(const QString &key, const QString &text);

    ParameterTable();
    // A copy takes the rows; whoever watches the table stays with it.
    ParameterTable(const ParameterTable &other) : m_rows(other.m_rows) {}
    ParameterTable &operator=(const ParameterTable &other);
    // Told after each change: the row's index, or -1 when rows were added or replaced.
    void setObserver(std::function<void(int row)> observer) { m_observer = std::move(observer); }
    QString value(const QString &key) const;
    void setValue(const QString &key, const QString &value);
    const QList<QPair<QString, QString>> &rows() const { return m_rows; }

private:
    void changed(int row) const
    {
        if (m_observer)
            m_observer(row);
    }

    QList<QPair<QString, QString>> m_rows;
    std::function<void(int row)> m_observer;
};
