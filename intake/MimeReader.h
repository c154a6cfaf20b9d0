#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

typedef struct _GMimeMessage GMimeMessage;
typedef struct _GMimeObject GMimeObject;
typedef struct _GMimeHeaderList GMimeHeaderList;

// One leaf of a message, as the window lists it: an attachment or a text part.
// Holds a part of its reader's message (valid while the reader is); the reader's thread; writeTo() fails by returning false.
struct MimePart
{
    bool isAttachment = false;
    QString fileName;       // decoded (RFC 2231, encoded words); settable
    QString contentType;    // "type/subtype", lower case
    QString charset;
    QString description;    // Content-Description, decoded
    QString contentId;      // without angle brackets
    GMimeObject *object = nullptr;  // owned by the reader

    // The decoded content (transfer encoding undone). A message/rfc822
    // attachment gives the whole inner message.
    QByteArray content() const;
    // Text parts: the content converted to Unicode from the part's charset.
    QString text() const;
    // The text as the editor shows it: line ends "\n", no final one.
    QString bodyText() const;
    // The decoded size, and its SHA-256 when asked, without a copy of the content.
    qint64 digest(QByteArray *sha256 = nullptr) const;
    // The content's size as stored (transfer-encoded, so never less than
    // decoded, a base64 part a third more), without decoding or copying it:
    // what to check before content() takes a part into memory.
    qint64 storedSize() const;
    // Writes the decoded content to a file, streaming; false on failure.
    bool writeTo(const QString &path) const;
};

// Reads an Internet message from a file through GMime. The file is mapped,
// not copied: parts are read from it when asked for.
// Owns the parsed message (GMime objects); one thread per reader; loading fails by returning false, damaged parts read as far as they go.
class MimeReader
{
public:
    static constexpr int kMaxDepth = 64;  // nested multiparts deeper than this are not walked
    // Bytes a header field keeps when read: the index columns hold 256
    // characters, and a gigantic field would otherwise be copied, unfolded
    // and decoded whole several times over.
    static constexpr qsizetype kMaxFieldBytes = 64 * 1024;

    MimeReader();
    ~MimeReader();
    MimeReader(const MimeReader &) = delete;
    MimeReader &operator=(const MimeReader &) = delete;

    // Both read header fields cut to kMaxFieldBytes (capHeaderFields).
    bool loadFromFile(const QString &path);
    // Reads from memory; the bytes are shared, not copied (unless a field is cut).
    bool loadFromBytes(const QByteArray &bytes);
    void clear();
    bool isLoaded() const { return m_message != nullptr || m_plain; }
    // The one rule of what is a message, for showing, extracting, importing
    // and registering alike: true when the header names a sender, a
    // recipient, a subject, a date, an identifier, a relay or a delivery, is
    // MIME, or holds a field a stored row is derived from. Random bytes and
    // plain text read as a message with none of them.
    bool looksLikeMessage() const;

    // Header fields of the message itself, case-insensitive, unfolded, not decoded.
    QString header(const QString &name) const;
    // Every field of that name, in the order of the header block.
    QStringList headerValues(const QString &name) const;
    bool hasHeader(const QString &name) const;
    int headerCount() const;
    QString headerText() const;
    QStringList headerLines() const;

    QString senderName() const;
    QString senderAddress() const;
    // The first mailbox's address of an address field's value ("a <x@y>, b@z"
    // gives "x@y"); empty when it names none.
    static QString firstAddress(const QString &field);
    QString subject() const;
    QDateTime date() const;   // local time; invalid when missing or unreadable

    bool isMultipart() const;
    // A message without parts: its body, decoded, lines joined by "\n".
    QString bodyText() const;
    QString contentType() const;  // of the message's own body, "type/subtype"
    // A message without parts: its body as a part (object null otherwise).
    MimePart bodyPart() const;

    QList<MimePart> &parts() { return m_parts; }
    const QList<MimePart> &parts() const { return m_parts; }
    // The attachment a list caption stands for: the first attachment part whose
    // file name is the caption, or whose description + ".dat" (name rule applied) is.
    const MimePart *attachmentFor(const QString &caption) const;
    // The part an HTML body refers to as "cid:..."; nullptr when none.
    const MimePart *partByContentId(const QString &cid) const;

    static QString decodeRaw(const QByteArray &raw);
    // A date as mail writes it (RFC 5322, and the looser forms GMime reads),
    // in local time; invalid when it does not read.
    static QDateTime parseDate(const QString &text);
    // Years a date of a message may have; outside them a field gives no date.
    static constexpr int kFirstYear = 1601, kLastYear = 9999;
    // The message with every header field longer than `limit` bytes (with
    // its continuation lines) cut to that length at a character's start;
    // nullopt when no field is that long. The body is left as it is.
    static std::optional<QByteArray> capHeaderFields(QByteArrayView bytes, qsizetype limit = kMaxFieldBytes);
    // The name iconv knows a declared charset by (GMime's alias table, and
    // the Windows code pages mailers mean); empty for none declared.
    static QByteArray iconvCharset(const QByteArray &declared);

private:
    QList<GMimeHeaderList *> headerLists() const;
    void collect();
    // A file GMime cannot take as a message (an armoured OpenPGP file): the
    // lines before the first empty line are its header block, the rest its body.
    void loadPlain(const QByteArray &bytes);
    bool m_plain = false;
    QStringList m_plainHeader;
    QString m_plainBody;
    void walk(GMimeObject *obj, int depth);
    GMimeMessage *m_message = nullptr;
    QList<MimePart> m_parts;
    QByteArray m_memory;  // kept alive for a message read from bytes
};
