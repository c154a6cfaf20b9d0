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
        if (!u.isLocalFile() || !fi.isFile())
            return {};
        files << fi.absoluteFilePath();
    }
    return files;
}

} // namespace

AttachmentPanel::AttachmentPanel(AttachmentList &attachments, std::unique_ptr<TFileAssociationDetails> &details,
                                 const bool &dropEnabled, QWidget *parent)
    : QWidget(parent), Attachments(attachments), FFileDetails(details), DropFileTarget1Enabled(dropEnabled)
{
    setObjectName(QStringLiteral("Panel22"));
    auto *al = new QVBoxLayout(this);
    al->setContentsMargins(2, 2, 2, 2);
    Panel13 = new QWidget(this);
    Panel13->setObjectName(QStringLiteral("Panel13"));
    auto *ah = new QHBoxLayout(Panel13);
    ah->setContentsMargins(0, 0, 0, 0);
    ah->addWidget(new QLabel(QStringLiteral("【添付リスト】"), Panel13));
    ah->addStretch(1);
    Button21 = button(Panel13, "Button21", QStringLiteral("添付読込"));
    Button25 = button(Panel13, "Button25", QStringLiteral("Del"));
    for (QPushButton *b : {Button21, Button25}) {
        compact(b);
        ah->addWidget(b);
    }
    al->addWidget(Panel13);
    ListView3 = new QListWidget(this);
    ListView3->setObjectName(QStringLiteral("ListView3"));
    ListView3->setViewMode(QListView::IconMode);
    ListView3->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListView3->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView3->setMovement(QListView::Static);
    ListView3->setResizeMode(QListView::Adjust);
    ListView3->setWordWrap(true);
    al->addWidget(ListView3, 1);
    // The drop lands on the panel, whatever part of it is under the pointer.
    setAcceptDrops(true);
    installEventFilter(this);
    ListView3->setAcceptDrops(false);
    ListView3->viewport()->setAcceptDrops(false);
}

void AttachmentPanel::Button21Click()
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
    Attachments.add(files.first());
    RefreshAttachList();
}

void AttachmentPanel::DropFileTarget1Drop(const QStringList &paths)
{
    if (!DropFileTarget1Enabled)
        return;
    for (const QString &p : paths)
        Attachments.add(p);
    RefreshAttachList();
}

void AttachmentPanel::RefreshAttachList()
{
    ListView3->clear();
    FFileDetails = std::make_unique<TFileAssociationDetails>(logicalDpiX());
    for (const AttachmentList::File &f : Attachments.files())
        FFileDetails->AddFile(f.fileName);
    FFileDetails->GetFileIconsAndDescriptions();
    ListView3->setIconSize(FFileDetails->iconSize);
    const auto &files = Attachments.files();
    for (int i = 0; i < files.size(); ++i) {
        auto *item = new QListWidgetItem(FFileDetails->Images.value(i), files[i].fileName, ListView3);
        item->setData(Qt::UserRole, files[i].path);
        item->setToolTip(files[i].path);
    }
}

void AttachmentPanel::Button25Click()
{
    const QList<QListWidgetItem *> sel = ListView3->selectedItems();
    if (sel.isEmpty())
        return;
    Button25->setEnabled(false);
    QList<int> rows;
    for (QListWidgetItem *i : sel)
        rows << ListView3->row(i);
    Attachments.removeAt(rows);
    RefreshAttachList();
    Button25->setEnabled(true);
}

bool AttachmentPanel::eventFilter(QObject *watched, QEvent *e)
{
    if (watched != this)
        return QWidget::eventFilter(watched, e);
    switch (e->type()) {
    case QEvent::DragEnter: {
        auto *d = static_cast<QDragEnterEvent *>(e);
        if (DropFileTarget1Enabled && (d->possibleActions() & (Qt::CopyAction | Qt::LinkAction)) &&
            !droppedFiles(d->mimeData()).isEmpty()) {
            if (!(d->proposedAction() & (Qt::CopyAction | Qt::LinkAction)))
                d->setDropAction(Qt::CopyAction);
            d->accept();
        } else {
            d->ignore();
        }
        return true;
    }
    case QEvent::DragMove:
        static_cast<QDragMoveEvent *>(e)->accept();
        return true;
    case QEvent::Drop: {
        auto *d = static_cast<QDropEvent *>(e);
        const QStringList files = droppedFiles(d->mimeData());
        if (!DropFileTarget1Enabled || files.isEmpty()) {
            d->ignore();
            return true;
        }
        // Copied or linked: the source file stays where it is.
        d->setDropAction(d->possibleActions() & Qt::CopyAction ? Qt::CopyAction : Qt::LinkAction);
        d->accept();
        DropFileTarget1Drop(files);
        return true;
    }
    default:
        return QWidget::eventFilter(watched, e);
    }
}
