// Taking messages in: the open dialog's batches and their questions,
// dropped messages, saving the message file.
#include "MailFileKind.h"
#include "MsgBuilder.h"
#include "ScriptedPrompt.h"
#include "StartUp.h"
#include "StoreFixture.h"
#include "TDBBackupView.h"
#include "TDm_Ldb.h"
#include "TMailSenderView.h"
#include "TFrmQuernal.h"
#include "MessagePageView.h"
#include "WindowParts.h"
#include "TestEnv.h"
#include "VirtualFiles.h"
#include "WindowFixture.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QLabel>
#include <QTextEdit>
#include <QTreeWidget>
#include <QLineEdit>
#include <QMimeData>
#include <QSqlQuery>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QByteArray message(int n)
{
    return QString("Message-Id: <m%1@example.jp>\r\nDate: Thu, 10 Dec 2026 09:%2:00 +0900\r\nSubject: 件名%1\r\n"
                   "Content-Type: text/plain; charset=utf-8\r\n\r\n本文%1\r\n")
        .arg(n)
        .arg(n, 2, 10, QChar('0'))
        .toUtf8();
}

// Virtual files made by the test, as a mail client's drag would offer them.
class TestFiles : public VirtualFileSource
{
public:
    // Holds each offered file's name and bytes. `missing` marks indexes whose contents come back
    // null; missing.value returns false past the end of the list, so leaving it empty means every
    // file has contents.
    QList<QPair<QString, QByteArray>> files;
    QList<bool> missing;
    int count() const override { return int(files.size()); }
    QString name(int i) const override { return files[i].first; }
    // The buffer is returned positioned at its end. A copier that read from the current position
    // would get no bytes, so the copy has to seek back to the start.
    std::unique_ptr<QIODevice> contents(int i) override
    {
        if (missing.value(i))
            return nullptr;
        auto b = std::make_unique<QBuffer>();
        b->setData(files[i].second);
        b->open(QIODevice::ReadOnly);
        b->seek(b->size());  // the copy must rewind it
        return b;
    }
};

// A stream that claims more bytes than it delivers, as a broken drag source can.
class ShortBuffer : public QBuffer
{
public:
    // Reports 1000 bytes more than the data holds, so a copier that compares the bytes it read
    // with size() finds the stream short.
    qint64 size() const override { return QBuffer::size() + 1000; }
};

class ShortFiles : public TestFiles
{
public:
    // Unlike TestFiles, this ignores `missing` and always returns a ShortBuffer.
    std::unique_ptr<QIODevice> contents(int i) override
    {
        auto b = std::make_unique<ShortBuffer>();
        b->setData(files[i].second);
        b->open(QIODevice::ReadOnly);
        return b;
    }
};
} // namespace

// The tests script dialogs by queueing file answers and Yes/No answers on `prompt` before the
// call, then read back what was shown through prompt.shown and prompt.texts().
class TstIntake : public QObject, public WindowFixture
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void openBatchAsksPerMessage_data();
    void openBatchAsksPerMessage();
    void singleFileIsNotAsked();
    void sessionSaysWhatChanged();
    void displaySaysWhatCanBeDone();
    void droppedMessagesArriveWhole();
    void dropStopsAtANonMessage();
    void dropWithoutContents();
    void plainFileDragIsRefused();
    void chunkedCopy_data();
    void chunkedCopy();
    void saveCopiesTheOpenedFile();
    void saveOntoItsOwnFileKeepsIt();
    void failedCopiesAreNeitherShownNorRegistrable_data();
    void failedCopiesAreNeitherShownNorRegistrable();
    void oneIntakeAtATime();
    void dropHintLiesBehindTheEditor();
    void saveDialogKeepsTheLastFileTypes();
    void takingAMessageLeavesAnyView_data();
    void takingAMessageLeavesAnyView();
    void filesAreTakenForWhatTheyHold_data();
    void filesAreTakenForWhatTheyHold();
    void realItemsAndMessagesAreKnownByContent();
    void openedShiftJisNamesAreShownAndStored();
    void droppedShiftJisNamesAreShownAndStored();
    void screenshots();

private:
    QString file(const QString &name, const QByteArray &bytes);
    std::unique_ptr<TFrmQuernal> window();
};

// Each test gets its own home with a store, so the stored message count starts from that home's
// state and not from an earlier test.
void TstIntake::init()
{
    setUpWindowHome(Home::WithStore);
}

void TstIntake::cleanup()
{
    tearDownWindowHome();
}

// Every test input lands under <root>/in, so the folder the open dialog remembers is expected to
// be that folder.
QString TstIntake::file(const QString &name, const QByteArray &bytes)
{
    const QString p = env->root() + "/in/" + name;
    TestEnv::writeFile(p, bytes);
    return p;
}

std::unique_ptr<TFrmQuernal> TstIntake::window()
{
    return newConnectedWindow();
}

// Counts the rows of MAIL_VIEW, that is, the messages registered in the store.
static int stored(TFrmQuernal &w)
{
    QSqlQuery q(w.dataModule()->database());
    q.exec("select count(*) from MAIL_VIEW");
    q.next();
    return q.value(0).toInt();
}

// The <n> in each question counts down over the files of the batch. So in the third row, skipping
// words.eml leaves c.eml at <1>, not <2>.
void TstIntake::openBatchAsksPerMessage_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("asked");     // questions, in order
    QTest::addColumn<int>("notMail");   // files that hold no message
    QTest::newRow("three messages") << QStringList{"a.eml", "b.eml", "c.eml"}
                                    << QStringList{"<3>\r\na.eml", "<2>\r\nb.eml", "<1>\r\nc.eml"} << 0;
    // A ".txt" file is taken for what it holds: here a message, shown and asked about.
    QTest::newRow("eml, message named txt, eml") << QStringList{"a.eml", "b.txt", "c.eml"}
                                                 << QStringList{"<3>\r\na.eml", "<2>\r\nb.txt", "<1>\r\nc.eml"} << 0;
    // Plain text holds no message: neither asked about nor registered.
    QTest::newRow("eml, plain text, eml") << QStringList{"a.eml", "words.eml", "c.eml"}
                                          << QStringList{"<3>\r\na.eml", "<1>\r\nc.eml"} << 1;
}

void TstIntake::openBatchAsksPerMessage()
{
    QFETCH(QStringList, names);
    QFETCH(QStringList, asked);
    QFETCH(int, notMail);
    auto w = window();
    QStringList paths;
    for (int i = 0; i < names.size(); ++i)
        paths << file(names[i], names[i].startsWith("words") ? QByteArray("just some words\r\nand more\r\n") : message(i + 1));
    // A single dialog answer carries every chosen path, and one Yes is queued for each question
    // expected.
    prompt.fileAnswers.enqueue(paths);
    for (int i = 0; i < asked.size(); ++i)
        prompt.answers.enqueue(Prompt::Answer::Yes);
    w->intake().MessageOpenExecute();
    QStringList questions, messages;
    for (const auto &s : prompt.shown) {
        // The open dialog is itself recorded under this title, so it is left out of both the
        // questions and the messages.
        if (s.text == "メールを開く")
            continue;
        (s.isQuestion ? questions : messages) << s.text;
    }
    QCOMPARE(questions.size(), asked.size());
    for (int i = 0; i < asked.size(); ++i)
        QCOMPARE(questions[i], "【ファイル名】" + asked[i] + "\r\nこのメールデータをDB登録しますか?");
    // In a batch from the open dialog, a file without a message is skipped silently, with no "not
    // a mail file" notice.
    QVERIFY(!messages.contains("メールファイルではありません"));
    QCOMPARE(stored(*w) + notMail, int(names.size()));
    // Each Yes registered the message shown at that moment.
    QCOMPARE(stored(*w), int(asked.size()));
    // After the open, the dialog's folder is remembered in the settings.
    QCOMPARE(w->settings().cfg.mlReadPath, env->root() + "/in");
}

// With just one file, the message is shown with no question about registering it. The only prompt
// recorded is the dialog.
void TstIntake::singleFileIsNotAsked()
{
    auto w = window();
    prompt.fileAnswers.enqueue({file("one.eml", message(1))});
    w->intake().MessageOpenExecute();
    QCOMPARE(prompt.shown.size(), 1);  // the dialog only
    QVERIFY(w->action("DBUpdate")->isEnabled());
    QVERIFY(w->action("MessageSave")->isEnabled());
    QCOMPARE(w->messagePage().Edit[0]->text(), QString("<m1@example.jp>"));
}

// Uses signal spies to check that the session announces each change of state, and only real
// changes.
void TstIntake::sessionSaysWhatChanged()
{
    auto w = window();
    MessageSession &s = w->session();
    QSignalSpy shown(&s, &MessageSession::messageShown);
    QSignalSpy cleared(&s, &MessageSession::messageCleared);
    QSignalSpy busy(&s, &MessageSession::busyChanged);
    QSignalSpy mode(&s, &MessageSession::modeChanged);
    prompt.fileAnswers.enqueue({file("one.eml", message(1))});
    w->intake().MessageOpenExecute();
    QCOMPARE(shown.size(), 1);
    // The messageShown signal carries the same path the session reports as displayed.
    QCOMPARE(shown.at(0).at(0).toString(), s.shown().DisplayedFile);
    // Busy while the message was taken in, free again after.
    QVERIFY(busy.size() >= 2);
    QCOMPARE(busy.first().at(0).toBool(), true);
    QCOMPARE(busy.last().at(0).toBool(), false);
    QVERIFY(!s.busy());
    // The list of stored messages opened, then closed.
    w->resultList().DBConnectExecute();
    QVERIFY(s.inMode(ShownMessage::ListOpen));
    QVERIFY(!mode.isEmpty());
    QVERIFY(mode.last().at(0).toUInt() & ShownMessage::ListOpen);
    w->resultList().DBConnectExecute();
    QVERIFY(!s.inMode(ShownMessage::ListOpen));
    QVERIFY(!(mode.last().at(0).toUInt() & ShownMessage::ListOpen));
    // A mode set as it is says nothing.
    const qsizetype told = mode.size();
    s.setMode(ShownMessage::ListOpen, false);
    QCOMPARE(mode.size(), told);
    // The view emptied: nothing is shown any more.
    w->intake().ClearMessageView();
    QCOMPARE(cleared.size(), 1);
    QVERIFY(s.shown().DisplayedFile.isEmpty());
}

// ShowEmlMessage returns whether a message could be shown. The session's Register command and the
// DBUpdate action go on and off together, and a failed show clears the state left by the success
// before it.
void TstIntake::displaySaysWhatCanBeDone()
{
    auto w = window();
    MessageSession &s = w->session();
    using C = MessagePresentation::Command;
    QVERIFY(!s.commandEnabled(C::Register));
    // A message may be registered: the session says so and the action follows.
    QVERIFY(w->intake().ShowEmlMessage(file("one.eml", message(1))));
    QVERIFY(s.commandEnabled(C::Register));
    QVERIFY(w->action("DBUpdate")->isEnabled());
    // A file with nothing of a message offers nothing.
    QVERIFY(!w->intake().ShowEmlMessage(file("plain.txt", "just text\r\n")));
    QVERIFY(!s.commandEnabled(C::Register));
    QVERIFY(!w->action("DBUpdate")->isEnabled());
}

// The first message is grown past 400000 bytes, and its working copy in mail_dat is compared byte
// for byte. The first drop is answered Yes and stored. The second is answered No, so it is not
// stored but remains shown and can still be registered.
void TstIntake::droppedMessagesArriveWhole()
{
    auto w = window();
    TestFiles files;
    QByteArray big = message(7);
    for (int i = 0; big.size() < 400000; ++i)
        big += QByteArray::number(i) + " 行の本文 line of the body\r\n";
    files.files = {{"big.eml", big}, {"second.eml", message(8)}};
    prompt.answers.enqueue(Prompt::Answer::Yes);
    prompt.answers.enqueue(Prompt::Answer::No);
    w->intake().takeDroppedMessages(files);
    QCOMPARE(TestEnv::readFile(w->settings().location.folder + "/mail_dat/big.eml"), big);
    // Dropped files count down through the drop in the same way as the open dialog's batch.
    QCOMPARE(prompt.texts(), (QStringList{"【ファイル名】<2>\r\nbig.eml\r\nこのメールデータをDB登録しますか?",
                                          "【ファイル名】<1>\r\nsecond.eml\r\nこのメールデータをDB登録しますか?"}));
    QCOMPARE(stored(*w), 1);
    QCOMPARE(w->messagePage().Edit[0]->text(), QString("<m8@example.jp>"));
    QVERIFY(w->action("DBUpdate")->isEnabled());
}

// Unlike the open dialog, a drop reports a file without a message and stops there. The file after
// it is never copied into mail_dat.
void TstIntake::dropStopsAtANonMessage()
{
    auto w = window();
    TestFiles files;
    files.files = {{"a.eml", message(1)}, {"note.txt", "x"}, {"c.eml", message(3)}};
    prompt.answers.enqueue(Prompt::Answer::No);
    w->intake().takeDroppedMessages(files);
    QCOMPARE(prompt.texts(), (QStringList{"【ファイル名】<3>\r\na.eml\r\nこのメールデータをDB登録しますか?",
                                          "メールファイルではありません"}));
    QVERIFY(!QFileInfo::exists(w->settings().location.folder + "/mail_dat/c.eml"));
}

// A file whose contents cannot be had is reported as unreadable, and the drop goes on to the next
// file. No bytes are left under gone.eml's name.
void TstIntake::dropWithoutContents()
{
    auto w = window();
    TestFiles files;
    files.files = {{"gone.eml", {}}, {"b.eml", message(2)}};
    files.missing = {true, false};
    prompt.answers.enqueue(Prompt::Answer::No);
    w->intake().takeDroppedMessages(files);
    QCOMPARE(prompt.texts(), (QStringList{"** メール内容が読めませんでした **",
                                          "【ファイル名】<1>\r\nb.eml\r\nこのメールデータをDB登録しますか?"}));
    QCOMPARE(QFileInfo(w->settings().location.folder + "/mail_dat/gone.eml").size(), 0);
}

// A drag that carries only file URLs is refused, with its action set to ignore. A message/rfc822
// payload is accepted, and the virtual file made from it takes its name from the Subject: 件名1.eml.
void TstIntake::plainFileDragIsRefused()
{
    auto w = window();
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(file("a.eml", message(1)))});
    QDragEnterEvent refused(QPoint(5, 5), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    w->intake().messageDragEntered(&refused);
    QVERIFY(!refused.isAccepted());
    QCOMPARE(refused.dropAction(), Qt::IgnoreAction);
    QMimeData mail;
    mail.setData("message/rfc822", message(1));
    QDragEnterEvent taken(QPoint(5, 5), Qt::CopyAction, &mail, Qt::LeftButton, Qt::NoModifier);
    w->intake().messageDragEntered(&taken);
    QVERIFY(taken.isAccepted());
    MimeDataVirtualFiles v(&mail);
    QCOMPARE(v.count(), 1);
    QCOMPARE(v.name(0), QString("件名1.eml"));
}

// The sizes cover an empty stream, a single byte, one below, at and above 131072, and a large
// stream.
void TstIntake::chunkedCopy_data()
{
    QTest::addColumn<int>("size");
    for (int s : {0, 1, 131071, 131072, 131073, 1000000})
        QTest::newRow(qPrintable(QString::number(s))) << s;
}

void TstIntake::chunkedCopy()
{
    QFETCH(int, size);
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = char(i * 31 % 251);
    QBuffer b(&data);
    b.open(QIODevice::ReadOnly);
    // The buffer starts halfway through, so the copy must take everything from the start, not from
    // the current position.
    b.seek(size / 2);
    const QString out = env->root() + "/copy.bin";
    QVERIFY(CopyVirtualFile(b, out));
    QCOMPARE(TestEnv::readFile(out), data);
}

// Saving copies the opened file's bytes over an existing target and remembers the target folder as
// the store path.
void TstIntake::saveCopiesTheOpenedFile()
{
    auto w = window();
    const QString src = file("keep.eml", message(4));
    prompt.fileAnswers.enqueue({src});
    w->intake().MessageOpenExecute();
    const QString target = env->root() + "/out/saved.eml";
    QDir().mkpath(env->root() + "/out");
    TestEnv::writeFile(target, "old content");
    prompt.fileAnswers.enqueue({target});
    w->intake().MessageSaveExecute();
    QCOMPARE(TestEnv::readFile(target), message(4));
    QCOMPARE(w->settings().cfg.mlStorePath, env->root() + "/out");
}

// Choosing the source itself as the save target leaves the file untouched and says so in status
// field 2, whether the path is the same name or a symbolic link to it. After a drop, the save
// proposes the dropped name and writes the dropped bytes.
void TstIntake::saveOntoItsOwnFileKeepsIt()
{
    auto w = window();
    const QString src = file("keep.eml", message(4));
    prompt.fileAnswers.enqueue({src});
    w->intake().MessageOpenExecute();
    prompt.fileAnswers.enqueue({src});   // the dialog's proposal, taken as it stands
    w->intake().MessageSaveExecute();
    QCOMPARE(TestEnv::readFile(src), message(4));
    QCOMPARE(w->messageView().statusText(2), QString("保存先が元のファイルと同じです -- そのままにしました"));
    // Through another name for the same file as well.
    QVERIFY(QFile::link(src, env->root() + "/in/alias.eml"));
    prompt.fileAnswers.enqueue({env->root() + "/in/alias.eml"});
    w->intake().MessageSaveExecute();
    QCOMPARE(TestEnv::readFile(src), message(4));
    // A dropped message is saved as shown, not the file opened before it.
    TestFiles dropped;
    dropped.files = {{"dropped.eml", message(9)}};
    w->intake().takeDroppedMessages(dropped);
    const QString target = env->root() + "/out.eml";
    prompt.fileAnswers.enqueue({target});
    w->intake().MessageSaveExecute();
    QCOMPARE(prompt.saveDialogs.last().proposedName, QString("dropped.eml"));
    QCOMPARE(TestEnv::readFile(target), message(9));
}

void TstIntake::failedCopiesAreNeitherShownNorRegistrable_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("dropped stream ends short") << "short";
    QTest::newRow("working copy cannot be made") << "blocked";
    QTest::newRow("opened .msg cannot be copied") << "msg";
}

// Three ways a working copy can fail: a stream that ends short, a folder in the place where the
// copy should go, and an opened .msg path that is a folder. Each must report the unreadable
// notice, disable registering and clear the fields of the message shown before.
void TstIntake::failedCopiesAreNeitherShownNorRegistrable()
{
    QFETCH(QString, how);
    auto w = window();
    // A message shown before: its state must not carry over.
    prompt.fileAnswers.enqueue({file("before.eml", message(1))});
    w->intake().MessageOpenExecute();
    QVERIFY(w->action("DBUpdate")->isEnabled());
    const QString mailDat = w->settings().location.folder + "/mail_dat";
    QString working;
    if (how == "msg") {
        QDir().mkpath(env->root() + "/in/folder.msg");   // read as a file, it fails
        prompt.fileAnswers.enqueue({env->root() + "/in/folder.msg"});
        w->intake().MessageOpenExecute();
        working = mailDat + "/folder.msg";
    } else {
        ShortFiles shortFiles;
        TestFiles plain;
        // Both objects live until the end of the block, and the reference picks whichever one the
        // row needs.
        TestFiles &files = how == "short" ? static_cast<TestFiles &>(shortFiles) : plain;
        files.files = {{"broken.eml", message(2)}};
        working = mailDat + "/broken.eml";
        if (how == "blocked")
            QDir().mkpath(working);   // a folder where the copy should go
        w->intake().takeDroppedMessages(files);
    }
    QVERIFY(prompt.texts().contains("** メール内容が読めませんでした **"));
    QVERIFY(!w->action("DBUpdate")->isEnabled());
    QCOMPARE(w->messagePage().Edit[0]->text(), QString());
    // In the blocked case the folder the test made still stands at that path, so its existence
    // proves nothing there.
    if (how != "blocked")
        QVERIFY(!QFileInfo::exists(working));
}

// The first message has four attachments, so showing it takes long enough for a timer to fire
// during it. A drop that arrives meanwhile is turned away with a status message and never copied.
// Once the first open is done, the same drop is taken in.
void TstIntake::oneIntakeAtATime()
{
    auto w = window();
    // Several attachments: the display waits a little for each one.
    QByteArray msg = "Message-Id: <first@x>\r\nDate: Thu, 10 Dec 2026 09:00:00 +0900\r\n"
                     "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
                     "Content-Type: text/plain\r\n\r\nfirst\r\n";
    for (int i = 0; i < 4; ++i)
        msg += QString("--b\r\nContent-Type: application/pdf; name=a%1.pdf\r\n\r\n%PDF\r\n").arg(i).toUtf8();
    msg += "--b--\r\n";
    prompt.fileAnswers.enqueue({file("first.eml", msg)});
    QString statusDuring;
    bool ran = false;
    TestFiles second;
    second.files = {{"second.eml", message(2)}};
    // The lambda captures by reference. `ran` being true afterwards shows that the timer fired
    // before MessageOpenExecute returned.
    QTimer::singleShot(150, w.get(), [&] {
        w->intake().takeDroppedMessages(second);   // arrives while the first is being shown
        statusDuring = w->messageView().statusText(2);
        ran = true;
    });
    w->intake().MessageOpenExecute();
    QVERIFY(ran);
    QCOMPARE(statusDuring, QString("メッセージを読込中です -- 終わってからもう一度どうぞ"));
    QCOMPARE(w->messagePage().Edit[0]->text(), QString("<first@x>"));
    QCOMPARE(w->messagePage().firstAttachmentList->topLevelItemCount(), 4);
    QVERIFY(!QFileInfo::exists(w->settings().location.folder + "/mail_dat/second.eml"));
    // Once done, the next message comes in.
    w->intake().takeDroppedMessages(second);
    QCOMPARE(w->messagePage().Edit[0]->text(), QString("<m2@example.jp>"));
}

// Label9 has the editor's exact geometry, so childAt at the centre tells which of the two is on
// top. A drag moving over the editor with a message brings the label up, and leaving the drag
// sends it back behind.
void TstIntake::dropHintLiesBehindTheEditor()
{
    auto w = window();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    const QPoint centre = part<QTextEdit>(*w, "Editor")->geometry().center();
    QCOMPARE(part<QLabel>(*w, "Label9")->geometry(), part<QTextEdit>(*w, "Editor")->geometry());
    QVERIFY(part<QWidget>(*w, "Panel1")->childAt(centre) != part<QLabel>(*w, "Label9"));
    QMimeData mail;
    mail.setData("message/rfc822", message(1));
    QDragMoveEvent over(centre, Qt::CopyAction, &mail, Qt::LeftButton, Qt::NoModifier);
    w->intake().messageDragMoved(&over);
    QCOMPARE(part<QWidget>(*w, "Panel1")->childAt(centre), part<QLabel>(*w, "Label9"));
    w->intake().messageDragLeft();
    QVERIFY(part<QWidget>(*w, "Panel1")->childAt(centre) != part<QLabel>(*w, "Label9"));
}

// Passing std::nullopt leaves the dialog on the filters it last used. An explicit list, even an
// empty one, replaces them and becomes the new last list.
void TstIntake::saveDialogKeepsTheLastFileTypes()
{
    auto w = window();
    const QStringList mbox{"Mail Box ファイル(*.mbox)", "Inport用 テキストファイル(*.txt)",
                           "リッチテキスト ファイル(*.rtf)"};
    w->saveDialog().filters = mbox;   // as a save from the second list leaves it
    int filter = 0;
    prompt.fileAnswers.enqueue({QString()});
    w->saveDialog().ask("x", env->root(), "a", std::nullopt, &filter);
    QCOMPARE(prompt.saveDialogs.last().filters, mbox);
    prompt.fileAnswers.enqueue({QString()});
    w->saveDialog().ask("x", env->root(), "a", QStringList(), &filter);
    QCOMPARE(prompt.saveDialogs.last().filters, QStringList());
    QCOMPARE(w->saveDialog().filters, QStringList());
}

// Two views times three ways, less the bulk-mail view with a drop, gives five rows.
void TstIntake::takingAMessageLeavesAnyView_data()
{
    QTest::addColumn<QString>("view");   // the action that switched it on
    QTest::addColumn<QString>("way");
    for (const char *view : {"DBBackup", "MLSender"})
        for (const char *way : {"open dialog", "open with", "drop"})
            // The bulk-mail view takes dropped files itself: messages are not dropped on it.
            if (QString(view) != "MLSender" || QString(way) != "drop")
                QTest::newRow(qPrintable(QString("%1, %2").arg(view, way))) << QString(view) << QString(way);
}

void TstIntake::takingAMessageLeavesAnyView()
{
    QFETCH(QString, view);
    QFETCH(QString, way);
    auto w = window();
    // Two rounds show that after the view is switched on again, a second message still leaves it.
    for (int n = 1; n <= 2; ++n) {
        w->action(view)->trigger();
        QVERIFY(w->action(view)->isChecked());
        QVERIFY(part<QTextEdit>(*w, "Editor")->isHidden());
        const QString path = file(QString("m%1.eml").arg(n), message(n));
        if (way == "open dialog") {
            prompt.fileAnswers.enqueue({path});
            w->intake().MessageOpenExecute();
        } else if (way == "open with") {
            w->intake().openMessageFiles({path});
        } else {
            TestFiles files;
            files.files = {{QString("m%1.eml").arg(n), message(n)}};
            w->intake().takeDroppedMessages(files);
        }
        // The message page shows the body, and the menu says the view is off.
        QVERIFY(!w->action("DBBackup")->isChecked());
        QVERIFY(!w->action("MLSender")->isChecked());
        QVERIFY(!w->backup().backupViewOn());
        QVERIFY(!w->bulkMail().bulkMailOn());
        QVERIFY(w->backup().view()->isHidden());
        QVERIFY(w->bulkMail().view()->isHidden());
        QVERIFY(!part<QTextEdit>(*w, "Editor")->isHidden());
        QCOMPARE(part<QTextEdit>(*w, "Editor")->toPlainText(), QString("本文%1").arg(n));
        QCOMPARE(w->messageView().statusText(2), QString("メッセージを表示しました"));
        // The tabs named TabSheet7 and TabSheet8 are hidden while the message is shown.
        QVERIFY(!w->messagePage().messagePages->isTabVisible(w->messagePage().messagePages->indexOf(w->messagePage().sheet("TabSheet7"))));
        QVERIFY(!w->messagePage().messagePages->isTabVisible(w->messagePage().messagePages->indexOf(w->messagePage().sheet("TabSheet8"))));
    }
    // A cancelled open dialog leaves the bulk-mail view as it was.
    if (view == "MLSender" && way == "open dialog") {
        w->action(view)->trigger();
        // An empty answer stands for a cancelled dialog.
        prompt.fileAnswers.enqueue({});
        w->intake().MessageOpenExecute();
        QVERIFY(w->bulkMail().bulkMailOn());
        QVERIFY(w->action(view)->isChecked());
        QVERIFY(!w->bulkMail().view()->isHidden());
    }
    QCOMPARE(prompt.unexpected, 0);
}

// The outcome depends on the bytes alone, never on the file's name or the filter chosen. `box`
// holds two messages, each after a "From - " separator line.
void TstIntake::filesAreTakenForWhatTheyHold_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");   // "item": an Outlook item, "broken item": its signature only
    QTest::addColumn<QString>("filter");       // the filter the dialog is left on
    QTest::addColumn<QString>("outcome");      // shown, imported, no message, unreadable item
    const QString kMailbox("メールボックス (mbox) (*.mbox *)"), kText("テキストファイル (*.txt)"),
        kMail("メールファイル (*.eml *.msg *.mbox)");
    const QByteArray box = "From - Thu Dec 10 09:00:00 2026\r\n" + message(1) + "\r\nFrom - Thu Dec 10 09:01:00 2026\r\n" +
                           message(2);
    QTest::newRow(".eml under the mailbox filter") << "a.eml" << message(1) << kMailbox << "shown";
    QTest::newRow("message named .txt") << "a.txt" << message(1) << kText << "shown";
    QTest::newRow("message without extension, mailbox filter") << "Mail" << message(1) << kMailbox << "shown";
    QTest::newRow("mailbox without extension, text filter") << "Inbox" << box << kText << "imported";
    QTest::newRow("mailbox named .mbox, mail filter") << "x.mbox" << box << kMail << "imported";
    QTest::newRow("Outlook item named .dat") << "item.dat" << QByteArray("item") << QString("DATファイル(*.dat)") << "shown";
    QTest::newRow("Outlook item named .eml") << "item.eml" << QByteArray("item") << QString("E-Mailファイル(*.eml)") << "shown";
    QTest::newRow("plain text named .eml") << "words.eml" << QByteArray("just some words\r\n") << QString("E-Mailファイル(*.eml)") << "no message";
    QTest::newRow("empty file") << "empty.eml" << QByteArray() << kMail << "no message";
    QTest::newRow("broken Outlook item") << "broken.msg" << QByteArray("broken item") << QString("Outlook-Msgファイル(*.msg)") << "unreadable item";
}

// The first open is cancelled and only records the filters on offer. A message is then shown, so
// each row also checks that the state it left is replaced. The chosen filter is picked by its
// index among the filters offered.
void TstIntake::filesAreTakenForWhatTheyHold()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, filter);
    QFETCH(QString, outcome);
    auto w = window();
    // A fresh start offers the mail files first, and starts there.
    prompt.fileAnswers.enqueue({});
    w->intake().MessageOpenExecute();
    QCOMPARE(prompt.offeredFilters.value(0), QString("メールファイル (*.eml *.msg *.mbox)"));
    QCOMPARE(w->settings().cfg.mlFilterIdx, 0);
    // A message shown before: what the next file does must not lean on it.
    prompt.fileAnswers.enqueue({file("before.eml", message(9))});
    w->intake().MessageOpenExecute();
    QVERIFY(w->action("DBUpdate")->isEnabled());
    QVERIFY(w->action("MessageSave")->isEnabled());

    const QString path = env->root() + "/in/" + name;
    if (content == "item") {
        QString error;
        // Writes a real item file holding two string properties, one of them a Message-Id. Any
        // error text from the writer is printed if it fails.
        QVERIFY2(MsgBuilder().string(0x1035, "<item@example.jp>").string(0x0037, "Outlookの件名").write(path, &error),
                 qPrintable(error));
    } else if (content == "broken item") {
        // The file is the eight bytes the column calls the signature, followed by 600 filler
        // bytes, so nothing readable follows the signature.
        TestEnv::writeFile(path, QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(600, 'x'));
    } else {
        TestEnv::writeFile(path, content);
    }
    // Clearing here leaves only the prompts of the open under test in `texts`.
    prompt.shown.clear();
    prompt.fileAnswers.enqueue({path});
    prompt.filterAnswer = int(prompt.offeredFilters.indexOf(filter));
    if (outcome == "imported")
        prompt.answers.enqueue(Prompt::Answer::Yes);
    w->intake().MessageOpenExecute();
    const QStringList texts = prompt.texts();
    const bool importAsked = !texts.filter("このメールボックスのメールをすべてDB登録しますか?").isEmpty();
    QCOMPARE(importAsked, outcome == "imported");
    QCOMPARE(prompt.unexpected, 0);
    if (outcome == "imported") {
        // Both messages of the mailbox are registered, and no later check applies to this row.
        QCOMPARE(stored(*w), 2);
        return;
    }
    const bool shown = outcome == "shown";
    QCOMPARE(w->action("DBUpdate")->isEnabled(), shown);
    QCOMPARE(w->action("MessageSave")->isEnabled(), shown);
    if (shown) {
        QCOMPARE(w->messageView().statusText(2), QString("メッセージを表示しました"));
        QVERIFY(!w->messagePage().Edit[0]->text().isEmpty());
        QCOMPARE(w->session().shown().DisplayedFile.isEmpty(), false);
    } else if (outcome == "no message") {
        QCOMPARE(w->messageView().statusText(2), QString("メールとして読めませんでした"));
        QVERIFY(w->session().shown().DisplayedFile.isEmpty());
    } else {
        // The reader's refusal is said; the fields of the message before are gone.
        QCOMPARE(w->messagePage().Edit[0]->text(), QString());
        QVERIFY2(texts.size() == 2, qPrintable(texts.join("|")));   // the dialog, and why the item is not shown
    }
    QVERIFY(!texts.contains("メールファイルではありません"));
}

// Needs the shared corpus next to the checkout and is skipped without it. Every .msg must be
// recognised as an item, even when copied under an .eml name. A matching .eml file in the corpus
// must be recognised as internet mail.
void TstIntake::realItemsAndMessagesAreKnownByContent()
{
    // Items Outlook wrote and their MIME renderings by another program: each is
    // known by what it holds, under any name.
    const QDir corpus(QStringLiteral(QUERNAL_TEST_DATA "/../../../shared/corpus/msg"));
    if (!corpus.exists())
        QSKIP("the shared corpus is absent beside the checkout");
    const QStringList items = corpus.entryList({"*.msg"}, QDir::Files);
    QVERIFY(!items.isEmpty());
    for (const QString &name : items) {
        const QString item = corpus.filePath(name);
        QCOMPARE(mailFileKind(item), MailFileKind::OutlookItem);
        const QString renamed = env->root() + "/in/" + QFileInfo(name).completeBaseName() + ".eml";
        QDir().mkpath(env->root() + "/in");
        QFile::remove(renamed);
        QVERIFY(QFile::copy(item, renamed));
        QCOMPARE(mailFileKind(renamed), MailFileKind::OutlookItem);
        const QString rendering = corpus.filePath(QFileInfo(name).completeBaseName() + ".eml");
        if (QFileInfo::exists(rendering))
            QCOMPARE(mailFileKind(rendering), MailFileKind::InternetMail);
    }
}

// A name as Windows writes it, made by iconv.
static QByteArray sjis(const QString &name)
{
    TestEnv::CliOptions o;
    o.input = name.toUtf8();
    const TestEnv::CliRun r = TestEnv::runProgram("iconv", {"-f", "UTF-8", "-t", "SHIFT_JIS"}, o);
    return r.code == 0 ? r.out : QByteArray();
}

// The files are written through raw system calls under byte names, since decodeName of non-UTF-8
// bytes gives a path that leads to no file. The intake must still reach them. Plain messages are
// asked about first, with their own countdown, and mailboxes come after with a separate one.
void TstIntake::openedShiftJisNamesAreShownAndStored()
{
    // Names as Windows wrote them, made by iconv; the dialog hands them over
    // as Qt decodes them, which leads to no file.
    const QByteArray folder = QFile::encodeName(env->root() + "/in");
    QVERIFY(QDir().mkpath(env->root() + "/in"));
    auto writeRaw = [](const QByteArray &path, const QByteArray &bytes) {
        // O_EXCL makes the write fail if the name is already taken, so a stale file cannot pass
        // for the one just made.
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        const bool ok = fd >= 0 && ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
        return fd >= 0 && ::close(fd) == 0 && ok;
    };
    const QByteArray from = "From sender@example.jp Thu Dec 10 09:00:00 2026\n";
    const QList<QPair<QString, QByteArray>> chosen{{"受信メール.eml", message(1)},
                                                   {"受信箱.mbox", from + message(2) + "\n" + from + message(3) + "\n"},
                                                   {"plain.eml", message(4)}};
    QStringList answers;
    for (const auto &[name, bytes] : chosen) {
        const bool utf8 = name.startsWith("plain");
        const QByteArray native = utf8 ? name.toUtf8() : sjis(name);
        // A Shift_JIS name identical to its UTF-8 bytes would not test the decoding, so the test
        // requires them to differ.
        QVERIFY2(!native.isEmpty() && (utf8 || native != name.toUtf8()), qPrintable(name));
        QVERIFY(writeRaw(folder + '/' + native, bytes));
        answers << QFile::decodeName(folder + '/' + native);
    }
    QVERIFY(!QFileInfo::exists(answers[0]));   // what Qt made of the name leads nowhere
    auto w = window();
    prompt.fileAnswers.enqueue(answers);
    for (int i = 0; i < 3; ++i)
        prompt.answers.enqueue(Prompt::Answer::Yes);
    w->intake().MessageOpenExecute();
    QStringList questions, messages;
    for (const auto &s : prompt.shown)
        if (s.text != "メールを開く")
            (s.isQuestion ? questions : messages) << s.text;
    // Asked about by their names as shown, each message and the mailbox stored.
    QCOMPARE(questions, (QStringList{"【ファイル名】<2>\r\n受信メール.eml\r\nこのメールデータをDB登録しますか?",
                                     "【ファイル名】<1>\r\nplain.eml\r\nこのメールデータをDB登録しますか?",
                                     "【メールボックス】<1>\r\n受信箱.mbox\r\nこのメールボックスのメールをすべてDB登録しますか?"}));
    // Only the mailbox summary is shown as a message, and it begins with the count of 2
    // registered.
    QVERIFY2(messages.size() == 1 && messages[0].startsWith("登録 2 件、"), qPrintable(messages.join('|')));
    QCOMPARE(stored(*w), 4);
    QSqlQuery q(w->dataModule()->database());
    QVERIFY(q.exec("select MESSAGE_FILENAME from MAIL_VIEW"));
    QStringList names;
    while (q.next())
        names << q.value(0).toString();
    names.sort();
    // Two single messages plus the two messages split from the mailbox make four rows. The
    // mailbox's parts are named after it with _1 and _2.
    QCOMPARE(names, (QStringList{"plain.eml", "受信メール.eml", "受信箱_1.eml", "受信箱_2.eml"}));
    // The user's files stay as they were.
    for (const auto &[name, bytes] : chosen) {
        const QByteArray native = name.startsWith("plain") ? name.toUtf8() : sjis(name);
        struct stat st;
        QVERIFY(::stat((folder + '/' + native).constData(), &st) == 0 && st.st_size == bytes.size());
    }
}

// The raw name bytes are percent-encoded into file URLs, with slashes kept. The working copy in
// mail_dat must still be stored under the decoded name.
void TstIntake::droppedShiftJisNamesAreShownAndStored()
{
    // A mail client's drag of files it wrote, one under a Shift_JIS name: the
    // file URLs carry the name's bytes percent-encoded.
    const QByteArray folder = QFile::encodeName(env->root() + "/in");
    QVERIFY(QDir().mkpath(env->root() + "/in"));
    const QByteArray native = sjis("受信メール.eml");
    QVERIFY(!native.isEmpty());
    QList<QUrl> urls;
    for (const auto &[name, n] : QList<QPair<QByteArray, int>>{{native, 1}, {"plain.eml", 2}}) {
        const int fd = ::open((folder + '/' + name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        QVERIFY(fd >= 0);
        const QByteArray bytes = message(n);
        QCOMPARE(::write(fd, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
        QCOMPARE(::close(fd), 0);
        urls << QUrl::fromEncoded("file://" + (folder + '/' + name).toPercentEncoding("/"));
    }
    QMimeData data;
    data.setUrls(urls);
    // The first URL is also offered under the promise-URL type, next to the URL list.
    data.setData("application/x-moz-file-promise-url", urls.first().toEncoded());
    MozillaMessageFiles files(&data);
    QCOMPARE(files.count(), 2);
    auto w = window();
    prompt.answers.enqueue(Prompt::Answer::Yes);
    prompt.answers.enqueue(Prompt::Answer::Yes);
    w->intake().takeDroppedMessages(files);
    QCOMPARE(prompt.texts(), (QStringList{"【ファイル名】<2>\r\n受信メール.eml\r\nこのメールデータをDB登録しますか?",
                                          "【ファイル名】<1>\r\nplain.eml\r\nこのメールデータをDB登録しますか?"}));
    QCOMPARE(stored(*w), 2);
    QCOMPARE(TestEnv::readFile(w->settings().location.folder + "/mail_dat/受信メール.eml"), message(1));
}

// Runs only when QUERNAL_SCREENSHOTS names a folder. It switches the backup view on, opens a
// message to leave it, then saves a grab of the window and prints the file's path.
void TstIntake::screenshots()
{
    const QString dir = qEnvironmentVariable("QUERNAL_SCREENSHOTS");
    if (dir.isEmpty())
        QSKIP("QUERNAL_SCREENSHOTS names no folder (tools/screenshots.sh sets it)");
    QDir().mkpath(dir);
    // A message taken while the backup view was on: its page with the body.
    auto w = window();
    w->resize(1000, 720);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    w->action("DBBackup")->trigger();
    QVERIFY(!w->backup().view()->isHidden());
    QTest::qWait(300);
    w->intake().openMessageFiles({file("m1.eml", message(1))});
    QVERIFY(w->backup().view()->isHidden());
    QVERIFY(part<QTextEdit>(*w, "Editor")->isVisible());
    QCOMPARE(part<QTextEdit>(*w, "Editor")->toPlainText(), QString("本文1"));
    QTest::qWait(500);
    const QString shot = dir + "/afterbackup.png";
    QVERIFY(w->grab().save(shot));
    qInfo("%s", qPrintable(shot));
    w->close();
}

// PrepareWebEngine is called before the QApplication is constructed, so main is written out
// instead of using a test main macro.
int main(int argc, char **argv)
{
    PrepareWebEngine();
    QApplication app(argc, argv);
    TstIntake t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_intake.moc"
