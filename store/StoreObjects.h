#pragma once
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

// What a store gains after it was made (tables, triggers, indexes) is made
// piece by piece, each piece beside the query that finds it: an upgrade
// stopped half-way is finished, not begun again.
// Stateless; the caller's connection and thread; fails by false with the engine's error.
namespace StoreObjects {
// Whether the query finds a row.
bool there(QSqlDatabase db, const QString &query);
// Whether every piece is there (`found` in the order of the statements that make them).
bool allThere(QSqlDatabase db, const QStringList &found);
// Makes each piece of `make` whose query in `found` finds nothing.
bool ensureEach(QSqlDatabase db, const QStringList &make, const QStringList &found, QString *error);
// `values` in runs of at most `per`, each run with its marks ("?,?,…")
// for a statement's IN list: one by one costs a round trip each, and the
// engine takes only so many values in a list. False from `run` stops.
bool inRuns(const QVariantList &values, qsizetype per,
            const std::function<bool(const QString &marks, const QVariantList &run)> &run);
} // namespace StoreObjects
