#pragma once
#include "HeaderFields.h"
#include "MessageRecords.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

class MimeReader;
class ParameterTable;

// The step that turns an inline OpenPGP block into its plain text. The
// derivation of a row calls it where the row's body needs it; which
// decryption runs is the caller's choice.
class InlineDecryption
{
public:
    struct Result
    {
        bool available = true;   // false: no GnuPG to run at all
        bool decrypted = false;
        QString text;            // the plain text, lines joined by "\n"
        QString reason;          // why it was not decrypted
    };
    virtual ~InlineDecryption() = default;
    // `armoured`: the pieces GnuPG's input is written from; `jis`: the plain
    // text is ISO-2022-JP.
    virtual Result decrypt(const QList<QString> &armoured, bool jis) = 0;
};

// GnuPG run so that it never asks: it decrypts with what the agent already
// holds (a key without passphrase, a passphrase it keeps), else it fails at
// once. For imports, which run unattended and off the window's thread; the
// wait is bounded and GnuPG is ended when it is over.
class QuietGpgDecryption : public InlineDecryption
{
public:
    QuietGpgDecryption(const QString &gpgPath, const QString &workFolder) : m_gpgPath(gpgPath), m_work(workFolder) {}
    Result decrypt(const QList<QString> &armoured, bool jis) override;
    int timeoutMs = 75000;
    qint64 outputLimit = 0;   // 0: GpgRunner::outputLimitFor(the input's size)
    static QStringList quietArguments();   // put before GnuPG's usual arguments

private:
    QString m_gpgPath, m_work;
};

// What a message becomes in the store, derived from the parsed message
// alone: no display, no prompt. The window's registration, the mailbox and
// Maildir import and IMAP archiving all take their rows from here. Any
// thread may call it; a failure is told in `why`, never shown.
namespace MessageDerivation {

struct Derived
{
    HeaderFields fields;
    QString body;             // what the editor would show, lines joined by "\n"
    int dtype = 0;            // 0 none, 1 plain text, 2 HTML, 3 OpenPGP content
    bool encrypted = false;   // an inline OpenPGP block was found
    QString notDecrypted;     // the block was not decrypted: why
};

// What dates a message whose Date field gives none (after its last
// Received: field, which the message itself holds).
struct DateHints
{
    QDateTime envelope;   // a mailbox's "From " line
    QDateTime fileTime;   // the file's modification time (a Maildir file's delivery)
};

// The fields, the body and its kind, as the window derives them when it
// shows the message. `decryption` null: an encrypted block is left as the
// window leaves it when GnuPG is not set up.
Derived derive(const MimeReader &reader, const ParameterTable &params, InlineDecryption *decryption);

// The row of a message from its bytes (read by `reader`). A message whose
// Date field gives no date is dated by its last Received: field, else by
// the hints in their order (datedBy says which). nullopt with `why` when
// the bytes are no message or nothing dates it. `heldAsMail`: a mail server
// holds the bytes as a message, so they are one even without any header
// field of a mail.
std::optional<MessageRecord> deriveRecord(const MimeReader &reader, const QByteArray &bytes, const QString &storedName,
                                          const ParameterTable &params, const DateHints &hints,
                                          InlineDecryption *decryption, QString *why, bool heldAsMail = false);

// The row the window registers for the Internet message it shows from
// `storedFile`: derived from the file's bytes, with the eight fields and
// the body as the user left them on screen (the date in the window's
// form). nullopt when that date does not convert.
std::optional<MessageRecord> shownRecord(const QByteArray &bytes, const QString &storedFile,
                                         const ParameterTable &params, const std::array<QString, 8> &edits,
                                         const QString &editorText);

// The row an Outlook item (".msg") becomes, read from the file at `path`
// as the window shows it; its stored bytes are the file's own, which the
// caller adds. nullopt with `why` when the item cannot be read or nothing
// dates it.
std::optional<MessageRecord> outlookRecord(const QString &path, const ParameterTable &params, QString *why);

} // namespace MessageDerivation
