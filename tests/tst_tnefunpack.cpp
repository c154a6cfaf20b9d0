// Unpacking TNEF streams into files: names, numbering, the body files, the
// reader's errors, hostile names, trailing bytes, Outlook streams from the
// real-world corpus against Debian's tnef, quernal-cli tnef, and the window's
// second attachment list.
#include "MessageBuilder.h"
#include "ScriptedPrompt.h"
#include "SequentialBuffer.h"
#include "StartUp.h"
#include "TFileAssociationDetails.h"
#include "TFrmQuernal.h"
#include "MessagePageView.h"
#include "WindowParts.h"
#include "TTnefAttachmentParser.h"
#include "TTnefReader.h"
#include "TestEnv.h"
#include "TnefWriter.h"
#include "WindowFixture.h"

#include <QApplication>
#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// The two levels, and the tags and property ids, that the streams below are built from.
constexpr quint8 kMsg = TnefWriter::kMessage;
constexpr quint8 kAtt = TnefWriter::kAttachment;
constexpr quint32 kTitle = 0x00018010;
constexpr quint32 kAttachData = 0x0006800F;
constexpr quint32 kRenderData = 0x00069002;
constexpr quint32 kAttachment = 0x00069005;
constexpr quint32 kMapiProps = 0x00069003;
constexpr quint16 kFilename = 0x3704;
constexpr quint16 kLongFilename = 0x3707;
constexpr quint16 kAttachDataId = 0x3701;

// The real-world streams lie beside the test data; corpusAgreesWithDebianTnef skips when they are
// absent.
const QString kCorpus = QStringLiteral(QUERNAL_TEST_DATA "/../../../shared/corpus/tnef");

// The render data that starts each attachment in stream(): a 16-bit 1, two 32-bit words of all
// ones and two 16-bit words of all ones, 2 + 4 + 4 + 2 + 2 = 14 bytes.
QByteArray render()
{
    return TnefWriter::le16(1) + TnefWriter::le32(0xFFFFFFFF) + TnefWriter::le32(0xFFFFFFFF) +
           TnefWriter::le16(0xFFFF) + TnefWriter::le16(0xFFFF);
}

// One attachment as Outlook writes it; empty names are left out.
struct Att
{
    // The file's bytes, written as the attachment data attribute or, with dataAsProperty, as a
    // property.
    QByteArray data;
    // In the rows' brace lists the order is data, long name, short name, title, dataAsProperty.
    QString longName, shortName;
    QByteArray title;          // stored with its NUL
    // When true, no attachment data attribute is written, and the bytes go into the property list
    // as a binary value.
    bool dataAsProperty = false;
};

// Writes a version, code page 1252 and, when given, the message's property list. Then, for each
// attachment in order, it writes render data, the title, the data attribute and the property list.
// Each list ends with a long value 0 at 0x0E21, so it is never empty.
QByteArray stream(const QList<Att> &atts, const QByteArray &messageProps = {})
{
    TnefWriter w;
    w.version().oemCodePage(1252);
    if (!messageProps.isEmpty())
        w.attribute(kMsg, kMapiProps, messageProps);
    for (const Att &a : atts) {
        w.attribute(kAtt, kRenderData, render());
        if (!a.title.isEmpty())
            w.attribute(kAtt, kTitle, a.title + '\0');
        if (!a.dataAsProperty)
            w.attribute(kAtt, kAttachData, a.data);
        TnefPropertyList props;
        if (!a.shortName.isEmpty())
            props.string8(kFilename, a.shortName.toLatin1());
        if (!a.longName.isEmpty())
            props.unicode(kLongFilename, a.longName);
        if (a.dataAsProperty)
            props.binary(kAttachDataId, a.data);
        props.longValue(0x0E21, 0);
        w.attribute(kAtt, kAttachment, props.bytes());
    }
    return w.bytes();
}

// Fills the buffer with one 32-bit linear congruential step per byte, keeping bits 16 to 23, so a
// given size and seed always give the same bytes. With seed 0, x starts at 1; the first step gives
// 1103527590, and 1103527590 >> 16 = 16838, whose low byte, 198, is the first byte.
QByteArray pattern(int size, int seed)
{
    QByteArray b(size, Qt::Uninitialized);
    quint32 x = quint32(seed) * 2654435761u + 1;
    for (char &c : b) {
        x = x * 1103515245u + 12345u;
        c = char(x >> 16);
    }
    return b;
}

// The files of a folder, name → bytes.
QMap<QString, QByteArray> files(const QString &dir)
{
    QMap<QString, QByteArray> m;
    // QDir::Hidden is needed for names that begin with a dot, such as ".._.._escape.txt" in
    // names_data.
    for (const QString &f : QDir(dir).entryList(QDir::Files | QDir::Hidden))
        m.insert(f, TestEnv::readFile(dir + u'/' + f));
    return m;
}

// Unpacks the bytes into dir and returns the reader's error text, or an empty string on success.
// Files written before an error stay in the folder.
QString parseInto(const QByteArray &bytes, const QString &dir, bool sequential = false)
{
    QDir().mkpath(dir);
    std::unique_ptr<QIODevice> in;
    // A SequentialBuffer gets its bytes in its constructor; a QBuffer is given them and opened
    // below.
    if (sequential)
        in = std::make_unique<SequentialBuffer>(bytes);
    else
        in = std::make_unique<QBuffer>();
    if (!sequential) {
        static_cast<QBuffer *>(in.get())->setData(bytes);
        in->open(QIODevice::ReadOnly);
    }
    try {
        TTnefAttachmentParser::Parse(in.get(), dir + u'/');
    } catch (const ETnefError &e) {
        return e.Text();
    }
    return QString();
}

using Files = QMap<QString, QByteArray>;

} // namespace

// init and cleanup run around each test function, so every test gets its own window home from
// WindowFixture.
class TstTnefUnpack : public QObject, public WindowFixture
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void names_data();
    void names();
    void bodyFiles_data();
    void bodyFiles();
    void brokenStreamKeepsWhatCameBefore();
    void trailingBytes_data();
    void trailingBytes();
    void extensionsTable();
    void corpusAgreesWithDebianTnef();
    void cliTnefAndShowJson();
    void windowListsUnpackedFiles();

private:
};

void TstTnefUnpack::init()
{
    setUpWindowHome();
}

void TstTnefUnpack::cleanup()
{
    tearDownWindowHome();
}

void TstTnefUnpack::names_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<Files>("expected");
    const QByteArray a = pattern(3000, 1), b = pattern(70000, 2), c = pattern(10, 3);
    // The long name wins over both the short name and the title.
    QTest::newRow("a.pdf and b.xlsx") << stream({{a, "a.pdf", "A.PDF", "a.pdf"}, {b, "b.xlsx", "", "b.xlsx"}})
                                      << Files{{"a.pdf", a}, {"b.xlsx", b}};
    // A repeat gets its number before the extension: scan.pdf, then scan1.pdf.
    QTest::newRow("two scan.pdf") << stream({{a, "scan.pdf", "", ""}, {b, "scan.pdf", "", ""}})
                                  << Files{{"scan.pdf", a}, {"scan1.pdf", b}};
    // With no long name, the short one is used and the title is not.
    QTest::newRow("short name when no long one") << stream({{a, "", "SHORT.TXT", "ignored"}})
                                                 << Files{{"SHORT.TXT", a}};
    // A title alone gets ".dat" added.
    QTest::newRow("title only") << stream({{a, "", "", "Report"}}) << Files{{"Report.dat", a}};
    // With no name of any kind, the files are Untitled.dat, Untitled1.dat and so on.
    QTest::newRow("no name, no title") << stream({{a, "", "", ""}, {b, "", "", ""}})
                                       << Files{{"Untitled.dat", a}, {"Untitled1.dat", b}};
    // The name of one attachment never goes to the next, which has none.
    QTest::newRow("named, then nameless") << stream({{a, "first.doc", "", ""}, {b, "", "", ""}})
                                          << Files{{"first.doc", a}, {"Untitled.dat", b}};
    // c is 10 bytes, stored only as a binary property.
    QTest::newRow("data as ptBinary property") << stream({{c, "p.bin", "", "", true}}) << Files{{"p.bin", c}};
    // Outlook often stores the bytes twice: as attribute and as property.
    {
        TnefWriter w;
        w.attribute(kAtt, kRenderData, render());
        w.attribute(kAtt, kAttachData, a);
        w.attribute(kAtt, kAttachment, TnefPropertyList().binary(kAttachDataId, a).unicode(kLongFilename, "twice.pdf").bytes());
        // Both copies of a give one file, not twice.pdf and twice1.pdf.
        QTest::newRow("data twice, one file") << w.bytes() << Files{{"twice.pdf", a}};
    }
    // A name cut to the longest a file may have: the numbers of its repeats
    // fit by a shorter stem (never half a character), so numbering ends.
    {
        // Each 添 is 3 bytes in UTF-8, so 100 of them plus ".pdf" make 304 bytes. The 65-character
        // stem is 195 bytes, giving 199 for the first name and 200 for each numbered one. The
        // first name is cut to the same stem as its repeats.
        const QString longName = QString(100, QChar(u'添')) + ".pdf";   // 304 bytes
        const QString stem(65, QChar(u'添'));                             // 195 bytes
        QTest::newRow("three of one 304-byte name")
            << stream({{a, longName, "", ""}, {b, longName, "", ""}, {c, longName, "", ""}})
            << Files{{stem + ".pdf", a}, {stem + "1.pdf", b}, {stem + "2.pdf", c}};
    }
    // Each '/' becomes '_' and a bare ".." gets '_' in front, so every file lands directly in the
    // folder.
    QTest::newRow("hostile names stay inside")
        << stream({{a, "../../escape.txt", "", ""}, {b, "/etc/passwd", "", ""}, {c, "..", "", ""}})
        << Files{{".._.._escape.txt", a}, {"_etc_passwd", b}, {"_..", c}};
}

void TstTnefUnpack::names()
{
    QFETCH(QByteArray, stream);
    QFETCH(Files, expected);
    // Each row is unpacked twice, once from a QBuffer and once from a SequentialBuffer, into
    // separate "2nd" folders.
    for (bool sequential : {false, true}) {
        const QString dir = env->root() + (sequential ? "/seq/2nd" : "/rnd/2nd");
        QCOMPARE(parseInto(stream, dir, sequential), QString());
        QCOMPARE(files(dir), expected);
        QCOMPARE(QDir(dir + "/..").entryList(QDir::Files), QStringList());   // nothing beside "2nd"
    }
}

// Message-level property lists. Each body property becomes a file named by its kind, holding the
// bytes as stored.
void TstTnefUnpack::bodyFiles_data()
{
    QTest::addColumn<QByteArray>("props");
    QTest::addColumn<Files>("expected");
    QTest::addColumn<QString>("error");
    const QByteArray unicodeBody = TnefWriter::unicodeZ("本文です");
    // Body.txt keeps the UTF-16 bytes with their terminator rather than converted text.
    QTest::newRow("ptUnicode body as stored") << TnefPropertyList().unicode(0x1000, "本文です").bytes()
                                              << Files{{"Body.txt", unicodeBody}} << QString();
    QTest::newRow("8-bit body with its zero") << TnefPropertyList().string8(0x1000, "plain").bytes()
                                              << Files{{"Body.txt", "plain\0"_ba}} << QString();
    const QByteArray rtf = pattern(500, 9);
    // The compressed RTF bytes are written unchanged, next to an HTML body.
    QTest::newRow("compressed RTF kept compressed")
        << TnefPropertyList().binary(0x1009, rtf).binary(0x1013, "<p>x</p>").bytes()
        << Files{{"RtfCompressed.dat", rtf}, {"Body.html", "<p>x</p>"}} << QString();
    // A body stored as a long value is an error, and no file is written.
    QTest::newRow("body of a wrong type") << TnefPropertyList().longValue(0x1000, 5).bytes() << Files{}
                                          << QString("Invalid tnef format for the message body");
}

void TstTnefUnpack::bodyFiles()
{
    QFETCH(QByteArray, props);
    QFETCH(Files, expected);
    QFETCH(QString, error);
    // The first attachment finds the body file with no names and leaves it so.
    const QString dir = env->root() + "/2nd";
    // Error rows get no attachment, so their folder must stay empty. Other rows also expect x.txt
    // holding "x".
    const QByteArray s = error.isEmpty() ? stream({{"x", "x.txt", "", ""}}, props) : stream({}, props);
    QCOMPARE(parseInto(s, dir), error);
    if (error.isEmpty())
        expected.insert("x.txt", "x");
    QCOMPARE(files(dir), expected);
}

void TstTnefUnpack::brokenStreamKeepsWhatCameBefore()
{
    const QByteArray a = pattern(5000, 4), b = pattern(9000, 5);
    const QByteArray whole = stream({{a, "first.pdf", "", ""}, {b, "second.pdf", "", ""}});
    // Cut inside the second attachment's data.
    const QString dir = env->root() + "/2nd";
    // The last 4000 bytes are cut. After b's 9000 bytes of data, only its property-list attribute
    // follows, holding one name and one long value, so the cut falls inside b's data.
    QCOMPARE(parseInto(whole.left(whole.size() - 4000), dir), QString("Invalid Stream"));
    const Files got = files(dir);
    QCOMPARE(got.value("first.pdf"), a);
    // Exactly two files: the whole first one and the partial second one.
    QCOMPARE(got.size(), 2);
    QVERIFY(got.contains("Untitled.dat"));   // the one being written keeps its working name
}

void TstTnefUnpack::trailingBytes_data()
{
    QTest::addColumn<QByteArray>("tail");
    QTest::addColumn<QString>("error");
    QTest::newRow("a line break") << "\n"_ba << QString();
    QTest::newRow("CR LF and zeros") << "\r\n\0\0\0\0\0\0\0\0\0\0\0\0"_ba << QString();
    // Forty blanks pass while the 19-byte signature text below fails, so the outcome rests on more
    // than the tail's length.
    QTest::newRow("blanks beyond a header's length") << QByteArray(40, ' ') << QString();
    QTest::newRow("8 bytes of anything") << "\x03garbag"_ba << QString();
    QTest::newRow("a level-3 attribute") << "\x03\x10\x80\x01\x00\x02\x00\x00\x00xx\x00\x00"_ba
                                         << QString("Invalid attribute level");
    QTest::newRow("text after the stream") << "-- \nsignature line\n"_ba << QString("Invalid attribute level");
}

void TstTnefUnpack::trailingBytes()
{
    QFETCH(QByteArray, tail);
    QFETCH(QString, error);
    const QByteArray a = pattern(100, 6);
    for (bool sequential : {false, true}) {
        const QString dir = env->root() + (sequential ? "/s" : "/r");
        // One attachment, then the tail, read from both device kinds into separate folders.
        QCOMPARE(parseInto(stream({{a, "kept.bin", "", ""}}) + tail, dir, sequential), error);
        // Broken off, the last attachment keeps its working name.
        QCOMPARE(files(dir).value(error.isEmpty() ? "kept.bin" : "Untitled.dat"), a);
    }
}

void TstTnefUnpack::extensionsTable()
{
    TFileAssociationDetails d(144);
    d.AddExtension("pdf");
    d.AddExtension(".PDF");
    d.AddExtension("  ");
    // "pdf" is upper-cased, ".PDF" is kept with its dot as a second entry, and the blank entry is
    // dropped.
    QCOMPARE(d.Extensions, (QStringList{"PDF", ".PDF"}));
}

// For every *.tnef file in the corpus, each file the external program writes must equal one of
// ours by SHA-256. Names are not compared, and files that only ours writes are allowed.
void TstTnefUnpack::corpusAgreesWithDebianTnef()
{
    const QDir corpus(kCorpus);
    if (!corpus.exists())
        QSKIP("../shared/corpus/tnef is absent: the real-world TNEF streams cannot be checked");
    QVERIFY2(QFile::exists("/usr/bin/tnef"), "Debian's tnef is missing: run tools/install-deps.sh");
    const QStringList streams = corpus.entryList({"*.tnef"}, QDir::Files, QDir::Name);
    QVERIFY(!streams.isEmpty());
    for (const QString &s : streams) {
        const QString ours = env->root() + "/q/" + s, theirs = env->root() + "/t/" + s;
        QDir().mkpath(theirs);
        QCOMPARE(parseInto(TestEnv::readFile(corpus.filePath(s)), ours), QString());
        // The external program's exit code is not checked; only the files it writes are.
        QProcess::execute("/usr/bin/tnef", {"-C", theirs, corpus.filePath(s)});
        QSet<QByteArray> got;
        for (const QByteArray &bytes : files(ours))
            got.insert(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
        const Files expected = files(theirs);
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            // tnef keeps an object value's 16-byte interface GUID; the file
            // is what follows it.
            const bool found = got.contains(QCryptographicHash::hash(it.value(), QCryptographicHash::Sha256)) ||
                               got.contains(QCryptographicHash::hash(it.value().mid(16), QCryptographicHash::Sha256));
            QVERIFY2(found, qPrintable(s + ": " + it.key()));
        }
    }
}

// The same stream, unpacked directly and from inside a base64 multipart message, must give the
// same two files. A cut stream and show --json are checked after that.
void TstTnefUnpack::cliTnefAndShowJson()
{
    const QByteArray a = pattern(2000, 7), b = pattern(300, 8);
    const QByteArray winmail = stream({{a, "a.pdf", "", ""}, {b, "b.xlsx", "", ""}});
    const QString tnefFile = env->root() + "/winmail.dat";
    TestEnv::writeFile(tnefFile, winmail);
    const QByteArray message = MessageBuilder::multipart(
        "mixed",
        {MessageBuilder::part("text/plain", "see attached\r\n"),
         MessageBuilder::part("application/ms-tnef; name=\"winmail.dat\"", winmail.toBase64() + "\r\n",
                              "Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment; "
                              "filename=\"winmail.dat\"\r\n")},
        "tb");
    const QString eml = env->root() + "/tnef.eml";
    TestEnv::writeFile(eml, message);
    // Runs the command-line tool with a 30-second limit and returns its exit code, copying
    // standard output and error when pointers are given.
    auto run = [this](const QStringList &args, QByteArray *out = nullptr, QByteArray *err = nullptr) {
        const TestEnv::CliRun r = env->runCli(args, 30000);
        if (out)
            *out = r.out;
        if (err)
            *err = r.err;
        return r.code;
    };
    for (const QString &source : {tnefFile, eml}) {
        // The folders are named by suffix, out-dat and out-eml, so the two runs never share one.
        const QString dir = env->root() + "/out-" + QFileInfo(source).suffix();
        QByteArray out;
        QCOMPARE(run({"tnef", source, dir}, &out), 0);
        QCOMPARE(files(dir), (Files{{"a.pdf", a}, {"b.xlsx", b}}));
        QVERIFY(out.contains("a.pdf") && out.contains("b.xlsx"));
    }
    // A broken stream: the reader's text, a failure, and what came before it.
    TestEnv::writeFile(tnefFile, winmail.left(winmail.size() - 200));
    QByteArray err;
    QCOMPARE(run({"tnef", tnefFile, env->root() + "/broken"}, nullptr, &err), 1);
    QVERIFY2(err.contains("Invalid Stream"), err.constData());
    QCOMPARE(files(env->root() + "/broken").value("a.pdf"), a);
    // show --json lists the second list.
    QByteArray json;
    QCOMPARE(run({"show", eml, "--json"}, &json), 0);
    // "unpacked" lists the files taken from the TNEF part, each with its name, size and hex
    // SHA-256.
    const QJsonArray unpacked = QJsonDocument::fromJson(json).object().value("unpacked").toArray();
    QCOMPARE(unpacked.size(), 2);
    QCOMPARE(unpacked[0].toObject().value("name").toString(), QString("a.pdf"));
    QCOMPARE(unpacked[0].toObject().value("size").toInt(), 2000);
    QCOMPARE(unpacked[0].toObject().value("sha256").toString(),
             QString::fromLatin1(QCryptographicHash::hash(a, QCryptographicHash::Sha256).toHex()));
}

void TstTnefUnpack::windowListsUnpackedFiles()
{
    const QByteArray a = pattern(2000, 10);
    const QByteArray good = stream({{a, "a.pdf", "", ""}, {"readme", "README", "", ""}});
    const QByteArray broken = stream({{a, "kept.pdf", "", ""}, {pattern(5000, 11), "lost.pdf", "", ""}});
    auto tnefPart = [](const QByteArray &s, const char *name) {
        return MessageBuilder::part(QByteArray("application/ms-tnef; name=\"") + name + "\"", s.toBase64() + "\r\n",
                                    "Content-Transfer-Encoding: base64\r\n");
    };
    TFrmQuernal w({}, env->programDir());
    w.show();
    // A TNEF attachment followed by another one: the second list stays TNEF's.
    const QString path = env->individual() + "/mail_dat/t.eml";
    TestEnv::writeFile(path, MessageBuilder::multipart("mixed",
                                                       {MessageBuilder::part("text/plain", "body\r\n"),
                                                        tnefPart(good, "winmail.dat"),
                                                        MessageBuilder::part("application/pdf; name=\"x.pdf\"",
                                                                             "x\r\n")},
                                                       "wb"));
    w.intake().ShowEmlMessage(path);
    // The expected orders, README before a.pdf here and Untitled.dat before kept.pdf below, match
    // byte-wise name order, not stream order.
    QCOMPARE(w.messagePage().secondAttachmentList->topLevelItemCount(), 2);
    QCOMPARE(w.messagePage().secondAttachmentList->topLevelItem(0)->text(0), QString("README"));
    QCOMPARE(w.messagePage().secondAttachmentList->topLevelItem(1)->text(0), QString("a.pdf"));
    for (int i = 0; i < 2; ++i)
        QVERIFY(!w.messagePage().secondAttachmentList->topLevelItem(i)->icon(0).isNull());
    QVERIFY(w.messagePage().messagePages->isTabVisible(w.messagePage().messagePages->indexOf(w.messagePage().secondAttachmentsPage)));
    QVERIFY(w.session().shown().TnefFlg);
    // The files are unpacked under mail_dat/2nd in the settings' folder.
    QCOMPARE(TestEnv::readFile(w.settings().location.folder + "/mail_dat/2nd/a.pdf"), a);
    // The good stream raises no prompt.
    QVERIFY(prompt.shown.isEmpty());
    // A broken stream: its error is shown, the file before it stays listed,
    // and the display of the message ends as usual.
    TestEnv::writeFile(path, MessageBuilder::multipart(
                                 "mixed", {MessageBuilder::part("text/plain", "body\r\n"),
                                           tnefPart(broken.left(broken.size() - 3000), "winmail.dat")},
                                 "wb"));
    w.intake().ShowEmlMessage(path);
    // The cut falls inside lost.pdf's 5000 bytes of data, and exactly one prompt shows the
    // reader's text.
    QCOMPARE(prompt.texts(), QStringList{"Invalid Stream"});
    QCOMPARE(w.messagePage().secondAttachmentList->topLevelItemCount(), 2);
    QCOMPARE(w.messagePage().secondAttachmentList->topLevelItem(0)->text(0), QString("Untitled.dat"));
    QCOMPARE(w.messagePage().secondAttachmentList->topLevelItem(1)->text(0), QString("kept.pdf"));
    // (The message has no Date: the status goes on to say what dated it.)
    QVERIFY2(w.messageView().statusText(2).startsWith("メッセージを表示しました"), qPrintable(w.messageView().statusText(2)));
    QVERIFY(!QFileInfo::exists(w.settings().location.folder + "/mail_dat/2nd/README"));   // the last pass's folder was new
    w.close();
}

int main(int argc, char **argv)
{
    // PrepareWebEngine runs before the QApplication is built. A full QApplication is used because
    // the window test shows widgets.
    PrepareWebEngine();
    QApplication app(argc, argv);
    TstTnefUnpack t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_tnefunpack.moc"
