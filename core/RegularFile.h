#pragma once
#include <QByteArray>
#include <QString>

class QFile;

// Only regular files are read as messages or mailboxes: a named pipe would
// keep the reader waiting for a writer, a device such as /dev/zero never ends.
// Holds nothing; any thread; fails by returning false or the file's kind, with why in `why`.
namespace RegularFile {

enum class Kind { Regular, Other, Missing };

// What a file of this st_mode is when it is not a regular file ("a named
// pipe (FIFO)", "a folder" …); empty for a kind without a name.
QString kindName(unsigned mode);

// What `path` is, symbolic links followed, without opening it; for Other,
// `why` says what it is instead ("not a regular file: a named pipe (FIFO)").
Kind check(const QString &path, QString *why = nullptr);

// Opens `path` for reading only when it is a regular file. The open itself
// never waits (O_NONBLOCK) and what was opened is checked again, so a file
// swapped for a pipe in between is refused too. `why` says what went wrong.
bool open(QFile &file, const QString &path, QString *why = nullptr);

// The same by the path's bytes as the file system holds them (a name that
// is not UTF-8 has no QString that leads back to it).
Kind check(const QByteArray &nativePath, QString *why = nullptr);
bool open(QFile &file, const QByteArray &nativePath, QString *why = nullptr);

} // namespace RegularFile
