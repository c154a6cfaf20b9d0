#pragma once
#include "ImapSession.h"

#include <QList>
#include <QStringList>

// Which of an account's folders a run copies, and in what order: those the
// patterns match (* any run, ? one character) or the names give exactly;
// every folder when neither says anything. A folder that cannot be opened
// holds no mail of its own and is never chosen. INBOX first, then by name.
// A pure function; any thread.
QList<ImapSession::Folder> chooseImapFolders(const QList<ImapSession::Folder> &folders, const QStringList &patterns,
                                             const QStringList &names);
