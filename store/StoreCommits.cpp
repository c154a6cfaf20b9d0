/*
 * Holds one process-wide hook in a function-local static; committed calls it only when one is set.
 */
#include "StoreCommits.h"

namespace StoreCommits {

namespace {
Hook &hook()
{
    static Hook h;
    return h;
}
} // namespace

void setHook(Hook h)
{
    hook() = std::move(h);
}

void committed(QSqlDatabase db)
{
    if (hook())
        hook()(db);
}

} // namespace StoreCommits
