/*
 * Builds the message page: a tab widget whose sheets come from the caller's list and are then
 * found by object name. Each sheet is filled with its own view: the HTML holder, the two
 * attachment lists, the eight header fields, the parameter grid or the two read-only memos. The
 * setters that the presentation drives fill these views and show the HTML and attachment sheets as
 * needed; clear() empties the views and hides those three sheets. Both attachment lists draw on
 * one FFileDetails icon table, which is rebuilt whenever a list starts over.
 */
#include "TMessagePage.h"

#include "FillSheet.h"

#include "Delay.h"
#include "HeaderFields.h"
#include "HtmlView.h"
#include "MimeReader.h"
#include "TFileAssociationDetails.h"

#include <QFile>
#include <QFormLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTableView>
#include <QTextCursor>
#include <QTreeWidget>
#include <QVBoxLayout>

TMessagePage::TMessagePage(const QList<Sheet> &sheets, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Panel2"));
    auto *p2 = new QVBoxLayout(this);
    p2->setContentsMargins(0, 0, 0, 0);
    messagePages = new QTabWidget(this);
    messagePages->setObjectName(QStringLiteral("PageControl1"));
    p2->addWidget(messagePages);
    // Each sheet is created from the list, and sheet() gives nullptr for a TabSheet name that the
    // list lacks.
    for (const Sheet &s : sheets) {
        auto *page = new QWidget(messagePages);
        page->setObjectName(s.objectName);
        messagePages->addTab(page, s.caption);
    }
    htmlPage = sheet(QStringLiteral("TabSheet4"));
    firstAttachmentsPage = sheet(QStringLiteral("TabSheet2"));
    secondAttachmentsPage = sheet(QStringLiteral("TabSheet5"));
    bibliographyPage = sheet(QStringLiteral("TabSheet1"));
    parametersPage = sheet(QStringLiteral("TabSheet3"));
    dataPage = sheet(QStringLiteral("TabSheet6"));

    htmlHolder = new QWidget(htmlPage);
    htmlHolder->setObjectName(QStringLiteral("EdgeBrowser1"));
    auto *eb = new QVBoxLayout(htmlHolder);
    eb->setContentsMargins(0, 0, 0, 0);
    FillSheet(htmlPage, htmlHolder);
    // Both lists are built the same way, and each new tree is stored into its member through that
    // member's address.
    for (auto [list, page, name] : {std::tuple{&firstAttachmentList, firstAttachmentsPage, "ListView1"},
                                    std::tuple{&secondAttachmentList, secondAttachmentsPage, "ListView2"}}) {
        *list = new QTreeWidget(page);
        (*list)->setObjectName(QString::fromLatin1(name));
        (*list)->setRootIsDecorated(false);
        (*list)->setHeaderHidden(true);
        FillSheet(page, *list);
    }
    // The 96-dpi icon size is used until a list's icon table sets its own.
    firstAttachmentList->setIconSize(TFileAssociationDetails::iconSizeFor(96));
    secondAttachmentList->setIconSize(TFileAssociationDetails::iconSizeFor(96));

    auto *bib = new QWidget(bibliographyPage);
    auto *form = new QFormLayout(bib);
    const char *labels[8] = {"Message ID:", "Message Date:", "Account Key:", "From Name:",
                             "From Address:", "Account Name:", "To Address:", "Message Subject :"};
    // The fields are Edit1 to Edit8 in this order, and setFields fills them by the same indexes.
    for (int i = 0; i < 8; ++i) {
        Edit[i] = new QLineEdit(bib);
        Edit[i]->setObjectName(QStringLiteral("Edit%1").arg(i + 1));
        form->addRow(QString::fromLatin1(labels[i]), Edit[i]);
    }
    FillSheet(bibliographyPage, bib);

    parameterGrid = new QTableView(parametersPage);
    parameterGrid->setObjectName(QStringLiteral("ValueListEditor1"));
    parameterGrid->horizontalHeader()->setStretchLastSection(true);
    parameterGrid->verticalHeader()->hide();
    FillSheet(parametersPage, parameterGrid);

    auto *data = new QWidget(dataPage);
    auto *dl = new QVBoxLayout(data);
    fileTextMemo = new QPlainTextEdit(data);
    fileTextMemo->setObjectName(QStringLiteral("Memo1"));
    fileTextMemo->setReadOnly(true);
    bodyLinesMemo = new QPlainTextEdit(data);
    bodyLinesMemo->setObjectName(QStringLiteral("Memo2"));
    bodyLinesMemo->setReadOnly(true);
    dl->addWidget(fileTextMemo);
    dl->addWidget(bodyLinesMemo);
    FillSheet(dataPage, data);
}

TMessagePage::~TMessagePage() = default;

QWidget *TMessagePage::sheet(const QString &objectName) const
{
    for (int i = 0; i < messagePages->count(); ++i)
        if (messagePages->widget(i)->objectName() == objectName)
            return messagePages->widget(i);
    return nullptr;
}

void TMessagePage::setSheetVisible(QWidget *sheet, bool visible)
{
    messagePages->setTabVisible(messagePages->indexOf(sheet), visible);
}

void TMessagePage::setFields(const HeaderFields &f)
{
    // texts() must give at least eight values, which go to Edit1 through Edit8 in order.
    const auto values = f.texts();
    for (int i = 0; i < 8; ++i)
        Edit[i]->setText(values[i]);
}

void TMessagePage::setMemos(const QString &path, int headerCount, bool &partial)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return;
    // The hidden memos hold a text copy of the file, ten times its size in
    // memory: a large message keeps its first part only (cut at a line end),
    // and is then never saved from them.
    constexpr qint64 kMemoBytes = 8 * 1024 * 1024;
    // At most 8 MiB is read, and partial is true when bytes remain. A 10 MiB file keeps its first
    // 8 MiB cut back to just after the last newline, while a chunk whose only newline is at
    // position 0, or that has none, stays at the full 8 MiB.
    QByteArray bytes = f.read(kMemoBytes);
    partial = !f.atEnd();
    if (partial && bytes.lastIndexOf('\n') > 0)
        bytes.truncate(bytes.lastIndexOf('\n') + 1);
    // The bytes are decoded as UTF-8 whatever the message's charset is.
    fileTextMemo->setPlainText(QString::fromUtf8(bytes));
    // Memo2 starts headerCount lines in: a rough view of the body alone.
    QTextCursor c(fileTextMemo->document());
    // This skips headerCount blocks, stopping at the last block if there are fewer. The text from
    // there to the end becomes Memo2, with the cursor's paragraph separators turned back into
    // newlines.
    c.movePosition(QTextCursor::NextBlock, QTextCursor::MoveAnchor, headerCount);
    c.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    bodyLinesMemo->setPlainText(c.selectedText().replace(QChar::ParagraphSeparator, u'\n'));
}

void TMessagePage::setMemoText(const QString &text)
{
    fileTextMemo->setPlainText(text);
}

void TMessagePage::showHtml(const QString &html, double zoom, const MimeReader &reader, const QString &dataFolder)
{
    // Visible first: a hidden page cannot be made the current one.
    setSheetVisible(htmlPage, true);
    messagePages->setCurrentWidget(htmlPage);
    // The HTML view is created on first use and kept; later calls only reload it.
    if (!EdgeBrowser) {
        EdgeBrowser = new HtmlView(dataFolder, htmlHolder);
        htmlHolder->layout()->addWidget(EdgeBrowser);
    }
    EdgeBrowser->setZoomFactor(zoom);
    // The reader is captured by address so that content-id requests from the page can be answered
    // from it, and an unknown cid answers false.
    const MimeReader *r = &reader;
    EdgeBrowser->setHtml(html, [r](const QString &cid, QByteArray *content, QByteArray *type) {
        const MimePart *p = r->partByContentId(cid);
        if (!p)
            return false;
        *content = p->content();
        *type = p->contentType.toLatin1();
        return true;
    });
}

void TMessagePage::setActivePage(MessagePresentation::Page page)
{
    // Any page other than HtmlPage and AttachmentsPage1 selects the second attachments sheet.
    QWidget *s = page == MessagePresentation::HtmlPage ? htmlPage : page == MessagePresentation::AttachmentsPage1 ? firstAttachmentsPage
                                                                                                   : secondAttachmentsPage;
    // The attachment sheets are made visible first. The HTML sheet is not, so it is selected only
    // if showHtml has already made it visible.
    if (page != MessagePresentation::HtmlPage)
        setSheetVisible(s, true);
    if (messagePages->isTabVisible(messagePages->indexOf(s)))
        messagePages->setCurrentWidget(s);
}

void TMessagePage::addAttachment(const QString &caption, const QString &iconExtension, int dpi)
{
    // The icon table starts over when the first list is empty, so a row's index matches the
    // table's entry: the third caption added gets Images[2]. value() gives an empty icon when that
    // entry is missing.
    if (!FFileDetails || firstAttachmentList->topLevelItemCount() == 0)
        FFileDetails = std::make_unique<TFileAssociationDetails>(dpi);
    firstAttachmentList->setIconSize(FFileDetails->iconSize);
    FFileDetails->AddExtension(iconExtension);
    FFileDetails->GetFileIconsAndDescriptions();
    Delay(100);
    setSheetVisible(firstAttachmentsPage, true);
    auto *item = new QTreeWidgetItem(firstAttachmentList, {caption});
    const int index = firstAttachmentList->topLevelItemCount() - 1;
    item->setIcon(0, FFileDetails->Images.value(index));
    item->setToolTip(0, FFileDetails->Descriptions.value(index));
}

void TMessagePage::clearSecondList(int dpi)
{
    secondAttachmentList->clear();
    // A new icon table per fill.
    FFileDetails = std::make_unique<TFileAssociationDetails>(dpi);
    secondAttachmentList->setIconSize(FFileDetails->iconSize);
}

void TMessagePage::addSecondListEntry(const QString &caption, const QString &iconExtension, int dpi)
{
    // Adding an entry when no table exists yet starts one through clearSecondList, which also
    // empties this list.
    if (!FFileDetails)
        clearSecondList(dpi);
    FFileDetails->AddExtension(iconExtension);
    FFileDetails->GetFileIconsAndDescriptions();
    setSheetVisible(secondAttachmentsPage, true);
    auto *item = new QTreeWidgetItem(secondAttachmentList, {caption});
    // The icon comes from the table's newest entry rather than from the row's index.
    const qsizetype index = FFileDetails->Images.size() - 1;
    item->setIcon(0, FFileDetails->Images.value(index));
    item->setToolTip(0, FFileDetails->Descriptions.value(index));
}

void TMessagePage::clear()
{
    for (QLineEdit *e : Edit)
        e->clear();
    fileTextMemo->clear();
    bodyLinesMemo->clear();
    // The HTML view is closed but kept, and showHtml reuses it.
    if (EdgeBrowser)
        EdgeBrowser->closeView();
    firstAttachmentList->clear();
    secondAttachmentList->clear();
    setSheetVisible(firstAttachmentsPage, false);
    setSheetVisible(secondAttachmentsPage, false);
    setSheetVisible(htmlPage, false);
}

void TMessagePage::setParameterModel(QAbstractItemModel *parameters)
{
    parameterGrid->setModel(parameters);
}

void TMessagePage::zoom(double step)
{
    // The zoom goes through zoomHtmlPage with the HTML sheet and view; EdgeBrowser is still null
    // before the first HTML message.
    zoomHtmlPage(messagePages, htmlPage, EdgeBrowser, step);
}
