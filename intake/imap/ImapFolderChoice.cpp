/*
 * Keeps the selectable folders that the names list exactly or any pattern matches, or every
 * selectable folder when both lists are empty, and sorts them with INBOX first, then by name.
 */
#include "ImapFolderChoice.h"

#include "ImapNames.h"

#include <algorithm>

QList<ImapSession::Folder> chooseImapFolders(const QList<ImapSession::Folder> &folders, const QStringList &patterns,
                                             const QStringList &names)
{
    QList<ImapSession::Folder> chosen;
    for (const ImapSession::Folder &f : folders) {
        if (!f.selectable)
            continue;
        bool wanted = (patterns.isEmpty() && names.isEmpty()) || names.contains(f.name);
        for (const QString &p : patterns)
            wanted = wanted || ImapNames::matches(f.name, p);
        if (wanted)
            chosen << f;
    }
    std::sort(chosen.begin(), chosen.end(), [](const ImapSession::Folder &a, const ImapSession::Folder &b) {
        const bool ia = a.name == QLatin1String("INBOX"), ib = b.name == QLatin1String("INBOX");
        // Only a name exactly "INBOX" goes first; otherwise QString's < compares UTF-16 code
        // units, so "Zebra" sorts before "apple".
        return ia != ib ? ia : a.name < b.name;
    });
    return chosen;
}
