/*
 * Builds the result list's grid and ties it to a MessageList's model and a GridColumnLayout.
 * bind() puts each remembered column in place and watches the model so that the layout is read
 * back before every reset. unbind() reads the layout one last time, then drops the watch and the
 * model. The widget's own events become signals: a header click becomes titleClicked with the
 * field's name, and a close becomes closeRequested with an accept flag. Resizes and activation
 * changes are passed on only while the widget is a window of its own, that is, floating.
 */
#include "TDBListFrm.h"

#include "GridColumnLayout.h"
#include "MessageList.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QTableView>
#include <QVBoxLayout>

TDBListFrm::TDBListFrm(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("DBListFrm"));
    setWindowTitle(QStringLiteral("DB List View"));
    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    resultGrid = new QTableView(this);
    resultGrid->setObjectName(QStringLiteral("DBGrid1"));
    resultGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    resultGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    resultGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    resultGrid->setWordWrap(false);
    resultGrid->horizontalHeader()->setSectionsMovable(true);
    resultGrid->horizontalHeader()->setHighlightSections(false);
    resultGrid->horizontalHeader()->setSectionsClickable(true);
    // The logical index is looked up in MessageList::fields(); a column beyond that list gives an
    // empty field name through value().
    connect(resultGrid->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int logical) {
        emit titleClicked(MessageList::fields().value(logical));
    });
    l->addWidget(resultGrid);
}

void TDBListFrm::bind(MessageList &list, GridColumnLayout &layout)
{
    // The model is set and the reset watch reconnected only when the model is new; binding the
    // same list again only reapplies the layout.
    if (resultGrid->model() != list.model()) {
        resultGrid->setModel(list.model());
        // Every re-query resets the model and with it the header: what the
        // user made of the columns is read back just before.
        disconnect(m_resetWatch);
        m_resetWatch = connect(list.model(), &QAbstractItemModel::modelAboutToBeReset, this,
                               [this] { if (m_layout) readLayout(*m_layout); });
    }
    m_layout = &layout;
    QHeaderView *h = resultGrid->horizontalHeader();
    const QStringList &fields = MessageList::fields();
    // Each remembered position names a field; put that field's column there.
    for (int pos = 0; pos < layout.columns.size(); ++pos) {
        const GridColumn &c = layout.columns[pos];
        // Field names are matched in upper case; a remembered name that is not among the fields is
        // skipped and its position left as it is.
        const int logical = int(fields.indexOf(c.fieldName.toUpper()));
        if (logical < 0)
            continue;
        list.model()->setHeaderData(logical, Qt::Horizontal, c.title);
        // When the field's section sits at or after pos, moving it to pos only shifts sections
        // from pos onward, so columns already placed at earlier positions keep their place.
        h->moveSection(h->visualIndex(logical), pos);
        resultGrid->setColumnHidden(logical, !c.visible);
        resultGrid->setColumnWidth(logical, c.width);
    }
}

void TDBListFrm::readLayout(GridColumnLayout &layout) const
{
    if (!resultGrid->model())
        return;
    const QHeaderView *h = resultGrid->horizontalHeader();
    const QStringList &fields = MessageList::fields();
    // Walks visual positions up to the shorter of the layout and the header. Each position gets
    // the field now shown there.
    for (int pos = 0; pos < layout.columns.size() && pos < h->count(); ++pos) {
        const int logical = h->logicalIndex(pos);
        GridColumn &c = layout.columns[pos];
        c.fieldName = fields.value(logical);
        c.title = resultGrid->model()->headerData(logical, Qt::Horizontal).toString();
        c.visible = !h->isSectionHidden(logical);
        // A hidden section reports size 0, so a hidden column keeps the width it last had.
        if (c.visible)
            c.width = h->sectionSize(logical);
    }
}

void TDBListFrm::unbind()
{
    // The layout is read while the model is still set; once it is gone, the header has no sections
    // left to read.
    if (m_layout)
        readLayout(*m_layout);
    disconnect(m_resetWatch);
    m_layout = nullptr;
    resultGrid->setModel(nullptr);
}

void TDBListFrm::setGridFontSize(int points)
{
    QFont f = resultGrid->font();
    // Held at 1 point or more, so zero or negative sizes never reach the font.
    f.setPointSize(qMax(1, points));
    resultGrid->setFont(f);
    // Rows follow the font: a font 15 pixels high gives rows 21 pixels high.
    resultGrid->verticalHeader()->setDefaultSectionSize(QFontMetrics(f).height() + 6);
}

void TDBListFrm::closeEvent(QCloseEvent *e)
{
    // Accepted unless a receiver clears the flag, which keeps the window open.
    bool accept = true;
    emit closeRequested(&accept);
    if (accept)
        e->accept();
    else
        e->ignore();
}

void TDBListFrm::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    if (isWindow())
        emit floatingResized(width(), height());
}

void TDBListFrm::changeEvent(QEvent *e)
{
    QWidget::changeEvent(e);
    // Docked, the main window's own activation rule holds.
    if (e->type() == QEvent::ActivationChange && isWindow())
        emit floatingActivation(isActiveWindow());
}
