/*
 * Runs inside the forked reading process: open() loads the file through libpst and checks it step
 * by step, and fills Private with the parsed store, its root item and its top folder node, which
 * folders() and mails() need and use later. Both walk the folder tree through walkAll(), which
 * visits the top folder first when items lie in it, then every folder depth first, parents before
 * children. folders() parses each child node only to count it. mails() turns each mail item into
 * an OutlookMail with mailOf(), writes it as an .eml and hands it on with a 1-based ordinal.
 */
#include "PstReading.h"

#include "OutlookMail.h"

#include <QSet>

#include <QTimeZone>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>

#include <libpst/libpst.h>

namespace {

// Attached items inside attached items: deeper than this they are left out.
constexpr int kEmbeddedDepth = 8;
// Folders inside folders: a damaged tree is never followed further.
constexpr int kFolderDepth = 100;

QString text(pst_item *item, pst_string &s)
{
    if (!s.str)
        return {};
    // libpst turns a string of the item's code page into UTF-8 in place.
    pst_convert_utf8(item, &s);
    // libpst's structures are packed: the pointer is copied out, never bound
    // to a reference where it lies.
    const char *str = s.str;
    // QString::fromUtf8 on a bare pointer reads up to the first NUL byte.
    return QString::fromUtf8(str);
}

QDateTime timeOf(const FILETIME *t)
{
    if (!t)
        return {};
    const quint64 ticks = (quint64(t->dwHighDateTime) << 32) | t->dwLowDateTime;
    // 100 ns since 1601-01-01; 0 (and nonsense) stand for no date.
    if (ticks == 0)
        return {};
    // Dividing by 10000 turns 100 ns ticks into milliseconds, and subtracting the span from 1601
    // to 1970 makes them Unix milliseconds. For example, ticks 116444736000000000 give
    // 11644473600000 ms, which gives 0, which is 1970-01-01 UTC.
    const qint64 msecs = qint64(ticks / 10000) - 11644473600000LL;
    const QDateTime d = QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
    // Any year before 1970 (negative milliseconds) or from 9000 on gives an invalid QDateTime, so
    // garbage values read as no date.
    return d.date().year() >= 1970 && d.date().year() < 9000 ? d : QDateTime();
}

bool isMail(const pst_item *item)
{
    // Notes, meeting requests (schedule) and reports count as mail. Every other type is left out
    // and named by kindOf().
    return item->type == PST_TYPE_NOTE || item->type == PST_TYPE_SCHEDULE || item->type == PST_TYPE_REPORT;
}

QString kindOf(const pst_item *item)
{
    switch (item->type) {
    case PST_TYPE_CONTACT: return QStringLiteral("contact");
    case PST_TYPE_APPOINTMENT: return QStringLiteral("appointment");
    case PST_TYPE_JOURNAL: return QStringLiteral("journal entry");
    case PST_TYPE_STICKYNOTE: return QStringLiteral("note");
    case PST_TYPE_TASK: return QStringLiteral("task");
    default: return QStringLiteral("other item");
    }
}

// An address as Internet mail knows it: Exchange's "/O=…/CN=…" form is none.
QString internetAddress(pst_item *item, pst_string &type, pst_string &address)
{
    const QString a = text(item, address).trimmed();
    const QString t = text(item, type).trimmed();
    // An empty address type is accepted as SMTP. With type "EX" and address "/O=…", the result is
    // empty. With no type and "a@b", it is "a@b".
    if (a.isEmpty() || a.startsWith(u'/') || (!t.isEmpty() && t.compare(QLatin1String("SMTP"), Qt::CaseInsensitive) != 0))
        return {};
    return a.contains(u'@') ? a : QString();
}

// The node's kind, from the low bits of its identifier: a folder is told
// without reading it.
bool isFolderId(const pst_desc_tree *d)
{
    // Only the low five bits are compared, so the test needs no parse of the node.
    return (d->d_id & 0x1F) == 0x02;
}

// Owns one parsed item and frees it when it leaves scope. This covers the `continue` and early
// `return` paths in the walks. Copying is deleted so the item is freed once.
struct ParsedItem
{
    pst_item *item = nullptr;
    explicit ParsedItem(pst_item *i) : item(i) {}
    ~ParsedItem()
    {
        if (item)
            pst_freeItem(item);
    }
    ParsedItem(const ParsedItem &) = delete;
    ParsedItem &operator=(const ParsedItem &) = delete;
};

} // namespace

struct PstReading::Private
{
    // Zeroed so that `opened` alone decides whether pst_close runs.
    pst_file pf{};
    bool opened = false;
    pst_item *root = nullptr;
    // A node of pf's tree: not owned, valid while pf is open.
    pst_desc_tree *top = nullptr;

    ~Private()
    {
        // The root item is freed before the file it was parsed from is closed.
        if (root)
            pst_freeItem(root);
        if (opened)
            pst_close(&pf);
    }

    // The item as mail; `failure` says what of it could not be read (then
    // nothing of it is to be stored).
    OutlookMail mailOf(pst_item *item, int depth, QString *failure);
    // Walks the folders under `folder`, parents before children; `visit`
    // false stops.
    bool walk(pst_desc_tree *first, QStringList path, int depth, QSet<quint64> &seen,
              const std::function<bool(const QStringList &, pst_desc_tree *)> &visit);
    // Every folder from the top: the top folder itself first when items
    // lie in it (Outlook keeps some there), by its own name.
    void walkAll(const std::function<bool(const QStringList &, pst_desc_tree *)> &visit);
};

OutlookMail PstReading::Private::mailOf(pst_item *item, int depth, QString *failure)
{
    OutlookMail m;
    m.subject = text(item, item->subject);
    m.text = text(item, item->body);
    if (pst_item_email *e = item->email) {
        if (e->header.str)
            m.transportHeaders = text(item, e->header).toUtf8();
        m.fromName = text(item, e->outlook_sender_name);
        if (m.fromName.isEmpty())
            m.fromName = text(item, e->outlook_sender_name2);
        m.fromAddress = internetAddress(item, e->sender_access, e->sender_address);
        if (m.fromAddress.isEmpty())
            m.fromAddress = internetAddress(item, e->sender2_access, e->sender2_address);
        m.to = text(item, e->sentto_address);
        m.cc = text(item, e->cc_address);
        m.messageId = text(item, e->messageid);
        m.inReplyTo = text(item, e->in_reply_to);
        m.html = text(item, e->htmlbody);
        m.date = timeOf(e->arrival_date);
        if (!m.date.isValid()) {
            m.date = timeOf(e->sent_date);
            m.dateIsSubmit = m.date.isValid();
        }
    }
    int n = 0;
    // `failure` is checked before each slot, and an embedded item's own failure writes to the same
    // string, so an inner failure also ends this loop. `n` counts every slot, empty ones included,
    // so the number in a failure text is the slot's position.
    for (pst_item_attach *a = item->attach; a && failure->isEmpty(); a = a->next) {
        ++n;
        OutlookMail::Attachment att;
        att.name = text(item, a->filename2);
        if (att.name.isEmpty())
            att.name = text(item, a->filename1);
        att.mimeType = text(item, a->mimetype).toUtf8();
        att.contentId = text(item, a->content_id).toUtf8();
        if (a->method == PST_ATTACH_EMBEDDED) {
            if (depth >= kEmbeddedDepth) {
                *failure = QStringLiteral("attached items nested deeper than %1").arg(kEmbeddedDepth);
                break;
            }
            // The attached item is read as its own item from the attachment's blocks.
            pst_desc_tree d{};
            // pst_parse_item takes a tree node, so a zeroed one is built that carries only the
            // attachment's descriptor.
            d.desc = pst_getID(&pf, a->i_id);
            ParsedItem inner(d.desc ? pst_parse_item(&pf, &d, a->id2_head) : nullptr);
            if (!inner.item) {
                *failure = QStringLiteral("damaged: attached item %1 cannot be read").arg(n);
                break;
            }
            // The embedded attachment is still pushed when the inner item failed. The loop then
            // stops at its condition, and the caller keeps nothing of the mail.
            att.embedded = std::make_shared<OutlookMail>(mailOf(inner.item, depth + 1, failure));
        } else if (a->data.data) {
            att.data = QByteArray(a->data.data, qsizetype(a->data.size));
        } else if (a->i_id) {
            // The bytes come back in a buffer the caller must free. They are copied into the
            // QByteArray before std::free.
            pst_binary b = pst_attach_to_mem(&pf, a);
            if (!b.data) {
                *failure = QStringLiteral("damaged: attachment %1 cannot be read").arg(n);
                break;
            }
            att.data = QByteArray(b.data, qsizetype(b.size));
            std::free(b.data);
        } else if (att.name.isEmpty()) {
            continue;   // nothing attached (an empty slot)
        }   // else an empty file
        m.attachments.push_back(std::move(att));
    }
    return m;
}

bool PstReading::Private::walk(pst_desc_tree *first, QStringList path, int depth, QSet<quint64> &seen,
                            const std::function<bool(const QStringList &, pst_desc_tree *)> &visit)
{
    // Branches deeper than the limit are dropped without stopping the walk of their siblings.
    if (depth > kFolderDepth)
        return true;
    for (pst_desc_tree *d = first; d; d = d->next) {
        // A node is tried when its id marks a folder or it has children. Whether it really is a
        // folder comes from the parsed item.
        if (!d->desc || !(isFolderId(d) || d->child) || seen.contains(d->d_id))
            continue;
        ParsedItem folder(pst_parse_item(&pf, d, nullptr));
        if (!folder.item || !folder.item->folder)
            continue;
        // Marked only once it parses as a folder, so a damaged tree that links back to a visited
        // folder ends there and not in a loop.
        seen.insert(d->d_id);
        QStringList sub = path;
        // A folder without a name adds an empty string to the path.
        sub << text(folder.item, folder.item->file_as);
        // visit() runs before the recursion, which gives parents before children. A false from
        // either is passed up, so the whole walk stops.
        if (!visit(sub, d))
            return false;
        if (!walk(d->child, sub, depth + 1, seen, visit))
            return false;
    }
    return true;
}

void PstReading::Private::walkAll(const std::function<bool(const QStringList &, pst_desc_tree *)> &visit)
{
    bool itemsInTop = false;
    // Stops at the first child node that has a descriptor and no folder id.
    for (pst_desc_tree *c = top->child; c && !itemsInTop; c = c->next)
        itemsInTop = c->desc && !isFolderId(c);
    if (itemsInTop) {
        ParsedItem folder(pst_parse_item(&pf, top, nullptr));
        QString name = folder.item ? text(folder.item, folder.item->file_as) : QString();
        if (!visit({name.isEmpty() ? QStringLiteral("(top)") : name}, top))
            return;
    }
    // Seeded with the top's id so the top is never visited again as a subfolder.
    QSet<quint64> seen{top->d_id};
    walk(top->child, {}, 0, seen, visit);
}

PstReading::PstReading() : d(std::make_unique<Private>()) {}
PstReading::~PstReading() = default;

std::unique_ptr<PstReading> PstReading::open(const QByteArray &nativePath, QString *why)
{
    auto say = [why](const QString &text) {
        if (why)
            *why = text;
        return nullptr;
    };
    std::unique_ptr<PstReading> file(new PstReading);
    Private &p = *file->d;
    // An early return drops `file`. Since `opened` is still false, the destructor does not call
    // pst_close.
    if (pst_open(&p.pf, nativePath.constData(), nullptr) != 0)
        return say(QStringLiteral("not an Outlook data file libpst can read (unknown kind or damaged header)"));
    p.opened = true;
    // An encryption libpst does not know leaves every block unreadable.
    if (p.pf.encryption > PST_ENCRYPT)
        return say(QStringLiteral("damaged: unknown encryption %1").arg(int(p.pf.encryption)));
    // The header says how long the file is: a copy cut short (a download,
    // a full disk) loses items libpst would never miss.
    struct stat st{};
    // When stat fails, the check is skipped. A 1000-byte file whose header says 4096 is refused as
    // "cut short (1000 of 4096 bytes)".
    if (::stat(nativePath.constData(), &st) == 0 && quint64(st.st_size) < p.pf.size)
        return say(QStringLiteral("damaged: cut short (%1 of %2 bytes)").arg(qint64(st.st_size)).arg(qint64(p.pf.size)));
    if (pst_load_index(&p.pf) != 0)
        return say(QStringLiteral("damaged: its index cannot be read"));
    // Its result is not checked; the opening goes on either way.
    pst_load_extended_attributes(&p.pf);
    if (!p.pf.d_head)
        return say(QStringLiteral("damaged: it holds no items"));
    p.root = pst_parse_item(&p.pf, p.pf.d_head, nullptr);
    if (!p.root || !p.root->message_store)
        return say(QStringLiteral("damaged: its message store cannot be read"));
    p.top = pst_getTopOfFolders(&p.pf, p.root);
    if (!p.top)
        return say(QStringLiteral("damaged: its top folder cannot be found"));
    return file;
}

QList<PstFile::Folder> PstReading::folders()
{
    QList<PstFile::Folder> list;
    d->walkAll([&](const QStringList &path, pst_desc_tree *folder) {
        PstFile::Folder f;
        f.path = path;
        // Counts the same way mails() numbers items. An unreadable item counts as mail because
        // mails() reports it as a failed item, and folder and message-store items count as neither
        // mail nor other.
        for (pst_desc_tree *c = folder->child; c; c = c->next) {
            if (!c->desc || isFolderId(c))
                continue;
            ParsedItem item(pst_parse_item(&d->pf, c, nullptr));
            if (!item.item)
                ++f.mails;   // unreadable: said as a failed mail when read
            else if (item.item->folder)
                continue;
            else if (isMail(item.item))
                ++f.mails;
            else if (!item.item->message_store)
                ++f.others;
        }
        list << f;
        return true;
    });
    return list;
}

void PstReading::mails(const QList<QStringList> &folders, const std::function<bool(PstFile::Item &&)> &take,
                       PstFile::Skipped *skipped)
{
    d->walkAll([&](const QStringList &path, pst_desc_tree *folder) {
        // A folder is selected only by exact equality of its whole path.
        if (!folders.isEmpty() && !folders.contains(path))
            return true;
        // Only unreadable and mail items take an ordinal, so the last ordinal of a folder matches
        // its `mails` count from folders().
        int ordinal = 0;
        for (pst_desc_tree *c = folder->child; c; c = c->next) {
            if (!c->desc || isFolderId(c))
                continue;
            ParsedItem item(pst_parse_item(&d->pf, c, nullptr));
            PstFile::Item one;
            one.folder = path;
            if (!item.item) {
                one.ordinal = ++ordinal;
                one.failure = QStringLiteral("damaged: libpst cannot read the item");
            } else if (item.item->folder || item.item->message_store) {
                continue;
            } else if (!isMail(item.item)) {
                if (skipped) {
                    ++skipped->others;
                    const QString kind = kindOf(item.item);
                    if (!skipped->kinds.contains(kind))
                        skipped->kinds << kind;
                }
                continue;
            } else {
                one.ordinal = ++ordinal;
                const OutlookMail mail = d->mailOf(item.item, 0, &one.failure);
                if (!one.failure.isEmpty()) {
                    // A failed item is handed on with its ordinal and failure, and with no eml or
                    // date.
                    if (!take(std::move(one)))
                        return false;
                    continue;
                }
                one.date = mail.date;
                bool composed = false;
                one.eml = mail.toEml(&composed);
                // datedBy is set only when the Date field was composed and the date is the submit
                // time. A transport header block with its own Date leaves it empty.
                if (composed && mail.dateIsSubmit)
                    one.datedBy = QStringLiteral("submit time");
            }
            // A false from `take` makes walkAll's walk return false at every level, so no further
            // folder is read.
            if (!take(std::move(one)))
                return false;
        }
        return true;
    });
}
