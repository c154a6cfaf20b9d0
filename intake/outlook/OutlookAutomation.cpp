/*
 * Maps the Outlook calls the program makes onto a MsgReader that reads the item's file.
 * NameSpace::OpenSharedItem opens a reader and wraps it in a MailItem. The MailItem hands out
 * Attachments and Attachment objects that share that same reader and address an attachment by its
 * index. Schema names are turned into MAPI tags by tagOf and read from the reader. Application
 * only stands in for a running Outlook: GetNameSpace gives a namespace for "MAPI" alone, and
 * createItem always fails with the no-item text.
 */
#include "OutlookAutomation.h"

#include "MsgReader.h"

namespace Outlook {

namespace {
// The tag of a proptag schema name, or 0.
quint32 tagOf(const QString &schemaName)
{
    // The prefix is matched without regard to case, so "0X" also passes. The rest must parse
    // entirely as hexadecimal within 32 bits, else the result is 0.
    static const QString prefix = QStringLiteral("http://schemas.microsoft.com/mapi/proptag/0x");
    if (!schemaName.startsWith(prefix, Qt::CaseInsensitive))
        return 0;
    bool ok = false;
    const quint32 tag = schemaName.mid(prefix.size()).toUInt(&ok, 16);
    return ok ? tag : 0;
}
} // namespace

QString noApplicationText()
{
    return QStringLiteral("Outlookの動作環境が不安定です\r\nPCを再起動後、プログラムを実行してください");
}

QString noItemText()
{
    return QStringLiteral("Outlook起動後、再度実行してください\r\nOutlookはタスクトレイアイコンの状態でOKです");
}

QString proptag(quint32 tag)
{
    // Pads the tag to eight lower-case hex digits, so 0x7D001F gives "…0x007d001f"; tagOf reads it
    // back to the same tag.
    return QStringLiteral("http://schemas.microsoft.com/mapi/proptag/0x") +
           QStringLiteral("%1").arg(tag, 8, 16, QLatin1Char('0'));
}

QString Attachment::text() const
{
    // QList::value gives a default Attachment for an index out of range, so a bad index reads as
    // empty text rather than failing.
    return m_item->attachments().value(m_index).text;
}

QString Attachment::GetProperty(const QString &schemaName) const
{
    const MsgReader::Attachment a = m_item->attachments().value(m_index);
    // Shifting by 16 keeps only the property id, so 0x3703001F and 0x3703001E both give the
    // extension. A name that is no proptag gives 0 and falls to the empty default.
    switch (tagOf(schemaName) >> 16) {
    case 0x3703:
        return a.extension;
    case 0x3707:
        return a.longName;
    case 0x3001:
        return a.text;
    default:
        return {};
    }
}

bool Attachment::SaveAsFile(const QString &path, QString *error) const
{
    return m_item->saveAttachment(m_index, path, error);
}

int Attachments::Count() const
{
    return int(m_item->attachments().size());
}

Attachment Attachments::Item(int i) const
{
    // Converts the collection's 1-based index to the reader's 0-based list, so Item(1) is
    // attachments()[0].
    return Attachment(m_item, i - 1);
}

QString MailItem::GetProperty(const QString &schemaName) const
{
    const quint32 tag = tagOf(schemaName);
    // A tag of 0 means the name was no proptag; the reader is not asked.
    return tag ? m_item->stringProperty(tag) : QString();
}

QDateTime MailItem::ReceivedTime() const
{
    return m_item->receivedTime();
}

QDateTime MailItem::SentOn() const
{
    return m_item->timeProperty(0x0039);   // PidTagClientSubmitTime
}

QDateTime MailItem::LastModificationTime() const
{
    return m_item->timeProperty(0x3008);   // PidTagLastModificationTime
}

QList<Recipient> MailItem::Recipients() const
{
    QList<Recipient> list;
    for (const MsgReader::Recipient &r : m_item->recipients())
        list.append({r.type, r.name, r.address, r.smtpAddress});
    return list;
}

QString MailItem::Subject() const
{
    return m_item->subject();
}

QString MailItem::body() const
{
    return m_item->body();
}

QString MailItem::htmlbody() const
{
    return m_item->htmlBody();
}

std::shared_ptr<MailItem> NameSpace::OpenSharedItem(const QString &path, QString *error) const
{
    // The reader is shared, so the MailItem and every attachment taken from it keep the item's
    // storage open. On failure, open has already filled `error`.
    auto reader = std::make_shared<MsgReader>();
    if (!reader->open(path, error))
        return nullptr;
    return std::make_shared<MailItem>(reader);
}

std::shared_ptr<Application> Application::GetActiveObjectOrCreate()
{
    return std::make_shared<Application>();
}

std::shared_ptr<NameSpace> Application::GetNameSpace(const QString &type) const
{
    return type.compare(QLatin1String("MAPI"), Qt::CaseInsensitive) == 0 ? std::make_shared<NameSpace>() : nullptr;
}

bool Application::createItem(int, QString *error) const
{
    if (error)
        *error = noItemText();
    return false;
}

QString Application::noSendingText()
{
    return QStringLiteral("Outlook はこのシステムにないため、Outlook からは送信できません "
                          "(Outlook の自動操作は Windows だけのものです)");
}

} // namespace Outlook
