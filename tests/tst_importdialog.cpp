// 「メールの取り込み」 against a real store: a profile made by real Thunderbird
// listed with its folders and counts and the checked ones imported; 中止 and
// Esc during a 20,000-message import end it at once with every stored row
// whole; an Outlook data file that cannot be read is said; the IMAP entry
// opens 「IMAPアーカイブ」; the window's mailbox import runs with a total and
// stops; and the dialog read at 960×720 before, during and after a run.
#include "AppSettings.h"
#include "ImportDialog.h"
#include "IntakeController.h"
#include "MailboxReader.h"
#include "ParameterTable.h"
#include "PstFile.h"
#include "QtPrompt.h"
#include "RecordsController.h"
#include "ScriptedPrompt.h"
#include "StoreFixture.h"
#include "TDm_Ldb.h"
#include "TFrmQuernal.h"
#include "TestEnv.h"
#include "ThunderbirdProfile.h"
#include "WindowFixture.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QListView>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSqlQuery>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

// Each slot builds its own store and prompt through Fixture or WindowFixture, so the slots share
// no state and their order does not matter.
class TstImportDialog : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void importsTheCheckedFoldersOfARealProfile();
    void importsAMaildirTree();
    void stopEndsALargeImportKeepingWholeRows_data();
    void stopEndsALargeImportKeepingWholeRows();
    void anOutlookDataFileThatCannotBeReadIsSaid();
    void theImapEntryOpensTheArchiveDialog();
    void theWindowsMailboxImportShowsATotalAndStops();
    void readableAt960x720();
    void theOpenDialogsFirstFilterListsMailboxesWithoutExtension();
    void theOperationsMenuOpensTheDialog();
};

namespace {

// Counts index rows through the fixture's open connection. It gives -1 when the query fails or
// returns no row, so a failed query never passes as an expected count.
int rowsIn(TDm_Ldb &dm)
{
    QSqlQuery q(dm.database());
    return q.exec("select count(*) from Message_IdxTbl") && q.next() ? q.value(0).toInt() : -1;
}

// The member order matters: env is declared before db, so the store is created under env's root
// before the constructor points dm at it and opens it. The scripted prompt answers every prompt
// the code under test shows, and the destructor uninstalls it so nothing later reaches a prompt
// that has gone out of scope.
struct Fixture
{
    TestEnv env;
    QString db = StoreFixture::createForHome(env);
    TDm_Ldb dm;
    ParameterTable params;
    ScriptedPrompt prompt;
    Fixture()
    {
        dm.ApplyConnectionSettings(QString(), db);
        dm.open();
        Prompt::install(&prompt);
    }
    ~Fixture() { Prompt::install(nullptr); }
    // The dialog is given the open connection's name, a work folder under the root, the shared
    // parameter table and the home it searches for mail folders. mkpath does nothing when the
    // folder exists, so calling store() twice is harmless.
    ImportDialog::Store store(const QString &home)
    {
        QDir().mkpath(env.root() + "/work");
        return {dm.connectionName(), env.root() + "/work", &params, home};
    }
};

// 20,000 small messages, as Python's mailbox module writes them.
QString largeMailbox(const QString &folder)
{
    // The result is empty when writeMbox fails, and every caller checks isEmpty() before using the
    // path.
    const QString path = folder + "/large.mbox";
    if (!ThunderbirdProfile::writeMbox(path, "large", 20000))
        return {};
    return path;
}

} // namespace

void TstImportDialog::importsTheCheckedFoldersOfARealProfile()
{
    Fixture f;
    const QString home = f.env.root() + "/home";
    QString why;
    // When no profile can be made here, make returns an empty path and sets why, and the test is
    // skipped instead of failed.
    const QString profile = ThunderbirdProfile::make(home, "quernal", &why);
    if (profile.isEmpty())
        QSKIP(qPrintable(why));
    const QString local = profile + "/Mail/Local Folders/";
    // This writes two local folders, one nested under Inbox.sbd, and one IMAP account folder: 5 +
    // 3 + 4 = 12 messages on disk.
    QVERIFY(ThunderbirdProfile::writeMbox(local + "Inbox", "inbox", 5));
    QVERIFY(ThunderbirdProfile::writeMbox(local + "Inbox.sbd/会議", "sub", 3));
    QVERIFY(ThunderbirdProfile::writeMbox(profile + "/ImapMail/imap.example.jp/INBOX", "imap", 4));

    // The second argument is the callable run for the IMAP entry, as
    // theImapEntryOpensTheArchiveDialog shows; none is given here.
    ImportDialog d(f.store(home), {});
    // With a profile under the home, the dialog opens on Kind::Thunderbird with that one location.
    // Both paths are canonicalised so that differences in how they are spelled do not matter.
    QCOMPARE(d.kind(), ImportDialog::Kind::Thunderbird);
    QCOMPARE(d.locations().size(), 1);
    QCOMPARE(QFileInfo(d.locations().first()).canonicalFilePath(), QFileInfo(profile).canonicalFilePath());
    // Folders are counted after construction, so the tree is read only once countsDone() is true,
    // within 30 s.
    QTRY_VERIFY_WITH_TIMEOUT(d.countsDone(), 30000);
    // Trash and Unsent Messages come from the profile itself, and no message is written to them.
    // Every folder starts checked.
    const QList<QPair<QStringList, QString>> counts{{{"Local Folders", "Inbox"}, "5"},
                                                    {{"Local Folders", "Inbox", "会議"}, "3"},
                                                    {{"Local Folders", "Trash"}, "0"},
                                                    {{"Local Folders", "Unsent Messages"}, "0"},
                                                    {{"imap.example.jp", "INBOX"}, "4"}};
    for (const auto &[names, count] : counts) {
        QTreeWidgetItem *item = d.folderItem(names);
        QVERIFY2(item, qPrintable(names.join('/')));
        QCOMPARE(item->text(1), count);
        QCOMPARE(item->checkState(0), Qt::Checked);
    }
    // Unchecking the IMAP INBOX leaves 5 + 3 + 0 + 0 = 8 messages to import.
    d.folderItem({"imap.example.jp", "INBOX"})->setCheckState(0, Qt::Unchecked);
    // start() returns only when the run is over, so the summary, the store and the labels can be
    // checked right after it.
    const MailImport::Summary s = d.start();
    QCOMPARE(s.registered, 8);
    QCOMPARE(s.failed, 0);
    QCOMPARE(rowsIn(f.dm), 8);
    QCOMPARE(d.summaryText(), QStringLiteral("新規 8 件、置換 0 件、変更なし 0 件、失敗 0 件"));
    QVERIFY2(d.progressText().startsWith(QStringLiteral("完了しました (8 件")), qPrintable(d.progressText()));
    // A finished run leaves the bar at 1000, its full value.
    QCOMPARE(d.progressBar()->value(), 1000);
    // With no failure there is no reason to list, so the reasons button stays disabled.
    QVERIFY(!d.reasonsButton()->isEnabled());
    // A second run stores nothing new.
    const MailImport::Summary again = d.start();
    // The same 8 messages are counted as unchanged, and no row is added.
    QCOMPARE(again.unchanged, 8);
    QCOMPARE(rowsIn(f.dm), 8);
}

void TstImportDialog::importsAMaildirTree()
{
    // Evolution's local folders, as Python's mailbox module writes a Maildir++ tree.
    Fixture f;
    const QString home = f.env.root() + "/home";
    // The path is compared below with locations() after Kind::Maildir is chosen: it is the one
    // place the dialog finds under this home.
    const QString local = home + "/.local/share/evolution/mail/local";
    // The script makes a Maildir at argv[1] with 3 messages at the top and 2 in a Sent subfolder.
    // Each Message-ID joins the box's count and the index, so <3.0@…> never collides with <2.0@…>.
    const QString script = "import mailbox, os, sys\n"
                           "os.makedirs(os.path.dirname(sys.argv[1]), exist_ok=True)\n"
                           "top = mailbox.Maildir(sys.argv[1], create=True)\n"
                           "for box, n in ((top, 3), (top.add_folder('Sent'), 2)):\n"
                           "    for i in range(n):\n"
                           "        m = mailbox.MaildirMessage()\n"
                           "        m['From'] = 'a@example.jp'\n"
                           "        m['Message-ID'] = '<%d.%d@example.jp>' % (n, i)\n"
                           "        m['Date'] = 'Thu, 10 Dec 2026 09:00:0%d +0900' % i\n"
                           "        m['Subject'] = 'm %d' % i\n"
                           "        m.set_payload('body\\n')\n"
                           "        box.add(m)\n";
    // The exit code must be 0; if python3 is missing, the test fails here.
    QCOMPARE(TestEnv::runProgram("python3", {"-c", script, local}).code, 0);
    ImportDialog d(f.store(home), {});
    d.setKind(ImportDialog::Kind::Maildir);
    QCOMPARE(d.locations(), QStringList{local});
    QTRY_VERIFY_WITH_TIMEOUT(d.countsDone(), 30000);
    // The top folder is named after the directory's last component, "local", and Sent sits beneath
    // it.
    QCOMPARE(d.folderItem({"local"})->text(1), QStringLiteral("3"));
    QCOMPARE(d.folderItem({"local", "Sent"})->text(1), QStringLiteral("2"));
    // Only Sent's 2 messages are stored, so unchecking a parent does not take its child folders
    // out of the run.
    d.folderItem({"local"})->setCheckState(0, Qt::Unchecked);
    const MailImport::Summary s = d.start();
    QCOMPARE(s.registered, 2);
    QCOMPARE(rowsIn(f.dm), 2);
}

void TstImportDialog::stopEndsALargeImportKeepingWholeRows_data()
{
    // When byEsc is false, the stop button is clicked; when it is true, Escape is sent to the
    // dialog.
    QTest::addColumn<bool>("byEsc");
    QTest::newRow("中止") << false;
    QTest::newRow("Esc") << true;
}

void TstImportDialog::stopEndsALargeImportKeepingWholeRows()
{
    QFETCH(bool, byEsc);
    Fixture f;
    const QString box = largeMailbox(f.env.root());
    QVERIFY(!box.isEmpty());
    ImportDialog d(f.store(f.env.root() + "/home"), {});
    // The dialog is shown so that the key and mouse events below reach a visible widget.
    d.show();
    // The dialog lists this one file under its file name, as the next lookup by {"large.mbox"}
    // shows.
    d.setMailboxes({box});
    QTRY_VERIFY_WITH_TIMEOUT(d.countsDone(), 60000);
    // Counts are shown with a thousands separator: 20000 reads "20,000".
    QCOMPARE(d.folderItem({"large.mbox"})->text(1), QStringLiteral("20,000"));
    // Pressed as soon as the run shows its first progress.
    QElapsedTimer sincePress;
    // The timer fires during start(), as the later check of sincePress shows, so start() keeps
    // handling events while it imports.
    QTimer press;
    connect(&press, &QTimer::timeout, [&] {
        // The stop is pressed once: only while the run is on, only if it has not been pressed yet,
        // and only after the progress line shows the total, so storing has begun.
        if (!d.running() || sincePress.isValid() || !d.progressText().contains(QStringLiteral(" / 20,000 件")))
            return;
        sincePress.start();
        if (byEsc)
            QTest::keyClick(&d, Qt::Key_Escape);
        else
            QTest::mouseClick(d.stopButton(), Qt::LeftButton);
    });
    press.start(5);
    const MailImport::Summary s = d.start();
    press.stop();
    QVERIFY(sincePress.isValid());
    // This is the time from the press to start() returning, and it must stay under 5 s.
    const qint64 took = sincePress.elapsed();
    qInfo("the run ended %lld ms after the press, %d messages stored", took, s.registered);
    QVERIFY2(took < 5000, qPrintable(QString::number(took)));
    QVERIFY(s.interrupted);
    QVERIFY(d.isVisible());   // Esc stopped the run; the dialog stays with its summary
    QVERIFY2(d.summaryText().contains(QStringLiteral("中止しました")), qPrintable(d.summaryText()));
    QVERIFY2(d.progressText().startsWith(QStringLiteral("中止しました")), qPrintable(d.progressText()));
    // Some messages are stored but not all of them, and every stored row is counted in registered.
    const int kept = rowsIn(f.dm);
    QVERIFY2(kept > 0 && kept < 20000, qPrintable(QString::number(kept)));
    QCOMPARE(kept, s.registered);
    // Every stored message is whole: its bytes are its source's.
    QHash<QString, QByteArray> stored;
    // The stored bytes are keyed by Message_FileName, the name MboxReader::storedName gives each
    // message of the source.
    QSqlQuery q(f.dm.database());
    QVERIFY(q.exec("select Message_FileName, MailDat from Message_DatTBL"));
    while (q.next())
        stored.insert(q.value(0).toString(), q.value(1).toByteArray());
    QCOMPARE(stored.size(), kept);
    // The source is read again. Messages the stop left unstored are skipped, and each stored one
    // must equal its source byte for byte. compared == kept then shows that no stored row lacks a
    // source message.
    MboxReader reader;
    QVERIFY(reader.open(box));
    MailboxMessage m;
    int compared = 0;
    while (reader.next(m)) {
        const auto it = stored.constFind(MboxReader::storedName(box, m.ordinal));
        if (it == stored.constEnd())
            continue;
        QCOMPARE(it.value(), m.bytes);
        ++compared;
    }
    QCOMPARE(compared, kept);
}

void TstImportDialog::anOutlookDataFileThatCannotBeReadIsSaid()
{
    Fixture f;
    ImportDialog d(f.store(f.env.root() + "/home"), {});
    d.setKind(ImportDialog::Kind::OutlookData);
    // The signature and then nothing a data file holds.
    const QString broken = f.env.root() + "/broken.pst";
    TestEnv::writeFile(broken, QByteArray("!BDN") + QByteArray(600, '\x5a'));
    // setLocation reads the file at once. The failure becomes the note and exactly one prompt with
    // the same text, and the dialog offers no folder and no start.
    d.setLocation(broken);
    QVERIFY2(d.noteText().startsWith(QStringLiteral("Outlook データファイルを読めません: broken.pst")), qPrintable(d.noteText()));
    QCOMPARE(f.prompt.shown.size(), 1);
    QCOMPARE(f.prompt.shown.first().text, d.noteText());
    QCOMPARE(d.folderTree()->topLevelItemCount(), 0);
    QVERIFY(!d.startButton()->isEnabled());

    // A data file written by Outlook: its folders with their mail counts.
    const QDir corpus(qEnvironmentVariable("QUERNAL_CORPUS", QStringLiteral(QUERNAL_TEST_DATA "/../../../shared/corpus")) +
                      "/pst");
    // QUERNAL_CORPUS, when set, replaces the default built from QUERNAL_TEST_DATA, and "/pst" is
    // added in both cases. Only the first file entryList returns is tried.
    const QStringList files = corpus.entryList({"*.pst", "*.ost"}, QDir::Files);
    if (files.isEmpty())
        QSKIP("../shared/corpus/pst holds no Outlook data file: the page's folders of a real one are not tried");
    const QString file = corpus.filePath(files.first());
    QString why;
    // PstFile is opened directly, apart from the dialog, to get the expected folders and counts.
    // If it cannot read the file here, the test is skipped.
    std::unique_ptr<PstFile> pst = PstFile::open(QFile::encodeName(file), &why);
    if (!pst)
        QSKIP(qPrintable("PstFile cannot read " + file + " here: " + why));
    const QList<PstFile::Folder> folders = pst->folders();
    // The list is cleared so that the check below sees only prompts from the second setLocation.
    f.prompt.shown.clear();
    d.setLocation(file);
    QVERIFY(f.prompt.shown.isEmpty());
    int mails = 0;
    for (const PstFile::Folder &folder : folders) {
        QTreeWidgetItem *item = d.folderItem(folder.path);
        QVERIFY2(item, qPrintable(folder.path.join('/')));
        QCOMPARE(item->text(1), QString::number(folder.mails));
        mails += folder.mails;
    }
    const MailImport::Summary s = d.start();
    // No folder is unchecked, so the run's message total is the sum of the folders' mail counts.
    QCOMPARE(s.messages(), mails);
    QCOMPARE(rowsIn(f.dm), s.registered);
}

void TstImportDialog::theImapEntryOpensTheArchiveDialog()
{
    Fixture f;
    int opened = 0;
    // The callable only counts how often the IMAP entry runs it.
    ImportDialog d(f.store(f.env.root() + "/home"), [&] { ++opened; });
    d.setKind(ImportDialog::Kind::Maildir);
    // Choosing Kind::Imap runs the callable once and puts the kind back to Maildir, the one chosen
    // before it.
    d.setKind(ImportDialog::Kind::Imap);
    QCOMPARE(opened, 1);
    QCOMPARE(d.kind(), ImportDialog::Kind::Maildir);
}

void TstImportDialog::theWindowsMailboxImportShowsATotalAndStops()
{
    WindowFixture fixture(WindowFixture::Home::WithStore);
    const QString box = largeMailbox(fixture.env->root());
    QVERIFY(!box.isEmpty());
    TFrmQuernal w(QStringList{}, fixture.env->programDir());
    w.records().createDataModule();
    // The file prompt answers with the large mailbox, and the yes/no question is answered Yes. No
    // other prompt may be unexpected.
    fixture.prompt.fileAnswers.enqueue({box});
    fixture.prompt.answers.enqueue(Prompt::Answer::Yes);
    // The run shows how far it is of the total; then the window asks it to stop.
    QString seen;
    QElapsedTimer sincePress;
    QTimer watch;
    connect(&watch, &QTimer::timeout, [&] {
        // The label is looked up by object name on every tick, and a tick without it does nothing.
        auto *text = w.findChild<QLabel *>("ImportProgressText");
        if (!w.intake().importRunning() || sincePress.isValid() || !text || !text->text().contains(" / 20,000 件"))
            return;
        seen = text->text();
        sincePress.start();
        // requestStop asks the intake controller to end the run, and MessageOpenExecute then
        // returns within the checked 5 s.
        w.intake().requestStop();
    });
    watch.start(5);
    w.intake().MessageOpenExecute();
    watch.stop();
    QVERIFY(sincePress.isValid());
    QVERIFY2(sincePress.elapsed() < 5000, qPrintable(QString::number(sincePress.elapsed())));
    QVERIFY(!w.intake().importRunning());
    QCOMPARE(fixture.prompt.unexpected, 0);
    // Three prompts are shown, and the third says the run was stopped.
    QCOMPARE(fixture.prompt.shown.size(), 3);
    QVERIFY2(fixture.prompt.shown[2].text.contains(QStringLiteral("中止しました")), qPrintable(fixture.prompt.shown[2].text));
    QSqlQuery q(w.dataModule()->database());
    // MAIL_VIEW is read through the window's data module: some of the 20,000 messages are stored
    // but not all of them.
    QVERIFY(q.exec("select count(*) from MAIL_VIEW") && q.next());
    QVERIFY2(q.value(0).toInt() > 0 && q.value(0).toInt() < 20000, qPrintable(q.value(0).toString()));
}

void TstImportDialog::readableAt960x720()
{
    // Shots for a reader when QUERNAL_SHOT_DIR names a folder.
    const QString shots = qEnvironmentVariable("QUERNAL_SHOT_DIR");
    Fixture f;
    const QString home = f.env.root() + "/home";
    // profiles.ini names a1b2c3.default as a relative path and as the default, so the dialog finds
    // this profile from the home.
    const QString local = home + "/.thunderbird/a1b2c3.default/Mail/Local Folders/";
    TestEnv::writeFile(home + "/.thunderbird/profiles.ini",
                       "[Profile0]\nName=default\nIsRelative=1\nPath=a1b2c3.default\nDefault=1\n");
    // 6000 + 40 + 120 = 6160 messages. That total appears in the progress line as "6,160" and is
    // the expected registered count.
    QVERIFY(ThunderbirdProfile::writeMbox(local + "Inbox", "inbox", 6000));
    QVERIFY(ThunderbirdProfile::writeMbox(local + "Inbox.sbd/会議のお知らせ", "sub", 40));
    QVERIFY(ThunderbirdProfile::writeMbox(local + "Sent", "sent", 120));
    // A folder file that is no mailbox: counted as unreadable, its failure one click away.
    TestEnv::writeFile(local + "Drafts", "Subject: no separator\n\nbody\n");
    TestEnv::writeFile(local + "Drafts.msf", "// <!-- <mdb:mork:z v=\"1.4\"/> -->\n");
    // The dialog gets a parent window of the same 960×720 size.
    QWidget window;
    window.resize(960, 720);
    ImportDialog d(f.store(home), {}, &window);
    d.resize(960, 720);
    d.show();
    QTRY_VERIFY_WITH_TIMEOUT(d.countsDone(), 60000);
    // The unreadable Drafts shows 読めません in the count column instead of a number.
    QCOMPARE(d.folderItem({"Local Folders", "Drafts"})->text(1), QStringLiteral("読めません"));
    // save does nothing unless QUERNAL_SHOT_DIR is set.
    auto save = [&](const QString &name) {
        if (!shots.isEmpty())
            QVERIFY(d.grab().save(shots + "/import-" + name + ".png"));
    };
    save("before");
    auto *text = d.findChild<QLabel *>("ImportProgressText");
    QVERIFY(text);
    bool grabbed = false;
    QTimer during;
    // The mid-run grab is taken once: with the bar at 300 or more of 1000 (at least 30%), the
    // total 6,160 shown and a remaining-time estimate present.
    connect(&during, &QTimer::timeout, [&] {
        if (grabbed || !d.running() || d.progressBar()->value() < 300 || !text->text().contains(" / 6,160 件") ||
            !text->text().contains("残り 約"))
            return;
        grabbed = true;
        save("during");
        // The whole line shows at this size.
        QVERIFY2(text->fontMetrics().horizontalAdvance(text->text()) <= text->width(), qPrintable(text->text()));
        // The stop button is visible and usable during the run.
        QVERIFY(d.stopButton()->isVisible() && d.stopButton()->isEnabled());
    });
    during.start(5);
    const MailImport::Summary s = d.start();
    during.stop();
    QVERIFY(grabbed);
    QCOMPARE(s.registered, 6160);
    // The one failure is Drafts, and it is what enables the reasons button.
    QCOMPARE(s.failed, 1);
    QVERIFY(d.reasonsButton()->isEnabled());
    // The click shows the ImportReasons text, which names the failed folder.
    QTest::mouseClick(d.reasonsButton(), Qt::LeftButton);
    auto *reasons = d.findChild<QPlainTextEdit *>("ImportReasons");
    QVERIFY(reasons && reasons->isVisible());
    QVERIFY2(reasons->toPlainText().contains("Drafts"), qPrintable(reasons->toPlainText()));
    QVERIFY2(d.summaryText().startsWith(QStringLiteral("新規 6,160 件、置換 0 件、変更なし 0 件、失敗 1 件")),
             qPrintable(d.summaryText()));
    save("after");
}

void TstImportDialog::theOpenDialogsFirstFilterListsMailboxesWithoutExtension()
{
    // Thunderbird's folder files have no extension: the first filter lists
    // them beside .eml and .msg files, and only them of such files.
    WindowFixture fixture(WindowFixture::Home::WithStore);
    // Inbox is a mailbox with no extension, and notes is plain text with no extension. Under the
    // first filter only Inbox may appear beside a.eml, so a file is listed for its content and not
    // merely for lacking an extension.
    const QString folder = fixture.env->root() + "/mail";
    QVERIFY(ThunderbirdProfile::writeMbox(folder + "/Inbox", "in", 2));
    TestEnv::writeFile(folder + "/notes", "just words\n");
    TestEnv::writeFile(folder + "/a.eml", "Subject: x\r\n\r\nbody\r\n");
    TestEnv::writeFile(folder + "/b.txt", "text\n");
    TestEnv::writeFile(folder + "/Inbox.msf", "// <!-- <mdb:mork:z v=\"1.4\"/> -->\n");
    TFrmQuernal w(QStringList{}, fixture.env->programDir());
    // The open dialog starts in this folder on filter index 1.
    w.settings().cfg.mlReadPath = folder;
    w.settings().cfg.mlFilterIdx = 1;   // the first, counted from 1
    // A real QtPrompt makes MessageOpenExecute open a real QFileDialog. qScopeGuard reinstalls the
    // fixture prompt however the test leaves, including a failing QCOMPARE's early return.
    QtPrompt real(&w);
    Prompt::install(&real);
    const auto restore = qScopeGuard([&] { Prompt::install(&fixture.prompt); });
    // What the dialog lists under each filter, once it lists what is expected or the time is up.
    const QList<QPair<QString, QStringList>> steps{
        {"メールファイル (*.eml *.msg *.mbox)", {"Inbox", "a.eml"}},
        {"テキストファイル (*.txt)", {"b.txt"}},
        {"全てのファイル(*)", {"Inbox", "Inbox.msf", "a.eml", "b.txt", "notes"}}};
    QList<QStringList> listed;
    int step = 0;
    QElapsedTimer t;
    t.start();
    QTimer look;
    // On every 20 ms tick, the modal file dialog's list view and file type combo are looked up by
    // object name. A tick does nothing until the view has a model.
    connect(&look, &QTimer::timeout, [&] {
        auto *dlg = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        auto *view = dlg ? dlg->findChild<QListView *>("listView") : nullptr;
        if (!view || !view->model())
            return;
        // setCurrentIndex emits neither activated nor textActivated, so both are emitted to make
        // the change count as a user's choice. The tick returns while the filter's text is not yet
        // in the combo.
        if (step < steps.size() && dlg->selectedNameFilter() != steps[step].first) {
            // Chosen as a user chooses it in the list of file types.
            auto *types = dlg->findChild<QComboBox *>("fileTypeCombo");
            const int i = types ? types->findText(steps[step].first) : -1;
            if (i < 0)
                return;
            types->setCurrentIndex(i);
            emit types->activated(i);
            emit types->textActivated(types->itemText(i));
        }
        // Names under the view's root are sorted before comparing. t is never restarted, so after
        // 20 s in all, whatever is listed is recorded and the final QCOMPARE reports it instead of
        // the test waiting forever.
        QStringList names;
        for (int r = 0; r < view->model()->rowCount(view->rootIndex()); ++r)
            names << view->model()->index(r, 0, view->rootIndex()).data().toString();
        names.sort();
        if (step < steps.size() && (names == steps[step].second || t.elapsed() > 20000)) {
            listed << names;
            ++step;
        }
        // After the last step the dialog is rejected, which lets MessageOpenExecute return.
        if (step >= steps.size())
            dlg->reject();
    });
    look.start(20);
    w.intake().MessageOpenExecute();
    look.stop();
    QCOMPARE(listed.size(), steps.size());
    for (int i = 0; i < steps.size(); ++i)
        QCOMPARE(listed[i], steps[i].second);
}

void TstImportDialog::theOperationsMenuOpensTheDialog()
{
    WindowFixture fixture(WindowFixture::Home::WithStore);
    TFrmQuernal w(QStringList{}, fixture.env->programDir());
    // The action is found by its object name, and its text carries the &M mnemonic.
    auto *action = w.findChild<QAction *>("MailImport");
    QVERIFY(action);
    QCOMPARE(action->text(), QStringLiteral("メールの取り込み (&M)"));
    // No store yet: said, nothing opened.
    action->trigger();
    QCOMPARE(fixture.prompt.shown.size(), 1);
    QCOMPARE(fixture.prompt.shown.first().text, QStringLiteral("DBに接続できないため、メールを取り込めません"));
    w.records().createDataModule();
    QString opened;
    QTimer look;
    // The dialog is modal, so trigger() returns only after it closes. The timer finds it as the
    // active modal widget, records its title and rejects it.
    connect(&look, &QTimer::timeout, [&] {
        if (auto *d = qobject_cast<ImportDialog *>(QApplication::activeModalWidget())) {
            opened = d->windowTitle();
            static_cast<QDialog *>(d)->reject();
        }
    });
    look.start(20);
    action->trigger();
    look.stop();
    QCOMPARE(opened, QStringLiteral("メールの取り込み"));
}

QTEST_MAIN(TstImportDialog)
#include "tst_importdialog.moc"
