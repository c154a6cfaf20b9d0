// The TNEF stream reader: attributes, property lists, values and code pages,
// on streams built here.
#include "TnefTestStreams.h"
#include "TextCodec.h"

class TstTnef : public QObject
{
    Q_OBJECT
private slots:
    void cleanupTestCase();
    void headerOnly_data();
    void headerOnly();
    void partlyReadAttributeIsSkipped_data();
    void partlyReadAttributeIsSkipped();
    void unknownTagIsNullAndSkipped();
    void unicodeValueLengths();
    void binaryCopiedThenNextProperty_data();
    void binaryCopiedThenNextProperty();
    void multiValuedUnicode();
    void namedPropertyPadding_data();
    void namedPropertyPadding();
    void valueBytesAndGuids();
    void partlyReadValuesAreSkipped();
    void unknownCodePageFallsBackToAnsi();
    void codePages_data();
    void codePages();
};

void TstTnef::headerOnly_data()
{
    QTest::addColumn<bool>("sequential");
    QTest::newRow("random") << false;
    QTest::newRow("sequential") << true;
}

void TstTnef::headerOnly()
{
    QFETCH(bool, sequential);
    const QByteArray stream = kept(TnefWriter(0xBEEF).bytes());
    QCOMPARE(stream.size(), 6);
    auto in = device(stream, sequential);
    TTnefReader r(in.get());
    QCOMPARE(r.AttachmentKey(), quint16(0xBEEF));
    QVERIFY(!r.NextAttribute());
    QVERIFY(!r.NextAttribute());
    QCOMPARE(r.TnefVersion(), 0u);
    QCOMPARE(r.OemCodePage(), 0u);
}

void TstTnef::partlyReadAttributeIsSkipped_data()
{
    headerOnly_data();
}

void TstTnef::partlyReadAttributeIsSkipped()
{
    QFETCH(bool, sequential);
    // A wrong checksum on the partly read value: it must not be looked at.
    TnefWriter w;
    w.attribute(kAtt, kAttachData, "0123456789", 10, quint16(0xDEAD));
    w.attribute(kAtt, kTitle, "next.txt\0"_ba);
    auto in = device(kept(w.bytes()), sequential);
    TTnefReader r(in.get());
    QVERIFY(r.NextAttribute());
    QCOMPARE(r.AttributeTag(), TTnefAttributeTag::agAttachData);
    QCOMPARE(r.ReadBytes(3), QByteArray("012"));
    r.ValidateChecksum();  // not at the value's end: nothing is compared
    QVERIFY(r.NextAttribute());
    QCOMPARE(r.AttributeTag(), TTnefAttributeTag::agAttachTitle);
    QCOMPARE(r.AttributeLevel(), TTnefAttributeLevel::alAttachment);
    TAttachTitleAttribute t(r);
    t.Load();
    QCOMPARE(t.Title(), QStringLiteral("next.txt"));
    QVERIFY(!r.NextAttribute());
}

void TstTnef::unknownTagIsNullAndSkipped()
{
    TnefWriter w;
    w.attribute(kMsg, 0x00061234, QByteArray(37, 'x'));
    w.attribute(kMsg, 0x00000000, QByteArray(3, 'y'));
    w.attribute(kAtt, kTitle, "t\0"_ba);
    const QByteArray stream = kept(w.bytes());
    QBuffer in;
    in.setData(stream);
    in.open(QIODevice::ReadOnly);
    TTnefReader r(&in);
    QVERIFY(r.NextAttribute());
    QCOMPARE(r.AttributeTag(), TTnefAttributeTag::agNull);
    QCOMPARE(r.RawAttributeTag(), 0x00061234u);
    QCOMPARE(r.AttributeType(), TTnefAttributeType::atByte);
    QCOMPARE(r.AttributeLength(), 37);
    QVERIFY(r.NextAttribute());
    QCOMPARE(r.AttributeTag(), TTnefAttributeTag::agNull);
    QCOMPARE(r.AttributeType(), TTnefAttributeType::atTriples);
    QVERIFY(r.NextAttribute());
    QCOMPARE(r.AttributeTag(), TTnefAttributeTag::agAttachTitle);
    QCOMPARE(r.ReadString(), QStringLiteral("t"));
    QVERIFY(!r.NextAttribute());
}

void TstTnef::unicodeValueLengths()
{
    TnefWriter w;
    w.attribute(kAtt, kAttachment, TnefPropertyList().unicode(kDisplayName, "ab").longValue(0x0E20, 77).bytes());
    const QByteArray stream = kept(w.bytes());
    // The stored value: length 6 (the zero pair included), then two padding bytes.
    QVERIFY(stream.contains(TnefWriter::le32(6) + "a\0b\0\0\0\0\0"_ba + TnefWriter::le16(3)));
    QBuffer in;
    in.setData(stream);
    in.open(QIODevice::ReadOnly);
    TTnefReader r(&in);
    QVERIFY(r.NextAttribute());
    TAttachmentAttribute a(r);
    a.Load();
    TTnefPropertyReader &pr = a.PropertyReader();
    QVERIFY(pr.NextProperty());
    QCOMPARE(pr.PropertyTag().Id(), TTnefPropertyId::piDisplayName);
    QCOMPARE(pr.PropertyTag().PropertyType(), TTnefPropertyType::ptUnicode);
    QVERIFY(!pr.PropertyTag().IsNamed());
    QVERIFY(!pr.PropertyName());
    QVERIFY(pr.NextValue());
    QCOMPARE(pr.ValueCount(), 1);
    QCOMPARE(pr.ValueLength(), 8);
    QCOMPARE(pr.RawValueLength(), 6);
    QCOMPARE(pr.ReadStringValue(), QStringLiteral("ab"));
    QVERIFY(!pr.NextValue());
    QVERIFY(pr.NextProperty());
    QVERIFY(pr.NextValue());
    QCOMPARE(errorOf([&] { pr.ReadBytesValue(); }), QStringLiteral("Invalid property value"));
    QCOMPARE(errorOf([&] { pr.ReadStringValue(); }), QStringLiteral("Invalid property value"));
}

void TstTnef::binaryCopiedThenNextProperty_data()
{
    headerOnly_data();
}

void TstTnef::binaryCopiedThenNextProperty()
{
    QFETCH(bool, sequential);
    const QByteArray data = pattern(1001, 1);
    TnefWriter w;
    w.attribute(kMsg, kMapiProps,
                TnefPropertyList().binary(0x1009, data).string8(kDisplayName, "after").bytes());
    auto in = device(kept(w.bytes()), sequential);
    TTnefReader r(in.get());
    QVERIFY(r.NextAttribute());
    TMapiPropertiesAttribute m(r);
    m.Load();
    TTnefPropertyReader &pr = m.PropertyReader();
    QVERIFY(pr.NextProperty());
    QCOMPARE(pr.PropertyTag().Id(), TTnefPropertyId::piRtfCompressed);
    QTemporaryDir dir;
    QFile file(dir.filePath("rtf.dat"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    TMapiRtfCompressedProperty rtf(pr, &file);
    rtf.Load();
    file.close();
    QCOMPARE(pr.ValueLength(), 1004);
    QCOMPARE(file.size(), 1001);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), data);
    QVERIFY(pr.NextProperty());
    QCOMPARE(pr.PropertyTag().Id(), TTnefPropertyId::piDisplayName);
    TAttachStringProperty name(pr);
    name.Load();
    QCOMPARE(name.Value(), QStringLiteral("after"));
    QVERIFY(!pr.NextProperty());  // and the checksum of the whole list held
    QVERIFY(!r.NextAttribute());
}

void TstTnef::multiValuedUnicode()
{
    const QByteArray property = TnefPropertyList::tag(0x101F, 0x8001) + TnefPropertyList::nameById(kGuid, 0x8233) +
                                TnefPropertyList::values({TnefWriter::unicodeZ("one"), TnefWriter::unicodeZ("three!"),
                                                          TnefWriter::unicodeZ("")});
    TnefWriter w;
    w.attribute(kMsg, kMapiProps, TnefPropertyList().add(property).longValue(0x0E07, 1).bytes());
    QBuffer in;
    in.setData(kept(w.bytes()));
    in.open(QIODevice::ReadOnly);
    TTnefReader r(&in);
    QVERIFY(r.NextAttribute());
    TTnefPropertyReader pr(r);
    QVERIFY(pr.NextProperty());
    QVERIFY(pr.PropertyTag().IsMultiValued());
    QCOMPARE(pr.PropertyTag().PropertyType(), TTnefPropertyType::ptUnicode);
    QVERIFY(pr.PropertyTag().IsNamed());
    QCOMPARE(pr.PropertyName()->Kind(), TTnefNameIdKind::ikId);
    QCOMPARE(pr.PropertyName()->Number(), 0x8233u);
    QCOMPARE(pr.PropertyName()->Guid(), QUuid("{00020307-0000-0000-C000-000000000046}"));
    const QList<std::pair<QString, qint64>> expected = {{"one", 8}, {"three!", 16}, {"", 4}};
    for (const auto &[text, length] : expected) {
        QVERIFY(pr.NextValue());
        QCOMPARE(pr.ValueCount(), 3);
        QCOMPARE(pr.ValueLength(), length);
        QCOMPARE(pr.ReadStringValue(), text);
    }
    QVERIFY(!pr.NextValue());
    QVERIFY(pr.NextProperty());
    QCOMPARE(pr.PropertyTag().PropertyType(), TTnefPropertyType::ptLong);
    QVERIFY(!pr.NextProperty());
}

void TstTnef::namedPropertyPadding_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("storedLength");
    QTest::newRow("nine characters: 20 bytes, no padding") << "ninechars" << 20;
    QTest::newRow("one character: 4 bytes, no padding") << "x" << 4;
    QTest::newRow("two characters: 6 bytes and 2 padding") << "xy" << 6;
}

void TstTnef::namedPropertyPadding()
{
    QFETCH(QString, name);
    QFETCH(int, storedLength);
    const QByteArray named = TnefPropertyList::nameByName(kGuid, name);
    QCOMPARE(qFromLittleEndian<qint32>(named.constData() + 20), storedLength);
    const QByteArray property = TnefPropertyList::tag(0x0003, 0x8010) + named + TnefWriter::le32(0x11223344);
    TnefWriter w;
    w.attribute(kMsg, kMapiProps, TnefPropertyList().add(property).string8(kDisplayName, "x").bytes());
    QBuffer in;
    in.setData(kept(w.bytes()));
    in.open(QIODevice::ReadOnly);
    TTnefReader r(&in);
    QVERIFY(r.NextAttribute());
    TTnefPropertyReader pr(r);
    QVERIFY(pr.NextProperty());
    QCOMPARE(pr.PropertyName()->Kind(), TTnefNameIdKind::ikName);
    QCOMPARE(pr.PropertyName()->Name(), name);
    QVERIFY(pr.NextValue());
    QCOMPARE(pr.ReadBytes(4), TnefWriter::le32(0x11223344));  // directly after the name
    QVERIFY(pr.NextProperty());
    QCOMPARE(pr.PropertyTag().Id(), TTnefPropertyId::piDisplayName);
    QVERIFY(!pr.NextProperty());
}

void TstTnef::valueBytesAndGuids()
{
    // A byte value is the stored bytes, not its padding; an object's data
    // follows its interface GUID; binary attachment data has none.
    const QByteArray data = pattern(21, 7);
    const QByteArray classId = pattern(16, 8);
    TnefWriter w;
    w.attribute(kAtt, kAttachment,
                TnefPropertyList()
                    .binary(0x3702, data)
                    .add(TnefPropertyList::tag(0x0048, 0x3709) + classId)
                    .object(kAttachDataId, kGuid, data)
                    .binary(kAttachDataId, data)
                    .bytes());
    QBuffer in;
    in.setData(kept(w.bytes()));
    in.open(QIODevice::ReadOnly);
    TTnefReader r(&in);
    QVERIFY(r.NextAttribute());
    TTnefPropertyReader pr(r);
    QVERIFY(pr.NextProperty());
    QVERIFY(pr.NextValue());
    QCOMPARE(pr.ReadBytesValue(), data);
    QVERIFY(pr.NextProperty());
    QVERIFY(pr.NextValue());
    QCOMPARE(pr.ReadBytesValue(), classId);
    for (bool object : {true, false}) {
        QVERIFY(pr.NextProperty());
        QBuffer sink;
        sink.open(QIODevice::WriteOnly);
        TAttachDataProperty d(pr, &sink);
        d.Load();
        QCOMPARE(sink.data(), data);
        QCOMPARE(d.Guid(), object ? QUuid("{00020307-0000-0000-C000-000000000046}") : QUuid());
    }
    QVERIFY(!pr.NextProperty());
}

void TstTnef::partlyReadValuesAreSkipped()
{
    // Values and properties left half read are skipped through the checksum,
    // so the list's checksum still holds and the next item is found.
    const QByteArray property = TnefPropertyList::tag(0x1102, 0x3702) +
                                TnefPropertyList::values({pattern(10, 1), pattern(7, 2), pattern(5, 3)});
    TnefWriter w;
    w.attribute(kAtt, kAttachment,
                TnefPropertyList().add(property).binary(0x3703, pattern(9, 4)).string8(kFilename, "end").bytes());
    QBuffer in;
    in.setData(kept(w.bytes()));
    in.open(QIODevice::ReadOnly);
    TTnefReader r(&in);
    QVERIFY(r.NextAttribute());
    TTnefPropertyReader pr(r);
    QVERIFY(pr.NextProperty());
    QVERIFY(pr.NextValue());
    QCOMPARE(pr.ReadBytes(3), pattern(10, 1).left(3));
    QVERIFY(pr.NextValue());  // the rest of the first value is skipped
    QCOMPARE(pr.ReadBytesValue(), pattern(7, 2));
    QVERIFY(pr.NextProperty());  // the third value is skipped unread
    QVERIFY(pr.NextValue());
    QCOMPARE(pr.ReadBytes(2), pattern(9, 4).left(2));
    QVERIFY(pr.NextProperty());
    TAttachStringProperty s(pr);
    s.Load();
    QCOMPARE(s.Value(), QStringLiteral("end"));
    QVERIFY(!pr.NextProperty());
}

void TstTnef::unknownCodePageFallsBackToAnsi()
{
    const QString title = QStringLiteral("日本語ファイル.txt");
    TnefWriter w;
    w.oemCodePage(12345);
    w.attribute(kAtt, kTitle, TextCodec::encode(title, TextCodec::systemCodePage()).value() + '\0');
    QBuffer in;
    in.setData(kept(w.bytes()));
    in.open(QIODevice::ReadOnly);
    TTnefReader r(&in);
    QVERIFY(r.NextAttribute());
    QCOMPARE(r.AttributeTag(), TTnefAttributeTag::agOemCodepage);
    QCOMPARE(r.OemCodePage(), 12345u);
    const TTnefEncoding e = r.GetEncoding();
    QVERIFY(e.IsFallback());
    QCOMPARE(e.Charset(), TextCodec::systemCodePage());
    QVERIFY(r.NextAttribute());
    TAttachTitleAttribute t(r);
    t.Load();
    QCOMPARE(t.Title(), title);
}

void TstTnef::codePages_data()
{
    QTest::addColumn<quint32>("codePage");
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("title");
    const QString mitsumori = QStringLiteral("見積書①.pdf");
    QTest::newRow("932 Shift_JIS") << 932u << TextCodec::encode(mitsumori, "CP932").value() << mitsumori;
    QTest::newRow("1252 Western") << 1252u << QByteArray("Caf\xE9 \x80.doc") << QStringLiteral("Café €.doc");
    QTest::newRow("65001 UTF-8") << 65001u << mitsumori.toUtf8() << mitsumori;
    QTest::newRow("50220 ISO-2022-JP, NEC circled digit")
        << 50220u << TextCodec::encode(QStringLiteral("見積書"), "ISO-2022-JP").value() + "\x1B$B-!\x1B(B.pdf"
        << mitsumori;
    QTest::newRow("936 GBK") << 936u << QByteArray("\xD6\xD0\xCE\xC4.txt") << QStringLiteral("中文.txt");
    QTest::newRow("0 is ANSI") << 0u << mitsumori.toUtf8() << mitsumori;
    QTest::newRow("932, a broken byte") << 932u << QByteArray("a\x81.txt") << QStringLiteral("a\uFFFD.txt");
}

void TstTnef::codePages()
{
    QFETCH(quint32, codePage);
    QFETCH(QByteArray, stored);
    QFETCH(QString, title);
    TnefWriter w;
    w.version().oemCodePage(codePage);
    w.attribute(kAtt, kTitle, stored + '\0');
    w.attribute(kAtt, kAttachment, TnefPropertyList().string8(kFilename, stored).bytes());
    auto in = device(kept(w.bytes()), false);
    QCOMPARE(walk(in.get()), QStringList({"agTnefVersion", "agOemCodepage", "agAttachTitle=" + title,
                                          "3704=" + title}));
}

void TstTnef::cleanupTestCase()
{
    writeBuiltStreams();
}

QTEST_GUILESS_MAIN(TstTnef)
#include "tst_tnef.moc"
