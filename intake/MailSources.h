#pragma once
#include "MailImport.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>

// Where a user's mail already lies on this machine: Thunderbird's profiles
// (Debian's ~/.thunderbird, the older ~/.icedove, the Flatpak and Snap
// homes), their local and IMAP-cache folders, and Maildir trees (Evolution's
// local folders, KMail's, ~/Maildir); and how many messages each folder holds.
// Values and free functions; any thread; a place that cannot be read is
// listed as nothing, a count that cannot be made is -1 with its reason.
namespace MailSources {

struct Profile
{
    QString name;   // as profiles.ini names it (the folder's name when it is not listed)
    QString path;   // the profile's folder
    bool isDefault = false;
};

struct Folder
{
    enum class Kind { Mbox, Maildir };
    Kind kind = Kind::Mbox;
    QStringList names;   // shown: from the account (or the tree's top) down
    QString path;        // the mbox file, or the Maildir folder
    // The sources MailImport takes for it: the mbox file, or the messages
    // of the Maildir folder's cur/ and new/ (its sub-folders are folders of
    // their own).
    QList<ImportSource> sources() const;
};

// The folders Thunderbird keeps profiles in, under `home`, that exist.
QStringList thunderbirdRoots(const QString &home);
// The profiles of one of those folders: profiles.ini's entries (relative
// and absolute paths), then any profile folder it does not list.
QList<Profile> thunderbirdProfiles(const QString &root);
// Every profile under `home`, by its roots in order.
QList<Profile> thunderbirdProfilesUnder(const QString &home);
// The mail folders of a profile: each account of Mail/ (local folders,
// POP) and ImapMail/ (the IMAP cache), its mbox files (no extension; a
// ".msf" index beside one, or a first line that begins "From ") and the
// folders nested in ".sbd" folders, parents before children, by name.
QList<Folder> profileFolders(const QString &profile);

// Maildir trees under `home` that exist: Evolution's local folders,
// KMail's, ~/Maildir.
QStringList maildirRoots(const QString &home);
// The Maildir folders of a tree: the top when it is one, and every folder
// below that is one (Maildir++ ".Sub" folders, KMail's ".name.directory"),
// parents before children, by name. Bounded in depth.
QList<Folder> maildirFolders(const QString &root);

// Messages in an mbox file, as MailboxReader splits it (the same reader:
// the count is what an import takes). -1 with `why` when it cannot be read
// to the end; -1 without a reason when `stop` said so.
int countMbox(const QString &path, QString *why = nullptr, const std::atomic<bool> *stop = nullptr);
// Files in a Maildir folder's cur/ and new/.
int countMaildir(const QString &folder);
int count(const Folder &folder, QString *why = nullptr, const std::atomic<bool> *stop = nullptr);

} // namespace MailSources
