// Outlook items without Outlook: the .msg reader over compound files that
// gsf packs, Outlook's field rules, attachments saved by method, bad input,
// registration of an item, and real items from a public test suite.
#include "GpgHome.h"
#include "HeaderFields.h"
#include "MimeReader.h"
#include "MsgBuilder.h"
#include "MsgReader.h"
#include "OutlookDisplay.h"
#include "ParameterTable.h"
#include "RecordedView.h"
#include "RtfCompressed.h"
#include "ScriptedPrompt.h"
#include "StartUp.h"
#include "StoreFixture.h"
#include "TDm_Ldb.h"
#include "TFrmQuernal.h"
#include "MessagePageView.h"
#include "WindowParts.h"
#include "TestEnv.h"
#include "WindowFixture.h"

#include <QAction>
#include <QApplication>
#include <QCryptographicHash>
#include <QLineEdit>
#include <QSqlQuery>
#include <QTextEdit>
#include <QTreeWidget>
#include <QtEndian>
#include <QtTest>

namespace {
// The corpus lies outside the test data tree. The tests that need it skip when the folder is
// absent.
const QString kCorpus = QStringLiteral(QUERNAL_TEST_DATA "/../../../shared/corpus/msg");

// Builds a plain item whose string properties, set under fixed tags, reappear in the fields the
// display tests check. Its delivery time is 00:30:15 UTC. Tests extend the returned builder
// through its chaining calls.
MsgBuilder basicItem()
{
    MsgBuilder m;
    m.string(0x1035, "<item@example.jp>")
        .string(0x0C1A, "山田 太郎")
        .string(0x0C1F, "taro@example.jp")
        .string(0x0040, "鈴木 花子")
        .string(0x0076, "hanako@example.jp")
        .string(0x0037, "見積のご依頼")
        .string(0x1000, "本文です\r\n二行目")
        .string(0x007D, "Received: by x\r\nMessage-Id: <item@example.jp>\r\n")
        .deliveryTime(QDateTime(QDate(2026, 12, 10), QTime(0, 30, 15), Qt::UTC));
    return m;
}
} // namespace

class TstOutlook : public QObject, public WindowFixture
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void fieldRules_data();
    void fieldRules();
    void exchangeAddress_data();
    void exchangeAddress();
    void itemWithoutAttachments_data();
    void itemWithoutAttachments();
    void attachmentsByMethod();
    void badInput_data();
    void badInput();
    void windowShowsAndRegistersAnItem();
    void corpusAgreesWithReference();
    void corpusItemsShowInternetAddressesAndADate();
    void exchangeSenderShowsItsSmtpAddress_data();
    void exchangeSenderShowsItsSmtpAddress();
    void encryptedItemIsDecrypted();
    void ascThatIsNoMessageKeepsTheBody_data();
    void ascThatIsNoMessageKeepsTheBody();
    void compressedRtf();
    void mimeNamedMsgIsReadAsMail();
    void embeddedItemIsExtractedAsAnItem();

private:
    QString build(const MsgBuilder &m, const QString &name = "item.msg");
};

void TstOutlook::init()
{
    setUpWindowHome();
}

void TstOutlook::cleanup()
{
    tearDownWindowHome();
}

// Writes the item to in/<name> under the test root, making the folder if needed, and returns that
// path.
QString TstOutlook::build(const MsgBuilder &m, const QString &name)
{
    const QString path = env->root() + "/in/" + name;
    QDir().mkpath(env->root() + "/in");
    QString error;
    // A failed write only logs a warning, and the path is still returned. The test then fails at
    // the open that follows, with the builder's reason in the log.
    if (!m.write(path, &error))
        qWarning("%s", qPrintable(error));
    return path;
}

// Each row gives a raw display value and what senderName and receivedByName make of it; in these
// rows the two agree.
void TstOutlook::fieldRules_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("sender");
    QTest::addColumn<QString>("receivedBy");
    QTest::newRow("address in angle brackets") << "Taro <taro@example.jp>" << "taro@example.jp" << "taro@example.jp";
    // Full-width angle brackets count as brackets.
    QTest::newRow("full-width brackets") << "営業部＜sales@example.jp＞" << "sales@example.jp" << "sales@example.jp";
    // The surrounding double quotes are dropped.
    QTest::newRow("quoted") << "\"Taro Yamada\"" << "Taro Yamada" << "Taro Yamada";
    // A bracket in the first place is a bracket too: only the address shows.
    QTest::newRow("bracket first") << "<sender@example.org>" << "sender@example.org" << "sender@example.org";
    QTest::newRow("full-width bracket first") << "＜full@example.jp＞" << "full@example.jp" << "full@example.jp";
    // A closing bracket with no opening one leaves the text as it is.
    QTest::newRow("closing bracket only") << "a> b" << "a> b" << "a> b";
    QTest::newRow("plain") << "山田 太郎" << "山田 太郎" << "山田 太郎";
}

void TstOutlook::fieldRules()
{
    QFETCH(QString, raw);
    QFETCH(QString, sender);
    QFETCH(QString, receivedBy);
    QCOMPARE(OutlookDisplay::senderName(raw), sender);
    QCOMPARE(OutlookDisplay::receivedByName(raw), receivedBy);
}

void TstOutlook::exchangeAddress_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("edit6");
    QTest::addColumn<QString>("account2");
    QTest::addColumn<QString>("expected");
    // This is a directory-entry address, not an Internet one, so receivedByAddress must resolve it
    // through the accounts.
    const QString ex = "/O=FIRST ORGANIZATION/OU=EXCHANGE ADMINISTRATIVE GROUP/CN=RECIPIENTS/CN=HANAKO";
    // In these rows the MailAccount2 entry is used only when it holds both the Edit6 name without
    // its space and the word Outlook, and then its bracketed address is returned. If either is
    // missing, or the name is empty, the result is empty. An Internet address comes back
    // unchanged.
    QTest::newRow("matching account") << ex << "Hanako Suzuki" << "HanakoSuzuki Outlook <hanako@corp.example.jp>"
                                      << "hanako@corp.example.jp";
    QTest::newRow("no matching account") << ex << "Hanako Suzuki" << "Dummy Data" << "";
    QTest::newRow("matching without the word Outlook") << ex << "Hanako Suzuki" << "HanakoSuzuki <h@x>" << "";
    QTest::newRow("no name") << ex << "" << "HanakoSuzuki Outlook <h@x>" << "";
    QTest::newRow("an Internet address") << "h@example.jp" << "Hanako" << "Dummy Data" << "h@example.jp";
}

void TstOutlook::exchangeAddress()
{
    QFETCH(QString, address);
    QFETCH(QString, edit6);
    QFETCH(QString, account2);
    QFETCH(QString, expected);
    ParameterTable params;
    // Only MailAccount2 is set; the other parameters stay unset.
    params.setValue("MailAccount2", account2);
    QCOMPARE(OutlookDisplay::receivedByAddress(address, edit6, params), expected);
}

void TstOutlook::itemWithoutAttachments_data()
{
    QTest::addColumn<bool>("html");
    QTest::addColumn<int>("dtype");
    QTest::newRow("plain only") << false << 1;
    QTest::newRow("with HTML") << true << 2;
}

void TstOutlook::itemWithoutAttachments()
{
    QFETCH(bool, html);
    QFETCH(int, dtype);
    MsgBuilder m = basicItem();
    // HTML is added as a binary property together with an integer property. With it the item is
    // display type 2 and the HTML is shown; without it the type is 1.
    if (html)
        m.binary(0x1013, "<html><body><b>本文</b></body></html>").integer(0x3FDE, 65001);
    RecordedView view;
    ParameterTable params;
    const OutlookDisplay::Result r = OutlookDisplay(view, params).show(build(m));
    QVERIFY(r.opened);
    QCOMPARE(r.mDatType, dtype);
    QCOMPARE(view.htmlShown, html);
    if (html)
        QCOMPARE(view.html, QString("<html><body><b>本文</b></body></html>"));
    QCOMPARE(view.editor, QString("本文です\r\n二行目"));
    const auto t = view.fields.texts();
    QCOMPARE(t[0], QString("<item@example.jp>"));
    QCOMPARE(t[1], QString("2026/12/10 09:30:15"));   // delivered 00:30 UTC, shown in Tokyo time
    // Field 2 is empty for this item, and field 4 is not checked.
    QCOMPARE(t[2], QString());
    QCOMPARE(t[3], QString("山田 太郎"));
    QCOMPARE(t[5], QString("鈴木 花子"));
    QCOMPARE(t[6], QString("hanako@example.jp"));
    QCOMPARE(t[7], QString("見積のご依頼"));
    QCOMPARE(view.statusText(2), QString("メッセージを表示しました"));
    // The DB update action becomes enabled once an item is shown.
    QVERIFY(view.enabled.contains("DBUpdate"));
    QVERIFY(QFileInfo::exists(env->root() + "/in/tmp_item.msg"));   // the copy handed to the reader
}

void TstOutlook::attachmentsByMethod()
{
    const QByteArray pdf = "%PDF-1.4 test bytes";
    MsgBuilder inner;
    inner.string(0x0037, "転送されたメッセージ").string(0x1000, "inner body");
    MsgBuilder m = basicItem();
    // Four attachments are added in this order: a PDF by value (method 1) with its extension, a
    // by-value attachment with an empty name, an embedded item, and one by reference (method 2)
    // whose content is a path.
    m.binary(0x1013, "<p>not shown with attachments</p>")
        .attachment("見積.pdf", pdf, 1, ".pdf")
        .attachment("", "no text value", 1)
        .embedded("転送.msg", inner)
        .attachment("link.txt", "/etc/passwd", 2);
    RecordedView view;
    ParameterTable params;
    const OutlookDisplay::Result r = OutlookDisplay(view, params).show(build(m));
    QCOMPARE(r.mDatType, 1);
    QVERIFY(!view.htmlShown);   // with attachments, the plain body only
    // The view lists three attachments: the nameless one is left out, although the item still
    // counts four.
    QCOMPARE(view.attachments, (QStringList{"見積.pdf", "転送.msg", "link.txt"}));
    const Outlook::Attachments atts = r.item->attachments();
    QCOMPARE(atts.Count(), 4);
    // By value: the bytes.
    QVERIFY(atts.Item(1).SaveAsFile(env->root() + "/a.pdf"));
    QCOMPARE(TestEnv::readFile(env->root() + "/a.pdf"), pdf);
    // The extension passed to attachment() comes back through this property tag.
    QCOMPARE(atts.Item(1).GetProperty(Outlook::proptag(0x3703001F)), QString(".pdf"));
    // An embedded message: a .msg of its own that opens again.
    QVERIFY(atts.Item(3).SaveAsFile(env->root() + "/inner.msg"));
    MsgReader again;
    QVERIFY(again.open(env->root() + "/inner.msg"));
    QCOMPARE(again.subject(), QString("転送されたメッセージ"));
    QCOMPARE(again.body(), QString("inner body"));
    // By reference: never a file the item names.
    QString why;
    // Saving the by-reference attachment fails with a reason in why, and no file appears at the
    // target.
    QVERIFY(!atts.Item(4).SaveAsFile(env->root() + "/link.txt", &why));
    QVERIFY(!QFileInfo::exists(env->root() + "/link.txt"));
}

void TstOutlook::badInput_data()
{
    // Each row is fed both to MsgReader::openBytes and, saved as bad.msg, to the command line.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("cliCode");   // of show on the bytes named "bad.msg"
    QTest::newRow("empty") << QByteArray() << 1;
    // Without the compound-file signature a ".msg" is Internet mail.
    QTest::newRow("not a compound file") << QByteArray("From: x\r\n\r\nbody\r\n") << 0;
    // The signature followed by zeros up to 512 bytes: a header with nothing behind it.
    QTest::newRow("compound signature, nothing else") << QByteArray::fromHex("d0cf11e0a1b11ae1") + QByteArray(504, '\0') << 1;
    QByteArray header = QByteArray::fromHex("d0cf11e0a1b11ae1") + QByteArray(16, '\0');
    header += QByteArray::fromHex("3e000300feff0900060000000000000000000000ffffff7f00000000");
    // A header with its fields filled in, followed by 2000 bytes of 0xff.
    QTest::newRow("claims a huge FAT") << header + QByteArray(2000, '\xff') << 1;
}

void TstOutlook::badInput()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, cliCode);
    MsgReader r;
    // openBytes may accept some of these inputs. When it does, every accessor must still return,
    // and the attachment list never exceeds kMaxAttachments.
    const bool opened = r.openBytes(bytes);
    if (opened) {   // whatever it holds reads as empty, never a crash
        (void)r.subject();
        (void)r.body();
        (void)r.htmlBody();
        QVERIFY(r.attachments().size() <= MsgReader::kMaxAttachments);
    }
    // A truncated real item, through the command line: a clear failure.
    const QString path = env->root() + "/bad.msg";
    TestEnv::writeFile(path, bytes);
    TestEnv::CliProcess p(*env);
    p.start({"show", path, "--json"});
    QVERIFY(p.waitForFinished(30000));
    // Whatever the bytes, the process must end normally rather than crash. The exit code is
    // checked only when the reader refused the bytes: 0 means the content was read as Internet
    // mail, and 1 means a failure.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    if (!opened)
        QCOMPARE(p.exitCode(), cliCode);
}

namespace {
// The address of a reference's field: the last one's, in brackets or bare.
QString addressIn(const QString &field)
{
    // Only the first comma-separated entry is examined. Within it, the last <...> pair gives the
    // address, or the whole entry is used when there is no such pair. For "A <x>, B <y>" this
    // returns "x".
    const QString first = field.section(u',', 0, 0);
    const qsizetype lt = first.lastIndexOf(u'<'), gt = first.lastIndexOf(u'>');
    return (lt >= 0 && lt < gt ? first.mid(lt + 1, gt - lt - 1) : first).trimmed();
}
} // namespace

// Items written by Outlook name Exchange users by directory entries
// ("/O=…/CN=…") and leave the received-by address empty when never
// delivered: the display showed those, and no date for unsent items whose
// headers or times carry one. The reference converter writes the Internet
// addresses; so does the display now, and it dates every item.
void TstOutlook::corpusItemsShowInternetAddressesAndADate()
{
    const QDir corpus(kCorpus);
    if (!corpus.exists())
        QSKIP("../shared/corpus/msg is absent: the real-world Outlook items cannot be checked");
    for (const QString &item : corpus.entryList({"*.msg"}, QDir::Files, QDir::Name)) {
        const QString copy = env->root() + "/in/" + item;
        QDir().mkpath(env->root() + "/in");
        // QFile::copy does not overwrite an existing file, so any earlier copy is removed first.
        QFile::remove(copy);
        QVERIFY(QFile::copy(corpus.filePath(item), copy));
        MimeReader ref;
        // Each item has a reference .eml with the same base name.
        QVERIFY(ref.loadFromFile(corpus.filePath(QFileInfo(item).completeBaseName() + ".eml")));
        RecordedView view;
        ParameterTable params;
        QVERIFY2(OutlookDisplay(view, params).show(copy).opened, qPrintable(item));
        const HeaderFields &f = view.fields;
        if (ref.hasHeader("From"))
            QCOMPARE(f.fromAddress, addressIn(ref.header("From")));
        // An address starting with "/" is a directory entry, which the display must no longer
        // show.
        QVERIFY2(!f.fromAddress.startsWith(u'/'), qPrintable(item + ": " + f.fromAddress));
        // The address that received it stays first; without one, the first To recipient's.
        MsgReader r;
        QVERIFY(r.open(copy));
        // When the string read through this tag contains "@", it is the expected To address.
        // Otherwise the first To address of the reference is expected.
        const QString receivedBy = r.stringProperty(0x0076001F);
        if (receivedBy.contains(u'@'))
            QCOMPARE(f.toAddress, receivedBy);
        else if (ref.hasHeader("To"))
            QCOMPARE(f.toAddress, addressIn(ref.header("To")));
        // Every corpus item must receive a valid date.
        QVERIFY2(f.date.isValid(), qPrintable(item));
    }
}

using StringProperties = QList<QPair<int, QString>>;

void TstOutlook::exchangeSenderShowsItsSmtpAddress_data()
{
    // StringProperties names the pair list so QFETCH and addColumn take it as one macro argument;
    // the comma inside the template would otherwise split it.
    QTest::addColumn<StringProperties>("properties");
    QTest::addColumn<QString>("expected");
    const QString ex = "/O=EXCHANGELABS/OU=EXCHANGE ADMINISTRATIVE GROUP (FYDIBOHF23SPDLT)/CN=RECIPIENTS/CN=0a1b-taro";
    using P = QList<QPair<int, QString>>;
    // Each row gives a directory-entry sender plus one possible source of a better address: a
    // sender property, a sent-representing property, or the From line of the transport headers.
    QTest::newRow("sender SMTP") << P{{0x0C1F, ex}, {0x5D01, "taro@example.jp"}} << "taro@example.jp";
    QTest::newRow("sent-representing SMTP") << P{{0x0C1F, ex}, {0x5D02, "rep@example.jp"}} << "rep@example.jp";
    QTest::newRow("transport headers")
        << P{{0x0C1F, ex}, {0x007D, "From: Taro <hdr@example.jp>\r\nSubject: s\r\n"}} << "hdr@example.jp";
    // With two senders in From, the first one's address is used.
    QTest::newRow("transport headers, two senders")
        << P{{0x0C1F, ex}, {0x007D, "From: Taro <first@example.jp>, Jiro <second@example.jp>\r\n"}}
        << "first@example.jp";
    // A trailing comment in parentheses is dropped from a bare address.
    QTest::newRow("transport headers, a comment")
        << P{{0x0C1F, ex}, {0x007D, "From: bare@example.jp (Taro)\r\n"}} << "bare@example.jp";
    // With no source at all, the directory entry stays as it is. In the next row an Internet
    // address stays even when another property offers a different one.
    QTest::newRow("nothing better") << P{{0x0C1F, ex}} << ex;
    QTest::newRow("an Internet address stays") << P{{0x0C1F, "own@example.jp"}, {0x5D01, "other@example.jp"}}
                                               << "own@example.jp";
}

void TstOutlook::exchangeSenderShowsItsSmtpAddress()
{
    QFETCH(StringProperties, properties);
    QFETCH(QString, expected);
    MsgBuilder m;
    m.string(0x0037, "s").string(0x1000, "b").deliveryTime(QDateTime(QDate(2026, 12, 10), QTime(0, 0), Qt::UTC));
    // Each pair is written as a string property on top of the base subject, body and delivery
    // time.
    for (const auto &[id, text] : properties)
        m.string(quint16(id), text);
    RecordedView view;
    ParameterTable params;
    QVERIFY(OutlookDisplay(view, params).show(build(m, "ex.msg")).opened);
    QCOMPARE(view.fields.fromAddress, expected);
}

void TstOutlook::windowShowsAndRegistersAnItem()
{
    // The store is created for the home so that DBUpdateExecute has a database to write to;
    // createDataModule connects the window to it.
    StoreFixture::createForHome(*env);
    TFrmQuernal w({}, env->programDir());
    w.records().createDataModule();
    MsgBuilder m = basicItem();
    m.attachment("見積.pdf", "%PDF", 1, ".pdf");
    const QString path = build(m, "order.msg");
    // The queued answer plays the file chosen in the open dialog that MessageOpenExecute raises.
    prompt.fileAnswers.enqueue({path});
    w.intake().MessageOpenExecute();
    QCOMPARE(w.messagePage().Edit[0]->text(), QString("<item@example.jp>"));
    QCOMPARE(w.messagePage().firstAttachmentList->topLevelItemCount(), 1);
    QVERIFY(w.session().shown().OlkFlg);
    QVERIFY(w.action("DBUpdate")->isEnabled());
    w.records().DBUpdateExecute();
    QCOMPARE(w.messageView().statusText(2), QString("DB更新が完了しました"));
    QSqlQuery q(w.dataModule()->database());
    // The joined row carries the file type, the display type and the stored data.
    QVERIFY(q.exec("select i.Message_ftype, i.Message_dtype, d.MailDat from Message_IdxTbl i join Message_DatTBL d "
                   "on d.Message_ID = i.Message_ID and d.Message_Date = i.Message_Date"));
    QVERIFY(q.next());
    // The stored types are "2" and "1", and the stored data equals the .msg file byte for byte.
    QCOMPARE(q.value(0).toString(), QString("2"));
    QCOMPARE(q.value(1).toString(), QString("1"));
    QCOMPARE(q.value(2).toByteArray(), TestEnv::readFile(path));
    // Saving the attachment goes through the item, not any MIME reader.
    w.messagePage().firstAttachmentList->setCurrentItem(w.messagePage().firstAttachmentList->topLevelItem(0));
    w.messagePage().firstAttachmentList->topLevelItem(0)->setSelected(true);
    // The second queued answer plays the target chosen in the save dialog.
    prompt.fileAnswers.enqueue({env->root() + "/saved.pdf"});
    w.attachments().saveFirstListEntry();
    QCOMPARE(TestEnv::readFile(env->root() + "/saved.pdf"), QByteArray("%PDF"));
    // An item never delivered has no date: it is not registered under a made-up one.
    MsgBuilder unsent;
    unsent.string(0x0037, "draft").string(0x1000, "x");
    prompt.fileAnswers.enqueue({build(unsent, "draft.msg")});
    w.intake().MessageOpenExecute();
    // Field 1, which held the delivery date in the display test above, stays empty for the
    // undelivered draft.
    QCOMPARE(w.messagePage().Edit[1]->text(), QString());
    w.close();
}

void TstOutlook::corpusAgreesWithReference()
{
    const QDir corpus(kCorpus);
    if (!corpus.exists())
        QSKIP("../shared/corpus/msg is absent: the real-world Outlook items cannot be checked");
    // An empty corpus folder fails instead of checking nothing.
    const QStringList items = corpus.entryList({"*.msg"}, QDir::Files, QDir::Name);
    QVERIFY(!items.isEmpty());
    for (const QString &item : items) {
        MsgReader r;
        QVERIFY2(r.open(corpus.filePath(item)), qPrintable(item));
        MimeReader ref;
        QVERIFY(ref.loadFromFile(corpus.filePath(QFileInfo(item).completeBaseName() + ".eml")));
        QCOMPARE(r.subject(), ref.subject());
        // Every file the reference carries is among the item's attachments, byte for byte.
        QSet<QByteArray> ours;
        // Each attachment is saved over the same att.bin and hashed with SHA-256 into a set, so
        // order and names do not matter in the comparison.
        for (int i = 0; i < r.attachments().size(); ++i) {
            const QString out = env->root() + "/att.bin";
            if (r.saveAttachment(i, out))
                ours.insert(QCryptographicHash::hash(TestEnv::readFile(out), QCryptographicHash::Sha256));
        }
        // Only reference parts that are attachments with a file name must be found; the item may
        // hold more.
        for (const MimePart &p : ref.parts())
            if (p.isAttachment && !p.fileName.isEmpty())
                QVERIFY2(ours.contains(QCryptographicHash::hash(p.content(), QCryptographicHash::Sha256)),
                         qPrintable(item + ": " + p.fileName));
    }
}

void TstOutlook::encryptedItemIsDecrypted()
{
    GpgHome home;
    // The test fails with GpgHome's error when no key home could be set up.
    QVERIFY2(home.ok(), qPrintable(home.error()));
    const QByteArray inner = "Content-Type: text/plain; charset=utf-8\r\n\r\n暗号化された本文\r\n";
    MsgBuilder m = basicItem();
    // Transport headers declaring multipart/encrypted, a version attachment and the encrypted .asc
    // together make up the PGP/MIME layout that the window is expected to decrypt.
    m.string(0x007D, "Content-Type: multipart/encrypted; protocol=\"application/pgp-encrypted\"\r\n")
        .attachment("PGPMIME version identification", "Version: 1", 1, "")
        .attachment("encrypted.asc", home.encrypt(inner), 1, ".asc");
    TFrmQuernal w({}, env->programDir());
    const QString path = build(m, "secret.msg");
    w.intake().ShowOutlookItem(path);
    // The item ends up as display type 3 with the decrypted text in the editor, and no message box
    // appears along the way.
    QCOMPARE(w.session().shown().MDatType, 3);
    QCOMPARE(part<QTextEdit>(w, "Editor")->toPlainText(), QString("暗号化された本文"));
    QVERIFY(prompt.shown.isEmpty());
    w.close();
}

void TstOutlook::ascThatIsNoMessageKeepsTheBody_data()
{
    // Armoured .asc content that is not an encrypted message: a public key block and a detached
    // signature.
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("public key") << QByteArray("-----BEGIN PGP PUBLIC KEY BLOCK-----\r\n\r\nmDMEZ\r\n"
                                              "-----END PGP PUBLIC KEY BLOCK-----\r\n");
    QTest::newRow("detached signature") << QByteArray("-----BEGIN PGP SIGNATURE-----\r\n\r\niHUEARYKAB0\r\n"
                                                      "-----END PGP SIGNATURE-----\r\n");
}

void TstOutlook::ascThatIsNoMessageKeepsTheBody()
{
    QFETCH(QByteArray, bytes);
    MsgBuilder m = basicItem();
    m.attachment("key.asc", bytes, 1, ".asc");
    TFrmQuernal w({}, env->programDir());
    w.intake().ShowOutlookItem(build(m, "signed.msg"));
    // Nothing to decrypt: no boxes, the body as it is, an ordinary item.
    QVERIFY(prompt.shown.isEmpty());
    // The editor shows LF line endings for the item's CRLF body.
    QCOMPARE(part<QTextEdit>(w, "Editor")->toPlainText(), QString("本文です\n二行目"));
    QCOMPARE(w.session().shown().MDatType, 1);
    QCOMPARE(w.messagePage().firstAttachmentList->topLevelItemCount(), 1);
    // Asked to decrypt it: refused, and still the body stays.
    w.messagePage().firstAttachmentList->setCurrentItem(w.messagePage().firstAttachmentList->topLevelItem(0));
    w.messagePage().firstAttachmentList->topLevelItem(0)->setSelected(true);
    // Decrypting the selected entry leaves the refusal as the last prompt text, and the editor
    // text is unchanged.
    w.intake().decryptGpgEntry();
    QCOMPARE(prompt.texts().last(), QString("このデータはGPG暗号化データではありません"));
    QCOMPARE(part<QTextEdit>(w, "Editor")->toPlainText(), QString("本文です\n二行目"));
    w.close();
}

void TstOutlook::compressedRtf()
{
    // The example of [MS-OXRTFCP] 3.1.1: "{\rtf1\ansi\ansicpg1252\pard hello world}" compressed.
    const QByteArray example = QByteArray::fromHex(
        "2d0000002b0000004c5a4675f1c5c7a703000a007263706731323542320af32068656c090020627705b06c647d0a800fa0");
    // decompress returns an optional. The example yields the RTF with CRLF appended, while the
    // first 10 bytes alone and the other short blob yield no value.
    QCOMPARE(Rtf::decompress(example).value_or(QByteArray()), QByteArray("{\\rtf1\\ansi\\ansicpg1252\\pard hello world}\r\n"));
    QVERIFY(!Rtf::decompress(example.left(10)));
    QVERIFY(!Rtf::decompress(QByteArray::fromHex("2d0000002b000000585858580000000000")));
    // An item with HTML only inside RTF ("MELA": stored uncompressed).
    const QByteArray rtf = "{\\rtf1\\ansi\\ansicpg1252\\fromhtml1 {\\*\\htmltag19 <html>}{\\*\\htmltag2 <body>}"
                           "\\htmlrtf {\\b\\htmlrtf0 Hello \\'e9t\\'e9\\htmlrtf }\\htmlrtf0 "
                           "{\\*\\htmltag0 </body></html>}}";
    // A 16-byte header goes before the RTF: two size fields, "MELA", and four zero bytes.
    QByteArray stored = QByteArray::fromHex("00000000") + QByteArray::fromHex("00000000") + "MELA" + QByteArray(4, '\0') + rtf;
    // Both fields are little-endian. The first is the size after itself (total minus 4) and the
    // second is the RTF's length, so with a 16-byte header the first is rtf.size() + 12.
    qToLittleEndian(quint32(stored.size() - 4), stored.data());
    qToLittleEndian(quint32(rtf.size()), stored.data() + 4);
    MsgBuilder m;
    m.string(0x0037, "rtf only").binary(0x1009, stored);
    MsgReader r;
    QVERIFY(r.open(build(m)));
    // The HTML is rebuilt from the htmltag groups and the text between them. The body is the
    // visible text, with \'e9 read in code page 1252.
    QCOMPARE(r.htmlBody(), QString("<html><body>Hello été</body></html>"));
    QCOMPARE(r.body(), QString("Hello été"));
    // A Japanese body with a Western font (\fcharset0): its bytes are 1252,
    // the Japanese font's pairs 932.
    const QByteArray mixed = "{\\rtf1\\ansi\\ansicpg932\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset128 MS PGothic;}"
                             "{\\f1\\fswiss\\fcharset0 Calibri;}}\\f1 caf\\'e9 \\f0\\'93\\'fa\\'96\\'7b{\\f1 \\'e9t\\'e9}\\'8c\\'ea}";
    // The same 16-byte header layout, started as eight zero bytes that the next two lines fill in.
    QByteArray plain = QByteArray(8, '\0') + "MELA" + QByteArray(4, '\0') + mixed;
    qToLittleEndian(quint32(plain.size() - 4), plain.data());
    qToLittleEndian(quint32(mixed.size()), plain.data() + 4);
    MsgBuilder w;
    w.string(0x0037, "western").binary(0x1009, plain);
    MsgReader wr;
    QVERIFY(wr.open(build(w, "western.msg")));
    // Text under \f1 (fcharset0) is decoded as 1252 and the escaped pairs under \f0 (fcharset128)
    // as 932. The decoding switches at each font change and group boundary.
    QCOMPARE(wr.body(), QString("café 日本été語"));
}

void TstOutlook::mimeNamedMsgIsReadAsMail()
{
    // Internet mail saved as ".msg": read by its content, not its name.
    const QByteArray mail = "From: Sender <sender@example.org>\r\nTo: to@example.jp\r\nSubject: MIME in a .msg\r\n"
                            "Date: Thu, 10 Dec 2026 09:30:00 +0900\r\nMessage-ID: <mime-msg@example.org>\r\n"
                            "Content-Type: text/plain; charset=utf-8\r\n\r\nplain body\r\n";
    const QString path = env->root() + "/in/notice.msg";
    TestEnv::writeFile(path, mail);
    // isOutlookItemFile decides by content: the Internet mail named .msg is not an item, and the
    // built one is.
    QVERIFY(!MsgReader::isOutlookItemFile(path));
    QVERIFY(MsgReader::isOutlookItemFile(build(basicItem(), "real.msg")));
    // The window.
    StoreFixture::createForHome(*env);
    {
        TFrmQuernal w({}, env->programDir());
        w.records().createDataModule();
        prompt.fileAnswers.enqueue({path});
        w.intake().MessageOpenExecute();
        QCOMPARE(w.messagePage().Edit[0]->text(), QString("<mime-msg@example.org>"));
        QCOMPARE(w.messagePage().Edit[7]->text(), QString("MIME in a .msg"));
        QCOMPARE(part<QTextEdit>(w, "Editor")->toPlainText(), QString("plain body"));
        // The only prompt text is the open dialog's caption, so no Outlook-related message
        // appeared.
        QCOMPARE(prompt.texts(), QStringList{"メールを開く"});   // the open dialog, nothing about Outlook
        w.close();
    }
    // The command line: shown and registered as mail.
    const TestEnv::CliRun shown = env->runCli({"show", path, "--json"});
    QVERIFY2(shown.code == 0, shown.err);
    QVERIFY(shown.out.contains("MIME in a .msg"));
    const TestEnv::CliRun reg = env->runCli({"register", path});
    QVERIFY2(reg.code == 0, reg.out + reg.err);
    TDm_Ldb dm;
    // The register command wrote to Mail.fdb under the test root, which is opened directly here to
    // find the message's ID.
    dm.ApplyConnectionSettings("", env->root() + "/Mail.fdb");
    QVERIFY(dm.open());
    QSqlQuery q(dm.database());
    QVERIFY(q.exec("select Message_ID from Message_IdxTbl"));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), QString("<mime-msg@example.org>"));
}

void TstOutlook::embeddedItemIsExtractedAsAnItem()
{
    MsgBuilder inner;
    inner.string(0x0037, "転送されたメッセージ").string(0x1000, "inner body");
    MsgBuilder m = basicItem();
    m.attachment("見積.pdf", "%PDF", 1, ".pdf").embedded("転送されたメッセージ", inner);
    const QString dir = env->root() + "/out";
    // extract writes each attachment of the item into dir.
    const TestEnv::CliRun r = env->runCli({"extract", build(m), dir});
    QVERIFY2(r.code == 0, r.out + r.err);
    // One close of each output: libgsf complains about nothing.
    QVERIFY2(!r.err.contains("CRITICAL") && !r.err.contains("WARNING"), r.err);
    // The embedded item's file is named after its attachment with .msg added, and the PDF keeps
    // its name.
    QCOMPARE(QDir(dir).entryList(QDir::Files, QDir::Name), (QStringList{"見積.pdf", "転送されたメッセージ.msg"}));
    MsgReader again;
    QVERIFY(again.open(dir + "/転送されたメッセージ.msg"));
    QCOMPARE(again.subject(), QString("転送されたメッセージ"));
    // The extracted file opens again and is recognised as an item by its content.
    QVERIFY(MsgReader::isOutlookItemFile(dir + "/転送されたメッセージ.msg"));
}

// This file has its own main so that PrepareWebEngine runs before the QApplication is built; qExec
// then runs the test object with the command-line arguments.
int main(int argc, char **argv)
{
    PrepareWebEngine();
    QApplication app(argc, argv);
    TstOutlook t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_outlook.moc"
