#pragma once
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <memory>

class MsgReader;

// Every call the program makes on Outlook, gathered in one place, with the
// names the calls have. On this system no Outlook runs: items are read from
// their files by a reader of our own, and sending has no counterpart.
namespace Outlook {

QString noApplicationText();   // "Outlookの動作環境が不安定です…"
QString noItemText();          // "Outlook起動後、再度実行してください…"
// "http://schemas.microsoft.com/mapi/proptag/0x" + eight lower-case hex digits.
QString proptag(quint32 tag);

// Holds the item it belongs to; the item's thread; SaveAsFile() fails by returning false with the error.
class Attachment
{
public:
    Attachment(std::shared_ptr<const MsgReader> item, int index) : m_item(std::move(item)), m_index(index) {}
    QString text() const;                              // its default value: the display name
    QString GetProperty(const QString &schemaName) const;
    bool SaveAsFile(const QString &path, QString *error = nullptr) const;

private:
    std::shared_ptr<const MsgReader> m_item;
    int m_index;
};

// Holds the item it belongs to; the item's thread; cannot fail (Item() is 1-based).
class Attachments
{
public:
    explicit Attachments(std::shared_ptr<const MsgReader> item) : m_item(std::move(item)) {}
    int Count() const;
    Attachment Item(int i) const;   // 1-based

private:
    std::shared_ptr<const MsgReader> m_item;
};

// One entry of an item's recipient table.
// A value; any thread; cannot fail.
struct Recipient
{
    int type = 0;   // 1 To, 2 Cc, 3 Bcc
    QString name, address, smtpAddress;
};

// Shares the item's reader (MsgReader); one thread; a property the item lacks reads as empty.
class MailItem
{
public:
    explicit MailItem(std::shared_ptr<const MsgReader> item) : m_item(std::move(item)) {}
    // PropertyAccessor.GetProperty: a property the item lacks reads as empty text.
    QString GetProperty(const QString &schemaName) const;
    QDateTime ReceivedTime() const;   // invalid when the item was never delivered
    QDateTime SentOn() const;         // the submit time; invalid when never sent
    QDateTime LastModificationTime() const;
    QString Subject() const;
    QString body() const;
    QString htmlbody() const;
    Attachments attachments() const { return Attachments(m_item); }
    QList<Recipient> Recipients() const;

private:
    std::shared_ptr<const MsgReader> m_item;
};

// Owns nothing; any thread; OpenSharedItem() fails by returning null with the error.
class NameSpace
{
public:
    // Opens a .msg file without importing it anywhere; null with `error` set
    // when the file is no readable item.
    std::shared_ptr<MailItem> OpenSharedItem(const QString &path, QString *error = nullptr) const;
};

// Owns nothing; any thread; sending fails by returning false with the error (there is no Outlook here).
class Application
{
public:
    // The running application object, else a new one; always there on this system.
    static std::shared_ptr<Application> GetActiveObjectOrCreate();
    std::shared_ptr<NameSpace> GetNameSpace(const QString &type) const;
    // Sending: no mail item can be made without Outlook; null, with `error`.
    bool createItem(int type, QString *error) const;
    // Whether messages can be sent through Outlook on this system, and why not.
    static bool canSend() { return false; }
    static QString noSendingText();
};

} // namespace Outlook
