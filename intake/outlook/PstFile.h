#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

// An Outlook data file (.pst, .ost; ANSI and Unicode) read through libpst:
// its folder tree with counts, and each mail item as Internet mail (an .eml
// that keeps the item's header fields, text and HTML bodies, attachments,
// embedded items as message/rfc822, and its date). The same item always
// gives the same bytes, so a second import finds it unchanged.
// libpst reads in a process of its own (a damaged file cannot harm the
// program's memory); each call is a pass over the file.
// One thread per file; fails by open() returning null with why, a damaged item by its Item::failure.
class PstFile
{
public:
    struct Folder
    {
        QStringList path;   // names from the top folder down (the file's root not included)
        int mails = 0;      // mail items (notes, reports, meeting requests) directly in it
        int others = 0;     // contacts, appointments, tasks, journal entries, notes
    };
    struct Item
    {
        QStringList folder;
        int ordinal = 0;       // 1-based, within its folder, in the file's order (0: a failure of the whole file)
        QByteArray eml;        // empty when `failure` says why
        QString failure;
        QDateTime date;        // delivery, else submit; invalid when the item has neither
        // "submit time" when the eml's Date field was written from the
        // submit time (an item never delivered); empty otherwise.
        QString datedBy;
    };
    struct Skipped
    {
        int others = 0;   // non-mail items passed over, by the folders read
        QStringList kinds;   // "contact", "appointment", ... one per kind met
    };

    // The file's first bytes say it is one ("!BDN").
    static bool looksLike(const QString &path);
    static bool looksLike(const QByteArray &head);
    // Null with `why` when libpst cannot read it.
    static std::unique_ptr<PstFile> open(const QByteArray &nativePath, QString *why);
    ~PstFile();

    // Every folder, parents before children, in the file's order.
    QList<Folder> folders();
    // Each mail item of the folders named (every folder when empty) to
    // `take`, in the file's order; false from `take` stops. Non-mail items
    // are counted into `skipped`.
    void mails(const QList<QStringList> &folders, const std::function<bool(Item &&)> &take,
               Skipped *skipped = nullptr);
    // Why the last folders() or mails() ended before the file's end (libpst
    // broke off on a damaged part; mails() also hands a failed item for
    // it); empty when it read to the end.
    QString failure() const;

private:
    PstFile();
    struct Private;
    std::unique_ptr<Private> d;
};
