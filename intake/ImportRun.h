#pragma once
#include "MailImport.h"

#include <QString>
#include <atomic>
#include <functional>

class ParameterTable;

// One import of chosen folders into the store, as the import dialog and the
// window's mailbox import run it: MailImport with a total (the messages
// counted beforehand), how far it is and the time it still needs, and a stop
// that ends it between two messages, keeping every message committed before
// (the open batch is committed; nothing half-written is kept).
// Owns its MailImport while it runs; the thread of the store's connection
// (requestStop() from any thread); fails by the Summary's failed items.
class ImportRun
{
public:
    struct Status
    {
        int messages = 0;   // taken in so far
        int total = -1;     // counted beforehand; -1 unknown
        qint64 bytesDone = 0, bytesTotal = 0;
        double seconds = 0;
        double remaining = -1;   // seconds still needed; -1 not known yet
        // Of the whole, in thousandths: by messages when the total is known, else by bytes.
        int permille() const;
    };

    ImportRun(const QString &connectionName, ParameterTable &params, const QString &workFolder);

    int total = -1;
    std::function<void(const Status &)> onStatus;   // after each message

    MailImport::Summary run(const QList<ImportSource> &sources);
    void requestStop() { m_stop = true; }
    bool stopRequested() const { return m_stop; }

    // The time still needed from the part done in `seconds` (0..1); -1 while too little is done to say.
    static double remainingSeconds(double fractionDone, double seconds);
    // "1,234 / 20,000 件 (6%)  残り 約 1 分 20 秒" as the progress shows it.
    static QString progressText(const Status &s);
    // The counts of a run: new / replaced / unchanged / failed, and whether it was stopped.
    static QString countsText(const MailImport::Summary &s);
    // Every problem of a run with its place and reason (failed and skipped,
    // doubtful separators, bodies not decrypted, texts not read); at most
    // `limit` lines of each kind, then "…".
    static QString reasonsText(const MailImport::Summary &s, int limit);
    // The message the window shows after a mailbox import: the counts, then
    // the first ten problems of each kind.
    static QString windowMessage(const MailImport::Summary &s);
    // "1,478": counts as the user reads them.
    static QString number(qint64 n);

private:
    MailImport m_import;
    std::atomic<bool> m_stop{false};
};
