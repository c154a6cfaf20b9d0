/*
 * Builds Outlook .msg files for tests by laying MAPI properties out as a directory tree of stream
 * files and packing that tree with gsf createole. Variable-length values go into m_streams, keyed
 * by their __substg1.0_ file names. Fixed-size values collect in m_fixed and become the
 * __properties_version1.0 stream. Each attachment is written as its own subtree by a fresh
 * builder, and an embedded message recurses through writeTree() into the attachment's folder.
 * write() renders everything into a temporary directory and hands each top-level entry to gsf.
 */
#include "MsgBuilder.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

namespace {
QString substg(quint16 id, quint16 type)
{
    // Uses four upper-case hex digits each for id and type. For example, id 0x37 with type 0x001F
    // gives "__substg1.0_0037001F".
    return QStringLiteral("__substg1.0_%1%2")
        .arg(QString::number(id, 16).rightJustified(4, u'0').toUpper(),
             QString::number(type, 16).rightJustified(4, u'0').toUpper());
}

QByteArray le32(quint32 v)
{
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

bool put(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}
} // namespace

MsgBuilder &MsgBuilder::string(quint16 id, const QString &text)
{
    // Stores the UTF-16 code units followed by a two-byte terminator. Inserting the same id again
    // replaces the earlier stream.
    m_streams.insert(substg(id, 0x001F),
                     QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2) + QByteArray(2, '\0'));
    return *this;
}

MsgBuilder &MsgBuilder::string8(quint16 id, const QByteArray &bytes)
{
    m_streams.insert(substg(id, 0x001E), bytes + '\0');
    return *this;
}

MsgBuilder &MsgBuilder::binary(quint16 id, const QByteArray &bytes)
{
    m_streams.insert(substg(id, 0x0102), bytes);
    return *this;
}

MsgBuilder &MsgBuilder::integer(quint16 id, qint32 value)
{
    // The tag holds the id in its high 16 bits and the type in the low ones. The 4-byte value is
    // padded to the 8 bytes every fixed entry takes.
    m_fixed.append({(quint32(id) << 16) | 0x0003, le32(quint32(value)) + QByteArray(4, '\0')});
    return *this;
}

MsgBuilder &MsgBuilder::deliveryTime(const QDateTime &utc)
{
    return time(0x0E06, utc);
}

MsgBuilder &MsgBuilder::time(quint16 id, const QDateTime &utc)
{
    // Shifts milliseconds since 1970 to the 1601 epoch and scales them to 100 ns ticks. The Unix
    // epoch itself gives 116444736000000000.
    const quint64 ft = quint64(utc.toMSecsSinceEpoch() + 11644473600000LL) * 10000;
    QByteArray v(8, '\0');
    qToLittleEndian(ft, v.data());
    m_fixed.append({(quint32(id) << 16) | 0x0040, v});
    return *this;
}

MsgBuilder &MsgBuilder::attachment(const QString &displayName, const QByteArray &data, int method,
                                   const QString &extension)
{
    m_attachments.append({displayName, extension, data, method, nullptr, {}});
    return *this;
}

MsgBuilder &MsgBuilder::embedded(const QString &displayName, const MsgBuilder &inner)
{
    Attachment a{displayName, {}, {}, 5, nullptr, {inner}};
    m_attachments.append(a);
    return *this;
}

bool MsgBuilder::writeTree(const QString &folder, int headerSize) const
{
    QDir().mkpath(folder);
    for (auto it = m_streams.cbegin(); it != m_streams.cend(); ++it)
        if (!put(folder + u'/' + it.key(), it.value()))
            return false;
    // headerSize zero bytes lead the stream, followed by 16 bytes per fixed property: the tag, the
    // flag word 6, and the value.
    QByteArray props(headerSize, '\0');
    for (const Fixed &f : m_fixed)
        props += le32(f.tag) + le32(6) + f.value;
    if (!put(folder + QStringLiteral("/__properties_version1.0"), props))
        return false;
    for (int i = 0; i < m_attachments.size(); ++i) {
        const Attachment &a = m_attachments[i];
        // toUpper() also upper-cases the prefix, so replace() puts it back in lower case. For
        // example, i = 10 gives "__attach_version1.0_#0000000A".
        const QString dir = folder + QStringLiteral("/__attach_version1.0_#%1").arg(i, 8, 16, QLatin1Char('0')).toUpper()
                                         .replace(QLatin1String("__ATTACH_VERSION1.0_#"), QLatin1String("__attach_version1.0_#"));
        MsgBuilder att;
        att.string(0x3001, a.name).string(0x3707, a.name).integer(0x3705, a.method);
        if (!a.extension.isEmpty())
            att.string(0x3703, a.extension);
        // Embedded messages (method 5) get no data stream here; their content is the inner tree
        // written below.
        if (a.method != 5)
            att.binary(0x3701, a.data);
        if (!att.writeTree(dir, 8))
            return false;
        if (!a.innerCopy.isEmpty() && !a.innerCopy.first().writeTree(dir + QStringLiteral("/__substg1.0_3701000D"), 24))
            return false;
    }
    return true;
}

bool MsgBuilder::write(const QString &path, QString *error) const
{
    QTemporaryDir tmp;
    const QString root = tmp.path() + QStringLiteral("/root");
    if (!writeTree(root, 32)) {
        if (error)
            *error = QStringLiteral("cannot write the tree");
        return false;
    }
    QStringList args{QStringLiteral("createole"), path};
    for (const QString &e : QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
        args << root + u'/' + e;
    QProcess p;
    p.start(QStringLiteral("gsf"), args);
    // Success needs gsf to exit with 0 within 30 s and leave the output file behind.
    const bool ok = p.waitForFinished(30000) && p.exitCode() == 0 && QFile::exists(path);
    if (!ok && error)
        *error = QString::fromUtf8(p.readAllStandardError());
    return ok;
}
