// The bulk-mail view's narrow panels: buttons give way as their panel
// narrows, by thresholds scaled with the screen.
#include "TMailSenderView.h"

#include <QBoxLayout>
#include <QPushButton>
#include <QSplitter>
#include <QToolButton>
#include <cmath>

namespace {
int threshold(double scale, int value)
{
    return int(std::trunc(scale * value));
}
} // namespace

void TMailSenderView::setButtonIconSize(int edge)
{
    passwordEyeButton->setIconSize(QSize(edge, edge));
}

namespace {
// The width a header row asks for with every one of its widgets shown.
int wholeRowWidth(QWidget *row)
{
    auto *l = qobject_cast<QBoxLayout *>(row->layout());
    if (!l)
        return row->sizeHint().width();
    int width = l->contentsMargins().left() + l->contentsMargins().right();
    int items = 0;
    for (int i = 0; i < l->count(); ++i)
        if (QWidget *w = l->itemAt(i)->widget()) {
            width += w->sizeHint().expandedTo(w->minimumSize()).boundedTo(w->maximumSize()).width();
            ++items;
        }
    return width + qMax(0, items - 1) * qMax(0, l->spacing());
}
} // namespace

void TMailSenderView::fitListHeaders()
{
    const QList<int> sizes = ListSplit->sizes();
    if (sizes.size() != 2)
        return;
    const int total = sizes[0] + sizes[1];
    // The panels' own margins around their header rows.
    const int listNeed = wholeRowWidth(addressListHeader) + (ListSplit->widget(0)->width() - addressListHeader->width());
    const int attachNeed = qMax(attachmentPanel->minimumWidth(), wholeRowWidth(attachmentHeader) + (attachmentPanel->width() - attachmentHeader->width()));
    // Only a list too narrow for its header is widened, and only while the
    // attachment list keeps room for its own; a narrower row leaves the
    // buttons to give way one by one.
    if (sizes[0] >= listNeed || total - listNeed < attachNeed)
        return;
    ListSplit->setSizes({listNeed, total - listNeed});
}

void TMailSenderView::addressHeaderResized()
{
    const int w = addressListHeader->width();
    QPushButton *order[] = {deleteAddressButton, moveUpButton, moveDownButton, loadListButton, saveListButton, clearAddressesButton};
    const int limits[] = {560, 530, 460, 400, 350, 300};
    // Each narrower step hides one more, from "Del" to "クリア".
    for (int i = 0; i < 6; ++i)
        order[i]->setVisible(w >= threshold(scale, limits[i]));
}

void TMailSenderView::attachmentHeaderResized()
{
    const int w = attachmentHeader->width();
    addAttachmentsButton->setVisible(w >= threshold(scale, 190));
    deleteAttachmentButton->setVisible(w >= threshold(scale, 140));
}

void TMailSenderView::sendPageResized()
{
    if (!m_on)
        return;
    senderFieldsPanel->setFixedHeight(threshold(scale, 98));
    const int w = senderFieldsPanel->width();
    if (w >= threshold(scale, 260)) {
        loadBodyButton->show();
        saveBodyButton->show();
        clearBodyButton->show();
    } else if (w >= threshold(scale, 220)) {
        loadBodyButton->hide();
        saveBodyButton->show();
        clearBodyButton->show();
    } else if (w >= threshold(scale, 180)) {
        loadBodyButton->hide();
        saveBodyButton->hide();
        clearBodyButton->show();
    } else if (w < threshold(scale, 140)) {
        loadBodyButton->hide();
        saveBodyButton->hide();
        clearBodyButton->hide();
    }
    // 140 up to 180: the buttons stay as they are.
}
