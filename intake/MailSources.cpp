/*
 * Finds the mail a user already keeps on this machine and turns it into folders MailImport can
 * take in, with message counts. Thunderbird is reached root, then profile, then account, then
 * folder: thunderbirdRoots gives the homes, thunderbirdProfiles reads profiles.ini and then scans
 * for unlisted profile folders, and profileFolders walks each account's mbox files and ".sbd"
 * sub-folders. Maildir trees are walked from maildirRoots by maildirFolders. Both walks append to
 * one output list as they recurse, so parents come before children, and they stop at kMaxDepth.
 * Folder::sources and countMaildir use the same file rule, so a count matches what an import is
 * given.
 */
#include "MailSources.h"

#include "MailboxReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace MailSources {

namespace {

// Deeper than any folder tree a mail program writes; a loop of links ends here.
constexpr int kMaxDepth = 32;
// profiles.ini is a few lines; a larger one is no profile list.
constexpr qint64 kMaxIniBytes = 1024 * 1024;

// Hidden folders are listed too, since Maildir++ sub-folders begin with a dot; QDir sorts them by
// name.
QStringList subFolders(const QString &folder)
{
    // Linked folders are not entered: no loop can be walked.
    QDir d(folder);
    QStringList names;
    for (const QFileInfo &fi : d.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name))
        if (!fi.isSymLink())
            names << fi.fileName();
    return names;
}

// Only files, hidden ones included; a folder that does not exist gives an empty list, so a Maildir
// without new/ simply yields nothing there.
QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// A Thunderbird folder file: no extension, and its index beside it or a
// first line of a mailbox ("Inbox", "Unsent Messages"; a folder never
// written to may be empty with its ".msf").
bool isThunderbirdFolderFile(const QString &folder, const QString &name)
{
    // Any dot rules the name out, so an index such as "Inbox.msf" is never taken for a mailbox.
    if (name.contains(u'.'))
        return false;
    const QString path = folder + u'/' + name;
    return QFileInfo::exists(path + QStringLiteral(".msf")) || MboxReader::looksLikeMbox(path);
}

// Appends one level's folders, each followed at once by those of its ".sbd" folder; `names` is the
// shown path down to `folder`. Example: "Inbox", "Inbox.msf" and "Inbox.sbd/Work" give {account,
// Inbox}, then {account, Inbox, Work}.
void walkAccountFolder(const QString &folder, const QStringList &names, QList<Folder> &out, int depth)
{
    if (depth > kMaxDepth)
        return;
    QStringList entries = filesIn(folder);
    // Folders with only sub-folders (no file of their own) are shown too, as Thunderbird does.
    for (const QString &sub : subFolders(folder))
        if (sub.endsWith(QLatin1String(".sbd")) && !entries.contains(sub.chopped(4)))
            entries << sub.chopped(4);
        else if (!sub.endsWith(QLatin1String(".sbd")) && Maildir::isMaildir(folder + u'/' + sub))
            entries << sub;   // a profile that keeps its folders as Maildir
    // The shown order ignores case: "archive" sorts before "Inbox".
    std::sort(entries.begin(), entries.end(), [](const QString &a, const QString &b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
    for (const QString &name : std::as_const(entries)) {
        const QString path = folder + u'/' + name;
        const QFileInfo fi(path);
        // A name may stand for a mailbox file, a Maildir folder, or only an ".sbd" folder; in the
        // last case no Folder is added for it, but its children still carry the name.
        const bool sbd = QFileInfo(path + QStringLiteral(".sbd")).isDir();
        if (fi.isDir() && Maildir::isMaildir(path))
            out << Folder{Folder::Kind::Maildir, names + QStringList{name}, path};
        else if (fi.isFile() && isThunderbirdFolderFile(folder, name))
            out << Folder{Folder::Kind::Mbox, names + QStringList{name}, path};
        else if (!sbd)
            continue;
        if (sbd)
            walkAccountFolder(path + QStringLiteral(".sbd"), names + QStringList{name}, out, depth + 1);
    }
}

// ".Sent" (Maildir++) and ".Sent.directory" (KMail's children of "Sent") both show as "Sent"; 10
// is the length of ".directory".
QString displayName(const QString &dirName)
{
    QString n = dirName;
    if (n.startsWith(u'.'))
        n.remove(0, 1);
    if (n.endsWith(QLatin1String(".directory")))
        n.chop(10);
    return n;
}

// Unlike the account walk, every sub-folder is entered whether or not it is a Maildir; only
// Maildirs are appended, each before what lies below it.
void walkMaildirTree(const QString &folder, const QStringList &names, QList<Folder> &out, int depth)
{
    if (depth > kMaxDepth)
        return;
    if (Maildir::isMaildir(folder))
        out << Folder{Folder::Kind::Maildir, names, folder};
    // By the names shown, a folder before KMail's ".name.directory" of its children.
    QStringList subs = subFolders(folder);
    // These hold a Maildir's messages, not folders.
    subs.removeIf([](const QString &s) { return s == QLatin1String("cur") || s == QLatin1String("new") || s == QLatin1String("tmp"); });
    std::stable_sort(subs.begin(), subs.end(), [](const QString &a, const QString &b) {
        const int c = displayName(a).compare(displayName(b), Qt::CaseInsensitive);
        // On equal shown names the one without ".directory" goes first, so ".Sent" precedes
        // ".Sent.directory" with its children; stable_sort keeps QDir's order otherwise.
        return c != 0 ? c < 0 : !a.endsWith(QLatin1String(".directory")) && b.endsWith(QLatin1String(".directory"));
    });
    for (const QString &sub : std::as_const(subs))
        walkMaildirTree(folder + u'/' + sub, names + QStringList{displayName(sub)}, out, depth + 1);
}

} // namespace

// Each path is also kept as its file-system bytes (QFile::encodeName). Maildir messages come from
// cur/, then new/, each by name; dot files are passed over, as countMaildir passes them.
QList<ImportSource> Folder::sources() const
{
    if (kind == Kind::Mbox)
        return {ImportSource{ImportSource::Kind::Mbox, path, QFile::encodeName(path)}};
    QList<ImportSource> found;
    for (const char *sub : {"cur", "new"}) {
        const QString dir = path + u'/' + QLatin1String(sub);
        for (const QString &name : filesIn(dir))
            if (!name.startsWith(u'.')) {
                const QString file = dir + u'/' + name;
                found << ImportSource{ImportSource::Kind::MaildirMessage, file, QFile::encodeName(file)};
            }
    }
    return found;
}

// Checked in this order, and only folders that exist are returned; thunderbirdProfilesUnder
// follows the same order.
QStringList thunderbirdRoots(const QString &home)
{
    QStringList roots;
    for (const char *place : {".thunderbird", ".icedove", ".var/app/org.mozilla.Thunderbird/.thunderbird",
                              "snap/thunderbird/common/.thunderbird", ".mozilla-thunderbird"}) {
        const QString p = home + u'/' + QLatin1String(place);
        if (QFileInfo(p).isDir())
            roots << p;
    }
    return roots;
}

QList<Profile> thunderbirdProfiles(const QString &root)
{
    QList<Profile> profiles;
    QFile ini(root + QStringLiteral("/profiles.ini"));
    // An unreadable or over-large profiles.ini skips only the listed profiles; the folder scan
    // below still runs.
    if (ini.open(QIODevice::ReadOnly) && ini.size() <= kMaxIniBytes) {
        // Sections [ProfileN] with Name, IsRelative, Path, Default.
        struct Entry { QString name, path; bool relative = true, isDefault = false, profile = false; };
        QList<Entry> entries;
        QString installDefault;
        bool inInstall = false;
        const QList<QByteArray> lines = ini.readAll().split('\n');
        for (QByteArray line : lines) {
            // trimmed() also drops a Windows "\r" at the line's end.
            line = line.trimmed();
            if (line.startsWith('[')) {
                // Every section opens an Entry, including [Install…] and [General], so their keys
                // have somewhere to go; only [Profile…] entries are used below.
                entries << Entry{};
                entries.last().profile = line.startsWith("[Profile");
                inInstall = line.startsWith("[Install");
                continue;
            }
            const qsizetype eq = line.indexOf('=');
            // Lines without '=', lines starting with '=' and lines before any section are ignored.
            if (eq <= 0 || entries.isEmpty())
                continue;
            const QByteArray key = line.left(eq).trimmed();
            const QString value = QString::fromUtf8(line.mid(eq + 1).trimmed());
            Entry &e = entries.last();
            // An [Install…] section's Default names the default profile by its Path value; with
            // several such sections the last one wins.
            if (inInstall && key == "Default")
                installDefault = value;
            else if (key == "Name")
                e.name = value;
            else if (key == "Path")
                e.path = value;
            else if (key == "IsRelative")
                e.relative = value != QLatin1String("0");
            else if (key == "Default")
                e.isDefault = value == QLatin1String("1");
        }
        for (const Entry &e : std::as_const(entries)) {
            if (!e.profile || e.path.isEmpty())
                continue;
            // Paths are cleaned here and in the scan below, so listed and found folders compare as
            // plain strings.
            const QString path = QDir::cleanPath(e.relative ? root + u'/' + e.path : e.path);
            if (!QFileInfo(path).isDir())
                continue;
            // Default by its own Default=1, or by its Path matching an install's Default exactly
            // as written.
            profiles << Profile{e.name.isEmpty() ? QFileInfo(path).fileName() : e.name, path,
                                e.isDefault || (!installDefault.isEmpty() && e.path == installDefault)};
        }
    }
    // Profile folders it does not list (a profiles.ini lost or not yet written).
    for (const QString &sub : subFolders(root)) {
        const QString path = QDir::cleanPath(root + u'/' + sub);
        const bool listed = std::any_of(profiles.begin(), profiles.end(), [&](const Profile &p) { return p.path == path; });
        // A sub-folder counts as a profile only if it holds prefs.js, Mail/ or ImapMail/; it is
        // never the default.
        if (!listed && (QFileInfo::exists(path + QStringLiteral("/prefs.js")) || QFileInfo(path + QStringLiteral("/Mail")).isDir() ||
                        QFileInfo(path + QStringLiteral("/ImapMail")).isDir()))
            profiles << Profile{sub, path, false};
    }
    return profiles;
}

QList<Profile> thunderbirdProfilesUnder(const QString &home)
{
    QList<Profile> all;
    for (const QString &root : thunderbirdRoots(home))
        all += thunderbirdProfiles(root);
    return all;
}

QList<Folder> profileFolders(const QString &profile)
{
    QList<Folder> out;
    // Mail/ before ImapMail/; each account folder starts a walk at depth 0 with names {account}.
    for (const char *top : {"Mail", "ImapMail"}) {
        const QString base = profile + u'/' + QLatin1String(top);
        for (const QString &account : subFolders(base))
            walkAccountFolder(base + u'/' + account, {account}, out, 0);
    }
    return out;
}

QStringList maildirRoots(const QString &home)
{
    QStringList roots;
    for (const char *place : {".local/share/evolution/mail/local", ".local/share/local-mail", "Maildir"}) {
        const QString p = home + u'/' + QLatin1String(place);
        if (QFileInfo(p).isDir())
            roots << p;
    }
    return roots;
}

QList<Folder> maildirFolders(const QString &root)
{
    QList<Folder> out;
    // The shown names begin with the root's own name: ~/Maildir's folders start with "Maildir".
    walkMaildirTree(root, {QFileInfo(root).fileName()}, out, 0);
    return out;
}

int countMbox(const QString &path, QString *why, const std::atomic<bool> *stop)
{
    MboxReader reader;
    if (!reader.open(path)) {
        if (why)
            *why = reader.errorString().isEmpty() ? QStringLiteral("cannot be opened") : reader.errorString();
        return -1;
    }
    // An empty file counts as 0 messages before the reader is asked for any.
    if (reader.size() == 0)
        return 0;   // a Thunderbird folder never written to
    int n = 0;
    MailboxMessage m;
    while (reader.next(m)) {
        // Checked after each message is read; stopping returns -1 and leaves `why` untouched.
        if (stop && stop->load())
            return -1;
        ++n;
    }
    // A read error after some messages still fails the count, so a partial number is never
    // returned.
    if (!reader.errorString().isEmpty()) {
        if (why)
            *why = reader.errorString();
        return -1;
    }
    return n;
}

// Only names are counted, by the same rule Folder::sources uses; no file is opened.
int countMaildir(const QString &folder)
{
    int n = 0;
    for (const char *sub : {"cur", "new"})
        for (const QString &name : filesIn(folder + u'/' + QLatin1String(sub)))
            n += name.startsWith(u'.') ? 0 : 1;
    return n;
}

int count(const Folder &folder, QString *why, const std::atomic<bool> *stop)
{
    // Only an mbox count can fail or be stopped; a Maildir count is never -1.
    return folder.kind == Folder::Kind::Mbox ? countMbox(folder.path, why, stop) : countMaildir(folder.path);
}

} // namespace MailSources
