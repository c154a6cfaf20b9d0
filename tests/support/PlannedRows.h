#pragma once
#include "SearchCondition.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace PlannedRows {

// The message ids as quernal-cli lists them: through the body index's plan,
// its statements in their own order ("scanned: why" when the plan is the
// scan); `scanned` the scan's, in the program's order. Both with nothing added.
QStringList asTheCliLists(QSqlDatabase db, const QString &folder, const SearchInput &in, QStringList *scanned);

} // namespace PlannedRows
