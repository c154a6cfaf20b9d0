#pragma once
#include "TextLimits.h"

#include <QByteArray>
#include <QString>
#include <optional>

// The text of Office Open XML (.docx paragraphs, .xlsx shared and inline
// strings and sheet names, .pptx slides) and OpenDocument (.odt/.ods/.odp
// content.xml) files. The ZIP is read with libzip, every entry streamed in
// slices into QXmlStreamReader: an entry is never held whole, and what it
// unpacks to is counted while it is read (its header's size, the ratio to its
// compressed size, the archive's total), so a lying header or a ZIP bomb
// ends at the limits. Encrypted entries are not read.
// Holds nothing; any thread; fails by nullopt with `why`, or by text with `why`
// set when a limit or damage cut the reading short (what was read is kept).
namespace OfficeText {

enum class Kind { None, Docx, Xlsx, Pptx, OpenDocument };

// By the file name's extension, else the MIME type; None for other files.
Kind kindOf(const QString &fileName, const QString &mimeType);

std::optional<QString> extract(Kind kind, const QByteArray &bytes, const TextLimits &limits, QString *why);

} // namespace OfficeText
