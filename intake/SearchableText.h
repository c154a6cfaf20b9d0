#pragma once
#include "MessageRecords.h"
#include "TextLimits.h"

#include <QString>

class MimeReader;
class MsgReader;

// The texts the search finds in a message besides its body: the text of an
// HTML body (when there is no plain one, or the plain one says otherwise),
// every attachment's decoded name and the words in it (AttachmentText), the
// attachments inside a TNEF (winmail.dat), and attached messages (.eml,
// message/rfc822, Outlook .msg) with their bodies and attachments, down to
// kMaxDepth messages deep. Encrypted content is not read. What could not be
// read is counted with its reason; the texts of a message stop at
// kMaxMessageChars.
// Holds nothing; any thread (the imports derive on theirs); never fails as a whole.
namespace SearchableText {

constexpr int kMaxDepth = 3;
// The texts of one message in all (8 M characters).
constexpr qsizetype kMaxMessageChars = 8 * 1024 * 1024;

MessageTexts ofMessage(const MimeReader &reader, int depth = 0, const TextLimits &limits = {});
// An Outlook item (.msg) in a file; a file that cannot be read as one gives
// a counted failure.
MessageTexts ofOutlook(const QString &msgPath, const TextLimits &limits = {});
MessageTexts ofOutlook(const MsgReader &item, int depth = 0, const TextLimits &limits = {});
// A stored message from its stored bytes and file kind (Message_ftype "2":
// an Outlook item; else an Internet message): for messages stored before
// their texts were derived.
MessageTexts ofStored(const QByteArray &bytes, const QString &ftype, const TextLimits &limits = {});

// Text with every run of blanks one space and none at the ends: how an HTML
// body's text is compared with the plain one.
QString normalised(QStringView text);

} // namespace SearchableText
