// Names of mail files as the file system holds them: bytes that are not
// UTF-8 (Shift_JIS from Windows) decoded for showing, control characters
// escaped wherever a name is printed, and quernal-cli register finding,
// storing and printing such files in a folder and a Maildir, or named on
// its command line.
#include "NameText.h"
#include "StoreFixture.h"
#include "TestEnv.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QtTest>

#include <unistd.h>

namespace {
using Run = TestEnv::CliRun;
} // namespace

class TstMailboxNames : public QObject
{
    Q_OBJECT
private slots:
    void namesAsShown_data();
    void namesAsShown();
    void namesThatAreNotUtf8();
};

void TstMailboxNames::namesAsShown_data()
{
    QTest::addColumn<QByteArray>("native");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("printed");
    QTest::newRow("UTF-8") << QByteArray("見積書.eml") << "見積書.eml" << "見積書.eml";
    QTest::newRow("Shift_JIS") << QByteArray("\x8C\xA9\x90\xCF\x8F\x91.eml") << "見積書.eml" << "見積書.eml";
    QTest::newRow("neither") << QByteArray("\xFF\xFE.eml") << "\\xFF\\xFE.eml" << "\\xFF\\xFE.eml";
    QTest::newRow("UTF-8 with a stray byte") << QByteArray("caf\xC3\xA9\xFF") << "café\\xFF" << "café\\xFF";
    QTest::newRow("each part of a path its own")
        << QByteArray("/home/見積/\x8C\xA9\x90\xCF\x8F\x91") << "/home/見積/見積書" << "/home/見積/見積書";
    QTest::newRow("line breaks and a tab") << QByteArray("a\nb\r\tc") << "a\nb\r\tc" << "a\\nb\\r\\tc";
    QTest::newRow("a terminal's escape and DEL") << QByteArray("x\x1B[2J\x7F") << "x\x1B[2J\x7F" << "x\\x1B[2J\\x7F";
    const QByteArray controls = "a\xC2\x85" "b\xE2\x80\xA8" "c\xE2\x80\xAE" "d";
    QTest::newRow("C1 control, line separator, right-to-left override")
        << controls << QString::fromUtf8(controls) << "a\\u0085b\\u2028c\\u202Ed";
}

// A name's bytes shown as text, and printed on one line without anything a
// terminal would act on.
void TstMailboxNames::namesAsShown()
{
    QFETCH(QByteArray, native);
    QFETCH(QString, shown);
    QFETCH(QString, printed);
    QCOMPARE(NameText::fromNativePath(native), shown);
    QCOMPARE(NameText::printable(shown), printed);
    QCOMPARE(NameText::roundTrips(native, shown), QString::fromUtf8(native).toUtf8() == native);
}

// A folder copied from Windows holds names in Shift_JIS (CP932), which are
// no UTF-8: they are found in a folder and in a Maildir's new/, stored with
// their bytes under the name decoded, and printed so. A name that decodes
// as nothing is shown escaped; a line break or a terminal escape in a name
// never reaches the output as such.
void TstMailboxNames::namesThatAreNotUtf8()
{
    if (!QFileInfo::exists("/usr/bin/python3") || QStandardPaths::findExecutable("iconv").isEmpty())
        QSKIP("python3 and iconv are needed to make the names");
    TestEnv env;
    const QString db = env.root() + "/m.fdb";
    StoreFixture::create(db);
    const QString in = env.root() + "/in";
    for (const char *d : {"/box/cur", "/box/new", "/box/tmp"})
        QDir().mkpath(in + d);
    TestEnv::CliOptions o;
    o.input = QString("見積書.eml\n1700000009.見積.host\n").toUtf8();
    const TestEnv::CliRun sjis = TestEnv::runProgram("iconv", {"-f", "UTF-8", "-t", "CP932"}, o);
    QVERIFY2(sjis.code == 0, sjis.err.constData());
    const QList<QByteArray> names = sjis.out.split('\n');
    QVERIFY(names.size() >= 2 && names[0] != QByteArray("見積書.eml"));   // no UTF-8
    // Python writes the files by the names' bytes, one message each.
    const QList<QPair<QByteArray, QByteArray>> made{{names[0], "見積書.eml"},
                                                    {"box/new/" + names[1], "1700000009.見積.host.eml"},
                                                    {"\xFF\xFE.eml", "\\xFF\\xFE.eml"},
                                                    {"two\nlines\x1B[2J.eml", "two\nlines\x1B[2J.eml"}};
    QStringList args{"-c",
                     "import os, sys\n"
                     "root = os.fsencode(sys.argv[1])\n"
                     "for i, h in enumerate(sys.argv[2:]):\n"
                     "    with open(os.path.join(root, bytes.fromhex(h)), 'wb') as f:\n"
                     "        f.write(b'Message-ID: <n%d@example.jp>\\nDate: Thu, 10 Dec 2026 09:00:0%d +0900\\n'\n"
                     "                b'From: a@example.jp\\nSubject: name %d\\n\\nbody %d\\n' % (i, i, i, i))\n",
                     in};
    for (const auto &[raw, shown] : made)
        args << QString::fromLatin1(raw.toHex());
    // Qt cannot remove what it cannot name: these go by their bytes.
    const auto removeMade = qScopeGuard([&] {
        for (const auto &[raw, shown] : made)
            ::unlink((QFile::encodeName(in) + '/' + raw).constData());
    });
    const TestEnv::CliRun py = TestEnv::runProgram("/usr/bin/python3", args);
    QVERIFY2(py.code == 0, py.err.constData());

    Run r = env.runCli({"--db", db, "--host", "", "register", in});
    QVERIFY2(r.code == 0, r.out + r.err);
    QVERIFY2(r.out.contains("\n4 registered, 0 replaced, 0 skipped, 0 failed"), r.out.constData());
    QVERIFY2(r.out.contains(("registered " + in + "/見積書.eml\n").toUtf8()), r.out.constData());
    QVERIFY2(r.out.contains(("registered " + in + "/box/new/1700000009.見積.host\n").toUtf8()), r.out.constData());
    QVERIFY2(r.out.contains(("registered " + in + "/\\xFF\\xFE.eml\n").toUtf8()), r.out.constData());
    QVERIFY2(r.out.contains(("registered " + in + "/two\\nlines\\x1B[2J.eml\n").toUtf8()), r.out.constData());
    QVERIFY(!r.out.contains('\x1B'));
    int rows = 0;
    QMap<QString, QByteArray> files;
    StoreFixture::digest(db, &rows, &files);
    QCOMPARE(rows, 4);
    for (int i = 0; i < made.size(); ++i)
        QVERIFY2(files.value(QString::fromUtf8(made[i].second)).endsWith("body " + QByteArray::number(i) + "\n"),
                 made[i].second.constData());

    // As JSON the names are JSON's strings: the line break escaped by JSON.
    r = env.runCli({"--db", db, "--host", "", "register", "--json", in});
    QVERIFY2(r.code == 0, r.out + r.err);
    QJsonParseError error;
    const QJsonObject doc = QJsonDocument::fromJson(r.out, &error).object();
    QVERIFY2(error.error == QJsonParseError::NoError, r.out.constData());
    QCOMPARE(doc["unchanged"].toInt(), 4);

    // Named on the command line by their bytes, as a shell passes them.
    const QString db2 = env.root() + "/direct.fdb";
    StoreFixture::create(db2);
    TestEnv::CliOptions direct;
    direct.environment = env.environmentWithTemp();
    const TestEnv::CliRun byBytes = TestEnv::runProgram(
        "/usr/bin/python3",
        {"-c",
         "import subprocess, sys\n"
         "sys.exit(subprocess.run(sys.argv[1:7] + [bytes.fromhex(h) for h in sys.argv[7:]]).returncode)\n",
         TestEnv::cliPath(), "--db", db2, "--host", "", "register",
         QString::fromLatin1((QFile::encodeName(in) + '/' + made[0].first).toHex()),
         QString::fromLatin1((QFile::encodeName(in) + '/' + made[1].first).toHex())},
        direct);
    QVERIFY2(byBytes.code == 0, byBytes.out + byBytes.err);
    QVERIFY2(byBytes.out.contains(("registered " + in + "/見積書.eml\n").toUtf8()), byBytes.out.constData());
    QVERIFY2(byBytes.out.contains("\n2 registered, 0 replaced, 0 skipped, 0 failed"), byBytes.out.constData());
}

QTEST_GUILESS_MAIN(TstMailboxNames)
#include "tst_mailboxnames.moc"
