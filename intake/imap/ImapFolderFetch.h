#pragma once
#include "ImapSession.h"
#include "MailImport.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

// Fetching one folder's messages (its UIDs found already) and handing each
// on, with the folder's retries: a server that drops the connection (a
// restart, a message it cannot return: Dovecot says BYE then) is connected
// to again and the folder goes on; the message it broke on is tried alone
// and, breaking it again, handed on as failed. A server that falls silent
// twice gives the folder up. A UID missing from an answer counts as failed
// while the server still holds it, as gone when it no longer does.
// Runs on the thread that owns the session.
class ImapFolderFetch
{
public:
    struct Hooks
    {
        // A stop or an interruption was asked for.
        std::function<bool()> stopping;
        // One more of the folder's messages handed on (stored or failed).
        std::function<void()> handedOn;
        // Deleted on the server while the run went on.
        std::function<void(quint32 uid)> gone;
        // The import's intake (a message without its stored name): false once it wants no more.
        std::function<bool(MailImport::Incoming &&)> put;
    };
    enum class Ending
    {
        Done,           // every UID fetched, failed or gone
        Stopped,        // asked to, or the import wants no more
        FolderFailed,   // the folder could not be read to its end: `error`
        Stalled,        // silent twice: the folder is left for the next run (`error`)
        SessionLost,    // the connection is gone and could not be made again
    };
    struct Result
    {
        Ending ending = Ending::Done;
        QString error;
    };

    ImapFolderFetch(ImapSession &session, const ImapSession::Account &account, const ImapSession::Folder &folder,
                    quint32 uidValidity, Hooks hooks);
    Result fetch(QList<quint32> pending);

private:
    bool failed(quint32 uid, const QString &why);
    // After a dropped connection: the folder examined again on a new one.
    std::optional<Result> reopen();

    ImapSession &m_session;
    const ImapSession::Account &m_account;
    const ImapSession::Folder &m_folder;
    quint32 m_uidValidity;
    Hooks m_hooks;
};
