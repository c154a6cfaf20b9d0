#pragma once
#include <QByteArray>
#include <QDate>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

// The state file of IMAP archiving, beside the store: per account and folder
// the folder's UIDVALIDITY, the highest UID up to which every message is
// stored, and the --since the mark was made under.
// {"accounts": {KEY: {"folders": {WIRE NAME: {"uidValidity", "highestUid", "since"}}}}, "version": 1}
// It names the account, so it is the owner's alone; it is written atomically.
// One object per run, on one thread at a time; fails by saying false.
class ImapArchiveState
{
public:
    ImapArchiveState(QString path, QString accountKey);
    ~ImapArchiveState();
    ImapArchiveState(const ImapArchiveState &) = delete;
    ImapArchiveState &operator=(const ImapArchiveState &) = delete;

    // One run at a time per store: two would each write the state as they
    // saw it. False when another run holds it.
    bool lock();
    // Reads what earlier runs kept; a missing or damaged file is an empty
    // state (it costs a full fetch, every message then found stored).
    void load();

    // Where a folder's fetch starts: after its mark while the UIDVALIDITY
    // is the one kept and the mark's --since covers this run's; else from
    // the start, `refetched` when there was a mark.
    struct Start
    {
        quint32 mark = 0;
        bool refetched = false;
    };
    Start startOf(const QByteArray &wire, quint32 uidValidity, const QDate &since) const;

    struct Mark
    {
        QByteArray wire;
        quint32 uidValidity = 0;
        quint32 highestUid = 0;
    };
    // The file with these folders' marks (under this run's --since); the
    // account's other folders keep theirs. False when it cannot be written.
    bool write(const QList<Mark> &marks, const QDate &since);

    QString path() const { return m_path; }

private:
    QString m_path;
    QString m_key;
    int m_lock = -1;
    QJsonObject m_state;
    QJsonObject m_folders;   // the account's, as loaded
};

// A folder's mark as its messages are stored: the highest UID of the
// folder's fetch list up to which every message is stored or gone from the
// server, never past one that is not in the store.
class ImapUidMark
{
public:
    void stored(quint32 uid) { m_stored.insert(uid); }
    // `uids` ascending, as fetched; the mark is at least `startMark`.
    quint32 advance(const QList<quint32> &uids, const QSet<quint32> &gone, quint32 startMark);

private:
    QSet<quint32> m_stored;
    qsizetype m_settled = 0;   // of `uids` from the lowest, stored or gone
};
