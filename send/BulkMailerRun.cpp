/*
 * Sends one message per checked entry through a mail client callback, after checking the path,
 * body, subject, sender and list. The sent count and the failures are collected in an Outcome, and
 * finalText turns that Outcome into the closing text.
 */
#include "BulkMailerRun.h"

#include "BulkSmtpRun.h"
#include "MailAddress.h"
#include "MailText.h"

#include <QFileInfo>

BulkMailerRun::Outcome BulkMailerRun::run(const Input &in)
{
    Outcome o;
    if (in.mailer == Mailer::Thunderbird) {
        const QString path = in.thunderbirdPath.trimmed();
        // A blank path, the "Dummy Data" text, or a path that is not a file refuses the run with
        // pathText before anything else is checked.
        if (path.isEmpty() || path == QLatin1String("Dummy Data") || !QFileInfo(path).isFile()) {
            o.refusal = pathText();
            return o;
        }
    }
    // An empty body, a declined empty subject or a missing sender ends the run silently: refusal
    // stays empty and started stays false.
    if (in.body.isEmpty())
        return o;
    if (TrimBlanks(in.subject).isEmpty() && (!confirmEmptySubject || !confirmEmptySubject()))
        return o;
    const QString sender = TrimBlanks(SplitMailAddress(in.senderEntry).address);
    if (sender.isEmpty())
        return o;
    const int n = int(in.entries.size());
    if (n == 0) {
        o.refusal = QStringLiteral("送信先アドレスが選択されていません");
        return o;
    }
    o.started = true;
    int due = 0;
    for (const AddressList::Entry &e : in.entries)
        due += e.checked ? 1 : 0;
    o.due = due;
    int done = 0;
    if (progress)
        progress(0, due);
    // Files that are gone are left out; the rest keep their order.
    QStringList files;
    for (const AttachmentList::File &f : in.attachments)
        if (QFileInfo(f.path).isFile())
            files << f.path;
    // i runs over the whole list, so the status line gives the entry's place among all n entries,
    // e.g. (3/10) even when only two entries are checked.
    for (int i = 0; i < n; ++i) {
        if (!in.entries[i].checked)
            continue;
        const MailAddress to = SplitMailAddress(TrimBlanks(in.entries[i].text));
        if (status)
            status(SendingStatusText(i, n, to));
        const bool thunderbird = in.mailer == Mailer::Thunderbird;
        // The pause comes before each checked entry, the first one included; a false return stops
        // the run after the previous message was handed over.
        if (pause && !pause(thunderbird ? thunderbirdPauseMs : outlookPauseMs)) {
            o.stopped = true;
            break;
        }
        // An entry with no address still advances the progress count, but it is neither sent nor
        // recorded as a failure.
        if (!to.address.isEmpty()) {
            ThunderbirdMail mail{in.fromName, sender, to.address, to.name, ToJisSafeText(in.subject), files};
            const QString body =
                ToJisSafeText(ExpandPlaceholders(in.body, in.fromName, sender, to.address, to.name));
            bool shown = false;
            const auto &how = thunderbird ? sendThunderbird : sendOutlook;
            const SendResult r = how ? how(mail, body, &shown) : SendResult{false, QStringLiteral("送信できません")};
            if (r.ok)
                ++o.sent;
            else
                o.failures.append({in.entries[i].text, r.error, shown});
        }
        if (progress)
            progress(++done, due);
    }
    if (status)
        status(o.stopped ? BulkSmtpRun::stoppedStatusText(o.sent, due) : QStringLiteral("メール送信完了"));
    return o;
}

QString BulkMailerRun::finalText(const Outcome &o)
{
    const QString stopped = o.stopped ? BulkSmtpRun::stoppedText(o.sent, o.due) : QString();
    if (o.failures.isEmpty())
        return o.stopped ? stopped : QStringLiteral("送信完了しました");
    QStringList who;
    QString firstUnshown;
    for (const Failure &f : o.failures) {
        who << f.addressee;
        if (!f.shown && firstUnshown.isEmpty())
            firstUnshown = f.error;
    }
    QString text = QStringLiteral("送信できなかった宛先が %1 件あります:\r\n").arg(o.failures.size()) +
                   who.join(QStringLiteral("\r\n"));
    // A failure already said in its own box is not said again.
    if (!firstUnshown.isEmpty())
        text += QStringLiteral("\r\n\r\n") + firstUnshown;
    // A stopped run puts the stopped summary before the failure list, with a blank line between
    // them.
    return o.stopped ? stopped + QStringLiteral("\r\n\r\n") + text : text;
}
