// SMTP sending without a server: the password file, the message as composed
// and read back by other readers, the bulk run's order and own copy, and
// quernal-cli send's dry run. Delivery to a real server: tst_smtpdelivery.
// GLib names a member "signals": ahead of Qt's keyword.
#include <gmime/gmime.h>

#include "BulkSmtpRun.h"
#include "IniFile.h"
#include "MimeReader.h"
#include "PassCode.h"
#include "RtfDocument.h"
#include "SmtpMail.h"
#include "TestEnv.h"
#include "TextCodec.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextDocument>
#include <QtTest>

namespace {
// The text a reader shows: the message's own body, or a multipart's first part.
QString textOf(const MimeReader &r)
{
    // `QList::value` returns a default part when there are none, so a multipart without parts
    // gives empty text instead of failing.
    return r.isMultipart() ? r.parts().value(0).bodyText() : r.bodyText();
}
// What a reader makes of a message: its header names, subject, the From and
// To mailboxes ("name <address>") and the attachments' file names.
struct ReadBack
{
    // Header names are kept in the order parsed, duplicates included, so `headerTrouble` can catch
    // repeats.
    QStringList headers;
    QString subject;
    QStringList from, to, files;
};

// GMime's reading, straight from its parser.
ReadBack readWithGMime(const QByteArray &bytes)
{
    g_mime_init();
    ReadBack r;
    GMimeStream *stream = g_mime_stream_mem_new_with_buffer(bytes.constData(), size_t(bytes.size()));
    GMimeParser *parser = g_mime_parser_new_with_stream(stream);
    GMimeMessage *m = g_mime_parser_construct_message(parser, nullptr);
    g_object_unref(parser);
    g_object_unref(stream);
    // An unparsable message yields an empty ReadBack, so the later comparisons fail instead of the
    // code dereferencing null.
    if (!m)
        return r;
    GMimeHeaderList *list = g_mime_object_get_header_list(GMIME_OBJECT(m));
    for (int i = 0; i < g_mime_header_list_get_count(list); ++i)
        r.headers << QString::fromUtf8(g_mime_header_get_name(g_mime_header_list_get_header_at(list, i)));
    r.subject = QString::fromUtf8(g_mime_message_get_subject(m));
    // A mailbox with no name yields an empty name, giving " <address>"; this is why the expected
    // To entries begin with a space.
    auto mailboxes = [](InternetAddressList *l) {
        QStringList out;
        for (int i = 0; l && i < internet_address_list_length(l); ++i) {
            InternetAddress *a = internet_address_list_get_address(l, i);
            const QString addr = INTERNET_ADDRESS_IS_MAILBOX(a)
                                     ? QString::fromUtf8(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a)))
                                     : QStringLiteral("(group)");
            out << QString::fromUtf8(internet_address_get_name(a)) + " <" + addr + ">";
        }
        return out;
    };
    r.from = mailboxes(g_mime_message_get_from(m));
    r.to = mailboxes(g_mime_message_get_to(m));
    GMimeObject *body = g_mime_message_get_mime_part(m);
    // Part 0 of a multipart is the text, so attachments are read from index 1 onward.
    if (GMIME_IS_MULTIPART(body))
        for (int i = 1; i < g_mime_multipart_get_count(GMIME_MULTIPART(body)); ++i)
            r.files << QString::fromUtf8(g_mime_part_get_filename(GMIME_PART(g_mime_multipart_get_part(GMIME_MULTIPART(body), i))));
    g_object_unref(m);
    return r;
}

// Python's email package with its default policy, on message files.
QList<ReadBack> readWithPython(const QStringList &files)
{
    // The helper script reads every file in one run and prints a JSON array with one object per
    // file, in argument order.
    const TestEnv::CliRun p =
        TestEnv::runProgram("/usr/bin/python3", QStringList{QString(QUERNAL_TEST_HELPERS) + "/read_mail.py"} + files);
    // On failure, stderr is logged and an empty list is returned, so callers' size checks fail.
    if (p.code != 0) {
        qWarning("%s", p.err.constData());
        return {};
    }
    QList<ReadBack> out;
    for (const QJsonValue &v : QJsonDocument::fromJson(p.out).array()) {
        const QJsonObject o = v.toObject();
        ReadBack r;
        for (const QJsonValue &h : o["headers"].toArray())
            r.headers << h.toString();
        r.subject = o["subject"].toString();
        auto mailboxes = [](const QJsonArray &a) {
            QStringList l;
            for (const QJsonValue &x : a)
                l << x["name"].toString() + " <" + x["address"].toString() + ">";
            return l;
        };
        r.from = mailboxes(o["from"].toArray());
        r.to = mailboxes(o["to"].toArray());
        for (const QJsonValue &f : o["files"].toArray()) {
            // The old and the new parameter reader must agree.
            const QString name = f["filename"].toString();
            // When the two readings differ, both are joined with " / ", so the comparison shows
            // the mismatch.
            r.files << (name == f["param"].toString() ? name : name + " / " + f["param"].toString());
        }
        out << r;
    }
    return out;
}

// Only the fields a composed message has, each once, and no line longer than 78.
QString headerTrouble(const ReadBack &r, const QByteArray &bytes)
{
    static const QStringList allowed{"From", "To", "Subject", "Date", "Message-Id", "MIME-Version", "Content-Type",
                                     "Content-Transfer-Encoding"};
    QStringList seen;
    for (const QString &h : r.headers) {
        // Repeats are found without regard to case, which is why `seen` holds lowercase names.
        if (!allowed.contains(h, Qt::CaseInsensitive) || seen.contains(h, Qt::CaseInsensitive))
            return "unexpected header " + h;
        seen << h.toLower();
    }
    // The length rule covers every line of the message, the body and the base64 attachment
    // included; splitting on LF leaves each line's CR in place.
    for (const QByteArray &line : bytes.split('\n'))
        if (line.size() > 79)   // 78 and the CR
            return "long line: " + QString::fromLatin1(line.left(100));
    return {};
}

} // namespace

class TstSmtp : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void passwordRoundTrip_data();
    void passwordRoundTrip();
    void passwordFileMatchesAnIndependentCipher();
    void passwordFileRules();
    void composedMessageReadsBack();
    void encodedWordsStayShort();
    void headersReadBackAsIntended_data();
    void headersReadBackAsIntended();
    void addressesWithLineBreaksAreRefused();
    void runOrderAndOwnCopy_data();
    void runOrderAndOwnCopy();
    void runCountsFailures();
    void runStopsAfterTheMessageInFlight_data();
    void runStopsAfterTheMessageInFlight();
    void cliDryRunHeadersReadBackAsIntended();

private:
    // One environment is shared by all tests, which keep apart by using their own subdirectories
    // of its root.
    std::unique_ptr<TestEnv> env;
};

void TstSmtp::initTestCase()
{
    env = std::make_unique<TestEnv>();
}

// --- password file ---

void TstSmtp::passwordRoundTrip_data()
{
    QTest::addColumn<QString>("password");
    // The lengths sit around the 16-byte block size (1, 15, 16, 17 and 35 bytes), plus text
    // outside ASCII.
    QTest::newRow("one byte") << "a";
    QTest::newRow("fifteen") << "abcdefghijklmno";
    QTest::newRow("one block") << "abcdefghijklmnop";
    QTest::newRow("block and one") << "abcdefghijklmnopq";
    QTest::newRow("two blocks and a tail") << "0123456789abcdef0123456789abcdefXYZ";
    QTest::newRow("japanese") << "パスワード１２３";
}

void TstSmtp::passwordRoundTrip()
{
    QFETCH(QString, password);
    // The added leading spaces and tab do not come back from decryption, so surrounding whitespace
    // is dropped before encrypting.
    const auto bytes = PassCode::Encrypt_PassCode("  " + password + "\t");
    QVERIFY(bytes);
    // Salt, then exactly as many bytes as the CP932 text.
    QCOMPARE(bytes->size(), 8 + TextCodec::encode(password, "CP932")->size());
    QCOMPARE(PassCode::Decrypt_PassCode(*bytes), password);
    // A new salt every time.
    QVERIFY(PassCode::Encrypt_PassCode(password)->left(8) != bytes->left(8));
}

void TstSmtp::passwordFileMatchesAnIndependentCipher()
{
    if (QStandardPaths::findExecutable("openssl").isEmpty())
        QSKIP("openssl is not installed");
    // Each call feeds the input on stdin and returns openssl's stdout.
    auto run = [](const QStringList &args, const QByteArray &input) {
        TestEnv::CliOptions o;
        o.input = input;
        o.timeoutMs = 30000;
        return TestEnv::runProgram("openssl", args, o).out;
    };
    const QByteArray salt = QByteArray::fromHex("0011223344556677");
    const QByteArray plain = "secret-password-of-37-bytes-length!!!";   // two blocks and a tail of 5
    QCOMPARE(plain.size(), 37);
    // The key is the SHA-256 digest of the salt.
    const QByteArray key = run({"dgst", "-sha256", "-binary"}, salt);
    const QString k = QString::fromLatin1(key.toHex());
    // The IV is a zero block encrypted with the key in ECB mode.
    const QByteArray iv = run({"enc", "-aes-256-ecb", "-K", k, "-nopad"}, QByteArray(16, '\0'));
    // The whole blocks (32 of the 37 bytes) are encrypted in CBC mode with that IV and no padding.
    const QByteArray blocks = run({"enc", "-aes-256-cbc", "-K", k, "-iv", QString::fromLatin1(iv.toHex()), "-nopad"},
                                  plain.left(32));
    // The last 5 bytes are XORed with the ECB encryption of the last ciphertext block, so the
    // output is as long as the input.
    const QByteArray pad = run({"enc", "-aes-256-ecb", "-K", k, "-nopad"}, blocks.right(16));
    QByteArray tail = plain.mid(32);
    for (int i = 0; i < tail.size(); ++i)
        tail[i] = char(tail[i] ^ pad[i]);
    QCOMPARE(PassCode::encryptWithSalt(plain, salt).toHex(), (salt + blocks + tail).toHex());
    // Shorter than a block: the tail rule on the IV alone.
    const QByteArray ivPad = run({"enc", "-aes-256-ecb", "-K", k, "-nopad"}, iv);
    QByteArray shortOne = "abc";
    for (int i = 0; i < 3; ++i)
        shortOne[i] = char(shortOne[i] ^ ivPad[i]);
    QCOMPARE(PassCode::encryptWithSalt("abc", salt).toHex(), (salt + shortOne).toHex());
}

void TstSmtp::passwordFileRules()
{
    // Outside CP932: refused, so the Windows program can always read the file.
    QVERIFY(!PassCode::Encrypt_PassCode(QString::fromUtf8("pass😀")));
    // Empty, short or damaged: empty.
    QCOMPARE(PassCode::Decrypt_PassCode(QByteArray()), QString());
    // Eight bytes hold only a salt and no text, so the result is empty.
    QCOMPARE(PassCode::Decrypt_PassCode("12345678"), QString());
    // A byte-order mark chooses the text's encoding.
    const QByteArray salt(8, 'S');
    QCOMPARE(PassCode::Decrypt_PassCode(PassCode::encryptWithSalt("\xEF\xBB\xBF" "p\xC3\xA4ss", salt)),
             QString::fromUtf8("päss"));
    // The length is given explicitly because the UTF-16LE bytes contain zeros that would end the
    // literal.
    QCOMPARE(PassCode::Decrypt_PassCode(PassCode::encryptWithSalt(QByteArray("\xFF\xFEp\0w\0", 6), salt)),
             QString("pw"));
    // Owner-only, also over a file that was open to all.
    const QString file = env->root() + "/$SMTPPass_Code";
    TestEnv::writeFile(file, "old");
    // The file starts out readable by others, so `writeFile` must narrow an existing file's mode,
    // not just set it on a new file.
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    QVERIFY(PassCode::writeFile(file, *PassCode::Encrypt_PassCode("pw")));
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    // None of the group or other bits may remain.
    QCOMPARE(QFile::permissions(file) & others, QFileDevice::Permissions());
    QVERIFY(QFile::permissions(file) & QFileDevice::ReadOwner);
    QCOMPARE(PassCode::Decrypt_PassCode(TestEnv::readFile(file)), QString("pw"));
}

// --- the message ---

void TstSmtp::composedMessageReadsBack()
{
    const QString dir = env->root() + "/compose";
    // The content holds zero bytes, so its length of 20 is passed explicitly; the name mixes
    // half-width katakana and a wave dash.
    TestEnv::writeFile(dir + "/見積書～ｶﾀﾛｸﾞ.pdf", QByteArray("%PDF-1.4\n\x00\x01\x02 binary", 20));
    OutgoingMail m;
    m.fromName = "山田 ﾀﾛｳ";
    m.fromAddress = "taro@example.jp";
    m.toAddress = "hanako@example.jp";
    m.subject = "ご案内～ｶﾞｲﾄﾞ";
    m.body = "花子 様 ｶﾞｲﾄﾞ\nいつもお世話になっております～。\n①髙橋";
    m.attachments = {{"見積書～ｶﾀﾛｸﾞ.pdf", dir + "/見積書～ｶﾀﾛｸﾞ.pdf"}};
    const ComposedMail c = ComposeSmtpMail(m);
    QVERIFY(c.error.isEmpty());
    QCOMPARE(c.replaced, 0);
    // Every byte of the message must be 7-bit.
    for (char ch : c.bytes)
        QVERIFY(uchar(ch) < 0x80);
    // Every line must end with CR LF: no doubled CR, and no LF without a CR.
    QVERIFY(!c.bytes.contains("\r\r") && !QByteArray(c.bytes).replace("\r\n", "").contains('\n'));
    QVERIFY(c.bytes.contains("charset=ISO-2022-JP"));
    QVERIFY(c.bytes.contains("Content-Transfer-Encoding: base64"));
    // The attachment name goes out as an encoded word inside a quoted parameter, never in the
    // `filename*` form.
    QVERIFY(c.bytes.contains("name=\"=?ISO-2022-JP?B?"));
    QVERIFY(c.bytes.contains("filename=\"=?ISO-2022-JP?B?"));
    QVERIFY(!c.bytes.contains("filename*"));
    // With no name, the To header is the bare address.
    QVERIFY(c.bytes.contains("\r\nTo: hanako@example.jp\r\n"));
    QVERIFY(c.bytes.contains("Subject: =?ISO-2022-JP?B?"));

    MimeReader r;
    QVERIFY(r.loadFromBytes(c.bytes));
    // Half-width katakana read back as full-width, and the wave dash as U+301C.
    QCOMPARE(r.subject(), QString("ご案内〜ガイド"));
    QCOMPARE(r.senderName(), QString("山田 タロウ"));
    QCOMPARE(r.senderAddress(), QString("taro@example.jp"));
    // The wave dash goes out as JIS 0x2141 with CR LF line ends; a reader that
    // meets NEC characters in the same text reads the Windows forms back.
    QVERIFY(r.parts()[0].content().contains("$9!A!#\x1B(B\r\n"));
    // The body keeps the full-width tilde and the NEC characters, and its line ends read back as
    // LF.
    QCOMPARE(textOf(r), QString("花子 様 ガイド\nいつもお世話になっております～。\n①髙橋"));
    QCOMPARE(r.parts().size(), 2);
    QCOMPARE(r.parts()[1].fileName, QString("見積書〜カタログ.pdf"));
    QCOMPARE(r.parts()[1].contentType, QString("application/octet-stream"));
    // The attachment's bytes come back unchanged.
    QCOMPARE(r.parts()[1].content(), TestEnv::readFile(dir + "/見積書～ｶﾀﾛｸﾞ.pdf"));

    // Without attachments the text is the whole body; a missing file is an error.
    m.attachments.clear();
    QVERIFY(!ComposeSmtpMail(m).bytes.contains("multipart"));
    m.attachments = {{"gone.pdf", dir + "/gone.pdf"}};
    QVERIFY(!ComposeSmtpMail(m).error.isEmpty());
    // What has no JIS form goes out as "?" and is counted.
    m.attachments.clear();
    m.body = "了解😀";
    // The emoji goes out as "?" and counts as one replacement.
    QCOMPARE(ComposeSmtpMail(m).replaced, 1);
}

void TstSmtp::encodedWordsStayShort()
{
    const QString subject = "とても長い件名がここに続いていきますので折り返しが必要になるでしょう、ｶﾀｶﾅも混ぜて";
    const QByteArray words = EncodedWords(subject);
    // A long subject is folded into several encoded words on separate lines.
    const QList<QByteArray> list = words.split('\n');
    QVERIFY(list.size() > 1);
    QString back;
    for (QByteArray w : list) {
        w = w.trimmed();
        // 75 is the encoded-word limit; the check runs after trimming the folding whitespace.
        QVERIFY2(w.size() <= 75, w.constData());
        QVERIFY(w.startsWith("=?ISO-2022-JP?B?") && w.endsWith("?="));
        // Each word is decoded alone, so each must hold a complete ISO-2022-JP run; `mid(16,
        // size-18)` strips the 16-character prefix and the trailing "?=".
        back += *TextCodec::decodeIso2022Jp(QByteArray::fromBase64(w.mid(16, w.size() - 18)));
    }
    QCOMPARE(back, QString("とても長い件名がここに続いていきますので折り返しが必要になるでしょう、カタカナも混ぜて"));
    // Pure ASCII is not encoded at all.
    QCOMPARE(EncodedWords("plain ascii"), QByteArray("plain ascii"));
}

void TstSmtp::headersReadBackAsIntended_data()
{
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("fromName");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("readSubject");
    QTest::addColumn<QString>("readName");
    QTest::addColumn<QString>("readFileName");
    QString longAscii, longJapanese;
    // Words are appended until the text reaches 1500 characters, and the trailing space is
    // chopped.
    for (int i = 0; longAscii.size() < 1500; ++i)
        longAscii += QString("word%1 ").arg(i);
    longAscii.chop(1);
    for (int i = 0; i < 12; ++i)
        longJapanese += "長い件名と English の混在、第" + QString::number(i) + "回 ";
    longJapanese.chop(1);
    // A CR LF followed by a Bcc line must end up as subject or name text, never as a header of its
    // own.
    const QString bcc = "\r\nBcc: victim@example.org";
    // Each CR LF reads back as one space.
    QTest::newRow("CR LF in subject and name") << "Hello" + bcc << "Boss" + bcc << "plain.txt"
                                               << "Hello Bcc: victim@example.org" << "Boss Bcc: victim@example.org"
                                               << "plain.txt";
    QTest::newRow("specials in the name and file name")
        << "Meeting" << "Smith, John" << "quote\"and\\back;semi.txt" << "Meeting" << "Smith, John"
        << "quote\"and\\back;semi.txt";
    QTest::newRow("an address as the name") << "Hi" << "X <evil@x>" << "a b.txt" << "Hi" << "X <evil@x>" << "a b.txt";
    // A lone CR, a LF, NUL, tab and U+2028 each become one space, as do ESC in the name and CR LF
    // in the file name: "a b c d e f".
    QTest::newRow("lone breaks and controls")
        << QString("a\rb\nc") + QChar(0) + "d\te" + QChar(0x2028) + "f" << "N\x1b" "ame" << "x\r\ny.txt"
        << "a b c d e f" << "N ame" << "x y.txt";
    QTest::newRow("1500 ASCII characters") << longAscii << "Taro Yamada" << "f.txt" << longAscii << "Taro Yamada"
                                           << "f.txt";
    // (A name needing several encoded words would read with blanks between
    // them in Python 3.11, which keeps the space RFC 2047 says to drop.)
    QTest::newRow("one long word") << QString(1500, u'a') << QString(65, u'b') << QString(120, u'c') + ".txt"
                                   << QString(1500, u'a') << QString(65, u'b') << QString(120, u'c') + ".txt";
    QTest::newRow("Japanese with line breaks") << "ご案内" + bcc << "山田\r\n太郎" << "資料\n一覧.pdf"
                                               << "ご案内 Bcc: victim@example.org" << "山田 太郎" << "資料 一覧.pdf";
    // The name is cut to 13 characters, so it fits in a single encoded word (see the note above).
    QTest::newRow("long Japanese") << longJapanese << longJapanese.left(13) << longJapanese.left(50) + ".pdf"
                                   << longJapanese << longJapanese.left(13) << longJapanese.left(50) + ".pdf";
}

void TstSmtp::headersReadBackAsIntended()
{
    QFETCH(QString, subject);
    QFETCH(QString, fromName);
    QFETCH(QString, fileName);
    QFETCH(QString, readSubject);
    QFETCH(QString, readName);
    QFETCH(QString, readFileName);
    const QString dir = env->root() + "/headers";
    QDir().mkpath(dir);
    TestEnv::writeFile(dir + "/attached", "bytes");
    OutgoingMail m;
    m.fromName = fromName;
    m.fromAddress = "me@example.org";
    m.toAddress = "to@example.org";
    m.subject = subject;
    m.body = "本文";
    // The displayed file name comes from the row, while the stored file is always "attached".
    m.attachments = {{fileName, dir + "/attached"}};
    const ComposedMail c = ComposeSmtpMail(m);
    QVERIFY(c.error.isEmpty());
    TestEnv::writeFile(dir + "/m.eml", c.bytes);
    const QList<ReadBack> python = readWithPython({dir + "/m.eml"});
    QCOMPARE(python.size(), 1);
    // GMime and Python must both read the same subject, mailboxes and file names.
    for (const ReadBack &r : {readWithGMime(c.bytes), python.first()}) {
        const QString trouble = headerTrouble(r, c.bytes);
        QVERIFY2(trouble.isEmpty(), qPrintable(trouble + "\n" + QString::fromLatin1(c.bytes.left(3000))));
        QCOMPARE(r.subject, readSubject);
        QCOMPARE(r.from, QStringList{readName + " <me@example.org>"});
        QCOMPARE(r.to, QStringList{" <to@example.org>"});
        QCOMPARE(r.files, QStringList{readFileName});
    }
}

void TstSmtp::addressesWithLineBreaksAreRefused()
{
    OutgoingMail m;
    m.fromAddress = "me@example.org";
    // A To address with a line break is refused, and no bytes are produced.
    m.toAddress = "to@example.org\r\nBcc: victim@example.org";
    m.subject = "s";
    m.body = "b";
    ComposedMail c = ComposeSmtpMail(m);
    QVERIFY(!c.error.isEmpty());
    QVERIFY(c.bytes.isEmpty());
    m.toAddress = "to@example.org";
    // A line break in the From address is refused as well.
    m.fromAddress = "me@example.org>\r\nRCPT TO:<victim@example.org";
    QVERIFY(!ComposeSmtpMail(m).error.isEmpty());
    // The session refuses such an envelope before connecting.
    const SendResult r = SendSmtpMail({"127.0.0.1", "1", {}, {}, {}}, "me@x", "to@x\r\nRCPT TO:<v@x>", "x");
    QVERIFY(!r.ok);
    QVERIFY2(r.error.contains("アドレス"), qPrintable(r.error));
}

// --- the run ---

namespace {

struct Recorded
{
    QStringList to, status, bodies;
};

// The run waits for nothing, records each status line, and delivers nothing: it records each
// recipient and the body text, and reports success. The lambdas hold `rec` by reference, so `rec`
// must outlive the run.
BulkSmtpRun recordingRun(Recorded &rec)
{
    BulkSmtpRun run;
    run.pauseMs = 0;
    run.composePauseMs = 0;
    run.status = [&rec](const QString &t) { rec.status << t; };
    run.transport = [&rec](const SmtpSettings &, const QString &, const QString &to, const QByteArray &bytes) {
        rec.to << to;
        MimeReader r;
        r.loadFromBytes(bytes);
        rec.bodies << r.bodyText();
        return SendResult{true, {}};
    };
    return run;
}

} // namespace

void TstSmtp::runOrderAndOwnCopy_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QList<bool>>("checks");
    QTest::addColumn<QStringList>("to");
    QTest::addColumn<QString>("firstStatus");
    QStringList ten;
    for (int i = 1; i <= 10; ++i)
        ten << QString("u%1@x").arg(i);
    // The fourth entry has a display name: the status line shows the name, while the transport
    // gets the bare address.
    ten[3] = "\"四番\" <u4@x>";
    // Only the checked entry is sent, then the own copy to the sender.
    QTest::newRow("10 entries, the 4th checked") << ten
                                                 << QList<bool>{false, false, false, true, false, false, false, false,
                                                                false, false}
                                                 << QStringList{"u4@x", "me@x"} << "メール送信中(4/10) TO:四番";
    QTest::newRow("no name: the address") << QStringList{"a@x"} << QList<bool>{true} << QStringList{"a@x", "me@x"}
                                          << "メール送信中(1/1) TO:a@x";
    // The sender was already sent to as a checked entry, so no extra copy follows.
    QTest::newRow("sender checked last: no own copy")
        << QStringList{"a@x", "me@x"} << QList<bool>{true, true} << QStringList{"a@x", "me@x"}
        << "メール送信中(1/2) TO:a@x";
    // A checked entry with the sender's address in other case counts as the sender, so no own copy
    // is sent and the entry's own spelling is used.
    QTest::newRow("sender merely contained, other case")
        << QStringList{"a@x", "\"Me too\" <ME@X>"} << QList<bool>{true, true} << QStringList{"a@x", "ME@X"}
        << "メール送信中(1/2) TO:a@x";
    // The status counter counts positions in the whole list, so the only message reads 2 of 2.
    QTest::newRow("sender unchecked: own copy") << QStringList{"me@x", "a@x"} << QList<bool>{false, true}
                                                << QStringList{"a@x", "me@x"} << "メール送信中(2/2) TO:a@x";
    // With nothing checked, the run still starts and only the own copy goes out; the first status
    // line is already the completion text.
    QTest::newRow("none checked: own copy only") << QStringList{"a@x", "b@x"} << QList<bool>{false, false}
                                                 << QStringList{"me@x"} << "メール送信完了";
}

void TstSmtp::runOrderAndOwnCopy()
{
    QFETCH(QStringList, entries);
    QFETCH(QList<bool>, checks);
    Recorded rec;
    BulkSmtpRun run = recordingRun(rec);
    BulkSmtpRun::Input in;
    for (int i = 0; i < entries.size(); ++i)
        in.entries << AddressList::Entry{entries[i], checks[i]};
    in.fromName = "差出人";
    in.senderEntry = "\"差出人\" <me@x>";
    in.subject = "件名";
    // The `[$ToName]` placeholder is filled with each recipient's name.
    in.body = "[$ToName] 様";
    const auto o = run.run(in);
    QVERIFY(o.started);
    QTEST(rec.to, "to");
    QTEST(rec.status.first(), "firstStatus");
    QCOMPARE(rec.status.last(), QString("メール送信完了"));
    QCOMPARE(BulkSmtpRun::finalText(o), QString("送信完了しました"));
    // The own copy is addressed with the sender's name.
    if (o.ownCopy)
        QCOMPARE(rec.bodies.last(), QString("差出人 様"));
}

void TstSmtp::runCountsFailures()
{
    Recorded rec;
    BulkSmtpRun run = recordingRun(rec);
    // The original recording transport is kept so the wrapper can pass through every address it
    // does not fail.
    auto ok = run.transport;
    run.transport = [&](const SmtpSettings &s, const QString &f, const QString &to, const QByteArray &b) {
        if (to == "b@x" || to == "c@x")
            return SendResult{false, "550 no such user " + to};
        return ok(s, f, to, b);
    };
    BulkSmtpRun::Input in;
    in.entries = {{"a@x", true}, {"b@x", true}, {"c@x", true}};
    in.senderEntry = "me@x";
    in.subject = "s";
    in.body = "b";
    const auto o = run.run(in);
    QCOMPARE(o.sent, 2);   // a and the own copy: the run went on past the failures
    QCOMPARE(o.failures.size(), 2);
    const QString text = BulkSmtpRun::finalText(o);
    QVERIFY(!text.contains("送信完了しました"));
    // The final text gives the failure count and, for each failure, the address and the server's
    // reply.
    QVERIFY(text.contains("2 件") && text.contains("b@x") && text.contains("c@x") && text.contains("550 no such user b@x"));

    // The refusals before sending, in order.
    BulkSmtpRun::Input empty = in;
    empty.body.clear();
    // An empty body stops the run without a refusal text.
    QVERIFY(!run.run(empty).started);
    QCOMPARE(run.run(empty).refusal, QString());
    empty = in;
    empty.entries.clear();
    // An empty list, unlike a list with nothing checked, is refused with a message.
    QCOMPARE(run.run(empty).refusal, QString("送信先アドレスが選択されていません"));
    empty = in;
    empty.senderEntry = "  ";
    QVERIFY(!run.run(empty).started);
    empty = in;
    empty.subject = " ";
    int asked = 0;
    // A blank subject asks once, and declining keeps the run from starting.
    run.confirmEmptySubject = [&] { ++asked; return false; };
    QVERIFY(!run.run(empty).started);
    QCOMPARE(asked, 1);
}

void TstSmtp::runStopsAfterTheMessageInFlight_data()
{
    // Each message has two pauses: before it, and between composing and
    // sending it. The pause that answers false is where 中止 came.
    QTest::addColumn<int>("stopAtPause");
    QTest::addColumn<QStringList>("to");
    // Three entries plus the own copy make 4 messages and 8 pauses: pause 3 comes before b, 4
    // between composing and sending b, and 7 before the own copy.
    QTest::newRow("before the first") << 1 << QStringList{};
    QTest::newRow("in the wait before the second") << 3 << QStringList{"a@x"};
    QTest::newRow("the second composed, not sent") << 4 << QStringList{"a@x"};
    QTest::newRow("before the own copy went out") << 7 << QStringList{"a@x", "b@x", "c@x"};
}

void TstSmtp::runStopsAfterTheMessageInFlight()
{
    QFETCH(int, stopAtPause);
    QFETCH(QStringList, to);
    Recorded rec;
    BulkSmtpRun run = recordingRun(rec);
    int pauses = 0;
    // The pause counted as `stopAtPause` is the first to answer false.
    run.pause = [&](int) { return ++pauses < stopAtPause; };
    QList<int> bar;
    run.progress = [&](int done, int total) {
        // The total always counts the own copy: 3 entries + 1 = 4.
        QCOMPARE(total, 4);
        bar << done;
    };
    BulkSmtpRun::Input in;
    in.entries = {{"a@x", true}, {"b@x", true}, {"c@x", true}};
    in.senderEntry = "me@x";
    in.subject = "s";
    in.body = "b";
    const auto o = run.run(in);
    QVERIFY(o.started);
    QVERIFY(o.stopped);
    QCOMPARE(pauses, stopAtPause);   // nothing begun after the stop
    QTEST(rec.to, "to");
    // What is told is what went out: no failure for the one not sent.
    QCOMPARE(o.sent, int(to.size()));
    QCOMPARE(o.due, 4);
    QVERIFY(o.failures.isEmpty());
    QVERIFY(o.ownCopyError.isEmpty());
    // The progress bar ends at the number actually sent.
    QCOMPARE(bar.last(), o.sent);
    QCOMPARE(rec.status.last(), QString("メール送信中止 (%1 件送信しました、全 4 件)").arg(to.size()));
    QCOMPARE(BulkSmtpRun::finalText(o), QString("送信を中止しました\r\n%1 件送信しました (全 4 件)").arg(to.size()));
}

void TstSmtp::cliDryRunHeadersReadBackAsIntended()
{
    // Settings as the window leaves them, the subject and name holding line
    // breaks and specials (the settings file keeps them on their lines).
    const QString dir = env->root() + "/cli-dry";
    QDir().mkpath(dir);
    IniFile ini;
    ini.writeString("Connection", "MyMailAddress", "me@example.org");
    // Line breaks in the stored name and subject survive the settings file and reach the composer.
    ini.writeString("Connection", "FromName", "Smith, John\r\nBcc: victim@example.org");
    ini.writeString("Connection", "MyMailSubject", "Hello\r\nBcc: victim@example.org\r\nX-Evil: 1");
    // This key selects the first entry of the address list.
    ini.writeBool("ADCondition", "ADRS0", true);
    QVERIFY(ini.save(dir + "/Quernal.ini"));
    // The address list starts with a UTF-8 byte-order mark and holds one quoted name containing a
    // comma.
    TestEnv::writeFile(dir + "/$MailAddressList.txt", "\xEF\xBB\xBF\"Doe, Jane\" <jane@example.org>\r\n");
    QTextDocument body;
    body.setPlainText("[$ToName] 様");
    TestEnv::writeFile(dir + "/$MailBody.rtf", Rtf::write(body));
    const QString attachment = env->root() + "/cli-attach/quote\"and\\back;semi.txt";
    TestEnv::writeFile(attachment, "attached\r\n");
    const QString out = env->root() + "/cli-dry-out";
    // The dry run writes each message as an .eml file into `out`, without sending.
    const TestEnv::CliRun run = env->runCli({"--settings", dir, "send", "--dry-run", out, "--attach", attachment});
    QVERIFY2(run.code == 0, run.out + run.err);
    QStringList files;
    // Sorting by name gives the send order the checks below expect.
    for (const QString &f : QDir(out).entryList({"*.eml"}, QDir::Files, QDir::Name))
        files << out + "/" + f;
    QCOMPARE(files.size(), 2);   // Jane, then the own copy
    const QList<ReadBack> python = readWithPython(files);
    QCOMPARE(python.size(), 2);
    const QStringList to{" <jane@example.org>", " <me@example.org>"};
    for (int i = 0; i < 2; ++i) {
        const QByteArray bytes = TestEnv::readFile(files[i]);
        for (const ReadBack &r : {readWithGMime(bytes), python[i]}) {
            const QString trouble = headerTrouble(r, bytes);
            QVERIFY2(trouble.isEmpty(), qPrintable(trouble));
            // The CR LF pairs read back as spaces, so no Bcc or X-Evil header appears.
            QCOMPARE(r.subject, QString("Hello Bcc: victim@example.org X-Evil: 1"));
            QCOMPARE(r.from, QStringList{"Smith, John Bcc: victim@example.org <me@example.org>"});
            QCOMPARE(r.to, QStringList{to[i]});
            // The quote, backslash and semicolon in the file name read back intact.
            QCOMPARE(r.files, QStringList{"quote\"and\\back;semi.txt"});
        }
    }
}

QTEST_MAIN(TstSmtp)
#include "tst_smtp.moc"
