#pragma once
#include <QString>
#include <QStringList>

class MimeReader;
struct HeaderFields;

// What a message display fills. The main window implements it with its
// widgets; the command line with a record it prints.
// An interface: the window's on the window's thread, RecordedView on any; its calls cannot fail.
class MessageView
{
public:
    enum Page { HtmlPage = 0, AttachmentsPage1 = 1, AttachmentsPage2 = 2 };
    // What the user may do with the message shown, as a display finds it.
    enum class Command { Register, OpenWith, OpenWithFirst, OpenWithSecond, SaveToDisk, SaveToDiskSecond, ZoomIn, ZoomOut };
    // The window's action that carries out `command`.
    static const char *actionName(Command command)
    {
        switch (command) {
        case Command::Register: return "DBUpdate";
        case Command::OpenWith: return "OpenWith";
        case Command::OpenWithFirst: return "OpenWithA1";
        case Command::OpenWithSecond: return "OpenWithA2";
        case Command::SaveToDisk: return "SavetoDisk";
        case Command::SaveToDiskSecond: return "SaveToDiskA2";
        case Command::ZoomIn: return "Zoom_IncMgn";
        case Command::ZoomOut: return "Zoom_DecMgn";
        }
        return "";
    }

    virtual ~MessageView() = default;

    virtual void clearMessageView() = 0;
    virtual void setFields(const HeaderFields &fields) = 0;
    // The raw views of the file: Memo1 the whole file as UTF-8 text, Memo2 its
    // lines from `headerCount` on. The view reads the file only if it shows them.
    virtual void setMemos(const QString &path, int headerCount) = 0;
    // Memo1 given as text (an Outlook item's transport headers).
    virtual void setMemoText(const QString &text) = 0;
    // The editor's whole text, lines joined by "\n".
    virtual void setEditorText(const QString &text) = 0;
    virtual void clearEditor() = 0;
    // Shows an HTML body; `reader` stays alive while it is shown ("cid:" parts).
    virtual void showHtml(const QString &html, double zoom, const MimeReader &reader) = 0;
    virtual void setActivePage(Page page) = 0;
    // Adds an entry to the first attachment list; `iconExtension` picks its icon.
    virtual void addAttachment(const QString &caption, const QString &iconExtension) = 0;
    virtual void setCommandEnabled(Command command, bool enabled) = 0;
    virtual void setStatusText(int panel, const QString &text) = 0;
    // Unpacks the TNEF attachment just listed (the second-level list).
    virtual void runTnefUnpack() = 0;
    // The second attachment list, as a decryption fills it.
    virtual void clearSecondList() = 0;
    virtual void addSecondListEntry(const QString &caption, const QString &iconExtension) = 0;
    virtual bool storedMessageMode() const = 0;
};
