#pragma once
#include "BatchRegistrar.h"
#include "ImapSession.h"
#include "MailImport.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class ParameterTable;

// Copies the folders of an IMAP account into the store, through the same
// batched registration as a mailbox import (both rows or neither, the same
// identifying pair): a message in two folders is stored once, and one
// imported from a file as well is replaced, never doubled.
//
// What was copied is kept per account and folder in a state file beside the
// store: the folder's UIDVALIDITY and the highest UID up to which every
// message is stored. It is written (atomically) only after a batch is
// committed, so a run that is killed, loses its connection or meets a
// restarted server resumes after the last committed batch; a changed
// UIDVALIDITY fetches the folder again, its messages replacing themselves.
// Owns its session, the import and the per-folder state while it runs; the thread that calls run() (the dialog's worker); fails by a Summary whose failure and error say why.
class ImapArchive
{
public:
    struct Options
    {
        ImapSession::Account account;
        QStringList folderPatterns;   // empty (and no names): every folder
        QStringList folderNames;      // folders named exactly, as a folder tree's check marks give them
        QDate since;                  // invalid: all messages
        BatchRegistrar::Limits limits;
        QString statePath;            // the state file beside the store (owner only: it names the account)
        int timeoutSeconds = 120;     // the longest wait for one answer of the server
    };
    // A server that stops answering costs a bounded time: after a stall the
    // folder is connected to again once; a second stall gives the folder up
    // (its state kept, the rest tried next time), and this many given-up
    // folders give up the run.
    static constexpr int kStalledFoldersPerRun = 3;

    struct FolderSummary
    {
        QString name;
        char delimiter = 0;       // the server's hierarchy delimiter
        bool reached = false;     // searched: `total` is known
        int total = 0;            // messages to fetch, as the search found them
        int added = 0, replaced = 0, unchanged = 0, failed = 0;
        bool refetched = false;   // UIDVALIDITY changed (or an earlier --since): fetched again
        QString error;            // the folder could not be read (whole or to its end)
        QList<MailImport::Event> problems;
        QList<MailImport::Event> notDecrypted;   // stored with an encrypted body kept as it came
        QList<MailImport::Event> textsNotRead;   // stored, with parts the search could not read
        int stored() const { return added + replaced + unchanged; }
        // As a folder tree shows it: "顧客 › 見積書".
        QString shownName() const;
    };
    struct Summary
    {
        bool connected = false;
        ImapSession::Failure failure = ImapSession::Failure::None;
        QString error;   // the session's: nothing, or not all, could be copied
        QList<FolderSummary> folders;
        bool interrupted = false;
        bool stopped = false;   // stopRequested said so: what came before is stored
        int rolledBack = 0;
        double seconds = 0;
        bool ok() const;
        int messages() const;   // fetched and taken in
    };
    struct Progress
    {
        QString folder;          // shown as a folder tree shows it
        int messages = 0;        // taken in by the store so far, of the whole run
        double seconds = 0;
        int folderDone = 0, folderTotal = 0;   // fetched of the current folder's
        int runDone = 0, runTotal = 0;         // fetched, and found in the folders searched so far
        int folderIndex = 0, folderCount = 0;  // the current folder's place (from 1) among the chosen
    };

    ImapArchive(const QString &connectionName, ParameterTable &params, const QString &workFolder, Options options);

    std::function<void(const Progress &)> onProgress;
    // True stops at once and gives up the open batch (a signal).
    std::function<bool()> interruptRequested;
    // True stops after committing what came before (a cancel button).
    std::function<bool()> stopRequested;
    // Called on run()'s thread, at most every 50 ms, between messages and
    // while the run waits on the server (connecting, logging in, a reply, a
    // message that does not come): the window keeps drawing and answering.
    std::function<void()> waiting;

    Summary run();

    // The name a message is stored under: its bytes' digest, so the same
    // message from any folder (or a second run) is the same pair.
    static QString storedName(const QByteArray &bytes);
    // Where an account's folders are kept in the state file.
    static QString accountKey(const ImapSession::Account &account);
    // The state file of a store: beside an in-process store's file; for a
    // store on a server, in the settings folder under a name its target gives.
    static QString statePathFor(const QString &host, const QString &database, const QString &settingsFolder);

private:
    QString m_connection;
    ParameterTable *m_params;
    QString m_work;
    Options m_options;
};
