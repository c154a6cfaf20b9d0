#include "MailFileKind.h"

#include "MailboxReader.h"
#include "MsgReader.h"

#include <QFileInfo>

MailFileKind mailFileKind(const QString &path)
{
    const QFileInfo fi(path);
    if (!fi.isFile())
        return MailFileKind::NotAFile;
    if (MsgReader::isItemFile(path))
        return MailFileKind::OutlookItem;
    if (MboxReader::isMboxName(path))
        return MailFileKind::Mailbox;
    // A single saved message may carry its envelope's "From " line: a name
    // that says message keeps it one.
    const QString ext = fi.suffix().toLower();
    if (ext != QLatin1String("eml") && ext != QLatin1String("msg") && MboxReader::looksLikeMbox(path))
        return MailFileKind::Mailbox;
    return MailFileKind::InternetMail;
}
