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
// Holds nothing; the thread of the connection given; fails by returning false with the error, never a wrong plan.
namespace BodyIndexSync {

// Where a store's index lives: a folder beside an in-process store's file;
// for a server's store, in the user's cache under a name made of host and path.
QString folderFor(const QString &host, const QString &path);

using Progress = std::function<void(qint64 done, qint64 total)>;
// What the index holds, as the store has it: each row a message's key, its
// date as the index writes it, and the bytes of its body (bodies) or of one
// of its texts (texts, documents under BodyIndex::textsKey).
QString storedBodies();
QString storedTexts();

// Makes the index anew from every stored body (adding the change log to a
// store without one). False, said why, when it could not.
bool rebuild(QSqlDatabase db, const QString &folder, QString *error = nullptr, const Progress &progress = {});

// Applies the changes the store logged since the index's stamp; an index
// that is missing, unfinished or another store's is rebuilt when
// `mayRebuild`, else left as it is (false, said why).
bool catchUp(QSqlDatabase db, const QString &folder, QString *error = nullptr, const Progress &progress = {},
             bool mayRebuild = true);

// catchUp for the store (host, path) on a connection of the calling thread's
// own (a connection is never shared between threads), closed after.
bool catchUpOwnConnection(const QString &host, const QString &path, QString *error = nullptr,
                          const Progress &progress = {}, bool mayRebuild = true);

// After this program's own commit on `db`: the index of that store, when
// there is one, takes in the changes soon, on BodyIndexFollower's thread
// (never a rebuild; failures leave it behind).
void afterCommit(QSqlDatabase db);

// What one statement tells of an index's stamp against the store now.
// A value; any thread; error says what could not be read.
struct State
{
    // The store answered; when it did not (a lock conflict, no right to
    // its monitoring tables) nothing else here says anything.
    bool queried = false;
    QString error;
    bool sameStore = false;   // the stamp is this store's (key and file's creation date)
    // The store has committed no change the stamp does not account for: the
    // sequence has not moved, no pending number became visible, and the
    // last entry read is still there with its own key (not a copy put back).
    bool current = false;
    // Its pending numbers are final now: a catch-up would forget them.
    bool settled = false;
};
State state(QSqlDatabase db, const BodyIndex::Stamp &stamp);
// The store has committed no change the stamp does not account for.
bool isCurrent(QSqlDatabase db, const BodyIndex::Stamp &stamp);

// The order of a search's rows: newest first, messages of one date by
// their identifier, so the index's statements and the scan list ties alike.
inline constexpr const char *kNewestFirst = "MESSAGE_DATE DESC, MESSAGE_ID DESC";

// A value; any thread; cannot fail.
struct Plan
{
    // The whole search as one condition: the scan's, or narrowed to the
    // candidates (their closest dates joined when they are many).
    SearchCondition condition;
    QString orderBy = QString::fromLatin1(kNewestFirst);   // for `condition`

    // Narrowed (`stamp` set): the same rows from these statements run in
    // order, their rows concatenated, newest first. The first holds the
    // newest candidates only, for the list's first screen; the rest are
    // exact candidate dates, or the scan's condition below the first
    // part's dates when the candidates are too many to fetch one by one.
    // None: no message can match.
    struct Part
    {
        SearchCondition condition;
        QString orderBy;
    };
    QList<Part> parts;
    std::optional<BodyIndex::Stamp> stamp;   // check it again after the statements
    QString why;                              // why the index was not used
    qint64 candidates = -1;
    // Every candidate is a row (all proven, nothing but the dates and the
    // keywords asked for): `candidates` is the number of rows.
    bool exact = false;
    // The index is current, but the scan costs less (so many results): the
    // index wants nothing.
    bool scanCheaper = false;
};
// The condition a search runs: `scan` narrowed by the index in `folder` when
// it is current (caught up first when it may be), else `scan` itself.
Plan plan(QSqlDatabase db, const QString &folder, const SearchInput &in, const SearchCondition &scan);
// How many rows `in` finds, from the index alone: while it is current and
// proves every candidate (nothing but dates and keywords asked for),
// however many; nullopt when only the store can say. For a result the scan
// reads (too many to fetch by key) whose count would take the scan whole.
std::optional<qint64> count(QSqlDatabase db, const QString &folder, const SearchInput &in, const SearchCondition &scan);

} // namespace BodyIndexSync
