#pragma once
#include "TextLimits.h"

#include <QByteArray>
#include <QString>
#include <optional>

// The searchable text of one attachment, by its kind: the file name's
// extension first, else its MIME type. Office Open XML and OpenDocument
// (OfficeText), PDF, .doc and .xls (ToolText), HTML (HtmlText), plain text
// and CSV (TextGuess). Unknown kinds, and encrypted data (OpenPGP, S/MIME),
// give no text and no failure: their name alone is searchable.
// Holds nothing; any thread; fails by nullopt with `why`; text with `why`
// set is partial (a limit or damage cut it, and that counts as a failure).
namespace AttachmentText {

std::optional<QString> extract(const QString &fileName, const QString &mimeType, const QByteArray &bytes,
                               const TextLimits &limits, QString *why);

// Whether extract() reads anything of this kind.
bool isReadable(const QString &fileName, const QString &mimeType);

} // namespace AttachmentText
