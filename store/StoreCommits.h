#pragma once
#include <QSqlDatabase>
#include <functional>

// What this program does right after it commits a change of the stored
// messages (a registration, a replacement, a deletion, a batch of an import):
// the programs install what keeps the body index in step. A hook's failure
// never fails the write; it only leaves the index behind, which a search
// notices.
// Holds the one hook; set it before any writer starts, then any writer's thread; the hook never fails the write.
namespace StoreCommits {

using Hook = std::function<void(QSqlDatabase db)>;
void setHook(Hook hook);
// Called by the writers after each successful commit on `db`.
void committed(QSqlDatabase db);

} // namespace StoreCommits
