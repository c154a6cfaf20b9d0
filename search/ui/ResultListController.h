#pragma once
#include "BodyIndexWorker.h"
#include "RecordsController.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <functional>

struct AppSettings;
struct SearchInput;
class MessageSession;
class MessagePresentation;
class QAction;
class QMenu;
class QThread;
class QTabWidget;
class QTextEdit;
class TDBListFrm;
class TDBSelectFrm;
class TDm_Ldb;

// The list of stored messages: connecting to it, searching and sorting it,
// and its window, docked among the window's pages or floating on its own.
class ResultListController : public QObject, public RecordsController::List
{
    Q_OBJECT
public:
    struct Context
    {
        QWidget *window;   // the dialogs' parent
        QTabWidget *pages;
        QTextEdit *editor;
        MessagePresentation &view;
        const QHash<QString, QAction *> &actions;
        AppSettings &cfg;
        MessageSession &session;
        const QString &appDataPath;
        const int &dpi;
        TDm_Ldb *const &dm;     // the data module, made after the window
        TDBListFrm *&list;      // the result list window, made here once
        std::function<void(int)> connectedImage;   // the connect button's image: 1 open, 6 closed
        std::function<void()> closeBackupView;     // when it is on
        std::function<void()> closeBulkMailView;
        std::function<void()> clearMessageView;
        std::function<void()> leaveTop;            // the window stops staying above others
        std::function<void()> gridDoubleClicked;
    };
    explicit ResultListController(const Context &c, QObject *parent = nullptr);
    ~ResultListController() override;
    TDBListFrm *listWindow() const { return c.list; }   // made with the first list
    int sortCount() const { return m_srtcnum; }
    int undockCount() const { return m_startDocNum; }

    void DBConnectExecute() override;
    void ShowResultListDocked();
    void DBSelectExecute();
    void applySearch(const SearchInput &in);
    void sortByColumn(const QString &field);  // DBGrid1TitleClick
    void shrinkListFont();  // S1Click
    void enlargeListFont();  // S2Click
    void floatResultList();  // PageControl1UnDock: the result list leaves the page control and floats
    void DockResultList();
    // The floating result list goes back into the page control.
    void dockFloatingList();
    // Re-queries the list keeping the grid's layout; says why when it cannot.
    bool reopenList() override;
    // Closes the list of stored messages before a message is taken in.
    void CloseMessageList();
    void closedListState();
    void setListActionsEnabled(bool on) override;
    int currentRow() const override;
    // The grid's column layout into the settings, while it shows the list.
    void readLayout();
    // A floating list is a window of its own: left open at closing, it would
    // keep the program running with no main window. Its layout is kept first.
    void dockForClosing();
    // A view opening closes the message list and shows the editor; false when no list was open.
    bool closeListForView();
    // Whichever of the main window and the floating list is active stays
    // above the other; an open settings dialog keeps the window down.
    void windowActivated(bool dialogOpen);
    void listActivated(bool active);

    // Brings the store's body index up in the background (a rebuild of a
    // missing or foreign one), its progress in the status bar's middle panel.
    void bringBodyIndexUp();
    BodyIndexWorker &bodyIndexWorker() { return *m_indexWorker; }
    // A job the status bar tells of is running (the quiet derivation of
    // texts with nothing to show does not count).
    bool bodyIndexBusy() const { return m_indexJob && m_indexShown; }
    // 中止: the job stops at its next report; the index stays usable (a
    // search scans, the next search brings it up again).
    void stopBodyIndex();
    static QString indexStoppedText() { return QStringLiteral("本文索引の作成を中止しました"); }
    static QString textsStoppedText() { return QStringLiteral("検索用テキストの作成を中止しました"); }

signals:
    // bodyIndexBusy() may have changed.
    void bodyIndexBusyChanged();

public:
    // Shows the search dialog; tests replace it to drive the dialog themselves.
    std::function<void(TDBSelectFrm &)> runSearchDialog;
    QMenu *resultListMenu = nullptr;  // PopupMenu1
    QWidget *DBSelectFrm = nullptr;   // the search dialog while it is open

private:
    QAction *act(const char *name) const;
    void setPageVisible(QWidget *page, bool visible);
    void wireResultList();

    Context c;
    int m_srtcnum = 0;       // the sort counter shared by every column
    int m_startDocNum = 0;   // non-zero while the list floats
    BodyIndexWorker *m_indexWorker = nullptr;
    bool m_indexShown = false;   // the worker's job has told something in the status bar
    bool m_indexWanted = false;  // the running job brings the index up (not texts only)
    bool m_indexJob = false;     // started, its end not yet told
    bool m_indexAsked = false;   // a search wants the index once the running job ends
    // Counts of scans, each on a thread and connection of its own; only the
    // last search's is shown.
    QList<QThread *> m_counts;
    quint64 m_search = 0;

public:
    // Waits for the counts still running (tests, closing).
    void waitForCounts();
    static constexpr const char *kCounting = "件数を数えています…";
};
