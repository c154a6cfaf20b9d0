#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QList>
#include <optional>

// Text files kept beside the settings file: lists of lines with CR LF ends.
// Holds nothing; any thread; fails by returning nullopt or false.
namespace SideFile {

enum class Encoding { Utf8Bom, Utf16LeBom, Utf16BeBom, System };

// A value; any thread; cannot fail.
struct Lines
{
    QStringList lines;
    Encoding encoding = Encoding::System;
};

// Reads a list of lines. A byte-order mark decides the encoding; without one
// the file is read in `fallback` (UTF-8 or the system code page). Lines end in
// CR LF, LF or CR; a final line end adds no empty line. nullopt when the file
// cannot be read.
std::optional<Lines> readLines(const QString &path, Encoding fallback);

// Writes every line followed by CR LF in the given encoding, atomically.
bool writeLines(const QString &path, const QStringList &lines, Encoding encoding);

// Writes text pieces one after the other as lines, "\n" becoming CR LF and
// one CR LF at the end, as writeLines does for the same lines; the text is
// encoded in slices, never copied whole.
bool writeText(const QString &path, const QList<QStringView> &pieces, Encoding encoding);

// Whole files kept as bytes (rich text, enciphered password).
std::optional<QByteArray> readBytes(const QString &path);
bool writeBytes(const QString &path, const QByteArray &bytes);

QStringList splitLines(const QString &text);
// The same lines joined by "\n": line ends made "\n", a final one dropped.
// Works in place on a text passed in by move.
QString joinedLines(QString text);

} // namespace SideFile
