#pragma once
#include <QString>

// Files the user chose by a dialog or handed over by name. Qt decodes a
// name as UTF-8, so one that is not (Shift_JIS from Windows) reaches the
// program as text that leads to no file.
// Holds nothing; any thread; never fails: a name it cannot reach comes back as it came.
namespace ChosenFiles {

// A path the program can read the chosen file by: `path` itself when it
// leads to a file; else, when one file's bytes decode to it, a working copy
// of that file in `workFolder` under its name as shown (NameText), made by
// its bytes. Otherwise `path` as it came (a missing file stays missing).
// `copied` says whether a working copy was made.
QString reachable(const QString &path, const QString &workFolder, bool *copied = nullptr);

} // namespace ChosenFiles
