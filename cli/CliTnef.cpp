/*
 * Implements two commands over TNEF streams. tnefList walks each attribute with TTnefReader and
 * prints its level, tag, type and length, adding the version, code page, title or a line per MAPI
 * property where the tag calls for it. tnefUnpack unpacks a bare TNEF stream, recognised by its
 * four leading bytes, or else each TNEF attachment of a message, into one folder. It reports files
 * by comparing the folder's listing before and after parsing. Reader errors arrive as ETnefError,
 * whose text goes to stderr with exit code 1.
 */
#include "CliTnef.h"

#include "CliCommon.h"
#include "CliStreams.h"
#include "SafeName.h"
#include "TTnefAttachmentParser.h"
#include "TnefUnpacker.h"
#include "TTnefAttribute.h"
#include "TTnefPropertyReader.h"
#include "TTnefReader.h"

#include "RegularFile.h"
#include "NameText.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

namespace {

QString hex(quint64 v, int digits)
{
    // Pads to at least `digits` hex digits, e.g. hex(0x1F, 4) gives "0x001F"; a wider value is
    // printed whole, not cut.
    return QStringLiteral("0x") + QString::number(v, 16).toUpper().rightJustified(digits, QLatin1Char('0'));
}

QString typeText(const TTnefPropertyTag &tag)
{
    // An unknown type falls back to its raw number in hex.
    QString t = tag.IsKnownType() ? QString::fromLatin1(TnefPropertyTypeName(tag.PropertyType()))
                                  : hex(tag.RawType(), 4);
    return tag.IsMultiValued() ? t + QStringLiteral(" (multi-valued)") : t;
}

QString idText(const TTnefPropertyTag &tag)
{
    // A tag reading as piNull keeps the piNull name only when its raw id is really 0; any other
    // raw id reading as piNull is shown as hex alone.
    if (tag.Id() != TTnefPropertyId::piNull || tag.RawId() == 0)
        return QStringLiteral("%1 %2").arg(QString::fromLatin1(TnefPropertyIdName(tag.Id())), hex(tag.RawId(), 4));
    return hex(tag.RawId(), 4);
}

void listProperties(QTextStream &out, TTnefPropertyReader &pr)
{
    int index = 0;
    while (pr.NextProperty()) {
        const TTnefPropertyTag &tag = pr.PropertyTag();
        // Counts from 1 against the reader's total, e.g. "property 3/7".
        out << "    property " << ++index << '/' << pr.PropertyCount() << ": " << idText(tag) << ' '
            << typeText(tag);
        if (const TTnefPropertyName *name = pr.PropertyName()) {
            out << " named " << name->Guid().toString(QUuid::WithBraces) << ' ';
            // A named property is identified either by a quoted string name or by a numeric id in
            // hex.
            if (name->Kind() == TTnefNameIdKind::ikName)
                out << '"' << name->Name() << '"';
            else
                out << "id " << hex(name->Number(), 4);
        }
        QStringList lengths;
        // Collects each value's raw length, so a two-value property prints e.g. " values 2 [4 8
        // bytes]".
        while (pr.NextValue())
            lengths << QString::number(pr.RawValueLength());
        out << " values " << pr.ValueCount();
        if (!lengths.isEmpty())
            out << " [" << lengths.join(QLatin1Char(' ')) << " bytes]";
        out << '\n';
    }
}

} // namespace

int cli::tnefList(const Options &o)
{
    QTextStream &out = cli::out();
    QTextStream &err = cli::err();
    QFile file;
    QString why;
    if (!RegularFile::open(file, o.args.first(), &why)) {
        err << "tnef-list: cannot open " << o.args.first() << ": " << why << '\n';
        return 1;
    }
    try {
        TTnefReader r(&file);
        out << "attachment key " << hex(r.AttachmentKey(), 4) << '\n';
        while (r.NextAttribute()) {
            const bool atMessage = r.AttributeLevel() == TTnefAttributeLevel::alMessage;
            out << (atMessage ? "message    " : "attachment ") << TnefAttributeTagName(r.AttributeTag()) << ' '
                << hex(r.RawAttributeTag(), 8) << ' ' << TnefAttributeTypeName(r.AttributeType()) << " length "
                << r.AttributeLength();
            switch (r.AttributeTag()) {
            case TTnefAttributeTag::agTnefVersion:
                // Version and code page are printed only at message level; at attachment level the
                // line just ends.
                if (atMessage)
                    out << " version " << hex(r.TnefVersion(), 8);
                out << '\n';
                break;
            case TTnefAttributeTag::agOemCodepage:
                if (atMessage)
                    out << " code page " << r.OemCodePage();
                out << '\n';
                break;
            case TTnefAttributeTag::agAttachTitle: {
                TAttachTitleAttribute title(r);
                title.Load();
                out << " \"" << title.Title() << "\"\n";
                break;
            }
            case TTnefAttributeTag::agMapiProperties:
            case TTnefAttributeTag::agAttachment: {
                out << '\n';
                // Flushed so this attribute's line reaches stdout before any error text a throw
                // from the property reader sends to stderr.
                out.flush();
                TTnefPropertyReader pr(r);
                listProperties(out, pr);
                break;
            }
            default:
                out << '\n';
            }
        }
        // The raw position shows how far into the file the reader got.
        out << "end at " << r.RawReadPosition() << '\n';
    } catch (const ETnefError &e) {
        out.flush();
        err << e.Text() << '\n';
        return 1;
    }
    return 0;
}

namespace {
// Unpacks one stream into `dir`, printing what it adds (counted in
// `written`); the reader's text on failure.
bool unpackInto(QIODevice &in, const QString &dir, const QString &label, int *written)
{
    // Taken before parsing: afterwards only names absent from this list count as written, so a
    // file that replaces one of the same name is neither printed nor counted.
    const QStringList before = QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System);
    QString error;
    try {
        TTnefAttachmentParser::Parse(&in, dir + u'/');
    } catch (const ETnefError &e) {
        // The error is held rather than returned, so files written before the failure are still
        // listed.
        error = e.Text();
    }
    for (const QString &f : QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name))
        if (!before.contains(f)) {
            cli::out() << NameText::printable(dir + u'/' + f) << "  " << QFileInfo(dir + u'/' + f).size() << " bytes\n";
            ++*written;
        }
    if (!error.isEmpty()) {
        cli::err() << label << ": " << error << '\n';
        return false;
    }
    return true;
}

bool looksLikeTnef(QFile &f)
{
    char sig[4];
    // peek leaves the bytes unread, so the parser still starts at the stream's first byte.
    const bool yes = f.peek(sig, 4) == 4 && quint8(sig[0]) == 0x78 && quint8(sig[1]) == 0x9F &&
                     quint8(sig[2]) == 0x3E && quint8(sig[3]) == 0x22;
    return yes;
}
} // namespace

int cli::tnefUnpack(const Options &o)
{
    // Made absolute so each printed path is absolute.
    const QString dir = QFileInfo(o.args[1]).absoluteFilePath();
    // A pipe or a device would keep the command waiting or reading for ever.
    QFile file;
    QString why;
    if (!RegularFile::open(file, o.args[0], &why)) {
        err() << "tnef: cannot open " << o.args[0] << ": " << why << '\n';
        return 1;
    }
    if (!QDir().mkpath(dir)) {
        err() << "tnef: cannot make " << dir << '\n';
        return 1;
    }
    int written = 0;
    auto nothing = [&] {
        err() << "tnef: " << o.args[0] << " holds nothing to unpack\n";
        return 1;
    };
    // A bare stream succeeds only if it added at least one file; otherwise nothing() reports it
    // and returns 1.
    if (looksLikeTnef(file)) {
        if (!unpackInto(file, dir, QStringLiteral("tnef"), &written))
            return 1;
        return written > 0 ? 0 : nothing();
    }
    // From here the input is read as a message by its path, not through this handle.
    file.close();
    // A message: every TNEF attachment in turn.
    ParameterTable params;
    HeadlessDisplay display;
    // Without a display the command ends with 1 and prints nothing here.
    if (!display.ready())
        return 1;
    RecordedView view;
    MimeReader reader;
    display.show(o.args[0], params, view, reader);
    int streams = 0;
    bool ok = true;
    for (const MimePart &p : reader.parts()) {
        // Only attachments whose content type is TNEF are unpacked; other parts are skipped.
        if (!p.isAttachment || !TnefUnpacker::isTnef(p.contentType))
            continue;
        ++streams;
        QTemporaryFile stream;
        // Each attachment is written to a temporary file and read back through a separate handle;
        // the temporary file goes when `stream` leaves scope at the end of this pass.
        if (!stream.open() || !p.writeTo(stream.fileName()) || !stream.seek(0)) {
            err() << "tnef: cannot write " << p.fileName << " out\n";
            ok = false;
            continue;
        }
        QFile in(stream.fileName());
        if (!in.open(QIODevice::ReadOnly) || !unpackInto(in, dir, QStringLiteral("tnef: ") + p.fileName, &written))
            ok = false;
    }
    // Checked before `ok`, so a message with no TNEF attachment gets this message rather than a
    // write failure.
    if (streams == 0) {
        err() << "tnef: " << o.args[0] << " is neither a TNEF stream nor a message with one\n";
        return 1;
    }
    if (!ok)
        return 1;
    // Even with every stream read, a run that added no file returns 1.
    return written > 0 ? 0 : nothing();
}
