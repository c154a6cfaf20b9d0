#pragma once
#include <QByteArray>
#include <QString>

namespace AtomicFile {
// Writes into a temporary file beside the target and renames it over the
// target, so readers and crashes only ever see the old or the new content.
bool write(const QString &path, const QByteArray &content);

// Copies `source` over `target` the same way, in chunks: a failed copy
// leaves the target as it was. Copying a file onto itself is refused.
// `error` gets the reason of a failure.
bool copy(const QString &source, const QString &target, QString *error = nullptr);

// True when both names lead to one existing file.
bool sameFile(const QString &a, const QString &b);
}
