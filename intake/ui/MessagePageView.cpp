#include "MessagePageView.h"

#include "MessageSession.h"
#include "TMessagePage.h"
#include "WorkFolders.h"

#include <QAction>
#include <QLabel>
#include <QTextEdit>

MessagePageView::MessagePageView(const Parts &parts) : m_p(parts)
{
    const auto &actions = m_p.actions;
    QObject::connect(&m_p.session, &MessageSession::commandChanged, m_p.page, [&actions](Command c, bool on) {
        if (QAction *a = actions.value(QString::fromLatin1(actionName(c))))
            a->setEnabled(on);
    });
    TMessagePage *page = m_p.page;
    QObject::connect(actions.value(QStringLiteral("Zoom_IncMgn")), &QAction::triggered, page, [page] { page->zoom(0.1); });
    QObject::connect(actions.value(QStringLiteral("Zoom_DecMgn")), &QAction::triggered, page, [page] { page->zoom(-0.1); });
}

QString MessagePageView::statusText(int panel) const
{
    return (panel >= 0 && panel < 3) ? m_p.statusPanels[panel]->text() : QString();
}

void MessagePageView::clearMessageView()
{
    ShownMessage &shown = m_p.session.shown();
    m_p.page->clear();
    shown.MemoPartial = false;
    m_p.editor->clear();
    action("Zoom_IncMgn")->setEnabled(false);
    action("Zoom_DecMgn")->setEnabled(false);
    shown.old_MessageFile.clear();
    m_p.session.setDisplayedFile(QString());
    action("MessageSave")->setEnabled(false);
    shown.TnefFlg = false;
}

void MessagePageView::setFields(const HeaderFields &fields)
{
    m_p.page->setFields(fields);
}

void MessagePageView::setMemos(const QString &path, int lines)
{
    m_p.page->setMemos(path, lines, m_p.session.shown().MemoPartial);
}

void MessagePageView::setEditorText(const QString &text)
{
    m_p.editor->setPlainText(text);
}

void MessagePageView::setMemoText(const QString &text)
{
    m_p.session.shown().MemoPartial = false;
    m_p.page->setMemoText(text);
}

void MessagePageView::clearEditor()
{
    m_p.editor->clear();
}

void MessagePageView::showHtml(const QString &html, double zoom, const MimeReader &reader)
{
    const QString dataFolder = WorkFolders::webViewData(m_p.appDataPath) + QStringLiteral("/EBWebView");
    m_p.page->showHtml(html, zoom, reader, dataFolder);
}

void MessagePageView::setActivePage(Page page)
{
    m_p.page->setActivePage(page);
}

void MessagePageView::addAttachment(const QString &caption, const QString &ext)
{
    m_p.page->addAttachment(caption, ext, m_p.dpi);
}

void MessagePageView::setCommandEnabled(Command command, bool enabled)
{
    m_p.session.setCommandEnabled(command, enabled);
}

void MessagePageView::setStatusText(int panel, const QString &text)
{
    if (panel >= 0 && panel < 3)
        m_p.statusPanels[panel]->setText(text);
}

void MessagePageView::runTnefUnpack()
{
    action("DecryptTnefA1")->trigger();
}

void MessagePageView::clearSecondList()
{
    m_p.page->clearSecondList(m_p.dpi);
}

void MessagePageView::addSecondListEntry(const QString &caption, const QString &ext)
{
    m_p.page->addSecondListEntry(caption, ext, m_p.dpi);
}

bool MessagePageView::storedMessageMode() const
{
    return m_p.session.inMode(ShownMessage::StoredShown);
}
