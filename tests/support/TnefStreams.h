/*
 * Builds TNEF streams with TnefWriter and reads them back through the reader classes, reporting
 * either a text line per item or the text of the ETnefError raised. A stream can be fed through a
 * seekable QBuffer or a SequentialBuffer, so each case can be run both ways. Every stream passed
 * through kept() joins one process-wide list. saveSeeds() writes that list out as fuzzing seeds,
 * so it is meant to run after the tests have built their streams.
 */
#pragma once
// Streams and walks the TNEF reader suites share: the tags they write, a
// walk as attachment extraction makes it, hostile patterns, and every stream
// built kept as a fuzzing seed.
#include "SequentialBuffer.h"
#include "TTnefAttribute.h"
#include "TTnefProperty.h"
#include "TTnefPropertyReader.h"
#include "TTnefReader.h"
#include "TnefWriter.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QtTest>
#include <memory>

namespace TnefStreams {

using namespace Qt::StringLiterals;

// The level bytes come from the writer itself, so the streams built here and the writer agree on
// them.
inline constexpr quint8 kMsg = TnefWriter::kMessage;
inline constexpr quint8 kAtt = TnefWriter::kAttachment;
inline constexpr quint32 kTitle = 0x00018010;
inline constexpr quint32 kAttachData = 0x0006800F;
inline constexpr quint32 kRenderData = 0x00069002;
inline constexpr quint32 kAttachment = 0x00069005;
inline constexpr quint32 kMapiProps = 0x00069003;
// Property ids for the property lists; attachmentList() writes kLongFilename, which walk() then
// reports as "3707=<name>".
inline constexpr quint16 kFilename = 0x3704;
inline constexpr quint16 kLongFilename = 0x3707;
inline constexpr quint16 kDisplayName = 0x3001;
inline constexpr quint16 kAttachDataId = 0x3701;

inline const QByteArray kGuid = QByteArray::fromHex("0703020000000000c000000000000046");  // IID_IMessage

// Every stream a test builds, kept for the fuzzer's seed corpus.
inline QList<QByteArray> &builtStreams()
{
    // A function-local static: it is made on first use and lasts the whole run. It is never
    // cleared, so a stream kept twice is listed twice.
    static QList<QByteArray> all;
    return all;
}

// Returns its argument unchanged, so a builder expression can be wrapped in place and still yield
// the stream.
inline QByteArray kept(const QByteArray &stream)
{
    builtStreams() << stream;
    return stream;
}

// A sequential sink that remembers how much each write handed it.
class RecordingDevice : public QIODevice
{
public:
    // Opened at construction, and unbuffered so each write() reaches writeData with the caller's
    // own length. That lets `writes` show the chunk sizes a copier used.
    RecordingDevice() { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
    bool isSequential() const override { return true; }
    QList<qint64> writes;
    QByteArray bytes;

protected:
    // Write-only sink: any read fails.
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 len) override
    {
        writes << len;
        bytes.append(data, len);
        return len;
    }
};

// Same bytes either way: `sequential` chooses a SequentialBuffer, which cannot seek, or a
// read-only QBuffer. A test can then compare both reader paths on one stream.
inline std::unique_ptr<QIODevice> device(const QByteArray &bytes, bool sequential)
{
    if (sequential)
        return std::make_unique<SequentialBuffer>(bytes);
    auto b = std::make_unique<QBuffer>();
    b->setData(bytes);
    b->open(QIODevice::ReadOnly);
    return b;
}

// Loads an item that copies into a stream; gives the number of bytes copied.
template <typename Item, typename Source>
QString copiedSize(Source &source)
{
    // The sink only counts bytes. The result is its size in decimal, e.g. 1024 bytes copied gives
    // "1024".
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    // Any ETnefError from Load() passes straight out to the caller, so a broken item ends the
    // whole walk.
    Item(source, &sink).Load();
    return QString::number(sink.size());
}

// Walks a stream the way attachment extraction does: titles, data, names and
// bodies loaded, all else skipped. Returns a line per item, or throws.
inline QStringList walk(QIODevice *in)
{
    QStringList seen;
    TTnefReader r(in);
    while (r.NextAttribute()) {
        (void)r.AttributeType();
        // Each line starts with the reader's own name for the tag. A title becomes
        // "<name>=<title>" and attachment data "<name>=<bytes copied>".
        const QString at = QString::fromLatin1(TnefAttributeTagName(r.AttributeTag()));
        switch (r.AttributeTag()) {
        case TTnefAttributeTag::agAttachTitle: {
            TAttachTitleAttribute t(r);
            t.Load();
            seen << at + "=" + t.Title();
            break;
        }
        case TTnefAttributeTag::agAttachData:
            seen << at + "=" + copiedSize<TAttachDataAttribute>(r);
            break;
        case TTnefAttributeTag::agMapiProperties:
        // Both attribute kinds hold a property list, walked one property at a time with a nested
        // reader on the same attribute.
        case TTnefAttributeTag::agAttachment: {
            TTnefPropertyReader pr(r);
            while (pr.NextProperty()) {
                const TTnefPropertyTag &tag = pr.PropertyTag();
                // Hex without leading zeros, e.g. 0x3707 gives "3707"; names get "=value", data
                // and bodies "=size".
                const QString id = QString::number(tag.RawId(), 16);
                switch (tag.Id()) {
                case TTnefPropertyId::piAttachFilename:
                case TTnefPropertyId::piAttachLongFilename:
                case TTnefPropertyId::piDisplayName: {
                    TAttachStringProperty s(pr);
                    s.Load();
                    seen << id + "=" + s.Value();
                    break;
                }
                case TTnefPropertyId::piAttachData:
                    seen << id + "=" + copiedSize<TAttachDataProperty>(pr);
                    break;
                case TTnefPropertyId::piBody:
                case TTnefPropertyId::piBodyHtml:
                case TTnefPropertyId::piRtfCompressed:
                    seen << id + "=" + copiedSize<TAttachStreamProperty>(pr);
                    break;
                default:
                    // Any other property is recorded by its id alone.
                    seen << id;
                }
            }
            break;
        }
        default:
            seen << at;
        }
    }
    return seen;
}

// Runs `f` and gives the ETnefError's text, or an empty string when nothing was thrown. Exceptions
// of other types pass through.
template <typename F>
QString errorOf(F f)
{
    try {
        f();
    } catch (const ETnefError &e) {
        return e.Text();
    }
    return QString();
}

inline QString walkError(const QByteArray &stream, bool sequential)
{
    // The device is owned here and outlives the walk that reads from it.
    auto in = device(stream, sequential);
    try {
        // The walk's lines are dropped: only whether it throws, and with what text, counts.
        walk(in.get());
    } catch (const ETnefError &e) {
        return e.Text();
    }
    return QString();
}

inline QByteArray attachmentList(const QString &longName)
{
    // The property list each attachment in outlookStream carries, so that walk() reports its long
    // name under id 3707.
    return TnefPropertyList().unicode(kLongFilename, longName).longValue(0x0E21, 0).bytes();
}

inline QByteArray pattern(int size, int seed)
{
    // Uninitialized is enough because the loop below writes every byte.
    QByteArray b(size, Qt::Uninitialized);
    // The same size and seed always give the same bytes, so a failing stream can be rebuilt. The
    // +1 means seed 0 starts from state 1 rather than 0.
    quint32 x = quint32(seed) * 2654435761u + 1;
    for (char &c : b) {
        x = x * 1103515245u + 12345u;
        // Each byte is bits 16 to 23 of the state after one step; char() drops the higher bits.
        c = char(x >> 16);
    }
    return b;
}

// Two attachments as Outlook writes them, each opened by agAttachRenderData.
inline QByteArray outlookStream(const QByteArray &a, const QByteArray &b)
{
    // Fourteen bytes (2+4+4+2+2), shared by both attachments.
    const QByteArray render = TnefWriter::le16(1) + TnefWriter::le32(0xFFFFFFFF) + TnefWriter::le32(0xFFFFFFFF) +
                              TnefWriter::le16(0xFFFF) + TnefWriter::le16(0xFFFF);
    TnefWriter w;
    // The version and code page attributes come first, before any message or attachment attribute.
    w.version().oemCodePage(932);
    // One message-level property list with an 8-bit string, placed ahead of the attachments.
    w.attribute(kMsg, kMapiProps, TnefPropertyList().string8(0x1000, "body text").bytes());
    // Each attachment runs render data, title, data, then its property list. The second render
    // data is where the second attachment begins.
    w.attribute(kAtt, kRenderData, render);
    w.attribute(kAtt, kTitle, "a.pdf\0"_ba);
    w.attribute(kAtt, kAttachData, a);
    w.attribute(kAtt, kAttachment, attachmentList("first report.pdf"));
    w.attribute(kAtt, kRenderData, render);
    w.attribute(kAtt, kTitle, "b.xlsx\0"_ba);
    w.attribute(kAtt, kAttachData, b);
    w.attribute(kAtt, kAttachment, attachmentList("second.xlsx"));
    // Kept, so every Outlook-shaped stream joins the seed corpus.
    return kept(w.bytes());
}

inline void addDeviceRows(const char *name, const QByteArray &stream, const QString &text)
{
    // Rows carry the stream, the sequential flag and the expected text, as walkError() takes them.
    // Only the first row calls kept(), so the corpus gets each stream once.
    QTest::newRow(QByteArray(name) + " random") << kept(stream) << false << text;
    QTest::newRow(QByteArray(name) + " sequential") << stream << true << text;
}


// QUERNAL_TNEF_CORPUS=DIR writes every stream built here as a fuzzing seed.
inline void saveSeeds()
{
    // Unset or empty: no seeds are written.
    const QString dir = qEnvironmentVariable("QUERNAL_TNEF_CORPUS");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    for (const QByteArray &s : builtStreams()) {
        // Files are named by the first 16 hex digits of the stream's SHA-1. Identical streams,
        // kept twice or built again on a later run, write the same file instead of adding one.
        QFile f(dir + "/" + QCryptographicHash::hash(s, QCryptographicHash::Sha1).toHex().left(16) + ".tnef");
        if (f.open(QIODevice::WriteOnly))
            f.write(s);
    }
}

} // namespace TnefStreams
