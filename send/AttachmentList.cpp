/*
 * Builds attachments as a file name plus an absolute path, and removes several positions at once
 * by deleting from the highest position down.
 */
#include "AttachmentList.h"

#include <QFileInfo>
#include <algorithm>

QString AttachmentList::File::extension() const
{
    return QFileInfo(fileName).suffix();
}

void AttachmentList::add(const QString &path)
{
    const QFileInfo fi(path);
    m_files.append({fi.fileName(), fi.absoluteFilePath()});
}

void AttachmentList::removeAt(QList<int> rows)
{
    // From the back, so the positions still mean what they meant.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    // After sorting, repeated positions sit next to each other, so this drops them; without it a
    // position given twice would remove a second file.
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (int r : rows)
        if (r >= 0 && r < m_files.size())
            m_files.removeAt(r);
}
