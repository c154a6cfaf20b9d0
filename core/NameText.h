#pragma once
#include <QByteArray>
#include <QString>

// File names as the program shows them. A name is bytes to the file system:
// UTF-8 mostly, Shift_JIS (CP932) for files copied from Japanese Windows,
// anything at all from a hostile source. What is printed must not break a
// line or send a terminal commands.
// Holds nothing; any thread; never fails: what does not decode is shown escaped.
namespace NameText {

// One name's bytes as text: UTF-8 when they are, else CP932 when they read
// as it, else UTF-8 with each byte that is none written "\xNN".
QString fromNative(const QByteArray &name);
// A whole path so, component by component (a UTF-8 folder may hold a
// CP932 name).
QString fromNativePath(const QByteArray &path);
// Whether the text a name was decoded into gives back its bytes (so that
// Qt's file classes can open it by that text).
bool roundTrips(const QByteArray &native, const QString &text);

// The bytes of the existing file that `path` came from when Qt decoded its
// name (a file dialog, a file URL): a name that is not UTF-8 reaches the
// program with U+FFFD for each byte that was none, which leads to no file.
// Each component that does not exist as given is looked for among its
// folder's entries by bytes, as Qt would have decoded them. Empty when no
// file, or more than one, fits.
QByteArray nativeFor(const QString &path);

// `text` with its control characters written as escapes ("\n", "\t",
// "\x1B", "\u0085", "\u202E" …): line breaks, C0 and C1 controls, DEL,
// the Unicode line and paragraph separators and the bidirectional
// overrides, which would reorder what a terminal shows.
QString printable(const QString &text);

} // namespace NameText
