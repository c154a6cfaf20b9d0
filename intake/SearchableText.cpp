/*
 * Gathers the searchable texts of a message and of the messages inside it. Each public entry point
 * makes one Collector, then walkMessage (MIME) or walkOutlook (Outlook item) adds the HTML body's
 * text, earlier plain parts and one entry per attachment. Attachments go through attachedFile,
 * which turns nested messages and items into recursive walks at depth + 1, up to kMaxDepth; other
 * files go to AttachmentText. A TNEF stream is first unpacked into a temporary folder. The
 * Collector keeps a running character total across every level and counts each failure with its
 * reason.
 */
#include "SearchableText.h"

#include "AttachmentText.h"
#include "HtmlText.h"
#include "MimeReader.h"
#include "MsgReader.h"
#include "TTnefAttachmentParser.h"
#include "TnefTypes.h"
#include "TnefUnpacker.h"

#include <gmime/gmime.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace SearchableText {

namespace {

// Gathers the texts of a message and the messages in it, within the
// message's total.
class Collector
{
public:
    // Keeps a reference to the caller's limits, so the TextLimits must outlive the Collector; in
    // this file each Collector lives only for one call.
    explicit Collector(const TextLimits &limits) : limits(limits) {}

    // Texts are cut to the room left under kMaxMessageChars. Names are counted after the check, so
    // the total can pass the limit; room is then negative and clamped to 0. Example: 10 characters
    // left and a 25-character text keeps 10; every later text is empty, but its name is still
    // listed.
    void add(MessageText::Kind kind, const QString &name, QString text)
    {
        // An entry with no name and only blanks adds nothing and uses no room.
        if (name.isEmpty() && text.trimmed().isEmpty())
            return;
        const qsizetype room = kMaxMessageChars - m_chars;
        if (text.size() > room) {
            text.truncate(std::max<qsizetype>(room, 0));
            // Only the first cut is reported, however many texts are cut after it.
            if (!m_cut) {
                m_cut = true;
                // The shift turns the character limit into whole millions: 8 * 1024 * 1024 >> 20
                // gives 8.
                fail(name, QStringLiteral("the message's texts are cut at %1 M characters").arg(kMaxMessageChars >> 20));
            }
        }
        m_chars += text.size() + name.size();
        out.texts.append(MessageText{kind, name, std::move(text)});
    }
    void fail(const QString &name, const QString &why)
    {
        ++out.failed;
        // An unnamed failure is its reason alone; a named one reads "name: reason".
        out.failures << (name.isEmpty() ? why : name + QStringLiteral(": ") + why);
    }
    // One attachment's text by its kind; a failure (or a partial text) counted.
    QString textOf(const QString &name, const QString &mimeType, const QByteArray &bytes)
    {
        QString why;
        // A reason can come with a text (a partial extraction): the failure is counted and the
        // text still returned. No text gives an empty string.
        const std::optional<QString> text = AttachmentText::extract(name, mimeType, bytes, limits, &why);
        if (!why.isEmpty())
            fail(name, why);
        return text.value_or(QString());
    }

    const TextLimits &limits;
    MessageTexts out;

private:
    qsizetype m_chars = 0;
    bool m_cut = false;
};

bool endsWith(const QString &name, const char *ext)
{
    // Case-insensitive, so "Report.EML" matches ".eml".
    return name.endsWith(QLatin1String(ext), Qt::CaseInsensitive);
}

bool isEncryptedType(const QString &type)
{
    // Matched anywhere in the string, so parameters after the type do not stop a match; the caller
    // lowercases the header first.
    return type.contains(QLatin1String("multipart/encrypted")) || type.contains(QLatin1String("pkcs7-mime")) ||
           type.contains(QLatin1String("application/pgp-encrypted"));
}

// Parts that carry no file of the sender's: signatures, encryption's control part.
bool isMachinery(const QString &type)
{
    // Whole-type comparisons: these parts are skipped entirely, with no name entry and no failure.
    return type == u"application/pgp-encrypted" || type == u"application/pgp-signature" ||
           type == u"application/pkcs7-signature" || type == u"application/x-pkcs7-signature" ||
           type == u"application/pkcs7-mime" || type == u"application/x-pkcs7-mime";
}

// Declared ahead because the walkers and the attached-message helpers call each other recursively.
void walkMessage(const MimeReader &reader, int depth, Collector &c);
void walkOutlook(const MsgReader &item, int depth, Collector &c);

// The plain body of a message as the window would show it (its text parts).
QString plainBody(const MimeReader &reader)
{
    // A single-part message gives its text when it is text/plain or has no Content-Type; any other
    // type gives an empty string.
    if (!reader.isMultipart())
        return reader.contentType() == u"text/plain" || reader.contentType().isEmpty() ? reader.bodyText() : QString();
    QStringList texts;
    for (const MimePart &p : reader.parts())
        if (!p.isAttachment && p.contentType == u"text/plain")
            texts << p.bodyText();
    return texts.join(u'\n');
}

// An attached message: its body as the attachment's text, then its own texts.
void attachedMessage(const QString &name, const QByteArray &bytes, int depth, Collector &c)
{
    // Example with kMaxDepth 3: a message found at depth 2 is read at depth 3; one found at depth
    // 3 gets only its name and a failure.
    if (depth + 1 > kMaxDepth) {
        c.add(MessageText::Kind::Attachment, name, QString());
        c.fail(name, QStringLiteral("a message nested deeper than %1 is not read").arg(kMaxDepth));
        return;
    }
    MimeReader inner;
    // An unreadable message still adds its name, so it can be found by name.
    if (!inner.loadFromBytes(bytes)) {
        c.add(MessageText::Kind::Attachment, name, QString());
        c.fail(name, QStringLiteral("not a readable message"));
        return;
    }
    // The nested body is added first, then its own HTML, parts and attachments follow in order.
    c.add(MessageText::Kind::Attachment, name, plainBody(inner));
    walkMessage(inner, depth + 1, c);
}

void attachedItem(const QString &name, const QByteArray &bytes, int depth, Collector &c)
{
    if (depth + 1 > kMaxDepth) {
        c.add(MessageText::Kind::Attachment, name, QString());
        c.fail(name, QStringLiteral("an item nested deeper than %1 is not read").arg(kMaxDepth));
        return;
    }
    MsgReader inner;
    QString error;
    if (!inner.openBytes(bytes, &error)) {
        c.add(MessageText::Kind::Attachment, name, QString());
        c.fail(name, QStringLiteral("not a readable Outlook item: ") + error);
        return;
    }
    QString body = inner.body();
    // CRLF becomes LF so the body matches the line breaks of the MIME texts.
    body.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    c.add(MessageText::Kind::Attachment, name, body);
    walkOutlook(inner, depth + 1, c);
}

// A file of an attachment, whatever holds it: a message, an item, or a document.
void attachedFile(const QString &name, const QString &mimeType, const QByteArray &bytes, int depth, Collector &c)
{
    // Messages are routed first by type or name. A .msg without the item signature falls through
    // to the text extractor.
    if (mimeType == u"message/rfc822" || endsWith(name, ".eml")) {
        attachedMessage(name, bytes, depth, c);
        return;
    }
    if ((endsWith(name, ".msg") || mimeType == u"application/vnd.ms-outlook") && MsgReader::hasItemSignature(bytes)) {
        attachedItem(name, bytes, depth, c);
        return;
    }
    c.add(MessageText::Kind::Attachment, name, c.textOf(name, mimeType, bytes));
}

// The attachment's name; an attached message (which GMime names only by its
// Content-Type) by its Content-Disposition too.
QString nameOf(const MimePart &p)
{
    // A file name from GMime wins; a part with no GMime object returns its empty name.
    if (!p.fileName.isEmpty() || !p.object)
        return p.fileName;
    const char *name = g_mime_object_get_content_disposition_parameter(p.object, "filename");
    // Unnamed, it is called as the window lists it.
    return name ? QString::fromUtf8(name) : QStringLiteral("ver.dat");
}

// Only these attachments have their bytes decoded; every other one is listed by name alone.
bool wantsContent(const QString &name, const QString &mimeType)
{
    return mimeType == u"message/rfc822" || endsWith(name, ".eml") || endsWith(name, ".msg") ||
           mimeType == u"application/vnd.ms-outlook" || AttachmentText::isReadable(name, mimeType);
}

// A file written into a temporary folder, read back unless it is too large.
std::optional<QByteArray> readBounded(const QString &path, const QString &name, Collector &c)
{
    // The size is checked after opening and before reading, so an oversized file is never loaded.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        c.fail(name, QStringLiteral("cannot be read back: ") + f.errorString());
        return std::nullopt;
    }
    if (f.size() > c.limits.maxInputBytes) {
        c.fail(name, QStringLiteral("too large (over %1 MB), not read").arg(c.limits.maxInputBytes >> 20));
        return std::nullopt;
    }
    return f.readAll();
}

// The attachments inside a TNEF stream, unpacked into a private folder.
void tnefAttachments(const QString &name, const QByteArray &bytes, int depth, Collector &c)
{
    // The folder and its files are removed when it goes out of scope, so every file is read inside
    // this function.
    QTemporaryDir folder;
    if (!folder.isValid()) {
        c.fail(name, QStringLiteral("no temporary folder"));
        return;
    }
    QBuffer in;
    in.setData(bytes);
    in.open(QIODevice::ReadOnly);
    try {
        TTnefAttachmentParser::Parse(&in, folder.path() + u'/');
    } catch (const ETnefError &e) {
        c.fail(name, e.Text());
    }
    const QDir dir(folder.path());
    // Files are taken in name order, hidden and system ones included.
    for (const QString &file : dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name)) {
        // The TNEF's own bodies repeat the message's; an HTML one is read as such.
        if (file == u"Body.txt" || file == u"RtfCompressed.dat")
            continue;
        const std::optional<QByteArray> content = readBounded(dir.filePath(file), file, c);
        if (file == u"Body.html") {
            // An unreadable Body.html adds no entry; readBounded has already counted its failure.
            if (content)
                c.add(MessageText::Kind::Html, QString(), HtmlText::toText(*content, QString(), c.limits.maxTextChars));
            continue;
        }
        if (!content) {
            c.add(MessageText::Kind::Attachment, file, QString());
            continue;
        }
        // Unpacked files carry no MIME type, so they are routed by name alone; they stay at the
        // TNEF part's depth.
        attachedFile(file, QString(), *content, depth, c);
    }
}

void walkMessage(const MimeReader &reader, int depth, Collector &c)
{
    // An unloaded or encrypted message adds nothing and reports nothing.
    if (!reader.isLoaded() || isEncryptedType(reader.header(QStringLiteral("Content-Type")).toLower()))
        return;
    // A single-part message adds only an HTML body's text; a plain body adds nothing here.
    if (!reader.isMultipart()) {
        const MimePart body = reader.bodyPart();
        if (body.object && body.contentType == u"text/html") {
            // The stored size is checked before the content is decoded.
            if (body.storedSize() > c.limits.maxInputBytes)
                c.fail(QString(), QStringLiteral("HTML body too large, not read"));
            else
                c.add(MessageText::Kind::Html, QString(),
                      HtmlText::toText(body.content(), QString::fromLatin1(MimeReader::iconvCharset(body.charset.toLatin1())),
                                       c.limits.maxTextChars));
        }
        return;
    }
    QString plain;
    bool hasPlain = false;
    QStringList plainParts;
    for (const MimePart &p : reader.parts())
        if (!p.isAttachment && p.contentType == u"text/plain") {
            hasPlain = true;
            plainParts << p.bodyText();
            // Every plain part, each followed by a newline, forms the text the HTML versions are
            // compared against.
            plain += plainParts.last() + u'\n';
        }
    // The body column keeps the last text part; the earlier ones (text,
    // picture, text; a list's footer) are found as texts of the body.
    for (qsizetype i = 0; i + 1 < plainParts.size(); ++i)
        c.add(MessageText::Kind::Text, QString(), plainParts[i]);
    const QString plainNormalised = hasPlain ? normalised(plain) : QString();
    for (const MimePart &p : reader.parts()) {
        if (p.isAttachment || p.contentType != u"text/html")
            continue;
        if (p.storedSize() > c.limits.maxInputBytes) {
            c.fail(QString(), QStringLiteral("HTML body too large, not read"));
            continue;
        }
        QString text = HtmlText::toText(p.content(), QString::fromLatin1(MimeReader::iconvCharset(p.charset.toLatin1())),
                                        c.limits.maxTextChars);
        // HTML is added when there is no plain part or its text differs after normalising: "Hello
        // world\n" and "Hello world" count as the same.
        if (!hasPlain || normalised(text) != plainNormalised)
            c.add(MessageText::Kind::Html, QString(), std::move(text));
    }
    for (const MimePart &p : reader.parts()) {
        if (!p.isAttachment || isMachinery(p.contentType))
            continue;
        const QString name = nameOf(p);
        // TNEF is known by its type or by the name winmail.dat in any case.
        const bool tnef = TnefUnpacker::isTnef(p.contentType) || name.compare(u"winmail.dat", Qt::CaseInsensitive) == 0;
        if (!tnef && !wantsContent(name, p.contentType)) {
            c.add(MessageText::Kind::Attachment, name, QString());
            continue;
        }
        if (p.storedSize() > c.limits.maxInputBytes) {
            c.add(MessageText::Kind::Attachment, name, QString());
            // An unnamed part is reported by its content type.
            c.fail(name.isEmpty() ? p.contentType : name,
                   QStringLiteral("too large (over %1 MB), not read").arg(c.limits.maxInputBytes >> 20));
            continue;
        }
        const QByteArray bytes = p.content();
        // The TNEF's attachments are added at this message's depth.
        if (tnef)
            tnefAttachments(name, bytes, depth, c);
        else
            attachedFile(name, p.contentType, bytes, depth, c);
    }
}

void walkOutlook(const MsgReader &item, int depth, Collector &c)
{
    const QString body = item.body();
    const QString html = item.htmlBody();
    if (!html.isEmpty()) {
        QString text = HtmlText::textOf(html, c.limits.maxTextChars);
        // A blank plain body always lets the HTML text in.
        if (body.trimmed().isEmpty() || normalised(text) != normalised(body))
            c.add(MessageText::Kind::Html, QString(), std::move(text));
    }
    const QList<MsgReader::Attachment> &attachments = item.attachments();
    // One folder serves every attachment; each is saved under its index and removed right after it
    // is read.
    QTemporaryDir folder;
    for (int i = 0; i < attachments.size(); ++i) {
        const MsgReader::Attachment &a = attachments[i];
        QString name = a.longName.isEmpty() ? a.text : a.longName;
        // Methods 5 and 6 are taken as embedded items and get a .msg suffix so they are named like
        // attached items.
        const bool embedded = a.method == 5 || a.method == 6;
        if (embedded && !endsWith(name, ".msg"))
            name += QStringLiteral(".msg");
        // With no MIME type known, the decision rests on the name alone.
        if (!embedded && !wantsContent(name, QString())) {
            c.add(MessageText::Kind::Attachment, name, QString());
            continue;
        }
        QString error;
        const QString path = folder.filePath(QString::number(i));
        if (!folder.isValid() || !item.saveAttachment(i, path, &error)) {
            c.add(MessageText::Kind::Attachment, name, QString());
            // An empty error here means the folder could not be made.
            c.fail(name, error.isEmpty() ? QStringLiteral("no temporary folder") : error);
            continue;
        }
        const std::optional<QByteArray> bytes = readBounded(path, name, c);
        QFile::remove(path);
        if (!bytes) {
            c.add(MessageText::Kind::Attachment, name, QString());
            continue;
        }
        // Embedded items go straight to attachedItem, without the signature check attachedFile
        // would make.
        if (embedded)
            attachedItem(name, *bytes, depth, c);
        else
            attachedFile(name, QString(), *bytes, depth, c);
    }
}

} // namespace

QString normalised(QStringView text)
{
    // Example: "  a \n\t b " becomes "a b".
    return text.toString().simplified();
}

MessageTexts ofMessage(const MimeReader &reader, int depth, const TextLimits &limits)
{
    Collector c(limits);
    walkMessage(reader, depth, c);
    return std::move(c.out);
}

MessageTexts ofOutlook(const MsgReader &item, int depth, const TextLimits &limits)
{
    Collector c(limits);
    walkOutlook(item, depth, c);
    return std::move(c.out);
}

// A file that cannot be opened gives a single failure naming the file and the reader's error.
MessageTexts ofOutlook(const QString &msgPath, const TextLimits &limits)
{
    MsgReader item;
    QString error;
    if (!item.open(msgPath, &error)) {
        MessageTexts t;
        t.failed = 1;
        t.failures << QStringLiteral("%1: cannot be read (%2)").arg(QFileInfo(msgPath).fileName(), error);
        return t;
    }
    return ofOutlook(item, 0, limits);
}

MessageTexts ofStored(const QByteArray &bytes, const QString &ftype, const TextLimits &limits)
{
    MessageTexts t;
    QString error;
    // "2" marks an Outlook item; anything else is read as an Internet message.
    if (ftype == QLatin1String("2")) {
        MsgReader item;
        if (item.openBytes(bytes, &error))
            return ofOutlook(item, 0, limits);
    } else {
        MimeReader reader;
        if (reader.loadFromBytes(bytes))
            return ofMessage(reader, 0, limits);
        error = QStringLiteral("not a message");
    }
    t.failed = 1;
    // For an Outlook item the reason is the reader's error; for an Internet message it is the
    // fixed "not a message".
    t.failures << QStringLiteral("the stored message cannot be read (%1)").arg(error);
    return t;
}

} // namespace SearchableText
