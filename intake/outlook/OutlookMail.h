#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <memory>
#include <vector>

// What an Outlook mail item holds, as Internet mail: toEml() writes it as an
// .eml. The item's transport header block (as a server delivered it) gives
// the header fields when there is one; otherwise they are composed from the
// item's properties. The bytes depend on the content alone (boundaries come
// from a hash of it), so the same item always gives the same bytes.
// A value; any thread; cannot fail (lines that are no header field are left out).
struct OutlookMail
{
    struct Attachment
    {
        QString name;          // the long file name, else the short one; may be empty
        QByteArray mimeType;   // as the item says; anything that is no type/subtype is octet-stream
        QByteArray contentId;  // without the angle brackets
        QByteArray data;
        std::shared_ptr<OutlookMail> embedded;   // an attached item: written as message/rfc822
    };

    QByteArray transportHeaders;   // PR_TRANSPORT_MESSAGE_HEADERS; empty: composed from below
    QString subject;
    QString fromName, fromAddress;   // the address only when it is an Internet one
    QString to, cc;                  // display lists as Outlook keeps them ("a; b")
    QString messageId, inReplyTo;
    QDateTime date;                  // delivery, else submit; invalid: none
    bool dateIsSubmit = false;       // `date` is the submit time (never delivered)
    QString text, html;              // the bodies; empty: none
    std::vector<Attachment> attachments;

    // `dateComposed`: the Date field was written from `date` (the transport
    // header block has none).
    QByteArray toEml(bool *dateComposed = nullptr) const;

    // Header text that may be written as it is, or else as UTF-8 "B" encoded
    // words (folded, never a raw line break).
    static QByteArray headerText(const QString &text, int used);
};
