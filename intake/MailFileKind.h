#pragma once
#include <QString>

// What a file chosen to be taken in holds, judged by its content first and
// its name second: the open dialog's file-type filter decides nothing.
enum class MailFileKind {
    NotAFile,      // missing, a folder, a pipe: nothing to read
    Mailbox,       // begins with a "From " line, or is called ".mbox"
    OutlookItem,   // a compound file (Outlook's .msg)
    InternetMail,  // anything else is read as one Internet message
};

MailFileKind mailFileKind(const QString &path);
