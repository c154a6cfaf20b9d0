#pragma once
#include "BodyIndex.h"
#include "SearchCondition.h"

#include <QSqlDatabase>
#include <functional>
#include <optional>

// Keeps a store's body index in step with the store through the store's
// change log (BodyChanges), and turns a search into the scan's condition
// narrowed by the index whenever the index proves it holds every change the
// store has committed; otherwise the scan's condition as it is.
namespace BodyIndexSync {

// Where a store's index lives: a folder beside an in-process store's file;
// for a server's store, in the user's cache under a name made of host and path.
QString folderFor(const QString &host, const QString &path);

using Progress = std::function<void(qint64 done, qint64 total)>;

// Makes the index anew from every stored body (adding the change log to a
// store without one). False, said why, when it could not.
bool rebuild(QSqlDatabase db, const QString &folder, QString *error = nullptr, const Progress &progress = {});

// Applies the changes the store logged since the index's stamp; rebuilds an
// index that is missing, unfinished or another store's.
bool catchUp(QSqlDatabase db, const QString &folder, QString *error = nullptr, const Progress &progress = {});

// The store has committed no change the stamp does not account for.
bool isCurrent(QSqlDatabase db, const BodyIndex::Stamp &stamp);

struct Plan
{
    // The whole search as one condition: the scan's, or narrowed to the
    // candidates (their closest dates joined when they are many).
    SearchCondition condition;
    // Narrowed: the same rows from statements of exact candidate dates,
    // newest first; run in order, their rows concatenated. Empty: run `condition`.
    QList<SearchCondition> parts;
    std::optional<BodyIndex::Stamp> stamp;   // set when narrowed by the index: check it again after the query
    QString why;                              // why the index was not used
    // The newest-first order for `condition`: narrowed, the few rows are
    // sorted, since walking the date index for the order would test every
    // row of the store against the candidates' dates.
    QString orderBy = QStringLiteral("MESSAGE_DATE DESC");
};
// The condition a search runs: `scan` narrowed by the index in `folder` when
// it is current (caught up first when it may be), else `scan` itself.
Plan plan(QSqlDatabase db, const QString &folder, const SearchInput &in, const SearchCondition &scan);

} // namespace BodyIndexSync
