/*
 * Keeps the per-account, per-folder marks of a JSON state file. lock() holds an exclusive lock
 * file beside it, load() reads the account's folders, startOf() decides where each folder's fetch
 * resumes, and write() merges new marks into what was loaded and replaces the file in one commit.
 * ImapUidMark moves a folder's mark only across an unbroken stretch of the fetch list whose
 * messages are stored or gone.
 */
#include "ImapArchiveState.h"

#include "FileLock.h"

#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>

#include <algorithm>

namespace {

// What a folder's stored mark covers, by its --since: empty covers every message.
bool sinceCovers(const QString &stored, const QDate &wanted)
{
    // A mark written with no --since was made over every message, so it covers any later run.
    if (stored.isEmpty())
        return true;
    const QDate s = QDate::fromString(stored, Qt::ISODate);
    // An earlier stored date means the mark saw more messages, so a run asking from that date or
    // later is covered; an invalid wanted date (all messages) is never covered by a dated mark, so
    // the folder is fetched again.
    return s.isValid() && wanted.isValid() && wanted >= s;
}

bool writeOwnerOnly(const QString &path, const QByteArray &content)
{
    QSaveFile f(path);
    // Permissions are set on the file before it is written, so the committed file is readable by
    // its owner only.
    if (!f.open(QIODevice::WriteOnly) || !f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    if (f.write(content) != content.size()) {
        f.cancelWriting();
        return false;
    }
    return f.commit();
}

} // namespace

ImapArchiveState::ImapArchiveState(QString path, QString accountKey)
    : m_path(std::move(path)), m_key(std::move(accountKey))
{
}

ImapArchiveState::~ImapArchiveState()
{
    if (m_lock >= 0)
        UnlockFile(m_lock);
}

bool ImapArchiveState::lock()
{
    if (m_lock < 0)
        m_lock = LockFileExclusive(m_path + QStringLiteral(".lock"));
    return m_lock >= 0;
}

void ImapArchiveState::load()
{
    QFile f(m_path);
    // At most 64 MiB is read; a missing file or JSON that does not parse gives an empty object,
    // hence an empty state.
    m_state = f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.read(64LL * 1024 * 1024)).object() : QJsonObject();
    m_folders = m_state.value(QStringLiteral("accounts"))
                    .toObject()
                    .value(m_key)
                    .toObject()
                    .value(QStringLiteral("folders"))
                    .toObject();
}

ImapArchiveState::Start ImapArchiveState::startOf(const QByteArray &wire, quint32 uidValidity, const QDate &since) const
{
    const QJsonObject was = m_folders.value(QString::fromLatin1(wire)).toObject();
    Start s;
    if (was.isEmpty())
        return s;
    // Any mismatch leaves mark 0, fetching the whole folder, and flags it refetched only because
    // an entry existed.
    if (quint32(was.value(QStringLiteral("uidValidity")).toInteger()) == uidValidity &&
        sinceCovers(was.value(QStringLiteral("since")).toString(), since))
        s.mark = quint32(was.value(QStringLiteral("highestUid")).toInteger());
    else
        s.refetched = true;
    return s;
}

bool ImapArchiveState::write(const QList<Mark> &marks, const QDate &since)
{
    // Starts from the folders as loaded, so folders absent from `marks` keep their stored entries.
    QJsonObject folderObjects = m_folders;
    for (const Mark &m : marks)
        folderObjects.insert(QString::fromLatin1(m.wire),
                             QJsonObject{{"uidValidity", qint64(m.uidValidity)},
                                         {"highestUid", qint64(m.highestUid)},
                                         {"since", since.isValid() ? since.toString(Qt::ISODate) : QString()}});
    QJsonObject accounts = m_state.value(QStringLiteral("accounts")).toObject();
    QJsonObject account = accounts.value(m_key).toObject();
    account.insert(QStringLiteral("folders"), folderObjects);
    accounts.insert(m_key, account);
    m_state.insert(QStringLiteral("accounts"), accounts);
    m_state.insert(QStringLiteral("version"), 1);
    return writeOwnerOnly(m_path, QJsonDocument(m_state).toJson());
}

quint32 ImapUidMark::advance(const QList<quint32> &uids, const QSet<quint32> &gone, quint32 startMark)
{
    // Settles from the lowest UID upward, stopping at the first not yet stored nor gone. For uids
    // [5,7,9] with 5 and 9 stored, only 5 settles; once 7 is stored, 7 and 9 settle on the next
    // call. Settled UIDs leave m_stored.
    while (m_settled < uids.size() && (m_stored.contains(uids[m_settled]) || gone.contains(uids[m_settled])))
        m_stored.remove(uids[m_settled++]);
    // With nothing settled the mark stays at startMark.
    return std::max(m_settled > 0 ? uids[m_settled - 1] : 0u, startMark);
}
