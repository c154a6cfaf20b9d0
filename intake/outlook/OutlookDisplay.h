#pragma once
#include "HeaderFields.h"
#include "MessagePresentation.h"
#include "OutlookAutomation.h"

#include <memory>

class ParameterTable;

// Shows an Outlook item as the window does: the eight fields by Outlook's
// rules, the plain or HTML body, the attachments on the first list.
// Owns nothing (it fills the presentation given); the presentation's thread; fails by a Result not opened, the reason said in the presentation.
class OutlookDisplay
{
public:
    struct Result
    {
        bool opened = false;
        int mDatType = 0;
        bool htmlShown = false;
        QString html;
        std::shared_ptr<Outlook::MailItem> item;   // held for saving attachments
        QString copy;                              // the "tmp_" copy handed to the reader
        QStringList encrypted;                     // ".asc" attachments that hold an encrypted message
        QString datedBy;                           // what dated the item when its delivery time did not
    };

    // What an item shows and is stored as, read from the item alone: no
    // display, no prompt; any thread.
    struct Content
    {
        HeaderFields fields;
        QString headers;       // the transport headers
        QString body;          // the plain body, empty for an encrypted item
        int mDatType = 0;      // 1 plain text, 2 HTML, 3 an encrypted ".asc" attachment
        QString html;          // shown only when there are no attachments
        QStringList attachments, encrypted;
        QString datedBy;
    };
    static Content read(const Outlook::MailItem &item, const ParameterTable &params);

    OutlookDisplay(MessagePresentation &presentation, ParameterTable &params) : m_presentation(presentation), m_params(params) {}

    Result show(const QString &path);

    // The date an item is archived under: its delivery time, else its
    // submit time, else the Date of its transport headers, else its last
    // modification; `datedBy` names the fallback taken (empty for the
    // delivery time). Invalid when the item has none of them.
    static QDateTime archiveDate(const Outlook::MailItem &item, QString *datedBy = nullptr);

    // The field rules, usable on their own.
    static QString senderName(const QString &s);
    static QString receivedByName(const QString &n);
    static QString receivedByAddress(const QString &a, const QString &edit6, const ParameterTable &params);

private:
    MessagePresentation &m_presentation;
    ParameterTable &m_params;
};
