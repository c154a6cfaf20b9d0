#pragma once
#include "ImapResponse.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

// One logged-in IMAP session. libcurl makes the connection: TLS 1.2 or
// later with the certificate and host name verified (the system's store,
// and a CA file when given), implicit TLS or STARTTLS (required: a server
// that does not offer it is refused before anything secret is sent), and
// the login (PLAIN/LOGIN with a password, XOAUTH2 with a token). The few
// commands an archive needs follow over that connection: mailboxes are
// only EXAMINEd (read-only) and messages fetched with BODY.PEEK[], so no
// flag on the server changes. Blocks: run it away from a window's thread.
// Owns the connection (libcurl) and the command tags; one thread at a time; fails by false or nullopt with failure() and error().
class ImapSession
{
public:
    enum class Tls { Implicit, StartTls };
    struct Account
    {
        QString host;
        int port = 993;
        Tls tls = Tls::Implicit;
        QString user;
        QString password;     // LOGIN/PLAIN
        QString oauthToken;   // XOAUTH2 instead, when set
        QString caFile;       // trusted certificates besides the system's
    };
    // What went wrong, for callers that act on it (a refused login is not retried).
    enum class Failure { None, Usage, Resolve, Connect, Certificate, Tls, NoStartTls, Login, Dropped, Timeout,
                         Protocol, Refused, Cancelled, Local };

    ImapSession();
    ~ImapSession();
    ImapSession(const ImapSession &) = delete;
    ImapSession &operator=(const ImapSession &) = delete;

    // Asked while waiting on the server; true gives the session up.
    std::function<bool()> cancelled;
    int idleSeconds = 120;   // a server silent this long is given up (set before open())

    bool open(const Account &account);
    bool isOpen() const;
    // Says LOGOUT and closes; a session that failed is just closed.
    void close();

    Failure failure() const { return m_failure; }
    QString error() const { return m_error; }   // the last failure, said for the user

    struct Folder
    {
        QByteArray wire;   // the name as the server spells it (modified UTF-7)
        QString name;      // as the user reads it
        char delimiter = 0;
        bool selectable = true;
    };
    std::optional<QList<Folder>> folders();

    struct Examined
    {
        quint32 uidValidity = 0;
        quint32 exists = 0;
    };
    // Opens a mailbox read-only. A NO (a folder deleted meanwhile) fails with Refused.
    std::optional<Examined> examine(const QByteArray &wire);
    // The UIDs above `after` (delivered on or after `since`, when valid), ascending.
    std::optional<QList<quint32>> searchUids(quint32 after, const QDate &since);

    // Which of `uids` the open mailbox still holds: a message a FETCH did
    // not return is gone only when the server says so.
    std::optional<QSet<quint32>> stillHeld(const QList<quint32> &uids);

    // Fetches the messages of `uids` (ascending), a few commands in flight at
    // once, so the server is never idle between them. Each message's bytes
    // are read straight into memory as they arrive (never more than the
    // server sends) and handed to `onMessage` with its UID; false from it
    // stops. UIDs the server did not return come back in `missing` with the
    // server's reason (none under OK: deleted meanwhile, or a broken server;
    // stillHeld() tells which). False on a failure of the session.
    struct Missing
    {
        quint32 uid;
        QString reason;
    };
    // The server's INTERNALDATE (its delivery) comes along, invalid when none was given.
    bool fetch(const QList<quint32> &uids,
               const std::function<bool(quint32 uid, QByteArray &&bytes, const QDateTime &delivered)> &onMessage,
               QList<Missing> *missing);
    // "17-Jul-1996 02:44:25 -0700" (RFC 3501's date-time); invalid when it is not one.
    static QDateTime internalDate(const QByteArray &text);

    // UID set text ("1:5,9") for ascending UIDs.
    static QByteArray uidSet(const QList<quint32> &uids);
    // A mailbox name as a command's argument; empty when it cannot be sent
    // (line ends, bytes beyond ASCII: the server's own LIST never gives such).
    static QByteArray quoted(const QByteArray &wire);

private:
    struct Raw
    {
        QByteArray text;                 // literal markers kept, their bytes taken out
        QList<QByteArray> literals;      // in memory (short ones)
        int bodyLiteral = -1;            // a message's body: in `body` instead
        QByteArray body;
    };
    bool fail(Failure f, const QString &text);
    bool send(const QByteArray &line);
    QByteArray nextTag();
    // Up to `room` bytes from the server into `into`, waiting (bounded) for some.
    bool receive(char *into, size_t room, size_t *got);
    bool fill();
    std::optional<QByteArray> readLine();
    bool readBytes(qint64 n, QByteArray *into);
    std::optional<Raw> readRaw(bool bodies);
    // Runs a command to its end; untagged responses go to `onData`.
    std::optional<ImapResponse> command(const QByteArray &text,
                                        const std::function<void(const ImapResponse &, const Raw &)> &onData);
    void handleBye(const ImapResponse &r);

    void *m_curl = nullptr;
    int m_socket = -1;
    QByteArray m_in;
    qsizetype m_inAt = 0;
    int m_tag = 0;
    Failure m_failure = Failure::None;
    QString m_error;
    QString m_host;
};
