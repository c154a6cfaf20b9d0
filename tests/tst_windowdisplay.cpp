// The window showing a message: fields, editor, HTML page, attachment list,
// the actions a display and a selection enable.
#include "MessageBuilder.h"
#include "ScriptedPrompt.h"
#include "StartUp.h"
#include "TFileAssociationDetails.h"
#include "TFrmQuernal.h"
#include "MessagePageView.h"
#include "WindowParts.h"
#include "TestEnv.h"
#include "WindowFixture.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QTreeWidget>
#include <QtTest>

using namespace MessageBuilder;

class TstWindowDisplay : public QObject, public WindowFixture
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void showsAMessage();
    void selectionEnablesActions_data();
    void selectionEnablesActions();
    void fileTypeIcons();

private:
};

// QtTest calls init before every test function, so each test starts with a fresh window home that
// has a folder in it.
void TstWindowDisplay::init()
{
    setUpWindowHome(Home::WithFolder);
}

// Runs after each test function, including one that failed, so that no home carries over into the
// next test.
void TstWindowDisplay::cleanup()
{
    tearDownWindowHome();
}

void TstWindowDisplay::showsAMessage()
{
    TFrmQuernal w({}, env->programDir());
    w.show();
    // The message is multipart/mixed: an alternative part with a plain and an HTML body, then a
    // base64 PDF attachment; the headers carry a MIME-encoded subject and non-ASCII display names.
    const QByteArray msg = multipart(
        "mixed",
        {multipart("alternative",
                   {part("text/plain; charset=utf-8", "本文です\r\n"),
                    part("text/html; charset=utf-8", "<html><body><b>本文</b></body></html>\r\n")},
                   "alt", ""),
         part("application/pdf; name=\"見積.pdf\"", "JVBERi0=\r\n", "Content-Transfer-Encoding: base64\r\n")},
        "mix",
        "Message-Id: <w1@example.jp>\r\nDate: Thu, 10 Dec 2026 09:30:15 +0900\r\nFrom: 山田 <y@example.jp>\r\n"
        "To: \"佐藤\" <s@example.jp>\r\nSubject: =?UTF-8?B?6KaL56mN?=\r\n");
    // Every display in this test rewrites this one file and shows it again, so each check sees
    // only the latest content.
    const QString path = env->individual() + "/mail_dat/a.eml";
    TestEnv::writeFile(path, msg);
    w.intake().ShowEmlMessage(path);
    QCOMPARE(w.findChild<QLineEdit *>("Edit1")->text(), QString("<w1@example.jp>"));
    // The expected date keeps the header's own clock time, 09:30:15, in the form yyyy/MM/dd
    // hh:mm:ss.
    QCOMPARE(w.findChild<QLineEdit *>("Edit2")->text(), QString("2026/12/10 09:30:15"));
    // The To field shows only the display name, with its quotes and address removed.
    QCOMPARE(w.findChild<QLineEdit *>("Edit6")->text(), QString("佐藤"));
    QCOMPARE(w.findChild<QLineEdit *>("Edit8")->text(), QString("見積"));
    // The editor takes the plain alternative, with the trailing CRLF gone.
    QCOMPARE(part<QTextEdit>(w, "Editor")->toPlainText(), QString("本文です"));
    QTabWidget *pc = w.messagePage().messagePages;
    // Both tabs are visible because the message had an HTML body and an attachment.
    QVERIFY(pc->isTabVisible(pc->indexOf(w.messagePage().htmlPage)));
    QVERIFY(pc->isTabVisible(pc->indexOf(w.messagePage().firstAttachmentsPage)));
    QCOMPARE(w.messagePage().firstAttachmentList->topLevelItemCount(), 1);
    QCOMPARE(w.messagePage().firstAttachmentList->topLevelItem(0)->text(0), QString("見積.pdf"));
    QVERIFY(!w.messagePage().firstAttachmentList->topLevelItem(0)->icon(0).isNull());
    QCOMPARE(w.session().shown().MDatType, 2);
    // All four of these actions must be enabled once a message is shown; the failure output names
    // the one that is not.
    for (const char *a : {"Zoom_IncMgn", "Zoom_DecMgn", "DBUpdate", "OpenWithA1"})
        QVERIFY2(w.action(a)->isEnabled(), a);
    QCOMPARE(w.messageView().statusText(2), QString("メッセージを表示しました"));
    QVERIFY(w.messagePage().fileTextMemo->toPlainText().contains("Message-Id: <w1@example.jp>"));
    // ZOOM came back to the parameter table as its default.
    auto table = parameterGrid(w);
    QCOMPARE(table->item(5, 0)->text(), QString("ZOOM"));
    QCOMPARE(table->item(5, 1)->text(), QString("70"));
    // A new display clears what the last one showed.
    TestEnv::writeFile(path, "Subject: two\r\n\r\nplain\r\n");
    w.intake().ShowEmlMessage(path);
    QCOMPARE(w.messagePage().firstAttachmentList->topLevelItemCount(), 0);
    QVERIFY(!pc->isTabVisible(pc->indexOf(w.messagePage().firstAttachmentsPage)));
    QVERIFY(!w.action("Zoom_IncMgn")->isEnabled());
    QCOMPARE(part<QTextEdit>(w, "Editor")->toPlainText(), QString("plain"));
    // Neither display may have raised a prompt.
    QVERIFY(prompt.shown.isEmpty());
    // An HTML message brings its page to the front.
    if (!w.action("DispTAB1")->isChecked())
        w.action("DispTAB1")->trigger();   // the bibliographic page, shown
    // The bibliographic page is put in front so that the next check proves the HTML display
    // switches away from it.
    pc->setCurrentWidget(w.messagePage().bibliographyPage);
    QCOMPARE(pc->currentWidget(), w.messagePage().bibliographyPage);
    TestEnv::writeFile(path, "Subject: html\r\nContent-Type: text/html\r\n\r\n<p>x</p>\r\n");
    w.intake().ShowEmlMessage(path);
    QCOMPARE(pc->currentWidget(), w.messagePage().htmlPage);
    w.close();
}

void TstWindowDisplay::selectionEnablesActions_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("openWith");
    QTest::addColumn<bool>("decrypt");
    // Each row gives the caption and the expected state of OpenWith and of the two decrypt
    // actions: only the pdf allows OpenWith, while .asc, "encrypted" in the name and an upper-case
    // .GPG allow decryption.
    QTest::newRow("pdf") << "a.pdf" << true << false;
    QTest::newRow("asc") << "letter.asc" << false << true;
    QTest::newRow("encrypted in name") << "encrypted.bin" << false << true;
    QTest::newRow("GPG upper case") << "x.GPG" << false << true;
    QTest::newRow("dat") << "ver.dat" << false << false;
}

void TstWindowDisplay::selectionEnablesActions()
{
    QFETCH(QString, caption);
    QFETCH(bool, openWith);
    QFETCH(bool, decrypt);
    TFrmQuernal w({}, env->programDir());
    // The item is added directly, with no message shown, so selecting it alone must set the
    // actions and the status text.
    auto *item = new QTreeWidgetItem(w.messagePage().firstAttachmentList, {caption});
    w.messagePage().firstAttachmentList->setCurrentItem(item);
    item->setSelected(true);
    // Saving is enabled for every row, whatever the caption.
    QVERIFY(w.action("SavetoDisk")->isEnabled());
    QCOMPARE(w.action("OpenWith")->isEnabled(), openWith);
    QCOMPARE(w.action("DecryptGpg")->isEnabled(), decrypt);
    QCOMPARE(w.action("SaveToDiskDGpg")->isEnabled(), decrypt);
    QCOMPARE(w.messageView().statusText(2), caption);
}

void TstWindowDisplay::fileTypeIcons()
{
    // The size steps with screen DPI: 96 and 120 give 24, 144 gives 32, and 192 gives 48.
    QCOMPARE(TFileAssociationDetails::iconSizeFor(96), QSize(24, 24));
    QCOMPARE(TFileAssociationDetails::iconSizeFor(120), QSize(24, 24));
    QCOMPARE(TFileAssociationDetails::iconSizeFor(144), QSize(32, 32));
    QCOMPARE(TFileAssociationDetails::iconSizeFor(192), QSize(48, 48));
    TFileAssociationDetails d;
    d.AddExtension(".pdf");
    d.AddFile("ver.dat");
    d.AddExtension(".pdf");
    d.AddExtension("  ");
    d.AddFile("README");   // no extension: the "dat" icon, so row and icon stay paired
    // Five calls give four entries: extensions are upper-cased, the duplicate .pdf is kept, the
    // blank one adds nothing, and README becomes .DAT.
    QCOMPARE(d.Extensions, (QStringList{".PDF", ".DAT", ".PDF", ".DAT"}));
    d.GetFileIconsAndDescriptions();
    // There is one image and one description for each entry, so indexes stay aligned with
    // Extensions.
    QCOMPARE(d.Images.size(), 4);
    QCOMPARE(d.Descriptions.size(), 4);
    QVERIFY(!d.Descriptions[0].isEmpty());
    for (const QIcon &i : d.Images)
        QVERIFY(!i.isNull());
    d.Clear();
    QVERIFY(d.Extensions.isEmpty());
}

int main(int argc, char **argv)
{
    // The web engine setup runs before the QApplication is constructed.
    PrepareWebEngine();
    QApplication app(argc, argv);
    TstWindowDisplay t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_windowdisplay.moc"
