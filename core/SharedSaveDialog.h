#pragma once
#include <QString>
#include <QStringList>
#include <optional>

// The one save dialog the window's flows share (attachments, decrypted
// texts, saved and exported messages): a file-type list set by one user
// stays for the next that sets none. It asks through the prompt.
// Owns the file-type list; the window's thread; an empty answer means the user cancelled.
class SharedSaveDialog
{
public:
    // `filters` sets the list (an empty one clears it); nullopt offers the
    // list the last user left.
    QString ask(const QString &caption, const QString &folder, const QString &proposedName,
                std::optional<QStringList> filters, int *filterIndex);

    QStringList filters;   // SaveDialog1's file-type list as the last user left it
};
