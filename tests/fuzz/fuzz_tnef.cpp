// libFuzzer target: arbitrary bytes through the TNEF reader, on a buffer and
// on a sequential device, touching every attribute, property and value:
// strings, bytes, names, and copies into a sink; then unpacked into a folder,
// which nothing may leave. Only ETnefError may end a walk.
#include "SequentialBuffer.h"
#include "TTnefAttachmentParser.h"
#include "TTnefAttribute.h"
#include "TTnefProperty.h"
#include "TTnefPropertyReader.h"
#include "TTnefReader.h"

#include <QBuffer>
#include <QByteArray>
#include <QDir>

#include <unistd.h>

#include <cstdint>

namespace {

// A write-only sequential device that discards every byte and reports the whole length as written,
// while any read fails with -1. It serves as the sink for copied values and attachment data, so
// those paths run without keeping anything.
class NullDevice : public QIODevice
{
public:
    // Opens itself on construction, so writes succeed without the caller opening it.
    NullDevice() { open(QIODevice::WriteOnly); }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *, qint64 len) override { return len; }
};

// Takes each value of the current property one of four ways, chosen by (salt + index) % 4, so
// neighbouring values and properties meet different readers. For example, salt 4 reads the first
// value as a string (4 % 4 = 0) and the second as bytes.
void values(TTnefPropertyReader &pr, int salt)
{
    NullDevice sink;
    int v = 0;
    while (pr.NextValue()) {
        const TTnefPropertyType type = pr.PropertyTag().PropertyType();
        // Only variable-length types and class ids carry a byte payload; the string read also
        // leaves out objects and class ids.
        const bool hasBytes = TnefPropertyTypeIsVariable(type) || type == TTnefPropertyType::ptClassId;
        switch ((salt + v++) % 4) {
        case 0:
            if (hasBytes && type != TTnefPropertyType::ptObject && type != TTnefPropertyType::ptClassId)
                (void)pr.ReadStringValue();
            break;
        case 1:
            if (hasBytes)
                (void)pr.ReadBytesValue();
            break;
        case 2:
            pr.CopyValue(&sink);
            break;
        default:
            // Reads just two bytes, so the next NextValue must skip the rest of a value that was
            // only partly read.
            if (pr.ValueLength() >= 2)
                (void)pr.ReadBytes(2);  // left half read: the next step skips the rest
        }
    }
}

// Gives property k one of five treatments by k % 5: the attachment-data loader into the sink, the
// string loader, a whole skip, or the value walk. p has already been incremented when values()
// runs, so its salt is 4 or 5.
void properties(TTnefPropertyReader &pr)
{
    NullDevice sink;
    int p = 0;
    while (pr.NextProperty()) {
        if (const TTnefPropertyName *name = pr.PropertyName())
            (void)name->Name();
        switch (p++ % 5) {
        case 0: {
            TAttachDataProperty d(pr, &sink);
            d.Load();
            break;
        }
        case 1:
            if (TnefPropertyTypeIsVariable(pr.PropertyTag().PropertyType()) &&
                pr.PropertyTag().PropertyType() != TTnefPropertyType::ptObject) {
                TAttachStringProperty s(pr);
                s.Load();
            }
            break;
        case 2:
            break;  // skipped whole
        default:
            values(pr, p);
        }
    }
}

// Reads attributes in order and dispatches on the tag. Any ETnefError leaves this function, ending
// the walk for the caller to catch.
void walk(QIODevice *in)
{
    TTnefReader r(in);
    NullDevice sink;
    (void)r.GetEncoding().Charset();
    while (r.NextAttribute()) {
        (void)r.AttributeType();
        switch (r.AttributeTag()) {
        case TTnefAttributeTag::agAttachTitle: {
            TAttachTitleAttribute t(r);
            t.Load();
            break;
        }
        case TTnefAttributeTag::agAttachData: {
            TAttachDataAttribute d(r, &sink);
            d.Load();
            break;
        }
        case TTnefAttributeTag::agTnefVersion:
            // Version and code-page attributes are loaded only at attachment level; at other
            // levels the next NextAttribute skips them.
            if (r.AttributeLevel() == TTnefAttributeLevel::alAttachment) {
                TTnefVersionAttribute v(r);
                v.Load();
            }
            break;
        case TTnefAttributeTag::agOemCodepage:
            if (r.AttributeLevel() == TTnefAttributeLevel::alAttachment) {
                TTnefOemCodePageAttribute c(r);
                c.Load();
            }
            break;
        case TTnefAttributeTag::agMapiProperties:
        case TTnefAttributeTag::agAttachment:
        case TTnefAttributeTag::agRecipientTable: {
            TTnefPropertyReader pr(r);
            properties(pr);
            break;
        }
        default:
            // Unknown attributes are read as strings only when 1 to 63 bytes long; longer or empty
            // ones are left for the skip.
            if (r.AttributeLength() > 0 && r.AttributeLength() < 64)
                (void)r.ReadString();
        }
    }
}

} // namespace

// The same bytes go through three passes: a seekable QBuffer, a SequentialBuffer, and the
// unpacking. Only ETnefError is caught, so any other exception ends the run as a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    {
        QBuffer in;
        in.setData(bytes);
        in.open(QIODevice::ReadOnly);
        try {
            walk(&in);
        } catch (const ETnefError &) {
        }
    }
    {
        SequentialBuffer in(bytes);
        try {
            walk(&in);
        } catch (const ETnefError &) {
        }
    }
    {
        // The unpacking the window runs: every file must land inside the folder.
        static const QString root = QDir::tempPath() + QStringLiteral("/fuzz_tnef-%1").arg(getpid());
        // Unpacking into a subfolder of a per-process root means a file written beside that folder
        // shows up as an extra entry in the root.
        const QString dir = root + QStringLiteral("/2nd");
        // Clearing the root on each run keeps one input's files from counting against the next.
        QDir(root).removeRecursively();
        QDir().mkpath(dir);
        QBuffer in;
        in.setData(bytes);
        in.open(QIODevice::ReadOnly);
        try {
            TTnefAttachmentParser::Parse(&in, dir + u'/');
        } catch (const ETnefError &) {
        }
        // Traps unless the root holds exactly "2nd" and "2nd" holds no folders. Files inside "2nd"
        // are allowed, and hidden entries count too.
        if (!QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).contains(QStringLiteral("2nd")) ||
            QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size() != 1 ||
            !QDir(dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty())
            __builtin_trap();
    }
    return 0;
}
