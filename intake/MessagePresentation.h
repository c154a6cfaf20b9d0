#pragma once
#include "HeaderFields.h"

#include <QObject>
#include <QString>
#include <QStringList>

class MimeReader;

// What is shown of the message on display, as the displays (a file, an
// Outlook item, a decryption) and the controllers say it. A model: it keeps
// what is small (the commands possible, the status texts, the page in front,
// the attachment lists) and passes the rest on by signals, so a body is never
// held twice. The window's page view draws it; the command line reads it.
// One per thread that fills it (the window's, a command-line run's); its setters cannot fail.
class MessagePresentation : public QObject
{
    Q_OBJECT
public:
    enum Page { HtmlPage = 0, AttachmentsPage1 = 1, AttachmentsPage2 = 2 };
    // What the user may do with the message shown, as a display finds it.
    enum class Command { Register, OpenWith, OpenWithFirst, OpenWithSecond, SaveToDisk, SaveToDiskSecond, ZoomIn, ZoomOut };
    // The window's action that carries out `command`.
    static const char *actionName(Command command);
    struct ListEntry
    {
        QString caption, iconExtension;
    };

    explicit MessagePresentation(QObject *parent = nullptr) : QObject(parent) {}

    // Nothing is shown any more.
    void clearMessageView();
    void setFields(const HeaderFields &fields);
    // The raw views of the file: the whole file as UTF-8 text, and its lines
    // from `headerCount` on. Whoever shows them reads the file.
    void setMemos(const QString &path, int headerCount);
    // The raw view given as text (an Outlook item's transport headers).
    void setMemoText(const QString &text);
    // The editor's whole text, lines joined by "\n".
    void setEditorText(const QString &text);
    void clearEditor() { setEditorText(QString()); }
    // An HTML body; `reader` stays alive while it is shown ("cid:" parts).
    void showHtml(const QString &html, double zoom, const MimeReader &reader);
    void setActivePage(Page page);
    // An entry of the first attachment list; `iconExtension` picks its icon.
    void addAttachment(const QString &caption, const QString &iconExtension);
    void setCommandEnabled(Command command, bool enabled);
    void setStatusText(int panel, const QString &text);
    // The TNEF attachment just listed is to be unpacked into the second list.
    void runTnefUnpack() { Q_EMIT tnefUnpackRequested(); }
    // The second attachment list, as a decryption fills it.
    void clearSecondList();
    void addSecondListEntry(const QString &caption, const QString &iconExtension);
    // A stored message is shown: it cannot be registered again.
    void setStoredMessageMode(bool on) { m_storedMode = on; }

    bool storedMessageMode() const { return m_storedMode; }
    bool commandEnabled(Command command) const { return m_commands & bit(command); }
    QString statusText(int panel) const { return (panel >= 0 && panel < 3) ? m_status[panel] : QString(); }
    Page activePage() const { return m_page; }
    const QList<ListEntry> &attachmentEntries() const { return m_attachments; }
    const QList<ListEntry> &secondListEntries() const { return m_secondList; }

Q_SIGNALS:
    void cleared();
    void fieldsChanged(const HeaderFields &fields);
    void memosChanged(const QString &path, int headerCount);
    void memoTextChanged(const QString &text);
    void editorTextChanged(const QString &text);   // empty: the editor is emptied
    void htmlToShow(const QString &html, double zoom, const MimeReader *reader);
    void activePageChanged(MessagePresentation::Page page);
    void attachmentAdded(const QString &caption, const QString &iconExtension);
    // Said each time a display sets a command, changed or not: others may
    // have turned its action since.
    void commandChanged(MessagePresentation::Command command, bool enabled);
    void statusTextChanged(int panel, const QString &text);
    void tnefUnpackRequested();
    void secondListCleared();
    void secondListEntryAdded(const QString &caption, const QString &iconExtension);

private:
    static quint32 bit(Command command) { return 1u << unsigned(command); }
    quint32 m_commands = 0;
    QString m_status[3];
    Page m_page = HtmlPage;
    QList<ListEntry> m_attachments, m_secondList;
    bool m_storedMode = false;
};
