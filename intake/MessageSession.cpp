/*
 * Keeps the session's shown-message state in step with its presentation and reports changes by
 * signals. When the presentation is cleared, the shown message forgets its files and TNEF flag.
 * setMode and setBusy emit only on a real change. setDisplayedFile emits messageShown for every
 * non-empty path, but messageCleared only when a shown file becomes none.
 */
#include "MessageSession.h"

#include "WorkFolders.h"

MessageSession::MessageSession(ParameterTable &parameters, QObject *parent)
    : QObject(parent), m_parameters(parameters), m_parameterModel(parameters)
{
    // An emptied view leaves no file behind it; a text memo is whole.
    connect(&m_presentation, &MessagePresentation::cleared, this, [this] {
        m_shown.MemoPartial = false;
        m_shown.old_MessageFile.clear();
        // Because the path is empty, messageCleared is emitted only if a file was displayed
        // before.
        setDisplayedFile(QString());
        m_shown.TnefFlg = false;
    });
    connect(&m_presentation, &MessagePresentation::memoTextChanged, this, [this] { m_shown.MemoPartial = false; });
}

void MessageSession::setMode(ShownMessage::Mode mode, bool on)
{
    const quint16 next = on ? quint16(m_shown.pmode | mode) : quint16(m_shown.pmode & ~mode);
    // Setting a mode bit already on, or clearing one already off, leaves the value unchanged, so
    // nothing is emitted.
    if (next == m_shown.pmode)
        return;
    m_shown.pmode = next;
    // The presentation's stored flag follows the StoredShown bit, so readers of the presentation
    // see the same mode.
    m_presentation.setStoredMessageMode(next & ShownMessage::StoredShown);
    Q_EMIT modeChanged(next);
}

void MessageSession::setDisplayedFile(const QString &path)
{
    const bool changed = path != m_shown.DisplayedFile;
    m_shown.DisplayedFile = path;
    if (path.isEmpty()) {
        if (changed)
            Q_EMIT messageCleared();
    } else {
        Q_EMIT messageShown(path);
    }
}

void MessageSession::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged(busy);
}

void MessageSession::rebasePaths(const QString &from, const QString &to)
{
    // All four working paths move together, so none is left pointing into the old folder.
    for (QString *p : {&m_shown.awk_MessageFile, &m_shown.mwk_MessageFile, &m_shown.DisplayedFile,
                       &m_shown.old_MessageFile})
        *p = WorkFolders::rebased(*p, from, to);
}
