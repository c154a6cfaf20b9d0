#pragma once
#include <QList>
#include <QString>
#include <QStringList>

// The files attached to every bulk message, in the order they were added.
// Each keeps its own full path, so two files of one name from different
// folders stay two attachments.
// Owns the list of files; the window's thread; cannot fail (a file that is gone fails the composing of the mail).
class AttachmentList
{
public:
    struct File
    {
        QString fileName;   // the last component of the path
        QString path;       // absolute
        QString extension() const;
    };

    void add(const QString &path);
    // Removes the files at these positions (as the icon list shows them).
    void removeAt(QList<int> rows);
    void clear() { m_files.clear(); }
    const QList<File> &files() const { return m_files; }
    int count() const { return int(m_files.size()); }
    bool isEmpty() const { return m_files.isEmpty(); }

private:
    QList<File> m_files;
};
