#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>

// One message taken out of a mailbox, as it is stored: the "From " line
// removed and the ">From " quoting undone.
struct MailboxMessage
{
    int ordinal = 0;       // 1 for the mailbox's first message
    qint64 offset = -1;    // of its "From " line in the mailbox
    QDateTime envelopeDate;   // the "From " line's date; invalid when it has none
    QByteArray bytes;
};

// Reads an mbox file message by message. GMime's parser finds where the
// messages begin (the "From " lines); each message's bytes are then read
// from the file by offset, so memory holds one message at a time whatever
// the mailbox's size.
//
// Where a message ends: at the next "From " line, the empty line a writer
// puts before it taken off. A Content-Length header counts only when it is
// consistent, i.e. the body it measures ends at a "From " line (after at
// most two line breaks) or at the end of the file; then "From " lines
// inside that body, left unquoted by mboxcl2 writers, stay in the message.
// Quoting is undone by the mboxrd rule (one ">" off every ">…>From " line),
// which reads mboxo mailboxes right as well except for a line that was
// ">From " before it was ever quoted.
class MboxReader
{
public:
    MboxReader();
    ~MboxReader();
    MboxReader(const MboxReader &) = delete;
    MboxReader &operator=(const MboxReader &) = delete;

    // False when the file cannot be opened.
    bool open(const QString &path);
    // Reads from memory (fuzzing, tests); the bytes are copied once.
    bool openBytes(const QByteArray &bytes);

    // The next message; false at the end of the mailbox.
    bool next(MailboxMessage &message);
    // How far the reading has come (bytes), and the mailbox's size.
    qint64 position() const;
    qint64 size() const;
    // What went wrong reading the file, if anything did; empty otherwise.
    QString errorString() const;

    // Undoes ">From " quoting by the mboxrd rule, line by line (LF or CRLF).
    static QByteArray unquoteFromLines(const QByteArray &bytes);
    // The mailbox's bytes from `begin` to `end` as a message: the empty line
    // before the next "From " line taken off, quoting undone.
    static QByteArray messageBytes(const QByteArray &slice);
    // A file that begins with a "From " line (possibly after empty lines).
    static bool looksLikeMbox(const QString &path);
    static bool isMboxName(const QString &path);   // "*.mbox"
    // The name its messages are stored under: base name + "_" + ordinal + ".eml",
    // the base name being the file's name without a ".mbox" extension.
    static QString storedName(const QString &mailboxPath, int ordinal);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// Maildir folders: messages are the files of "cur" and "new" ("tmp" holds
// deliveries still being written).
namespace Maildir {
bool isMaildir(const QString &folder);
bool isMessageFile(const QString &path);   // a file directly inside "cur" or "new" of a Maildir
// The name a Maildir message is stored under: its file name without the
// ":2,FLAGS" part (flags change as mail is read) + ".eml".
QString storedName(const QString &path);
} // namespace Maildir
