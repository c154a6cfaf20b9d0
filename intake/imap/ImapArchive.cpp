#include "ImapArchive.h"

#include "ConnectionTarget.h"
#include "FileLock.h"
#include "ImapNames.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QScopeGuard>
#include <QSaveFile>
#include <QSet>
#include <QThread>

namespace {

// The state file: {"accounts": {KEY: {"folders": {WIRE NAME: {"uidValidity", "highestUid", "since"}}}}}.
QJsonObject loadState(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // A damaged file costs a full fetch (every message then found stored), never a loss.
    return QJsonDocument::fromJson(f.read(64LL * 1024 * 1024)).object();
}

// What a folder's stored mark covers, by its --since: empty covers every message.
bool sinceCovers(const QString &stored, const QDate &wanted)
{
    if (stored.isEmpty())
        return true;
    const QDate s = QDate::fromString(stored, Qt::ISODate);
    return s.isValid() && wanted.isValid() && wanted >= s;
}

// The state names the account and its folders: the owner's alone.
bool writeOwnerOnly(const QString &path, const QByteArray &content)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || !f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    if (f.write(content) != content.size()) {
        f.cancelWriting();
        return false;
    }
    return f.commit();
}

} // namespace

QString ImapArchive::FolderSummary::shownName() const
{
    if (!delimiter)
        return name;
    return name.split(QChar::fromLatin1(delimiter)).join(QStringLiteral(" › "));
}

bool ImapArchive::Summary::ok() const
{
    if (!connected || !error.isEmpty() || interrupted || stopped)
        return false;
    for (const FolderSummary &f : folders)
        if (!f.error.isEmpty() || f.failed > 0)
            return false;
    return true;
}

int ImapArchive::Summary::messages() const
{
    int n = 0;
    for (const FolderSummary &f : folders)
        n += f.added + f.replaced + f.unchanged + f.failed;
    return n;
}

ImapArchive::ImapArchive(const QString &connectionName, ParameterTable &params, const QString &workFolder,
                         Options options)
    : m_connection(connectionName), m_params(&params), m_work(workFolder), m_options(std::move(options))
{
}

QString ImapArchive::storedName(const QByteArray &bytes)
{
    return QStringLiteral("imap-") +
           QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().left(24)) +
           QStringLiteral(".eml");
}

QString ImapArchive::accountKey(const ImapSession::Account &a)
{
    return a.user + u'@' + a.host.trimmed().toLower() + u':' + QString::number(a.port);
}

QString ImapArchive::statePathFor(const QString &host, const QString &database, const QString &settingsFolder)
{
    const ConnectionTarget t = ConnectionTarget::forSettings(host, database);
    if (t.server.isEmpty())
        return t.database + QStringLiteral(".imap-state.json");
    const QByteArray id = QCryptographicHash::hash((t.server + u'|' + t.database).toUtf8(), QCryptographicHash::Sha256)
                              .toHex()
                              .left(16);
    return settingsFolder + QStringLiteral("/imap-state-") + QString::fromLatin1(id) + QStringLiteral(".json");
}

ImapArchive::Summary ImapArchive::run()
{
    Summary sum;
    QElapsedTimer clock;
    clock.start();
    const auto finish = qScopeGuard([&] { sum.seconds = clock.nsecsElapsed() / 1e9; });

    // One run at a time per store: two would each write the state as they saw it.
    const int lock = LockFileExclusive(m_options.statePath + QStringLiteral(".lock"));
    if (lock < 0) {
        sum.failure = ImapSession::Failure::Local;
        sum.error = QStringLiteral("同じ保管先で別の IMAP アーカイブが動いています (") + m_options.statePath + u')';
        return sum;
    }
    const auto unlock = qScopeGuard([&] { UnlockFile(lock); });

    QJsonObject state = loadState(m_options.statePath);
    const QString key = accountKey(m_options.account);
    const QJsonObject storedFolders =
        state.value(QStringLiteral("accounts")).toObject().value(key).toObject().value(QStringLiteral("folders")).toObject();

    // A stop is honoured in every phase, on whichever thread waits; the
    // waiting hook runs only on this thread, which the window's events reach.
    QThread *const owner = QThread::currentThread();
    QElapsedTimer lastWait;
    lastWait.start();
    auto ownerWaits = [&] {
        if (waiting && QThread::currentThread() == owner && lastWait.elapsed() >= 50) {
            waiting();
            lastWait.restart();
        }
    };
    auto interrupting = [this] { return interruptRequested && interruptRequested(); };
    auto stopping = [&] { return interrupting() || (stopRequested && stopRequested()); };

    ImapSession session;
    session.idleSeconds = std::max(1, m_options.timeoutSeconds);
    session.cancelled = [&] {
        ownerWaits();
        return stopping();
    };
    if (!session.open(m_options.account)) {
        sum.failure = session.failure();
        sum.error = session.error();
        return sum;
    }
    sum.connected = true;
    const auto folders = session.folders();
    if (!folders) {
        sum.failure = session.failure();
        sum.error = session.error();
        return sum;
    }
    QList<ImapSession::Folder> chosen;
    for (const ImapSession::Folder &f : *folders) {
        if (!f.selectable)
            continue;
        bool wanted = (m_options.folderPatterns.isEmpty() && m_options.folderNames.isEmpty()) ||
                      m_options.folderNames.contains(f.name);
        for (const QString &p : m_options.folderPatterns)
            wanted = wanted || ImapNames::matches(f.name, p);
        if (wanted)
            chosen << f;
    }
    std::sort(chosen.begin(), chosen.end(), [](const ImapSession::Folder &a, const ImapSession::Folder &b) {
        const bool ia = a.name == QLatin1String("INBOX"), ib = b.name == QLatin1String("INBOX");
        return ia != ib ? ia : a.name < b.name;
    });
    if (chosen.isEmpty() && (!m_options.folderPatterns.isEmpty() || !m_options.folderNames.isEmpty())) {
        sum.error = QStringLiteral("指定に合うフォルダがありません: ") +
                    (m_options.folderPatterns + m_options.folderNames).join(QStringLiteral(", "));
        return sum;
    }
    QHash<QString, int> index;   // folder name → its summary
    for (const ImapSession::Folder &f : chosen) {
        index.insert(f.name, int(sum.folders.size()));
        FolderSummary fs;
        fs.name = f.name;
        fs.delimiter = f.delimiter;
        sum.folders << fs;
    }

    // What the fetching side learns of each folder, read by the storing side.
    struct Seen
    {
        QByteArray wire;
        quint32 uidValidity = 0;
        quint32 startMark = 0;
        bool refetched = false;
        bool searched = false;
        QString error;
        QList<quint32> uids;   // to fetch, ascending
        QSet<quint32> gone;    // of those, deleted on the server meanwhile
        int fetched = 0;       // handed to the store (or failed)
    };
    QMutex mutex;
    QHash<QString, Seen> seen;
    QString current;
    int currentIndex = 0;
    QString sessionError;
    ImapSession::Failure sessionFailure = ImapSession::Failure::None;
    // Of the storing side, per folder: the UIDs stored, and how many of the
    // folder's UIDs from the lowest are stored or gone. The mark moves only
    // over those: never past a message that is not in the store.
    struct Marks
    {
        QSet<quint32> stored;
        qsizetype settled = 0;
    };
    QHash<QString, Marks> marks;
    QString stateError;

    auto writeState = [&] {
        QJsonObject folderObjects = storedFolders;
        {
            QMutexLocker locker(&mutex);
            for (auto it = seen.cbegin(); it != seen.cend(); ++it) {
                if (it->uidValidity == 0)
                    continue;
                Marks &m = marks[it.key()];
                while (m.settled < it->uids.size() &&
                       (m.stored.contains(it->uids[m.settled]) || it->gone.contains(it->uids[m.settled])))
                    m.stored.remove(it->uids[m.settled++]);
                const quint32 mark = std::max(m.settled > 0 ? it->uids[m.settled - 1] : 0u, it->startMark);
                folderObjects.insert(QString::fromLatin1(it->wire),
                                     QJsonObject{{"uidValidity", qint64(it->uidValidity)},
                                                 {"highestUid", qint64(mark)},
                                                 {"since", m_options.since.isValid()
                                                               ? m_options.since.toString(Qt::ISODate)
                                                               : QString()}});
            }
        }
        QJsonObject accounts = state.value(QStringLiteral("accounts")).toObject();
        QJsonObject account = accounts.value(key).toObject();
        account.insert(QStringLiteral("folders"), folderObjects);
        accounts.insert(key, account);
        state.insert(QStringLiteral("accounts"), accounts);
        state.insert(QStringLiteral("version"), 1);
        if (!writeOwnerOnly(m_options.statePath, QJsonDocument(state).toJson()))
            stateError = QStringLiteral("状態ファイルを書けません: ") + m_options.statePath;
    };

    MailImport import(m_connection, *m_params, m_work, m_options.limits);
    // Asked on this thread while it waits for the next message, too.
    import.interruptRequested = [&] {
        ownerWaits();
        return interrupting();
    };
    import.stopRequested = [this] { return stopRequested && stopRequested(); };
    import.onEvent = [&](const MailImport::Event &e) {
        const auto at = index.constFind(e.place.path);
        if (at == index.cend())
            return;
        FolderSummary &f = sum.folders[*at];
        switch (e.outcome) {
        case MailImport::Outcome::Registered: ++f.added; break;
        case MailImport::Outcome::Replaced: ++f.replaced; break;
        case MailImport::Outcome::Unchanged: ++f.unchanged; break;
        case MailImport::Outcome::Skipped:
        case MailImport::Outcome::Failed:
            // Not stored: the mark stays below it and the next run tries it again.
            ++f.failed;
            f.problems << e;
            return;
        }
        marks[e.place.path].stored.insert(quint32(e.place.ordinal));
    };
    import.onCommitted = writeState;
    import.onProgress = [&](const MailImport::Progress &p) {
        if (!onProgress)
            return;
        Progress out;
        out.messages = p.messages;
        out.seconds = p.seconds;
        out.folderCount = int(chosen.size());
        {
            QMutexLocker locker(&mutex);
            const auto at = index.constFind(current);
            out.folder = at == index.cend() ? current : sum.folders[*at].shownName();
            out.folderIndex = currentIndex;
            for (auto it = seen.cbegin(); it != seen.cend(); ++it) {
                out.runDone += it->fetched;
                out.runTotal += int(it->uids.size());
                if (it.key() == current) {
                    out.folderDone = it->fetched;
                    out.folderTotal = int(it->uids.size());
                }
            }
        }
        onProgress(out);
    };

    const QString workFile = QDir(m_work).filePath(QStringLiteral("imap-message.eml"));
    const MailImport::Summary imported = import.run([&](const std::function<bool(MailImport::Incoming &&)> &put) {
        auto sessionLost = [&] {
            if (session.failure() == ImapSession::Failure::Cancelled)
                return;   // asked for: no error to tell
            QMutexLocker locker(&mutex);
            sessionError = session.error();
            sessionFailure = session.failure();
        };
        int stalledFolders = 0;
        for (const ImapSession::Folder &f : std::as_const(chosen)) {
            if (stopping())
                return;
            {
                QMutexLocker locker(&mutex);
                current = f.name;
                ++currentIndex;
            }
            auto folderFailed = [&](const QString &why) {
                QMutexLocker locker(&mutex);
                seen[f.name].error = why;
            };
            // After a folder given up on a silent server, the next one starts on a new connection.
            if (!session.isOpen() && !session.open(m_options.account))
                return sessionLost();
            const auto examined = session.examine(f.wire);
            if (!examined) {
                if (!session.isOpen())
                    return sessionLost();
                folderFailed(session.error());
                continue;
            }
            const QJsonObject was = storedFolders.value(QString::fromLatin1(f.wire)).toObject();
            Seen s;
            s.wire = f.wire;
            s.uidValidity = examined->uidValidity;
            if (!was.isEmpty()) {
                if (quint32(was.value(QStringLiteral("uidValidity")).toInteger()) == examined->uidValidity &&
                    sinceCovers(was.value(QStringLiteral("since")).toString(), m_options.since))
                    s.startMark = quint32(was.value(QStringLiteral("highestUid")).toInteger());
                else
                    s.refetched = true;
            }
            {
                QMutexLocker locker(&mutex);
                seen.insert(f.name, s);
            }
            const auto uids = session.searchUids(s.startMark, m_options.since);
            if (!uids) {
                if (!session.isOpen())
                    return sessionLost();
                folderFailed(session.error());
                continue;
            }
            {
                QMutexLocker locker(&mutex);
                seen[f.name].uids = *uids;
                seen[f.name].searched = true;
            }
            auto failed = [&](quint32 uid, const QString &why) {
                {
                    QMutexLocker locker(&mutex);
                    ++seen[f.name].fetched;
                }
                MailImport::Incoming in;
                in.place = {f.name, int(uid)};
                in.failure = why;
                return put(std::move(in));
            };
            // A server that drops the connection (a restart, a message it
            // cannot return: Dovecot says BYE then) is connected to again and
            // the folder goes on; the message it broke on is tried alone and,
            // breaking it again, reported as failed. A server that falls
            // silent twice gives the folder up.
            QList<quint32> pending = *uids;
            bool suspect = false;
            int fruitless = 0, stalls = 0;
            while (!pending.isEmpty()) {
                if (stopping())
                    return;
                const QList<quint32> asked = suspect ? pending.mid(0, 1) : pending;
                QSet<quint32> done;
                QList<ImapSession::Missing> missing;
                bool fetched = session.fetch(
                    asked, workFile,
                    [&](quint32 uid, QFile &file, const QDateTime &delivered) {
                        done.insert(uid);
                        {
                            QMutexLocker locker(&mutex);
                            ++seen[f.name].fetched;
                        }
                        QByteArray bytes = file.readAll();
                        MailImport::Incoming in;
                        in.place = {f.name, int(uid)};
                        if (bytes.size() != file.size()) {
                            in.failure = QStringLiteral("the working file could not be read back");
                        } else {
                            in.storedName = storedName(bytes);
                            in.bytes = std::move(bytes);
                            in.hints.fileTime = delivered;   // the server's delivery time
                        }
                        return put(std::move(in));
                    },
                    &missing);
                // Not returned without a reason: deleted meanwhile only when
                // the server no longer holds it; else its answer went missing.
                QList<quint32> unexplained;
                for (const ImapSession::Missing &m : std::as_const(missing)) {
                    if (m.reason.isEmpty()) {
                        unexplained << m.uid;
                        continue;
                    }
                    done.insert(m.uid);
                    if (!failed(m.uid, QStringLiteral("the server did not return it: ") + m.reason))
                        return;
                }
                if (!unexplained.isEmpty() && fetched) {
                    const auto held = session.stillHeld(unexplained);
                    fetched = held.has_value();
                    for (quint32 uid : std::as_const(unexplained)) {
                        if (!held)
                            break;   // asked again on the next connection
                        done.insert(uid);
                        if (!held->contains(uid)) {
                            QMutexLocker locker(&mutex);
                            seen[f.name].gone.insert(uid);
                        } else if (!failed(uid, QStringLiteral("the server answered without returning it"))) {
                            return;
                        }
                    }
                }
                pending.erase(std::remove_if(pending.begin(), pending.end(),
                                             [&](quint32 uid) { return done.contains(uid); }),
                              pending.end());
                if (fetched) {
                    suspect = false;
                    continue;
                }
                if (session.failure() == ImapSession::Failure::Cancelled || stopping())
                    return;
                if (session.isOpen()) {
                    folderFailed(session.error());
                    break;
                }
                const QString dropped = session.error();
                if (session.failure() == ImapSession::Failure::Timeout && ++stalls >= 2) {
                    folderFailed(QStringLiteral("IMAP サーバーが %1 秒以上応答しないことが 2 回あったため、"
                                                "このフォルダの残り %2 件は次回に回します")
                                     .arg(session.idleSeconds)
                                     .arg(pending.size()));
                    if (++stalledFolders >= kStalledFoldersPerRun) {
                        QMutexLocker locker(&mutex);
                        sessionFailure = ImapSession::Failure::Timeout;
                        sessionError = QStringLiteral("IMAP サーバーが応答しないフォルダが %1 個あったため、"
                                                      "アーカイブを打ち切りました")
                                           .arg(stalledFolders);
                        return;
                    }
                    break;
                }
                if (suspect) {
                    // The one message asked alone broke the connection again
                    // (when it came through, the drop was after it: nothing failed).
                    const quint32 one = asked.first();
                    if (!done.contains(one) && pending.removeOne(one) &&
                        !failed(one, QStringLiteral("the server did not return it: ") + dropped))
                        return;
                    suspect = false;
                    fruitless = 0;
                } else {
                    suspect = true;
                    fruitless = done.isEmpty() ? fruitless + 1 : 0;
                }
                if (pending.isEmpty())
                    break;
                if (fruitless >= 3 || !session.open(m_options.account))
                    return sessionLost();
                const auto again = session.examine(f.wire);
                if (!again) {
                    if (!session.isOpen())
                        return sessionLost();
                    folderFailed(session.error());
                    break;
                }
                if (again->uidValidity != s.uidValidity) {
                    folderFailed(QStringLiteral("UIDVALIDITY changed during the run; the next run fetches the folder again"));
                    break;
                }
            }
        }
    });
    session.close();
    sum.interrupted = imported.interrupted;
    sum.stopped = !sum.interrupted && stopRequested && stopRequested();
    sum.rolledBack = imported.rolledBack;
    for (FolderSummary &f : sum.folders) {
        const Seen s = seen.value(f.name);
        f.refetched = s.refetched;
        f.error = s.error;
        f.reached = s.searched;
        f.total = int(s.uids.size());
    }
    if (!sessionError.isEmpty() && !sum.interrupted) {
        sum.failure = sessionFailure;
        sum.error = sessionError;
    }
    if (!stateError.isEmpty() && sum.error.isEmpty())
        sum.error = stateError;
    return sum;
}
