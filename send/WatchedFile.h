#pragma once
#include <QByteArray>
#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>

// Watches a file another program edits: an opener such as xdg-open returns
// before the user has done anything, so the edits are picked up when they are
// saved, not when the opener ends. An editor that saves by writing a new file
// and renaming it over the old one is seen through the folder.
// Owns its watchers; the thread that made it (signals need its event loop); a file that cannot be read sends nothing.
class WatchedFile : public QObject
{
    Q_OBJECT
public:
    explicit WatchedFile(QObject *parent = nullptr);

    void watch(const QString &path);
    void stop();
    bool watching() const { return !m_path.isEmpty(); }
    QString path() const { return m_path; }
    // The file as it is now is known to the program (it has just written or
    // read it): only other contents count as a change.
    void rememberCurrent();
    // The program has just written `path`: when that is the watched file (by
    // whatever name: a link or another spelling of the path counts), its
    // contents are the program's own and the change this causes is not one.
    void noteWrite(const QString &path);
    // How long the file must stay quiet before it is read (a save in several writes).
    int settleMs = 300;

Q_SIGNALS:
    // The file holds contents the program has not seen.
    void changed(const QByteArray &bytes);

private:
    void poke();
    void settled();
    static QByteArray digestOf(const QByteArray &bytes);

    QFileSystemWatcher m_watcher;
    QTimer m_settle;
    QString m_path;
    QByteArray m_known;
};
