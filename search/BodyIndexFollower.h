#pragma once
#include <QString>

// Takes this program's own commits into the store's body index on a thread
// and a connection of its own, so an import goes on with its next batch
// while the index takes in the last one. The writer only says which store
// changed; the index catches up from the store's change log, so pokes that
// come while it works are taken in by one catch-up.
// Owns its one thread of catching up; poke() and drain() from any thread; a failed catch-up leaves the index behind, which the next search notices.
namespace BodyIndexFollower {

// After a commit on the store (host, path) whose index exists.
void poke(const QString &host, const QString &path);
// Waits until every store poked so far has been caught up with (or failed:
// the index is then behind, which its next search notices). Before a
// command ends and before the program ends.
void drain();

} // namespace BodyIndexFollower
