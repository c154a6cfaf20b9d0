/*
 * Wires the session's presentation signals to the window's widgets when it is constructed, so the
 * presentation's state reaches the message page, the editor, the status panels and the actions
 * without the presentation holding them. Every connection has this object as its context, so it
 * ends when this object is destroyed. The lambdas capture the page, editor, panel array and action
 * hash from Parts, and these must outlive it. clear() empties the page and the editor and disables
 * the zoom and save actions.
 */
#include "MessagePageView.h"

#include "MessageSession.h"
#include "TMessagePage.h"
#include "WorkFolders.h"

#include <QAction>
#include <QLabel>
#include <QTextEdit>

MessagePageView::MessagePageView(const Parts &parts) : m_p(parts)
{
    using P = MessagePresentation;
    const auto &actions = m_p.actions;
    TMessagePage *page = m_p.page;
    MessagePresentation &shown = m_p.session.presentation();
    connect(&shown, &P::commandChanged, this, [&actions](P::Command c, bool on) {
        // A command whose action name is not in the hash is ignored; otherwise the action's
        // enabled state follows the presentation.
        if (QAction *a = actions.value(QString::fromLatin1(P::actionName(c))))
            a->setEnabled(on);
    });
    // Each step changes the HTML page's zoom by a tenth, up or down.
    connect(actions.value(QStringLiteral("Zoom_IncMgn")), &QAction::triggered, this, [page] { page->zoom(0.1); });
    connect(actions.value(QStringLiteral("Zoom_DecMgn")), &QAction::triggered, this, [page] { page->zoom(-0.1); });

    connect(&shown, &P::cleared, this, [this] { clear(); });
    connect(&shown, &P::fieldsChanged, this, [page](const HeaderFields &f) { page->setFields(f); });
    connect(&shown, &P::memosChanged, this, [this](const QString &path, int lines) {
        // The partial flag is written back into the shown message's MemoPartial, which records
        // whether the memos hold only a cut copy of the file.
        m_p.page->setMemos(path, lines, m_p.session.shown().MemoPartial);
    });
    connect(&shown, &P::memoTextChanged, this, [page](const QString &text) { page->setMemoText(text); });
    QTextEdit *editor = m_p.editor;
    connect(&shown, &P::editorTextChanged, this, [editor](const QString &text) {
        if (text.isEmpty())
            editor->clear();
        else
            editor->setPlainText(text);
    });
    connect(&shown, &P::htmlToShow, this, [this](const QString &html, double zoom, const MimeReader *reader) {
        const QString dataFolder = WorkFolders::webViewData(m_p.appDataPath) + QStringLiteral("/EBWebView");
        // The reader is passed on by reference, and the page keeps its address for content-id
        // lookups while the HTML is shown.
        m_p.page->showHtml(html, zoom, *reader, dataFolder);
    });
    connect(&shown, &P::activePageChanged, this, [page](P::Page p) { page->setActivePage(p); });
    connect(&shown, &P::attachmentAdded, this, [this](const QString &caption, const QString &ext) {
        m_p.page->addAttachment(caption, ext, m_p.dpi);
    });
    QLabel *const *panels = m_p.statusPanels;
    connect(&shown, &P::statusTextChanged, this, [panels](int panel, const QString &text) {
        // The panel must be 0, 1 or 2, because the array holds three labels and the index is used
        // as given.
        panels[panel]->setText(text);
    });
    connect(&shown, &P::tnefUnpackRequested, this, [this] { action("DecryptTnefA1")->trigger(); });
    connect(&shown, &P::secondListCleared, this, [this] { m_p.page->clearSecondList(m_p.dpi); });
    connect(&shown, &P::secondListEntryAdded, this, [this](const QString &caption, const QString &ext) {
        m_p.page->addSecondListEntry(caption, ext, m_p.dpi);
    });
}

QString MessagePageView::statusText(int panel) const
{
    return m_p.session.presentation().statusText(panel);
}

void MessagePageView::clear()
{
    m_p.page->clear();
    m_p.editor->clear();
    action("Zoom_IncMgn")->setEnabled(false);
    action("Zoom_DecMgn")->setEnabled(false);
    action("MessageSave")->setEnabled(false);
}
