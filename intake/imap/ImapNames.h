#pragma once
#include <QByteArray>
#include <QString>

// Mailbox names on the wire: IMAP's modified UTF-7 (RFC 3501 5.1.3), in which
// a Japanese folder name travels as "&MMMwpDDr-".
// Holds nothing; any thread; a malformed name is kept as sent.
namespace ImapNames {

// The name as the user reads it; a malformed sequence is kept as sent, so a
// name never turns into another one.
QString decode(const QByteArray &wire);
QByteArray encode(const QString &name);

// Whether `name` matches a pattern of the command line: "*" any run, "?" one
// character, the rest literally (case-sensitive, except INBOX).
bool matches(const QString &name, const QString &pattern);

} // namespace ImapNames
