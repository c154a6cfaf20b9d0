/*
 * Lets the user pick a mail source and a place, lists that source's folders in a checkable tree,
 * counts their messages on a background thread, and imports the checked ones. Choosing a kind
 * fills the place list (kindChosen). Choosing a place builds one Entry per folder (setLocation,
 * setMailboxes, listOutlookData). listFolders turns the entries into tree items and starts
 * counting. Counts come back as queued calls to counted, which are dropped once stopCounting has
 * bumped m_generation. start runs an ImportRun on its own stack while m_run points at it, and
 * processes events between status reports; requestStop, reject and closeEvent check m_run to stop
 * a run instead of closing.
 */
#include "ImportDialog.h"

#include "PstFile.h"
#include "Prompt.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Item data role holding the index into m_entries. An item without it is only a group made as a
// parent, and listFolders relies on that difference.
constexpr int kEntryRole = Qt::UserRole + 1;
// Lines of each kind of problem the reasons list shows; the command line lists them all.
constexpr int kReasonLines = 1000;

QString kindCaption(ImportDialog::Kind k)
{
    switch (k) {
    case ImportDialog::Kind::OutlookData: return QStringLiteral("Outlook データファイル (.pst / .ost)");
    case ImportDialog::Kind::Thunderbird: return QStringLiteral("Thunderbird プロファイル");
    case ImportDialog::Kind::Maildir: return QStringLiteral("Maildir");
    case ImportDialog::Kind::Mbox: return QStringLiteral("mbox ファイル");
    case ImportDialog::Kind::Imap: return QStringLiteral("IMAP アカウント");
    }
    // Reached only for a value outside the enum; gives an empty caption.
    return {};
}

} // namespace

ImportDialog::ImportDialog(Store store, std::function<void()> openImap, QWidget *parent)
    : QDialog(parent), m_store(std::move(store)), m_openImap(std::move(openImap))
{
    setWindowTitle(QStringLiteral("メールの取り込み"));
    setObjectName(QStringLiteral("ImportDialog"));
    // The home folder is where Thunderbird profiles and Maildirs are searched for, and where
    // browsing starts when no place is chosen.
    if (m_store.home.isEmpty())
        m_store.home = QDir::homePath();

    m_kind = new QComboBox;
    m_kind->setObjectName(QStringLiteral("ImportSourceKind"));
    // kind() casts the combo's index straight to Kind, so this order must match the enum's values.
    for (Kind k : {Kind::OutlookData, Kind::Thunderbird, Kind::Maildir, Kind::Mbox, Kind::Imap})
        m_kind->addItem(kindCaption(k));
    m_location = new QComboBox;
    m_location->setObjectName(QStringLiteral("ImportLocation"));
    m_location->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_location->setMinimumContentsLength(30);
    m_browse = new QPushButton(QStringLiteral("参照..."));
    m_browse->setObjectName(QStringLiteral("ImportBrowse"));
    auto *placeRow = new QHBoxLayout;
    placeRow->addWidget(m_location, 1);
    placeRow->addWidget(m_browse);
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("取り込み元"), m_kind);
    form->addRow(QStringLiteral("場所"), placeRow);

    m_note = new QLabel;
    m_note->setObjectName(QStringLiteral("ImportNote"));
    m_note->setTextFormat(Qt::PlainText);   // names and reasons from outside
    m_note->setWordWrap(true);
    m_tree = new QTreeWidget;
    m_tree->setObjectName(QStringLiteral("ImportFolderTree"));
    m_tree->setHeaderLabels({QStringLiteral("フォルダ"), QStringLiteral("件数")});
    m_tree->header()->setStretchLastSection(false);
    m_tree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_tree->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);

    m_progress = new QProgressBar;
    m_progress->setObjectName(QStringLiteral("ImportProgress"));
    m_progress->setRange(0, 1000);
    m_progress->setValue(0);
    m_progress->setTextVisible(false);   // the line below says it in words
    m_progressText = new QLabel;
    m_progressText->setObjectName(QStringLiteral("ImportProgressText"));
    m_progressText->setTextFormat(Qt::PlainText);
    m_summary = new QLabel;
    m_summary->setObjectName(QStringLiteral("ImportSummary"));
    m_summary->setTextFormat(Qt::PlainText);
    m_summary->setWordWrap(true);
    m_reasonsButton = new QPushButton(QStringLiteral("理由を表示"));
    m_reasonsButton->setObjectName(QStringLiteral("ImportReasonsButton"));
    m_reasonsButton->setEnabled(false);
    m_reasons = new QPlainTextEdit;
    m_reasons->setObjectName(QStringLiteral("ImportReasons"));
    m_reasons->setReadOnly(true);
    m_reasons->setVisible(false);
    // One button both shows and hides the reasons pane, and its caption follows the pane's
    // visibility.
    connect(m_reasonsButton, &QPushButton::clicked, this, [this] {
        m_reasons->setVisible(!m_reasons->isVisible());
        m_reasonsButton->setText(m_reasons->isVisible() ? QStringLiteral("理由を隠す") : QStringLiteral("理由を表示"));
    });
    auto *summaryRow = new QHBoxLayout;
    summaryRow->addWidget(m_summary, 1);
    summaryRow->addWidget(m_reasonsButton, 0, Qt::AlignTop);

    m_start = new QPushButton(QStringLiteral("取り込み開始"));
    m_start->setObjectName(QStringLiteral("ImportStart"));
    m_stop = new QPushButton(QStringLiteral("中止"));
    m_stop->setObjectName(QStringLiteral("ImportStop"));
    m_stop->setEnabled(false);
    m_close = new QPushButton(QStringLiteral("閉じる"));
    m_close->setObjectName(QStringLiteral("ImportClose"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_start);
    buttons->addWidget(m_stop);
    buttons->addWidget(m_close);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_note);
    layout->addWidget(m_tree, 3);
    layout->addWidget(m_progress);
    layout->addWidget(m_progressText);
    layout->addLayout(summaryRow);
    layout->addWidget(m_reasons, 2);
    layout->addLayout(buttons);

    connect(m_kind, &QComboBox::currentIndexChanged, this, &ImportDialog::kindChosen);
    connect(m_location, &QComboBox::activated, this, &ImportDialog::locationChosen);
    connect(m_browse, &QPushButton::clicked, this, &ImportDialog::browse);
    connect(m_start, &QPushButton::clicked, this, [this] { start(); });
    connect(m_stop, &QPushButton::clicked, this, &ImportDialog::requestStop);
    connect(m_close, &QPushButton::clicked, this, &ImportDialog::reject);
    {
        // Blocked so that setting the first kind does not run kindChosen, which would scan the
        // home folder. Whether that scan happens is decided only by lookAround, below.
        const QSignalBlocker block(m_kind);
        m_kind->setCurrentIndex(int(Kind::Thunderbird));
    }
    // Remembered so that picking IMAP can put the combo back on this kind.
    m_lastKind = int(Kind::Thunderbird);
    if (m_store.lookAround)
        kindChosen();
}

ImportDialog::~ImportDialog()
{
    // The counting thread holds a raw pointer to this dialog, so it must be joined before any
    // member goes away.
    stopCounting();
}

ImportDialog::Kind ImportDialog::kind() const
{
    return Kind(m_kind->currentIndex());
}

void ImportDialog::setKind(Kind k)
{
    // Choosing the kind already shown emits no currentIndexChanged, so the lists are refreshed by
    // calling kindChosen directly.
    if (m_kind->currentIndex() == int(k))
        kindChosen();
    else
        m_kind->setCurrentIndex(int(k));
}

QStringList ImportDialog::locations() const
{
    QStringList out;
    for (int i = 0; i < m_location->count(); ++i)
        out << m_location->itemData(i).toString();
    return out;
}

void ImportDialog::kindChosen()
{
    // While a run is going, the listing the run reads from must not be replaced.
    if (m_run)
        return;
    const Kind k = kind();
    if (k == Kind::Imap) {
        // The account's own dialog; this one stays on the kind it showed.
        {
            const QSignalBlocker block(m_kind);
            // Blocked so that reverting the combo does not re-enter kindChosen.
            m_kind->setCurrentIndex(m_lastKind);
        }
        if (m_openImap)
            m_openImap();
        return;
    }
    m_lastKind = int(k);
    m_location->clear();
    m_note->clear();
    // Empties the tree and stops counting the old listing before the new places are found.
    listFolders({});
    if (k == Kind::Thunderbird) {
        for (const MailSources::Profile &p : MailSources::thunderbirdProfilesUnder(m_store.home))
            m_location->addItem(p.name + QStringLiteral(" — ") + p.path, p.path);
        if (m_location->count() == 0)
            m_note->setText(QStringLiteral("Thunderbird のプロファイルが見つかりません。「参照...」でプロファイルのフォルダを選んでください。"));
    } else if (k == Kind::Maildir) {
        for (const QString &root : MailSources::maildirRoots(m_store.home))
            m_location->addItem(root, root);
        if (m_location->count() == 0)
            m_note->setText(QStringLiteral("Maildir が見つかりません。「参照...」でフォルダを選んでください。"));
    } else if (k == Kind::OutlookData) {
        m_note->setText(QStringLiteral("「参照...」で Outlook のデータファイル (.pst / .ost) を選んでください。"));
    } else {
        m_note->setText(QStringLiteral("「参照...」で mbox ファイルを選んでください。"));
    }
    // The first place found is picked at once, which lists its folders without a click.
    if (m_location->count() > 0) {
        m_location->setCurrentIndex(0);
        locationChosen();
    }
}

void ImportDialog::locationChosen()
{
    // The item's data is the path. For Thunderbird the shown text is "name — path", so the text
    // cannot be used here.
    const QString path = m_location->currentData().toString();
    if (!path.isEmpty())
        setLocation(path);
}

void ImportDialog::browse()
{
    Prompt &prompt = Prompt::current();
    const QString from = m_location->currentData().toString();
    switch (kind()) {
    case Kind::OutlookData: {
        const QStringList f = prompt.openFileNames(QStringLiteral("Outlook データファイル"), from,
                                                   {QStringLiteral("Outlook データファイル (*.pst *.ost)"),
                                                    QStringLiteral("全てのファイル(*)")},
                                                   nullptr, false);
        // Only the first file chosen is used.
        if (!f.isEmpty())
            setLocation(f.first());
        break;
    }
    case Kind::Mbox: {
        const QStringList f = prompt.openFileNames(QStringLiteral("mbox ファイル"), from,
                                                   {QStringLiteral("メールボックス (mbox) (*.mbox *)")}, nullptr, true);
        if (!f.isEmpty())
            setMailboxes(f);
        break;
    }
    case Kind::Thunderbird:
    case Kind::Maildir: {
        // Starts from the current place, or from home when none is chosen.
        const QString f = prompt.existingFolder(kind() == Kind::Thunderbird ? QStringLiteral("Thunderbird のプロファイル")
                                                                              : QStringLiteral("Maildir のフォルダ"),
                                                from.isEmpty() ? m_store.home : from);
        if (!f.isEmpty())
            setLocation(f);
        break;
    }
    // IMAP is never left as the current kind (kindChosen reverts it), so there is nothing to
    // browse.
    case Kind::Imap: break;
    }
}

void ImportDialog::setLocation(const QString &path)
{
    if (m_run)
        return;
    const Kind k = kind();
    // mbox files replace the whole place list, so they take their own path.
    if (k == Kind::Mbox) {
        setMailboxes({path});
        return;
    }
    // A path already in the list is reselected, not added twice. setCurrentIndex does not emit
    // activated, so locationChosen is not re-entered.
    int at = m_location->findData(path);
    if (at < 0) {
        m_location->addItem(path, path);
        at = m_location->count() - 1;
    }
    m_location->setCurrentIndex(at);
    m_note->clear();
    if (k == Kind::OutlookData) {
        listOutlookData(path);
        return;
    }
    // A count of -1 means not counted yet; startCounting picks such entries up.
    QList<Entry> entries;
    const QList<MailSources::Folder> folders =
        k == Kind::Thunderbird ? MailSources::profileFolders(path) : MailSources::maildirFolders(path);
    for (const MailSources::Folder &f : folders)
        entries << Entry{f.names, f, {}, -1, {}, nullptr};
    if (entries.isEmpty())
        m_note->setText(k == Kind::Thunderbird ? QStringLiteral("このプロファイルにメールのフォルダが見つかりません: ") + path
                                               : QStringLiteral("このフォルダに Maildir が見つかりません: ") + path);
    listFolders(entries);
}

void ImportDialog::setMailboxes(const QStringList &files)
{
    if (m_run)
        return;
    // Switched with signals blocked so kindChosen does not clear the files about to be listed.
    if (kind() != Kind::Mbox) {
        const QSignalBlocker block(m_kind);
        m_kind->setCurrentIndex(int(Kind::Mbox));
        m_lastKind = int(Kind::Mbox);
    }
    m_location->clear();
    m_note->clear();
    QList<Entry> entries;
    for (const QString &f : files) {
        m_location->addItem(f, f);
        // Each file becomes one top-level folder named by its file name. Two files with the same
        // name each get their own row (see listFolders).
        entries << Entry{{QFileInfo(f).fileName()}, {MailSources::Folder::Kind::Mbox, {QFileInfo(f).fileName()}, f}, {}, -1, {}, nullptr};
    }
    listFolders(entries);
}

void ImportDialog::listOutlookData(const QString &path)
{
    QString why;
    std::unique_ptr<PstFile> pst = PstFile::open(QFile::encodeName(path), &why);
    // On failure the note, the emptied tree and an error message all say why.
    if (!pst) {
        const QString text = QStringLiteral("Outlook データファイルを読めません: ") + QFileInfo(path).fileName() +
                             (why.isEmpty() ? QString() : QStringLiteral("\n") + why);
        m_note->setText(text);
        listFolders({});
        Prompt::current().message(text, Prompt::Kind::Error);
        return;
    }
    // Kept for start, which builds a single source from this file and the checked folders' paths.
    m_outlookFile = path;
    QList<Entry> entries;
    for (const PstFile::Folder &f : pst->folders())
        entries << Entry{f.path, {}, f.path, f.mails, {}, nullptr};
    listFolders(entries);
}

void ImportDialog::listFolders(QList<Entry> entries)
{
    // Stopping first also bumps the generation, so counts still queued for the old entries cannot
    // land on the new indexes.
    stopCounting();
    m_tree->clear();
    m_entries = std::move(entries);
    for (int i = 0; i < m_entries.size(); ++i) {
        Entry &e = m_entries[i];
        QTreeWidgetItem *parent = nullptr;
        // Parents first: a group for an account or a folder not listed itself.
        for (int depth = 0; depth < e.names.size(); ++depth) {
            QTreeWidgetItem *found = nullptr;
            const int n = parent ? parent->childCount() : m_tree->topLevelItemCount();
            for (int c = 0; c < n && !found; ++c) {
                QTreeWidgetItem *it = parent ? parent->child(c) : m_tree->topLevelItem(c);
                if (it->text(0) == e.names[depth])
                    found = it;
            }
            const bool last = depth == e.names.size() - 1;
            // A new row is made when no sibling has this name, or when the last name matches a row
            // that is already a folder. That way duplicate names get separate rows, while a group
            // made earlier is reused. Only groups are auto-tristate, so their check follows their
            // children.
            if (!found || (last && found->data(0, kEntryRole).isValid())) {
                found = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_tree);
                found->setText(0, e.names[depth]);
                found->setFlags(found->flags() | Qt::ItemIsUserCheckable | (last ? Qt::ItemFlags() : Qt::ItemIsAutoTristate));
                found->setCheckState(0, Qt::Checked);
                found->setExpanded(true);
            }
            parent = found;
        }
        // An entry with no names gets no item, so it can never be checked or shown.
        if (!parent)
            continue;
        // A group made earlier for this folder's children becomes the folder.
        parent->setFlags((parent->flags() & ~Qt::ItemIsAutoTristate) | Qt::ItemIsUserCheckable);
        parent->setCheckState(0, Qt::Checked);
        parent->setData(0, kEntryRole, i);
        parent->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        e.item = parent;
        // Counts not yet known read as "counting" until counted fills them in.
        parent->setText(1, e.count >= 0 ? ImportRun::number(e.count) : QStringLiteral("数えています…"));
    }
    m_tree->resizeColumnToContents(1);
    m_start->setEnabled(!m_entries.isEmpty());
    startCounting();
}

void ImportDialog::startCounting()
{
    // Only entries whose count is unknown and that are not from an Outlook data file need the
    // thread.
    QList<QPair<int, MailSources::Folder>> work;
    for (int i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].count < 0 && m_entries[i].pstFolder.isEmpty())
            work << qMakePair(i, m_entries[i].folder);
    if (work.isEmpty())
        return;
    const quint64 generation = ++m_generation;
    // Shared so the thread keeps the flag alive even after m_countStop is reset.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    m_countStop = stop;
    ImportDialog *self = this;   // alive while this thread runs: the destructor joins it
    m_counter = std::thread([self, stop, work, generation] {
        for (const auto &[index, folder] : work) {
            if (stop->load())
                return;
            QString why;
            // The stop flag is handed on so a long folder can be broken off mid-count. A negative
            // n comes with a reason and is shown as unreadable.
            const int n = MailSources::count(folder, &why, stop.get());
            if (stop->load())
                return;
            // Queued to the dialog's thread; dropped if the dialog is gone by then.
            QMetaObject::invokeMethod(
                self, [self, generation, index = index, n, why] { self->counted(generation, index, n, why); },
                Qt::QueuedConnection);
        }
    });
}

void ImportDialog::stopCounting()
{
    // Asks the thread to stop, then waits for it. After this no new counts are queued, and the
    // generation bump drops those already queued.
    if (m_countStop)
        m_countStop->store(true);
    if (m_counter.joinable())
        m_counter.join();
    m_countStop.reset();
    ++m_generation;   // counts still queued are of a listing gone
}

void ImportDialog::counted(quint64 generation, int index, int n, const QString &why)
{
    // Stale generations and out-of-range indexes are ignored.
    if (generation != m_generation || index < 0 || index >= m_entries.size())
        return;
    Entry &e = m_entries[index];
    e.count = n;
    e.countFailure = why;
    if (e.item) {
        e.item->setText(1, n >= 0 ? ImportRun::number(n) : QStringLiteral("読めません"));
        e.item->setToolTip(1, why);
    }
    // A run started before all counts were known has total -1. Each new count retries until every
    // checked folder is counted or failed, and then the bar gets its total.
    if (m_run && m_run->total < 0) {
        QList<int> checked;
        for (int i = 0; i < m_entries.size(); ++i)
            if (m_entries[i].item && m_entries[i].item->checkState(0) == Qt::Checked)
                checked << i;
        m_run->total = checkedTotal(checked);
    }
}

bool ImportDialog::countsDone() const
{
    // True once every entry has a count or a failure reason.
    return std::all_of(m_entries.begin(), m_entries.end(), [](const Entry &e) { return e.count >= 0 || !e.countFailure.isEmpty(); });
}

QTreeWidgetItem *ImportDialog::folderItem(const QStringList &names) const
{
    // The first entry with these names wins; duplicate names are possible.
    for (const Entry &e : m_entries)
        if (e.names == names)
            return e.item;
    return nullptr;
}

// Example: checked counts 10, a failed folder (-1 with a reason) and 5 give 15. Any checked folder
// still being counted makes the result -1.
int ImportDialog::checkedTotal(const QList<int> &checked) const
{
    int total = 0;
    for (int i : checked) {
        // A folder that cannot be read holds nothing to take in (the run says why).
        if (m_entries[i].count < 0 && m_entries[i].countFailure.isEmpty())
            return -1;
        total += std::max(0, m_entries[i].count);
    }
    return total;
}

MailImport::Summary ImportDialog::start()
{
    // start is public and events are processed during a run, so a second call returns an empty
    // summary instead of nesting.
    if (m_run)
        return {};
    QList<int> checked;
    for (int i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].item && m_entries[i].item->checkState(0) == Qt::Checked)
            checked << i;
    if (checked.isEmpty()) {
        Prompt::current().message(QStringLiteral("取り込むフォルダにチェックを付けてください"), Prompt::Kind::Warning);
        return {};
    }
    QList<ImportSource> sources;
    // A listing comes from a single source kind, so if the first checked entry is an Outlook
    // folder, all of them are: they go as one source for the file.
    if (!checked.isEmpty() && !m_entries[checked.first()].pstFolder.isEmpty()) {
        ImportSource pst{ImportSource::Kind::OutlookData, m_outlookFile, QFile::encodeName(m_outlookFile), {}};
        for (int i : checked)
            pst.folders << m_entries[i].pstFolder;
        sources << pst;
    } else {
        for (int i : checked)
            sources += m_entries[i].folder.sources();
    }
    // The run lives on this stack. m_run points at it only until run() returns and is cleared
    // before start returns.
    ImportRun run(m_store.connection, *m_store.params, m_store.workFolder);
    run.total = checkedTotal(checked);
    m_run = &run;
    m_stopRequested = false;
    setBusy(true);
    m_summary->clear();
    m_reasons->clear();
    m_reasons->setVisible(false);
    m_reasonsButton->setEnabled(false);
    m_progress->setValue(0);
    m_progressText->setText(QStringLiteral("取り込みを始めます…"));
    QElapsedTimer drawn;
    drawn.start();
    // Captures drawn and this by reference; both outlive the call to run.
    run.onStatus = [&](const ImportRun::Status &s) {
        // Drawn and 中止 heard a few times a second; the run itself goes on meanwhile.
        if (drawn.elapsed() < 100)
            return;
        drawn.restart();
        showStatus(s);
        // The only place events are handled during a run. Here 中止, Esc, queued counts and repaints
        // get through.
        QCoreApplication::processEvents();
    };
    // Blocks until the run ends or is stopped.
    const MailImport::Summary s = run.run(sources);
    ImportRun::Status last;
    last.messages = s.messages();
    // With counts never completed, the final line uses the messages taken in as the total.
    last.total = run.total >= 0 ? run.total : s.messages();
    last.remaining = 0;
    showStatus(last);
    // A stopped run leaves the bar where its last status put it.
    if (!s.interrupted)
        m_progress->setValue(1000);
    m_progressText->setText(s.interrupted ? QStringLiteral("中止しました (%1 件)").arg(ImportRun::number(s.messages()))
                                          : QStringLiteral("完了しました (%1 件、%2 秒)")
                                                .arg(ImportRun::number(s.messages()))
                                                .arg(QString::number(s.seconds, 'f', 1)));
    showSummary(s);
    m_run = nullptr;
    setBusy(false);
    return s;
}

void ImportDialog::requestStop()
{
    if (!m_run)
        return;
    // requestStop does nothing outside a run, so the flag is set only while run() is executing.
    m_stopRequested = true;
    m_run->requestStop();
    // Disabled so repeated clicks only ask once.
    m_stop->setEnabled(false);
    m_progressText->setText(QStringLiteral("中止しています…"));
}

void ImportDialog::setBusy(bool busy)
{
    m_kind->setEnabled(!busy);
    m_location->setEnabled(!busy);
    m_browse->setEnabled(!busy);
    m_tree->setEnabled(!busy);
    // Start needs something listed, even when not busy.
    m_start->setEnabled(!busy && !m_entries.isEmpty());
    m_close->setEnabled(!busy);
    m_stop->setEnabled(busy);
}

void ImportDialog::showStatus(const ImportRun::Status &s)
{
    // permille matches the 0–1000 range set in the constructor.
    m_progress->setValue(s.permille());
    m_progressText->setText(ImportRun::progressText(s));
}

void ImportDialog::showSummary(const MailImport::Summary &s)
{
    m_summary->setText(ImportRun::countsText(s));
    // Capped per kind of problem so the pane stays short.
    const QString reasons = ImportRun::reasonsText(s, kReasonLines);
    m_reasons->setPlainText(reasons);
    m_reasonsButton->setEnabled(!reasons.isEmpty());
}

QString ImportDialog::noteText() const
{
    return m_note->text();
}

QString ImportDialog::progressText() const
{
    return m_progressText->text();
}

QString ImportDialog::summaryText() const
{
    return m_summary->text();
}

QString ImportDialog::reasonsText() const
{
    return m_reasons->toPlainText();
}

void ImportDialog::reject()
{
    // Esc and the window's close stop a run; the dialog stays to show what came of it.
    if (m_run) {
        requestStop();
        return;
    }
    QDialog::reject();
}

void ImportDialog::closeEvent(QCloseEvent *e)
{
    // A close from the title bar is refused during a run and stops it instead, as reject does.
    if (m_run) {
        requestStop();
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}
