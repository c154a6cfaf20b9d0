#pragma once
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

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
    QString value(const QString &key) const;
    void setValue(const QString &key, const QString &value);
    const QList<QPair<QString, QString>> &rows() const { return m_rows; }

private:
    QList<QPair<QString, QString>> m_rows;
};
