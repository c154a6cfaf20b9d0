#pragma once
#include <QHash>
#include <QObject>
#include <QPointer>
#include <functional>

struct AppSettings;
class MessagePresentation;
class QAction;
class QGridLayout;
class QScrollArea;
class QTabWidget;
class QTextEdit;
class TDBBackupView;
class TDm_Ldb;

// Switches the database-backup view on and off in the window's upper panel,
// in place of the message editor, with its page among the window's pages;
// carries the file backup tool's state to and from the settings.
class BackupViewSwitch : public QObject
{
    Q_OBJECT
public:
    struct Context
    {
        QGridLayout *panel;   // the upper panel's layout, shared with the editor
        QTextEdit *editor;
        MessagePresentation &view;
        const QHash<QString, QAction *> &actions;
        AppSettings &cfg;
        TDm_Ldb *const &dm;           // the data module, made after the window
        const QString &appDataPath;
        std::function<void(const QString &)> setTitle;   // the window's title
        std::function<QString(int)> statusText;
        std::function<bool()> bulkMailOn;
        std::function<void()> closeBulkMailView;
        std::function<bool()> closeListForView;   // an open message list closes
    };
    explicit BackupViewSwitch(const Context &c, QObject *parent = nullptr);

    TDBBackupView *view() const { return m_view; }
    // The view's page goes onto `sheet` of `pages`, which shows while the view is on.
    void setPage(QTabWidget *pages, QWidget *sheet);

    void DBBackupExecute();
    void closeBackupView();
    void closeIfOn()
    {
        if (backupViewOn())
            closeBackupView();
    }
    bool backupViewOn() const;
    // The file backup tool: naming options, mask and folder browser, at `scale`.
    void loadBackupTool(double scale);
    void saveBackupTool();

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    QAction *act(const char *name) const;
    void makeRoomForPage();

    Context c;
    TDBBackupView *m_view = nullptr;
    QTabWidget *m_pages = nullptr;
    QWidget *m_sheet = nullptr;
    QPointer<QScrollArea> m_page;   // the view's page on the sheet
};
