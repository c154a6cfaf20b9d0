#pragma once
#include <QString>
#include <QStringList>

// The file mask of the folder browser: one mask per line.
// Holds nothing; any thread; cannot fail (refused() tells a mask that matches nothing).
namespace FileMask {
// A line ending in "*.*" admits every name; a line beginning with "*." admits
// a name whose last four characters occur, ignoring case, in the line's last
// four. Besides, "*.ext" admits every name ending in ".ext": short
// extensions ("*.c", "*.gz") would otherwise admit nothing.
bool MatchFileMask(const QStringList &lines, const QString &name);
// A text that is not empty but holds nothing once blanks and ";" are gone.
bool refused(const QString &text);
}
