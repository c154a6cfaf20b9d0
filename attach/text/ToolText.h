#pragma once
#include "TextLimits.h"

#include <QByteArray>
#include <QString>
#include <optional>

// Text of the formats an outside converter reads: PDF (pdftotext, with
// poppler-data for Japanese), legacy Word .doc (catdoc) and Excel .xls
// (xls2csv). Each runs as a child process on a copy of the bytes in a
// private temporary folder. A child, not a library in this process: only a
// process can be stopped when its time is up (a PDF whose page tree loops
// keeps a library busy for good), its memory bounded, and its crash on a
// damaged file is its own and never the import's. Its output is kept up to
// the text limit; beyond it the child is ended.
// Holds nothing; any thread; fails by nullopt with `why` (a missing program
// says so), or by text with `why` set when the time or output limit cut it.
namespace ToolText {

enum class Kind { None, Pdf, Doc, Xls };

Kind kindOf(const QString &fileName, const QString &mimeType);

std::optional<QString> extract(Kind kind, const QByteArray &bytes, const TextLimits &limits, QString *why);

} // namespace ToolText
