/*
 * Reads Outlook item files, which are OLE compound documents, through libgsf. open() or
 * openBytes() parses the compound file, and load() keeps one storage reference per attachment. The
 * getters then read a property either from a stream named "__substg1.0_" plus its id and type, or
 * from the fixed 8-byte values in a property stream. Shared state is m_root, m_attachments (which
 * own their storage references), m_limit (the item's size, used as the cap on every stream read)
 * and m_bytes (the memory behind openBytes()). close() releases all of it, and each open calls it
 * first.
 */
#include "MsgReader.h"

#include "RtfCompressed.h"
#include "TTnefEncoding.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <fcntl.h>
#include <unistd.h>

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-input.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-output.h>
#include <gsf/gsf-utils.h>

namespace {

void ensureGsf()
{
    // The static local is initialised once per process, so gsf_init() and the handler that
    // silences libgsf's msole warnings run only on the first call.
    static const bool done = [] {
        gsf_init();
        // A damaged item is reported by the reader's result, not by libgsf's
        // warnings on the terminal.
        g_log_set_handler("libgsf:msole", GLogLevelFlags(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE),
                          [](const gchar *, GLogLevelFlags, const gchar *, gpointer) {}, nullptr);
        return true;
    }();
    (void)done;
}

// A child of a storage by name, without regard to case; a new reference or null.
GsfInput *child(GsfInfile *storage, const QString &name)
{
    if (!storage)
        return nullptr;
    // Returns the first child whose name matches ignoring case; a name that does not match exactly
    // still finds the storage or stream.
    const int n = gsf_infile_num_children(storage);
    for (int i = 0; i < n; ++i) {
        const char *c = gsf_infile_name_by_index(storage, i);
        if (c && QString::fromUtf8(c).compare(name, Qt::CaseInsensitive) == 0)
            return gsf_infile_child_by_index(storage, i);
    }
    return nullptr;
}

// A whole stream, read in chunks and never beyond `limit`.
std::optional<QByteArray> readAll(GsfInput *in, qint64 limit)
{
    if (!in)
        return std::nullopt;
    const gsf_off_t size = gsf_input_size(in);
    // A negative size or one over `limit` is refused before any byte is read. The read then goes
    // in 64 KiB steps: a 150000-byte stream is read as 65536, 65536 and 18928 bytes. Any failed
    // step gives nullopt.
    if (size < 0 || size > limit)
        return std::nullopt;
    QByteArray out;
    gsf_off_t left = size;
    while (left > 0) {
        const size_t step = size_t(std::min<gsf_off_t>(left, 65536));
        const guint8 *p = gsf_input_read(in, step, nullptr);
        if (!p)
            return std::nullopt;
        out.append(reinterpret_cast<const char *>(p), qsizetype(step));
        left -= gsf_off_t(step);
    }
    return out;
}

// The child's reference is released whether or not the read succeeded; a missing child gives
// nullopt through readAll().
std::optional<QByteArray> stream(GsfInfile *storage, const QString &name, qint64 limit)
{
    GsfInput *in = child(storage, name);
    auto bytes = readAll(in, limit);
    if (in)
        g_object_unref(in);
    return bytes;
}

QString substg(quint16 id, quint16 type)
{
    // Both numbers are padded to four hex digits, so id 0x37 with type 0x1F gives
    // "__substg1.0_0037001F". toUpper() makes the hex digits capital, but it also capitalises the
    // prefix, which the replace then turns back to lower case.
    return QStringLiteral("__substg1.0_%1%2")
        .arg(id, 4, 16, QLatin1Char('0'))
        .arg(type, 4, 16, QLatin1Char('0'))
        .toUpper()
        .replace(QLatin1String("__SUBSTG1.0_"), QLatin1String("__substg1.0_"));
}

QString utf16(QByteArray bytes)
{
    if (bytes.size() % 2)
        bytes.chop(1);   // an odd byte cannot be a character
    // The bytes are taken as 16-bit units in memory order, and trailing NUL characters are then
    // dropped.
    QString s(reinterpret_cast<const QChar *>(bytes.constData()), bytes.size() / 2);
    while (s.endsWith(QChar(0)))
        s.chop(1);
    return s;
}

// The fixed-size value of a property in a storage's property stream.
std::optional<QByteArray> fixedValue(GsfInfile *storage, quint16 id, int headerSize, qint64 limit)
{
    const auto props = stream(storage, QStringLiteral("__properties_version1.0"), limit);
    if (!props || props->size() < headerSize)
        return std::nullopt;
    // After the header come 16-byte entries. The high 16 bits of an entry's first word are the
    // property id, and its value is the 8 bytes at offset 8. With a 32-byte header, the tag
    // 0x0E060040 at offset 32 yields the bytes from 40 to 47.
    for (qsizetype at = headerSize; at + 16 <= props->size(); at += 16) {
        const quint32 tag = qFromLittleEndian<quint32>(props->constData() + at);
        if ((tag >> 16) == id)
            return props->mid(at + 8, 8);
    }
    return std::nullopt;
}

std::optional<qint64> integer(GsfInfile *storage, quint16 id, int headerSize, qint64 limit)
{
    const auto v = fixedValue(storage, id, headerSize, limit);
    if (!v)
        return std::nullopt;
    // Only the first four value bytes count, read as a signed little-endian 32-bit integer.
    return qint64(qFromLittleEndian<qint32>(v->constData()));
}

// The sub-storages named `prefix` + eight hex digits (attachments,
// recipients), in the order of their numbers; at most `max`. The caller
// owns each one.
QList<GsfInfile *> numberedStorages(GsfInfile *root, QLatin1String prefix, qsizetype max)
{
    QList<QPair<quint32, GsfInfile *>> found;
    const int n = gsf_infile_num_children(root);
    // The cap counts matches in directory order, before the sort. Names whose suffix is not hex
    // are skipped, and children that are streams are released.
    for (int i = 0; i < n && found.size() < max; ++i) {
        const QString name = QString::fromUtf8(gsf_infile_name_by_index(root, i));
        if (!name.startsWith(prefix, Qt::CaseInsensitive))
            continue;
        bool ok = false;
        const quint32 number = name.mid(prefix.size()).toUInt(&ok, 16);
        GsfInput *c = ok ? gsf_infile_child_by_index(root, i) : nullptr;
        if (c && GSF_IS_INFILE(c))
            found.append({number, GSF_INFILE(c)});
        else if (c)
            g_object_unref(c);
    }
    // Storages are sorted by their hex number, so "#00000002" comes after "#00000001" whatever the
    // directory order.
    std::sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<GsfInfile *> storages;
    for (const auto &f : found)
        storages.append(f.second);
    return storages;
}

} // namespace

MsgReader::MsgReader()
{
    ensureGsf();
}

MsgReader::~MsgReader()
{
    close();
}

void MsgReader::close()
{
    for (Attachment &a : m_attachments)
        if (a.storage)
            g_object_unref(a.storage);
    m_attachments.clear();
    if (m_root)
        g_object_unref(m_root);
    m_root = nullptr;
    // m_bytes is cleared only after the root reference is released, because the memory input reads
    // from it.
    m_bytes.clear();
}

bool MsgReader::hasItemSignature(const QByteArray &head)
{
    return head.startsWith(QByteArrayView("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
}

bool MsgReader::isItemFile(const QString &path)
{
    // O_NONBLOCK keeps the open from waiting on something like a FIFO. The loop allows short
    // reads, and fewer than 8 bytes fails the signature test.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    char head[8];
    qsizetype got = 0;
    while (got < 8) {
        const ssize_t n = ::read(fd, head + got, size_t(8 - got));
        if (n <= 0)
            break;
        got += n;
    }
    ::close(fd);
    return hasItemSignature(QByteArray(head, got));
}

bool MsgReader::isOutlookItemFile(const QString &path)
{
    // Both the "msg" suffix (any case) and the compound-file signature are required.
    return QFileInfo(path).suffix().compare(QLatin1String("msg"), Qt::CaseInsensitive) == 0 && isItemFile(path);
}

bool MsgReader::open(const QString &path, QString *error)
{
    close();
    GError *err = nullptr;
    GsfInput *in = gsf_input_stdio_new(QFile::encodeName(path).constData(), &err);
    return openInput(in, err, error);
}

bool MsgReader::openBytes(const QByteArray &bytes, QString *error)
{
    close();
    m_bytes = bytes;
    // FALSE tells libgsf not to free the data. m_bytes therefore has to stay alive and unchanged
    // until close().
    GsfInput *in = gsf_input_memory_new(reinterpret_cast<const guint8 *>(m_bytes.constData()), m_bytes.size(), FALSE);
    return openInput(in, nullptr, error);
}

bool MsgReader::openInput(GsfInput *in, GError *openError, QString *error)
{
    GError *err = openError;
    GsfInfile *root = nullptr;
    if (in) {
        // No stream of the item can be larger than the item.
        m_limit = gsf_input_size(in);
        root = gsf_infile_msole_new(in, &err);
        // The caller's reference to the input is released here, whether the compound reader was
        // made or refused.
        g_object_unref(in);
    }
    if (!root) {
        if (error)
            *error = err ? QString::fromUtf8(err->message) : QStringLiteral("not an Outlook item");
        g_clear_error(&err);
        return false;
    }
    return load(root, error);
}

bool MsgReader::load(GsfInfile *root, QString *)
{
    m_root = root;
    // The name comes from 0x3001, then the long name 0x3707, then 0x3704. Methods 5 and 6 get
    // ".msg" appended unless it is already there, so "Report" becomes "Report.msg".
    for (GsfInfile *storage : numberedStorages(root, QLatin1String("__attach_version1.0_#"), kMaxAttachments)) {
        Attachment a;
        a.storage = storage;
        auto text = [&](quint16 id) { return textIn(storage, id); };
        a.text = text(0x3001);
        a.longName = text(0x3707);
        if (a.text.isEmpty())
            a.text = a.longName;
        if (a.text.isEmpty())
            a.text = text(0x3704);
        a.extension = text(0x3703);
        // Attachment storages use an 8-byte property header. A missing method reads as 0, which
        // saveAttachment() treats as plain data.
        a.method = int(integer(a.storage, 0x3705, 8, m_limit).value_or(0));
        if ((a.method == 5 || a.method == 6) && !a.text.isEmpty() &&
            !a.text.endsWith(QLatin1String(".msg"), Qt::CaseInsensitive))
            a.text += QStringLiteral(".msg");
        m_attachments.append(a);
    }
    return true;
}

QList<MsgReader::Recipient> MsgReader::recipients() const
{
    QList<Recipient> list;
    if (!m_root)
        return list;
    // Unlike attachment storages, each recipient storage is released as soon as its fields are
    // read.
    for (GsfInfile *storage : numberedStorages(m_root, QLatin1String("__recip_version1.0_#"), kMaxRecipients)) {
        auto text = [&](quint16 id) { return textIn(storage, id); };
        Recipient r;
        r.type = int(integer(storage, 0x0C15, 8, m_limit).value_or(0));
        r.name = text(0x3001);
        r.address = text(0x3003);
        r.smtpAddress = text(0x39FE);
        list.append(r);
        g_object_unref(storage);
    }
    return list;
}

quint32 MsgReader::codePage() const
{
    // 0x3FFD is tried first, then 0x3FDE; the first positive value wins, and if neither is present
    // it falls back to 932.
    for (quint16 id : {quint16(0x3FFD), quint16(0x3FDE)})
        if (auto cp = integer(m_root, id, 32, m_limit); cp && *cp > 0)
            return quint32(*cp);
    return 932;
}

QString MsgReader::decode8(const QByteArray &bytes) const
{
    QByteArray b = bytes;
    // Trailing NULs are removed before decoding so they do not show up as characters.
    while (b.endsWith('\0'))
        b.chop(1);
    return TTnefEncoding(codePage()).Decode(b);
}

QString MsgReader::textIn(GsfInfile *storage, quint16 id) const
{
    // The 16-bit stream (type 0x001F) is preferred over the 8-bit one (0x001E), which is decoded
    // with codePage(). The result is empty when neither exists or either is over the limit.
    if (auto u = stream(storage, substg(id, 0x001F), m_limit))
        return utf16(*u);
    if (auto s = stream(storage, substg(id, 0x001E), m_limit))
        return decode8(*s);
    return {};
}

QString MsgReader::stringProperty(quint32 tag) const
{
    // Only the id half of the tag is used, and textIn() picks the type itself: 0x0037001F looks up
    // id 0x0037 in either form.
    return textIn(m_root, quint16(tag >> 16));
}

QByteArray MsgReader::binaryProperty(quint16 id) const
{
    return stream(m_root, substg(id, 0x0102), m_limit).value_or(QByteArray());
}

std::optional<qint64> MsgReader::integerProperty(quint16 id) const
{
    return integer(m_root, id, 32, m_limit);
}

QDateTime MsgReader::receivedTime() const
{
    return timeProperty(0x0E06);
}

QDateTime MsgReader::timeProperty(quint16 id) const
{
    const auto v = fixedValue(m_root, id, 32, m_limit);
    if (!v)
        return {};
    // A FILETIME of 116444736000000000 gives 11644473600000 ms after dividing by 10000.
    // Subtracting the offset then gives 0, which is the Unix epoch.
    const quint64 filetime = qFromLittleEndian<quint64>(v->constData());
    if (filetime == 0)
        return {};
    // 100-ns ticks since 1601-01-01 UTC.
    const qint64 msecs = qint64(filetime / 10000) - 11644473600000LL;
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC).toLocalTime();
}

QString MsgReader::subject() const
{
    return stringProperty(0x0037001F);
}

QString MsgReader::body() const
{
    // The plain-text body wins. Only when it is empty is the compressed RTF in 0x1009 unpacked for
    // its text.
    const QString text = stringProperty(0x1000001F);
    if (!text.isEmpty())
        return text;
    // Only compressed RTF: its text, as Outlook gives it.
    if (const auto rtf = Rtf::decompress(binaryProperty(0x1009)))
        return Rtf::textFrom(*rtf);
    return {};
}

QString MsgReader::htmlBody() const
{
    const QByteArray html = binaryProperty(0x1013);
    if (!html.isEmpty()) {
        const auto cp = integer(m_root, 0x3FDE, 32, m_limit);
        // Only 0x3FDE is consulted here, not codePage(), and when it is absent the fallback is
        // code page 65001 (UTF-8) rather than 932.
        return TTnefEncoding(cp && *cp > 0 ? quint32(*cp) : 65001).Decode(html);
    }
    const QString html16 = stringProperty(0x1013001F);
    if (!html16.isEmpty())
        return html16;
    // HTML that Outlook keeps only inside its compressed RTF.
    if (const auto rtf = Rtf::decompress(binaryProperty(0x1009)))
        return Rtf::htmlFrom(*rtf);
    return {};
}

namespace {
// Copies a storage's tree into an output storage.
bool copyTree(GsfInfile *from, GsfOutfile *to, qint64 limit, bool topLevel)
{
    // Recurses into storages and copies streams whole under `limit`; the first child that fails
    // stops the copy with false.
    const int n = gsf_infile_num_children(from);
    for (int i = 0; i < n; ++i) {
        const char *name = gsf_infile_name_by_index(from, i);
        GsfInput *c = gsf_infile_child_by_index(from, i);
        if (!c || !name)
            return false;
        // A storage has children (maybe none); a stream reports -1.
        const bool isDir = GSF_IS_INFILE(c) && gsf_infile_num_children(GSF_INFILE(c)) >= 0;
        GsfOutput *o = gsf_outfile_new_child(to, name, isDir);
        bool ok = o != nullptr;
        if (ok && isDir) {
            ok = copyTree(GSF_INFILE(c), GSF_OUTFILE(o), limit, false);
        } else if (ok) {
            auto bytes = readAll(c, limit);
            ok = bytes.has_value();
            if (ok && topLevel && QString::fromUtf8(name).compare(QLatin1String("__properties_version1.0"),
                                                                   Qt::CaseInsensitive) == 0 &&
                bytes->size() >= 24)
                bytes->insert(24, QByteArray(8, '\0'));   // an embedded header (24) becomes a top-level one (32)
            ok = ok && gsf_output_write(o, size_t(bytes->size()), reinterpret_cast<const guint8 *>(bytes->constData()));
        }
        // Each child output is closed and released even when its copy failed, before the failure
        // is returned.
        if (o) {
            gsf_output_close(o);
            g_object_unref(o);
        }
        g_object_unref(c);
        if (!ok)
            return false;
    }
    return true;
}
} // namespace

bool MsgReader::saveAttachment(int i, const QString &path, QString *error) const
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (i < 0 || i >= m_attachments.size())
        return fail(QStringLiteral("no such attachment"));
    const Attachment &a = m_attachments[i];
    // Methods 2 to 4 keep no data in the item, so there is nothing to write.
    if (a.method >= 2 && a.method <= 4)
        return fail(QStringLiteral("the attachment is a reference to a file elsewhere"));
    if (a.method == 5 || a.method == 6) {
        // The embedded item is the sub-storage 3701000D. A stream found under that name counts as
        // missing.
        GsfInput *inner = child(a.storage, QStringLiteral("__substg1.0_3701000D"));
        if (!inner || !GSF_IS_INFILE(inner)) {
            if (inner)
                g_object_unref(inner);
            return fail(QStringLiteral("the embedded item is missing"));
        }
        GError *err = nullptr;
        GsfOutput *file = gsf_output_stdio_new(QFile::encodeName(path).constData(), &err);
        g_clear_error(&err);
        GsfOutfile *ole = file ? gsf_outfile_msole_new(file) : nullptr;
        // Only method 5 gets its property header widened; a method 6 item is copied byte for byte.
        bool ok = ole && copyTree(GSF_INFILE(inner), ole, m_limit, a.method == 5);
        if (ole) {
            // The close result is combined with the copy result, so a failed final flush also
            // fails the save.
            ok = gsf_output_close(GSF_OUTPUT(ole)) && ok;
            g_object_unref(ole);
        }
        // Closing the compound file closes the file under it; one left open
        // (no compound file was made) is closed here, never a second time.
        if (file) {
            if (!gsf_output_is_closed(file))
                gsf_output_close(file);
            g_object_unref(file);
        }
        g_object_unref(inner);
        if (!ok)
            QFile::remove(path);
        // Returns true on success, or else sets *error and returns false through fail().
        return ok || fail(QStringLiteral("cannot write ") + path);
    }
    // Every other method, including 0 and 1, is read as the binary data stream 3701 of type
    // 0x0102.
    const auto bytes = stream(a.storage, substg(0x3701, 0x0102), m_limit);
    if (!bytes)
        return fail(QStringLiteral("the attachment has no data"));
    QFile out(path);
    // A short write fails just like a refused open, with the QFile's error text.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(*bytes) != bytes->size())
        return fail(out.errorString());
    return true;
}
