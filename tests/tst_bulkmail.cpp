// The bulk-mail logic without widgets: splitting entries, the body's
// placeholders, the JIS-safe text, the address list and its files, the
// attachments, and the watch on files edited outside.
#include "AddressList.h"
#include "AttachmentList.h"
#include "MailAddress.h"
#include "MailText.h"
#include "TestEnv.h"
#include "TextCodec.h"
#include "WatchedFile.h"

#include <QSignalSpy>
#include <QtTest>

// Each private slot is one Qt Test case; a slot ending in _data fills a table, and the slot of the
// same name without it then runs once per row, taking the row's columns with QFETCH and comparing
// against them with QTEST.
class TstBulkMail : public QObject
{
    Q_OBJECT
private slots:
    void splitMailAddress_data();
    void splitMailAddress();
    void entriesReadAsTheyShow_data();
    void entriesReadAsTheyShow();
    void placeholders_data();
    void placeholders();
    void jisSafeText_data();
    void jisSafeText();
    void jisEncoding_data();
    void jisEncoding();
    void addingRefusesBlanksAndDuplicates_data();
    void addingRefusesBlanksAndDuplicates();
    void movingKeepsCheckMarks();
    void clearingKeepsTheOwnAddress();
    void listFiles_data();
    void listFiles();
    void savedStateTellsWhetherToWrite();
    void sameNamedAttachmentsKeepTheirPaths();
    void outsideEditIsSeen();
    void renameSaveIsSeen();
};

// Columns are the raw entry and the address and name SplitMailAddress must give. A quoted name
// keeps its blanks and commas, while unquoted words lose their blanks ("Taro Yamada" gives
// "TaroYamada"). An entry with no brackets is all address with an empty name, and blank or empty
// entries come back unchanged as the address.
void TstBulkMail::splitMailAddress_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("name");
    QTest::newRow("quoted name with a comma") << "\"Yamada, Taro\" <taro@example.jp>" << "taro@example.jp"
                                              << "Yamada, Taro";
    QTest::newRow("doubled quotes") << "\"The \"\"Boss\"\"\" <b@example.jp>" << "b@example.jp" << "The \"Boss\"";
    QTest::newRow("unquoted words joined") << "Taro Yamada <t@example.jp>" << "t@example.jp" << "TaroYamada";
    QTest::newRow("japanese name") << "\"山田 太郎\" <t@example.jp>" << "t@example.jp" << "山田 太郎";
    QTest::newRow("bare address") << "t@example.jp" << "t@example.jp" << "";
    QTest::newRow("blank entry") << "   " << "   " << "";
    QTest::newRow("empty entry") << "" << "" << "";
    QTest::newRow("trailing comma") << "t@example.jp," << "" << "t@example.jp";
    QTest::newRow("two commas") << "a,,<b@x>" << "b@x" << "a";
    QTest::newRow("apostrophes go from the name") << "O'Brien <o@x>" << "o@x" << "OBrien";
    QTest::newRow("address noise removed") << "<(t)[x];:\\/@y>" << "tx@y" << "";
    // The quote opens and never closes, so the rest is one run: the brackets are gone, the address
    // is "Taro t@x" and the name is empty.
    QTest::newRow("unclosed quote runs to the end") << "\"Taro <t@x>" << "Taro t@x" << "";
    QTest::newRow("quote next to text") << "\"A\"B <c@x>" << "c@x" << "AB";
    QTest::newRow("tabs are blanks") << "A\t<a@x>" << "a@x" << "A";
}

// QTEST looks up the expected value in the current row by column name, so the address and the name
// are checked separately.
void TstBulkMail::splitMailAddress()
{
    QFETCH(QString, entry);
    const MailAddress m = SplitMailAddress(entry);
    QTEST(m.address, "address");
    QTEST(m.name, "name");
}

// The why column holds a fragment of the Japanese reason that AddressEntryProblem must contain. An
// empty why means the entry must be accepted with an empty string. Entries that SplitMailAddress
// would read as some other address than the one shown, such as an unclosed quote, are refused
// here.
void TstBulkMail::entriesReadAsTheyShow_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("why");   // a part of the reason; empty: usable
    QTest::newRow("quoted name") << "\"Yamada, Taro\" <taro@example.jp>" << "";
    QTest::newRow("doubled quotes") << "\"The \"\"Boss\"\"\" <b@example.jp>" << "";
    QTest::newRow("unquoted words") << "Taro Yamada <t@example.jp>" << "";
    QTest::newRow("bare address") << "t@example.jp" << "";
    // "a@x" is accepted, so the check does not require a dot in the domain.
    QTest::newRow("one-label domain") << "a@x" << "";
    // A "<" inside a quoted name is not taken as the opening bracket.
    QTest::newRow("bracket in the quoted name") << "\"a<b\" <c@example.jp>" << "";
    // This row expects the whole reason, including the text after the brackets. The view's refusal
    // message in tst_bulkmailview.cpp quotes the same wording.
    QTest::newRow("text after the brackets") << "\"太郎\" <taro@example.com>not-an-address"
                                             << "\">\" の後ろに余計な文字があります: not-an-address";
    QTest::newRow("a word after the brackets") << "Taro <t@example.jp> other@example.jp" << "余計な文字";
    QTest::newRow("unclosed bracket") << "Taro <t@example.jp" << "対になっていません";
    QTest::newRow("two pairs") << "<a@x> <b@x>" << "2 つ以上";
    QTest::newRow("blank inside the brackets") << "Taro <t @example.jp>" << "間をアドレスとして読めません";
    // Parentheses are among the characters SplitMailAddress strips (see the "address noise
    // removed" row), so the address would be sent without them. The entry is refused instead.
    QTest::newRow("noise the sending drops") << "t(x)@example.jp" << "使えない文字";
    QTest::newRow("no at sign") << "Taro <taro>" << "\"@\" がありません";
    QTest::newRow("two at signs") << "a@b@example.jp" << "2 つ以上";
    QTest::newRow("empty local part") << "<@example.jp>" << "ユーザー名";
    QTest::newRow("empty domain label") << "t@example..jp" << "ドメイン名";
    // An unclosed quote is refused with the same reason as stripped characters, since splitting it
    // would also change the address.
    QTest::newRow("unclosed quote") << "\"Taro <t@x>" << "使えない文字";
    QTest::newRow("blank") << "  " << "アドレスがありません";
}

// What the sending reads from an entry is the address the entry shows, or it is refused with the reason.
void TstBulkMail::entriesReadAsTheyShow()
{
    QFETCH(QString, entry);
    QFETCH(QString, why);
    const QString got = AddressEntryProblem(entry);
    // Rows need only name a fragment that tells the reasons apart, because contains() is used.
    // QVERIFY2 prints the full reason when a check fails.
    if (why.isEmpty())
        QCOMPARE(got, QString());
    else
        QVERIFY2(got.contains(why), qPrintable(got));
}

// The test fixes the sender name "Hanako", the sender address "h@x" and the recipient address
// "t@x"; each row gives the body, the recipient name and the expected text. Placeholder names
// match in any letter case.
void TstBulkMail::placeholders_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("toName");
    QTest::addColumn<QString>("expected");
    QTest::newRow("all three") << "Dear [$ToName], from [$FrmName] <[$FrmAddress]>" << "Taro"
                               << "Dear Taro, from Hanako <h@x>";
    QTest::newRow("any case") << "[$toname] [$FRMNAME] [$frmaddress]" << "Taro" << "Taro Hanako h@x";
    // With an empty recipient name, [$ToName] takes the recipient address "t@x".
    QTest::newRow("empty name gives the address") << "To [$ToName]" << "" << "To t@x";
    QTest::newRow("inserted blanks stay") << "様 [$ToName] 様" << "太郎" << "様 太郎 様";
    // [$ToName] is replaced first. Its value "[$FrmName]" is then itself replaced by "Hanako", so
    // text inserted earlier goes through the later replacements.
    QTest::newRow("each replacement works on the previous result")
        << "[$ToName]" << "[$FrmName]" << "Hanako";
    QTest::newRow("nothing to replace") << "plain" << "Taro" << "plain";
}

void TstBulkMail::placeholders()
{
    QFETCH(QString, body);
    QFETCH(QString, toName);
    // Argument order: sender name, sender address, recipient address, recipient name.
    QTEST(ExpandPlaceholders(body, "Hanako", "h@x", "t@x", toName), "expected");
}

// Each row gives an input and what ToJisSafeText must return. The lambda s builds strings from
// code points so that the code points can be written exactly.
void TstBulkMail::jisSafeText_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    // Each code point goes through fromUcs4 with length 1; one above 0xFFFF becomes a surrogate
    // pair of two UTF-16 units.
    const auto s = [](std::initializer_list<char32_t> cps) {
        QString r;
        for (char32_t c : cps)
            r += QString::fromUcs4(&c, 1);
        return r;
    };
    QTest::newRow("em dash") << s({0x2014}) << s({0x2015});
    QTest::newRow("overline") << s({0x203E}) << s({0xFFE3});
    QTest::newRow("parallel") << s({0x2225}) << s({0x2016});
    QTest::newRow("fullwidth hyphen-minus") << s({0xFF0D}) << s({0x2212});
    QTest::newRow("fullwidth tilde") << QString("～") << QString("〜");
    QTest::newRow("cent pound not") << s({0xFFE0, 0xFFE1, 0xFFE2}) << s({0xA2, 0xA3, 0xAC});
    QTest::newRow("剝塡頰") << QString("剝塡頰") << QString("剥填頬");
    // A character outside the BMP is mapped to one inside it, so these two code points (three
    // UTF-16 units) become two units.
    QTest::newRow("𠮟 outside the BMP") << s({0x20B9F, u'る'}) << QString("叱る");
    // Supplementary characters without a mapping stay as their surrogate pair.
    QTest::newRow("other supplementary kept") << s({0x1F600}) << s({0x1F600});
    // A surrogate that is not part of a pair is removed, in either position; the rest of the text
    // stays.
    QTest::newRow("lone high surrogate dropped") << QString(QChar(0xD842)) + "a" << QString("a");
    QTest::newRow("lone low surrogate dropped") << "a" + QString(QChar(0xDFB7)) << QString("a");
    QTest::newRow("plain text unchanged") << QString("お世話になります。ABC") << QString("お世話になります。ABC");
}

void TstBulkMail::jisSafeText()
{
    QFETCH(QString, in);
    QTEST(ToJisSafeText(in), "out");
}

// Columns are the text, what decoding the encoded bytes gives back, and how many characters the
// encoder replaced with "?".
void TstBulkMail::jisEncoding_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("readBack");
    QTest::addColumn<int>("replaced");
    QTest::newRow("kanji and kana") << "お世話になります。" << "お世話になります。" << 0;
    // Half-width katakana read back as full-width. A voiced one and its mark become one character,
    // so "ｶﾞ" (two characters) reads back as "ガ".
    QTest::newRow("half-width katakana with sound marks") << "ｶﾞｷﾞｸﾞ ﾊﾟﾝ ﾃｽﾄ｡" << "ガギグ パン テスト。" << 0;
    QTest::newRow("a sound mark alone") << "ﾞ" << "゛" << 0;
    QTest::newRow("NEC row 13") << "①Ⅰ㈱№" << "①Ⅰ㈱№" << 0;
    QTest::newRow("IBM extensions by their NEC-selected codes") << "髙﨑ⅰ" << "髙﨑ⅰ" << 0;
    // The emoji is a surrogate pair but counts as one replaced character and one "?".
    QTest::newRow("emoji becomes ?") << "了解😀です" << "了解?です" << 1;
    // Each hangul syllable is replaced on its own: two characters, two "?", count 2.
    QTest::newRow("hangul becomes ?") << "가나" << "??" << 2;
    QTest::newRow("yen sign") << "¥100" << "¥100" << 0;
    // CR LF pairs pass through the encoding and decoding unchanged.
    QTest::newRow("lines") << "一行目\r\n二行目\r\nabc" << "一行目\r\n二行目\r\nabc" << 0;
    QTest::newRow("ascii only") << "plain text" << "plain text" << 0;
}

void TstBulkMail::jisEncoding()
{
    QFETCH(QString, text);
    // Starting at -1 shows that the encoder wrote the count: every expected count is 0 or more, so
    // a count left unset fails.
    int replaced = -1;
    const QByteArray bytes = TextCodec::encodeIso2022JpWindows(text, &replaced);
    QTEST(replaced, "replaced");
    // Every byte must be 7-bit.
    for (char c : bytes)
        QVERIFY(uchar(c) < 0x80);
    // Every line ends in ASCII, and so does the text.
    for (const QByteArray &line : bytes.split('\n')) {
        // lastIndexOf finds the final escape of each line, and it must be the switch back to ASCII
        // (ESC ( B). Lines with no escape are all ASCII and are skipped.
        const qsizetype esc = line.lastIndexOf('\x1B');
        if (esc >= 0)
            QCOMPARE(line.mid(esc, 3), QByteArray("\x1B(B"));
    }
    // The decoder returns a value that tests false when decoding fails, so it is checked before it
    // is dereferenced.
    const auto back = TextCodec::decodeIso2022Jp(bytes);
    QVERIFY(back);
    QTEST(*back, "readBack");
}

// The list starts as "a@x". Input is trimmed of blanks, tab and ideographic space included, before
// it is checked. Duplicates are compared case-sensitively, so "A@x" is added.
void TstBulkMail::addingRefusesBlanksAndDuplicates_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("added");
    QTest::addColumn<QString>("stored");
    QTest::newRow("trimmed") << "  new@x\t" << true << "new@x";
    QTest::newRow("existing") << "a@x" << false << "";
    QTest::newRow("existing after trimming") << " a@x " << false << "";
    QTest::newRow("empty") << "" << false << "";
    QTest::newRow("blanks") << "   " << false << "";
    QTest::newRow("ideographic space") << "　" << false << "";
    QTest::newRow("differs in case") << "A@x" << true << "A@x";
}

void TstBulkMail::addingRefusesBlanksAndDuplicates()
{
    QFETCH(QString, input);
    QFETCH(bool, added);
    AddressList list;
    list.replace({"a@x"});
    QCOMPARE(list.add(input), added);
    // The count grows by one exactly when add returns true; a refused input leaves it at 1.
    QCOMPARE(list.count(), added ? 2 : 1);
    if (added) {
        QTEST(list.at(1).text, "stored");
        // A newly added entry starts unchecked.
        QVERIFY(!list.at(1).checked);
    }
}

// moveUp and moveDown return false at the ends of the list and change nothing there. A move
// carries the check mark with the text. Trace: "a" (checked) down from 0 gives b,a,c; then "c" up
// from 2 gives b,c,a, and the mark is still on "a".
void TstBulkMail::movingKeepsCheckMarks()
{
    AddressList list;
    list.replace({"a", "b", "c"}, {true, false, false});
    QVERIFY(!list.moveUp(0));
    QVERIFY(list.moveDown(0));
    QCOMPARE(list.texts(), (QStringList{"b", "a", "c"}));
    QCOMPARE(list.checks(), (QList<bool>{false, true, false}));
    QVERIFY(!list.moveDown(2));
    QVERIFY(list.moveUp(2));
    QCOMPARE(list.texts(), (QStringList{"b", "c", "a"}));
    QCOMPARE(list.checks(), (QList<bool>{false, false, true}));
    // checkedEntries returns only the checked entries, each with its text and flag.
    QCOMPARE(list.checkedEntries(), (QList<AddressList::Entry>{{"a", true}}));
}

// clearKeeping removes every entry except the one whose text equals the argument, and that one
// loses its check mark. With a null string nothing is kept.
void TstBulkMail::clearingKeepsTheOwnAddress()
{
    AddressList list;
    list.replace({"a", "me@x"}, {true, true});
    list.clearKeeping("me@x");
    QCOMPARE(list.texts(), QStringList{"me@x"});
    QCOMPARE(list.checks(), QList<bool>{false});
    list.clearKeeping(QString());
    QCOMPARE(list.count(), 0);
}

// The result is stored as an int because the ReadResult enum is not registered as a test column
// type.
void TstBulkMail::listFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("lines");
    // The UTF-8 mark is dropped, CR LF ends a line, and a final line break adds no empty last
    // line.
    QTest::newRow("utf-8 with mark, CR LF") << QByteArray("\xEF\xBB\xBF" "山田 <y@x>\r\nb@x\r\n")
                                           << int(AddressList::ReadResult::Read) << QStringList{"山田 <y@x>", "b@x"};
    // LF alone also ends a line, and a last line with no line break is still read.
    QTest::newRow("utf-8 without mark, LF, no final end") << QByteArray("a@x\nb@x") << int(AddressList::ReadResult::Read)
                                                          << QStringList{"a@x", "b@x"};
    // Bytes that are not valid UTF-8 give NotUtf8 rather than a guessed decoding.
    QTest::newRow("shift_jis") << QByteArray("\x8E\x52\x93\x63 <y@x>\r\n") << int(AddressList::ReadResult::NotUtf8)
                               << QStringList{};
    // The first line is valid, but a multi-byte sequence cut off at the end of the file still
    // makes the whole file NotUtf8.
    QTest::newRow("truncated sequence at the end") << QByteArray("a@x\r\n\xE5\xB1")
                                                   << int(AddressList::ReadResult::NotUtf8) << QStringList{};
}

void TstBulkMail::listFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, result);
    TestEnv env;
    const QString path = env.root() + "/list.txt";
    TestEnv::writeFile(path, bytes);
    // Preset so the test can tell whether readUtf8Lines touched the list: a failed read must leave
    // it as "untouched".
    QStringList lines{"untouched"};
    QCOMPARE(int(AddressList::readUtf8Lines(path, &lines)), result);
    if (result == int(AddressList::ReadResult::Read))
        QTEST(lines, "lines");
    else
        QCOMPARE(lines, QStringList{"untouched"});
    // A missing file gives Unreadable, a result kept apart from NotUtf8.
    QCOMPARE(int(AddressList::readUtf8Lines(env.root() + "/missing.txt", &lines)),
             int(AddressList::ReadResult::Unreadable));
}

// markSaved records the current texts, and changedSinceSaved compares only texts, not check marks.
// writeFile puts the UTF-8 mark first and ends every line with CR LF, the last one included.
void TstBulkMail::savedStateTellsWhetherToWrite()
{
    TestEnv env;
    AddressList list;
    list.replace({"a@x", "山田 <y@x>"}, {true, false});
    list.markSaved();
    QVERIFY(!list.changedSinceSaved());
    list.setAllChecked(true);   // check marks live in the settings, not the file
    QVERIFY(!list.changedSinceSaved());
    list.add("c@x");
    QVERIFY(list.changedSinceSaved());
    const QString path = env.root() + "/out.txt";
    QVERIFY(list.writeFile(path));
    QCOMPARE(TestEnv::readFile(path), QByteArray("\xEF\xBB\xBF" "a@x\r\n山田 <y@x>\r\nc@x\r\n"));
}

// Attachments keep their full paths, so two files with the same name in different folders are both
// kept and stay apart. extension() of a name without a dot is empty.
void TstBulkMail::sameNamedAttachmentsKeepTheirPaths()
{
    TestEnv env;
    AttachmentList list;
    list.add(env.root() + "/a/見積書.pdf");
    list.add(env.root() + "/b/見積書.pdf");
    list.add(env.root() + "/c/README");
    QCOMPARE(list.count(), 3);
    QCOMPARE(list.files()[0].path, env.root() + "/a/見積書.pdf");
    QCOMPARE(list.files()[1].path, env.root() + "/b/見積書.pdf");
    QCOMPARE(list.files()[0].fileName, list.files()[1].fileName);
    QCOMPARE(list.files()[2].extension(), QString());
    // Removing the first by its position leaves the second with its own path.
    list.removeAt({0, 0});
    QCOMPARE(list.count(), 2);
    QCOMPARE(list.files()[0].path, env.root() + "/b/見積書.pdf");
    // The positions 7 and -1 are out of range and ignored; only position 1 is removed, so the
    // count goes from 2 to 1.
    list.removeAt({1, 7, -1});
    QCOMPARE(list.count(), 1);
}

// WatchedFile emits changed with the file's new bytes as the signal's first argument.
void TstBulkMail::outsideEditIsSeen()
{
    TestEnv env;
    const QString path = env.root() + "/$MailAddressList.txt";
    TestEnv::writeFile(path, "a@x\r\n");
    WatchedFile w;
    w.settleMs = 50;
    // The spy is set up before watch() so that no emission is missed.
    QSignalSpy spy(&w, &WatchedFile::changed);
    w.watch(path);
    // Writing what is already there is no change.
    TestEnv::writeFile(path, "a@x\r\n");
    // Waiting 500 ms for a signal that must not come: the bytes written are the same as before.
    QVERIFY(!spy.wait(500));
    TestEnv::writeFile(path, "a@x\r\nb@x\r\n");
    QVERIFY(spy.wait(3000));
    QCOMPARE(spy.takeFirst().at(0).toByteArray(), QByteArray("a@x\r\nb@x\r\n"));
    // The program's own write, remembered, is not reported back.
    TestEnv::writeFile(path, "mine\r\n");
    // rememberCurrent records the bytes just written by the test, and the following wait shows
    // they are not reported.
    w.rememberCurrent();
    QVERIFY(!spy.wait(500));
    // After stop() a later write is not reported.
    w.stop();
    TestEnv::writeFile(path, "after\r\n");
    QVERIFY(!spy.wait(300));
}

// The watch has to survive the file being removed and replaced by a rename. Running the loop twice
// shows the watch still holds after the first replacement.
void TstBulkMail::renameSaveIsSeen()
{
    TestEnv env;
    const QString path = env.root() + "/$MailBody.rtf";
    TestEnv::writeFile(path, "{\\rtf1 old}");
    WatchedFile w;
    w.settleMs = 50;
    QSignalSpy spy(&w, &WatchedFile::changed);
    w.watch(path);
    // As editors that save safely do: a new file renamed over the old one, twice.
    for (const QByteArray &text : {QByteArray("{\\rtf1 first}"), QByteArray("{\\rtf1 second}")}) {
        TestEnv::writeFile(env.root() + "/.tmp-save", text);
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::rename(env.root() + "/.tmp-save", path));
        QVERIFY(spy.wait(3000));
        QCOMPARE(spy.takeFirst().at(0).toByteArray(), text);
    }
}

// QTEST_GUILESS_MAIN runs the tests without a widget application. The .moc include is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TstBulkMail)
#include "tst_bulkmail.moc"
