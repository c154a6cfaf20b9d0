#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

typedef struct _GsfInfile GsfInfile;
typedef struct _GsfInput GsfInput;
typedef struct _GError GError;

// An Outlook item (.msg, [MS-OXMSG]) read from its compound file through
// libgsf: the MAPI properties of the message and of its attachments. Every
// size the file claims is checked against what is there; a damaged item
// reads as far as it can and never makes the reader allocate a claimed size.
// Owns the open item's storage (libgsf); one thread per reader; fails by returning false with the error, damaged properties read as empty.
class MsgReader
{
public:
    MsgReader();
    ~MsgReader();
    MsgReader(const MsgReader &) = delete;
    MsgReader &operator=(const MsgReader &) = delete;

    // Every Outlook item is a compound file and begins with its signature;
    // a file named ".msg" without it is Internet mail.
    static bool hasItemSignature(const QByteArray &head);
    // The file's first bytes, read without waiting on a pipe.
    static bool isItemFile(const QString &path);
    // The name of a file to be read: an Outlook item when it is called
    // ".msg" and is one by its content.
    static bool isOutlookItemFile(const QString &path);

    bool open(const QString &path, QString *error = nullptr);
    bool openBytes(const QByteArray &bytes, QString *error = nullptr);   // fuzzing, tests
    void close();
    bool isOpen() const { return m_root != nullptr; }

    // A string property by its full tag (type 001F or 001E, either is
    // looked for); empty when the item lacks it. 8-bit strings are decoded
    // by the item's code page.
    QString stringProperty(quint32 tag) const;
    QByteArray binaryProperty(quint16 id) const;
    std::optional<qint64> integerProperty(quint16 id) const;
    QDateTime receivedTime() const;   // PidTagMessageDeliveryTime, local time; invalid when missing
    // A time property (PT_SYSTIME) by its id, local time; invalid when missing or zero.
    QDateTime timeProperty(quint16 id) const;
    QString subject() const;
    QString body() const;
    QString htmlBody() const;

    struct Attachment
    {
        QString text;        // display name, else long name, else short name;
                             // an embedded item's ends in ".msg", so saved under it it opens as an item
        QString extension;   // PidTagAttachExtension
        QString longName;
        int method = 0;      // PidTagAttachMethod
        GsfInfile *storage = nullptr;   // owned by the reader
    };
    const QList<Attachment> &attachments() const { return m_attachments; }

    // The recipient table, in the item's order.
    struct Recipient
    {
        int type = 0;           // PidTagRecipientType: 1 To, 2 Cc, 3 Bcc
        QString name;           // PidTagDisplayName
        QString address;        // PidTagEmailAddress (an Exchange one for Exchange users)
        QString smtpAddress;    // PidTagSmtpAddress; empty when the item has none
    };
    QList<Recipient> recipients() const;
    // Attachment i (0-based) as Outlook's SaveAsFile writes it: by value its
    // bytes, an embedded message as a .msg of its own; by reference refused.
    bool saveAttachment(int i, const QString &path, QString *error = nullptr) const;

    static constexpr int kMaxAttachments = 2048;
    static constexpr int kMaxRecipients = 2048;

private:
    bool openInput(GsfInput *in, GError *openError, QString *error);
    bool load(GsfInfile *root, QString *error);
    quint32 codePage() const;
    QString decode8(const QByteArray &bytes) const;
    // A string property of a storage (the item's, an attachment's, a
    // recipient's): Unicode or 8-bit; empty when it has none.
    QString textIn(GsfInfile *storage, quint16 id) const;

    GsfInfile *m_root = nullptr;
    QByteArray m_bytes;   // kept alive for openBytes
    qint64 m_limit = 0;   // no stream is larger than the file
    QList<Attachment> m_attachments;
};
