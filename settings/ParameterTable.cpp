/*
 * Keeps the parameter rows as ordered key/value pairs, seeded with every key of keys() holding the
 * marker, and reports each change through the observer. Keys compare case-insensitively in both
 * value and setValue. A key that is not found reads as the marker, and setValue appends it as a
 * new row. shown and setFromShown map between stored text and cell text, with the marker appearing
 * as an empty cell.
 */
#include "ParameterTable.h"

const QString &ParameterTable::marker()
{
    static const QString m = QStringLiteral("Dummy Data");
    return m;
}

const QStringList &ParameterTable::keys()
{
    static const QStringList k = [] {
        QStringList l{QStringLiteral("ExpFileName"), QStringLiteral("DLMTDStr1"),
                      QStringLiteral("DLMTDStr2"),   QStringLiteral("GPGPath"),
                      QStringLiteral("ThdrPath"),    QStringLiteral("ZOOM"),
                      QStringLiteral("FromDate"),    QStringLiteral("ToDate"),
                      QStringLiteral("Subject"),     QStringLiteral("SenderName")};
        // This makes twenty keys in all: the ten named ones, then MailAccount1 through
        // MailAccount10.
        for (int i = 1; i <= 10; ++i)
            l << QStringLiteral("MailAccount%1").arg(i);
        return l;
    }();
    return k;
}

bool ParameterTable::isUnset(const QString &value)
{
    return value.isEmpty() || value == marker();
}

QString ParameterTable::shown(const QString &value)
{
    return value == marker() ? QString() : value;
}

void ParameterTable::setFromShown(const QString &key, const QString &text)
{
    // An empty cell over an unset row writes nothing, so a stored marker stays the marker instead
    // of turning empty. An empty cell over a set value does clear that value.
    if (text.isEmpty() && isUnset(value(key)))
        return;
    setValue(key, text);
}

ParameterTable::ParameterTable()
{
    for (const QString &k : keys())
        m_rows.append({k, marker()});
}

QString ParameterTable::value(const QString &key) const
{
    for (const auto &r : m_rows)
        if (r.first.compare(key, Qt::CaseInsensitive) == 0)
            return r.second;
    return marker();
}

ParameterTable &ParameterTable::operator=(const ParameterTable &other)
{
    if (this != &other) {
        m_rows = other.m_rows;
        // Any row may differ after the copy, so -1 asks the observer for a full refresh; the
        // observer itself is not copied.
        changed(-1);
    }
    return *this;
}

void ParameterTable::setValue(const QString &key, const QString &value)
{
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].first.compare(key, Qt::CaseInsensitive) == 0) {
            m_rows[i].second = value;
            changed(i);
            return;
        }
    }
    // The row count grew, so the change is reported as -1 and not as the new index.
    m_rows.append({key, value});
    changed(-1);
}
