// Every mail is found by a word it holds anywhere: an HTML-only body, a PDF,
// an .xlsx cell, a .docx paragraph, an attachment's Japanese file name, a
// file inside a TNEF. The messages are written by Python's email module and
// the documents by python-docx, openpyxl and LibreOffice; they are registered
// by quernal-cli and found by its search and by the window's, each row saying
// where; without the texts, the body search's rows exactly.
#include "MessageList.h"
#include "MessagePageView.h"
#include "ResultListController.h"
#include "SearchCondition.h"
#include "StartUp.h"
#include "StoreFixture.h"
#include "TDm_Ldb.h"
#include "TFrmQuernal.h"
#include "TestEnv.h"
#include "WindowFixture.h"

#include <QAction>
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include "BodyIndexWorker.h"
#include <QtTest>

namespace {
// Directory of the sample documents, handed to the Python script as `D`; the trailing slash lets
// the scripts write `D + 'report.pdf'`.
const QString kData = QStringLiteral(QUERNAL_TEST_DATA "/texts/");

// The QUERNAL_CORPUS environment variable overrides the default location; only its
// `tnef/two-files.tnef` is used here, and `withTnef` records whether it exists.
QString corpus()
{
    return qEnvironmentVariable("QUERNAL_CORPUS", QStringLiteral(QUERNAL_TEST_DATA "/../../../shared/corpus"));
}

// Each entry becomes one message, one data row of the command-line test and one pass of the window
// test, so adding an entry adds a case to all of them.
struct Mail
{
    const char *name;     // the file, and its Message-ID's local part
    const char *word;     // found in this mail alone
    const char *where;    // the found-in marker
    // Runs after the preamble in `writeMail`, so it may use `D` (the documents directory), `T`
    // (the TNEF file) and `a`; it must not write to stdout, which carries the message bytes.
    const char *script;   // Python building `m` (an EmailMessage with its header fields set)
};

// `a(path, name, type)` attaches a file under a name.
const Mail kMails[] = {
    {"html", "瑪瑙色の案内", "HTML",
     "m.set_content('<html><body><p>本日の<b>瑪瑙色の案内</b>です</p></body></html>', subtype='html')"},
    {"pdf", "瑠璃色の報告書", "添付: report.pdf",
     "m.set_content('報告書を添付します。')\na(D + 'report.pdf', 'report.pdf', 'application/pdf')"},
    {"xlsx", "翡翠売上表", "添付: 売上.xlsx",
     "m.set_content('売上の表です。')\n"
     "a(D + 'sample.xlsx', '売上.xlsx', 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet')"},
    {"docx", "蒼穹の設計書", "添付: 設計.docx",
     "m.set_content('設計書をお送りします。')\n"
     "a(D + 'sample.docx', '設計.docx', 'application/vnd.openxmlformats-officedocument.wordprocessingml.document')"},
    {"name", "青嵐支店", "添付: 見積書_青嵐支店.txt",
     "m.set_content('見積書です。')\na(None, '見積書_青嵐支店.txt', 'text/plain', '金額は別紙の通り'.encode())"},
    {"tnef", "Simpson", "添付: AUTHORS",
     "m.set_content('See the attachment.')\na(T, 'winmail.dat', 'application/ms-tnef')"},
    {"plain", "平文だけの本文", "本文", "m.set_content('これは平文だけの本文です。')"},
};

// Builds the message by running python3 with a preamble plus the entry's script and returns its
// serialized bytes. `.arg` fills both `%1` markers, so the Subject and the Message-ID's local part
// both equal the entry's name (for "pdf", the Subject is "pdf"). The script is appended after
// `.arg`, so a `%` inside it is never substituted. The TNEF path is passed even when the file is
// absent; only the "tnef" script opens it.
QByteArray writeMail(const Mail &m, QString *error)
{
    QProcess p;
    p.start("python3",
            {"-c", QStringLiteral("import sys\n"
                                  "from email.message import EmailMessage\n"
                                  "D, T = sys.argv[1], sys.argv[2]\n"
                                  "m = EmailMessage()\n"
                                  "m['From'] = 'Sender <sender@example.jp>'\n"
                                  "m['To'] = 'archive@example.jp'\n"
                                  "m['Subject'] = '%1'\n"
                                  "m['Date'] = 'Thu, 10 Dec 2026 09:00:00 +0900'\n"
                                  "m['Message-ID'] = '<%1@example.jp>'\n"
                                  "def a(path, name, mime, data=None):\n"
                                  "    main, sub = mime.split('/')\n"
                                  "    m.add_attachment(data if data is not None else open(path, 'rb').read(), "
                                  "maintype=main, subtype=sub, filename=name)\n")
                       .arg(QString::fromLatin1(m.name)) +
                 QString::fromUtf8(m.script) + QStringLiteral("\nsys.stdout.buffer.write(bytes(m))\n"),
             kData, corpus() + "/tnef/two-files.tnef"});
    // A timeout after 60 s or a nonzero exit returns an empty array with Python's stderr in
    // `error`. Callers treat empty bytes as failure, which also makes an empty message a failure.
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        *error = QString::fromUtf8(p.readAllStandardError());
        return {};
    }
    return p.readAllStandardOutput();
}
} // namespace

// The slots share one store and rely on Qt running them in declaration order. `initTestCase`
// registers every mail once, and the two search tests read that store. The last two slots add more
// messages: the old ones fall outside the month searched earlier, but the hostile one falls inside
// it, so it must stay after the search tests.
class TstFindEveryMail : public QObject, public WindowFixture
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void foundByTheCommandLine_data();
    void foundByTheCommandLine();
    void foundByTheWindow();
    void messagesStoredBeforeGainTheirTexts();
    void hostileAttachmentsLeaveTheMessageStored();

private:
    QString db;
    // Set once in `initTestCase`; false drops the "tnef" entry from setup and from the window test
    // and skips its command-line row.
    bool withTnef = false;
};

void TstFindEveryMail::initTestCase()
{
    setUpWindowHome();
    withTnef = QFileInfo::exists(corpus() + "/tnef/two-files.tnef");
    if (!withTnef)
        qWarning("%s is absent: the mail with a TNEF is left out", qPrintable(corpus()));
    db = env->root() + "/Mail.fdb";
    // The store is created first and the settings then point at it, so the windows opened later
    // connect to this same file.
    StoreFixture::create(db);
    StoreFixture::pointSettingsAt(env->individual(), db);
    QStringList files;
    for (const Mail &m : kMails) {
        if (!withTnef && QByteArray(m.name) == "tnef")
            continue;
        QString error;
        const QByteArray bytes = writeMail(m, &error);
        // A failure here aborts the whole test case with the script's stderr as the message.
        QVERIFY2(!bytes.isEmpty(), qPrintable(error));
        const QString path = env->root() + "/" + m.name + ".eml";
        QFile f(path);
        // A short write fails the check, so a truncated .eml can never be registered.
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
        files << path;
    }
    // All files go to a single `register` run; a nonzero exit fails setup with both streams shown.
    const TestEnv::CliRun reg = env->runCli(QStringList{"--db", db, "--host", "", "register", "--json"} + files);
    QVERIFY2(reg.code == 0, reg.err + reg.out);
    // The texts are in the index too.
    const TestEnv::CliRun index = env->runCli({"--db", db, "--host", "", "index", "--check"});
    QVERIFY2(index.code == 0, index.err + index.out);
}

void TstFindEveryMail::cleanupTestCase()
{
    tearDownWindowHome();
}

void TstFindEveryMail::foundByTheCommandLine_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("where");
    // A row is made for every entry, including "tnef"; the test itself skips that row when the
    // corpus file is absent.
    for (const Mail &m : kMails)
        QTest::newRow(m.name) << m.name << QString::fromUtf8(m.word) << QString::fromUtf8(m.where);
}

void TstFindEveryMail::foundByTheCommandLine()
{
    QFETCH(QString, name);
    QFETCH(QString, word);
    QFETCH(QString, where);
    if (name == "tnef" && !withTnef)
        QSKIP("the real-world TNEF streams are absent");
    // Returns one string per result row: the Message-ID and, with `--all-text`, a space and the
    // found-in marker (for "html": the id followed by " HTML"). A failed run returns a single
    // "failed: …" row, so the comparison below prints the CLI's stderr instead of an empty list.
    auto search = [&](bool allText) {
        QStringList args{"--db", db, "--host", "", "search", "--from", "2026/12/01", "--to", "2026/12/31",
                         "--body", word, "--json"};
        if (allText)
            args << "--all-text";
        const TestEnv::CliRun r = env->runCli(args);
        QStringList rows;
        if (r.code != 0)
            return QStringList{"failed: " + r.err};
        for (const QJsonValue &v : QJsonDocument::fromJson(r.out).array())
            rows << v.toObject().value("message_id").toString() +
                        (allText ? " " + v.toObject().value("found_in").toString() : QString());
        return rows;
    };
    // Exactly one row proves both that the word is found in its mail and that no other mail holds
    // it.
    QCOMPARE(search(true), QStringList{"<" + name + "@example.jp> " + where});
    // Without the texts: the body's rows alone.
    QCOMPARE(search(false), name == "plain" ? QStringList{"<plain@example.jp>"} : QStringList{});
    // No keyword, nowhere to have matched: no marker.
    const TestEnv::CliRun bySubject = env->runCli({"--db", db, "--host", "", "search", "--from", "2026/12/01", "--to",
                                                   "2026/12/31", "--subject", name, "--all-text"});
    QCOMPARE(bySubject.code, 0);
    // The last line of output must end with the id itself; any marker printed after it would break
    // `endsWith`.
    QCOMPARE(bySubject.out.trimmed().endsWith("<" + name.toUtf8() + "@example.jp>"), true);
}

void TstFindEveryMail::foundByTheWindow()
{
    auto w = newConnectedWindow();
    // Connecting loads the store the settings point at; the searches below run against it.
    w->action("DBConnect")->trigger();
    MessageList &list = w->dataModule()->messageList();
    for (const Mail &m : kMails) {
        if (!withTnef && QByteArray(m.name) == "tnef")
            continue;
        // The mail's word is the only keyword in the list; the dates bound the search to the month
        // the mails are dated in.
        SearchInput in{QDate(2026, 12, 1), QDate(2026, 12, 31), "", "", {QString::fromUtf8(m.word)}, false, true};
        w->resultList().applySearch(in);
        // The model fetches lazily, so all rows are pulled before counting; otherwise `rowCount`
        // could reflect only the first batch.
        while (list.model()->canFetchMore())
            list.model()->fetchMore();
        QCOMPARE(list.rowCount(), 1);
        QCOMPARE(list.model()->record(0).value("MESSAGE_ID").toString(), QString("<%1@example.jp>").arg(m.name));
        // The found-in marker is shown in the model's last column.
        QCOMPARE(list.model()->data(list.model()->index(0, list.model()->columnCount() - 1)).toString(),
                 QString::fromUtf8(m.where));
    }
}

// Messages stored before their texts were derived (another version, another
// program) gain them: by `index` on the command line, and by the window on
// connecting, in the background.
void TstFindEveryMail::messagesStoredBeforeGainTheirTexts()
{
    QString error;
    // `kMails[0]` is the HTML-only mail; its bytes are reused so the old messages can be found
    // only through derived text.
    const QByteArray html = writeMail(kMails[0], &error);
    QVERIFY2(!html.isEmpty(), qPrintable(error));
    {
        TDm_Ldb dm;
        dm.ApplyConnectionSettings("", db);
        QVERIFY(dm.open());
        QSqlDatabase c = dm.database();
        // Stored directly through the fixture, not through `register`, so no text is derived for
        // either message yet.
        for (const char *id : {"<old-cli@example.jp>", "<old-window@example.jp>"})
            QVERIFY(StoreFixture::addMessage(c, id, QDateTime(QDate(2026, 11, 2), QTime(9, 0)), "old", "", html));
    }
    // Returns the found-in marker for `id` from a search over the old messages' month, or an empty
    // string when `id` is not among the rows.
    auto found = [&](const QString &id) {
        const TestEnv::CliRun r = env->runCli({"--db", db, "--host", "", "search", "--from", "2026/11/01", "--to",
                                               "2026/11/30", "--body", "瑪瑙色", "--all-text", "--json"});
        for (const QJsonValue &v : QJsonDocument::fromJson(r.out).array())
            if (v.toObject().value("message_id").toString() == id)
                return v.toObject().value("found_in").toString();
        return QString();
    };
    // Before `index` the HTML body has no text to match, so the message is absent.
    QCOMPARE(found("<old-cli@example.jp>"), QString());
    const TestEnv::CliRun index = env->runCli({"--db", db, "--host", "", "index", "--json"});
    QVERIFY2(index.code == 0, index.err);
    // Two messages gain text, old-cli and old-window; old-later does not exist yet.
    QCOMPARE(QJsonDocument::fromJson(index.out).object().value("textsDerived").toInt(), 2);
    QCOMPARE(found("<old-cli@example.jp>"), QString("HTML"));

    // The window: a message stored without texts after the command line's run.
    {
        TDm_Ldb dm;
        dm.ApplyConnectionSettings("", db);
        QVERIFY(dm.open());
        QSqlDatabase c = dm.database();
        // Added after the command-line `index` run, so only the window's background work can give
        // this message its texts.
        QVERIFY(StoreFixture::addMessage(c, "<old-later@example.jp>", QDateTime(QDate(2026, 11, 3), QTime(9, 0)),
                                         "old", "", html));
    }
    auto w = newConnectedWindow();
    // Both signals are spied on before connecting, so a worker that finishes at once is still
    // counted.
    QSignalSpy texts(&w->resultList().bodyIndexWorker(), &BodyIndexWorker::textsFinished);
    QSignalSpy indexDone(&w->resultList().bodyIndexWorker(), &BodyIndexWorker::finished);
    w->action("DBConnect")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!w->resultList().bodyIndexWorker().running(), 60000);
    // The two counts must add up to exactly 1: one of the two signals fires, and only once.
    QTRY_COMPARE(texts.size() + indexDone.size(), 1);
    w.reset();   // the command line may open the store again
    // The command line now finds the message that only the window could have processed.
    QCOMPARE(found("<old-later@example.jp>"), QString("HTML"));
}

// A ZIP bomb under an Office name and a PDF whose page tree loops end at
// their limits: the message is stored and found by its body, and the
// summary names the parts whose text was not read.
void TstFindEveryMail::hostileAttachmentsLeaveTheMessageStored()
{
    QProcess p;
    // Builds a deflated ZIP whose `word/document.xml` is `300 << 20` = 314,572,800 bytes of
    // spaces, and a PDF whose Pages object lists itself as its own kid. The message file is
    // written to the path given as its argument.
    p.start("python3", {"-c", "import sys, io, zipfile\n"
                              "from email.message import EmailMessage\n"
                              "z = io.BytesIO()\n"
                              "with zipfile.ZipFile(z, 'w', zipfile.ZIP_DEFLATED) as f:\n"
                              "    f.writestr('[Content_Types].xml', '<Types/>')\n"
                              "    f.writestr('word/document.xml', b'<w:document>' + b' ' * (300 << 20) + b'</w:document>')\n"
                              "pdf = (b'%PDF-1.4\\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\\n'\n"
                              "       b'2 0 obj << /Type /Pages /Kids [2 0 R] /Count 1 >> endobj\\n'\n"
                              "       b'trailer << /Root 1 0 R >>\\n%%EOF\\n')\n"
                              "m = EmailMessage()\n"
                              "m['From'] = 'a@example.jp'\n"
                              "m['To'] = 'b@example.jp'\n"
                              "m['Subject'] = 'hostile'\n"
                              "m['Date'] = 'Fri, 11 Dec 2026 09:00:00 +0900'\n"
                              "m['Message-ID'] = '<hostile@example.jp>'\n"
                              "m.set_content('危険な添付の本文')\n"
                              "m.add_attachment(z.getvalue(), maintype='application', subtype='octet-stream', filename='bomb.docx')\n"
                              "m.add_attachment(pdf, maintype='application', subtype='pdf', filename='loop.pdf')\n"
                              "open(sys.argv[1], 'wb').write(bytes(m))\n",
                        env->root() + "/hostile.eml"});
    // Two minutes, because Python must compress the 300 MiB entry.
    QVERIFY(p.waitForFinished(120000) && p.exitCode() == 0);
    const TestEnv::CliRun reg =
        env->runCli({"--db", db, "--host", "", "register", env->root() + "/hostile.eml"}, 120000);
    QVERIFY2(reg.code == 0, reg.err + reg.out);
    QVERIFY2(reg.out.contains("1 registered"), reg.out);
    // The summary must list the unread parts, and `bomb.docx` must be among them.
    QVERIFY2(reg.out.contains("texts not read: ") && reg.out.contains("bomb.docx"), reg.out);
    const TestEnv::CliRun found = env->runCli({"--db", db, "--host", "", "search", "--from", "2026/12/11", "--to",
                                               "2026/12/11", "--body", "危険な添付", "--all-text"});
    // In the plain (non-JSON) output, two spaces separate the id from the bracketed marker; the
    // body marker shows the message was found through its body.
    QVERIFY2(found.out.contains("<hostile@example.jp>  [本文]"), found.out + found.err);
}

int main(int argc, char **argv)
{
    PrepareWebEngine();
    QApplication app(argc, argv);
    TstFindEveryMail t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_findeverymail.moc"
