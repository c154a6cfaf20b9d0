#pragma once
#include "MimeReader.h"

#include <QString>
#include <memory>

namespace Outlook {
class MailItem;
}

// What the window knows of the message it shows: the files it came from,
// the readers over it and how it was taken in. The flows of the window
// (taking in, attachments, records) share it; the message session owns it.
// A value the message session holds for the message shown; the window's thread; cannot fail.
struct ShownMessage
{
    // The states the window is in, as bits of pmode.
    enum Mode : quint16 {
        StoredShown = 0x01,     // the message shown was loaded from the store
        ListOpen = 0x10,        // the list of stored messages is open
        ListFloating = 0x100,   // that list floats in a window of its own
    };
    quint16 pmode = 0;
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
    // The message shown and a decryption's output.
    MimeReader MessageReader, DecryptReader;
};
