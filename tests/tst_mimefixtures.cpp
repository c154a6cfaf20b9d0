// quernal-cli show --json over message files whose expected output was
// derived by hand from the display rules (tests/data/mime/README.md).
#include "TestEnv.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

class TstMimeFixtures : public QObject
{
    Q_OBJECT
private slots:
    void showJson_data();
    void showJson();
    void unreadableFile();
};

// Adds one row for each .eml file in the mime data folder, in name order, and tags each row with
// the file name.
void TstMimeFixtures::showJson_data()
{
    QTest::addColumn<QString>("eml");
    const QDir dir(QString(QUERNAL_TEST_DATA) + "/mime");
    const QStringList files = dir.entryList({"*.eml"}, QDir::Files, QDir::Name);
    // At least ten files are required, so a missing or emptied folder fails instead of running no
    // rows.
    QVERIFY(files.size() >= 10);
    for (const QString &f : files)
        QTest::newRow(qPrintable(f)) << dir.filePath(f);
}

void TstMimeFixtures::showJson()
{
    QFETCH(QString, eml);
    TestEnv env;
    QStringList args;
    // Fixtures named for account lookup need accounts in the settings. A Quernal.ini with
    // MailAccount1 and MailAccount2 is written, and its folder is passed with --settings before
    // the command.
    if (eml.contains("account-lookup")) {
        const QString folder = env.root() + "/settings";
        TestEnv::writeFile(folder + "/Quernal.ini",
                           QString("[Condition]\r\nMailAccount1=Office <t.yamada@corp.example.co.jp>\r\n"
                                   "MailAccount2=山田 太郎 <taro@example.jp>\r\n")
                               .toUtf8());
        args << "--settings" << folder;
    }
    args << "show" << eml << "--json";
    TestEnv::CliOptions o;
    // The time zone is fixed so that dates in the output match the hand-derived expectations
    // whatever the machine's own zone.
    o.environment << "TZ=Asia/Tokyo";
    TestEnv::CliProcess p(env, o);
    p.start(args);
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 0);
    QJsonParseError err;
    const QJsonObject got = QJsonDocument::fromJson(p.readAllStandardOutput(), &err).object();
    QCOMPARE(err.error, QJsonParseError::NoError);
    // The expected output sits beside the message, with .json in place of .eml.
    QFile f(eml.chopped(4) + ".json");
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QJsonObject expected = QJsonDocument::fromJson(f.readAll()).object();
    // The key sets are compared first and then each value, so a failure names the one key that
    // differs and prints both values as compact JSON.
    QCOMPARE(got.keys(), expected.keys());
    for (const QString &k : expected.keys())
        QVERIFY2(got.value(k) == expected.value(k),
                 qPrintable(k + ": got " + QJsonDocument(QJsonObject{{k, got.value(k)}}).toJson(QJsonDocument::Compact) +
                            " expected " +
                            QJsonDocument(QJsonObject{{k, expected.value(k)}}).toJson(QJsonDocument::Compact)));
}

void TstMimeFixtures::unreadableFile()
{
    TestEnv env;
    TestEnv::CliProcess p(env);
    p.start({"show", env.root() + "/missing.eml", "--json"});
    QVERIFY(p.waitForFinished(30000));
    // A file that does not exist ends the command with exit code 1.
    QCOMPARE(p.exitCode(), 1);
}

QTEST_GUILESS_MAIN(TstMimeFixtures)
#include "tst_mimefixtures.moc"
