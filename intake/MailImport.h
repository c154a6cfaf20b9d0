#pragma once
#include "BatchRegistrar.h"
#include "MessageRecords.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class ParameterTable;
struct ImportItem;

// Where messages come from: message files (".eml", ".msg"), mbox files, the
// messages of Maildir folders and Outlook data files (".pst", ".ost").
// A value; any thread; nativePath() cannot fail.
struct ImportSource
{
    enum class Kind { File, Mbox, MaildirMessage, OutlookData };
    Kind kind = Kind::File;
    QString path;        // as shown: a name that is not UTF-8 decoded as well as it goes
    QByteArray native;   // the path's bytes as the file system holds them; empty: `path` encoded
    // Of an Outlook data file: the folders to take in (PstFile::Folder::path); empty: all.
    QList<QStringList> folders;
    QByteArray nativePath() const;
};

// Brings messages into the store in batches (BatchRegistrar): each one's
// row is derived as the window's registration derives it
// (MessageDerivation), never asking anyone, and stored with the bytes it
// came with. Used by the command line's register, the window's mailbox
// import and IMAP archiving.
// Owns its reading thread and batch registrar while it runs; the thread of its connection (callbacks come back there); fails by the Summary's failed items, each with its reason.
class MailImport
{
public:
    // A message's place: a file, or a mailbox and the message's ordinal there.
    struct Place
    {
        QString path;
        int ordinal = 0;   // 0: the file is the message
        QString folder = {};   // of an Outlook data file: the folder's path ("受信トレイ/sub"); the ordinal is in it
        QString text() const;
    };
    // Unchanged: stored already with the same rows; nothing was written.
    enum class Outcome { Registered, Replaced, Skipped, Failed, Unchanged };
    struct Event
    {
        Place place;
        QString storedName;   // Message_FileName
        Outcome outcome = Outcome::Failed;
        QString reason;       // for Skipped and Failed
        QString datedBy;      // what gave the date, when the message's Date field did not
        // Why the message may hold more than one (a mailbox line that could
        // have been a separator but was taken as body text); empty otherwise.
        QString doubt;
        QString doubtShown;   // the same for the window, in Japanese
        // An encrypted body stored without its plain text (GnuPG could not
        // decrypt it without asking): why; empty otherwise.
        QString notDecrypted;
        // Parts whose text the search could not read ("name: why"): the
        // message is stored, found by the rest of its words.
        QStringList textsNotRead;
    };
    struct Progress
    {
        int messages = 0;         // taken in so far
        qint64 bytesDone = 0;
        qint64 bytesTotal = 0;
        double seconds = 0;
    };
    struct Summary
    {
        int registered = 0, replaced = 0, skipped = 0, failed = 0, unchanged = 0;
        int datedByFallback = 0;   // of the stored ones: dated without their Date field
        bool interrupted = false;  // interruptRequested said stop
        int rolledBack = 0;        // messages of the batch given up then
        double seconds = 0;
        QList<Event> problems;   // the skipped and failed, in order
        QList<Event> doubts;     // those with a doubt, whatever their outcome, in order
        QList<Event> notDecrypted;   // of the stored ones: an encrypted body kept undecrypted, in order
        QList<Event> textsNotRead;   // of the stored ones: parts whose text could not be read, in order
        // Items of Outlook data files that are no mail (contacts,
        // appointments, tasks …): passed over, with the kinds met.
        int passedOver = 0;
        QStringList passedOverKinds;
        int messages() const { return registered + replaced + skipped + failed + unchanged; }
    };
    // What dates a message whose Date field gives none (after its last
    // Received: field, which the message itself holds).
    struct DateHints
    {
        QDateTime envelope;   // the mailbox's "From " line
        QDateTime fileTime;   // the file's modification time (a Maildir file's delivery)
    };

    // The sources the paths name, in a stable order: files as given, folders
    // walked whole (sorted) for message files, mbox files and Maildir
    // messages. A named file that is none of these goes into `notMail`.
    // In folders: ".mbox" files, and files without an extension that begin
    // with a "From " line (Thunderbird's folders; their ".msf" index is not
    // a mailbox); a Maildir's "tmp" is passed over. Outlook data files are
    // known by their signature, whatever their name. Folders are read by the
    // names' bytes, so a name that is not UTF-8 (Shift_JIS from Windows) is
    // found and opened too, shown decoded as well as it goes.
    static QList<ImportSource> collect(const QStringList &paths, QStringList *notMail = nullptr);
    // The same for paths given by their bytes (a command line's arguments):
    // each is shown decoded as well as it goes.
    static QList<ImportSource> collect(const QList<QByteArray> &nativePaths, QStringList *notMail = nullptr);

    MailImport(const QString &connectionName, ParameterTable &params, const QString &workFolder,
               BatchRegistrar::Limits limits = {});
    ~MailImport();

    // Each message's outcome; registered and replaced ones only once their
    // batch is committed, so what was said is what is stored.
    std::function<void(const Event &)> onEvent;
    std::function<void(const Progress &)> onProgress;
    // Asked between messages; true stops the import after committing what came before.
    std::function<bool()> stopRequested;
    // Asked between messages, and while waiting for one; true stops reading
    // at once and gives up the open batch (a signal: the user wants out).
    // Safe to call from any thread.
    std::function<bool()> interruptRequested;

    // Reading and deriving on a thread of their own while the caller's
    // thread stores: the callbacks above still run on
    // the caller's thread. Off: everything runs on the caller's thread.
    bool readAhead = true;

    Summary run(const QList<ImportSource> &sources);

    // Messages that come from elsewhere (a mail server, which makes them
    // mail whatever their header says): `produce` hands
    // each to `put`, which is false once the import wants no more. Runs
    // where reading would run (its own thread when reading ahead).
    struct Incoming
    {
        Place place;
        QString storedName;
        QByteArray bytes;
        DateHints hints;
        QString failure;        // not empty: there are no bytes; told Failed with this reason
        qint64 bytesDone = 0;   // of all there is to take in, once this one is through
    };
    using Producer = std::function<void(const std::function<bool(Incoming &&)> &put)>;
    Summary run(const Producer &produce);
    // Called on the caller's thread after each committed batch, once its
    // messages' events are told: what it records about them now holds.
    std::function<void()> onCommitted;

    // The record of one message from its bytes (MessageDerivation::deriveRecord),
    // an inline OpenPGP body decrypted only with what GnuPG's agent holds
    // (the record's notDecrypted says why not). A message whose Date field gives no date is dated by its last
    // Received: field, else by the hints in their order (datedBy says which).
    // nullopt with `why` when the bytes are no message or nothing dates it.
    // `heldAsMail`: a mail server holds the bytes as a message, so they are
    // one even without any header field of a mail.
    std::optional<MessageRecord> derive(const QByteArray &bytes, const QString &storedName, QString *why,
                                        const DateHints &hints = {}, bool heldAsMail = false);

private:
    void read(const QList<ImportSource> &sources, const std::function<bool(ImportItem &&)> &put);
    bool readOutlookData(const ImportSource &source, qint64 doneBefore, const std::function<bool(ImportItem &&)> &put);
    Summary runReading(const std::function<void(const std::function<bool(ImportItem &&)> &)> &reading,
                       qint64 bytesTotal);
    struct Private;
    std::unique_ptr<Private> d;
};
