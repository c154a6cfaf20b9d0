/*
 * Shows a root folder as a tree of its subfolders next to a list of the current folder's entries,
 * with a combo box holding the path chain from root to current. Both setRoot and setCurrentFolder
 * end in folderChanged, which rebuilds the chain, refills the list if it is open, and updates the
 * up button and column widths. SerachingFLg is raised while code moves the tree's selection, so
 * treeSelected ignores those echoes. Each fill makes a fresh QFileSystemModel and ListProxy,
 * filtered by the mask maskAtFilling gives at that moment. loadState sets the root, the style and
 * the stored widths.
 */
#include "TFolderBrowser.h"

#include "BackupToolState.h"
#include "Icons.h"
#include "Prompt.h"

#include <QAction>
#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QListView>
#include <QMouseEvent>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QStyle>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// The file list's rows: every folder, and the files the mask taken at
// filling time admits. Rows outside the listed folder (its ancestors) pass.
class ListProxy : public QSortFilterProxyModel
{
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    // When this is unset, every row passes.
    std::function<bool(const QString &)> admits;
    // Only the direct children of this folder are filtered.
    QPersistentModelIndex listed;

    bool filterAcceptsRow(int row, const QModelIndex &parent) const override
    {
        if (!admits || parent != listed)
            return true;
        auto *fs = static_cast<QFileSystemModel *>(sourceModel());
        const QModelIndex i = fs->index(row, 0, parent);
        // Folders always stay; the mask is tested on file names only.
        return fs->isDir(i) || admits(fs->fileName(i));
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        static const char *names[] = {"名前", "サイズ", "種類", "更新日時"};
        // Only the first four columns get these captions; any others keep the model's own.
        if (o == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 4)
            return QString::fromUtf8(names[section]);
        return QSortFilterProxyModel::headerData(section, o, role);
    }
};

QString cleanFolder(const QString &path)
{
    // A relative path is resolved against the working folder, and "." and ".." are folded away.
    return QDir::cleanPath(QDir(path).absolutePath());
}

bool inside(const QString &folder, const QString &root)
{
    // For example, with root "/data", "/data/a" is inside but "/data2" is not; with root "/",
    // every absolute path is inside.
    return folder == root || folder.startsWith(root == QLatin1String("/") ? root : root + u'/');
}

QString desktopOrHome()
{
    const QString desk = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // Falls back to the home folder when there is no desktop folder.
    return QFileInfo(desk).isDir() ? cleanFolder(desk) : cleanFolder(QDir::homePath());
}

QToolButton *toolButton(QWidget *parent, const char *name, const char *hint, const char *icon)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(QString::fromUtf8(hint));
    b->setIcon(Icons::icon(QString::fromLatin1(icon)));
    b->setAutoRaise(true);
    return b;
}

} // namespace

TFolderBrowser::TFolderBrowser(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("FolderBrowser"));
    // There are 17 stored column widths of 80 pixels each until loadState replaces them.
    sColumnWidth = QList<int>(17, 80);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);

    auto *bar = new QHBoxLayout;
    bar->setSpacing(1);
    btnBrowse = toolButton(this, "btnBrowse", "フォルダーの参照", "folder-open");
    folderTreeButton = toolButton(this, "ToolButton22", "フォルダー・ツリー表示", "view-tree");
    folderTreeButton->setCheckable(true);
    btnBack = toolButton(this, "btnBack", "上の階層へ", "go-up");
    btnLargeIcons = toolButton(this, "btnLargeIcons", "アイコン表示", "view-large-icons");
    btnSmallIcons = toolButton(this, "btnSmallIcons", "小アイコン表示", "view-small-icons");
    btnList = toolButton(this, "btnList", "一覧表示", "view-list");
    btnReport = toolButton(this, "btnReport", "詳細表示", "view-details");
    homeFolderButton = toolButton(this, "ToolButton14", "ホームフォルダーに設定します", "user-home");
    fileListButton = toolButton(this, "ToolButton9", "フォルダーを開きます", "folder");
    m_styles = new QButtonGroup(this);
    int id = 0;
    // Button ids 0 to 3 are vStyleNum: large icons, small icons, list, and report (details).
    for (QToolButton *b : {btnLargeIcons, btnSmallIcons, btnList, btnReport}) {
        b->setCheckable(true);
        m_styles->addButton(b, id++);
    }
    for (QToolButton *b : {btnBrowse, folderTreeButton, btnBack, btnLargeIcons, btnSmallIcons, btnList, btnReport,
                           homeFolderButton, fileListButton})
        bar->addWidget(b);
    bar->addStretch(1);
    v->addLayout(bar);

    scbPath = new QComboBox(this);
    scbPath->setObjectName(QStringLiteral("scbPath"));
    scbPath->installEventFilter(this);
    v->addWidget(scbPath);

    Splitter = new QSplitter(Qt::Horizontal, this);
    Splitter->setChildrenCollapsible(false);
    sTreeView = new QTreeView(Splitter);
    sTreeView->setObjectName(QStringLiteral("sTreeView"));
    sTreeView->setHeaderHidden(true);
    // The tree's viewport is filtered so that right-clicks can select (see eventFilter).
    sTreeView->viewport()->installEventFilter(this);
    m_listStack = new QStackedWidget(Splitter);
    m_iconView = new QListView(m_listStack);
    m_iconView->setObjectName(QStringLiteral("sListView"));
    m_reportView = new QTreeView(m_listStack);
    m_reportView->setObjectName(QStringLiteral("sListViewDetails"));
    m_reportView->setRootIsDecorated(false);
    m_reportView->setItemsExpandable(false);
    m_reportView->setSortingEnabled(false);
    m_reportView->header()->setSectionsClickable(false);
    m_reportView->header()->setStretchLastSection(false);
    for (QAbstractItemView *view : {static_cast<QAbstractItemView *>(m_iconView),
                                    static_cast<QAbstractItemView *>(m_reportView)}) {
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        view->setSelectionMode(QAbstractItemView::SingleSelection);
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        // Focus on the view itself saves and restores column widths; double-clicks arrive on the
        // viewport.
        view->installEventFilter(this);
        view->viewport()->installEventFilter(this);
        connect(view, &QAbstractItemView::doubleClicked, this, &TFolderBrowser::listActivated);
        m_listStack->addWidget(view);
    }
    m_iconView->setMovement(QListView::Static);
    m_iconView->setResizeMode(QListView::Adjust);
    m_iconView->setWordWrap(true);
    Splitter->addWidget(sTreeView);
    Splitter->addWidget(m_listStack);
    Splitter->setStretchFactor(1, 1);
    v->addWidget(Splitter, 1);
    m_listStack->installEventFilter(this);   // once the views it holds are there
    // A width the user gives the tree is its share from then on.
    connect(Splitter, &QSplitter::splitterMoved, this, [this] {
        const QList<int> sizes = Splitter->sizes();
        const int total = sizes.value(0) + sizes.value(1);
        if (!sTreeView->isHidden() && total > 0)
            m_treeShare = double(sizes.value(0)) / total;
    });

    // This must run before any navigation, because setRoot and setCurrentFolder use m_treeModel.
    buildTreeModel();

    connect(btnBrowse, &QToolButton::clicked, this, &TFolderBrowser::btnBrowseClick);
    connect(folderTreeButton, &QToolButton::clicked, this, &TFolderBrowser::toggleFolderTree);
    connect(btnBack, &QToolButton::clicked, this, &TFolderBrowser::btnBackClick);
    connect(homeFolderButton, &QToolButton::clicked, this, &TFolderBrowser::setHomeFolder);
    connect(m_styles, &QButtonGroup::idClicked, this, &TFolderBrowser::ViewStyleClick);
    connect(scbPath, &QComboBox::activated, this, [this](int i) {
        // Errors of navigation (a vanished folder) are passed over.
        setCurrentFolder(scbPath->itemData(i).toString());
    });
    connect(sTreeView, &QTreeView::doubleClicked, this, &TFolderBrowser::sTreeViewDblClick);
    applyStyle();
}

TFolderBrowser::~TFolderBrowser() = default;

void TFolderBrowser::setIconSize(int edge)
{
    // This reaches every tool button under the browser, including the ones driven by the view's
    // actions.
    for (QToolButton *b : findChildren<QToolButton *>())
        b->setIconSize(QSize(edge, edge));
}

void TFolderBrowser::setListAction(QAction *listOnOff)
{
    m_listAction = listOnOff;
    fileListButton->setDefaultAction(listOnOff);
}

// Each call replaces the model. Views only reflect changes when a new one is built, because
// watching is off.
void TFolderBrowser::buildTreeModel()
{
    // Refreshing is a new model: the old one watches nothing and keeps what it read.
    QFileSystemModel *old = m_treeModel;
    m_treeModel = new QFileSystemModel(this);
    m_treeModel->setOption(QFileSystemModel::DontWatchForChanges);
    // The same folders the file list shows, hidden ones included: a new home holds little else.
    m_treeModel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Hidden);
    m_treeModel->setReadOnly(true);
    sTreeView->setModel(m_treeModel);
    for (int c = 1; c < m_treeModel->columnCount(); ++c)
        sTreeView->hideColumn(c);
    // Each new model gives the tree a new selection model, so the connection is made again here.
    connect(sTreeView->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &now) { treeSelected(now); });
    // The old model is deleted only once the tree no longer shows it.
    delete old;
    // The root is applied again after a refresh; before loadState, m_root is empty and the model
    // keeps no root.
    if (!m_root.isEmpty()) {
        m_treeModel->setRootPath(m_root);
        sTreeView->setRootIndex(m_treeModel->index(m_root));
    }
}

void TFolderBrowser::loadState(const BackupToolState &s)
{
    // FirstSearchOver stays false during loading, so saveColumnWidths cannot overwrite the widths
    // being restored.
    FirstSearchOver = false;
    vStyleNum = qBound(0, s.vStyleNum, 3);
    Home_ShowFlg = s.homeShowFlg;
    Home_HolderPath = s.homeHolderPath;
    // A stored count of zero or less becomes 16, and the widths are padded to 17 entries.
    sColumnNum = s.sColumnNum <= 0 ? 16 : s.sColumnNum;
    sColumnWidth = s.sColumnWidth;
    while (sColumnWidth.size() < 17)
        sColumnWidth.append(80);
    // A stored tree width under 10 becomes 160.
    const int width = s.treeWidth < 10 ? 160 : s.treeWidth;
    sTreeView->setVisible(s.treeShown);
    folderTreeButton->setChecked(s.treeShown);
    m_treeWidth = width;
    // A share of 0 makes applyTreeShare work the share out again from m_treeWidth.
    m_treeShare = 0;
    Splitter->setSizes({width, qMax(100, this->width() - width)});
    applyTreeShare();
    if (QAbstractButton *b = m_styles->button(vStyleNum))
        b->setChecked(true);
    applyStyle();
    const QString home = s.homeHolderPath.trimmed();
    // The stored home is used only when it is a readable folder; otherwise the desktop or home
    // folder is used.
    setRoot(!home.isEmpty() && QFileInfo(home).isDir() && QFileInfo(home).isReadable() ? home : desktopOrHome());
    FirstSearchOver = true;
    restoreColumnWidths();
}

void TFolderBrowser::saveState(BackupToolState &s) const
{
    s.treeShown = !sTreeView->isHidden();
    // A hidden tree stores the splitter's first size, and a size under 10 is saved as 160.
    const int w = sTreeView->isHidden() ? Splitter->sizes().value(0) : sTreeView->width();
    s.treeWidth = w < 10 ? 160 : w;
    s.vStyleNum = vStyleNum;
    s.homeShowFlg = Home_ShowFlg;
    s.homeHolderPath = Home_HolderPath;
    s.sColumnNum = sColumnNum;
    s.sColumnWidth = sColumnWidth;
}

// A path that is not a folder is ignored; otherwise both root and current become that folder.
void TFolderBrowser::setRoot(const QString &folder)
{
    const QString root = cleanFolder(folder);
    if (!QFileInfo(root).isDir())
        return;
    // Raised so that clearing the tree's selection is not taken as a user's pick; folderChanged
    // lowers it again.
    SerachingFLg = true;
    m_root = root;
    m_current = root;
    m_treeModel->setRootPath(root);
    sTreeView->setRootIndex(m_treeModel->index(root));
    sTreeView->clearSelection();
    // A new root in view is shown at once: its files too, not only after the list button.
    if (isVisible())
        m_listOpen = true;
    folderChanged();
}

bool TFolderBrowser::setCurrentFolder(const QString &folder)
{
    // Returns false, with nothing changed, for an empty path, a path outside the root or a path
    // that is not a folder.
    if (folder.isEmpty())
        return false;
    const QString f = cleanFolder(folder);
    if (!inside(f, m_root) || !QFileInfo(f).isDir())
        return false;
    SerachingFLg = true;
    m_current = f;
    if (f == m_root) {
        // The root has no row of its own in the tree, so the selection is cleared instead.
        sTreeView->setCurrentIndex(QModelIndex());
        sTreeView->clearSelection();
    } else {
        const QModelIndex i = m_treeModel->index(f);
        // The tree is moved only when it does not already show f, so a pick in the tree is not set
        // back onto itself.
        if (i.isValid() && sTreeView->currentIndex() != i) {
            sTreeView->setCurrentIndex(i);
            sTreeView->scrollTo(i);
        }
    }
    folderChanged();
    return true;
}

void TFolderBrowser::folderChanged()
{
    // The order matters: the chain and list follow m_current first, and only then is the flag
    // lowered so that tree picks count again.
    showPathChain();
    if (m_listOpen)
        fillFileList();
    SerachingFLg = false;
    updateUpButton();
    restoreColumnWidths();
}

void TFolderBrowser::showPathChain()
{
    const QSignalBlocker quiet(scbPath);
    scbPath->clear();
    scbPath->addItem(Icons::icon(QStringLiteral("folder")), m_root, m_root);
    if (m_current != m_root) {
        // For example, root "/data" and current "/data/a/b" give the items "/data", "/data/a" and
        // "/data/a/b"; under root "/", "/x" gives "/" and "/x".
        const QString rest = m_current.mid(m_root == QLatin1String("/") ? 1 : m_root.size() + 1);
        QString path = m_root;
        for (const QString &part : rest.split(u'/', Qt::SkipEmptyParts)) {
            path = path == QLatin1String("/") ? path + part : path + u'/' + part;
            scbPath->addItem(Icons::icon(QStringLiteral("folder-open")), path, path);
        }
    }
    // The last item, which is the current folder, is shown.
    scbPath->setCurrentIndex(scbPath->count() - 1);
}

void TFolderBrowser::updateUpButton()
{
    btnBack->setEnabled(m_current != m_root);
}

void TFolderBrowser::treeSelected(const QModelIndex &index)
{
    // Skips moves made by code and cleared selections.
    if (SerachingFLg || !index.isValid())
        return;
    // Widths are saved before the move refills the list.
    saveColumnWidths();
    setCurrentFolder(m_treeModel->filePath(index));
}

void TFolderBrowser::fillFileList()
{
    auto *model = new QFileSystemModel(this);
    model->setOption(QFileSystemModel::DontWatchForChanges);
    model->setReadOnly(true);
    // The list shows hidden and system entries too, which the tree's filter does not.
    model->setFilter(QDir::AllEntries | QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    auto *proxy = new ListProxy(this);
    // The mask is taken once, now; later memo edits leave this list as it is until the next fill.
    m_listedMask = maskAtFilling ? maskAtFilling() : nullptr;
    proxy->admits = m_listedMask;
    proxy->setSourceModel(model);
    // setRootPath returns the source index of m_current, which limits the filter to that folder's
    // rows.
    const QModelIndex root = model->setRootPath(m_current);
    proxy->listed = root;
    for (QAbstractItemView *view : {static_cast<QAbstractItemView *>(m_iconView),
                                    static_cast<QAbstractItemView *>(m_reportView)}) {
        view->setModel(proxy);
        view->setRootIndex(proxy->mapFromSource(root));
    }
    // The old proxy and model go only after both views have moved to the new ones.
    delete m_listProxy;
    delete m_listModel;
    m_listModel = model;
    m_listProxy = proxy;
    m_listOpen = true;
    restoreColumnWidths();
    Q_EMIT fileListChanged();
}

void TFolderBrowser::emptyFileList()
{
    // The views drop the models before these are deleted.
    for (QAbstractItemView *view : {static_cast<QAbstractItemView *>(m_iconView),
                                    static_cast<QAbstractItemView *>(m_reportView)})
        view->setModel(nullptr);
    delete m_listProxy;
    delete m_listModel;
    m_listProxy = nullptr;
    m_listModel = nullptr;
    m_listedMask = nullptr;
    m_listOpen = false;
    Q_EMIT fileListChanged();
}

QModelIndex TFolderBrowser::listRootIndex() const
{
    return m_listProxy ? m_listProxy->mapFromSource(m_listModel->index(m_current)) : QModelIndex();
}

QStringList TFolderBrowser::fileListEntries() const
{
    QStringList names;
    if (!m_listProxy)
        return names;
    const QModelIndex root = listRootIndex();
    // Lists only the rows the model has read so far, since QFileSystemModel fills its rows in the
    // background.
    for (int r = 0; r < m_listProxy->rowCount(root); ++r)
        names << m_listProxy->index(r, 0, root).data(QFileSystemModel::FileNameRole).toString();
    return names;
}

QAbstractItemView *TFolderBrowser::sListView() const
{
    // Report style shows the details view; the three other styles share the icon view.
    return vStyleNum == 3 ? static_cast<QAbstractItemView *>(m_reportView) : m_iconView;
}

QString TFolderBrowser::selectedEntryPath() const
{
    if (!m_listProxy)
        return QString();
    const QModelIndexList rows = sListView()->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return QString();
    // The first selected row is mapped back to the model for its full path. The result is empty
    // when the list is closed or nothing is selected.
    return m_listModel->filePath(m_listProxy->mapToSource(rows.first())).trimmed();
}

bool TFolderBrowser::selectEntry(const QString &name)
{
    if (!m_listProxy)
        return false;
    const QModelIndex source = m_listModel->index(m_current + u'/' + name);
    const QModelIndex i = m_listProxy->mapFromSource(source);
    // Fails when the model has not read the entry yet or the mask has filtered it out.
    if (!i.isValid())
        return false;
    sListView()->setCurrentIndex(i);
    sListView()->selectionModel()->select(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    return true;
}

void TFolderBrowser::listActivated(const QModelIndex &index)
{
    if (!index.isValid() || !m_listProxy)
        return;
    const QModelIndex source = m_listProxy->mapToSource(index);
    if (m_listModel->isDir(source)) {
        setCurrentFolder(m_listModel->filePath(source));
        // Folders are opened; a file's path goes out through fileDoubleClicked.
        btnBack->setEnabled(m_current != m_root && m_current.contains(m_root));
    } else {
        Q_EMIT fileDoubleClicked(m_listModel->filePath(source).trimmed());
    }
}

void TFolderBrowser::applyStyle()
{
    const int s = vStyleNum;
    if (s == 3) {
        m_listStack->setCurrentWidget(m_reportView);
        return;
    }
    m_listStack->setCurrentWidget(m_iconView);
    const int small = style()->pixelMetric(QStyle::PM_SmallIconSize);
    const int large = style()->pixelMetric(QStyle::PM_LargeIconSize);
    if (s == 0) {
        m_iconView->setViewMode(QListView::IconMode);
        m_iconView->setIconSize(QSize(large, large));
        // Each large icon gets a cell three icons wide with room for two lines of text; for
        // example, 32-pixel icons and a 16-pixel font give 96 by 96.
        m_iconView->setGridSize(QSize(large * 3, large * 2 + fontMetrics().height() * 2));
        m_iconView->setFlow(QListView::LeftToRight);
    } else {
        m_iconView->setViewMode(QListView::ListMode);
        m_iconView->setIconSize(QSize(small, small));
        m_iconView->setGridSize(QSize());
        // Small icons run across and wrap; the list runs down in columns.
        m_iconView->setFlow(s == 1 ? QListView::LeftToRight : QListView::TopToBottom);
        m_iconView->setWrapping(true);
    }
    m_iconView->setMovement(QListView::Static);
    m_iconView->setResizeMode(QListView::Adjust);
}

void TFolderBrowser::restoreColumnWidths()
{
    // Widths apply only in report style with an open list.
    if (vStyleNum != 3 || !m_listProxy)
        return;
    const int columns = m_listProxy->columnCount();
    // All of the model's columns must be covered by sColumnNum, and there must be more than two of
    // them.
    if (columns <= 2 || sColumnNum < columns)
        return;
    for (int c = 0; c < columns && c < sColumnWidth.size(); ++c)
        m_reportView->setColumnWidth(c, sColumnWidth[c]);
}

void TFolderBrowser::saveColumnWidths()
{
    // Nothing is saved while loading, while code moves the selection, outside report style, or
    // with the list closed.
    if (!FirstSearchOver || SerachingFLg || vStyleNum != 3 || !m_listProxy)
        return;
    const int columns = m_listProxy->columnCount();
    if (columns < 3 || sColumnNum < columns)
        return;
    for (int c = 0; c < columns && c < sColumnWidth.size(); ++c)
        sColumnWidth[c] = m_reportView->columnWidth(c);
}

void TFolderBrowser::btnBrowseClick()
{
    const QString folder = Prompt::current().existingFolder(QStringLiteral("【フォルダーを選択します】"), m_current);
    // An empty answer means the choice was cancelled, and the root stays.
    if (!folder.isEmpty())
        setRoot(folder);
}

void TFolderBrowser::toggleFolderTree()
{
    if (sTreeView->isHidden()) {
        // Unless Home_ShowFlg is set, showing the tree resets the root to the desktop or home
        // folder.
        if (!Home_ShowFlg)
            setRoot(desktopOrHome());
        int w = Splitter->sizes().value(0);
        // A collapsed tree reopens at 100 pixels.
        if (w < 10)
            w = 100;
        sTreeView->show();
        Splitter->setSizes({w, qMax(100, Splitter->width() - w - Splitter->handleWidth())});
        m_treeWidth = w;
        m_treeShare = 0;
        applyTreeShare();
        folderTreeButton->setChecked(true);
    } else {
        sTreeView->hide();
        folderTreeButton->setChecked(false);
    }
}

void TFolderBrowser::btnBackClick()
{
    if (scbPath->currentIndex() > 0) {
        // An index above 0 means the current folder is below the root; its parent is opened, for
        // example "/data/a/b" goes to "/data/a".
        setCurrentFolder(QFileInfo(m_current).absolutePath());
        return;
    }
    // At the root there is no going up: it only settles its own state.
    btnBack->setEnabled(false);
}

void TFolderBrowser::ViewStyleClick(int style)
{
    // The widths of the style being left are saved before switching.
    saveColumnWidths();
    vStyleNum = qBound(0, style, 3);
    if (QAbstractButton *b = m_styles->button(vStyleNum))
        b->setChecked(true);
    applyStyle();
    restoreColumnWidths();
}

void TFolderBrowser::setHomeFolder()
{
    setRoot(m_current);
    // The current folder becomes both the root and the stored home.
    Home_HolderPath = m_root;
}

void TFolderBrowser::scbPathDblClick()
{
    // When the list is open, the tree is re-read first. The list action then runs as a click on
    // the list button would.
    if (m_listOpen)
        sTreeViewDblClick();
    if (m_listAction)
        m_listAction->trigger();
}

void TFolderBrowser::sTreeViewDblClick()
{
    const QString current = m_current;
    // A new model re-reads the folders, because the old one did not watch for changes.
    buildTreeModel();
    // The flag keeps re-selecting the current folder in the new tree from being handled as a move.
    SerachingFLg = true;
    if (current != m_root) {
        const QModelIndex i = m_treeModel->index(current);
        sTreeView->setCurrentIndex(i);
        sTreeView->scrollTo(i);
    }
    SerachingFLg = false;
}

bool TFolderBrowser::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == scbPath && event->type() == QEvent::MouseButtonDblClick) {
        scbPathDblClick();
        // Consumed, so the combo box does not also act on the double-click.
        return true;
    }
    if (watched == sTreeView->viewport() && event->type() == QEvent::MouseButtonPress) {
        // A right-click selects, as a left one does.
        auto *me = static_cast<QMouseEvent *>(event);
        if (me->button() == Qt::RightButton) {
            const QModelIndex i = sTreeView->indexAt(me->position().toPoint());
            if (i.isValid())
                sTreeView->setCurrentIndex(i);
        }
    }
    // The splitter has shared out its width by the time the list gets its size.
    if (watched == m_listStack && event->type() == QEvent::Resize)
        applyTreeShare();
    const bool listView = watched == m_iconView || watched == m_reportView;
    if (listView && event->type() == QEvent::FocusIn)
        restoreColumnWidths();
    if (listView && event->type() == QEvent::FocusOut)
        saveColumnWidths();
    if ((watched == m_iconView->viewport() || watched == m_reportView->viewport()) &&
        event->type() == QEvent::MouseButtonDblClick) {
        auto *view = watched == m_iconView->viewport() ? static_cast<QAbstractItemView *>(m_iconView)
                                                       : static_cast<QAbstractItemView *>(m_reportView);
        // A double-click on empty space restores the stored column widths.
        if (!view->indexAt(static_cast<QMouseEvent *>(event)->position().toPoint()).isValid())
            restoreColumnWidths();
    }
    return QWidget::eventFilter(watched, event);
}

void TFolderBrowser::applyTreeShare()
{
    // The share is applied only when the tree shows and the browser is visible.
    if (sTreeView->isHidden() || !isVisible())
        return;
    const QList<int> sizes = Splitter->sizes();
    const int total = sizes.value(0) + sizes.value(1);
    if (sizes.size() != 2 || total <= 0)
        return;
    // A tree a few names wide at any window size is hard to use: the stored
    // width, but two fifths of the row at least, and that share kept as the
    // window grows or shrinks.
    if (m_treeShare <= 0)
        m_treeShare = qMax(double(m_treeWidth) / total, 0.4);
    // For example, in a 1000-pixel row a stored width of 160 gives max(0.16, 0.4), so 400. A share
    // of 0.9 is capped at 0.75, giving 750, and each side keeps at least 1 pixel.
    const int tree = qBound(1, int(total * qMin(m_treeShare, 0.75)), total - 1);
    if (tree != sizes.value(0))
        Splitter->setSizes({tree, total - tree});
}
