#include "ImapArchive.h"

#include "AtomicFile.h"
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
#include <QSet>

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

} // namespace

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

    ImapSession session;
    session.cancelled = [this, &sum] {
        if (waiting)
            waiting();
        // A stop asked before the session is up needs no batch to end first.
        return (interruptRequested && interruptRequested()) || (!sum.connected && stopRequested && stopRequested());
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
        sum.folders << fs;
    }

    // What the fetching side learns of each folder, read by the storing side.
    struct Seen
    {
        QByteArray wire;
        quint32 uidValidity = 0;
        quint32 startMark = 0;
        bool refetched = false;
        QString error;
    };
    QMutex mutex;
    QHash<QString, Seen> seen;
    QString current;
    QString sessionError;
    ImapSession::Failure sessionFailure = ImapSession::Failure::None;
    // Of the storing side: per folder the highest UID told and the first that failed.
    struct Marks
    {
        quint32 told = 0, firstFailed = 0;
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
                const Marks m = marks.value(it.key());
                quint32 mark = m.told;
                if (m.firstFailed && m.firstFailed - 1 < mark)
                    mark = m.firstFailed - 1;
                mark = std::max(mark, it->startMark);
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
        if (!AtomicFile::write(m_options.statePath, QJsonDocument(state).toJson()))
            stateError = QStringLiteral("状態ファイルを書けません: ") + m_options.statePath;
    };

    MailImport import(m_connection, *m_params, m_work, m_options.limits);
    import.interruptRequested = [this] { return interruptRequested && interruptRequested(); };
    import.stopRequested = [this] { return stopRequested && stopRequested(); };
    import.onEvent = [&](const MailImport::Event &e) {
        const auto at = index.constFind(e.place.path);
        if (at == index.cend())
            return;
        FolderSummary &f = sum.folders[*at];
        const quint32 uid = quint32(e.place.ordinal);
        Marks &m = marks[e.place.path];
        switch (e.outcome) {
        case MailImport::Outcome::Registered: ++f.added; break;
        case MailImport::Outcome::Replaced: ++f.replaced; break;
        case MailImport::Outcome::Unchanged: ++f.unchanged; break;
        case MailImport::Outcome::Skipped:
        case MailImport::Outcome::Failed:
            ++f.failed;
            f.problems << e;
            break;
        }
        // A failed message keeps the mark below it, so the next run tries it
        // again; one that is no message (skipped) would only be skipped again.
        if (e.outcome == MailImport::Outcome::Failed) {
            if (!m.firstFailed || uid < m.firstFailed)
                m.firstFailed = uid;
        } else {
            m.told = std::max(m.told, uid);
        }
    };
    import.onCommitted = writeState;
    import.onProgress = [&](const MailImport::Progress &p) {
        if (!onProgress)
            return;
        QMutexLocker locker(&mutex);
        onProgress({current, p.messages, p.seconds});
    };

    const QString workFile = QDir(m_work).filePath(QStringLiteral("imap-message.eml"));
    const MailImport::Summary imported = import.run([&](const std::function<bool(MailImport::Incoming &&)> &put) {
        auto sessionLost = [&] {
            QMutexLocker locker(&mutex);
            sessionError = session.error();
            sessionFailure = session.failure();
        };
        for (const ImapSession::Folder &f : std::as_const(chosen)) {
            if ((interruptRequested && interruptRequested()) || (stopRequested && stopRequested()))
                return;
            {
                QMutexLocker locker(&mutex);
                current = f.name;
            }
            auto folderFailed = [&](const QString &why) {
                QMutexLocker locker(&mutex);
                seen[f.name].error = why;
            };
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
            // A server that drops the connection (a restart, a message it
            // cannot return: Dovecot says BYE then) is connected to again and
            // the folder goes on; the message it broke on is tried alone and,
            // breaking it again, reported as failed.
            QList<quint32> pending = *uids;
            bool suspect = false;
            int fruitless = 0;
            while (!pending.isEmpty()) {
                const QList<quint32> asked = suspect ? pending.mid(0, 1) : pending;
                QSet<quint32> done;
                QList<ImapSession::Missing> missing;
                const bool fetched = session.fetch(
                    asked, workFile,
                    [&](quint32 uid, QFile &file, const QDateTime &delivered) {
                        done.insert(uid);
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
                for (const ImapSession::Missing &m : std::as_const(missing)) {
                    done.insert(m.uid);
                    if (m.reason.isEmpty())
                        continue;   // deleted on the server meanwhile: nothing to keep
                    MailImport::Incoming in;
                    in.place = {f.name, int(m.uid)};
                    in.failure = QStringLiteral("the server did not return it: ") + m.reason;
                    if (!put(std::move(in)))
                        return;
                }
                pending.erase(std::remove_if(pending.begin(), pending.end(),
                                             [&](quint32 uid) { return done.contains(uid); }),
                              pending.end());
                if (fetched) {
                    suspect = false;
                    continue;
                }
                if (session.failure() == ImapSession::Failure::Cancelled)
                    return;
                if (session.isOpen()) {
                    folderFailed(session.error());
                    break;
                }
                const QString dropped = session.error();
                if (suspect && !pending.isEmpty()) {
                    MailImport::Incoming in;
                    in.place = {f.name, int(pending.first())};
                    in.failure = QStringLiteral("the server did not return it: ") + dropped;
                    pending.removeFirst();
                    if (!put(std::move(in)))
                        return;
                    suspect = false;
                    fruitless = 0;
                } else {
                    suspect = true;
                    fruitless = done.isEmpty() ? fruitless + 1 : 0;
                }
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
    }
    if (!sessionError.isEmpty() && !sum.interrupted) {
        sum.failure = sessionFailure;
        sum.error = sessionError;
    }
    if (!stateError.isEmpty() && sum.error.isEmpty())
        sum.error = stateError;
    return sum;
}
