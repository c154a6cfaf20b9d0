#pragma once
#include <QHash>
#include <QObject>
#include <functional>

class BackupViewSwitch;
class MessagePresentation;
class OpenAndWait;
class QAction;
class QGridLayout;
class QTabWidget;
class QTextEdit;
class TMailSenderView;

// Switches the bulk-mail view on and off in the window's upper panel, in
// place of the message editor, with its page among the window's pages; and
// prints whichever of the two editors is in front.
class BulkMailSwitch : public QObject
{
    Q_OBJECT
public:
    struct Context
    {
        QGridLayout *panel;   // the upper panel's layout, shared with the editor
        QTextEdit *editor;
        MessagePresentation &view;
        const QHash<QString, QAction *> &actions;
        OpenAndWait &opener;
        std::function<QString(const QString &)> parameter;   // a value of the parameter page
        std::function<bool()> closeListForView;     // an open message list closes; false when none was
    };
    explicit BulkMailSwitch(const Context &c, QObject *parent = nullptr);

    TMailSenderView *view() const { return m_view; }
    // The view's page goes onto `sheet` of `pages`, which shows while the view is on.
    void setPage(QTabWidget *pages, QWidget *sheet);
    // The backup view gives way when this one comes on.
    void setBackupSwitch(BackupViewSwitch *backup) { m_backup = backup; }

    void MLSenderExecute();
    void closeBulkMailView();
    void closeIfOn()
    {
        if (bulkMailOn())
            closeBulkMailView();
    }
    bool bulkMailOn() const;
    // Messages may be dropped on the upper panel (not while this view is on).
    bool dropsAccepted() const { return m_dropsAccepted; }
    // Prints the body of the bulk mail while that view is on, else the message editor.
    void EditorPrintExecute();
    // Pointing at either editor offers printing when it holds text.
    void offerPrintFor(const QTextEdit *editor);
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    QAction *act(const char *name) const;

    Context c;
    bool m_dropsAccepted = true;
    TMailSenderView *m_view = nullptr;
    QTabWidget *m_pages = nullptr;
    QWidget *m_sheet = nullptr;
    BackupViewSwitch *m_backup = nullptr;
};
