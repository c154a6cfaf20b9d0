#pragma once
#include <QPointer>
#include <QWidget>
#include <functional>

class QAbstractItemView;
class QAction;
class QButtonGroup;
class QComboBox;
class QFileSystemModel;
class QListView;
class QSortFilterProxyModel;
class QSplitter;
class QStackedWidget;
class QToolButton;
class QTreeView;
struct BackupToolState;

// The backup tool's folder browser: a path box, a folder tree and a file list
// over one root folder, kept in step. Navigating in any of them moves the
// others; the file list is filled only on request (the list button).
class TFolderBrowser : public QWidget
{
    Q_OBJECT
public:
    explicit TFolderBrowser(QWidget *parent = nullptr);
    ~TFolderBrowser() override;

    // Edge of the tool bar's images, in Qt's units.
    void setIconSize(int edge);
    // The list button's action ("ListOnOff"), owned by the main window.
    void setListAction(QAction *listOnOff);

    // Start-up: tree, style, columns, then the root (the home folder, else
    // the desktop, else the user's home).
    void loadState(const BackupToolState &s);
    void saveState(BackupToolState &s) const;

    QString rootFolder() const { return m_root; }
    QString currentFolder() const { return m_current; }
    void setRoot(const QString &folder);
    // Moves to a folder inside the root; false when it is not one.
    bool setCurrentFolder(const QString &folder);

    // The file list: filled from the current folder or empty. At every
    // filling `maskAtFilling` gives the test each file must pass (none: all).
    std::function<std::function<bool(const QString &name)>()> maskAtFilling;
    bool fileListOpen() const { return m_listOpen; }
    // The test the shown list was filled with (none: every file).
    std::function<bool(const QString &name)> listedMask() const { return m_listedMask; }
    void fillFileList();
    void emptyFileList();
    // The entries the file list shows, in its order (names), once loaded.
    QStringList fileListEntries() const;
    // The full path of the entry selected in the file list; empty when none.
    QString selectedEntryPath() const;
    bool selectEntry(const QString &name);
    QAbstractItemView *sListView() const;

    void restoreColumnWidths();
    void saveColumnWidths();

    // Handlers of the tool bar and the views.
    void btnBrowseClick();
    void toggleFolderTree();  // ToolButton22Click
    void btnBackClick();
    void ViewStyleClick(int style);
    void setHomeFolder();  // ToolButton14Click
    void scbPathDblClick();
    void sTreeViewDblClick();

    bool FirstSearchOver = false;
    bool SerachingFLg = false;
    int vStyleNum = 0;
    bool Home_ShowFlg = true;
    QString Home_HolderPath;
    int sColumnNum = 16;
    QList<int> sColumnWidth;

    QToolButton *btnBrowse = nullptr, *folderTreeButton = nullptr, *btnBack = nullptr;  // ToolButton22
    QToolButton *btnLargeIcons = nullptr, *btnSmallIcons = nullptr, *btnList = nullptr, *btnReport = nullptr;
    QToolButton *homeFolderButton = nullptr, *fileListButton = nullptr;  // ToolButton14, ToolButton9
    QComboBox *scbPath = nullptr;
    QTreeView *sTreeView = nullptr;
    QSplitter *Splitter = nullptr;

Q_SIGNALS:
    // The file list was filled or emptied.
    void fileListChanged();
    // A double-click on a file (not a folder) of the list: its full path.
    void fileDoubleClicked(const QString &path);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildTreeModel();
    // The tree's part of the row, kept as the row's width changes.
    void applyTreeShare();
    void applyStyle();
    void showPathChain();
    // After the program moved the views: path box, list, up button, widths.
    void folderChanged();
    void updateUpButton();
    void listActivated(const QModelIndex &index);
    void treeSelected(const QModelIndex &index);
    QModelIndex listRootIndex() const;

    QString m_root, m_current;
    bool m_listOpen = false;
    std::function<bool(const QString &)> m_listedMask;
    QFileSystemModel *m_treeModel = nullptr;
    QFileSystemModel *m_listModel = nullptr;
    QSortFilterProxyModel *m_listProxy = nullptr;
    QStackedWidget *m_listStack = nullptr;
    QListView *m_iconView = nullptr;
    QTreeView *m_reportView = nullptr;
    QButtonGroup *m_styles = nullptr;
    QPointer<QAction> m_listAction;
    // The tree's share of the row once the row had its width (0: not yet;
    // m_treeWidth, the stored width, then gives it, two fifths at least).
    double m_treeShare = 0;
    int m_treeWidth = 160;
};
