// The TNEF stream reader against what goes wrong: every error text, hostile
// lengths and counts, truncation, chunked copies through sequential devices,
// failed writes; agreement with Debian's tnef, and quernal-cli tnef-list.
#include "TestEnv.h"
#include "TnefTestStreams.h"
#include "TextCodec.h"

#include <QProcess>
#include <QTemporaryDir>

// Qt Test runs each private slot as a test. A slot ending in _data fills the rows for the slot of
// the same name, and cleanupTestCase runs once after the last test.
class TstTnefHostile : public QObject
{
    Q_OBJECT
private slots:
    void cleanupTestCase();
    void errorTexts_data();
    void errorTexts();
    void hostileInput_data();
    void hostileInput();
    void everyTruncationEndsInAnError();
    void sequentialCopyInChunks();
    void failedWriteIsAnError();
    void agreesWithDebianTnef();
    void cliTnefList_data();
    void cliTnefList();
};

// Each row pairs a stream with the exact error text the reader must end with. addDeviceRows gets
// only a row name, the bytes and the text, so the sequential column is not set here. The texts
// differ in case ("Invalid Stream" and "Invalid stream"), and QCOMPARE tells them apart, so each
// row pins down one reader path.
void TstTnefHostile::errorTexts_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<bool>("sequential");
    QTest::addColumn<QString>("text");
    // Wraps a property list as the single attachment-level property attribute, with the length the
    // writer states by default.
    auto props = [](const QByteArray &list) {
        TnefWriter w;
        w.attribute(kAtt, kAttachment, list);
        return w.bytes();
    };
    addDeviceRows("wrong signature", TnefWriter(1, 0x223E9F77).bytes(), "Invalid TNEF format");
    // The title states 0x7FFFFFFF bytes but carries four, and the expected text has a capital S.
    addDeviceRows("title longer than the stream",
                  TnefWriter().attribute(kAtt, kTitle, "abc\0"_ba, 0x7FFFFFFF).bytes(), "Invalid Stream");
    // An attribute of unknown tag states 100 bytes but carries 10; passing over it answers with
    // the lower-case text.
    addDeviceRows("unread attribute ends beyond the stream",
                  TnefWriter().attribute(kAtt, 0x00060077, QByteArray(10, 'z'), 100).bytes(), "Invalid stream");
    // The first attribute states a length of 0 while four bytes follow it, so those bytes sit
    // where the next header is expected, ahead of the version attribute.
    addDeviceRows("version value shorter than its number",
                  TnefWriter().attribute(kMsg, 0x00089006, TnefWriter::le32(1), 0).version().bytes(),
                  "The attribute was read incorrectly");
    // Level 3 is neither kMsg nor kAtt, the two levels the other rows use.
    addDeviceRows("level 3", TnefWriter().attribute(3, kTitle, "x\0"_ba).bytes(), "Invalid attribute level");
    // The top word of this tag is 0x000F, the type bits the row name refers to.
    addDeviceRows("type bits 0xF", TnefWriter().attribute(kAtt, 0x000F0001, "x").bytes(), "Invalid attribute type");
    // The fifth argument gives a checksum of 0x1234 in place of the one the six bytes add up to.
    addDeviceRows("title checksum", TnefWriter().attribute(kAtt, kTitle, "x.pdf\0"_ba, 6, 0x1234).bytes(),
                  "Invalid checksum");
    // statedCount writes -1 as the count of a list that holds no properties.
    addDeviceRows("negative property count", props(TnefPropertyList().statedCount(-1).bytes()),
                  "Invalid Property Count");
    // The bytes after the tag are the GUID, a kind word of 2 and two zero words.
    addDeviceRows("name kind 2",
                  props(TnefPropertyList()
                            .add(TnefPropertyList::tag(0x0003, 0x8001) + kGuid + TnefWriter::le32(2) +
                                 TnefWriter::le32(0) + TnefWriter::le32(0))
                            .bytes()),
                  "Invalid NameId");
    // The reader has no entry for type 0x0099; one zero word follows as its value.
    addDeviceRows("type outside the table",
                  props(TnefPropertyList().add(TnefPropertyList::tag(0x0099, 0x6001) + TnefWriter::le32(0)).bytes()),
                  "Invalid Property Type");
    // The file-name property is written as a long value, a type that does not fit it.
    addDeviceRows("file name as a number", props(TnefPropertyList().longValue(kFilename, 5).bytes()),
                  "Invalid property value");
    // The object value holds 8 bytes, fewer than the 16 a GUID takes. A long property follows, so
    // the list does not end there.
    addDeviceRows("object shorter than its GUID",
                  props(TnefPropertyList()
                            .add(TnefPropertyList::tag(0x000D, kAttachDataId) + TnefPropertyList::values({"12345678"}))
                            .longValue(0x0E21, 1)
                            .bytes()),
                  "The property was read incorrectly");
}

// walkError walks the whole stream on the device kind the row chooses and returns the reader's
// error text, or an empty string. The comparison is exact, case included.
void TstTnefHostile::errorTexts()
{
    QFETCH(QByteArray, stream);
    QFETCH(bool, sequential);
    QFETCH(QString, text);
    QCOMPARE(walkError(stream, sequential), text);
}

// Negative and near-2^31 lengths and counts; each row must end in one fixed text.
void TstTnefHostile::hostileInput_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<bool>("sequential");
    QTest::addColumn<QString>("text");
    // The default of -1 states the list's real size. Passing 0x7FFFFFFF states an attribute of
    // 2147483647 bytes around a list of a few dozen.
    auto props = [](const QByteArray &list, qint32 statedLength = -1) {
        TnefWriter w;
        w.attribute(kAtt, kAttachment, list, statedLength < 0 ? qint32(list.size()) : statedLength);
        return w.bytes();
    };
    // Builds a one-property list: its tag, then whatever raw bytes the row gives.
    auto one = [](quint16 type, quint16 id, const QByteArray &rest) {
        return TnefPropertyList().add(TnefPropertyList::tag(type, id) + rest).bytes();
    };
    // These 64 zero bytes follow each oversized number, so the stream does not end right at the
    // value under test.
    const QByteArray filler = QByteArray(64, '\0');
    addDeviceRows("negative title length", TnefWriter().attribute(kAtt, kTitle, "x\0"_ba, -5).bytes(),
                  "Invalid Stream");
    // Each negative length goes to an attribute of unknown tag that the reader skips, followed by
    // a version attribute. For example, the row "negative length -1 of a skipped attribute".
    for (qint32 length : {-1, -2, -9})
        addDeviceRows(qPrintable(QStringLiteral("negative length %1 of a skipped attribute").arg(length)),
                      TnefWriter().attribute(kAtt, 0x00060077, "abcdefgh", length).version().bytes(),
                      "The attribute was read incorrectly");
    // 0x7FFFFFFF is 2^31-1 = 2147483647 bytes, stated over 64 real ones.
    addDeviceRows("attachment data of 2 GB in a small stream",
                  TnefWriter().attribute(kAtt, kAttachData, filler, 0x7FFFFFFF).bytes(), "Invalid Stream");
    addDeviceRows("skipped attribute of 2 GB", TnefWriter().attribute(kAtt, 0x00060077, filler, 0x7FFFFFFF).bytes(),
                  "Invalid stream");
    // The list states 2147483647 properties but holds one long value.
    addDeviceRows("property count 2^31-1", props(TnefPropertyList().longValue(0x0E21, 1).statedCount(0x7FFFFFFF).bytes()),
                  "Invalid Stream");
    addDeviceRows("binary value count 2^31-1", props(one(0x0102, 0x3702, TnefWriter::le32(0x7FFFFFFF) + filler)),
                  "Invalid Stream");
    // Size-less values would let a value loop run 2^31 times reading nothing.
    addDeviceRows("multi-valued ptNull, count 2^31-1",
                  props(one(0x1001, 0x6002, TnefWriter::le32(0x7FFFFFFF) + filler), 0x7FFFFFFF), "Invalid Property Type");
    // A count of only 1 gives the same text as 2^31-1 above, so the refusal rests on the type, not
    // the count.
    addDeviceRows("multi-valued ptUnspecified, count 1", props(one(0x1000, 0x6002, TnefWriter::le32(1) + filler)),
                  "Invalid Property Type");
    // Unbounded by a stream size (sequential), the values are read four
    // bytes each up to the end.
    addDeviceRows("fixed values, count 2^31-16, attribute of 2 GB",
                  props(one(0x1003, 0x6003, TnefWriter::le32(0x7FFFFFF0) + filler), 0x7FFFFFFF), "Invalid Stream");
    // At four bytes a value, 2^31-1 values would need about 8.6 GB, while the attribute states
    // only its real size.
    addDeviceRows("fixed values, count 2^31-1", props(one(0x1003, 0x6003, TnefWriter::le32(0x7FFFFFFF) + filler)),
                  "Invalid Stream");
    // Values beyond the list's attribute would be read from the next one.
    addDeviceRows("value count beyond the attribute, the stream goes on",
                  TnefWriter()
                      .attribute(kAtt, kAttachment,
                                 one(0x1003, 0x6003, TnefWriter::le32(5) + TnefWriter::le32(1) + TnefWriter::le32(2)))
                      .attribute(kAtt, kTitle, "after.txt\0"_ba)
                      .bytes(),
                  "Invalid Stream");
    // A value count of -1 on a text property.
    addDeviceRows("negative value count", props(one(0x001F, kDisplayName, TnefWriter::le32(-1) + filler)),
                  "Invalid Stream");
    addDeviceRows("negative value length",
                  props(one(0x0102, 0x3702, TnefWriter::le32(1) + TnefWriter::le32(-4) + filler)), "Invalid Stream");
    // This row and the next two give one length of 2^31-1 to a value that is skipped, one read as
    // text and one copied out. All three end in "Invalid Stream".
    addDeviceRows("value length 2^31-1 skipped",
                  props(one(0x0102, 0x3702, TnefWriter::le32(1) + TnefWriter::le32(0x7FFFFFFF) + filler)),
                  "Invalid Stream");
    addDeviceRows("value length 2^31-1 read as text",
                  props(one(0x001E, kFilename, TnefWriter::le32(1) + TnefWriter::le32(0x7FFFFFFF) + filler)),
                  "Invalid Stream");
    addDeviceRows("value length 2^31-1 copied",
                  props(one(0x0102, kAttachDataId, TnefWriter::le32(1) + TnefWriter::le32(0x7FFFFFFF) + filler)),
                  "Invalid Stream");
    // After the GUID come a kind word of 1 and the name's length: -2 here, 2^31-1 in the next row.
    addDeviceRows("negative name length",
                  props(one(0x0003, 0x8004, kGuid + TnefWriter::le32(1) + TnefWriter::le32(-2) + filler)),
                  "Invalid Stream");
    addDeviceRows("name length 2^31-1",
                  props(one(0x0003, 0x8004, kGuid + TnefWriter::le32(1) + TnefWriter::le32(0x7FFFFFFF) + filler)),
                  "Invalid Stream");
    // A writer with no attributes, cut to its first five bytes.
    addDeviceRows("stream cut inside a header", TnefWriter().bytes().left(5), "Invalid Stream");
}

void TstTnefHostile::hostileInput()
{
    // QFETCH reads by column name from the running test's current row, so this call checks
    // hostileInput_data's rows with errorTexts' code. Both _data functions must keep the same
    // three columns.
    errorTexts();
}

void TstTnefHostile::everyTruncationEndsInAnError()
{
    // Cut anywhere, a good stream either still walks (the cut fell between
    // attributes) or ends in one of the fixed texts: never a crash, never garbage.
    const QByteArray full = outlookStream(pattern(300, 1), pattern(45, 2));
    const QStringList texts = {"Invalid Stream", "Invalid stream", "The attribute was read incorrectly"};
    // Counts the cuts, over both device kinds, that walk with no error.
    int clean = 0;
    // cut stops one short of the size, so the whole stream is checked after the loop rather than
    // in it.
    for (qsizetype cut = 0; cut < full.size(); ++cut) {
        for (bool sequential : {false, true}) {
            const QString e = walkError(full.left(cut), sequential);
            if (e.isEmpty())
                ++clean;
            else
                QVERIFY2(texts.contains(e), qPrintable(QStringLiteral("cut %1: %2").arg(cut).arg(e)));
        }
    }
    // The header alone and the ten boundaries between the eleven attributes,
    // each also with up to 8 bytes after it: less than an attribute header is
    // what a stray trailer looks like, and ends the stream there.
    QCOMPARE(clean, 2 * 11 * 9);
    QCOMPARE(walkError(full, false), QString());
}

// Copies are read through SequentialBuffer, and every write the reader makes is recorded; each
// must be 1 to 4096 bytes. The 10000-byte attribute thus needs at least three writes (4096 + 4096
// + 1808), and so does the 9001-byte property value.
void TstTnefHostile::sequentialCopyInChunks()
{
    const QByteArray attribute = pattern(10000, 3);
    const QByteArray property = pattern(9001, 4);
    TnefWriter w;
    w.attribute(kAtt, 0x00060077, pattern(5000, 5));  // skipped by reading
    w.attribute(kAtt, kAttachData, attribute);
    w.attribute(kAtt, kAttachment, TnefPropertyList().object(kAttachDataId, kGuid, property).bytes());
    SequentialBuffer in(kept(w.bytes()));
    TTnefReader r(&in);
    QVERIFY(r.NextAttribute());
    // Going on without loading the first attribute makes the reader get past its 5000 bytes before
    // it reaches the attachment data.
    QVERIFY(r.NextAttribute());
    RecordingDevice first;
    TAttachDataAttribute(r, &first).Load();
    QCOMPARE(first.bytes, attribute);
    QVERIFY(r.NextAttribute());
    // The list holds the object property alone, so the second NextProperty finds nothing.
    TAttachmentAttribute a(r);
    QVERIFY(a.PropertyReader().NextProperty());
    RecordingDevice second;
    TAttachDataProperty(a.PropertyReader(), &second).Load();
    QCOMPARE(second.bytes, property);
    QVERIFY(!a.PropertyReader().NextProperty());
    QVERIFY(!r.NextAttribute());
    // Every recorded write, in both devices, must lie within 1..4096 bytes.
    for (const RecordingDevice *d : {&first, &second})
        for (qint64 size : d->writes)
            QVERIFY2(size > 0 && size <= 4096, qPrintable(QString::number(size)));
}

void TstTnefHostile::failedWriteIsAnError()
{
    TnefWriter w;
    w.attribute(kAtt, kAttachData, pattern(100, 1));
    QBuffer in;
    in.setData(kept(w.bytes()));
    in.open(QIODevice::ReadOnly);
    TTnefReader r(&in);
    QVERIFY(r.NextAttribute());
    QBuffer closed;  // not open: every write fails
    // QTest fails a test whose ignored message never comes, so this also shows that the write
    // reached the closed device.
    QTest::ignoreMessage(QtWarningMsg, "QIODevice::write (QBuffer): device not open");
    // errorOf runs the load and returns the error text it ended with.
    QCOMPARE(errorOf([&] { TAttachDataAttribute(r, &closed).Load(); }), QStringLiteral("Stream write error"));
}

// Writes the stream to a temporary file, unpacks it with /usr/bin/tnef into "theirs", then reads
// it again with TTnefReader. Each attachment-data attribute copied out must match that program's
// file byte for byte, and must match the pattern it was built from.
void TstTnefHostile::agreesWithDebianTnef()
{
    QVERIFY2(QFile::exists("/usr/bin/tnef"), "Debian's tnef is missing: run tools/install-deps.sh");
    const QByteArray a = pattern(70000, 11);
    // 4097 is one byte more than the largest write sequentialCopyInChunks allows.
    const QByteArray b = pattern(4097, 12);
    const QByteArray stream = outlookStream(a, b);
    QTemporaryDir dir;
    const QString file = dir.filePath("winmail.dat");
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // f is closed before the external program reads the file; it is reopened below for this
    // reader.
    f.write(stream);
    f.close();
    QDir().mkpath(dir.filePath("theirs"));
    QProcess tnef;
    // -C names the folder to unpack into, made by mkpath above.
    tnef.start("/usr/bin/tnef", {"-C", dir.filePath("theirs"), file});
    QVERIFY(tnef.waitForFinished(30000));
    QCOMPARE(tnef.exitCode(), 0);
    QVERIFY(f.open(QIODevice::ReadOnly));
    TTnefReader r(&f);
    QStringList names;
    while (r.NextAttribute()) {
        if (r.AttributeTag() != TTnefAttributeTag::agAttachData)
            continue;
        QBuffer ours;
        ours.open(QIODevice::WriteOnly);
        TAttachDataAttribute(r, &ours).Load();
        // The names the external program gives outlookStream's two attachments, in stream order.
        const QString name = names.isEmpty() ? "first report.pdf" : "second.xlsx";
        names << name;
        QFile theirs(dir.filePath("theirs/" + name));
        QVERIFY2(theirs.open(QIODevice::ReadOnly), qPrintable(name));
        QCOMPARE(ours.data(), theirs.readAll());
        QCOMPARE(ours.data(), names.size() == 1 ? a : b);
    }
    // Exactly two data attributes are read here, and the external program writes exactly two
    // files.
    QCOMPARE(names.size(), 2);
    QCOMPARE(QDir(dir.filePath("theirs")).entryList(QDir::Files).size(), 2);
}

void TstTnefHostile::cliTnefList_data()
{
    QTest::addColumn<QByteArray>("stream");  // empty: no file at all
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("outLines");
    QTest::addColumn<QString>("errText");
    // A multi-valued named property with two UTF-16 values. With terminators, "a" takes 4 bytes
    // and "bc" takes 6, giving the "[4 6 bytes]" of the expected listing.
    const QByteArray named = TnefPropertyList::tag(0x101F, 0x8005) + TnefPropertyList::nameByName(kGuid, "Keywords") +
                             TnefPropertyList::values({TnefWriter::unicodeZ("a"), TnefWriter::unicodeZ("bc")});
    TnefWriter good;
    // Code page 932 lets the listing decode the title as CP932. 見 and 積 take two bytes each, plus
    // ".pdf" and the NUL: 9 bytes, the length printed below.
    good.version().oemCodePage(932);
    good.attribute(kMsg, kMapiProps, TnefPropertyList().add(named).longValue(0x6777, 3).bytes());
    good.attribute(kAtt, kTitle, TextCodec::encode(QStringLiteral("見積.pdf"), "CP932").value() + '\0');
    good.attribute(kAtt, kAttachment, attachmentList("見積書.pdf"));
    QTest::newRow("good")
        << kept(good.bytes()) << 0
        << QStringList{"attachment key 0x4B1D",
                       "message    agTnefVersion 0x00089006 atDWord length 4 version 0x00010000",
                       "message    agOemCodepage 0x00069007 atByte length 8 code page 932",
                       "message    agMapiProperties 0x00069003 atByte length 84",
                       "    property 1/2: 0x8005 ptUnicode (multi-valued) named "
                       "{00020307-0000-0000-c000-000000000046} \"Keywords\" values 2 [4 6 bytes]",
                       "    property 2/2: 0x6777 ptLong values 1 [4 bytes]",
                       "attachment agAttachTitle 0x00018010 atString length 9 \"見積.pdf\"",
                       "attachment agAttachment 0x00069005 atByte length 40",
                       "    property 1/2: piAttachLongFilename 0x3707 ptUnicode values 1 [16 bytes]",
                       "    property 2/2: piAttachNum 0x0E21 ptLong values 1 [4 bytes]"}
        << QString();
    TnefWriter broken;
    broken.attribute(kAtt, kTitle, "x.pdf\0"_ba, 6, 0x1234);
    QTest::newRow("bad checksum") << kept(broken.bytes()) << 1 << QStringList() << "Invalid checksum\n";
    // With no file written, the command fails with a message that names the path.
    QTest::newRow("missing file") << QByteArray() << 1 << QStringList() << QString();
}

void TstTnefHostile::cliTnefList()
{
    QFETCH(QByteArray, stream);
    QFETCH(int, exitCode);
    QFETCH(QStringList, outLines);
    QFETCH(QString, errText);
    QTemporaryDir dir;
    const QString file = dir.filePath("winmail.dat");
    // The QFile closes as it leaves this block, so the bytes are on disk before the command
    // starts.
    if (!stream.isEmpty()) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(stream);
    }
    const TestEnv home;
    TestEnv::CliProcess cli(home);
    cli.start({"tnef-list", file});
    QVERIFY(cli.waitForFinished(30000));
    QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
    QCOMPARE(cli.exitCode(), exitCode);
    const QString out = QString::fromUtf8(cli.readAllStandardOutput());
    const QString err = QString::fromUtf8(cli.readAllStandardError());
    // On success, standard error must be empty. The last output line must start with "end at " and
    // is dropped, and the rest must equal outLines line for line.
    if (exitCode == 0) {
        QCOMPARE(err, QString());
        // SkipEmptyParts drops the empty piece after the final newline.
        QStringList lines = out.split('\n', Qt::SkipEmptyParts);
        QVERIFY(lines.last().startsWith("end at "));
        lines.removeLast();
        QCOMPARE(lines, outLines);
    } else if (!errText.isEmpty()) {
        QCOMPARE(err, errText);
    } else {
        // With no errText given, the message need only contain the file's path.
        QVERIFY(err.contains(file));
    }
}

void TstTnefHostile::cleanupTestCase()
{
    writeBuiltStreams();
}

// QTEST_GUILESS_MAIN builds a QCoreApplication, so no test here uses widgets.
QTEST_GUILESS_MAIN(TstTnefHostile)
#include "tst_tnefhostile.moc"
