/*
 * Follows one file that another program edits. Each change the watcher reports, on the file or on
 * its folder, restarts a single-shot timer. When the file has been quiet for settleMs, settled()
 * reads it and compares its SHA-256 with the digest of the contents last known. Only a different
 * digest emits changed() with the bytes. rememberCurrent() and noteWrite() make the program's own
 * writes known, so they are not reported back. stop() clears the path, which turns every later
 * call into a no-op until watch() runs again.
 */
#include "WatchedFile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

WatchedFile::WatchedFile(QObject *parent) : QObject(parent)
{
    // Single-shot and restarted by each poke, so a save made in several writes gives one read,
    // settleMs after the last write.
    m_settle.setSingleShot(true);
    connect(&m_settle, &QTimer::timeout, this, &WatchedFile::settled);
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &WatchedFile::poke);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &WatchedFile::poke);
}

void WatchedFile::watch(const QString &path)
{
    stop();
    // The absolute path is the one added to the watcher, so the files().contains() check in poke()
    // matches it.
    m_path = QFileInfo(path).absoluteFilePath();
    // The folder is always watched, so a file that does not exist yet, or is replaced by a rename,
    // still pokes through directoryChanged.
    m_watcher.addPath(QFileInfo(m_path).absolutePath());
    if (QFileInfo::exists(m_path))
        m_watcher.addPath(m_path);
    // What the file holds now is not a change; only contents that differ from it later are.
    rememberCurrent();
}

void WatchedFile::stop()
{
    m_settle.stop();
    if (!m_watcher.files().isEmpty())
        m_watcher.removePaths(m_watcher.files());
    if (!m_watcher.directories().isEmpty())
        m_watcher.removePaths(m_watcher.directories());
    m_path.clear();
    // With m_path empty, watching() is false and poke, settled, noteWrite and rememberCurrent all
    // return at once.
    m_known.clear();
}

QByteArray WatchedFile::digestOf(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

void WatchedFile::rememberCurrent()
{
    if (m_path.isEmpty())
        return;
    QFile f(m_path);
    // An unreadable file leaves an empty digest, which no SHA-256 result equals, so its first
    // readable contents count as changed.
    m_known = f.open(QIODevice::ReadOnly) ? digestOf(f.readAll()) : QByteArray();
}

void WatchedFile::noteWrite(const QString &path)
{
    if (m_path.isEmpty())
        return;
    const QFileInfo written(path), watched(m_path);
    // Two paths are the same file if their absolute paths are equal or, when both exist, their
    // canonical paths are equal, which resolves links.
    const bool same = written.absoluteFilePath() == watched.absoluteFilePath() ||
                      (written.exists() && watched.exists() && written.canonicalFilePath() == watched.canonicalFilePath());
    if (same)
        rememberCurrent();
}

void WatchedFile::poke()
{
    if (m_path.isEmpty())
        return;
    // A rename-save replaces the file: the watch on the old one is gone.
    if (!m_watcher.files().contains(m_path) && QFileInfo::exists(m_path))
        m_watcher.addPath(m_path);
    m_settle.start(settleMs);
}

void WatchedFile::settled()
{
    if (m_path.isEmpty())
        return;
    QFile f(m_path);
    if (!f.open(QIODevice::ReadOnly))
        return;   // between the removal and the rename: the rename pokes again
    const QByteArray bytes = f.readAll();
    const QByteArray d = digestOf(bytes);
    // Equal digest: the program's own write, or a save that changed nothing, so no signal.
    if (d == m_known)
        return;
    m_known = d;
    Q_EMIT changed(bytes);
}
