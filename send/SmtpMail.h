#pragma once
#include "AttachmentList.h"

#include <QByteArray>
#include <QList>
#include <QString>

// One bulk message for one addressee, as the SMTP page sends it.
// A value; any thread; cannot fail.
struct OutgoingMail
{
    QString fromName, fromAddress;
    QString toAddress;
    QString subject;
    QString body;   // placeholders already filled in
    QList<AttachmentList::File> attachments;
};

// A value; any thread; error (not empty) says why nothing was composed.
struct ComposedMail
{
    QByteArray bytes;    // CR LF line ends, ready for DATA
    int replaced = 0;    // characters that had no ISO-2022-JP form and went out as "?"
    QString error;       // not empty: nothing was composed (an attachment could not be read)
};

// The message as Japanese mailers write it: the text in ISO-2022-JP with
// Base64, the subject, the sender's name and the file names as "B" encoded
// words in ISO-2022-JP (name= and filename=), files as application/octet-stream.
// The JIS-safe replacements are made here, on subject, body and file names.
ComposedMail ComposeSmtpMail(const OutgoingMail &mail);

// "B" encoded words for a header, each at most 75 characters and each a
// whole ISO-2022-JP sequence; plain ASCII text comes back as it is.
QByteArray EncodedWords(const QString &text, int *replaced = nullptr, const QByteArray &separator = "\r\n ");

// A value; any thread; cannot fail (a port that is no number fails the sending).
struct SmtpSettings
{
    QString host;
    QString port;        // as typed; not a number is an error
    QString user;        // empty: no authentication
    QString password;
    QString caFile;      // trusted certificates besides the system's
};

// How sending fails: error says why in Japanese. SendSmtpMail blocks: a worker thread, or SendSmtpMailWaiting on the window's thread.
struct SendResult
{
    bool ok = false;
    QString error;
};

// One SMTP session for one message: TLS by port (25 STARTTLS required, 465
// implicit TLS, 587 STARTTLS when offered, and required when a password is
// set; others plain), TLS 1.2 or later with the certificate and host name
// verified. Blocks: run it away from the window's thread.
SendResult SendSmtpMail(const SmtpSettings &settings, const QString &fromAddress, const QString &toAddress,
                        const QByteArray &message);

// The same, sent from a worker thread while the window keeps working.
SendResult SendSmtpMailWaiting(const SmtpSettings &settings, const QString &fromAddress, const QString &toAddress,
                               const QByteArray &message);
