#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>

// One message taken out of a mailbox, as it is stored: the "From " line
// removed and the ">From " quoting undone.
// A value; any thread; cannot fail.
struct MailboxMessage
{
    int ordinal = 0;       // 1 for the mailbox's first message
    qint64 offset = -1;    // of its "From " line in the mailbox
    qint64 begin = -1;     // its first byte in the mailbox (after the "From " line)
    qint64 end = -1;       // after its last (the empty line before the next "From " line not included)
    QDateTime envelopeDate;   // the "From " line's date; invalid when it has none
    QByteArray bytes;
    // Lines left in the message that a writer may have meant as separators:
    // a "From -" / "From X" line after an empty line with no header block
    // after it, or a "From SENDER DATE" line with a header block after it
    // but no empty line before. How many, and the first one's offset, line
    // and kind.
    enum class Doubt { NoHeaderBlock, NoEmptyLineBefore };
    int doubts = 0;
    qint64 doubtOffset = -1;
    QByteArray doubtLine;
    Doubt doubtKind = Doubt::NoHeaderBlock;
};

// Reads an mbox file message by message, in one pass: memory holds one
// message (and a read-ahead of a MB) whatever the mailbox's size.
//
// Where a message ends is found from the "From " lines alone, never by a
// MIME parser: a message begins with the "From " line at the start of the
// file (after a byte-order mark or empty lines) and with each "From " line
// after an empty line that reads as a separator, "From SENDER DATE" with an
// asctime-like date (Thunderbird's "From - DATE" included), or a "From "
// line without a date of one word alone ("From -", "From MAILER-DAEMON",
// "From 1844347792267117879@xxx", as some writers leave it) that a header
// block follows: lines of "Name:" fields (and their continuations) up to
// an empty line, among them From, Date, Subject, Message-ID, Received,
// Return-Path or an X- field. "From Russia with love" is body text; so is
// a one-word "From " line without a header block after it, which the
// message then names as a doubt, as it names a dated "From " line that a
// header block follows but no empty line comes before. The header block is looked for within
// kHeaderLookahead bytes, so memory stays bounded. The empty line before a
// separator is the separator's. A Content-Length header counts only when it agrees with the
// separators: the body it measures ends at one (after at most two line
// breaks) or at the end of the file; then separators inside that body,
// left unquoted by mboxcl2 writers, stay in the message. One that does not
// agree is ignored.
//
// Every byte of the file belongs to one message or to a separator (or to
// the byte-order mark and empty lines before the first one); reading ends
// at the end of the file with all of them given out, or with an error
// (a file that does not begin with a "From " line, one that changed while
// it was read, a read that failed) - never silently short.
//
// Quoting is undone by the mboxrd rule (one ">" off every ">…>From " line),
// which reads mboxo mailboxes right as well except for a line that was
// ">From " before it was ever quoted.
// Owns the open mailbox; one thread; open() fails by returning false, next() is false at the end, doubtful separators are listed.
class MboxReader
{
public:
    MboxReader();
    ~MboxReader();
    MboxReader(const MboxReader &) = delete;
    MboxReader &operator=(const MboxReader &) = delete;

    // False when the file cannot be opened or is no regular file.
    bool open(const QString &path);
    // The same by the path's bytes as the file system holds them.
    bool open(const QByteArray &nativePath);
    // Reads from memory (fuzzing, tests); the bytes are copied once.
    bool openBytes(const QByteArray &bytes);

    // The next message; false at the end of the mailbox or on an error
    // (errorString() tells which).
    bool next(MailboxMessage &message);
    // How far the reading has come (bytes), and the mailbox's size when opened.
    qint64 position() const;
    qint64 size() const;
    // What went wrong reading the file, if anything did; empty otherwise.
    QString errorString() const;

    // A "From " line (without its line break) that separates messages after
    // an empty line; its date in `date` (UTC when the line gives no zone).
    static bool isSeparatorLine(QByteArrayView line, QDateTime *date = nullptr);
    // "From " and one word with no date: a separator only when a header
    // block follows it.
    static bool isDatelessFromLine(QByteArrayView line);
    // How far a header block is looked for after a dateless "From " line.
    static constexpr qsizetype kHeaderLookahead = 256 * 1024;
    // Whether `bytes` (what follows a "From " line) begin with a header
    // block. `complete`: they run to the end of the mailbox; otherwise a
    // block that does not end within them is none.
    static bool headerBlockAt(QByteArrayView bytes, bool complete);
    // Undoes ">From " quoting by the mboxrd rule, line by line (LF or CRLF).
    static QByteArray unquoteFromLines(const QByteArray &bytes);
    // A regular file that begins with a "From " line (possibly after a
    // byte-order mark and empty lines).
    static bool looksLikeMbox(const QString &path);
    static bool looksLikeMbox(const QByteArray &nativePath);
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
