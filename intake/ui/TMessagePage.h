#pragma once
#include "MessagePresentation.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <memory>

class HtmlView;
class MimeReader;
class QAbstractItemModel;
class QLineEdit;
class QPlainTextEdit;
class QTabWidget;
class QTableView;
class QTreeWidget;
class TFileAssociationDetails;
struct HeaderFields;

// The message page: the lower panel's page control with the HTML body, the
// two attachment lists, the header fields, the parameter table and the raw
// views of the file. The display fills it through the session's presentation, which the page view draws.
class TMessagePage : public QWidget
{
    Q_OBJECT
public:
    struct Sheet
    {
        QString objectName, caption;
    };
    // The page control's sheets in order; the message's own are found by name.
    explicit TMessagePage(const QList<Sheet> &sheets, QWidget *parent = nullptr);
    ~TMessagePage() override;

    QWidget *sheet(const QString &objectName) const;
    void setSheetVisible(QWidget *sheet, bool visible);

    QTabWidget *messagePages = nullptr;  // PageControl1
    QWidget *htmlPage = nullptr, *firstAttachmentsPage = nullptr, *secondAttachmentsPage = nullptr, *bibliographyPage = nullptr,  // TabSheet4, TabSheet2, TabSheet5, TabSheet1
            *parametersPage = nullptr, *dataPage = nullptr;  // TabSheet3, TabSheet6
    QWidget *htmlHolder = nullptr;  // EdgeBrowser1: the HTML page's holder
    HtmlView *EdgeBrowser = nullptr;   // made with the first HTML body
    QTreeWidget *firstAttachmentList = nullptr;  // ListView1
    QTreeWidget *secondAttachmentList = nullptr;  // ListView2
    QLineEdit *Edit[8] = {};
    QTableView *parameterGrid = nullptr;  // ValueListEditor1: a view of the parameter table
    QPlainTextEdit *fileTextMemo = nullptr;  // Memo1
    QPlainTextEdit *bodyLinesMemo = nullptr;  // Memo2
    // The icons of the list filled last.
    std::unique_ptr<TFileAssociationDetails> FFileDetails;

    // What the display fills; `dpi` sizes the list icons.
    void setFields(const HeaderFields &fields);
    // `partial` is set when the memos hold only the first part of the file.
    void setMemos(const QString &path, int headerCount, bool &partial);
    void setMemoText(const QString &text);
    // `dataFolder` keeps the HTML view's profile, made with the first body.
    void showHtml(const QString &html, double zoom, const MimeReader &reader, const QString &dataFolder);
    void setActivePage(MessagePresentation::Page page);
    // The HTML page's zoom by `step`, when it shows a body.
    void zoom(double step);
    void addAttachment(const QString &caption, const QString &iconExtension, int dpi);
    void clearSecondList(int dpi);
    void addSecondListEntry(const QString &caption, const QString &iconExtension, int dpi);
    // The fields, memos, HTML body and lists emptied, their sheets hidden.
    void clear();

    // The parameter page shows (and edits) `parameters`.
    void setParameterModel(QAbstractItemModel *parameters);
};
