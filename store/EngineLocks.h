#pragma once
#include <QString>

// The in-process engine keeps its lock files in a shared folder that only
// the firebird group may write (/tmp/firebird on Debian). A user outside that
// group gets a folder of their own, before the engine first starts; a folder
// set by FIREBIRD_LOCK is kept. Returns the folder in force.
QString PrepareEngineLockFolder();
