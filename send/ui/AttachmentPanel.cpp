/*
 * Shows the attachment list as an icon grid, rebuilt from AttachmentList after each change. Icons
 * and descriptions come from a TFileAssociationDetails object that is made again on each rebuild
 * and stored in FFileDetails, a pointer the caller owns. Files come from the open dialog or from
 * drops. Drops are handled by an event filter on the panel itself, and the caller's
 * attachmentDropEnabled flag is read by reference at each event, so it can change at any time. Del
 * removes every selected item at once.
 */
#include "AttachmentPanel.h"

#include "AttachmentList.h"
#include "MailSenderWidgets.h"
#include "Prompt.h"
#include "TFileAssociationDetails.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

using namespace MailSenderWidgets;

namespace {

// Regular local files of a drop; nothing when anything else (a folder) is in it.
QStringList droppedFiles(const QMimeData *mime)
{
    QStringList files;
    if (!mime || !mime->hasUrls())
        return files;
    for (const QUrl &u : mime->urls()) {
        const QFileInfo fi(u.toLocalFile());
        // One non-local or non-regular entry, such as a folder, refuses the whole drop: two files
        // and a folder give an empty list.
        if (!u.isLocalFile() || !fi.isFile())
            return {};
        files << fi.absoluteFilePath();
    }
    return files;
}

} // namespace

AttachmentPanel::AttachmentPanel(AttachmentList &attachments, std::unique_ptr<TFileAssociationDetails> &details,
                                 const bool &dropEnabled, QWidget *parent)
    : QWidget(parent), Attachments(attachments), FFileDetails(details), attachmentDropEnabled(dropEnabled)
{
    setObjectName(QStringLiteral("Panel22"));
    auto *al = new QVBoxLayout(this);
    al->setContentsMargins(2, 2, 2, 2);
    attachmentHeader = new QWidget(this);
    attachmentHeader->setObjectName(QStringLiteral("Panel13"));
    auto *ah = new QHBoxLayout(attachmentHeader);
    ah->setContentsMargins(0, 0, 0, 0);
    ah->addWidget(new QLabel(QStringLiteral("【添付リスト】"), attachmentHeader));
    ah->addStretch(1);
    addAttachmentsButton = button(attachmentHeader, "Button21", QStringLiteral("添付読込"));
    deleteAttachmentButton = button(attachmentHeader, "Button25", QStringLiteral("Del"));
    for (QPushButton *b : {addAttachmentsButton, deleteAttachmentButton}) {
        compact(b);
        ah->addWidget(b);
    }
    al->addWidget(attachmentHeader);
    attachmentList = new QListWidget(this);
    attachmentList->setObjectName(QStringLiteral("ListView3"));
    // Icons sit in a fixed grid that reflows when the panel is resized, with file names wrapped
    // under them.
    attachmentList->setViewMode(QListView::IconMode);
    attachmentList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    attachmentList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    attachmentList->setMovement(QListView::Static);
    attachmentList->setResizeMode(QListView::Adjust);
    attachmentList->setWordWrap(true);
    al->addWidget(attachmentList, 1);
    // The drop lands on the panel, whatever part of it is under the pointer.
    setAcceptDrops(true);
    installEventFilter(this);
    // With the list and its viewport refusing drops, drag events go up to the panel, where
    // eventFilter() takes them.
    attachmentList->setAcceptDrops(false);
    attachmentList->viewport()->setAcceptDrops(false);
}

void AttachmentPanel::addAttachments()
{
    int filter = 0;
    const QStringList files = Prompt::current().openFileNames(
        QString(), QString(),
        {QStringLiteral("pdfファイル (*.pdf)"), QStringLiteral("Excelファイル (*.xlsx)"),
         QStringLiteral("Wordファイル (*.docx)"), QStringLiteral("テキストファイル(*.txt)"),
         QStringLiteral("全てのファイル(*)")},
        &filter, false);
    if (files.isEmpty())
        return;
    // Only the first returned path is added.
    Attachments.add(files.first());
    RefreshAttachList();
}

void AttachmentPanel::takeDroppedAttachments(const QStringList &paths)
{
    // While drops are off, nothing is added even when paths are given.
    if (!attachmentDropEnabled)
        return;
    for (const QString &p : paths)
        Attachments.add(p);
    RefreshAttachList();
}

void AttachmentPanel::RefreshAttachList()
{
    attachmentList->clear();
    // A new details object at the panel's logical DPI. The old one, and its images, go when the
    // pointer is replaced.
    FFileDetails = std::make_unique<TFileAssociationDetails>(logicalDpiX());
    // Files are added in list order, so Images[i] belongs to files()[i]. value(i) gives an empty
    // icon when there is none.
    for (const AttachmentList::File &f : Attachments.files())
        FFileDetails->AddFile(f.fileName);
    FFileDetails->GetFileIconsAndDescriptions();
    attachmentList->setIconSize(FFileDetails->iconSize);
    const auto &files = Attachments.files();
    for (int i = 0; i < files.size(); ++i) {
        auto *item = new QListWidgetItem(FFileDetails->Images.value(i), files[i].fileName, attachmentList);
        // The label shows the file name; the full path is kept in the item's data and its tooltip.
        item->setData(Qt::UserRole, files[i].path);
        item->setToolTip(files[i].path);
    }
}

void AttachmentPanel::removeAttachment()
{
    const QList<QListWidgetItem *> sel = attachmentList->selectedItems();
    if (sel.isEmpty())
        return;
    deleteAttachmentButton->setEnabled(false);
    QList<int> rows;
    // All rows are collected before removeAt(), so each index refers to the list as it was before
    // any removal, for example rows 0 and 2 of three.
    for (QListWidgetItem *i : sel)
        rows << attachmentList->row(i);
    Attachments.removeAt(rows);
    RefreshAttachList();
    deleteAttachmentButton->setEnabled(true);
}

bool AttachmentPanel::eventFilter(QObject *watched, QEvent *e)
{
    if (watched != this)
        return QWidget::eventFilter(watched, e);
    switch (e->type()) {
    case QEvent::DragEnter: {
        auto *d = static_cast<QDragEnterEvent *>(e);
        // Accepted only while drops are enabled, the source allows copy or link, and every dropped
        // item is a regular local file.
        if (attachmentDropEnabled && (d->possibleActions() & (Qt::CopyAction | Qt::LinkAction)) &&
            !droppedFiles(d->mimeData()).isEmpty()) {
            // A proposed move becomes a copy.
            if (!(d->proposedAction() & (Qt::CopyAction | Qt::LinkAction)))
                d->setDropAction(Qt::CopyAction);
            d->accept();
        } else {
            d->ignore();
        }
        // Returning true keeps QWidget's own drag handling away from these events.
        return true;
    }
    case QEvent::DragMove:
        // Every move is accepted; the Drop case checks the files and the flag again.
        static_cast<QDragMoveEvent *>(e)->accept();
        return true;
    case QEvent::Drop: {
        auto *d = static_cast<QDropEvent *>(e);
        const QStringList files = droppedFiles(d->mimeData());
        if (!attachmentDropEnabled || files.isEmpty()) {
            d->ignore();
            return true;
        }
        // Copied or linked: the source file stays where it is.
        d->setDropAction(d->possibleActions() & Qt::CopyAction ? Qt::CopyAction : Qt::LinkAction);
        d->accept();
        takeDroppedAttachments(files);
        return true;
    }
    default:
        return QWidget::eventFilter(watched, e);
    }
}
