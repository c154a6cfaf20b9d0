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
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    p2->addWidget(PageControl1);
    for (const Sheet &s : sheets) {
        auto *page = new QWidget(PageControl1);
        page->setObjectName(s.objectName);
        PageControl1->addTab(page, s.caption);
    }
    TabSheet4 = sheet(QStringLiteral("TabSheet4"));
    TabSheet2 = sheet(QStringLiteral("TabSheet2"));
    TabSheet5 = sheet(QStringLiteral("TabSheet5"));
    TabSheet1 = sheet(QStringLiteral("TabSheet1"));
    TabSheet3 = sheet(QStringLiteral("TabSheet3"));
    TabSheet6 = sheet(QStringLiteral("TabSheet6"));

    EdgeBrowser1 = new QWidget(TabSheet4);
    EdgeBrowser1->setObjectName(QStringLiteral("EdgeBrowser1"));
    auto *eb = new QVBoxLayout(EdgeBrowser1);
    eb->setContentsMargins(0, 0, 0, 0);
    FillSheet(TabSheet4, EdgeBrowser1);
    for (auto [list, page, name] : {std::tuple{&ListView1, TabSheet2, "ListView1"},
                                    std::tuple{&ListView2, TabSheet5, "ListView2"}}) {
        *list = new QTreeWidget(page);
        (*list)->setObjectName(QString::fromLatin1(name));
        (*list)->setRootIsDecorated(false);
        (*list)->setHeaderHidden(true);
        FillSheet(page, *list);
    }
    ListView1->setIconSize(TFileAssociationDetails::iconSizeFor(96));
    ListView2->setIconSize(TFileAssociationDetails::iconSizeFor(96));

    auto *bib = new QWidget(TabSheet1);
    auto *form = new QFormLayout(bib);
    const char *labels[8] = {"Message ID:", "Message Date:", "Account Key:", "From Name:",
                             "From Address:", "Account Name:", "To Address:", "Message Subject :"};
    for (int i = 0; i < 8; ++i) {
        Edit[i] = new QLineEdit(bib);
        Edit[i]->setObjectName(QStringLiteral("Edit%1").arg(i + 1));
        form->addRow(QString::fromLatin1(labels[i]), Edit[i]);
    }
    FillSheet(TabSheet1, bib);

    ValueListEditor1 = new QTableView(TabSheet3);
    ValueListEditor1->setObjectName(QStringLiteral("ValueListEditor1"));
    ValueListEditor1->horizontalHeader()->setStretchLastSection(true);
    ValueListEditor1->verticalHeader()->hide();
    FillSheet(TabSheet3, ValueListEditor1);

    auto *data = new QWidget(TabSheet6);
    auto *dl = new QVBoxLayout(data);
    Memo1 = new QPlainTextEdit(data);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo2 = new QPlainTextEdit(data);
    Memo2->setObjectName(QStringLiteral("Memo2"));
    Memo2->setReadOnly(true);
    dl->addWidget(Memo1);
    dl->addWidget(Memo2);
    FillSheet(TabSheet6, data);
}

TMessagePage::~TMessagePage() = default;

QWidget *TMessagePage::sheet(const QString &objectName) const
{
    for (int i = 0; i < PageControl1->count(); ++i)
        if (PageControl1->widget(i)->objectName() == objectName)
            return PageControl1->widget(i);
    return nullptr;
}

void TMessagePage::setSheetVisible(QWidget *sheet, bool visible)
{
    PageControl1->setTabVisible(PageControl1->indexOf(sheet), visible);
}

void TMessagePage::setFields(const HeaderFields &f)
{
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
    QByteArray bytes = f.read(kMemoBytes);
    partial = !f.atEnd();
    if (partial && bytes.lastIndexOf('\n') > 0)
        bytes.truncate(bytes.lastIndexOf('\n') + 1);
    Memo1->setPlainText(QString::fromUtf8(bytes));
    // Memo2 starts headerCount lines in: a rough view of the body alone.
    QTextCursor c(Memo1->document());
    c.movePosition(QTextCursor::NextBlock, QTextCursor::MoveAnchor, headerCount);
    c.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    Memo2->setPlainText(c.selectedText().replace(QChar::ParagraphSeparator, u'\n'));
}

void TMessagePage::setMemoText(const QString &text)
{
    Memo1->setPlainText(text);
}

void TMessagePage::showHtml(const QString &html, double zoom, const MimeReader &reader, const QString &dataFolder)
{
    // Visible first: a hidden page cannot be made the current one.
    setSheetVisible(TabSheet4, true);
    PageControl1->setCurrentWidget(TabSheet4);
    if (!EdgeBrowser) {
        EdgeBrowser = new HtmlView(dataFolder, EdgeBrowser1);
        EdgeBrowser1->layout()->addWidget(EdgeBrowser);
    }
    EdgeBrowser->setZoomFactor(zoom);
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

void TMessagePage::setActivePage(MessageView::Page page)
{
    QWidget *s = page == MessageView::HtmlPage ? TabSheet4 : page == MessageView::AttachmentsPage1 ? TabSheet2
                                                                                                   : TabSheet5;
    if (page != MessageView::HtmlPage)
        setSheetVisible(s, true);
    if (PageControl1->isTabVisible(PageControl1->indexOf(s)))
        PageControl1->setCurrentWidget(s);
}

void TMessagePage::addAttachment(const QString &caption, const QString &iconExtension, int dpi)
{
    if (!FFileDetails || ListView1->topLevelItemCount() == 0)
        FFileDetails = std::make_unique<TFileAssociationDetails>(dpi);
    ListView1->setIconSize(FFileDetails->iconSize);
    FFileDetails->AddExtension(iconExtension);
    FFileDetails->GetFileIconsAndDescriptions();
    Delay(100);
    setSheetVisible(TabSheet2, true);
    auto *item = new QTreeWidgetItem(ListView1, {caption});
    const int index = ListView1->topLevelItemCount() - 1;
    item->setIcon(0, FFileDetails->Images.value(index));
    item->setToolTip(0, FFileDetails->Descriptions.value(index));
}

void TMessagePage::clearSecondList(int dpi)
{
    ListView2->clear();
    // A new icon table per fill.
    FFileDetails = std::make_unique<TFileAssociationDetails>(dpi);
    ListView2->setIconSize(FFileDetails->iconSize);
}

void TMessagePage::addSecondListEntry(const QString &caption, const QString &iconExtension, int dpi)
{
    if (!FFileDetails)
        clearSecondList(dpi);
    FFileDetails->AddExtension(iconExtension);
    FFileDetails->GetFileIconsAndDescriptions();
    setSheetVisible(TabSheet5, true);
    auto *item = new QTreeWidgetItem(ListView2, {caption});
    const qsizetype index = FFileDetails->Images.size() - 1;
    item->setIcon(0, FFileDetails->Images.value(index));
    item->setToolTip(0, FFileDetails->Descriptions.value(index));
}

void TMessagePage::clear()
{
    for (QLineEdit *e : Edit)
        e->clear();
    Memo1->clear();
    Memo2->clear();
    if (EdgeBrowser)
        EdgeBrowser->closeView();
    ListView1->clear();
    ListView2->clear();
    setSheetVisible(TabSheet2, false);
    setSheetVisible(TabSheet5, false);
    setSheetVisible(TabSheet4, false);
}

void TMessagePage::setParameterModel(QAbstractItemModel *parameters)
{
    ValueListEditor1->setModel(parameters);
}

void TMessagePage::zoom(double step)
{
    zoomHtmlPage(PageControl1, TabSheet4, EdgeBrowser, step);
}
