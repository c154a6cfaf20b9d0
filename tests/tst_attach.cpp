// Attachments: safe names, saving and opening from the lists, the opener's wait.
#include "MessageBuilder.h"
#include "OpenAndWait.h"
#include "SafeName.h"
#include "ScriptedPrompt.h"
#include "StartUp.h"
#include "TFrmQuernal.h"
#include "MessagePageView.h"
#include "WindowParts.h"
#include "TestEnv.h"
#include "WindowFixture.h"

#include <QAction>
#include <QApplication>
#include <QDirIterator>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTreeWidget>
#include <QtTest>

using namespace MessageBuilder;

// Exercises attachment handling: SafeFileName, SafePathIn and NumberedFileName as pure functions,
// the extract command of the command-line tool, saving and opening entries of the two attachment
// lists in a real window, and OpenAndWait's wait for an opener program. Each test row starts from
// a fresh home with a folder (init) and ends with it removed (cleanup). Window tests build a
// message and show it with shown(), pick an entry with select() or a hand-made item, then call the
// action. File dialogs are answered by paths queued on the scripted prompt beforehand, and the
// texts the prompt recorded are compared afterwards.
class TstAttach : public QObject, public WindowFixture
{
    Q_OBJECT
private slots:
    // Runs before each test function and each of its data rows, so every row starts from a new
    // home that has a folder.
    void init();
    // Removes that home after each row, so files one row wrote never reach the next.
    void cleanup();
    // Rows mix path escapes with both separators, dot names, the empty name, control characters, a
    // reserved device name, an over-long name of three-byte UTF-8 characters, and one readable
    // name that must come through unchanged.
    void hostileNames_data();
    void hostileNames();
    void numberedNames_data();
    void numberedNames();
    void extractKeepsEverythingInside();
    void saveFromFirstList();
    void openingRefusals_data();
    void openingRefusals();
    void doubleClickOnEncryptedGoesToDecryption();
    void saveFromSecondListOverExisting();
    void openAndWait();

private:
    std::unique_ptr<TFrmQuernal> shown(const QByteArray &message);
    void select(QTreeWidget *list, const QString &caption);
};

void TstAttach::init()
{
    setUpWindowHome(Home::WithFolder);
}

void TstAttach::cleanup()
{
    tearDownWindowHome();
}

void TstAttach::hostileNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("parent dirs") << "../../x";
    QTest::newRow("absolute") << "/etc/passwd";
    QTest::newRow("backslash") << "..\\..\\win.ini";
    QTest::newRow("dot dot") << "..";
    QTest::newRow("dot") << ".";
    QTest::newRow("empty") << "";
    QTest::newRow("NUL") << QString("a") + QChar(0) + "b.txt";
    QTest::newRow("newlines") << "a\nb\r.txt";
    QTest::newRow("reserved device") << "CON.txt";
    QTest::newRow("300 characters") << QString(300, QChar(u'長')) + ".pdf";
    QTest::newRow("ordinary Japanese") << "見積書 (2026年).xlsx";
}

// Checks the rules every cleaned name keeps whatever the input, then that SafePathIn resolves
// inside the given folder and that writing there adds exactly one file.
void TstAttach::hostileNames()
{
    QFETCH(QString, name);
    const QString safe = SafeFileName(name);
    QVERIFY(!safe.isEmpty());
    QVERIFY(!safe.contains('/'));
    QVERIFY(!safe.contains('\\'));
    QVERIFY(safe != "." && safe != "..");
    // Covers the NUL and newline rows: no code point below 0x20 may remain.
    for (QChar c : safe)
        QVERIFY(c.unicode() >= 0x20);
    // The limit counts UTF-8 bytes, not characters: the 300-character row starts at 900 bytes plus
    // the extension.
    QVERIFY(safe.toUtf8().size() <= 200);
    const QString folder = env->root() + "/box";
    QDir().mkpath(folder);
    const QString path = SafePathIn(folder, name);
    // The parent equals the folder only if no parent step, absolute path or separator got through
    // into the name.
    QCOMPARE(QFileInfo(path).absolutePath(), folder);
    TestEnv::writeFile(path, "x");
    // Hidden is included so a name that ends up starting with a dot still counts; the count of one
    // relies on init giving each row a new root.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 1);
    if (name == "見積書 (2026年).xlsx")
        QCOMPARE(safe, name);  // a readable name stays as it was
    // Cutting for length must keep the extension.
    if (name.startsWith(QString(300, QChar(u'長'))))
        QVERIFY(safe.endsWith(".pdf"));
}

// The long rows show the cut: 196 x plus ".eml" is 200 bytes and " (2)" adds 4, so the stem loses
// 4; 100 three-byte characters plus ".pdf" is 304 bytes, " (12)" and ".pdf" need 9, leaving 191
// bytes, so 63 whole characters (189 bytes) remain; 60 four-byte emoji leave 192 bytes after "
// (7)" and ".txt", exactly 48 of them, with no surrogate pair split.
void TstAttach::numberedNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("expected");
    QTest::newRow("short") << "scan.pdf" << 2 << " (%1)" << "scan (2).pdf";
    QTest::newRow("no extension") << "README" << 3 << " (%1)" << "README (3)";
    // A name that is all extension counts as having none, so the number goes at the end.
    QTest::newRow("all extension") << ".profile" << 2 << " (%1)" << ".profile (2)";
    // The pattern goes before the extension exactly as given, here with no blank or brackets.
    QTest::newRow("TNEF style") << "scan.pdf" << 1 << "%1" << "scan1.pdf";
    QTest::newRow("200 bytes, cut for the number") << QString(196, QChar('x')) + ".eml" << 2 << " (%1)"
                                                   << QString(192, QChar('x')) + " (2).eml";
    QTest::newRow("304 bytes of three-byte characters") << QString(100, QChar(u'長')) + ".pdf" << 12 << " (%1)"
                                                        << QString(63, QChar(u'長')) + " (12).pdf";
    QTest::newRow("four-byte characters stay whole") << QString::fromUtf8("😀").repeated(60) + ".txt" << 7 << " (%1)"
                                                     << QString::fromUtf8("😀").repeated(48) + " (7).txt";
}

// Beyond the exact name, the result must fit 200 bytes, already pass SafeFileName unchanged, and
// differ when the number grows by one.
void TstAttach::numberedNames()
{
    QFETCH(QString, name);
    QFETCH(int, n);
    QFETCH(QString, pattern);
    QFETCH(QString, expected);
    const QString numbered = NumberedFileName(name, n, pattern);
    QCOMPARE(numbered, expected);
    QVERIFY(numbered.toUtf8().size() <= 200);
    QCOMPARE(SafeFileName(numbered), numbered);   // already a safe name
    // Each number gives a name of its own.
    QVERIFY(NumberedFileName(name, n + 1, pattern) != numbered);
}

void TstAttach::extractKeepsEverythingInside()
{
    QList<QByteArray> parts{part("text/plain", "body\r\n")};
    // Each attachment's body is base64 of its index, so file contents "0" to "5" tell which name
    // produced which file; both "same.txt" entries must survive under different names.
    const QStringList names{"../../escape.txt", "/tmp/abs.txt", "a\\\\b.txt", "..", "same.txt", "same.txt"};
    for (int i = 0; i < names.size(); ++i)
        parts << part("application/octet-stream; name=\"" + names[i].toUtf8() + "\"",
                      QByteArray::number(i).toBase64() + "\r\n", "Content-Transfer-Encoding: base64\r\n");
    const QString eml = env->root() + "/hostile.eml";
    TestEnv::writeFile(eml, multipart("mixed", parts, "h"));
    // Two levels below root, so a name climbing out one or two levels still lands inside root,
    // where the directory walk below finds it.
    const QString out = env->root() + "/deep/out";
    TestEnv::CliProcess p(*env);
    p.start({"extract", eml, out});
    // Waits up to 30 seconds for the command-line process.
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 0);
    // Every attachment, byte for byte, inside the folder; nothing beside it.
    QStringList contents;
    // Walks all of root, hidden files and subfolders included; only the source message may lie
    // outside out.
    QDirIterator it(env->root(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        if (f == eml)
            continue;
        QVERIFY2(f.startsWith(out + "/"), qPrintable(f));
        contents << QString::fromLatin1(TestEnv::readFile(f));
    }
    contents.sort();
    QCOMPARE(contents, (QStringList{"0", "1", "2", "3", "4", "5"}));
    // The absolute name points outside root, so it is checked on its own: such a file may already
    // exist but must not have changed in the last minute.
    QVERIFY(!QFileInfo::exists("/tmp/abs.txt") || QFileInfo("/tmp/abs.txt").lastModified() < QDateTime::currentDateTime().addSecs(-60));
}

// Writes the message to in/m.eml under the test root and shows it in a new window; the caller owns
// the window the test then drives.
std::unique_ptr<TFrmQuernal> TstAttach::shown(const QByteArray &message)
{
    auto w = newWindow();
    const QString path = env->root() + "/in/m.eml";
    TestEnv::writeFile(path, message);
    w->intake().ShowEmlMessage(path);
    return w;
}

// Makes the first top-level entry whose first column equals caption both the current item and
// selected.
void TstAttach::select(QTreeWidget *list, const QString &caption)
{
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        if (list->topLevelItem(i)->text(0) == caption) {
            list->setCurrentItem(list->topLevelItem(i));
            list->topLevelItem(i)->setSelected(true);
            return;
        }
    }
    // QFAIL returns from this helper only; the calling test records the failure and carries on.
    QFAIL(qPrintable("no entry " + caption));
}

void TstAttach::saveFromFirstList()
{
    auto w = shown(multipart("mixed", {part("text/plain", "b\r\n"),
                                       part("application/pdf; name=\"a.pdf\"", "JVBERi0=\r\n",
                                            "Content-Transfer-Encoding: base64\r\n"),
                                       part("application/octet-stream", "c2Vjb25k\r\n",
                                            "Content-Transfer-Encoding: base64\r\nContent-Description: PGP/MIME version identification\r\n")},
                               "s"));
    w->messagePage().messagePages->setCurrentWidget(w->messagePage().firstAttachmentsPage);
    select(w->messagePage().firstAttachmentList, "a.pdf");
    const QString target = env->root() + "/saved.pdf";
    // The scripted prompt answers the next file dialog with this path, so it is queued before the
    // action that opens the dialog.
    prompt.fileAnswers.enqueue({target});
    w->attachments().SavetoDiskExecute();
    // The expected bytes are the named part's base64 body after decoding.
    QCOMPARE(TestEnv::readFile(target), QByteArray("%PDF-"));
    // A part found by its description + ".dat", after the name rule.
    auto *item = new QTreeWidgetItem(w->messagePage().firstAttachmentList, {"PGP_MIME version identification.dat"});
    w->messagePage().firstAttachmentList->setCurrentItem(item);
    item->setSelected(true);
    const QString second = env->root() + "/desc.dat";
    prompt.fileAnswers.enqueue({second});
    w->attachments().SavetoDiskExecute();
    QCOMPARE(TestEnv::readFile(second), QByteArray("second"));
    // Cancelled dialog: nothing written.
    w->attachments().saveFirstListEntry();
    QCOMPARE(prompt.unexpected, 1);
}

void TstAttach::openingRefusals_data()
{
    QTest::addColumn<QString>("caption");
    // The version-identification caption and the .pgp, .gpg and .asc extensions are refused in any
    // letter case.
    for (const char *c : {"PGP_MIME version identification.dat", "x.PGP", "x.gpg", "report.ASC", "r.Asc"})
        QTest::newRow(c) << QString(c);
}

void TstAttach::openingRefusals()
{
    QFETCH(QString, caption);
    auto w = shown("Subject: s\r\n\r\nb\r\n");
    // An opener that would succeed if reached, so a refusal can only come from the caption check.
    w->opener().opener = "/bin/true";
    auto *item = new QTreeWidgetItem(w->messagePage().firstAttachmentList, {caption});
    w->messagePage().firstAttachmentList->setCurrentItem(item);
    item->setSelected(true);
    w->attachments().openFirstListEntry();
    // A single text shows nothing else was asked or reported before the refusal.
    QCOMPARE(prompt.texts(), QStringList{"このファイルは起動できる規定のプログラムがありません"});
    QVERIFY(!QFileInfo::exists(w->attachments().ExecuteFile));   // nothing was written out to open
}

void TstAttach::doubleClickOnEncryptedGoesToDecryption()
{
    auto w = shown(multipart("mixed", {part("application/pgp-encrypted; name=\"report.ASC\"", "x\r\n")}, "d"));
    // The spy counts the decrypt action's triggers; a double-click on an encrypted entry must fire
    // it instead of opening the file.
    QSignalSpy decrypt(w->action("DecryptGpgA1"), &QAction::triggered);
    select(w->messagePage().firstAttachmentList, "report.ASC");
    w->attachments().firstListDoubleClicked();
    QCOMPARE(decrypt.count(), 1);
    // The status field at index 2 shows the entry's caption.
    QCOMPARE(w->messageView().statusText(2), QString("report.ASC"));
    // Not OpenPGP data after all: the text examined, then the refusal.
    QCOMPARE(prompt.texts(), (QStringList{"x", "このデータはGPG暗号化データではありません"}));
}

void TstAttach::saveFromSecondListOverExisting()
{
    // A plain message is enough: the second list is filled by hand, not from the message.
    auto w = shown("Subject: s\r\n\r\nb\r\n");
    // The saved content must be this file's, so it is written into mail_dat/2nd under the settings
    // folder first.
    TestEnv::writeFile(w->settings().location.folder + "/mail_dat/2nd/unpacked.doc", "from tnef");
    auto *item = new QTreeWidgetItem(w->messagePage().secondAttachmentList, {"unpacked.doc"});
    // The second tab is shown and made current before its entry is selected.
    w->messagePage().messagePages->setTabVisible(w->messagePage().messagePages->indexOf(w->messagePage().secondAttachmentsPage), true);
    w->messagePage().messagePages->setCurrentWidget(w->messagePage().secondAttachmentsPage);
    w->messagePage().secondAttachmentList->setCurrentItem(item);
    item->setSelected(true);
    const QString target = env->root() + "/exists.doc";
    // An existing target whose old content must be replaced by the unpacked file.
    TestEnv::writeFile(target, "old");
    prompt.fileAnswers.enqueue({target});
    w->attachments().SavetoDiskExecute();
    QCOMPARE(TestEnv::readFile(target), QByteArray("from tnef"));
    // The save dialog was given three filters.
    QCOMPARE(w->saveDialog().filters.size(), 3);
    // No such unpacked file: said so.
    item->setText(0, "missing.doc");
    prompt.fileAnswers.enqueue({env->root() + "/m.doc"});
    w->attachments().saveSecondListEntry();
    QVERIFY(prompt.texts().contains("Save Data がみつかりません\r\nプログラムの修正が必要です"));
}

// The slow opener sleeps 0.4 s, then writes the argument it got into "opened" beside that file;
// its own name holds a blank, so the program path must be passed as one piece.
void TstAttach::openAndWait()
{
    const QString file = env->root() + "/doc.txt";
    TestEnv::writeFile(file, "x");
    const QString slow = env->root() + "/slow opener";
    TestEnv::writeFile(slow, "#!/bin/sh\nsleep 0.4\necho \"$1\" > \"$(dirname \"$1\")/opened\"\n");
    // Owner-only permissions that include execute, which the script needs in order to be started.
    QFile::setPermissions(slow, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    OpenAndWait o;
    o.opener = slow;
    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    // Ticks every 10 ms; at least 10 ticks during a run of over 400 ms show run keeps the event
    // loop turning while it waits.
    timer.start(10);
    QElapsedTimer t;
    t.start();
    QVERIFY(o.run(file));
    QVERIFY(t.elapsed() >= 400);
    QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
    // The opener must have received exactly the file's path.
    QCOMPARE(TestEnv::readFile(env->root() + "/opened").trimmed(), file.toUtf8());
    // Handed on to a program already running: the opener returns at once.
    o.opener = "/bin/true";
    t.restart();
    QVERIFY(o.run(file));
    // run returns as soon as an opener that exits at once has exited.
    QVERIFY(t.elapsed() < 300);
    QVERIFY(prompt.shown.isEmpty());
    // Nothing can be started, or the opener fails.
    for (const QString &bad : {QString("/nonexistent/opener"), QString("/bin/false")}) {
        o.opener = bad;
        QVERIFY(!o.run(file));
    }
    // Each of the two failures shows the same message once.
    QCOMPARE(prompt.texts(), (QStringList{"プログラムが起動できませんでした", "プログラムが起動できませんでした"}));
}

int main(int argc, char **argv)
{
    // Runs before the QApplication exists; windows are only built later, inside the test
    // functions.
    PrepareWebEngine();
    QApplication app(argc, argv);
    TstAttach t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_attach.moc"
