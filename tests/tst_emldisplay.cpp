// Showing a message: which body wins, the attachment list and its rules,
// the zoom default, and input that is broken or hostile.
#include "EmlDisplay.h"
#include "GpgRunner.h"
#include "MessageBuilder.h"
#include "MimeReader.h"
#include "ParameterTable.h"
#include "RecordedView.h"
#include "ScriptedPrompt.h"
#include "TestEnv.h"

#include <QtTest>

using namespace MessageBuilder;

// Qt Test case that drives EmlDisplay against messages written to disk. init gives each case a
// fresh TestEnv, ScriptedPrompt, RecordedView and ParameterTable. The MimeReader, the GnuPG runner
// and terminateState are members that persist across cases, so cleanup has to clear the reader.
class TstEmlDisplay : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void bodies_data();
    void bodies();
    void attachments();
    void tnefRunsTheUnpackAtOnce();
    void zoomDefault();
    void storedMessageModeLeavesRegisterAlone();
    void unloadableFileGivesEmptyDisplaySilently();
    void hostileInput_data();
    void hostileInput();

private:
    EmlDisplay::Result show(const QByteArray &message);
    std::unique_ptr<TestEnv> env;
    // Installed as the global prompt in init, so any dialog the display raises is recorded in
    // prompt.shown and does not wait for a user; "nothing was asked" means this list is empty.
    ScriptedPrompt prompt;
    std::unique_ptr<RecordedView> shown;   // fresh for each case
    ParameterTable params;
    // Each show call fills it. Index 0 is the message's first part, so in attachments() index 1 is
    // the PDF and index 5 is the enclosed message.
    MimeReader reader;
    bool terminateState = true;
    GpgRunner gpg;
};

void TstEmlDisplay::init()
{
    env = std::make_unique<TestEnv>();
    // Assigning a fresh ScriptedPrompt drops the answers and records of the previous case, while
    // the installed address stays that of this member.
    prompt = ScriptedPrompt();
    Prompt::install(&prompt);
    shown = std::make_unique<RecordedView>();
    params = ParameterTable();
}

void TstEmlDisplay::cleanup()
{
    Prompt::install(nullptr);
    reader.clear();
    env.reset();
}

// Every call overwrites the same m.eml and builds a new EmlDisplay over the current view, params
// and reader. A setting one show writes, such as ZOOM, is therefore seen by the next show in the
// same case.
EmlDisplay::Result TstEmlDisplay::show(const QByteArray &message)
{
    const QString path = env->root() + "/m.eml";
    TestEnv::writeFile(path, message);
    EmlDisplay d(*shown, {&params, env->root(), &terminateState, &gpg});
    return d.show(path, reader);
}

// Among several text/plain parts the last one wins. In multipart/alternative the HTML part is
// shown wherever it stands, but mDatType follows the order: 2 when HTML comes after the plain
// part, 1 when it comes before. The editor keeps the plain text in both cases.
void TstEmlDisplay::bodies_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<int>("dtype");
    QTest::addColumn<QString>("editor");
    QTest::addColumn<bool>("html");
    const QByteArray plain1 = part("text/plain; charset=utf-8", "first\r\n");
    const QByteArray plain2 = part("text/plain; charset=iso-2022-jp", "\x1b$B#2HVL\\\x1b(B\r\n");
    const QByteArray html = part("text/html; charset=utf-8", "<p>h</p>\r\n");
    QTest::newRow("two text/plain parts: second wins") << multipart("mixed", {plain1, plain2}, "b1") << 1 << "２番目" << false;
    QTest::newRow("alternative, HTML last") << multipart("alternative", {plain1, html}, "b2") << 2 << "first" << true;
    QTest::newRow("alternative, HTML first") << multipart("alternative", {html, plain1}, "b3") << 1 << "first" << true;
    QTest::newRow("single text/html") << QByteArray("Content-Type: text/html\r\n\r\n<b>x</b>\r\n") << 2 << "" << true;
    // The trailing "=" is a soft line break, so "caf=C3=A9 " and "ok" join into one line, and
    // =C3=A9 decodes as UTF-8.
    QTest::newRow("single text/plain, quoted-printable")
        << QByteArray("Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
                      "caf=C3=A9 =\r\nok\r\n")
        << 1 << "café ok" << false;
    QTest::newRow("no Content-Type: plain text") << QByteArray("Subject: x\r\n\r\nhello\r\n") << 1 << "hello" << false;
    // A text/calendar part is neither body nor HTML, so the plain part stays the body with type 1.
    QTest::newRow("calendar part is not a body")
        << multipart("alternative", {plain1, part("text/calendar; method=REQUEST", "BEGIN:VCALENDAR\r\n")}, "b4") << 1
        << "first" << false;
}

void TstEmlDisplay::bodies()
{
    QFETCH(QByteArray, message);
    QFETCH(int, dtype);
    QFETCH(QString, editor);
    QFETCH(bool, html);
    const EmlDisplay::Result r = show(message);
    QVERIFY(r.completed);
    QCOMPARE(r.mDatType, dtype);
    QCOMPARE(shown->editor, editor);
    QCOMPARE(shown->htmlShown, html);
    QCOMPARE(shown->statusText(2), QString("メッセージを表示しました"));
    QVERIFY(shown->enabled.contains("DBUpdate"));
    QVERIFY(prompt.shown.isEmpty());
}

void TstEmlDisplay::attachments()
{
    const QByteArray pdf = part("application/pdf; name=\"a.pdf\"", "JVBERi0xLjQ=\r\n",
                                "Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment\r\n");
    const QByteArray noName = part("application/octet-stream", "AAEC\r\n", "Content-Transfer-Encoding: base64\r\n");
    const QByteArray noExt = part("application/octet-stream; name=\"README\"", "x\r\n");
    const QByteArray textAttached = part("text/plain; charset=utf-8", "note\r\n",
                                         "Content-Disposition: attachment; filename*=UTF-8''%E8%AD%B0%E4%BA%8B.txt\r\n");
    const QByteArray inner = "From: c@x\r\nSubject: inner\r\n\r\ninner body\r\n";
    const QByteArray rfc822 = part("message/rfc822", inner);
    const QByteArray body = part("text/plain", "main\r\n");
    const EmlDisplay::Result r = show(multipart("mixed", {body, pdf, noName, noExt, textAttached, rfc822}, "zz"));
    // Both unnamed parts, the octet-stream and the enclosed message, are listed as "ver.dat", and
    // both entries are kept. A name without an extension is listed as it stands.
    QCOMPARE(shown->attachments, (QStringList{"a.pdf", "ver.dat", "README", "議事.txt", "ver.dat"}));
    // The file name given to an unnamed part stays for saving.
    QCOMPARE(reader.parts()[2].fileName, QString("ver.dat"));
    // content() returns the decoded bytes of the base64 PDF part.
    QCOMPARE(reader.parts()[1].content(), QByteArray("%PDF-1.4"));
    QCOMPARE(reader.parts()[5].contentType, QString("message/rfc822"));
    QVERIFY(reader.parts()[5].content().contains("inner body"));
    // A text part sent as an attachment is not the body.
    QCOMPARE(shown->editor, QString("main"));
    QCOMPARE(r.mDatType, 1);
    QVERIFY(shown->enabled.contains("OpenWithA1"));
    QVERIFY(shown->enabled.contains("OpenWith"));
    const QString out = env->root() + "/saved.pdf";
    QVERIFY(reader.parts()[1].writeTo(out));
    QCOMPARE(TestEnv::readFile(out), QByteArray("%PDF-1.4"));
}

// The TNEF part is unpacked once, during show itself, and tnefFlg marks this. The list still holds
// only the TNEF file's own name.
void TstEmlDisplay::tnefRunsTheUnpackAtOnce()
{
    const QByteArray tnef = part("application/ms-tnef; name=\"winmail.dat\"", "eJ8+IhAA\r\n",
                                 "Content-Transfer-Encoding: base64\r\n");
    const EmlDisplay::Result r = show(multipart("mixed", {part("text/plain", "x\r\n"), tnef}, "t1"));
    QCOMPARE(shown->tnefRuns, 1);
    QVERIFY(r.tnefFlg);
    QCOMPARE(shown->attachments, QStringList{"winmail.dat"});
}

// The first show finds no ZOOM value, so it stores "70" and applies it as the factor 0.7. A stored
// value is read as a percentage, so "125" gives 1.25.
void TstEmlDisplay::zoomDefault()
{
    show(QByteArray("Content-Type: text/html\r\n\r\n<p>x</p>\r\n"));
    QCOMPARE(params.value("ZOOM"), QString("70"));
    QCOMPARE(shown->zoom, 0.7);
    params.setValue("ZOOM", "125");
    show(QByteArray("Content-Type: text/html\r\n\r\n<p>x</p>\r\n"));
    QCOMPARE(shown->zoom, 1.25);
}

void TstEmlDisplay::storedMessageModeLeavesRegisterAlone()
{
    shown->setStoredMessageMode(true);
    show("Subject: s\r\n\r\nb\r\n");
    QVERIFY(!shown->enabled.contains("DBUpdate"));
}

// A missing file leaves every field and list empty, leaves no parts in the reader, gives mDatType
// 0 and raises no dialog. The completed flag is not checked here.
void TstEmlDisplay::unloadableFileGivesEmptyDisplaySilently()
{
    EmlDisplay d(*shown, {&params, env->root(), &terminateState, &gpg});
    const EmlDisplay::Result r = d.show(env->root() + "/none.eml", reader);
    QCOMPARE(shown->fields.messageId, QString());
    QCOMPARE(shown->fields.subject, QString());
    QVERIFY(shown->attachments.isEmpty());
    QVERIFY(reader.parts().isEmpty());
    QCOMPARE(r.mDatType, 0);
    QVERIFY(prompt.shown.isEmpty());
}

void TstEmlDisplay::hostileInput_data()
{
    QTest::addColumn<QByteArray>("message");
    // Built from the inside out: each of the 500 rounds wraps the text so far in a multipart with
    // boundary "d" plus the round. The outermost boundary is therefore d499, and the text/plain
    // part sits 500 levels deep.
    QByteArray deep = part("text/plain", "deepest\r\n");
    for (int i = 0; i < 500; ++i)
        deep = "Content-Type: multipart/mixed; boundary=\"d" + QByteArray::number(i) + "\"\r\n\r\n--d" +
               QByteArray::number(i) + "\r\n" + deep + "\r\n--d" + QByteArray::number(i) + "--\r\n";
    QTest::newRow("500 nested multiparts") << ("Subject: deep\r\n" + deep);
    QTest::newRow("megabyte header") << ("Subject: " + QByteArray(2 * 1024 * 1024, 'x') + "\r\n\r\nb\r\n");
    // Each repetition is 11 bytes including its fold, so 100000 of them make a To header of about
    // 1.1 MB.
    QTest::newRow("megabyte folded To")
        << ("To: " + QByteArray("a <a@x>,\r\n ").repeated(100000) + "z@x\r\n\r\nb\r\n");
    QTest::newRow("unknown charset") << QByteArray("Content-Type: text/plain; charset=x-nonesuch\r\n\r\nabc\r\n");
    QTest::newRow("broken base64")
        << multipart("mixed", {part("text/plain; charset=utf-8", "!!!@@@###\r\n", "Content-Transfer-Encoding: base64\r\n"),
                               part("image/png; name=a.png", "iVBOR@@@==w0KGgo\r\n", "Content-Transfer-Encoding: base64\r\n")},
                     "bb");
    QTest::newRow("boundary never closed")
        << QByteArray("Content-Type: multipart/mixed; boundary=q\r\n\r\n--q\r\nContent-Type: text/plain\r\n\r\nopen");
    QTest::newRow("binary garbage") << QByteArray(4096, '\xff');
    QTest::newRow("empty file") << QByteArray();
}

// For each of these inputs only two things are required: the display completes and nothing is
// asked.
void TstEmlDisplay::hostileInput()
{
    QFETCH(QByteArray, message);
    const EmlDisplay::Result r = show(message);
    QVERIFY(r.completed);
    QVERIFY(prompt.shown.isEmpty());
}

QTEST_GUILESS_MAIN(TstEmlDisplay)
#include "tst_emldisplay.moc"
