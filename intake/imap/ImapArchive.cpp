#include "ImapArchive.h"

#include "ConnectionTarget.h"
#include "ImapArchiveState.h"
#include "ImapFetchQueue.h"
#include "ImapFolderChoice.h"
#include "ImapFolderFetch.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QScopeGuard>
#include <QSet>
#include <QThread>

namespace {

// The waiting hook (the window's: it draws and answers) is reached from
// every wait of the run, on whichever thread waits, and runs only on the
// thread that called run(): the one the window's events reach. The fetching
// side's waits reach it through the storing side, which waits for them.
class WaitingHook
{
public:
    explicit WaitingHook(const std::function<void()> &hook) : m_hook(hook), m_owner(QThread::currentThread())
    {
        m_last.start();
    }
    void tick()
    {
        if (m_hook && QThread::currentThread() == m_owner && m_last.elapsed() >= 50) {
            m_hook();
            m_last.restart();
        }
    }

private:
    const std::function<void()> &m_hook;
    QThread *const m_owner;
    QElapsedTimer m_last;
};

// What the fetching side learns of each folder, read by the storing side
// (progress, the state's marks) under one lock.
struct FolderSeen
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

struct RunSeen
{
    QMutex mutex;
    QHash<QString, FolderSeen> folders;
    QString current;
    int currentIndex = 0;
    QString sessionError;
    ImapSession::Failure sessionFailure = ImapSession::Failure::None;

    void setError(const QString &folder, const QString &why)
    {
        QMutexLocker locker(&mutex);
        folders[folder].error = why;
    }
};

// The fetching side of a run: the chosen folders one after the other, each
// examined, searched from its mark and fetched, every message handed to the
// import. The session is read on a thread of its own, so the server is kept
// busy (the next folder's messages coming in) while the import names,
// reads and registers the last ones.
class FetchingSide
{
public:
    using Put = std::function<bool(MailImport::Incoming &&)>;
    FetchingSide(ImapSession &session, const ImapArchive::Options &options, const ImapArchiveState &state,
                 RunSeen &seen, std::function<bool()> stopping)
        : m_session(session), m_options(options), m_state(state), m_seen(seen), m_stopping(std::move(stopping))
    {
    }

    // Runs where the import reads (its own thread when reading ahead), and
    // returns once the fetching thread has ended.
    void run(const QList<ImapSession::Folder> &chosen, const Put &put)
    {
        ImapFetchQueue queue;
        m_queue = &queue;
        // A connection that waits gives up once the reading side took its last, too.
        const std::function<bool()> cancelled = m_session.cancelled;
        m_session.cancelled = [&] { return (cancelled && cancelled()) || queue.stopped(); };
        std::unique_ptr<QThread> fetcher(QThread::create([&] {
            fetchAll(chosen, [&](MailImport::Incoming &&in) { return queue.put(std::move(in)); });
            queue.finish();
        }));
        fetcher->start();
        while (std::optional<MailImport::Incoming> in = queue.take(m_stopping)) {
            if (in->failure.isEmpty())
                in->storedName = ImapArchive::storedName(in->bytes);
            if (!put(std::move(*in)))
                break;
        }
        // The fetching side ends at its next message, or within a poll of the connection.
        queue.stop();
        fetcher->wait();
        m_session.cancelled = cancelled;
        m_queue = nullptr;
    }

private:
    bool stopping() const { return m_stopping() || (m_queue && m_queue->stopped()); }

    void fetchAll(const QList<ImapSession::Folder> &chosen, const Put &put)
    {
        int stalledFolders = 0;
        for (const ImapSession::Folder &f : chosen) {
            if (stopping())
                return;
            {
                QMutexLocker locker(&m_seen.mutex);
                m_seen.current = f.name;
                ++m_seen.currentIndex;
            }
            // After a folder given up on a silent server, the next one starts on a new connection.
            if (!m_session.isOpen() && !m_session.open(m_options.account))
                return sessionLost();
            const std::optional<ImapFolderFetch::Result> r = folder(f, put);
            if (!r)
                continue;
            switch (r->ending) {
            case ImapFolderFetch::Ending::Done:
                break;
            case ImapFolderFetch::Ending::Stopped:
                return;
            case ImapFolderFetch::Ending::SessionLost:
                return sessionLost();
            case ImapFolderFetch::Ending::FolderFailed:
                m_seen.setError(f.name, r->error);
                break;
            case ImapFolderFetch::Ending::Stalled:
                m_seen.setError(f.name, r->error);
                if (++stalledFolders >= ImapArchive::kStalledFoldersPerRun) {
                    QMutexLocker locker(&m_seen.mutex);
                    m_seen.sessionFailure = ImapSession::Failure::Timeout;
                    m_seen.sessionError = QStringLiteral("IMAP サーバーが応答しないフォルダが %1 個あったため、"
                                                         "アーカイブを打ち切りました")
                                              .arg(stalledFolders);
                    return;
                }
                break;
            }
        }
    }

    // One folder: examined, searched and fetched. nullopt when it could
    // not be examined or searched on an open connection (its error noted).
    std::optional<ImapFolderFetch::Result> folder(const ImapSession::Folder &f, const Put &put)
    {
        const auto examined = m_session.examine(f.wire);
        if (!examined)
            return unreadable(f);
        FolderSeen s;
        s.wire = f.wire;
        s.uidValidity = examined->uidValidity;
        const ImapArchiveState::Start start = m_state.startOf(f.wire, examined->uidValidity, m_options.since);
        s.startMark = start.mark;
        s.refetched = start.refetched;
        {
            QMutexLocker locker(&m_seen.mutex);
            m_seen.folders.insert(f.name, s);
        }
        const auto uids = m_session.searchUids(s.startMark, m_options.since);
        if (!uids)
            return unreadable(f);
        {
            QMutexLocker locker(&m_seen.mutex);
            m_seen.folders[f.name].uids = *uids;
            m_seen.folders[f.name].searched = true;
        }
        ImapFolderFetch::Hooks hooks;
        hooks.stopping = [this] { return stopping(); };
        hooks.handedOn = [&] {
            QMutexLocker locker(&m_seen.mutex);
            ++m_seen.folders[f.name].fetched;
        };
        hooks.gone = [&](quint32 uid) {
            QMutexLocker locker(&m_seen.mutex);
            m_seen.folders[f.name].gone.insert(uid);
        };
        hooks.put = put;
        return ImapFolderFetch(m_session, m_options.account, f, s.uidValidity, hooks).fetch(*uids);
    }

    std::optional<ImapFolderFetch::Result> unreadable(const ImapSession::Folder &f)
    {
        if (!m_session.isOpen())
            return ImapFolderFetch::Result{ImapFolderFetch::Ending::SessionLost, {}};
        m_seen.setError(f.name, m_session.error());
        return std::nullopt;
    }

    void sessionLost()
    {
        if (m_session.failure() == ImapSession::Failure::Cancelled)
            return;   // asked for: no error to tell
        QMutexLocker locker(&m_seen.mutex);
        m_seen.sessionError = m_session.error();
        m_seen.sessionFailure = m_session.failure();
    }

    ImapSession &m_session;
    const ImapArchive::Options &m_options;
    const ImapArchiveState &m_state;
    RunSeen &m_seen;
    std::function<bool()> m_stopping;
    ImapFetchQueue *m_queue = nullptr;   // while run() runs
};

// The run's progress as the storing side has it: the current folder's
// fetched of its total, and the whole run's of what was found so far.
ImapArchive::Progress progressOf(const MailImport::Progress &p, RunSeen &seen, const QHash<QString, int> &index,
                                 const QList<ImapArchive::FolderSummary> &folders, int folderCount)
{
    ImapArchive::Progress out;
    out.messages = p.messages;
    out.seconds = p.seconds;
    out.folderCount = folderCount;
    QMutexLocker locker(&seen.mutex);
    const auto at = index.constFind(seen.current);
    out.folder = at == index.cend() ? seen.current : folders[*at].shownName();
    out.folderIndex = seen.currentIndex;
    for (auto it = seen.folders.cbegin(); it != seen.folders.cend(); ++it) {
        out.runDone += it->fetched;
        out.runTotal += int(it->uids.size());
        if (it.key() == seen.current) {
            out.folderDone = it->fetched;
            out.folderTotal = int(it->uids.size());
        }
    }
    return out;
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

    ImapArchiveState state(m_options.statePath, accountKey(m_options.account));
    if (!state.lock()) {
        sum.failure = ImapSession::Failure::Local;
        sum.error = QStringLiteral("同じ保管先で別の IMAP アーカイブが動いています (") + m_options.statePath + u')';
        return sum;
    }
    state.load();

    // A stop is honoured in every phase, on whichever thread waits.
    WaitingHook hook(waiting);
    auto interrupting = [this] { return interruptRequested && interruptRequested(); };
    auto stopping = [&] { return interrupting() || (stopRequested && stopRequested()); };

    ImapSession session;
    session.idleSeconds = std::max(1, m_options.timeoutSeconds);
    session.cancelled = [&] {
        hook.tick();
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
    const QList<ImapSession::Folder> chosen =
        chooseImapFolders(*folders, m_options.folderPatterns, m_options.folderNames);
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

    RunSeen seen;
    // Of the storing side, per folder: the mark moves only over messages stored or gone.
    QHash<QString, ImapUidMark> marks;
    QString stateError;
    auto writeState = [&] {
        QList<ImapArchiveState::Mark> written;
        {
            QMutexLocker locker(&seen.mutex);
            for (auto it = seen.folders.cbegin(); it != seen.folders.cend(); ++it)
                if (it->uidValidity != 0)
                    written << ImapArchiveState::Mark{it->wire, it->uidValidity,
                                                      marks[it.key()].advance(it->uids, it->gone, it->startMark)};
        }
        if (!state.write(written, m_options.since))
            stateError = QStringLiteral("状態ファイルを書けません: ") + m_options.statePath;
    };

    MailImport import(m_connection, *m_params, m_work, m_options.limits);
    // Asked on this thread while it waits for the next message, too.
    import.interruptRequested = [&] {
        hook.tick();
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
        if (!e.notDecrypted.isEmpty())
            f.notDecrypted << e;
        if (!e.textsNotRead.isEmpty())
            f.textsNotRead << e;
        marks[e.place.path].stored(quint32(e.place.ordinal));
    };
    import.onCommitted = writeState;
    import.onProgress = [&](const MailImport::Progress &p) {
        if (onProgress)
            onProgress(progressOf(p, seen, index, sum.folders, int(chosen.size())));
    };

    FetchingSide fetching(session, m_options, state, seen, stopping);
    const MailImport::Summary imported =
        import.run([&](const FetchingSide::Put &put) { fetching.run(chosen, put); });
    session.close();
    sum.interrupted = imported.interrupted;
    sum.stopped = !sum.interrupted && stopRequested && stopRequested();
    sum.rolledBack = imported.rolledBack;
    for (FolderSummary &f : sum.folders) {
        const FolderSeen s = seen.folders.value(f.name);
        f.refetched = s.refetched;
        f.error = s.error;
        f.reached = s.searched;
        f.total = int(s.uids.size());
    }
    if (!seen.sessionError.isEmpty() && !sum.interrupted) {
        sum.failure = seen.sessionFailure;
        sum.error = seen.sessionError;
    }
    if (!stateError.isEmpty() && sum.error.isEmpty())
        sum.error = stateError;
    return sum;
}
