#pragma once
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>

// An IMAP server that breaks the protocol on purpose, for what a real server
// would not do: it leaves out a FETCH's UID, answers OK before any message,
// falls silent or hangs up in the middle of a message. Implicit TLS on
// 127.0.0.1 with a throw-away certificate; any user and password log in.
// Serves on a thread of its own, so a test may block (running the command
// line, or a dialog's run) while it answers.
class ScriptedImapServer : public QThread
{
public:
    enum class Fault {
        None,
        NoUid,          // the FETCH response carries no UID item
        EarlyOk,        // the tagged OK comes at once, no message before it
        Stall,          // half the message, then silence (the connection stays)
        DropMidway,     // half the message, then the connection is closed
        DropAfter,      // the whole message, then the connection is closed
    };
    struct Message
    {
        quint32 uid = 0;
        QByteArray bytes;
        // The fault of the first, second, … time the message is asked for;
        // later times take `thereafter`.
        QList<Fault> faults;
        Fault thereafter = Fault::None;
    };
    struct Folder
    {
        QByteArray name;          // as LIST gives it ("/" is the delimiter)
        bool selectable = true;
        QList<Message> messages;  // ascending UIDs
    };

    explicit ScriptedImapServer(const QList<Folder> &folders);
    ~ScriptedImapServer() override;

    bool started() const { return m_port > 0; }
    QString why() const { return m_why; }
    int port() const { return m_port; }
    QString caFile() const { return m_dir.path() + QStringLiteral("/cert.pem"); }
    int connections() const { return m_connections.load(); }
    int stalls() const { return m_stalls.load(); }
    // EXAMINE of `folder` is answered NO with `words`, from now on.
    void refuse(const QByteArray &folder, const QByteArray &words);

protected:
    void run() override;

private:
    friend class ScriptedImapConnection;
    Fault faultFor(const QByteArray &folder, quint32 uid);
    QByteArray refusalOf(const QByteArray &folder);

    QList<Folder> m_folders;
    QMutex m_mutex;
    QHash<QByteArray, int> m_asked;   // "folder/uid" → times asked
    QHash<QByteArray, QByteArray> m_refusals;
    QTemporaryDir m_dir;
    QString m_why;
    std::atomic<int> m_port{0};
    std::atomic<bool> m_failed{false};
    std::atomic<int> m_connections{0};
    std::atomic<int> m_stalls{0};
};
