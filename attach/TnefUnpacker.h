#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// The second attachment list's files: TNEF attachments of the shown message
// unpacked into the working folder's "2nd", one pass per attachment.
// Owns nothing (it writes into the working folder's "2nd"); one thread at a time; fails by a Pass whose error holds the reader's text.
class TnefUnpacker
{
public:
    // `workFolder` is the working folder ("mail_dat").
    explicit TnefUnpacker(QString workFolder) : m_work(std::move(workFolder)) {}

    QString secondFolder() const { return m_work + QStringLiteral("/2nd"); }
    static bool isTnef(const QString &contentType);

    // "2nd" removed (with the folder-removal routine) and made again.
    bool reset() const;

    struct Pass
    {
        QStringList added;             // file names new in "2nd", by name
        std::optional<QString> error;  // the reader's text when the stream broke off
    };
    // Writes the attachment `caption` into the working folder through
    // `writeTo`, then unpacks it into "2nd". Files written before an error
    // are listed all the same.
    Pass unpack(const QString &caption, const std::function<bool(const QString &path)> &writeTo) const;

private:
    QString m_work;
};
