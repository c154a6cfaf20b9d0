/*
 * Probes for and creates database objects. there runs a query and reports whether it returned a
 * row. ensureEach runs each make statement whose matching found probe finds nothing and stops at
 * the first failure. inRuns passes values in slices, each with a placeholder list of the slice's
 * size.
 */
#include "StoreObjects.h"

#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

namespace StoreObjects {

bool there(QSqlDatabase db, const QString &query)
{
    QSqlQuery q(db);
    return q.exec(query) && q.next();
}

bool allThere(QSqlDatabase db, const QStringList &found)
{
    return std::all_of(found.begin(), found.end(), [&](const QString &f) { return there(db, f); });
}

bool ensureEach(QSqlDatabase db, const QStringList &make, const QStringList &found, QString *error)
{
    QSqlQuery q(db);
    for (qsizetype i = 0; i < make.size(); ++i) {
        // A probe that finds a row skips its statement, so running ensureEach again repeats no
        // piece that is already present.
        if (there(db, found.value(i)))
            continue;
        if (!q.exec(make[i])) {
            if (error)
                *error = q.lastError().text();
            return false;
        }
    }
    return true;
}

bool inRuns(const QVariantList &values, qsizetype per,
            const std::function<bool(const QString &marks, const QVariantList &run)> &run)
{
    for (qsizetype at = 0; at < values.size(); at += per) {
        const QVariantList part = values.mid(at, per);
        // Five values with per 2 give runs "?,?", "?,?" and "?". The first false from run stops
        // the rest.
        QString marks(part.size() * 2 - 1, u',');
        for (qsizetype i = 0; i < part.size(); ++i)
            marks[2 * i] = u'?';
        if (!run(marks, part))
            return false;
    }
    return true;
}

} // namespace StoreObjects
