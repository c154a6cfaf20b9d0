#pragma once
#include "MimeReader.h"

#include <QString>
#include <memory>

namespace Outlook {
class MailItem;
}

// What the window knows of the message it shows: the files it came from,
// the readers over it and how it was taken in. The flows of the window
// (taking in, attachments, records) share it; the window owns it.
// A value the window holds for the message it shows; the window's thread; cannot fail.
struct ShownMessage
{
    quint16 pmode = 0;          // bit 0: a stored message is shown
    bool OlkFlg = false;        // an Outlook item is shown
    std::shared_ptr<Outlook::MailItem> LMItem;   // the Outlook item last shown
    bool TnefFlg = false;
    QString old_MessageFile;
    QString MessageFile;        // the file last opened through the dialog
    QString awk_MessageFile;    // the working copy of the current message
    QString mwk_MessageFile;    // the Outlook copy
    QString DisplayedFile;      // the file the shown fields come from; empty when none is shown
    bool MemoPartial = false;   // the memos hold only the first part of a large message
    int MDatType = 0;
    bool JISFlg = false;
    int MsgReadCounter = 0;     // Outlook items read since a stored message was shown
    // The message shown, a decryption's output, an attachment checked before decryption.
    MimeReader MessageReader, DecryptReader, CheckReader;
};
