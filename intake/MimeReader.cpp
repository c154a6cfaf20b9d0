/*
 * Parses an Internet message with GMime, from a file or from bytes, after cutting over-long header
 * fields to kMaxFieldBytes. When GMime builds no message, the bytes fall back to loadPlain, which
 * splits them at the first empty line, and m_plain is set. After a load, collect flattens the
 * multipart tree into m_parts, whose GMime objects belong to m_message. Every header query answers
 * from either the plain header lines or the GMime header lists of the message and its top body
 * part. GMime is initialised once, through a function-local static, before any GMime call.
 */
#include "MimeReader.h"

#include "MonthNames.h"

#include "HeaderFields.h"
#include "SafeName.h"
#include "SideFile.h"
#include "TextCodec.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gmime/gmime.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>

namespace {

struct GMimeInit
{
    // Held as a function-local static in ensureInit, so g_mime_init runs once, on first use; C++
    // static initialisation also makes the first call thread-safe.
    GMimeInit() { g_mime_init(); }
};

void ensureInit()
{
    // Called at the top of every entry point that reaches GMime without an existing reader: the
    // constructor, parserOptions, iconvCharset, firstAddress and parseDate.
    static GMimeInit init;
}

GMimeParserOptions *parserOptions()
{
    // Loose reading: mailers put encoded words inside quotes and words, and
    // 8-bit headers come in UTF-8 or Shift_JIS more often than declared.
    static GMimeParserOptions *o = [] {
        // The lambda runs once, so every parse shares this one options object.
        ensureInit();
        GMimeParserOptions *opt = g_mime_parser_options_new();
        g_mime_parser_options_set_rfc2047_compliance_mode(opt, GMIME_RFC_COMPLIANCE_LOOSE);
        g_mime_parser_options_set_address_compliance_mode(opt, GMIME_RFC_COMPLIANCE_LOOSE);
        g_mime_parser_options_set_parameter_compliance_mode(opt, GMIME_RFC_COMPLIANCE_LOOSE);
        // Header text with no declared charset is tried against these charsets in turn; the array
        // is static so it stays alive after the lambda returns.
        static const char *fallback[] = {"UTF-8", "CP932", "ISO-8859-1", nullptr};
        g_mime_parser_options_set_fallback_charsets(opt, fallback);
        return opt;
    }();
    return o;
}

QString fromUtf8(const char *s)
{
    // GMime getters return null for absent values; those become a null QString rather than a crash
    // in fromUtf8.
    return s ? QString::fromUtf8(s) : QString();
}

QString unfold(const char *raw)
{
    if (!raw)
        return {};
    // Decodes with the system codec first, then removes a line break only when a space or tab
    // follows it, so the continuation keeps its leading blank: "Hello\r\n World" becomes "Hello
    // World". Any other CR or LF is then dropped and the ends are trimmed.
    QString v = MimeReader::decodeRaw(QByteArray(raw));
    static const QRegularExpression folds(QStringLiteral("\\r?\\n(?=[ \\t])"));
    v.remove(folds);
    v.remove(u'\r');
    v.remove(u'\n');
    return v.trimmed();
}

} // namespace

QByteArray MimeReader::iconvCharset(const QByteArray &declared)
{
    // Example: " Shift_JIS " trims to "Shift_JIS", upper-cases to "SHIFT_JIS" and gives "CP932". A
    // name that is empty after trimming, or after the cut at '*', returns empty before GMime is
    // touched.
    QByteArray c = declared.trimmed();
    if (const qsizetype star = c.indexOf('*'); star >= 0)  // RFC 2231 language suffix
        c.truncate(star);
    const QByteArray up = c.toUpper();
    if (up.isEmpty())
        return {};
    // The Japanese names first: Windows' code page 932 is what mailers mean by them.
    if (up == "SHIFT_JIS" || up == "SHIFT-JIS" || up == "X-SJIS" || up == "SJIS" || up == "MS_KANJI" ||
        up == "WINDOWS-31J" || up == "CP932" || up == "X-MS-CP932")
        return "CP932";
    // ISO-2022-JP and its variants are returned upper-cased as written, so "iso-2022-jp-2" gives
    // "ISO-2022-JP-2".
    if (up.startsWith("ISO-2022-JP"))
        return up;
    if (up == "EUC-JP" || up == "X-EUC-JP")
        return "EUC-JP";
    // Every other name through GMime's alias table ("ks_c_5601-1987" is
    // EUC-KR, "gb2312" GBK, …); Korean and Chinese mail means the Windows
    // supersets of those.
    ensureInit();
    // The alias lookup gets the name in its original case, and the result is upper-cased, so the
    // remapping below compares independently of the table's spelling.
    QByteArray name = QByteArray(g_mime_charset_iconv_name(c.constData())).toUpper();
    if (name == "EUC-KR" || name == "KS_C_5601-1987")
        name = "CP949";
    else if (name == "GBK" || name == "GB2312")
        name = "GB18030";
    return name;
}

QString MimeReader::decodeRaw(const QByteArray &raw)
{
    // Every raw header byte string passes through here: unfold, headerLines and loadPlain all use
    // it.
    return TextCodec::decodeSystem(raw);
}

MimeReader::MimeReader()
{
    ensureInit();
}

MimeReader::~MimeReader()
{
    clear();
}

void MimeReader::clear()
{
    // m_parts is emptied before m_message is unreffed, because each part's object points into that
    // message; m_plain is reset so queries stop answering from the old plain lines.
    m_plain = false;
    m_plainHeader.clear();
    m_plainBody.clear();
    m_parts.clear();
    if (m_message) {
        g_object_unref(m_message);
        m_message = nullptr;
    }
    m_memory.clear();
}

std::optional<QByteArray> MimeReader::capHeaderFields(QByteArrayView bytes, qsizetype limit)
{
    // Scans only the header block: each field is its first line plus every following line that
    // starts with a space or tab, and its length includes those lines and their line ends.
    const char *d = bytes.data();
    const qsizetype n = bytes.size();
    // Returns the index just past the next '\n', or n when no newline follows.
    auto lineEnd = [&](qsizetype from) {
        const void *nl = std::memchr(d + from, '\n', size_t(n - from));
        return nl ? static_cast<const char *>(nl) - d + 1 : n;
    };
    // out stays empty until the first cut, so a message with no long field is never copied and
    // nullopt comes back.
    std::optional<QByteArray> out;
    qsizetype copied = 0, pos = 0;
    while (pos < n) {
        // An empty line ends the header block.
        if (d[pos] == '\n' || (d[pos] == '\r' && pos + 1 < n && d[pos + 1] == '\n'))
            break;
        const qsizetype start = pos;
        qsizetype end = lineEnd(pos);
        while (end < n && (d[end] == ' ' || d[end] == '\t'))
            end = lineEnd(end);
        // Example with limit 10: "Subject: abcdefghij\r\n" is 21 bytes long, so cut starts at
        // start+10, on 'b'. 'b' is no continuation byte and 'a' before it is no blank, so
        // "Subject: a" and then "\r\n" are written.
        if (end - start > limit) {
            if (!out)
                out.emplace();
            // Copies unchanged every byte between the previous cut field and this one.
            out->append(d + copied, start - copied);
            qsizetype cut = start + limit;
            while (cut > start && (uchar(d[cut]) & 0xC0) == 0x80)
                --cut;   // not inside a UTF-8 sequence
            while (cut > start && (d[cut - 1] == '\r' || d[cut - 1] == '\n' || d[cut - 1] == ' ' || d[cut - 1] == '\t'))
                --cut;   // nor after a fold
            out->append(d + start, cut - start);
            // The line end is taken from the field's own last line; a field that ends the input
            // without a newline gets "\n".
            out->append(end >= 2 && d[end - 2] == '\r' && d[end - 1] == '\n' ? "\r\n" : "\n");
            copied = end;
        }
        pos = end;
    }
    if (out)
        out->append(d + copied, n - copied);
    return out;
}

bool MimeReader::loadFromFile(const QString &path)
{
    // Any previous message, parts or plain text are released before the new file is read.
    clear();
    {
        // A file with a gigantic header field is read with that field cut.
        QFile f(path);
        // A file no larger than kMaxFieldBytes cannot hold a longer field, so only bigger files
        // are mapped and scanned.
        if (QFileInfo(path).isFile() && QFileInfo(path).size() > kMaxFieldBytes && f.open(QIODevice::ReadOnly)) {
            if (uchar *mapped = f.map(0, f.size())) {
                auto capped = capHeaderFields(QByteArrayView(reinterpret_cast<const char *>(mapped), f.size()));
                // The capped result is built by appends into its own QByteArray, so the mapping
                // can be released before it is parsed; from then on the message lives in memory,
                // not in the file.
                f.unmap(mapped);
                if (capped)
                    return loadFromBytes(*capped);
            }
        }
    }
    const QByteArray p = QFile::encodeName(path);
    GError *err = nullptr;
    // Reaching here means either no field was cut or the file could not be mapped, so GMime reads
    // the file itself.
    GMimeStream *stream = g_mime_stream_fs_open(p.constData(), O_RDONLY, 0, &err);
    if (!stream) {
        g_clear_error(&err);
        return false;
    }
    GMimeParser *parser = g_mime_parser_new_with_stream(stream);
    // The parts keep reading from the file instead of holding copies.
    g_mime_parser_set_persist_stream(parser, TRUE);
    m_message = g_mime_parser_construct_message(parser, parserOptions());
    g_object_unref(parser);
    // Only the reader's own references are dropped; m_message is the one GMime object the reader
    // keeps.
    g_object_unref(stream);
    if (m_message) {
        collect();
        return true;
    }
    // GMime built no message: the whole file is read and split as plain text, and the load still
    // counts as a success.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    loadPlain(f.readAll());
    // Returns false only when the file cannot be opened.
    return true;
}

void MimeReader::loadPlain(const QByteArray &bytes)
{
    // One text, cut in place at the first empty line: header lines before
    // it, the body after it.
    QString t = SideFile::joinedLines(decodeRaw(bytes));
    // Walks the text line by line. It stops either on an empty line, with lineStart at that line
    // and end at its newline, or with lineStart -1 when the text has no empty line.
    qsizetype lineStart = 0, end = -1;
    for (;;) {
        end = t.indexOf(u'\n', lineStart);
        if ((end < 0 ? t.size() : end) == lineStart)
            break;   // an empty line
        if (end < 0) {
            lineStart = -1;
            break;   // none: everything is header
        }
        lineStart = end + 1;
    }
    // Example: "A: 1\nB: 2\n\nbody" stops with lineStart = end = 10, so the header is "A: 1\nB:
    // 2\n" and the body is "body". For "A: 1\n" the stop is at the text's end with end -1, which
    // gives an empty body.
    if (lineStart < 0) {
        m_plainHeader = SideFile::splitLines(t);
        m_plainBody.clear();
    } else {
        m_plainHeader = SideFile::splitLines(t.left(lineStart));
        if (end < 0)
            t.clear();
        else
            t.remove(0, end + 1);
        m_plainBody = std::move(t);
    }
    m_plain = true;
}

bool MimeReader::loadFromBytes(const QByteArray &bytes)
{
    clear();
    // Either the capped copy or the caller's bytes are kept in m_memory for as long as the message
    // exists.
    if (auto capped = capHeaderFields(bytes))
        m_memory = std::move(*capped);
    else
        m_memory = bytes;
    GMimeStream *stream = g_mime_stream_mem_new_with_buffer(m_memory.constData(), size_t(m_memory.size()));
    GMimeParser *parser = g_mime_parser_new_with_stream(stream);
    m_message = g_mime_parser_construct_message(parser, parserOptions());
    g_object_unref(parser);
    g_object_unref(stream);
    if (m_message)
        collect();
    else
        loadPlain(m_memory);
    // Always true: bytes that are no message still load as plain text.
    return true;
}

void MimeReader::collect()
{
    GMimeObject *body = g_mime_message_get_mime_part(m_message);
    // Only a multipart body is walked; a single-part message leaves m_parts empty and is reached
    // through bodyPart and bodyText instead.
    if (body && GMIME_IS_MULTIPART(body))
        walk(body, 0);
}

void MimeReader::walk(GMimeObject *obj, int depth)
{
    // Depth-first, in document order. A multipart at depth kMaxDepth or deeper is skipped with its
    // whole subtree, silently.
    if (GMIME_IS_MULTIPART(obj)) {
        if (depth >= kMaxDepth)
            return;
        GMimeMultipart *mp = GMIME_MULTIPART(obj);
        const int n = g_mime_multipart_get_count(mp);
        for (int i = 0; i < n; ++i)
            walk(g_mime_multipart_get_part(mp, i), depth + 1);
        return;
    }
    MimePart part;
    part.object = obj;
    GMimeContentType *ct = g_mime_object_get_content_type(obj);
    if (ct) {
        char *mt = g_mime_content_type_get_mime_type(ct);
        part.contentType = QString::fromUtf8(mt).toLower();
        g_free(mt);
        part.charset = fromUtf8(g_mime_content_type_get_parameter(ct, "charset"));
    }
    const bool isText = part.contentType.startsWith(QLatin1String("text/"));
    bool dispAttachment = false;
    if (GMimeContentDisposition *d = g_mime_object_get_content_disposition(obj))
        dispAttachment = g_mime_content_disposition_is_attachment(d);
    if (GMIME_IS_PART(obj)) {
        GMimePart *p = GMIME_PART(obj);
        part.fileName = fromUtf8(g_mime_part_get_filename(p));
        part.description = fromUtf8(g_mime_part_get_content_description(p));
        part.contentId = fromUtf8(g_mime_part_get_content_id(p));
    } else if (ct) {
        // An attached message may still carry a name.
        part.fileName = fromUtf8(g_mime_content_type_get_parameter(ct, "name"));
    }
    // A leaf counts as an attachment when it has a name, an attachment disposition, a non-text
    // type or an embedded message. An inline text/html part without a name is not one, but an
    // inline application/pdf part is; so is a part with no content type, since its empty type is
    // not "text/".
    part.isAttachment = !part.fileName.isEmpty() || dispAttachment || !isText || GMIME_IS_MESSAGE_PART(obj);
    m_parts.append(part);
}

QList<GMimeHeaderList *> MimeReader::headerLists() const
{
    // Stays empty in plain mode, where m_message is null.
    QList<GMimeHeaderList *> lists;
    if (!m_message)
        return lists;
    // The top block's Content-* fields live on the message's body part.
    lists << g_mime_object_get_header_list(GMIME_OBJECT(m_message));
    if (GMimeObject *body = g_mime_message_get_mime_part(m_message))
        lists << g_mime_object_get_header_list(body);
    return lists;
}

QString MimeReader::header(const QString &name) const
{
    // In plain mode the first value of headerValues is used, so both modes give unfolded values.
    if (m_plain)
        return headerValues(name).value(0);
    const QByteArray n = name.toUtf8();
    // The first match across both lists wins; its value is unfolded and decoded by decodeRaw but
    // keeps its encoded words.
    for (GMimeHeaderList *hl : headerLists())
        if (GMimeHeader *h = g_mime_header_list_get_header(hl, n.constData()))
            return unfold(g_mime_header_get_raw_value(h));
    return {};
}

QStringList MimeReader::headerValues(const QString &name) const
{
    QStringList values;
    if (m_plain) {
        for (qsizetype i = 0; i < m_plainHeader.size(); ++i) {
            const QString &l = m_plainHeader[i];
            // Matches the "name:" prefix case-insensitively. The value then gets each following
            // line that starts with a space or tab, blank included, and is trimmed: "Subject: a"
            // followed by " b" gives "a b".
            if (!l.startsWith(name + u':', Qt::CaseInsensitive))
                continue;
            QString v = l.mid(name.size() + 1);
            for (qsizetype j = i + 1; j < m_plainHeader.size() &&
                                      (m_plainHeader[j].startsWith(u' ') || m_plainHeader[j].startsWith(u'\t'));
                 ++j)
                v += m_plainHeader[j];
            values << v.trimmed();
        }
        return values;
    }
    // GMime mode collects every matching field from both lists, the message's first.
    for (GMimeHeaderList *hl : headerLists()) {
        const int n = g_mime_header_list_get_count(hl);
        for (int i = 0; i < n; ++i) {
            GMimeHeader *h = g_mime_header_list_get_header_at(hl, i);
            if (QString::fromUtf8(g_mime_header_get_name(h)).compare(name, Qt::CaseInsensitive) == 0)
                values << unfold(g_mime_header_get_raw_value(h));
        }
    }
    return values;
}

bool MimeReader::hasHeader(const QString &name) const
{
    // Plain mode tests the same "name:" prefix as headerValues, so a field hasHeader finds is also
    // one headerValues returns.
    if (m_plain) {
        for (const QString &l : m_plainHeader)
            if (l.startsWith(name + u':', Qt::CaseInsensitive))
                return true;
        return false;
    }
    const QByteArray n = name.toUtf8();
    for (GMimeHeaderList *hl : headerLists())
        if (g_mime_header_list_contains(hl, n.constData()))
            return true;
    return false;
}

bool MimeReader::looksLikeMessage() const
{
    // Fields every kind of mail carries one of at least, and every field a
    // row of the store is derived from: bytes with none of them (a text
    // file, random bytes, an armoured OpenPGP file) are no message.
    static const char *const fields[] = {"From",        "Sender",       "To",          "Cc",           "Bcc",
                                         "Subject",     "Date",         "Message-ID",  "Received",     "Return-Path",
                                         "Reply-To",    "MIME-Version", "Content-Type", "Delivered-To", "X-Apparently-To",
                                         "X-Account-Key"};
    // Works in both modes through hasHeader; one field from the list is enough.
    if (!isLoaded())
        return false;
    for (const char *f : fields)
        if (hasHeader(QLatin1String(f)))
            return true;
    return false;
}

int MimeReader::headerCount() const
{
    // Plain mode counts lines, continuation lines included, while GMime mode counts fields.
    if (m_plain)
        return int(m_plainHeader.size());
    int n = 0;
    for (GMimeHeaderList *hl : headerLists())
        n += g_mime_header_list_get_count(hl);
    return n;
}

QStringList MimeReader::headerLines() const
{
    if (m_plain)
        return m_plainHeader;
    QStringList lines;
    for (GMimeHeaderList *hl : headerLists()) {
        const int n = g_mime_header_list_get_count(hl);
        for (int i = 0; i < n; ++i) {
            GMimeHeader *h = g_mime_header_list_get_header_at(hl, i);
            // Each value is decoded the same way as in unfold, but with its line breaks kept.
            const QString raw = decodeRaw(QByteArray(g_mime_header_get_raw_value(h)));
            // Folded values keep their continuation lines.
            lines += SideFile::splitLines(fromUtf8(g_mime_header_get_name(h)) + u':' + raw);
        }
    }
    return lines;
}

QString MimeReader::headerText() const
{
    // The lines are joined with CRLF whichever line ends the source had.
    return headerLines().join(QLatin1String("\r\n"));
}

namespace {
// The display name of the first address of a raw address list, still
// encoded; empty when that address has no "name <address>" form.
QString firstDisplayName(const QString &raw)
{
    // Tracks quotes so that a comma or '<' inside a quoted name does not count; a backslash skips
    // the next character only inside quotes. Example: "\"Doe, J\" <j@x>" reaches '<' at index 9,
    // and the quotes are stripped to give "Doe, J". A comma outside quotes before any '<' means
    // the first address has no angle form.
    bool quoted = false;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw[i];
        if (c == u'\\' && quoted) {
            ++i;
        } else if (c == u'"') {
            quoted = !quoted;
        } else if (!quoted && c == u',') {
            return {};
        } else if (!quoted && c == u'<') {
            QString name = raw.left(i).trimmed();
            if (name.size() >= 2 && name.startsWith(u'"') && name.endsWith(u'"')) {
                name = name.mid(1, name.size() - 2);
                name.replace(QLatin1String("\\\""), QLatin1String("\""));
            }
            return name;
        }
    }
    return {};
}
} // namespace

QString MimeReader::senderName() const
{
    // Plain mode has no message and gives empty.
    if (!m_message)
        return {};
    // GMime keeps only the first of adjacent ISO-2022-JP or Shift_JIS words;
    // an encoded name is decoded from the raw field, as the subject is.
    const QString raw = header(QStringLiteral("From"));
    // Only a field holding encoded words takes the raw path. When firstDisplayName finds no name,
    // GMime's parsed name of the first address is used.
    if (raw.contains(QLatin1String("=?"))) {
        const QString name = firstDisplayName(raw);
        if (!name.isEmpty())
            return HeaderFields::decodeEncodedWords(name).trimmed();
    }
    InternetAddressList *from = g_mime_message_get_from(m_message);
    if (!from || internet_address_list_length(from) == 0)
        return {};
    return fromUtf8(internet_address_get_name(internet_address_list_get_address(from, 0)));
}

QString MimeReader::senderAddress() const
{
    if (!m_message)
        return {};
    InternetAddressList *from = g_mime_message_get_from(m_message);
    if (!from || internet_address_list_length(from) == 0)
        return {};
    InternetAddress *a = internet_address_list_get_address(from, 0);
    // When the first address is a group, its first member's address is used; an empty group gives
    // empty.
    if (INTERNET_ADDRESS_IS_GROUP(a)) {
        InternetAddressList *members = internet_address_group_get_members(INTERNET_ADDRESS_GROUP(a));
        if (!members || internet_address_list_length(members) == 0)
            return {};
        a = internet_address_list_get_address(members, 0);
    }
    return INTERNET_ADDRESS_IS_MAILBOX(a) ? fromUtf8(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a)))
                                          : QString();
}

QString MimeReader::firstAddress(const QString &field)
{
    ensureInit();
    // Parsed with GMime's default options (null), not the loose parser options.
    InternetAddressList *list = internet_address_list_parse(nullptr, field.toUtf8().constData());
    if (!list)
        return {};
    QString address;
    // The loop stops at the first mailbox found. Empty groups are passed over, so "team: ;, b@z"
    // gives "b@z".
    for (int i = 0; i < internet_address_list_length(list) && address.isEmpty(); ++i) {
        InternetAddress *a = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_GROUP(a)) {
            InternetAddressList *members = internet_address_group_get_members(INTERNET_ADDRESS_GROUP(a));
            if (!members || internet_address_list_length(members) == 0)
                continue;
            a = internet_address_list_get_address(members, 0);
        }
        if (INTERNET_ADDRESS_IS_MAILBOX(a))
            address = QString::fromUtf8(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a)));
    }
    // The list is the caller-side result of a parse and is released here; the address has already
    // been copied into a QString.
    g_object_unref(list);
    return address;
}

QString MimeReader::subject() const
{
    // Decoded word by word: GMime loses all but the first of several
    // adjacent ISO-2022-JP words.
    return HeaderFields::decodeEncodedWords(header(QStringLiteral("Subject")));
}

namespace {

// The year as the field writes it, after its month name; -1 when it does
// not say. GMime reads any year below 100 as two digits, so "0000" came
// back as 2000: a year written with three or more digits means what it says.
int writtenYear(const QByteArray &text)
{
    // Commas become spaces before the split, so "Jan," and "Jan" read alike.
    const QList<QByteArray> tokens = text.simplified().replace(',', ' ').split(' ');
    for (qsizetype i = 0; i + 1 < tokens.size(); ++i) {
        const QByteArray &t = tokens[i];
        // "Jan" and "January" alike: the month is its first three letters.
        if (t.size() < 3 || MonthNames::number(QByteArrayView(t).first(3)) == 0)
            continue;
        const QByteArray &y = tokens[i + 1];
        // The year token must be 3 to 9 digits, which keeps toInt inside int's range. "1 Jan 24"
        // gives -1 at once, so GMime's own reading of a two-digit year stands.
        if (y.size() < 3 || y.size() > 9 || !std::all_of(y.begin(), y.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return -1;
        return y.toInt();
    }
    return -1;
}

// A date the store and the fallbacks can rely on: the year the field wrote,
// within what a message can carry (Windows' times begin in 1601).
QDateTime plausibleDate(GDateTime *d, const QByteArray &text)
{
    if (!d)
        return {};
    const int written = writtenYear(text);
    const int year = g_date_time_get_year(d);
    // Example: "1 Jan 0000" is written as year 0, while GMime reads 2000; they differ, so no date
    // comes back.
    if ((written >= 0 && written != year) || year < MimeReader::kFirstYear || year > MimeReader::kLastYear)
        return {};
    const QDateTime r = QDateTime::fromSecsSinceEpoch(g_date_time_to_unix(d)).toLocalTime();
    const int local = r.date().year();
    // The local year is checked again because the shift to local time can cross a bound:
    // 9999-12-31 23:00 UTC is already year 10000 in a zone east of UTC.
    return local >= MimeReader::kFirstYear && local <= MimeReader::kLastYear ? r : QDateTime();
}

} // namespace

QDateTime MimeReader::parseDate(const QString &text)
{
    ensureInit();
    const QByteArray t = text.trimmed().toUtf8();
    if (t.isEmpty())
        return {};
    // The GDateTime is released after plausibleDate has read it, whether or not the date is
    // accepted.
    GDateTime *d = g_mime_utils_header_decode_date(t.constData());
    const QDateTime r = plausibleDate(d, t);
    if (d)
        g_date_time_unref(d);
    return r;
}

QDateTime MimeReader::date() const
{
    if (!m_message)
        return {};
    GDateTime *d = g_mime_message_get_date(m_message);
    if (!d)
        return {};
    // The raw Date text feeds only the written-year check. Without it the text is empty,
    // writtenYear gives -1, and only the year range applies.
    const char *raw = g_mime_object_get_header(GMIME_OBJECT(m_message), "Date");
    return plausibleDate(d, raw ? QByteArray(raw) : QByteArray());
}

bool MimeReader::isMultipart() const
{
    // Plain mode has no message, so this is false there.
    if (!m_message)
        return false;
    GMimeObject *body = g_mime_message_get_mime_part(m_message);
    return body && GMIME_IS_MULTIPART(body);
}

QString MimeReader::contentType() const
{
    // A plain file, or a message with no body or no content type, is reported as text/plain; only
    // a load that never happened gives empty.
    if (m_plain)
        return QStringLiteral("text/plain");
    if (!m_message)
        return {};
    GMimeObject *body = g_mime_message_get_mime_part(m_message);
    if (!body)
        return QStringLiteral("text/plain");
    GMimeContentType *ct = g_mime_object_get_content_type(body);
    if (!ct)
        return QStringLiteral("text/plain");
    char *mt = g_mime_content_type_get_mime_type(ct);
    const QString s = QString::fromUtf8(mt).toLower();
    g_free(mt);
    return s;
}

MimePart MimeReader::bodyPart() const
{
    MimePart p;
    GMimeObject *body = m_message ? g_mime_message_get_mime_part(m_message) : nullptr;
    // A multipart body, plain mode or no message returns an empty part with a null object and
    // isAttachment false.
    if (!body || GMIME_IS_MULTIPART(body))
        return p;
    p.object = body;
    if (GMimeContentType *ct = g_mime_object_get_content_type(body)) {
        char *mt = g_mime_content_type_get_mime_type(ct);
        p.contentType = QString::fromUtf8(mt).toLower();
        g_free(mt);
        p.charset = fromUtf8(g_mime_content_type_get_parameter(ct, "charset"));
    }
    if (GMIME_IS_PART(body))
        p.fileName = fromUtf8(g_mime_part_get_filename(GMIME_PART(body)));
    return p;
}

QString MimeReader::bodyText() const
{
    if (m_plain)
        return m_plainBody;
    if (!m_message)
        return {};
    GMimeObject *body = g_mime_message_get_mime_part(m_message);
    if (!body || GMIME_IS_MULTIPART(body))
        return {};
    // A temporary part carrying only the object and charset is enough here; the decoding and
    // line-end handling are MimePart::bodyText's.
    MimePart p;
    p.object = body;
    if (GMimeContentType *ct = g_mime_object_get_content_type(body))
        p.charset = fromUtf8(g_mime_content_type_get_parameter(ct, "charset"));
    return p.bodyText();
}

const MimePart *MimeReader::attachmentFor(const QString &caption) const
{
    // Searches attachment parts in walk order and returns the first match, so two attachments with
    // the same name resolve to the earlier one.
    for (const MimePart &p : m_parts) {
        if (!p.isAttachment)
            continue;
        if (p.fileName == caption || NameRule(p.description + QStringLiteral(".dat")) == caption)
            return &p;
    }
    return nullptr;
}

const MimePart *MimeReader::partByContentId(const QString &cid) const
{
    // Parts without a Content-ID are skipped, so an empty cid never matches; the comparison
    // ignores case.
    for (const MimePart &p : m_parts)
        if (!p.contentId.isEmpty() && p.contentId.compare(cid, Qt::CaseInsensitive) == 0)
            return &p;
    return nullptr;
}
