/*
 * Gets the words of Office Open XML and OpenDocument files, which are ZIP archives of XML parts.
 * extract opens the bytes through Zip, picks the parts that hold text for the kind, and streams
 * each part through XmlText. XmlText appends to one shared output string according to a Rules
 * table. Zip enforces entry-count, ratio and total-size limits while reading and keeps the first
 * problem met. Any problem becomes `why`, and whatever text was read is still returned.
 */
#include "OfficeText.h"

#include <QStringList>
#include <QXmlStreamReader>

#include <zip.h>

#include <algorithm>
#include <functional>
#include <map>

namespace OfficeText {

namespace {

// Which elements of an XML entry hold its words, by local name.
struct Rules
{
    QStringList text;        // character data inside these is text
    QStringList lineEnds;    // their end ends a line
    QStringList tabs, breaks, spaces;   // empty elements standing for "\t", "\n", " "
    QStringList skipped;     // nothing inside these is text (phonetic guides)
    QString namedElement, nameAttribute;   // an element whose attribute is a line of text
};

// Fields follow the order of Rules. Word text sits in <t> within <p>. Spreadsheets skip the
// phonetic <rPh> runs. The workbook gives only sheet names. OpenDocument paragraphs and headings
// are text, and each table's name becomes a line.
const Rules kDocx{{"t"}, {"p"}, {"tab"}, {"br", "cr"}, {}, {}, {}, {}};
const Rules kSharedStrings{{"t"}, {"si"}, {}, {}, {}, {"rPh"}, {}, {}};
const Rules kWorksheet{{"t"}, {"is"}, {}, {}, {}, {"rPh"}, {}, {}};
const Rules kWorkbook{{}, {}, {}, {}, {}, {}, "sheet", "name"};
const Rules kSlide{{"t"}, {"p"}, {}, {"br"}, {}, {}, {}, {}};
const Rules kOpenDocument{{"p", "h"}, {"p", "h"}, {"tab"}, {"line-break"}, {"s"}, {}, "table", "name"};

// Words out of an XML entry fed in slices. Stops at the first error (what
// was read stays), at the depth limit and when the text is full.
class XmlText
{
public:
    // Only references are kept: rules, limits and out must outlive the reader, and readers of
    // several parts append to the same out one after another.
    XmlText(const Rules &rules, const TextLimits &limits, QString &out) : m_rules(rules), m_limits(limits), m_out(out) {}

    // false: stop reading (`error` says why, empty when the text is full).
    bool feed(QByteArrayView bytes)
    {
        // QXmlStreamReader keeps its state across addData calls, so an element split between two
        // slices is still read whole.
        m_xml.addData(bytes.toByteArray());
        while (!m_xml.atEnd()) {
            const QXmlStreamReader::TokenType t = m_xml.readNext();
            if (m_xml.hasError()) {
                // A premature end only means the slice stopped mid-document; the next feed
                // continues from there.
                if (m_xml.error() == QXmlStreamReader::PrematureEndOfDocumentError)
                    return true;   // more to come
                error = QStringLiteral("XML: ") + m_xml.errorString();
                return false;
            }
            if (t == QXmlStreamReader::StartElement) {
                // Every start element counts, skipped ones included, so the limit caps nesting
                // anywhere in the part.
                if (++m_depth > m_limits.maxXmlDepth) {
                    error = QStringLiteral("XML nested deeper than %1 elements").arg(m_limits.maxXmlDepth);
                    return false;
                }
                const QStringView name = m_xml.name();
                // Inside a skipped element every descendant raises m_skip and each end lowers it.
                // Nothing is written until it returns to zero, not even breaks.
                if (m_skip > 0 || m_rules.skipped.contains(name)) {
                    ++m_skip;
                } else if (m_rules.text.contains(name)) {
                    // A counter rather than a flag, so nested text elements keep character data
                    // flowing until the outermost one closes.
                    ++m_inText;
                } else if (m_inText > 0 && m_rules.tabs.contains(name)) {
                    // Tabs and spaces count only inside a text element; breaks count anywhere that
                    // is not skipped.
                    put(QStringLiteral("\t"));
                } else if (m_inText > 0 && m_rules.spaces.contains(name)) {
                    put(QStringLiteral(" "));
                } else if (m_rules.breaks.contains(name)) {
                    put(QStringLiteral("\n"));
                } else if (!m_rules.namedElement.isEmpty() && name == m_rules.namedElement) {
                    // Each matching attribute value becomes its own line; a workbook's <sheet
                    // name="Q1"> adds "Q1\n".
                    for (const QXmlStreamAttribute &a : m_xml.attributes())
                        if (a.name() == m_rules.nameAttribute) {
                            put(a.value());
                            put(QStringLiteral("\n"));
                        }
                }
            } else if (t == QXmlStreamReader::EndElement) {
                --m_depth;
                const QStringView name = m_xml.name();
                if (m_skip > 0) {
                    --m_skip;
                } else {
                    // The floor at zero keeps an unmatched end tag from driving the count
                    // negative.
                    if (m_rules.text.contains(name))
                        m_inText = std::max(0, m_inText - 1);
                    // A line end is added only after text and never twice in a row, so empty
                    // paragraphs leave no empty lines.
                    if (m_rules.lineEnds.contains(name) && !m_out.isEmpty() && !m_out.endsWith(u'\n'))
                        put(QStringLiteral("\n"));
                }
            } else if (t == QXmlStreamReader::Characters && m_inText > 0 && m_skip == 0) {
                put(m_xml.text());
            }
            // A full text stops the feed with error left empty, which readXml treats as a limit
            // reached rather than an XML error.
            if (m_out.size() >= m_limits.maxTextChars)
                return false;
        }
        return true;
    }
    QString error;

private:
    void put(QStringView s)
    {
        // Each piece is cut to the room left, so out never grows past maxTextChars.
        const qsizetype room = m_limits.maxTextChars - m_out.size();
        if (room > 0)
            m_out.append(s.left(room));
    }
    const Rules &m_rules;
    const TextLimits &m_limits;
    QString &m_out;
    QXmlStreamReader m_xml;
    int m_depth = 0, m_inText = 0, m_skip = 0;
};

// A ZIP in memory, read through libzip. Counts what its entries unpack to
// while they are read.
class Zip
{
public:
    // libzip reads m_bytes in place (the buffer source is created with freep 0), so the byte array
    // must outlive this object.
    Zip(const QByteArray &bytes, const TextLimits &limits) : m_bytes(bytes), m_limits(limits) {}
    ~Zip()
    {
        if (m_zip)
            zip_discard(m_zip);
    }
    Zip(const Zip &) = delete;
    Zip &operator=(const Zip &) = delete;

    bool open(QString *why)
    {
        zip_error_t error;
        zip_error_init(&error);
        // Once zip_open_from_source succeeds the archive owns the source and zip_discard frees
        // both. On failure the source is still this code's to free.
        zip_source_t *source = zip_source_buffer_create(m_bytes.constData(), zip_uint64_t(m_bytes.size()), 0, &error);
        if (source)
            m_zip = zip_open_from_source(source, ZIP_RDONLY, &error);
        // Bytes with the compound-file signature get their own message, since they are not a ZIP
        // at all.
        if (!m_zip) {
            *why = m_bytes.startsWith("\xD0\xCF\x11\xE0")
                       ? QStringLiteral("a compound file, not a ZIP (a protected Office file, or an older format "
                                        "under this name)")
                       : QStringLiteral("not a readable ZIP: ") + QString::fromUtf8(zip_error_strerror(&error));
            if (source)
                zip_source_free(source);
            zip_error_fini(&error);
            return false;
        }
        zip_error_fini(&error);
        const zip_int64_t n = zip_get_num_entries(m_zip, 0);
        // Entries past maxZipEntries are invisible to indexOf and numbered; a negative count reads
        // as zero.
        m_entries = std::min<zip_int64_t>(std::max<zip_int64_t>(n, 0), m_limits.maxZipEntries);
        if (n > m_limits.maxZipEntries)
            note(QStringLiteral("more than %1 ZIP entries; the first were looked at").arg(m_limits.maxZipEntries));
        return true;
    }

    qint64 indexOf(const char *name) const
    {
        const zip_int64_t i = zip_name_locate(m_zip, name, 0);
        // The name match is exact and case-sensitive, and an index beyond the cut counts as
        // missing.
        return i >= 0 && i < m_entries ? i : -1;
    }
    // The entries whose names begin with `prefix` and end in ".xml", in the
    // order of the number in their names (slide2 before slide10).
    QList<qint64> numbered(const char *prefix) const
    {
        // A multimap keeps entries whose numbers are equal. Names whose middle is not a number
        // sort last.
        std::multimap<qint64, qint64> byNumber;
        const QByteArray p(prefix);
        for (zip_int64_t i = 0; i < m_entries; ++i) {
            const char *name = zip_get_name(m_zip, zip_uint64_t(i), 0);
            if (!name)
                continue;
            const QByteArray n(name);
            // With prefix "ppt/slides/slide", "slide10.xml" gives 10 and "slide2.xml" gives 2, so
            // 2 comes first. "slide1/x.xml" is left out because a '/' follows the prefix.
            if (!n.startsWith(p) || !n.endsWith(".xml") || n.indexOf('/', p.size()) >= 0)
                continue;
            bool ok = false;
            const qint64 k = n.mid(p.size(), n.size() - p.size() - 4).toLongLong(&ok);
            byNumber.emplace(ok ? k : std::numeric_limits<qint64>::max(), i);
        }
        QList<qint64> out;
        for (const auto &[k, i] : byNumber)
            out << i;
        return out;
    }

    // Streams an entry to `sink` in slices until it ends, the sink stops, or
    // a limit is reached; false when a limit or damage cut it.
    bool read(qint64 index, const std::function<bool(QByteArrayView)> &sink)
    {
        // After a ratio or total-size limit, m_stopped makes every later read fail at once, so one
        // oversized entry ends the whole file.
        if (m_stopped)
            return false;
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(m_zip, zip_uint64_t(index), 0, &st) != 0)
            return note(QStringLiteral("ZIP entry unreadable"));
        const QString name = QString::fromUtf8(st.name ? st.name : "");
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
            return note(name + QStringLiteral(": encrypted"));
        // Without a declared size there is no header check. Without a compressed size, only
        // zipRatioSlack is allowed; with ratio 100 and slack 0, 10 000 compressed bytes may unpack
        // to 1 000 000.
        const qint64 declared = (st.valid & ZIP_STAT_SIZE) ? qint64(st.size) : -1;
        const qint64 compressed = (st.valid & ZIP_STAT_COMP_SIZE) ? qint64(st.comp_size) : 0;
        const qint64 allowed = compressed * m_limits.maxZipRatio + m_limits.zipRatioSlack;
        zip_file_t *f = zip_fopen_index(m_zip, zip_uint64_t(index), 0);
        if (!f)
            return note(name + QStringLiteral(": ") + QString::fromUtf8(zip_strerror(m_zip)));
        QByteArray buffer(64 * 1024, Qt::Uninitialized);
        qint64 got = 0;
        bool ok = true;
        while (true) {
            const zip_int64_t n = zip_fread(f, buffer.data(), zip_uint64_t(buffer.size()));
            if (n < 0) {
                ok = note(name + QStringLiteral(": damaged (") + QString::fromUtf8(zip_file_strerror(f)) + u')');
                break;
            }
            if (n == 0)
                break;
            got += n;
            m_unpacked += n;
            // An entry that exceeds its declared size is cut short, but later entries are still
            // read because m_stopped stays false.
            if (declared >= 0 && got > declared) {
                ok = note(name + QStringLiteral(": unpacks to more than its header says"));
                break;
            }
            if (got > allowed) {
                ok = note(name + QStringLiteral(": unpacks to more than %1 times its size").arg(m_limits.maxZipRatio));
                m_stopped = true;
                break;
            }
            if (m_unpacked > m_limits.maxUnzippedBytes) {
                ok = note(QStringLiteral("more than %1 MB unpacked").arg(m_limits.maxUnzippedBytes / (1024 * 1024)));
                m_stopped = true;
                break;
            }
            // A sink that stops, for a full text, ends the entry with ok still true: this is not a
            // problem.
            if (!sink(QByteArrayView(buffer.constData(), qsizetype(n))))
                break;
        }
        zip_fclose(f);
        return ok;
    }

    // What cut the reading short, for the failure text; empty when nothing did.
    QString problem() const { return m_problem; }
    // Only the first reason is kept, and it always returns false so callers can write "return
    // note(...)".
    bool note(const QString &why)
    {
        if (m_problem.isEmpty())
            m_problem = why;
        return false;
    }

private:
    const QByteArray &m_bytes;
    const TextLimits &m_limits;
    zip_t *m_zip = nullptr;
    zip_int64_t m_entries = 0;
    qint64 m_unpacked = 0;
    bool m_stopped = false;
    QString m_problem;
};

// Reads one entry's words into `out` by `rules`; false when it stopped on
// an error or a limit (noted in the zip's problem).
bool readXml(Zip &zip, qint64 index, const Rules &rules, const TextLimits &limits, QString &out)
{
    // With the text already full the entry is not even opened, and that is no failure.
    if (out.size() >= limits.maxTextChars)
        return true;
    XmlText xml(rules, limits, out);
    const bool read = zip.read(index, [&](QByteArrayView bytes) { return xml.feed(bytes); });
    // An XML error is noted and turns the result false, whatever the ZIP read returned.
    if (!xml.error.isEmpty())
        return zip.note(xml.error);
    // Each part ends with a line end so the next part's words do not join its last line.
    if (!out.isEmpty() && !out.endsWith(u'\n'))
        out.append(u'\n');
    return read;
}

bool readNamed(Zip &zip, const char *name, const Rules &rules, const TextLimits &limits, QString &out, bool required)
{
    const qint64 i = zip.indexOf(name);
    // A missing optional part (footnotes, endnotes) is fine; a missing required one becomes the
    // problem.
    if (i < 0)
        return required ? zip.note(QStringLiteral("no %1 in it").arg(QLatin1String(name))) : true;
    return readXml(zip, i, rules, limits, out);
}

} // namespace

// The extension wins over the MIME type, and macro and template variants count as their base kind.
Kind kindOf(const QString &fileName, const QString &mimeType)
{
    const QString ext = fileName.section(u'.', -1).toLower();
    if (fileName.contains(u'.')) {
        if (ext == u"docx" || ext == u"docm" || ext == u"dotx" || ext == u"dotm")
            return Kind::Docx;
        if (ext == u"xlsx" || ext == u"xlsm" || ext == u"xltx" || ext == u"xltm")
            return Kind::Xlsx;
        if (ext == u"pptx" || ext == u"pptm" || ext == u"ppsx" || ext == u"potx")
            return Kind::Pptx;
        if (ext == u"odt" || ext == u"ods" || ext == u"odp" || ext == u"ott" || ext == u"ots" || ext == u"otp")
            return Kind::OpenDocument;
    }
    const QString type = mimeType.toLower();
    if (type == u"application/vnd.openxmlformats-officedocument.wordprocessingml.document")
        return Kind::Docx;
    if (type == u"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet")
        return Kind::Xlsx;
    if (type == u"application/vnd.openxmlformats-officedocument.presentationml.presentation")
        return Kind::Pptx;
    // Prefix matching also takes the template types, such as
    // "application/vnd.oasis.opendocument.text-template".
    if (type.startsWith(u"application/vnd.oasis.opendocument.text") ||
        type.startsWith(u"application/vnd.oasis.opendocument.spreadsheet") ||
        type.startsWith(u"application/vnd.oasis.opendocument.presentation"))
        return Kind::OpenDocument;
    return Kind::None;
}

std::optional<QString> extract(Kind kind, const QByteArray &bytes, const TextLimits &limits, QString *why)
{
    Zip zip(bytes, limits);
    if (!zip.open(why))
        return std::nullopt;
    QString out;
    switch (kind) {
    case Kind::Docx:
        // Return values go unused because each problem is already held in the zip, and reading
        // goes on so as much text as possible is kept.
        readNamed(zip, "word/document.xml", kDocx, limits, out, true);
        readNamed(zip, "word/footnotes.xml", kDocx, limits, out, false);
        readNamed(zip, "word/endnotes.xml", kDocx, limits, out, false);
        break;
    case Kind::Xlsx: {
        // Sheet names come first, then the shared strings that hold most cell text, then each
        // sheet's inline strings in numeric order.
        readNamed(zip, "xl/workbook.xml", kWorkbook, limits, out, false);
        readNamed(zip, "xl/sharedStrings.xml", kSharedStrings, limits, out, false);
        for (const qint64 i : zip.numbered("xl/worksheets/sheet"))
            readXml(zip, i, kWorksheet, limits, out);
        break;
    }
    case Kind::Pptx:
        // Slides are read in number order, not archive order.
        for (const qint64 i : zip.numbered("ppt/slides/slide"))
            readXml(zip, i, kSlide, limits, out);
        break;
    case Kind::OpenDocument:
        readNamed(zip, "content.xml", kOpenDocument, limits, out, true);
        break;
    case Kind::None:
        return QString();
    }
    while (out.endsWith(u'\n'))
        out.chop(1);
    // A problem with some text read gives partial text with `why` set; with nothing read it gives
    // nullopt.
    if (!zip.problem().isEmpty()) {
        *why = zip.problem();
        if (out.isEmpty())
            return std::nullopt;
    }
    return out;
}

} // namespace OfficeText
