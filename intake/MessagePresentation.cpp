/*
 * Implements the presentation model's setters: each one stores the small state the model owns
 * (command bits, three status texts, the active page, two attachment lists) and then emits the
 * matching signal. Fields, memos, editor text and HTML are never stored; they pass straight
 * through as signals to the views. Clearing the view empties only the first attachment list and
 * the two zoom commands, so other commands, the page, the status texts and the second list keep
 * their values.
 */
#include "MessagePresentation.h"

const char *MessagePresentation::actionName(Command command)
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
    // Reached only for a value outside the enumerators, such as an integer cast to Command;
    // callers get an empty action name.
    return "";
}

void MessagePresentation::clearMessageView()
{
    m_attachments.clear();
    // Only the zoom bits are dropped; Register or SaveToDisk stay enabled until a display sets
    // them again.
    m_commands &= ~(bit(Command::ZoomIn) | bit(Command::ZoomOut));
    Q_EMIT cleared();
}

void MessagePresentation::setFields(const HeaderFields &fields)
{
    Q_EMIT fieldsChanged(fields);
}

void MessagePresentation::setMemos(const QString &path, int headerCount)
{
    Q_EMIT memosChanged(path, headerCount);
}

void MessagePresentation::setMemoText(const QString &text)
{
    Q_EMIT memoTextChanged(text);
}

void MessagePresentation::setEditorText(const QString &text)
{
    Q_EMIT editorTextChanged(text);
}

void MessagePresentation::showHtml(const QString &html, double zoom, const MimeReader &reader)
{
    // The signal carries a pointer, so no receiver copies the reader; the caller keeps it alive
    // while the HTML is shown.
    Q_EMIT htmlToShow(html, zoom, &reader);
}

void MessagePresentation::setActivePage(Page page)
{
    m_page = page;
    Q_EMIT activePageChanged(page);
}

void MessagePresentation::addAttachment(const QString &caption, const QString &iconExtension)
{
    m_attachments.append({caption, iconExtension});
    Q_EMIT attachmentAdded(caption, iconExtension);
}

void MessagePresentation::setCommandEnabled(Command command, bool enabled)
{
    // Each command is one bit at its enumerator's index; for example, SaveToDisk (index 4) is
    // 0x10.
    m_commands = enabled ? m_commands | bit(command) : m_commands & ~bit(command);
    Q_EMIT commandChanged(command, enabled);
}

void MessagePresentation::setStatusText(int panel, const QString &text)
{
    // Panels outside 0 to 2 are ignored with no signal, which matches statusText returning an
    // empty string for them.
    if (panel < 0 || panel >= 3)
        return;
    m_status[panel] = text;
    Q_EMIT statusTextChanged(panel, text);
}

void MessagePresentation::clearSecondList()
{
    m_secondList.clear();
    Q_EMIT secondListCleared();
}

void MessagePresentation::addSecondListEntry(const QString &caption, const QString &iconExtension)
{
    m_secondList.append({caption, iconExtension});
    Q_EMIT secondListEntryAdded(caption, iconExtension);
}
