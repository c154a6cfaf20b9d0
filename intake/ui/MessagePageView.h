#pragma once
#include "MessagePresentation.h"

#include <QHash>
#include <QObject>
#include <QString>

class MessageSession;
class QAction;
class QLabel;
class QTextEdit;
class TMessagePage;

// Draws the session's presentation on the window's widgets: the message
// page, the editor, the three status panels and the actions. The displays
// never see it; it follows the presentation's signals while it lives.
class MessagePageView : public QObject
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
    // It also turns the actions of the commands the presentation finds
    // possible, and zooms the HTML page.
    explicit MessagePageView(const Parts &parts);

    // What a status panel says.
    QString statusText(int panel) const;

private:
    QAction *action(const char *name) const { return m_p.actions.value(QString::fromLatin1(name)); }
    void clear();

    Parts m_p;
};
