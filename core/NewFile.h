#pragma once
#include <QString>
#include <functional>

class QFile;

// Files the program makes in a user's folder. Such a file is always new: an
// existing file of the name is never replaced, and a symbolic link put in
// its place is never written through (open with O_CREAT | O_EXCL | O_NOFOLLOW).
// Holds nothing (the caller's QFile holds the file); any thread; fails by returning false with the reason, and `taken` when the name was there.
namespace NewFile {

// How many numbered names are tried before giving up.
constexpr int kMaxTries = 10000;

// Creates `path` and opens it in `file` for writing. False with the reason
// in `error`; `taken` says whether the name was already in use.
bool create(const QString &path, QFile &file, QString *error = nullptr, bool *taken = nullptr);

// Creates `name` (made safe) in `folder`, else the first free numbered
// name (NumberedFileName with `pattern`, counting from `first`), and opens
// it in `file`. A name for which `skip` says true is passed over as taken.
// The path made; empty, with the reason in `error`, when none could be.
QString createNumbered(const QString &folder, const QString &name, QFile &file, QString *error = nullptr,
                       const std::function<bool(const QString &name)> &skip = {},
                       const QString &pattern = QStringLiteral(" (%1)"), int first = 2);

// Copies the bytes of `source` into `target` (open for writing), in chunks.
bool copyInto(const QString &source, QFile &target, QString *error = nullptr);

} // namespace NewFile
