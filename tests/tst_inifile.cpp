// The settings file must read and write like Windows' private-profile
// functions, so a file from a Windows installation works unchanged.
#include "IniFile.h"
#include "TestEnv.h"

#include <QtTest>

// Each `_data` method adds rows whose columns the matching test method reads back by name with
// QFETCH, so a column's name and type must agree in both places.
class TstIniFile : public QObject
{
    Q_OBJECT
private slots:
    void readsLikePrivateProfile_data();
    void readsLikePrivateProfile();
    void integers_data();
    void integers();
    void writeKeepsForeignLinesAndReplacesInPlace();
    void writesCrLfAndAtomically();
    void readsShiftJisFileFromWindows();
    void everyValueStaysOnItsLine_data();
    void everyValueStaysOnItsLine();
};

// Each row gives a whole file text, the section and key to look up, and the string expected back.
// Rows expecting `def` are cases where the lookup must find nothing and fall through to the
// default.
void TstIniFile::readsLikePrivateProfile_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    // This must equal the default passed to readString in readsLikePrivateProfile, or the
    // not-found rows would fail.
    const QString def = "<def>";
    QTest::newRow("plain") << "[Condition]\nHomePath=/x\n" << "Condition" << "HomePath" << "/x";
    QTest::newRow("key in other case") << "[Condition]\nHomePATH=/x\n" << "Condition" << "HomePath" << "/x";
    // Sections and keys both match without regard to case, whichever side uses which case.
    QTest::newRow("section in other case") << "[condition]\nHomePath=/x\n" << "CONDITION" << "homepath" << "/x";
    QTest::newRow("blanks around key and value") << "[A]\n  Key  =  v w  \n" << "A" << "Key" << "v w";
    // The C++ literal holds the text C:\Users\a b\n, and the reader returns it unchanged: the
    // backslash before the final n stays as two characters.
    QTest::newRow("no escaping of backslashes") << "[A]\nP=C:\\Users\\a b\\n\n" << "A" << "P" << "C:\\Users\\a b\\n";
    QTest::newRow("equals sign inside value") << "[A]\nK=a=b\n" << "A" << "K" << "a=b";
    QTest::newRow("enclosing quotes dropped") << "[A]\nK=\"quoted\"\n" << "A" << "K" << "quoted";
    // When a key repeats within a section, the lookup stops at its first occurrence.
    QTest::newRow("first of duplicate keys wins") << "[A]\nK=1\nK=2\n" << "A" << "K" << "1";
    QTest::newRow("key in other section") << "[A]\nK=1\n[B]\n" << "B" << "K" << def;
    // A key above the first section header belongs to no section, so section A does not see it.
    QTest::newRow("before any section is ignored") << "K=1\n[A]\n" << "A" << "K" << def;
    QTest::newRow("comment line") << "[A]\n;K=1\n" << "A" << "K" << def;
    QTest::newRow("empty value is a value") << "[A]\nK=\n" << "A" << "K" << "";
    // Without the leading "%%" mark, percent sequences are plain text: %41 stays %41.
    QTest::newRow("percent signs as they stand") << "[A]\nK=100% %41\n" << "A" << "K" << "100% %41";
    // A value starting with "%%" is in escaped form: the mark is dropped, %0D%0A becomes CR LF and
    // %25 becomes a single percent sign.
    QTest::newRow("escaped value") << "[A]\nK=%%a%0D%0Ab%25\n" << "A" << "K" << "a\r\nb%";
    QTest::newRow("Japanese text") << "[Connection]\nFromName=山田 太郎\n" << "Connection" << "FromName" << "山田 太郎";
    // The CR before each LF is removed along with the line end and is not left at the end of the
    // value.
    QTest::newRow("CR LF file") << "[A]\r\nK=v\r\n" << "A" << "K" << "v";
}

void TstIniFile::readsLikePrivateProfile()
{
    QFETCH(QString, text);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    IniFile ini;
    ini.parse(text);
    QCOMPARE(ini.readString(section, key, "<def>"), expected);
}

void TstIniFile::integers_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("expected");
    QTest::newRow("decimal") << "640" << 640;
    QTest::newRow("negative") << "-500" << -500;
    QTest::newRow("0x hex") << "0x1F" << 31;
    QTest::newRow("0X upper") << "0XFF" << 255;
    // The eight hex digits set all 32 bits of the int, so the result is -1 rather than the
    // default.
    QTest::newRow("colour with high bit") << "0xFFFFFFFF" << -1;
    QTest::newRow("not a number") << "abc" << 77;
    QTest::newRow("trailing garbage") << "12px" << 77;
    QTest::newRow("empty") << "" << 77;
    // This value does not fit in an int, so it yields the default instead of a truncated number.
    QTest::newRow("too large") << "99999999999" << 77;
}

void TstIniFile::integers()
{
    QFETCH(QString, value);
    QFETCH(int, expected);
    IniFile ini;
    ini.parse("[A]\nN=" + value + "\n");
    // 77 matches no valid row's result, so any row expecting 77 proves the parse was rejected.
    QCOMPARE(ini.readInteger("A", "N", 77), expected);
    // An unreadable value gives the default for booleans too.
    QCOMPARE(ini.readBool("A", "N", false), expected != 77 && expected != 0);
}

// Writing to an existing key, whatever its case, replaces that line where it stands and takes the
// key's spelling from the write. A new key goes after the last key of its section, ahead of the
// blank line. A new section is added at the end.
void TstIniFile::writeKeepsForeignLinesAndReplacesInPlace()
{
    IniFile ini;
    ini.parse("; made by hand\n[Window]\nLeft=1\nOther=keep\n\n[Mine]\nx=y\n");
    ini.writeInteger("window", "LEFT", 99);
    ini.writeInteger("Window", "Top", 7);
    ini.writeBool("New", "Flag", true);
    const QString out = ini.serialize();
    // Every line comes out with CR LF endings, including the hand-written comment and the blank
    // line that was read with a bare LF.
    QCOMPARE(out, QString("; made by hand\r\n[Window]\r\nLEFT=99\r\nOther=keep\r\nTop=7\r\n\r\n"
                          "[Mine]\r\nx=y\r\n[New]\r\nFlag=1\r\n"));
    IniFile again;
    again.parse(out);
    QCOMPARE(again.readInteger("Window", "Left", 0), 99);
    QCOMPARE(again.readString("Mine", "x", ""), QString("y"));
}

void TstIniFile::writesCrLfAndAtomically()
{
    TestEnv env;
    const QString path = env.root() + "/Quernal.ini";
    // The file starts with LF line ends, so the later byte comparison shows that save rewrites
    // them as CR LF.
    TestEnv::writeFile(path, "[A]\nK=old\n");
    IniFile ini;
    QVERIFY(ini.load(path));
    ini.writeString("A", "K", "新しい");
    QVERIFY(ini.save(path));
    // The comparison is of raw bytes, so it checks both the line ends and how the Japanese text is
    // encoded.
    QCOMPARE(TestEnv::readFile(path), QByteArray("[A]\r\nK=新しい\r\n"));
    // No temporary file is left beside it.
    QCOMPARE(QDir(env.root()).entryList(QDir::Files), QStringList{"Quernal.ini"});
    // A folder that cannot take the file makes save fail, not crash.
    QVERIFY(!ini.save(env.root() + "/missing/dir/Quernal.ini"));
    // A file that does not exist makes load return false.
    QVERIFY(!IniFile().load(env.root() + "/nothing.ini"));
}

// load must turn the Shift_JIS bytes into the same QString that parsing the Japanese text directly
// would give.
void TstIniFile::readsShiftJisFileFromWindows()
{
    TestEnv env;
    const QString path = env.root() + "/sjis.ini";
    // "[Connection]\r\nFromName=山田\r\n" in Shift_JIS
    TestEnv::writeFile(path, QByteArray("[Connection]\r\nFromName=\x8E\x52\x93\x63\r\n"));
    IniFile ini;
    QVERIFY(ini.load(path));
    QCOMPARE(ini.readString("Connection", "FromName", ""), QString("山田"));
}

// A value that could change the file's structure, or would read back differently, is written in
// the escaped "%%" form, with each unsafe character turned into percent-encoded UTF-8 bytes. Any
// other value is written as it stands.
void TstIniFile::everyValueStaysOnItsLine_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("line");   // the key's line as written
    // If the CR LF were written as is, it would end the K line and start a [MailDB] section with
    // its own DBPath. The test then checks that DBPath still reads /good.
    QTest::newRow("CR LF with a section and key") << "Hello\r\n[MailDB]\r\nDBPath=/evil"
                                               << "K=%%Hello%0D%0A[MailDB]%0D%0ADBPath=/evil";
    QTest::newRow("lone LF and CR") << "a\nb\rc" << "K=%%a%0Ab%0Dc";
    // Non-ASCII control and separator characters are encoded as their UTF-8 bytes: QChar(0x85)
    // becomes %C2%85 and QChar(0x2028) becomes %E2%80%A8.
    QTest::newRow("other controls") << QString("a\tb") + QChar(0) + "c" + QChar(0x85) + "d" + QChar(0x2028)
                                    << "K=%%a%09b%00c%C2%85d%E2%80%A8";
    // Reading trims blanks at the ends of a value, so these are escaped to survive. The blank
    // inside the value stays as it is.
    QTest::newRow("blanks at the ends") << " a b " << "K=%%%20a b%20";
    QTest::newRow("ideographic blank at the end") << "件名　" << "K=%%件名%E3%80%80";
    // Reading drops enclosing quotes, so the quotes are escaped as %22.
    QTest::newRow("enclosing quotes") << "\"q\"" << "K=%%%22q%22";
    // A value that itself starts with "%%" would be read as escaped text, so it is escaped in turn
    // and each of its percent signs becomes %25.
    QTest::newRow("the mark itself") << "%%x 5%" << "K=%%%25%25x 5%25";
    QTest::newRow("plain text as it stands") << "C:\\Users\\a 100% \"x\" 山田" << "K=C:\\Users\\a 100% \"x\" 山田";
}

// The test writes a value next to a section it must not disturb, saves to disk and loads it again.
// It then checks the value round-trips, that the other section is unchanged, and the exact line
// written.
void TstIniFile::everyValueStaysOnItsLine()
{
    QFETCH(QString, value);
    QFETCH(QString, line);
    TestEnv env;
    const QString path = env.root() + "/Quernal.ini";
    IniFile ini;
    ini.parse("[MailDB]\r\nDBPath=/good\r\n[Connection]\r\n");
    ini.writeString("Connection", "K", value);
    QVERIFY(ini.save(path));
    IniFile back;
    QVERIFY(back.load(path));
    QCOMPARE(back.readString("Connection", "K", "<def>"), value);
    QCOMPARE(back.readString("MailDB", "DBPath", "<def>"), QString("/good"));
    // Because serialize must reproduce the whole file, the written value cannot have added any
    // line or section.
    QCOMPARE(back.serialize(), "[MailDB]\r\nDBPath=/good\r\n[Connection]\r\n" + line + "\r\n");
}

QTEST_GUILESS_MAIN(TstIniFile)
#include "tst_inifile.moc"
