#pragma once
#include "MessageView.h"

#include <QHash>
#include <QString>
#include <functional>

class MessageSession;
class QAction;
class QLabel;
class QTextEdit;
class TMessagePage;

// What the display shows, put on the window's widgets: the message page,
// the editor, the three status panels and the actions.
class MessagePageView : public MessageView
{
public:
    struct Parts
    {
        TMessagePage *page;
        QTextEdit *editor;
        QLabel *const *statusPanels;   // three
        const QHash<QString, QAction *> &actions;
        MessageSession &session;
        const int &dpi;                // sizes the list icons
        const QString &appDataPath;    // the HTML view's data folder is under it
    };
    // It turns the actions of the commands the session finds possible, and zooms the HTML page.
    explicit MessagePageView(const Parts &parts);

    // Where a decrypted text is saved is asked by whoever takes the message in.
    QString statusText(int panel) const;

    void clearMessageView() override;
    void setFields(const HeaderFields &fields) override;
    void setMemos(const QString &path, int lines) override;
    void setEditorText(const QString &text) override;
    void setMemoText(const QString &text) override;
    void clearEditor() override;
    void showHtml(const QString &html, double zoom, const MimeReader &reader) override;
    void setActivePage(Page page) override;
    void addAttachment(const QString &caption, const QString &ext) override;
    void setCommandEnabled(Command command, bool enabled) override;
    void setStatusText(int panel, const QString &text) override;
    void runTnefUnpack() override;
    void clearSecondList() override;
    void addSecondListEntry(const QString &caption, const QString &ext) override;
    bool storedMessageMode() const override;

private:
    QAction *action(const char *name) const { return m_p.actions.value(QString::fromLatin1(name)); }

    Parts m_p;
};
