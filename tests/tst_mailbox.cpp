// Mailboxes: mbox files read message by message with the bytes the mailbox
// held. (Maildir trees and the batches that store messages: tst_mailboximport.)
#include "MailboxReader.h"
#include "MboxText.h"
#include "MonthNames.h"
#include "TestEnv.h"

#include <QtTest>

#include <sys/stat.h>

using MboxText::mail;
using MboxText::mboxrd;

namespace {

// Line breaks only, at most `breaks` of them.
bool onlyBreaks(const QByteArray &b, int breaks)
{
    // Each CRLF pair counts as one break and so does each lone LF. Any other byte fails at once,
    // including a CR with no LF after it. For example, "\r\n\n" gives n = 2.
    int n = 0;
    for (qsizetype i = 0; i < b.size(); ++i) {
        if (b[i] == '\r' && i + 1 < b.size() && b[i + 1] == '\n')
            ++i;
        else if (b[i] != '\n')
            return false;
        ++n;
    }
    // Empty input gives n = 0 and passes. With breaks = 1, "\n" and "\r\n" pass, but "\n\n" fails
    // because n = 2.
    return n <= breaks;
}

// Every message of the mailbox. Read to its end, the pieces must cover it:
// each "From " line right after the previous message and the empty line
// that goes with it; if they do not, the one message "pieces do not cover
// the mailbox" comes back.
QList<QByteArray> readAll(MboxReader &r, QList<int> *ordinals = nullptr, QList<MailboxMessage> *full = nullptr,
                          const QByteArray *box = nullptr)
{
    // out holds each message's bytes in read order. all keeps the whole MailboxMessage records,
    // because the coverage checks below need their offsets.
    QList<QByteArray> out;
    QList<MailboxMessage> all;
    MailboxMessage m;
    // The same m is filled on each call. next returns false at the end of the input or when the
    // reader stops on an error.
    while (r.next(m)) {
        out << m.bytes;
        all << m;
        if (ordinals)
            *ordinals << m.ordinal;
    }
    // full receives every message read before the loop stopped, even when an error stopped it
    // early.
    if (full)
        *full = all;
    // On a reader error the coverage checks are skipped and the partial list comes back, so
    // callers must look at errorString themselves.
    if (!r.errorString().isEmpty())
        return out;
    // The reader must have used up the whole input, so its position must equal its size.
    bool covered = r.position() == r.size();
    for (qsizetype i = 0; covered && i < all.size(); ++i) {
        // A message's "From " line start (offset) must come strictly before its content start
        // (begin), and begin must not pass end. An empty message has begin == end.
        covered = all[i].offset < all[i].begin && all[i].begin <= all[i].end;
        // With the raw mailbox given, the bytes from the previous message's end to this "From "
        // line must be at least one byte. They may hold one line break and nothing else: the
        // writer's empty line. For example, an end of 40 and an offset of 41 leave one byte, which
        // must be "\n".
        if (box && i > 0)
            covered = covered && all[i].offset > all[i - 1].end &&
                      onlyBreaks(box->mid(all[i - 1].end, all[i].offset - all[i - 1].end), 1);
    }
    // After the last message only one line break may follow. An empty tail also passes, as for a
    // final message with no newline.
    if (box && !all.isEmpty())
        covered = covered && onlyBreaks(box->mid(all.last().end), 1);
    // Any failed check replaces the whole result with a single marker string, so a QCOMPARE
    // against the expected messages shows the failure.
    return covered ? out : QList<QByteArray>{"pieces do not cover the mailbox"};
}

// Returns the messages of box read both ways, or a one-element list naming the first problem
// found.
QList<QByteArray> readBoth(const QString &dir, const QByteArray &box)
{
    // From memory and from a file: the same messages either way.
    MboxReader mem;
    mem.openBytes(box);
    // The in-memory read is checked against the same bytes it was given.
    const QList<QByteArray> a = readAll(mem, nullptr, nullptr, &box);
    // Every call writes the same file name in the shared temporary directory, so each call
    // overwrites the previous test's file.
    const QString path = dir + "/box.mbox";
    TestEnv::writeFile(path, box);
    MboxReader file;
    // A failed open returns a marker in place of messages, and the caller's comparison then fails
    // showing it.
    if (!file.open(path))
        return {"cannot open"};
    const QList<QByteArray> b = readAll(file, nullptr, nullptr, &box);
    // Two reads that stop at the same error with equal partial lists pass this step and are caught
    // by the error check that follows.
    if (a != b)
        return {"memory and file differ"};
    // Both error strings are joined into one marker, so a failure shows which reader complained.
    if (!mem.errorString().isEmpty() || !file.errorString().isEmpty())
        return {"error: " + mem.errorString().toUtf8() + " / " + file.errorString().toUtf8()};
    return a;
}

// A dated separator without its line break. Callers append the line ending they are testing.
const QByteArray kFrom = "From sender@example.jp Thu Dec 10 09:00:00 2026";

// Messages of one mailbox, each after its own "From " line, an empty line between.
QByteArray joined(const QList<QPair<QByteArray, QByteArray>> &fromAndMessage, const QByteArray &eol = "\n")
{
    // Each pair adds its From line, a line ending, the message and one more line ending. When the
    // message ends in a break, that last ending is the empty line between messages. For example,
    // {("From a", "x\n")} gives "From a\nx\n\n".
    QByteArray box;
    for (const auto &[from, m] : fromAndMessage)
        box += from + eol + m + eol;
    return box;
}

// A Base64 line of `n` characters.
QByteArray base64Line(int n)
{
    // Appends Base64 text of numbers until at least n bytes are gathered, then cuts to exactly n.
    // The result is one line with no break in it.
    QByteArray b;
    for (int i = 0; b.size() < n; ++i)
        b += QByteArray::number(i * 7919).toBase64();
    return b.left(n);
}


} // namespace


// Each private slot ending in _data feeds rows to the slot of the same name without the suffix,
// through QFETCH.
class TstMailbox : public QObject
{
    Q_OBJECT
private slots:
    void messagesComeBackAsTheyWere_data();
    void messagesComeBackAsTheyWere();
    void splitsByHand_data();
    void splitsByHand();
    void contentLengthOnlyWhenConsistent_data();
    void contentLengthOnlyWhenConsistent();
    void realWorldShapes_data();
    void realWorldShapes();
    void separatorsAcrossTheReadAhead();
    void whatIsNoMailboxIsSaid_data();
    void whatIsNoMailboxIsSaid();
    void aMailboxThatChangesWhileReadIsSaid();
    void envelopeDates_data();
    void envelopeDates();
    void mailboxesPythonWrote();
    void datelessFromLinesPythonWrote();
    void doubtfulLinesAreNamed();
    void nonRegularFilesAreNeverOpened();
    void unquoting_data();
    void unquoting();
    void monthNames_data();
    void monthNames();

private:
    // One temporary directory for the whole test object. Tests write files into it under fixed
    // names, so later tests overwrite earlier files of the same name.
    QTemporaryDir tmp;
};

// Three rows: LF lines, CRLF lines, and CRLF with a "From - " separator that has a dash where the
// sender goes.
void TstMailbox::messagesComeBackAsTheyWere_data()
{
    QTest::addColumn<QByteArray>("eol");
    QTest::addColumn<QByteArray>("fromLine");
    QTest::newRow("LF") << QByteArray("\n") << QByteArray("From sender@example.jp Thu Dec 10 09:00:00 2026");
    QTest::newRow("CRLF") << QByteArray("\r\n") << QByteArray("From sender@example.jp Thu Dec 10 09:00:00 2026");
    QTest::newRow("Thunderbird") << QByteArray("\r\n") << QByteArray("From - Thu Dec 10 09:00:00 2026");
}

void TstMailbox::messagesComeBackAsTheyWere()
{
    QFETCH(QByteArray, eol);
    QFETCH(QByteArray, fromLine);
    // The test expects every message back byte for byte. Body lines that begin "From ", ">From" or
    // ">>From" must survive both mboxrd's writing and the reader.
    const QList<QByteArray> messages{
        mail(1, "plain body" + eol),
        // "From " lines inside the body, quoted once and twice in the mailbox.
        mail(2, "From the start of a line" + eol + ">From quoted already" + eol + ">>From twice" + eol +
                    "not From at the start" + eol),
        // A body ending in an empty line keeps it.
        mail(3, "ends with an empty line" + eol + eol),
        mail(4, "--- multipart is none of our business here" + eol),
    };
    // The whole box, with an empty line after each message, must split back into exactly these
    // four messages.
    QCOMPARE(readBoth(tmp.path(), mboxrd(messages, eol, fromLine)), messages);
    // The last message without a final line break, and no empty line after it.
    QByteArray box = mboxrd(messages, eol, fromLine) + fromLine + eol + mail(5, "no final newline");
    QCOMPARE(readBoth(tmp.path(), box), messages + QList<QByteArray>{mail(5, "no final newline")});
}

void TstMailbox::splitsByHand_data()
{
    QTest::addColumn<QByteArray>("box");
    QTest::addColumn<QList<QByteArray>>("expected");
    // An empty box is a mailbox of no messages with no error. This differs from the inputs of
    // whatIsNoMailboxIsSaid, which report an error.
    QTest::newRow("empty") << QByteArray() << QList<QByteArray>{};
    QTest::newRow("one, no empty line after")
        << QByteArray("From a\nSubject: x\n\nbody\n") << QList<QByteArray>{"Subject: x\n\nbody\n"};
    // Leading empty lines, in LF or CRLF, are passed over before the first separator. The second
    // separator here is dated.
    QTest::newRow("empty lines before the first From")
        << QByteArray("\n\r\n\nFrom a\nSubject: x\n\nb\n\nFrom b Thu Jan  1 00:00:00 2020\nSubject: y\n\nc\n")
        << QList<QByteArray>{"Subject: x\n\nb\n", "Subject: y\n\nc\n"};
    // The three UTF-8 byte-order-mark bytes before the first "From " line are skipped, and the
    // message keeps its CRLF line endings.
    QTest::newRow("byte-order mark")
        << QByteArray("\xEF\xBB\xBF" "From a\r\nSubject: x\r\n\r\nb\r\n") << QList<QByteArray>{"Subject: x\r\n\r\nb\r\n"};
    QTest::newRow("only a byte-order mark and empty lines") << QByteArray("\xEF\xBB\xBF\n\n") << QList<QByteArray>{};
    // A "From " line followed only by the writer's empty line and the next separator gives a
    // message of zero bytes.
    QTest::newRow("an empty message")
        << QByteArray("From a\n\nFrom b Thu Jan  1 00:00:00 2020\nSubject: y\n\nc\n")
        << QList<QByteArray>{"", "Subject: y\n\nc\n"};
    // Only the last of the trailing empty lines is the writer's. Four breaks after "b" leave three
    // in the message.
    QTest::newRow("empty lines at the end: one is the writer's")
        << QByteArray("From a\nSubject: x\n\nb\n\n\n\n") << QList<QByteArray>{"Subject: x\n\nb\n\n\n"};
    // One leading ">" is removed from each quoted "From " line, so ">>From there" becomes ">From
    // there". The final empty line is the writer's.
    QTest::newRow("mboxo quoting")
        << QByteArray("From a\nSubject: x\n\n>From here\n>>From there\n\n")
        << QList<QByteArray>{"Subject: x\n\nFrom here\n>From there\n"};
    // Only "From" followed by a space can start a separator, so "Fromage" stays body text.
    QTest::newRow("From without a space is a body line")
        << QByteArray("From a\nSubject: x\n\nFromage\n\n") << QList<QByteArray>{"Subject: x\n\nFromage\n"};
    // After an empty line only a "From " line shaped as a separator is one.
    QTest::newRow("From Russia with love")
        << QByteArray("From a\nSubject: x\n\nb\n\nFrom Russia with love\n\nFrom here on, text\n")
        << QList<QByteArray>{"Subject: x\n\nb\n\nFrom Russia with love\n\nFrom here on, text\n"};
    // A "From " line of one word and no date separates only when a header
    // block follows it: Thunderbird's bare "From - ", an identifier as some
    // exports write it, "From MAILER-DAEMON" alone.
    QTest::newRow("Thunderbird's bare From -")
        << QByteArray("From - \r\nSubject: x\r\n\r\nb\r\n\r\nFrom - \r\nX-Mozilla-Status: 0001\r\nSubject: y\r\n\r\nc\r\n")
        << QList<QByteArray>{"Subject: x\r\n\r\nb\r\n", "X-Mozilla-Status: 0001\r\nSubject: y\r\n\r\nc\r\n"};
    // An identifier with no date separates only because a header block follows it. The second
    // block holds a folded Received field, whose continuation line belongs to the field above it.
    QTest::newRow("an identifier without a date")
        << QByteArray("From 1844347792267117879@xxx\nX-GM-THRID: 1\nSubject: x\n\nb\n\n"
                      "From 1844347792267117880@xxx\nX-GM-THRID: 2\nReceived: by x;\n  Thu, 1 Jan 2020 00:00:00 +0000\n"
                      "Subject: y\n\nc\n")
        << QList<QByteArray>{"X-GM-THRID: 1\nSubject: x\n\nb\n",
                             "X-GM-THRID: 2\nReceived: by x;\n  Thu, 1 Jan 2020 00:00:00 +0000\nSubject: y\n\nc\n"};
    // "From MAILER-DAEMON" with no date separates in the same way, here before a Return-Path
    // field.
    QTest::newRow("From MAILER-DAEMON alone")
        << QByteArray("From MAILER-DAEMON\nSubject: x\n\nb\n\nFrom MAILER-DAEMON\nReturn-Path: <>\nDate: y\n\nc\n")
        << QList<QByteArray>{"Subject: x\n\nb\n", "Return-Path: <>\nDate: y\n\nc\n"};
    // The mailbox ends inside a header block with no final break. The block still marks a
    // separator, and the last message is just those bytes.
    QTest::newRow("a header block the mailbox ends in")
        << QByteArray("From a\nSubject: x\n\nb\n\nFrom -\nMessage-ID: <e@x>")
        << QList<QByteArray>{"Subject: x\n\nb\n", "Message-ID: <e@x>"};
    // Prose after a one-word line, fields of none of the kinds that mark a
    // message, a continuation of nothing, a name with a blank: body text.
    QTest::newRow("From Tokyo, then prose")
        << QByteArray("From a\nSubject: x\n\nb\n\nFrom Tokyo\nwith love: yes\n")
        << QList<QByteArray>{"Subject: x\n\nb\n\nFrom Tokyo\nwith love: yes\n"};
    // To and Cc alone do not mark a message, so this "From -" stays body text and the box remains
    // one message.
    QTest::newRow("fields without a mark of a message")
        << QByteArray("From a\nSubject: x\n\nb\n\nFrom -\nTo: someone\nCc: other\n\nc\n")
        << QList<QByteArray>{"Subject: x\n\nb\n\nFrom -\nTo: someone\nCc: other\n\nc\n"};
    // A block that opens with a continuation line (a leading blank) is not a header block, so
    // nothing splits.
    QTest::newRow("a continuation first")
        << QByteArray("From a\nSubject: x\n\nb\n\nFrom -\n Subject: y\n\nc\n")
        << QList<QByteArray>{"Subject: x\n\nb\n\nFrom -\n Subject: y\n\nc\n"};
    // "Subject line" holds a blank, so it is no field name, and "From here" stays in the body.
    QTest::newRow("a field name with a blank")
        << QByteArray("From a\nSubject: x\n\nb\n\nFrom here\nSubject line: y\n\nc\n")
        << QList<QByteArray>{"Subject: x\n\nb\n\nFrom here\nSubject line: y\n\nc\n"};
    // With no empty line before it, even a dated separator is body text, and the whole box is one
    // message.
    QTest::newRow("a From line before an empty line is body text")
        << QByteArray("From a\nSubject: x\n\nb\nFrom b Thu Jan  1 00:00:00 2020\nc\n")
        << QList<QByteArray>{"Subject: x\n\nb\nFrom b Thu Jan  1 00:00:00 2020\nc\n"};
}

void TstMailbox::splitsByHand()
{
    QFETCH(QByteArray, box);
    QFETCH(QList<QByteArray>, expected);
    QList<int> ordinals;
    MboxReader r;
    r.openBytes(box);
    QCOMPARE(readAll(r, &ordinals, nullptr, &box), expected);
    // Ordinals count from 1 in read order, with no gaps.
    for (int i = 0; i < ordinals.size(); ++i)
        QCOMPARE(ordinals[i], i + 1);
    // A hand-split box, including the empty one, must be read with no error.
    QVERIFY(r.errorString().isEmpty());
}

// Each row sets the first message's Content-Length and expects either that length to be honoured
// or the "From " lines to decide.
void TstMailbox::contentLengthOnlyWhenConsistent_data()
{
    // An mboxcl2 body: a separator left unquoted after an empty line.
    const QByteArray body = "body1\r\n\r\nFrom c@d Thu Jan  1 00:00:00 2020\r\nunquoted\r\n";
    const QByteArray second = "Subject: two\r\n\r\nbody2\r\n";
    QTest::addColumn<QByteArray>("length");
    QTest::addColumn<QByteArray>("tail");   // what follows the first message
    QTest::addColumn<QList<QByteArray>>("expected");
    // first builds the first message's header around a given length text, followed by the body
    // given.
    auto first = [&](const QByteArray &len, const QByteArray &b) {
        return "Subject: one\r\nContent-Length: " + len + "\r\n\r\n" + b;
    };
    // The tail after the first message: the writer's empty line, a dated separator, then the
    // second message.
    const QByteArray next = "\r\nFrom b@c Thu Jan  1 00:00:00 2020\r\n" + second;
    // body is 7 + 2 + 35 + 10 = 54 bytes, so n is "54".
    const QByteArray n = QByteArray::number(body.size());
    // When the length is not used, the unquoted inner separator splits the message. The first
    // message ends at "body1\r\n", the next holds only "unquoted\r\n", and the second message
    // follows.
    auto split = [&](const QByteArray &len) {
        return QList<QByteArray>{first(len, "body1\r\n"), "unquoted\r\n", second};
    };
    // With 54 the length reaches exactly the end of "unquoted\r\n", so the inner "From " line
    // stays in the first message's body.
    QTest::newRow("agrees") << n << next << QList<QByteArray>{first(n, body), second};
    // Counting the empty line before the next "From " line, or without the body's last line break.
    const QByteArray withEmpty = QByteArray::number(body.size() + 2);
    QTest::newRow("agrees with the empty line") << withEmpty << next << QList<QByteArray>{first(withEmpty, body), second};
    // 52 leaves out the body's final "\r\n" and is still accepted.
    const QByteArray short2 = QByteArray::number(body.size() - 2);
    QTest::newRow("agrees but for a line break") << short2 << next << QList<QByteArray>{first(short2, body), second};
    // With no tail, the length of 54 ends exactly at the end of the box.
    QTest::newRow("agrees at the end") << n << QByteArray() << QList<QByteArray>{first(n, body)};
    // Where the From lines and the length disagree, the From lines win.
    const QByteArray longer = QByteArray::number(body.size() + 5);
    QTest::newRow("too long") << longer << next << split(longer);
    QTest::newRow("too short") << QByteArray("12") << next << split("12");
    // 7 ends right after "body1\r\n", where the inner separator's empty line begins. The expected
    // split is the same one the "From " lines give.
    QTest::newRow("to the separator inside") << QByteArray("7") << next << split("7");
    QTest::newRow("beyond the end") << QByteArray("9999") << next << split("9999");
    // A length that is not a number, or is negative, is ignored in the same way.
    QTest::newRow("not a number") << QByteArray("many") << next << split("many");
    QTest::newRow("negative") << QByteArray("-4") << next << split("-4");
    // The length text carries a second Content-Length line, so the header holds the field twice
    // and the "From " lines decide.
    const QByteArray twice = n + "\r\nContent-Length: " + n;
    QTest::newRow("given twice") << twice << next << split(twice);
}

void TstMailbox::contentLengthOnlyWhenConsistent()
{
    QFETCH(QByteArray, length);
    QFETCH(QByteArray, tail);
    QFETCH(QList<QByteArray>, expected);
    // The box spells out the same header and body that first() and body build in the data
    // function, so each expected first message matches its bytes. tail is appended straight after
    // "unquoted\r\n".
    const QByteArray box = "From a@b Thu Jan  1 00:00:00 2020\r\nSubject: one\r\nContent-Length: " + length +
                           "\r\n\r\nbody1\r\n\r\nFrom c@d Thu Jan  1 00:00:00 2020\r\nunquoted\r\n" + tail;
    QCOMPARE(readBoth(tmp.path(), box), expected);
}

void TstMailbox::realWorldShapes_data()
{
    QTest::addColumn<QByteArray>("box");
    QTest::addColumn<QList<QByteArray>>("expected");
    // Attachments whose Base64 begins straight after a header, no empty line
    // between: in a part and in the message's own header.
    const QByteArray inPart = "Message-Id: <p2@example.jp>\nDate: Thu, 10 Dec 2026 09:00:00 +0900\n"
                              "Subject: two\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"b\"\n\n"
                              "--b\nContent-Type: text/plain\n\ntext\n--b\nContent-Type: application/octet-stream\n"
                              "Content-Transfer-Encoding: base64\nContent-Disposition: attachment; filename=\"a.bin\"\n" +
                              base64Line(5000) + "\n--b--\n";
    // The message's own header runs straight into 5000 bytes of Base64, again with no empty line.
    const QByteArray inHeader = "Message-Id: <h2@example.jp>\nDate: Thu, 10 Dec 2026 09:00:00 +0900\nSubject: two\n"
                                "Content-Transfer-Encoding: base64\nContent-Disposition: attachment\n" +
                                base64Line(5000) + "\n";
    // Each shape sits second of four messages and is tried with LF and with CRLF, which gives four
    // rows.
    for (const auto &[name, second] :
         {std::pair{QByteArray("long line in a part"), inPart}, std::pair{QByteArray("long line in the header"), inHeader}}) {
        const QList<QByteArray> four{mail(1, "one\n"), second, mail(3, "three\n"), mail(4, "four\n")};
        QTest::newRow(name.constData()) << mboxrd(four) << four;
        QList<QByteArray> crlf;
        for (const QByteArray &m : four)
            crlf << QByteArray(m).replace("\n", "\r\n");
        QTest::newRow((name + ", CRLF").constData()) << mboxrd(crlf, "\r\n") << crlf;
    }
    // Lines longer than the reader reads ahead, in the header and the body.
    const QByteArray huge =
        mail(2, base64Line(3 << 20) + "\n").replace("Subject:", "X-Long: " + base64Line(2 << 20) + "\nSubject:");
    QTest::newRow("lines of megabytes") << mboxrd({mail(1, "a\n"), huge, mail(3, "c\n")})
                                        << QList<QByteArray>{mail(1, "a\n"), huge, mail(3, "c\n")};
    // The "From " lines other writers put: Thunderbird, Python's mailbox,
    // mutt with a zone, no seconds, UUCP's "remote from", a quoted sender.
    const QList<QByteArray> froms{"From - Mon Jan 01 00:00:00 2024",
                                  "From MAILER-DAEMON Thu Jan  1 00:00:00 2020",
                                  "From a@example.jp Wed Feb 14 10:00:00 2024 +0900",
                                  "From a@example.jp Wed Feb 14 10:00:00 JST 2024",
                                  "From a@example.jp Sat Jan  3 01:05 2015",
                                  "From uucp Fri Jul  8 12:08:34 1988 remote from host",
                                  "From \"A B\"@example.jp Mon Jan  1 00:00:00 2024",
                                  "From a@example.jp Sat, 30 Jan 2021 10:00:00 +0000"};
    QList<QPair<QByteArray, QByteArray>> many;
    QList<QByteArray> manyMessages;
    // Message i follows froms[i], and numbering starts at 0.
    for (int i = 0; i < froms.size(); ++i) {
        many << qMakePair(froms[i], mail(i, "body\n"));
        manyMessages << mail(i, "body\n");
    }
    QTest::newRow("separators of other writers") << joined(many) << manyMessages;
    // A byte-order mark before a CRLF mailbox. The third argument to mail gives the message CRLF
    // lines.
    QTest::newRow("byte-order mark, CRLF")
        << "\xEF\xBB\xBF" + joined({{kFrom, mail(1, "a\r\n", "\r\n")}, {kFrom, mail(2, "b\r\n", "\r\n")}}, "\r\n")
        << QList<QByteArray>{mail(1, "a\r\n", "\r\n"), mail(2, "b\r\n", "\r\n")};
    // Body lines a writer left unquoted that are no separators.
    const QByteArray prose = "Dear all,\n\nFrom Russia with love\n\nFrom - to be decided\n\nFrom Mon to Fri, 9:00 to 17:00\n";
    QTest::newRow("From lines of prose") << joined({{kFrom, mail(1, prose)}, {kFrom, mail(2, "x\n")}})
                                         << QList<QByteArray>{mail(1, prose), mail(2, "x\n")};
}

void TstMailbox::realWorldShapes()
{
    QFETCH(QByteArray, box);
    QFETCH(QList<QByteArray>, expected);
    const QList<QByteArray> got = readBoth(tmp.path(), box);
    // Sizes are compared first. Each message is then checked with QVERIFY2, which reports only its
    // index, not bytes that can run to megabytes.
    QCOMPARE(got.size(), expected.size());
    for (qsizetype i = 0; i < got.size(); ++i)
        QVERIFY2(got[i] == expected[i], qPrintable(QString("message %1 differs").arg(i + 1)));
}

// A separator and the empty line before it, wherever they fall in the
// pieces the mailbox is read in.
void TstMailbox::separatorsAcrossTheReadAhead()
{
    // Both line endings are tried at 13 positions around one boundary.
    for (const QByteArray &eol : {QByteArray("\n"), QByteArray("\r\n")}) {
        for (int shift = -6; shift <= 6; ++shift) {
            const QByteArray head = kFrom + eol + "Subject: a" + eol + eol;
            // fill places the second "From " line at byte 1048576 + shift. head counts the first
            // From line, Subject and empty line, and the two line endings are the body's last
            // break and the writer's empty line. With LF, head is 60 bytes, so fill = 1048514 +
            // shift.
            const qsizetype fill = (1 << 20) + shift - head.size() - 2 * eol.size();
            const QByteArray first = "Subject: a" + eol + eol + QByteArray(fill, 'x') + eol;
            const QByteArray second = mail(2, "b" + eol, eol);
            const QByteArray box = joined({{kFrom, first}, {kFrom, second}}, eol);
            // Checks that arithmetic: the second separator starts exactly at 1048576 + shift.
            // Across the shifts it falls from six bytes before that boundary to six after, and so
            // does the empty line before it.
            QCOMPARE(box.indexOf(eol + eol + kFrom) + 2 * eol.size(), qsizetype((1 << 20) + shift));
            // Wherever the boundary falls, the split must be the same from memory and from a file.
            QCOMPARE(readBoth(tmp.path(), box), (QList<QByteArray>{first, second}));
        }
    }
}

void TstMailbox::whatIsNoMailboxIsSaid_data()
{
    QTest::addColumn<QByteArray>("box");
    // A mail file with no separator at all.
    QTest::newRow("no From line") << QByteArray("Subject: x\n\nno From line\n");
    // Text before the first "From " line belongs to no message, even though a good separator comes
    // later.
    QTest::newRow("text before the first From line")
        << QByteArray("stray text\n\nFrom a@b Thu Jan  1 00:00:00 2020\nSubject: x\n\nb\n");
    // A byte-order mark other than UTF-8's, so the "From " line does not begin the data.
    QTest::newRow("a byte-order mark of another encoding") << QByteArray("\xFF\xFE" "From a\nSubject: x\n");
}

// A file that is no mailbox, or whose start belongs to no message, is said
// to be so, never read as a mailbox of no messages.
void TstMailbox::whatIsNoMailboxIsSaid()
{
    QFETCH(QByteArray, box);
    MboxReader r;
    r.openBytes(box);
    // readAll returns early on an error, so zero here means no message was handed out before the
    // error.
    QCOMPARE(readAll(r).size(), 0);
    QVERIFY(r.errorString().contains("does not begin with a \"From \" line"));
}

void TstMailbox::aMailboxThatChangesWhileReadIsSaid()
{
    const QString path = tmp.path() + "/growing.mbox";
    TestEnv::writeFile(path, mboxrd({mail(1, "a\n"), mail(2, "b\n")}));
    MboxReader r;
    // The file is opened before it grows, so the reader's view of it is fixed before the append.
    QVERIFY(r.open(path));
    QFile f(path);
    // A third message is appended after opening but before the first next call.
    QVERIFY(f.open(QIODevice::Append));
    f.write(mboxrd({mail(3, "c\n")}));
    f.close();
    // The messages read do not matter here, only the error the reader reports.
    readAll(r);
    QVERIFY2(r.errorString().contains("changed while it was read"), qPrintable(r.errorString()));
}

void TstMailbox::envelopeDates_data()
{
    QTest::addColumn<QByteArray>("line");
    // An invalid QDateTime marks a line that must not count as a separator.
    QTest::addColumn<QDateTime>("date");   // invalid: no separator
    // Builds an expected UTC time. Seconds default to zero.
    auto utc = [](int y, int mo, int d, int h, int mi, int s = 0) {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
    };
    QTest::newRow("asctime") << QByteArray("From MAILER-DAEMON Thu Jan  1 00:00:00 2020") << utc(2020, 1, 1, 0, 0);
    QTest::newRow("Thunderbird") << QByteArray("From - Mon Jan 01 00:00:00 2024") << utc(2024, 1, 1, 0, 0);
    QTest::newRow("CRLF") << QByteArray("From a@b Thu Dec 10 09:00:00 2026\r\n") << utc(2026, 12, 10, 9, 0);
    // The offset is subtracted: 10:00 at +0900 is 01:00 UTC.
    QTest::newRow("zone after the year") << QByteArray("From a@b Wed Feb 14 10:00:00 2024 +0900") << utc(2024, 2, 14, 1, 0);
    QTest::newRow("zone before the year") << QByteArray("From a@b Wed Feb 14 10:00:00 JST 2024") << utc(2024, 2, 14, 1, 0);
    // 10:00 with "MET DST" is expected as 09:00 UTC.
    QTest::newRow("zone and DST") << QByteArray("From a@b Wed Feb 14 10:00:00 MET DST 2024") << utc(2024, 2, 14, 9, 0);
    // 20:30:15 PDT on 2 July is expected as 03:30:15 UTC on 3 July, crossing midnight.
    QTest::newRow("west of UTC") << QByteArray("From a@b Tue Jul  2 20:30:15 PDT 2019") << utc(2019, 7, 3, 3, 30, 15);
    QTest::newRow("unknown zone read as UTC") << QByteArray("From a@b Tue Jul  2 20:30:15 XYZ 2019")
                                              << utc(2019, 7, 2, 20, 30, 15);
    QTest::newRow("no seconds") << QByteArray("From a@b Sat Jan  3 01:05 2015") << utc(2015, 1, 3, 1, 5);
    QTest::newRow("remote from") << QByteArray("From uucp Fri Jul  8 12:08:34 1988 remote from host")
                                 << utc(1988, 7, 8, 12, 8, 34);
    QTest::newRow("quoted sender") << QByteArray("From \"A B\"@x.jp Mon Jan  1 00:00:00 2024") << utc(2024, 1, 1, 0, 0);
    // Two spaces after "From": an empty sender is still a separator.
    QTest::newRow("no sender") << QByteArray("From  Mon Jan  1 00:00:00 2024") << utc(2024, 1, 1, 0, 0);
    // -0130 adds an hour and a half, so 10:00 becomes 11:30 UTC.
    QTest::newRow("date as in a Date field") << QByteArray("From a@b Sat, 30 Jan 2021 10:00:00 -0130")
                                             << utc(2021, 1, 30, 11, 30);
    // A two-digit year 98 is read as 1998.
    QTest::newRow("two-digit year") << QByteArray("From a@b Thu Jan  1 00:00:00 98") << utc(1998, 1, 1, 0, 0);
    QTest::newRow("tab") << QByteArray("From a@b\tThu Jan  1 00:00:00 2020") << utc(2020, 1, 1, 0, 0);
    QTest::newRow("Russia") << QByteArray("From Russia with love") << QDateTime();
    QTest::newRow("weekday in prose") << QByteArray("From Mon to Fri, 9:00 to 17:00") << QDateTime();
    QTest::newRow("Thunderbird's dash in prose") << QByteArray("From - to be decided") << QDateTime();
    // A date that does not exist, or an hour of 25, makes the line no separator.
    QTest::newRow("no such day") << QByteArray("From a@b Fri Feb 30 00:00:00 2024") << QDateTime();
    QTest::newRow("no such hour") << QByteArray("From a@b Tue Jan  7 25:00:00 2020") << QDateTime();
    QTest::newRow("no year") << QByteArray("From a@b Tue Jan  7 10:00:00") << QDateTime();
    // "From:" with a colon, and ">From" quoted, are not separator lines.
    QTest::newRow("no space") << QByteArray("From:a@b Thu Jan  1 00:00:00 2020") << QDateTime();
    QTest::newRow("quoted") << QByteArray(">From a@b Thu Jan  1 00:00:00 2020") << QDateTime();
    // The same valid date followed by 1000 more bytes is rejected as too long.
    QTest::newRow("too long") << "From a@b Thu Jan  1 00:00:00 2020 " + QByteArray(1000, 'x') << QDateTime();
}

void TstMailbox::envelopeDates()
{
    QFETCH(QByteArray, line);
    QFETCH(QDateTime, date);
    QDateTime got;
    // The return value must agree with whether a date is expected.
    QCOMPARE(MboxReader::isSeparatorLine(line, &got), date.isValid());
    // When the line is rejected, got must stay the invalid default.
    QCOMPARE(got, date);
    // The same date on the message it begins, after another message.
    const QByteArray eol = line.endsWith("\r\n") ? "\r\n" : "\n";
    const QByteArray bare = line.endsWith("\r\n") ? line.chopped(2) : line;
    // Only rows beginning "From " are placed in a mailbox. The ">From" and "From:" rows skip this
    // part.
    if (bare.startsWith("From ")) {
        // "From first" opens the box because the first separator may hold any text. The row's line
        // comes after the writer's empty line.
        const QByteArray box = joined({{"From first", mail(1, "a" + eol, eol)}, {bare, mail(2, "b" + eol, eol)}}, eol);
        MboxReader r;
        r.openBytes(box);
        QList<MailboxMessage> all;
        readAll(r, nullptr, &all, &box);
        QVERIFY(r.errorString().isEmpty());
        // A valid line starts a second message. Any other line stays in the first message's body,
        // and there is no error either way.
        QCOMPARE(all.size(), date.isValid() ? 2 : 1);
        QVERIFY(!all[0].envelopeDate.isValid());   // the file's first "From " line may be any
        if (date.isValid())
            QCOMPARE(all[1].envelopeDate, date);
    }
}

// Mailboxes that Python's mailbox module wrote, read as it reads them back:
// the same number of messages, each with the bytes it was given.
void TstMailbox::mailboxesPythonWrote()
{
    // The Python tests are skipped when the interpreter is not at that path.
    if (!QFileInfo::exists("/usr/bin/python3"))
        QSKIP("/usr/bin/python3 is not installed");
    const QString dir = tmp.path() + "/python";
    QDir().mkpath(dir);
    // Seven messages: "From " lines in a body, Base64 straight after a header, CRLF lines, a
    // Content-Length of 3 that does not fit its body, a message beginning with its own "From "
    // line, and a 3145728-byte line.
    const QList<QByteArray> messages{
        mail(1, "plain\n"),
        mail(2, "\nFrom Russia with love\n\nFrom sender@example.jp Thu Dec 10 09:00:00 2026\nnot a separator\n"),
        "Message-Id: <p3@example.jp>\nSubject: three\nContent-Disposition: attachment\n" + base64Line(5000) + "\n",
        mail(4, "crlf\r\nbody\r\n", "\r\n"),
        "Subject: lies\nContent-Length: 3\n\nFrom the start\n\nFrom MAILER-DAEMON Thu Jan  1 00:00:00 2020\nbody\n",
        "From - Mon Jan 01 00:00:00 2024\n" + mail(6, "Thunderbird's\n"),   // the writer takes this "From " line
        mail(7, base64Line(3 << 20) + "\n"),
    };
    QStringList files;
    for (int i = 0; i < messages.size(); ++i) {
        files << QString("%1/%2.eml").arg(dir).arg(i);
        TestEnv::writeFile(files.last(), messages[i]);
    }
    const QString box = dir + "/written.mbox";
    QProcess py;
    // The script adds each file's bytes as a message, flushes, then prints how many messages
    // Python reads back from the same file.
    py.start("/usr/bin/python3", QStringList{"-c",
                                             "import mailbox, sys\n"
                                             "box = mailbox.mbox(sys.argv[1])\n"
                                             "for f in sys.argv[2:]:\n"
                                             "    box.add(open(f, 'rb').read())\n"
                                             "box.flush()\n"
                                             "print(len(mailbox.mbox(sys.argv[1])))\n",
                                             box} + files);
    QVERIFY(py.waitForFinished(60000));
    QVERIFY2(py.exitCode() == 0, py.readAllStandardError().constData());
    // Python's own count must match the number of files written, which confirms the writer kept
    // them apart.
    const int pythonCount = py.readAllStandardOutput().trimmed().toInt();
    QCOMPARE(pythonCount, int(messages.size()));
    MboxReader r;
    QVERIFY(r.open(box));
    QList<MailboxMessage> all;
    // The bytes Python wrote are read back too, so readAll can check the gaps between messages.
    const QByteArray written = TestEnv::readFile(box);
    const QList<QByteArray> got = readAll(r, nullptr, &all, &written);
    QVERIFY2(r.errorString().isEmpty(), qPrintable(r.errorString()));
    QCOMPARE(got.size(), pythonCount);
    for (qsizetype i = 0; i < got.size(); ++i) {
        const QByteArray &m = messages[i];
        // A message that began with its own "From " line comes back without it, because the writer
        // used that line as the separator.
        const QByteArray want = m.startsWith("From ") ? m.mid(m.indexOf('\n') + 1) : m;
        QVERIFY2(got[i] == want, qPrintable(QString("message %1 differs").arg(i + 1)));
    }
    // all[5] is the sixth message, whose own "From " line gave 2024-01-01 00:00 UTC.
    QCOMPARE(all[5].envelopeDate, QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC));
    // The others carry the time they were written at.
    QVERIFY(qAbs(all[0].envelopeDate.secsTo(QDateTime::currentDateTimeUtc())) < 24 * 3600);
}

// Python's mailbox writes the "From " line a message carries, with no date
// when it has none: Thunderbird's "From -", an identifier, "From
// MAILER-DAEMON". Each message comes back whole, as Python reads it back.
void TstMailbox::datelessFromLinesPythonWrote()
{
    if (!QFileInfo::exists("/usr/bin/python3"))
        QSKIP("/usr/bin/python3 is not installed");
    const QString box = tmp.path() + "/dateless.mbox";
    QProcess py;
    // Four messages get a sender with no date through set_from. Each message's bytes are then
    // printed back as hex, one line each, so line breaks survive stdout.
    py.start("/usr/bin/python3",
             QStringList{"-c",
                         "import mailbox, sys\n"
                         "box = mailbox.mbox(sys.argv[1])\n"
                         "for i, sender in enumerate(['-', '1844347792267117879@xxx', 'MAILER-DAEMON', '-']):\n"
                         "    m = mailbox.mboxMessage(b'Message-ID: <d%d@example.jp>\\nFrom: a@example.jp\\n'\n"
                         "                            b'Subject: dateless %d\\n\\nbody %d\\n' % (i, i, i))\n"
                         "    m.set_from(sender)\n"
                         "    box.add(m)\n"
                         "box.flush()\n"
                         "back = mailbox.mbox(sys.argv[1])\n"
                         "for k in back.keys():\n"
                         "    print(back.get_bytes(k).hex())\n",
                         box});
    QVERIFY(py.waitForFinished(60000));
    QVERIFY2(py.exitCode() == 0, py.readAllStandardError().constData());
    QList<QByteArray> python;
    // Each hex line is turned back into bytes, and the empty piece after the final newline is
    // skipped.
    for (const QByteArray &line : py.readAllStandardOutput().split('\n'))
        if (!line.isEmpty())
            python << QByteArray::fromHex(line);
    QCOMPARE(python.size(), 4);
    const QByteArray written = TestEnv::readFile(box);
    // The file is checked for both dateless separators literally, so the test truly reads lines
    // with no date. On failure the whole file is printed.
    QVERIFY2(written.contains("\nFrom 1844347792267117879@xxx\n") && written.contains("\nFrom MAILER-DAEMON\n"),
             written.constData());
    MboxReader r;
    QVERIFY(r.open(box));
    QList<MailboxMessage> all;
    // The reader must give the exact bytes Python itself reads back.
    QCOMPARE(readAll(r, nullptr, &all, &written), python);
    // A one-word "From " line followed by a header block separates with no doubt recorded.
    for (const MailboxMessage &m : all)
        QCOMPARE(m.doubts, 0);
}

// A one-word "From " line after an empty line with no header block after it
// stays in the message, which names it, as it names a dated one with a
// header block but no empty line before; a line a Content-Length covers is
// the body's by that length and no doubt.
void TstMailbox::doubtfulLinesAreNamed()
{
    // Two doubtful lines stay in this message: "From Tokyo" with prose after it, and "From -"
    // followed only by To.
    const QByteArray first = "Subject: one\n\nbody\n\nFrom Tokyo\nwith love\n\nFrom -\nTo: x\n\nend\n";
    // covered is the exact body of the second message, so its Content-Length makes "From -" plus a
    // Subject field body text.
    const QByteArray covered = "body\n\nFrom -\nSubject: z\n";
    const QByteArray second = "Subject: two\nContent-Length: " + QByteArray::number(covered.size()) + "\n\n" + covered;
    // A header block longer than the look-ahead cannot be told from text.
    QByteArray longBlock = "From -\nSubject: three\n";
    while (longBlock.size() <= MboxReader::kHeaderLookahead)
        longBlock += "X-Filler: " + base64Line(70) + "\n";
    const QByteArray third = "Subject: three\n\nbody\n\n" + longBlock + "\nbody\n";
    // A dated "From " line and a header block, but no empty line before:
    // a writer that leaves none out may have meant a separator.
    const QByteArray fourth = "Subject: four\n\nbody\n" + kFrom + "\nSubject: inner\n\nx\n";
    // Each message follows kFrom and a break, and the messages are separated by one empty line.
    // The last message ends the box with no empty line after it.
    const QByteArray box = kFrom + "\n" + first + "\n" + kFrom + "\n" + second + "\n" + kFrom + "\n" + third + "\n" +
                           kFrom + "\n" + fourth;
    // The doubts must be the same whether the box is read from memory or from a file.
    for (bool fromFile : {false, true}) {
        MboxReader r;
        if (fromFile) {
            TestEnv::writeFile(tmp.path() + "/doubts.mbox", box);
            QVERIFY(r.open(tmp.path() + "/doubts.mbox"));
        } else {
            r.openBytes(box);
        }
        QList<MailboxMessage> all;
        QCOMPARE(readAll(r, nullptr, &all, &box), (QList<QByteArray>{first, second, third, fourth}));
        // Two doubts are counted, but kind, line and offset name the first one, "From Tokyo", at
        // its byte offset in the whole box.
        QCOMPARE(all[0].doubts, 2);
        QCOMPARE(all[0].doubtKind, MailboxMessage::Doubt::NoHeaderBlock);
        QCOMPARE(all[0].doubtLine, QByteArray("From Tokyo"));
        QCOMPARE(all[0].doubtOffset, qint64(box.indexOf("From Tokyo")));
        QCOMPARE(all[1].doubts, 0);
        // The long block cannot be seen as headers within the look-ahead, so its "From -" line is
        // the one doubt.
        QCOMPARE(all[2].doubts, 1);
        QCOMPARE(all[2].doubtLine, QByteArray("From -"));
        QCOMPARE(all[3].doubts, 1);
        QCOMPARE(all[3].doubtKind, MailboxMessage::Doubt::NoEmptyLineBefore);
        // lastIndexOf(kFrom) finds the inner dated line of the fourth message, the last copy of
        // kFrom in the box.
        QCOMPARE(all[3].doubtOffset, qint64(box.lastIndexOf(kFrom)));
    }
}

// A named pipe would keep the reader waiting, /dev/zero never ends: neither
// is opened.
void TstMailbox::nonRegularFilesAreNeverOpened()
{
    // mkfifo returns 0 on success, so the named pipe exists before the reader meets it.
    const QString fifo = tmp.path() + "/pipe.mbox";
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString zero = tmp.path() + "/zero.mbox";
    // A symbolic link to /dev/zero, so the reader has to look past the link to the device.
    QVERIFY(QFile::link("/dev/zero", zero));
    MboxReader r;
    // Each refusal gives an error naming the kind of file: pipe, character device, then folder.
    QVERIFY(!r.open(fifo));
    QCOMPARE(r.errorString(), QString("not a regular file: a named pipe (FIFO)"));
    QVERIFY(!r.open(zero));
    QCOMPARE(r.errorString(), QString("not a regular file: a character device"));
    QVERIFY(!r.open(tmp.path()));
    QCOMPARE(r.errorString(), QString("not a regular file: a folder"));
    // looksLikeMbox also refuses the pipe, without reading from it.
    QVERIFY(!MboxReader::looksLikeMbox(fifo));
    MailboxMessage m;
    // After only failed opens, next has nothing to give.
    QVERIFY(!r.next(m));
}

void TstMailbox::unquoting_data()
{
    QTest::addColumn<QByteArray>("in");
    QTest::addColumn<QByteArray>("out");
    QTest::newRow("nothing") << QByteArray("a\nb\n") << QByteArray("a\nb\n");
    // A quoted line with no break after it is unquoted too.
    QTest::newRow("first line") << QByteArray(">From x") << QByteArray("From x");
    // Exactly one ">" is removed per line, so ">>>From y" becomes ">>From y". CRLF endings are
    // kept.
    QTest::newRow("levels") << QByteArray("a\r\n>From x\r\n>>>From y\r\n") << QByteArray("a\r\nFrom x\r\n>>From y\r\n");
    // Only a ">" at the start of a line counts.
    QTest::newRow("mid-line") << QByteArray("a >From x\n") << QByteArray("a >From x\n");
    // Lines of bare ">" characters, or ">Fro" with no "From " after the quotes, stay unchanged.
    QTest::newRow("quote alone") << QByteArray(">\n>>\n>Fro\n") << QByteArray(">\n>>\n>Fro\n");
}

void TstMailbox::unquoting()
{
    QFETCH(QByteArray, in);
    QFETCH(QByteArray, out);
    // unquoteFromLines is called without a reader instance.
    QCOMPARE(MboxReader::unquoteFromLines(in), out);
}

// The one month table "From " lines and IMAP dates are read and written by.
void TstMailbox::monthNames_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("month");
    QTest::newRow("mbox's own") << QByteArray("Jan") << 1;
    QTest::newRow("lower case") << QByteArray("dec") << 12;
    QTest::newRow("IMAP's upper case") << QByteArray("SEP") << 9;
    QTest::newRow("mixed case") << QByteArray("mAy") << 5;
    // Only three-letter abbreviations are accepted. Full names, shorter text and unknown text give
    // 0.
    QTest::newRow("full name") << QByteArray("June") << 0;
    QTest::newRow("two letters") << QByteArray("Ja") << 0;
    QTest::newRow("empty") << QByteArray() << 0;
    QTest::newRow("no month") << QByteArray("Foo") << 0;
    // Three bytes with a NUL at the end must not match, so the size counts and not just the text
    // up to the NUL.
    QTest::newRow("with a NUL") << QByteArray("Ja\0", 3) << 0;
}

void TstMailbox::monthNames()
{
    QFETCH(QByteArray, text);
    QFETCH(int, month);
    QCOMPARE(MonthNames::number(text), month);
    // number accepts any case, so the abbreviation is compared with the text ignoring case.
    if (month > 0)
        QCOMPARE(MonthNames::abbreviation(month).toByteArray().toLower(), text.toLower());
    // Month numbers outside 1 to 12 give an empty abbreviation.
    for (int m : {0, 13, -1})
        QVERIFY(MonthNames::abbreviation(m).isEmpty());
    // Every month survives the round trip from number to abbreviation and back.
    for (int m = 1; m <= 12; ++m)
        QCOMPARE(MonthNames::number(MonthNames::abbreviation(m)), m);
}

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TstMailbox)
#include "tst_mailbox.moc"
