/*
 * Drives ImapSession::fetch for one folder in rounds until every pending UID is fetched, reported
 * failed or reported gone, and hands each outcome through the Hooks. After a round that broke the
 * connection, reopen() connects again and checks that the folder's UIDVALIDITY is unchanged. The
 * next round then asks for the first pending UID alone, and a second break on it hands that UID on
 * as failed. A cancel, a folder-level error, two timeouts or repeated breaks that settle nothing
 * end the loop with the matching Ending.
 */
#include "ImapFolderFetch.h"

#include <QSet>

#include <algorithm>

ImapFolderFetch::ImapFolderFetch(ImapSession &session, const ImapSession::Account &account,
                                 const ImapSession::Folder &folder, quint32 uidValidity, Hooks hooks)
    : m_session(session), m_account(account), m_folder(folder), m_uidValidity(uidValidity),
      m_hooks(std::move(hooks))
{
}

// Counts the UID as handed on, then passes put an Incoming carrying only its place and reason;
// false from put means the import wants no more, and callers end with Stopped.
bool ImapFolderFetch::failed(quint32 uid, const QString &why)
{
    m_hooks.handedOn();
    MailImport::Incoming in;
    in.place = {m_folder.name, int(uid)};
    in.failure = why;
    return m_hooks.put(std::move(in));
}

// Returns nullopt when the folder is open again on a fresh connection, otherwise the Result to end
// with. A failed EXAMINE with the session still open is this folder's failure; a closed session
// means the connection itself is gone. A changed UIDVALIDITY means the pending UIDs may now name
// other messages.
std::optional<ImapFolderFetch::Result> ImapFolderFetch::reopen()
{
    if (!m_session.open(m_account))
        return Result{Ending::SessionLost, {}};
    const auto again = m_session.examine(m_folder.wire);
    if (!again) {
        if (!m_session.isOpen())
            return Result{Ending::SessionLost, {}};
        return Result{Ending::FolderFailed, m_session.error()};
    }
    if (again->uidValidity != m_uidValidity)
        return Result{Ending::FolderFailed,
                      QStringLiteral("UIDVALIDITY changed during the run; the next run fetches the folder again")};
    return std::nullopt;
}

// pending is taken by value and shrinks as UIDs are settled; each loop pass is one round of the
// session's fetch.
ImapFolderFetch::Result ImapFolderFetch::fetch(QList<quint32> pending)
{
    bool suspect = false;   // the last round broke the connection: the next asks for one message alone
    int fruitless = 0, stalls = 0;
    while (!pending.isEmpty()) {
        if (m_hooks.stopping())
            return {Ending::Stopped, {}};
        // After a break only the first pending UID is asked for, so a message that breaks the
        // connection is singled out: e.g. pending {7,8,9} breaks, and the next round asks for {7}
        // alone.
        const QList<quint32> asked = suspect ? pending.mid(0, 1) : pending;
        QSet<quint32> done;
        QList<ImapSession::Missing> missing;
        bool fetched = m_session.fetch(
            asked,
            [&](quint32 uid, QByteArray &&bytes, const QDateTime &delivered) {
                // Marked done before put so that, whatever put returns, the UID leaves pending at
                // the erase below.
                done.insert(uid);
                m_hooks.handedOn();
                // Its stored name is given where it is read, off this thread.
                MailImport::Incoming in;
                in.place = {m_folder.name, int(uid)};
                in.bytes = std::move(bytes);
                in.hints.fileTime = delivered;   // the server's delivery time
                return m_hooks.put(std::move(in));
            },
            &missing);
        // Not returned without a reason: deleted meanwhile only when the
        // server no longer holds it; else its answer went missing.
        QList<quint32> unexplained;
        for (const ImapSession::Missing &m : std::as_const(missing)) {
            // An empty reason comes from a tagged OK that lacked the UID; a non-empty one (a NO's
            // text or a NIL body) settles the UID as failed at once.
            if (m.reason.isEmpty()) {
                unexplained << m.uid;
                continue;
            }
            done.insert(m.uid);
            if (!failed(m.uid, QStringLiteral("the server did not return it: ") + m.reason))
                return {Ending::Stopped, {}};
        }
        // Only while the round's connection still stands does stillHeld ask the server about these
        // UIDs; if that search fails, the round counts as broken and the UIDs stay pending.
        if (!unexplained.isEmpty() && fetched) {
            const auto held = m_session.stillHeld(unexplained);
            fetched = held.has_value();
            for (quint32 uid : std::as_const(unexplained)) {
                if (!held)
                    break;   // asked again on the next connection
                done.insert(uid);
                if (!held->contains(uid))
                    m_hooks.gone(uid);
                else if (!failed(uid, QStringLiteral("the server answered without returning it")))
                    return {Ending::Stopped, {}};
            }
        }
        // Every settled UID leaves pending here, including those settled in a round that then
        // broke.
        pending.erase(std::remove_if(pending.begin(), pending.end(), [&](quint32 uid) { return done.contains(uid); }),
                      pending.end());
        if (fetched) {
            suspect = false;
            continue;
        }
        // A cancel, whether from the session or from the hooks, outranks a dropped connection.
        if (m_session.failure() == ImapSession::Failure::Cancelled || m_hooks.stopping())
            return {Ending::Stopped, {}};
        // A round that failed while the session still counts as open is this folder's error, not a
        // lost connection.
        if (m_session.isOpen())
            return {Ending::FolderFailed, m_session.error()};
        // Taken before reopen() replaces the session's error text.
        const QString dropped = m_session.error();
        // stalls counts timeouts over the whole folder; the second ends it as Stalled, with the
        // idle limit and the number of UIDs left in the text.
        if (m_session.failure() == ImapSession::Failure::Timeout && ++stalls >= 2)
            return {Ending::Stalled, QStringLiteral("IMAP サーバーが %1 秒以上応答しないことが 2 回あったため、"
                                                    "このフォルダの残り %2 件は次回に回します")
                                         .arg(m_session.idleSeconds)
                                         .arg(pending.size())};
        // removeOne fails when the UID was already settled, so a message is never reported failed
        // twice.
        if (suspect) {
            // The one message asked alone broke the connection again (when
            // it came through, the drop was after it: nothing failed).
            const quint32 one = asked.first();
            if (!done.contains(one) && pending.removeOne(one) &&
                !failed(one, QStringLiteral("the server did not return it: ") + dropped))
                return {Ending::Stopped, {}};
            suspect = false;
            fruitless = 0;
        } else {
            suspect = true;
            // fruitless counts full rounds that broke without settling anything; a full round that
            // settled a UID resets it, and so does a lone retry that broke.
            fruitless = done.isEmpty() ? fruitless + 1 : 0;
        }
        // Nothing is left to ask for, so no reconnection is made.
        if (pending.isEmpty())
            break;
        // For example: a full round breaks empty, the lone retry succeeds, and this happens three
        // times. That gives up the connection rather than reconnecting again.
        if (fruitless >= 3)
            return {Ending::SessionLost, {}};
        // Reached only after a break; any Result from reopen ends the folder.
        if (const auto ended = reopen())
            return *ended;
    }
    return {Ending::Done, {}};
}
