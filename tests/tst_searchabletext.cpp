// The searchable texts of a message: documents of every kind read by their
// real makers' files, HTML bodies, attachments inside TNEF, attached
// messages and Outlook items, and hostile input (ZIP bombs, deep XML, a PDF
// whose page tree loops, an attachment beyond the size limit) ending at its
// limit with the failure counted.
#include "AttachmentText.h"
#include "ChildProcess.h"
#include "HtmlText.h"
#include "MessageBuilder.h"
#include "MessageDerivation.h"
#include "MimeReader.h"
#include "MsgReader.h"
#include "ParameterTable.h"
#include "SearchableText.h"
#include "TTnefAttachmentParser.h"
#include "TextCodec.h"
#include "TnefTypes.h"
#include "TnefWriter.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/resource.h>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// Fixture directory; QUERNAL_TEST_DATA is a string literal from the build, joined to "/texts/" by
// literal concatenation, so fixture names are appended to it directly.
const QString kData = QStringLiteral(QUERNAL_TEST_DATA "/texts/");
// Corpus root; the tests that need it end with QSKIP when its subdirectories hold no matching
// files, so the suite still runs without it.
const QString kCorpus = QStringLiteral("/work/shared/corpus/");

// Reads a fixture whole; a missing file ends the entire test run through qFatal rather than
// failing one row, since every check that uses it would be meaningless.
QByteArray fixture(const QString &name)
{
    QFile f(kData + name);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return f.readAll();
}

// Runs Python (Debian's) on a script with arguments; its standard output.
QByteArray python(const char *script, const QStringList &args = {})
{
    QProcess p;
    // The script goes in through -c, so within it sys.argv[0] is "-c" and the extra arguments
    // start at sys.argv[1]; the hostile-archive scripts read their output path from there.
    p.start(QStringLiteral("/usr/bin/python3"), QStringList{u"-c"_s, QString::fromUtf8(script)} + args);
    // Waits up to 300000 ms, five minutes; a timeout or a non-zero exit aborts the whole run with
    // the script's stderr, because the rows depend on the file the script wrote.
    if (!p.waitForFinished(300000) || p.exitCode() != 0)
        qFatal("python3 failed: %s", p.readAllStandardError().constData());
    return p.readAllStandardOutput();
}

// Peak memory of this process so far, in MB.
qint64 peakMb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // On Linux getrusage reports ru_maxrss in kilobytes, so dividing by 1024 gives MB. It is a
    // high-water mark: the difference of two readings shows only how far a step pushed the peak
    // above any earlier peak, not how much it allocated.
    return qint64(u.ru_maxrss) / 1024;
}

// Wraps base64 at 76 characters a line with CRLF, the MIME line limit; for example 100 bytes give
// 136 characters, written as a 76-character line and a 60-character line, each ending in CRLF.
QByteArray base64Lines(const QByteArray &bytes)
{
    const QByteArray b = bytes.toBase64();
    QByteArray out;
    for (qsizetype i = 0; i < b.size(); i += 76)
        out += b.mid(i, 76) + "\r\n";
    return out;
}

// Builds one base64 attachment part of the given type; fileNameParam is pasted raw after
// "attachment; ", so callers supply the whole parameter, either a quoted filename= or an RFC 2231
// filename*=.
QByteArray attachmentPart(const QByteArray &type, const QByteArray &fileNameParam, const QByteArray &bytes)
{
    return MessageBuilder::part(type, base64Lines(bytes),
                                "Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment; " +
                                    fileNameParam + "\r\n");
}

// Returns the first text of that kind and name, or null. The pointer points into t.texts, so it is
// valid only while t lives unchanged; tests pass an empty name to find the message-level Html and
// Text entries.
const MessageText *find(const MessageTexts &t, MessageText::Kind kind, const QString &name)
{
    for (const MessageText &m : t.texts)
        if (m.kind == kind && m.name == name)
            return &m;
    return nullptr;
}

// Renders every text on one line as kind, name and its first 80 characters, then the failure count
// and reasons; used as the message of failing checks so a failure shows all that was extracted.
QString dump(const MessageTexts &t)
{
    QStringList lines;
    for (const MessageText &m : t.texts)
        lines << QStringLiteral("%1 [%2] %3").arg(QChar(char(m.kind)), m.name, m.text.left(80));
    lines << QStringLiteral("failed %1: %2").arg(t.failed).arg(t.failures.join(u"; "));
    return lines.join(u'\n');
}

// Parses raw message bytes and returns all their searchable texts; a message the reader refuses
// aborts the run, as every caller builds its input itself.
MessageTexts textsOf(const QByteArray &message)
{
    MimeReader reader;
    if (!reader.loadFromBytes(message))
        qFatal("message not read");
    return SearchableText::ofMessage(reader);
}

// A fixed 14-byte payload of little-endian fields (16, 32, 32, 16 and 16 bits); tnef() writes it
// as the first attribute of each attachment.
QByteArray render()
{
    return TnefWriter::le16(1) + TnefWriter::le32(0xFFFFFFFF) + TnefWriter::le32(0xFFFFFFFF) +
           TnefWriter::le16(0xFFFF) + TnefWriter::le16(0xFFFF);
}

// A TNEF stream with attachments as Outlook writes them: (long name, data).
QByteArray tnef(const QList<std::pair<QString, QByteArray>> &files)
{
    // Writes the version and OEM code page first, then for each file three attachment attributes
    // in a fixed order: the render() payload, the raw data, and a property list carrying the name
    // as a Unicode property beside one long property set to zero.
    TnefWriter w;
    w.version().oemCodePage(1252);
    for (const auto &[name, data] : files) {
        w.attribute(TnefWriter::kAttachment, 0x00069002, render());
        w.attribute(TnefWriter::kAttachment, 0x0006800F, data);
        TnefPropertyList props;
        props.unicode(0x3707, name);
        props.longValue(0x0E21, 0);
        w.attribute(TnefWriter::kAttachment, 0x00069005, props.bytes());
    }
    return w.bytes();
}

// Shared headers with no MIME-Version or Content-Type, so callers add their own; these headers
// alone followed by a body make a plain-text message.
const char *kHeaders = "From: a@example.jp\r\nTo: b@example.jp\r\nSubject: t\r\nDate: Mon, 7 Dec 2026 10:00:00 +0900\r\n";

} // namespace

// Each private slot is a QtTest test function; a slot named X_data fills the table of rows that X
// reads with QFETCH, and X then runs once per row.
class TestSearchableText : public QObject
{
    Q_OBJECT
private slots:
    void documents_data();
    void documents();
    void namesWithoutExtension_data();
    void namesWithoutExtension();
    void htmlText_data();
    void htmlText();
    void htmlCharsets();
    void hostileZip_data();
    void hostileZip();
    void loopingPdf();
    void childLimits();
    void missingConverter();
    void htmlBodies_data();
    void htmlBodies();
    void attachmentsOfMessage();
    void tnefAttachments();
    void tnefCorpus();
    void attachedMessages();
    void outlookCorpus();
    void hugeAttachment();
    void derivedRecordsCarryTexts();
    void threads();
};

// An empty mimeType leaves the name alone to pick the format; the last two rows give a name with
// no usable extension ("noname" or empty), so only the MIME type can choose the converter.
void TestSearchableText::documents_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("name");   // as the attachment is called
    QTest::addColumn<QString>("mimeType");
    QTest::addColumn<QStringList>("words");
    QTest::newRow("docx") << "sample.docx" << "設計書.docx" << "" << QStringList{u"蒼穹の設計書"_s, u"設計メモ"_s};
    // The spreadsheet row checks two words, one from a cell and one from a sheet name, so both
    // must be in the extracted text.
    QTest::newRow("xlsx: cell and sheet name") << "sample.xlsx" << "売上.xlsx" << ""
                                              << QStringList{u"翡翠売上表"_s, u"四半期集計"_s};
    QTest::newRow("pdf") << "report.pdf" << "report.pdf" << "" << QStringList{u"瑠璃色の報告書"_s};
    QTest::newRow("odt") << "survey.odt" << "survey.odt" << "" << QStringList{u"珊瑚礁調査"_s};
    QTest::newRow("doc") << "agenda.doc" << "agenda.doc" << "" << QStringList{u"琥珀色の議題"_s};
    QTest::newRow("xls") << "stock.xls" << "stock.xls" << "" << QStringList{u"黒曜石在庫"_s};
    QTest::newRow("docx by MIME type") << "sample.docx" << "noname"
                                       << "application/vnd.openxmlformats-officedocument.wordprocessingml.document"
                                       << QStringList{u"蒼穹の設計書"_s};
    QTest::newRow("pdf by MIME type") << "report.pdf" << "" << "application/pdf" << QStringList{u"瑠璃色の報告書"_s};
}

// Each row passes its fixture bytes with default limits; success needs a value and an empty
// reason, so a partial read that also reports a problem fails the row, and every listed word must
// appear.
void TestSearchableText::documents()
{
    QFETCH(QString, file);
    QFETCH(QString, name);
    QFETCH(QString, mimeType);
    QFETCH(QStringList, words);
    QString why;
    const std::optional<QString> text = AttachmentText::extract(name, mimeType, fixture(file), {}, &why);
    QVERIFY2(text.has_value(), qPrintable(why));
    QVERIFY2(why.isEmpty(), qPrintable(why));
    for (const QString &w : words)
        QVERIFY2(text->contains(w), qPrintable(*text));
}

void TestSearchableText::namesWithoutExtension_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("mimeType");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");   // what is found; empty: nothing read
    // CRLF in the input is expected back as LF.
    QTest::newRow("README") << "README" << "" << QByteArray("TNEF is a program for unpacking\r\n") << "TNEF is a program for unpacking\n";
    QTest::newRow("octet-stream, Shift_JIS") << "MEMO" << "application/octet-stream"
                                             << QByteArray("\x8C\xA9\x90\xCF\x8F\x91") << u"見積書"_s;
    QTest::newRow("ISO-2022-JP") << "NOTE" << "" << QByteArray("\x1b$B8+@Q=q\x1b(B") << u"見積書"_s;
    // The length 10 is passed because the bytes contain NULs, which would end a char* copy at the
    // first one; the expected result is an empty string, not a missing value, so binary content
    // yields nothing without a failure.
    QTest::newRow("binary") << "CORE" << "" << QByteArray("\x7f" "ELF\x02\x01\x01\0\0\0", 10) << "";
    // A declared image type wins over bytes that look like text, giving an empty string.
    QTest::newRow("a typed image") << "photo" << "image/png" << QByteArray("not really text but typed") << "";
}

// A name without an extension (README, AUTHORS, a TNEF's file) and no telling
// type is read as text when its bytes look like text.
void TestSearchableText::namesWithoutExtension()
{
    QFETCH(QString, name);
    QFETCH(QString, mimeType);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QString why;
    // got must hold a value in every row, including rows expecting "": declining to read a file is
    // not an error here.
    const std::optional<QString> got = AttachmentText::extract(name, mimeType, bytes, {}, &why);
    QVERIFY2(got.has_value(), qPrintable(why));
    QCOMPARE(*got, text);
}

void TestSearchableText::htmlText_data()
{
    QTest::addColumn<QByteArray>("html");
    QTest::addColumn<QString>("text");
    // The "<p>" inside the script string and inside the comment must give no text; only the body's
    // words remain, and inline tags join their text without spaces.
    QTest::newRow("markup, script, style, comment")
        << QByteArray("<html><head><style>p{color:red}</style><script>var a='<p>x</p>';</script></head>"
                      "<body><!-- <p>hidden</p> --><p>見積<b>書</b>です</p></body></html>")
        << u"見積書です"_s;
    // Block elements and <br> each end a line, and an <li> without a closing tag still starts a
    // new line.
    QTest::newRow("blocks end lines") << QByteArray("<div>一</div><div>二<br>三</div><ul><li>四<li>五</ul><h1>六</h1>")
                                      << u"一\n二\n三\n四\n五\n六"_s;
    // Cells within a row are joined by a space and rows by a newline.
    QTest::newRow("table rows and cells") << QByteArray("<table><tr><td>品名</td><td>数量</td></tr><tr><td>鉛筆</td><td>3</td></tr></table>")
                                          << u"品名 数量\n鉛筆 3"_s;
    // Known named and numeric references are decoded and &nbsp; becomes a space, while an unknown
    // name or a bare & is kept as written.
    QTest::newRow("entities") << QByteArray("a&amp;b &lt;c&gt; &quot;d&quot; &#26085;&#x672C; &yen;100&nbsp;円 &copy; &unknown; & x")
                              << u"a&b <c> \"d\" 日本 ¥100 円 © &unknown; & x"_s;
    // A reference to code point 0, to a lone surrogate or to a value above U+10FFFF becomes
    // U+FFFD; "&#;" with no digits stays as text.
    QTest::newRow("bad numeric entities") << QByteArray("&#0;&#xD800;&#99999999;&#;") << u"\uFFFD\uFFFD\uFFFD&#;"_s;
    // Runs of spaces, tabs and line breaks collapse to one space and the ends are trimmed.
    QTest::newRow("blanks collapse") << QByteArray("  a \r\n\t b   <span> c </span>d  ") << u"a b c d"_s;
    // A > inside a quoted attribute value, with double or single quotes, does not end the tag.
    QTest::newRow("quoted > in attribute") << QByteArray("<a title=\"x>y\" href='>'>リンク</a>") << u"リンク"_s;
    // A < that starts no tag is kept as text, while a tag still open at the end is dropped.
    QTest::newRow("lone < and unclosed tag") << QByteArray("1 < 2 <b") << u"1 < 2"_s;
    // An unclosed script swallows the rest of the input, so nothing after it counts as text.
    QTest::newRow("unclosed script") << QByteArray("前<script>while(1){}") << u"前"_s;
    // An unclosed comment likewise hides everything after it.
    QTest::newRow("unclosed comment") << QByteArray("前<!-- 後") << u"前"_s;
    QTest::newRow("doctype") << QByteArray("<!DOCTYPE html><p>本文") << u"本文"_s;
    // The numeric reference and the raw four-byte UTF-8 sequence must give the same character
    // beyond the BMP, which QString holds as a surrogate pair.
    QTest::newRow("astral") << QByteArray("&#x20BB7;野家 \xF0\xA0\xAE\xB7") << u"\U00020BB7野家 \U00020BB7"_s;
}

// Every row passes an explicit "utf-8" charset, so these rows test markup handling, not charset
// detection.
void TestSearchableText::htmlText()
{
    QFETCH(QByteArray, html);
    QFETCH(QString, text);
    QCOMPARE(HtmlText::toText(html, u"utf-8"_s), text);
}

void TestSearchableText::htmlCharsets()
{
    const QString word = u"請求書の控え①"_s;
    const QByteArray sjis = *TextCodec::encode(word, "CP932");
    const QByteArray euc = *TextCodec::encode(word, "EUCJP-MS");
    // Declared by a meta element, by http-equiv, by the part; or guessed.
    QCOMPARE(HtmlText::toText("<meta charset=\"shift_jis\"><p>" + sjis), word);
    // The http-equiv form declares the charset inside a content attribute instead of a charset
    // attribute.
    QCOMPARE(HtmlText::toText("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=euc-jp\"><p>" + euc), word);
    QCOMPARE(HtmlText::toText("<p>" + sjis, u"CP932"_s), word);
    // With no declaration and no hint, the charset must be recognised from the bytes alone, CP932
    // here and EUC-JP on the next line.
    QCOMPARE(HtmlText::toText("<p>" + sjis), word);
    QCOMPARE(HtmlText::toText("<p>" + euc), word);
    // ISO-2022-JP is 7-bit with escape sequences, so detection must find those escapes rather than
    // high bytes.
    QCOMPARE(HtmlText::toText("<p>" + TextCodec::encodeIso2022JpWindows(u"請求書"_s)), u"請求書"_s);
    // A wrong hint does not garble valid text of another set.
    QCOMPARE(HtmlText::toText("<p>" + word.toUtf8(), u"iso-8859-1-nonsense"_s), word);
    // The limit holds, in linear time, for a document of many tags.
    const QByteArray many = QByteArray("<b>語</b>").repeated(200000);
    // 200000 copies of a 10-byte snippet make 2,000,000 bytes and 200000 characters of text; the
    // third argument caps the result at exactly 1000 characters.
    QCOMPARE(HtmlText::toText(many, {}, 1000).size(), 1000);
}

void TestSearchableText::hostileZip_data()
{
    // Each row is a Python script that writes a hostile archive to the path given as its argument,
    // the attachment name that picks the format, text expected to survive, and a substring of the
    // failure reason.
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("partial");   // text still found; empty: none expected
    QTest::addColumn<QString>("why");       // in the failure

    // 300 MB of zeros inside one XML text node, 300 KB compressed.
    const char *bomb = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    with z.open('word/document.xml', 'w') as f:
        f.write('<w:document xmlns:w="u"><w:body><w:p><w:t>爆弾の前</w:t></w:p><w:x>'.encode())
        for _ in range(300):
            f.write(b'0' * (1 << 20))
        f.write(b'</w:x></w:body></w:document>')
)";
    // 300 writes of 1 MiB give 300 MiB of zeros that DEFLATE packs into a small fraction of that;
    // the words before the bomb must still be returned along with the reason.
    QTest::newRow("zip bomb") << QString::fromUtf8(bomb) << "bomb.docx" << u"爆弾の前"_s << "times its size";
    // The same whose headers claim the entry unpacks to 1,000 bytes.
    const QString lying = QString::fromUtf8(bomb) + uR"(
data = bytearray(open(sys.argv[1], 'rb').read())
import struct
i = data.find(b'PK\x03\x04'); struct.pack_into('<I', data, i + 22, 1000)
i = data.find(b'PK\x01\x02'); struct.pack_into('<I', data, i + 24, 1000)
open(sys.argv[1], 'wb').write(data)
)"_s;
    // The appended code reopens the archive and overwrites the unpacked-size fields in the local
    // and central headers with 1000, so the reader must notice the entry inflating past its stated
    // size; no text is expected.
    QTest::newRow("zip bomb with a lying header") << lying << "bomb.docx" << "" << "more than its header says";
    // Many entries each at the ratio limit: the total ends it.
    // Entries each within the ratio: the archive's total ends it.
    QTest::newRow("total unpacked") << uR"(
import sys, zipfile, os
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED, compresslevel=1) as z:
    z.writestr('xl/sharedStrings.xml', '<sst><si><t>前の語</t></si></sst>')
    for i in range(1, 40):
        z.writestr('xl/worksheets/sheet%d.xml' % i, '<w><x>' + os.urandom(1 << 20).hex() + '</x></w>')
)"_s << "many.xlsx" << u"前の語"_s << "MB unpacked";
    // Three complete documents sit inside the outer archive, which has no word/document.xml of its
    // own; the reason must name that missing part, so inner archives are not searched for one.
    QTest::newRow("nested zips, no document") << uR"(
import sys, zipfile, io
inner = io.BytesIO()
with zipfile.ZipFile(inner, 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('word/document.xml', '<w:document xmlns:w="u"><w:t>内側</w:t></w:document>')
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    for i in range(3):
        z.writestr('inner%d.docx' % i, inner.getvalue())
)"_s << "outer.docx" << "" << "no word/document.xml";
    // 200000 unclosed elements follow one complete paragraph; the reader must stop past a depth of
    // 256 yet keep the paragraph it already read.
    QTest::newRow("deeply nested XML") << uR"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('content.xml', '<d xmlns:text="t"><text:p>浅い語</text:p>' + '<text:p>' * 200000)
)"_s << "deep.odt" << u"浅い語"_s << "nested deeper than 256";
    // The second slide ends in malformed markup; both slides' words must come out, one per line,
    // with an XML error as the reason.
    QTest::newRow("broken XML keeps what was read") << uR"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('ppt/slides/slide1.xml', '<p:sld xmlns:a="a" xmlns:p="p"><a:p><a:t>一枚目</a:t></a:p></p:sld>')
    z.writestr('ppt/slides/slide2.xml', '<p:sld xmlns:a="a" xmlns:p="p"><a:p><a:t>二枚目</a:t></a:p><<<')
)"_s << "slides.pptx" << u"一枚目\n二枚目"_s << "XML:";
    // A valid local-header signature followed by zeros: it looks like a ZIP by its first bytes but
    // cannot be read as one.
    QTest::newRow("not a zip") << uR"(
import sys
open(sys.argv[1], 'wb').write(b'PK\x03\x04' + b'\x00' * 100)
)"_s << "broken.xlsx" << "" << "not a readable ZIP";
    // Eight signature bytes of a compound file under a .docx name; the reason must call it a
    // compound file rather than a ZIP.
    QTest::newRow("protected Office file (a compound file)") << uR"(
import sys
open(sys.argv[1], 'wb').write(b'\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1' + b'\x00' * 600)
)"_s << "protected.docx" << "" << "a compound file, not a ZIP";
    // ZIP_STORED with empty entries keeps the file small while reaching 10051 entries, past the
    // 10000 in the expected reason; the first entry's text must still be read.
    QTest::newRow("too many entries") << uR"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED) as z:
    z.writestr('content.xml', '<d xmlns:text="t"><text:p>最初の語</text:p></d>')
    for i in range(10050):
        z.writestr('f%d' % i, '')
)"_s << "many.ods" << u"最初の語"_s << "more than 10000 ZIP entries";
}

// The script writes the archive into a temporary directory, its bytes are read back and extracted
// with no MIME type, so the name alone picks the format.
void TestSearchableText::hostileZip()
{
    QFETCH(QString, script);
    QFETCH(QString, name);
    QFETCH(QString, partial);
    QFETCH(QString, why);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(name);
    python(script.toUtf8().constData(), {path});
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // The peak is taken after the archive is in memory, so only extraction can raise it; the bound
    // of 200 MB lies below the 300 MB the bomb would unpack to.
    const qint64 before = peakMb();
    QString reason;
    const std::optional<QString> text = AttachmentText::extract(name, QString(), bytes, {}, &reason);
    // Nothing near what the bombs unpack to (300 MB, as text 600 MB) was held.
    QVERIFY2(peakMb() - before < 200, qPrintable(QString::number(peakMb() - before)));
    // Rows with a partial word need a value holding it even though a reason is set as well.
    if (!partial.isEmpty()) {
        QVERIFY2(text.has_value(), qPrintable(reason));
        QVERIFY2(text->contains(partial), qPrintable(*text));
    }
    // When a row names no reason, either some text or some reason must still be given.
    if (!why.isEmpty())
        QVERIFY2(reason.contains(why), qPrintable(reason));
    else
        QVERIFY(text.has_value() || !reason.isEmpty());   // never silent about nothing read
}

// The PDF has no cross-reference table, so the reader must rebuild one; object 2 lists itself
// among its own kids, so following kids without tracking visited nodes would never end.
void TestSearchableText::loopingPdf()
{
    // A page tree whose node is its own kid, written by hand (no xref: the
    // reader rebuilds it).
    const QByteArray pdf = "%PDF-1.4\n"
                           "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                           "2 0 obj << /Type /Pages /Kids [2 0 R 3 0 R] /Count 2 >> endobj\n"
                           "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
                           " /Resources << /Font << /F1 5 0 R >> >> >> endobj\n"
                           "4 0 obj << /Length 39 >> stream\nBT /F1 24 Tf 72 700 Td (LoopWord) Tj ET\nendstream endobj\n"
                           "5 0 obj << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> endobj\n"
                           "trailer << /Root 1 0 R >>\n%%EOF\n";
    TextLimits limits;
    // The converter gets 5000 ms; the timing check below allows 15 s more for start-up and
    // teardown.
    limits.childMs = 5000;
    QElapsedTimer clock;
    clock.start();
    QString why;
    const std::optional<QString> text = AttachmentText::extract(u"loop.pdf"_s, {}, pdf, limits, &why);
    // Ended within its time, whatever the reader made of it.
    QVERIFY(clock.elapsed() < limits.childMs + 15000);
    // Either outcome passes, as long as an empty result carries a reason.
    QVERIFY(text.has_value() || !why.isEmpty());
    // A truncated PDF gives a counted failure, never text from nowhere.
    QString why2;
    // The first 300 bytes of a real PDF: the header is present but no page can be read.
    const std::optional<QString> broken = AttachmentText::extract(u"cut.pdf"_s, {}, fixture(u"report.pdf"_s).left(300), {}, &why2);
    QVERIFY(!broken || broken->isEmpty() || !why2.isEmpty());
    // The truncated file must give no value and a reason naming pdftotext, the converter that
    // failed.
    QVERIFY2(!broken.has_value() && why2.contains(u"pdftotext"), qPrintable(why2));
}

void TestSearchableText::childLimits()
{
    // Time: a child that would run for a minute is ended with its group.
    QElapsedTimer clock;
    clock.start();
    // The third argument acts as the time allowance: 300 gives timedOut here, while the calls
    // below use 60000. The shell's background sleep is a grandchild, so finishing well under its
    // 60 s shows it was ended along with the shell.
    ChildResult r = RunChildCapped(u"/bin/sh"_s, {u"-c"_s, u"sleep 60 & wait"_s}, 300, 1000);
    QVERIFY(r.started);
    QVERIFY(r.timedOut);
    QVERIFY(clock.elapsed() < 30000);
    // Output: an endless writer is ended once the limit is reached.
    bool cut = false;
    // yes writes forever; with a 100000-byte output cap the output must be exactly 100000 bytes,
    // with cut set and no timeout inside the 60 s allowance.
    r = RunChildCapped(u"/usr/bin/yes"_s, {}, 60000, 100000, 0, &cut);
    QVERIFY(cut);
    QVERIFY(!r.timedOut);
    QCOMPARE(r.output.size(), 100000);
    // Memory: a child beyond its address space fails instead of growing.
    r = RunChildCapped(u"/usr/bin/python3"_s, {u"-c"_s, u"x = bytearray(400 << 20); print('grown')"_s}, 60000, 1000,
                       200LL << 20);
    // 400 << 20 is 400 MiB against the 200 MiB address-space cap given as the fifth argument, so
    // the allocation fails and python exits non-zero before it can print.
    QVERIFY(r.exitCode != 0);
    QVERIFY(!r.output.contains("grown"));
    // Input is empty, not the caller's.
    r = RunChildCapped(u"/bin/cat"_s, {}, 60000, 1000);
    // cat with no arguments copies its standard input, so a clean exit with no output shows the
    // child got an empty input rather than the test runner's.
    QCOMPARE(r.exitCode, 0);
    QVERIFY(r.output.isEmpty());
}

void TestSearchableText::missingConverter()
{
    // Without the converter on the path, the failure names it.
    const QByteArray oldPath = qgetenv("PATH");
    // PATH is replaced so the converter cannot be found by name.
    qputenv("PATH", "/nonexistent");
    QString why;
    const std::optional<QString> text = AttachmentText::extract(u"agenda.doc"_s, {}, fixture(u"agenda.doc"_s), {}, &why);
    // PATH is restored before any check, since a failing QVERIFY returns from the test and would
    // leave later tests without their converters.
    qputenv("PATH", oldPath);
    QVERIFY(!text.has_value());
    // The reason must be exactly this localised message naming catdoc.
    QCOMPARE(why, u"catdoc がありません"_s);
}

void TestSearchableText::htmlBodies_data()
{
    using MessageBuilder::multipart;
    using MessageBuilder::part;
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QString>("html");   // the Html text expected; empty: none
    const QByteArray headers(kHeaders);
    QTest::newRow("HTML only") << QByteArray(headers + "MIME-Version: 1.0\r\nContent-Type: text/html; charset=UTF-8\r\n\r\n"
                                                       "<html><body><p>会議室の予約</p></body></html>\r\n")
                               << u"会議室の予約"_s;
    // The body is CP932 bytes with 8bit transfer encoding and a shift_jis label, so the part's
    // charset must be applied when the HTML is read.
    QTest::newRow("HTML only, Shift_JIS") << QByteArray(headers + "MIME-Version: 1.0\r\nContent-Type: text/html; charset=shift_jis\r\n"
                                                                  "Content-Transfer-Encoding: 8bit\r\n\r\n<p>" +
                                                        *TextCodec::encode(u"会議室の予約"_s, "CP932") + "</p>\r\n")
                                          << u"会議室の予約"_s;
    // When the plain alternative already has the same words (the <br> and the space differ only in
    // blanks), no separate Html text is kept.
    QTest::newRow("alternative, the same words") << multipart("alternative", {part("text/plain; charset=UTF-8", "会議室の 予約\r\n"),
                                                                               part("text/html; charset=UTF-8", "<p>会議室の<br>予約</p>")},
                                                              "b1", headers)
                                                 << "";
    // When the HTML alternative says something the plain one does not, its text is kept as Html.
    QTest::newRow("alternative, other words") << multipart("alternative", {part("text/plain; charset=UTF-8", "本文を見てください\r\n"),
                                                                            part("text/html; charset=UTF-8", "<p>会議室の予約</p>")},
                                                           "b1", headers)
                                              << u"会議室の予約"_s;
    // With no plain part, the HTML inside a related multipart supplies the Html text.
    QTest::newRow("related HTML without plain") << multipart("related", {part("text/html; charset=UTF-8", "<p>図の説明</p>"),
                                                                          part("image/png", "x", "Content-ID: <a@b>\r\n")},
                                                             "b2", headers)
                                                 << u"図の説明"_s;
    // A message without MIME headers is plain text, so no Html entry is expected.
    QTest::newRow("plain only") << QByteArray(headers + "\r\n本文だけ\r\n") << "";
}

// The Html entry is looked up by empty name; every row also expects no failures.
void TestSearchableText::htmlBodies()
{
    QFETCH(QByteArray, message);
    QFETCH(QString, html);
    const MessageTexts t = textsOf(message);
    const MessageText *h = find(t, MessageText::Kind::Html, QString());
    if (html.isEmpty()) {
        QVERIFY2(!h, qPrintable(dump(t)));
    } else {
        QVERIFY2(h, qPrintable(dump(t)));
        QCOMPARE(h->text, html);
    }
    QCOMPARE(t.failed, 0);
}

void TestSearchableText::attachmentsOfMessage()
{
    using MessageBuilder::multipart;
    using MessageBuilder::part;
    // The parts cover every outcome checked below: documents read, an image kept by name with
    // empty text, two failures, a signature part left out, and a text part after the first.
    const QByteArray m = multipart(
        "mixed",
        {part("text/plain; charset=UTF-8", "本文\r\n"),
         // An RFC 2231 Japanese name.
         attachmentPart("application/octet-stream", "filename*=UTF-8''%E8%A8%AD%E8%A8%88%E6%9B%B8.docx",
                        fixture(u"sample.docx"_s)),
         attachmentPart("application/pdf", "filename=\"report.pdf\"", fixture(u"report.pdf"_s)),
         attachmentPart("image/png", "filename=\"写真.png\"", "\x89PNG not read"),
         attachmentPart("text/csv", "filename=\"list.csv\"", *TextCodec::encode(u"氏名,電話\n山田,03"_s, "CP932")),
         attachmentPart("application/pdf", "filename=\"damaged.pdf\"", "%PDF-1.4 nothing more"),
         // Encryption's own parts give nothing.
         part("application/pgp-signature", "-----BEGIN PGP SIGNATURE-----\r\n", "Content-Disposition: attachment; filename=\"signature.asc\"\r\n"),
         // Text of a kind nobody named: read by its bytes.
         attachmentPart("application/json", "filename=\"data.json\"", "{\"key\": \"\xE7\xBF\xA0\xE7\x8E\x89\"}"),
         // Not a compound file under a .doc name: catdoc would give its raw bytes back.
         attachmentPart("application/msword", "filename=\"broken.doc\"", QByteArray("\xD0\xCF\x11\xE0garbage")),
         // A list's footer as a text part of its own: the body column keeps it, the first part is a text.
         part("text/plain; charset=UTF-8", "配信停止はこちら\r\n")},
        "mix", kHeaders);
    const MessageTexts t = textsOf(m);
    const MessageText *docx = find(t, MessageText::Kind::Attachment, u"設計書.docx"_s);
    QVERIFY2(docx && docx->text.contains(u"蒼穹の設計書"), qPrintable(dump(t)));
    const MessageText *pdf = find(t, MessageText::Kind::Attachment, u"report.pdf"_s);
    QVERIFY2(pdf && pdf->text.contains(u"瑠璃色の報告書"), qPrintable(dump(t)));
    const MessageText *png = find(t, MessageText::Kind::Attachment, u"写真.png"_s);
    // The image keeps an entry under its name with empty text.
    QVERIFY2(png && png->text.isEmpty(), qPrintable(dump(t)));
    const MessageText *csv = find(t, MessageText::Kind::Attachment, u"list.csv"_s);
    QVERIFY2(csv && csv->text.contains(u"山田"), qPrintable(dump(t)));
    // The damaged one keeps its name and is counted.
    QVERIFY2(find(t, MessageText::Kind::Attachment, u"damaged.pdf"_s), qPrintable(dump(t)));
    // Exactly two failures, damaged.pdf and broken.doc, recorded in part order; the image's empty
    // text is not a failure.
    QCOMPARE(t.failed, 2);
    QVERIFY2(t.failures.value(0).startsWith(u"damaged.pdf: pdftotext"), qPrintable(dump(t)));
    QVERIFY2(t.failures.value(1).startsWith(u"broken.doc: not a Word"), qPrintable(dump(t)));
    // The signature part gets no entry at all, not even its name.
    QVERIFY(!find(t, MessageText::Kind::Attachment, u"signature.asc"_s));
    // No Html entry, as the message has no HTML part.
    QVERIFY(!find(t, MessageText::Kind::Html, QString()));
    const MessageText *json = find(t, MessageText::Kind::Attachment, u"data.json"_s);
    QVERIFY2(json && json->text.contains(u"翠玉"), qPrintable(dump(t)));
    const MessageText *doc = find(t, MessageText::Kind::Attachment, u"broken.doc"_s);
    // The mis-typed .doc keeps its name with empty text instead of whatever the converter
    // returned.
    QVERIFY2(doc && doc->text.isEmpty(), qPrintable(dump(t)));
    const MessageText *first = find(t, MessageText::Kind::Text, QString());
    // The first text part comes trimmed of its line end; the footer part after the attachments
    // must not take its place.
    QVERIFY2(first && first->text == u"本文", qPrintable(dump(t)));

    // An encrypted message gives nothing of its parts.
    const QByteArray encrypted = multipart(
        "encrypted; protocol=\"application/pgp-encrypted\"",
        {part("application/pgp-encrypted", "Version: 1\r\n"),
         part("application/octet-stream", "-----BEGIN PGP MESSAGE-----\r\nhQEM\r\n-----END PGP MESSAGE-----\r\n",
              "Content-Disposition: inline; filename=\"encrypted.asc\"\r\n")},
        "enc", kHeaders);
    const MessageTexts e = textsOf(encrypted);
    // The pgp-encrypted multipart gives neither texts nor failures, so the inline encrypted.asc is
    // neither read nor named.
    QVERIFY2(e.texts.isEmpty() && e.failed == 0, qPrintable(dump(e)));
}

void TestSearchableText::tnefAttachments()
{
    using MessageBuilder::multipart;
    using MessageBuilder::part;
    // Three files: a UTF-8 text, a real document, and 100 bytes of 'x' under a .bin name.
    const QByteArray stream = tnef({{u"議事メモ.txt"_s, u"瑪瑙の打ち合わせ"_s.toUtf8()},
                                    {u"設計.docx"_s, fixture(u"sample.docx"_s)},
                                    {u"図.bin"_s, QByteArray(100, 'x')}});
    const QByteArray m = multipart("mixed", {part("text/plain", "see attached\r\n"),
                                             attachmentPart("application/ms-tnef", "filename=\"winmail.dat\"", stream)},
                                   "t", kHeaders);
    const MessageTexts t = textsOf(m);
    const MessageText *memo = find(t, MessageText::Kind::Attachment, u"議事メモ.txt"_s);
    QVERIFY2(memo && memo->text == u"瑪瑙の打ち合わせ", qPrintable(dump(t)));
    const MessageText *docx = find(t, MessageText::Kind::Attachment, u"設計.docx"_s);
    QVERIFY2(docx && docx->text.contains(u"蒼穹の設計書"), qPrintable(dump(t)));
    QVERIFY2(find(t, MessageText::Kind::Attachment, u"図.bin"_s), qPrintable(dump(t)));
    // The container itself is not listed: its files stand in its place, the .bin file by name,
    // with no failures.
    QVERIFY(!find(t, MessageText::Kind::Attachment, u"winmail.dat"_s));
    QCOMPARE(t.failed, 0);

    // A broken stream: what came before the break is kept, the break counted.
    const QByteArray broken = multipart("mixed", {attachmentPart("application/ms-tnef", "filename=\"winmail.dat\"",
                                                                 stream.left(stream.size() - 4000))},
                                        "t", kHeaders);
    // The stream is cut 4000 bytes short of its end; the first file, written first, must survive,
    // and the break counts as one failure named after the container.
    const MessageTexts b = textsOf(broken);
    QVERIFY2(find(b, MessageText::Kind::Attachment, u"議事メモ.txt"_s), qPrintable(dump(b)));
    QCOMPARE(b.failed, 1);
    QVERIFY(b.failures.value(0).startsWith(u"winmail.dat: "));
}

void TestSearchableText::tnefCorpus()
{
    const QDir dir(kCorpus + u"tnef"_s);
    const QStringList files = dir.entryList({u"*.tnef"_s}, QDir::Files, QDir::Name);
    if (files.isEmpty())
        QSKIP("the corpus' TNEF files (/work/shared/corpus/tnef) are absent");
    // For each corpus file, the reference parser's unpacked files are compared with the attachment
    // names the texts give.
    for (const QString &file : files) {
        QFile f(dir.filePath(file));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray stream = f.readAll();
        // What the unpacker writes of it is what the texts name.
        QTemporaryDir out;
        QBuffer in;
        in.setData(stream);
        // The buffer is opened read-only before Parse reads from it.
        in.open(QIODevice::ReadOnly);
        bool brokeOff = false;
        try {
            // The parser writes each file it unpacks into the directory; a thrown ETnefError marks
            // a stream that breaks off, and files written before it stay.
            TTnefAttachmentParser::Parse(&in, out.path() + u'/');
        } catch (const ETnefError &) {
            brokeOff = true;
        }
        const QByteArray m = MessageBuilder::multipart(
            "mixed", {attachmentPart("application/ms-tnef", "filename=\"winmail.dat\"", stream)}, "c", kHeaders);
        const MessageTexts t = textsOf(m);
        // Hidden and system entries are listed too, so files whose names start with a dot still
        // count.
        for (const QString &name : QDir(out.path()).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
            // These three files are skipped: they are not expected among the attachment names.
            if (name == u"Body.txt" || name == u"RtfCompressed.dat" || name == u"Body.html")
                continue;
            QVERIFY2(find(t, MessageText::Kind::Attachment, name), qPrintable(file + u": "_s + name + u'\n' + dump(t)));
        }
        // A failure must be counted exactly when the reference parser threw.
        QCOMPARE(t.failed > 0, brokeOff);
    }
    // One of them holds real documents: their words are read.
    QFile f(dir.filePath(u"MAPI_ATTACH_DATA_OBJ.tnef"_s));
    // This check runs only when that corpus file is present.
    if (f.open(QIODevice::ReadOnly)) {
        const MessageTexts t = textsOf(MessageBuilder::multipart(
            "mixed", {attachmentPart("application/ms-tnef", "filename=\"winmail.dat\"", f.readAll())}, "c", kHeaders));
        const MessageText *htm = find(t, MessageText::Kind::Attachment, u"VIA_Nytt_14021.htm"_s);
        const MessageText *pdf = find(t, MessageText::Kind::Attachment, u"VIA_Nytt_1402.pdf"_s);
        QVERIFY2(htm && !htm->text.isEmpty() && pdf && !pdf->text.isEmpty(), qPrintable(dump(t)));
        // The PDF's text must contain a known word, not merely be non-empty.
        QVERIFY2(pdf->text.contains(u"VIA"), qPrintable(pdf->text.left(300)));
    }
}

void TestSearchableText::attachedMessages()
{
    using MessageBuilder::multipart;
    using MessageBuilder::part;
    // Each level attaches the one below, with a document of its own.
    QByteArray inner = QByteArray(kHeaders) + "Content-Type: text/plain; charset=UTF-8\r\n\r\n最も深い本文\r\n";
    // Built bottom up: at each level L the previous message is attached as level(L+1).eml beside
    // memoL.txt, so the final message is level 1, and level5.eml holds the level-5 message whose
    // own attachment, level6.eml, is the plain innermost one.
    for (int level = 5; level >= 1; --level) {
        const QByteArray word = "第" + QByteArray::number(level) + "層の本文";
        inner = multipart("mixed",
                          {part("text/plain; charset=UTF-8", word + "\r\n"),
                           part("message/rfc822", inner, "Content-Disposition: attachment; filename=\"level" +
                                                             QByteArray::number(level + 1) + ".eml\"\r\n"),
                           attachmentPart("text/plain", "filename=\"memo" + QByteArray::number(level) + ".txt\"",
                                          "メモ" + QByteArray::number(level))},
                          "L" + QByteArray::number(level), kHeaders);
    }
    // Read from the top, level2.eml, level3.eml and level4.eml are three nested messages, each
    // body becoming that attachment's text.
    const MessageTexts t = textsOf(inner);
    // Three messages deep are read: their bodies as the attachment's text.
    const MessageText *l2 = find(t, MessageText::Kind::Attachment, u"level2.eml"_s);
    QVERIFY2(l2 && l2->text.contains(u"第2層の本文"), qPrintable(dump(t)));
    const MessageText *l4 = find(t, MessageText::Kind::Attachment, u"level4.eml"_s);
    QVERIFY2(l4 && l4->text.contains(u"第4層の本文"), qPrintable(dump(t)));
    QVERIFY2(find(t, MessageText::Kind::Attachment, u"memo4.txt"_s), qPrintable(dump(t)));
    // The fourth inner one keeps only its name, counted.
    const MessageText *l5 = find(t, MessageText::Kind::Attachment, u"level5.eml"_s);
    // level5.eml is the fourth nested message: its entry keeps the name with empty text, and
    // nothing inside it, such as memo5.txt, appears.
    QVERIFY2(l5 && l5->text.isEmpty(), qPrintable(dump(t)));
    QVERIFY(!find(t, MessageText::Kind::Attachment, u"memo5.txt"_s));
    // Exactly one failure, for level5.eml.
    QCOMPARE(t.failed, 1);
    QVERIFY(t.failures.value(0).startsWith(u"level5.eml: "));
}

void TestSearchableText::outlookCorpus()
{
    const QDir dir(kCorpus + u"msg"_s);
    const QStringList files = dir.entryList({u"*.msg"_s}, QDir::Files, QDir::Name);
    if (files.isEmpty())
        QSKIP("the corpus' Outlook items (/work/shared/corpus/msg) are absent");
    // Counts attachments across all items; at least one must exist for the loop to have tested
    // anything.
    int withAttachments = 0;
    for (const QString &file : files) {
        MsgReader item;
        QVERIFY(item.open(dir.filePath(file)));
        const MessageTexts t = SearchableText::ofOutlook(dir.filePath(file));
        for (const MsgReader::Attachment &a : item.attachments()) {
            ++withAttachments;
            // An attachment's name is its long name, or its text field when that is empty; unnamed
            // ones are skipped.
            const QString name = a.longName.isEmpty() ? a.text : a.longName;
            if (name.isEmpty())
                continue;
            bool named = false;
            for (const MessageText &m : t.texts)
                named = named || (m.kind == MessageText::Kind::Attachment && m.name.startsWith(name));
            QVERIFY2(named, qPrintable(file + u": "_s + name + u'\n' + dump(t)));
        }
        // An item whose plain body is blank but whose HTML body is not must give an Html entry.
        if (item.body().trimmed().isEmpty() && !item.htmlBody().isEmpty())
            QVERIFY2(find(t, MessageText::Kind::Html, QString()), qPrintable(file));
    }
    QVERIFY(withAttachments > 0);
    // An item attached to a mail: its body as the attachment's text, its attachments after it.
    MsgReader item;
    QFile itemFile(dir.filePath(u"plain_jpeg_attached.msg"_s));
    // The same file is opened twice: by MsgReader for the expected body and attachments, and as
    // raw bytes to attach.
    QVERIFY(item.open(itemFile.fileName()) && itemFile.open(QIODevice::ReadOnly));
    // The item's bytes go in as application/octet-stream, so it must be recognised by its content
    // and name.
    const MessageTexts fwd = textsOf(MessageBuilder::multipart(
        "mixed", {MessageBuilder::part("text/plain", "fwd\r\n"),
                  attachmentPart("application/octet-stream", "filename=\"fwd.msg\"", itemFile.readAll())},
        "f", kHeaders));
    const MessageText *attached = find(fwd, MessageText::Kind::Attachment, u"fwd.msg"_s);
    // Line ends are normalised and blanks collapsed on both sides, so the attachment's text must
    // equal the item's body up to whitespace.
    QVERIFY2(attached && !item.body().trimmed().isEmpty() &&
                 attached->text.simplified() == QString(item.body()).replace(u"\r\n"_s, u"\n"_s).simplified(),
             qPrintable(dump(fwd)));
    QVERIFY(!item.attachments().isEmpty());
    const MsgReader::Attachment &first = item.attachments().first();
    // The item's own first attachment must also appear among the forwarding message's entries.
    QVERIFY2(find(fwd, MessageText::Kind::Attachment, first.longName.isEmpty() ? first.text : first.longName),
             qPrintable(dump(fwd)));
    // An unreadable item is a counted failure.
    QTemporaryDir tmp;
    QFile bad(tmp.filePath(u"bad.msg"_s));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write("not an item");
    bad.close();
    // ofOutlook on bytes that are no item counts one failure, prefixed with the file name.
    const MessageTexts t = SearchableText::ofOutlook(bad.fileName());
    QCOMPARE(t.failed, 1);
    QVERIFY(t.failures.value(0).startsWith(u"bad.msg: "));
}

void TestSearchableText::hugeAttachment()
{
    // 200 MB in base64, written a line at a time, read by the reader from the file.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile f(dir.filePath(u"huge.eml"_s));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(kHeaders) + "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"h\"\r\n\r\n"
            "--h\r\nContent-Type: text/plain\r\n\r\n本文\r\n"
            "--h\r\nContent-Type: application/pdf\r\nContent-Transfer-Encoding: base64\r\n"
            "Content-Disposition: attachment; filename=\"huge.pdf\"\r\n\r\n");
    // 57 bytes encode to exactly 76 base64 characters, so each line is 78 bytes with CRLF and a
    // block of 4096 lines is 319488 bytes.
    const QByteArray line = QByteArray(57, 'A').toBase64() + "\r\n";
    QByteArray block;
    for (int i = 0; i < 4096; ++i)
        block += line;
    // 200 MiB / 57 gives 3679214 lines; whole blocks round this up to 899 blocks, 3682304 lines,
    // decoding to 209,891,328 bytes, well over the 50 MB limit named in the expected reason.
    const qint64 lines = (200LL << 20) / 57;
    for (qint64 i = 0; i < lines; i += 4096)
        QVERIFY(f.write(block) == block.size());
    // A small readable attachment after the huge one shows that skipping the huge part does not
    // stop later parts being read.
    f.write("--h\r\n" + attachmentPart("application/octet-stream", "filename=\"small.xlsx\"", fixture(u"sample.xlsx"_s)) +
            "\r\n--h--\r\n");
    f.close();
    // The peak is read after the roughly 287 MB file was written block by block, so the bound
    // measures only loading and extraction.
    const qint64 before = peakMb();
    MimeReader reader;
    // The message is loaded from its path, not from bytes in memory.
    QVERIFY(reader.loadFromFile(f.fileName()));
    const MessageTexts t = SearchableText::ofMessage(reader);
    const MessageText *huge = find(t, MessageText::Kind::Attachment, u"huge.pdf"_s);
    QVERIFY2(huge && huge->text.isEmpty(), qPrintable(dump(t)));
    QCOMPARE(t.failed, 1);
    // The reason must match this exact text, name prefix and size limit included.
    QVERIFY2(t.failures.value(0) == u"huge.pdf: too large (over 50 MB), not read", qPrintable(dump(t)));
    const MessageText *small = find(t, MessageText::Kind::Attachment, u"small.xlsx"_s);
    QVERIFY2(small && small->text.contains(u"翡翠売上表"), qPrintable(dump(t)));
    // Its content was never taken into memory (the file is mapped, not read whole).
    QVERIFY2(peakMb() - before < 150, qPrintable(QString::number(peakMb() - before)));
}

void TestSearchableText::derivedRecordsCarryTexts()
{
    ParameterTable params;
    const QByteArray plain = QByteArray(kHeaders) + "Message-ID: <p@example.jp>\r\n\r\n本文\r\n";
    MimeReader reader;
    QVERIFY(reader.loadFromBytes(plain));
    QString why;
    // The record's texts must be present even when empty: an empty list means derivation ran and
    // found nothing beside the body.
    auto record = MessageDerivation::deriveRecord(reader, plain, u"p.eml"_s, params, {}, nullptr, &why);
    QVERIFY2(record, qPrintable(why));
    // Derived, and empty: nothing beside the body.
    QVERIFY(record->texts.has_value());
    QVERIFY(record->texts->texts.isEmpty());

    const QByteArray withDoc = MessageBuilder::multipart(
        "mixed", {MessageBuilder::part("text/plain", "x\r\n"),
                  attachmentPart("application/octet-stream", "filename=\"survey.odt\"", fixture(u"survey.odt"_s))},
        "d", QByteArray(kHeaders) + "Message-ID: <d@example.jp>\r\n");
    MimeReader r2;
    QVERIFY(r2.loadFromBytes(withDoc));
    // why is reused from the first call.
    record = MessageDerivation::deriveRecord(r2, withDoc, u"d.eml"_s, params, {}, nullptr, &why);
    QVERIFY(record && record->texts);
    const MessageText *odt = find(*record->texts, MessageText::Kind::Attachment, u"survey.odt"_s);
    QVERIFY2(odt && odt->text.contains(u"珊瑚礁調査"), qPrintable(dump(*record->texts)));

    // The eight edited values given to shownRecord; the record built from them must still carry
    // the attachment's text.
    const std::array<QString, 8> edits{u"<d@example.jp>"_s, u"2026/12/07 10:00:00"_s, QString(), u"a"_s,
                                       u"a@example.jp"_s, u"b"_s, u"b@example.jp"_s, u"t"_s};
    record = MessageDerivation::shownRecord(withDoc, u"d.eml"_s, params, edits, u"x"_s);
    QVERIFY(record && record->texts);
    QVERIFY(find(*record->texts, MessageText::Kind::Attachment, u"survey.odt"_s));

    const QDir dir(kCorpus + u"msg"_s);
    // The MSG check runs only when the corpus item exists; QSKIP ends the test there, after the
    // checks above have passed.
    if (!dir.exists(u"plain_jpeg_attached.msg"_s))
        QSKIP("the corpus' Outlook items (/work/shared/corpus/msg) are absent");
    record = MessageDerivation::outlookRecord(dir.filePath(u"plain_jpeg_attached.msg"_s), params, &why);
    QVERIFY2(record, qPrintable(why));
    QVERIFY(record->texts.has_value());
    QVERIFY2(!record->texts->texts.isEmpty(), qPrintable(dump(*record->texts)));
}

void TestSearchableText::threads()
{
    // The imports derive on threads of their own: the converters' children
    // and the readers run side by side and give each thread the same texts.
    const QByteArray m = MessageBuilder::multipart(
        "mixed", {MessageBuilder::part("text/plain", "x\r\n"),
                  attachmentPart("application/pdf", "filename=\"report.pdf\"", fixture(u"report.pdf"_s)),
                  attachmentPart("application/octet-stream", "filename=\"sample.xlsx\"", fixture(u"sample.xlsx"_s)),
                  attachmentPart("application/msword", "filename=\"agenda.doc\"", fixture(u"agenda.doc"_s))},
        "th", kHeaders);
    // The serial result is computed first and must already hold words from the PDF, the
    // spreadsheet and the Word document, so three converters take part.
    const QString expected = dump(textsOf(m));
    QVERIFY(expected.contains(u"瑠璃色の報告書") && expected.contains(u"翡翠売上表") && expected.contains(u"琥珀色の議題"));
    // got has four slots from the start, so each thread assigns only its own element and the list
    // is never resized while threads run.
    QList<QString> got(4);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] { got[i] = dump(textsOf(m)); });
    for (std::thread &t : threads)
        t.join();
    // Results are compared on the main thread after every join, so no QtTest check runs inside a
    // worker thread.
    for (const QString &d : got)
        QCOMPARE(d, expected);
}

// QTEST_GUILESS_MAIN gives a main with a QCoreApplication and no GUI; the .moc include is needed
// because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestSearchableText)
#include "tst_searchabletext.moc"
