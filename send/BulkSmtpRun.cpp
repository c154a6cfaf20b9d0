/*
 * Sends the SMTP bulk run. After the checks, each checked entry is validated, composed with its
 * placeholders filled, paused on and sent by transport. An own copy then goes to the sender when
 * no checked entry contains the sender's address. sendOne serves both kinds of message and sets
 * stopped when a pause is refused; run reads that flag after each call.
 */
#include "BulkSmtpRun.h"

#include "MailAddress.h"
#include "MailText.h"

BulkSmtpRun::Outcome BulkSmtpRun::run(const Input &in)
{
    Outcome o;
    if (in.body.isEmpty())
        return o;
    // Only an empty list gives a refusal text here; an empty body, a blank sender or a declined
    // subject end with started false and no text.
    if (in.entries.isEmpty()) {
        o.refusal = noAddresseeText();
        return o;
    }
    // Blanks are no address either: a run would send from nobody.
    const QString sender = TrimBlanks(SplitMailAddress(in.senderEntry).address);
    if (sender.isEmpty())
        return o;
    if (TrimBlanks(in.subject).isEmpty() && (!confirmEmptySubject || !confirmEmptySubject()))
        return o;
    o.started = true;
    const int n = int(in.entries.size());
    int due = 0;
    bool senderChecked = false;
    for (const AddressList::Entry &e : in.entries)
        if (e.checked) {
            ++due;
            senderChecked = senderChecked || e.text.contains(sender, Qt::CaseInsensitive);
        }
    o.ownCopy = !senderChecked;
    // total includes the own copy: three checked entries that do not hold the sender give a total
    // of 4.
    const int total = o.due = due + (o.ownCopy ? 1 : 0);
    if (progress)
        progress(0, total);
    for (int i = 0; i < n; ++i) {
        if (!in.entries[i].checked)
            continue;
        const MailAddress to = SplitMailAddress(TrimBlanks(in.entries[i].text));
        if (status)
            status(SendingStatusText(i, n, to));
        // A refused pause before an entry stops the run before anything is composed for that
        // entry.
        if (pause && !pause(pauseMs)) {
            o.stopped = true;
            break;
        }
        if (!to.address.isEmpty()) {
            // An entry the sending would read as another address than it shows is not sent to.
            const QString why = AddressEntryProblem(in.entries[i].text);
            if (!why.isEmpty()) {
                o.failures.append({in.entries[i].text, QStringLiteral("宛先のアドレスが正しくありません: ") + why});
            } else {
                const SendResult r = sendOne(in, sender, to.address, to.name, o);
                if (o.stopped)
                    break;   // stopped before this one went out: neither sent nor failed
                if (r.ok)
                    ++o.sent;
                else
                    o.failures.append({in.entries[i].text, r.error});
            }
        }
        // The bar shows what went out, not what was tried.
        if (progress)
            progress(o.sent, total);
    }
    // The own copy goes last, and only when nothing has stopped the run; a stop during its compose
    // pause leaves ownCopyError empty.
    if (o.ownCopy && !o.stopped) {
        const SendResult r = sendOne(in, sender, sender, in.fromName, o);
        if (r.ok)
            ++o.sent;
        else if (!o.stopped)
            o.ownCopyError = r.error.isEmpty() ? QStringLiteral("送信できませんでした") : r.error;
        if (progress && !o.stopped)
            progress(o.sent, total);
    }
    // A stopped run reports progress once more and ends on the stopped status, skipping the
    // summary below.
    if (o.stopped) {
        if (progress)
            progress(o.sent, total);
        if (status)
            status(stoppedStatusText(o.sent, total));
        return o;
    }
    // The status line ends with the outcome, never with the last "送信中".
    const int failed = int(o.failures.size()) + (o.ownCopyError.isEmpty() ? 0 : 1);
    // The own copy's failure counts with the addressees' failures, e.g. two failed entries and a
    // failed copy give 3.
    if (status) {
        if (failed == 0)
            status(QStringLiteral("メール送信完了") +
                   (o.replaced ? QStringLiteral(" (ISO-2022-JP で表せない %1 文字を \"?\" で送信)").arg(o.replaced)
                               : QString()));
        else if (o.sent == 0)
            status(QStringLiteral("メール送信失敗 (%1 件とも送信できませんでした)").arg(failed));
        else
            status(QStringLiteral("メール送信終了 (送信 %1 件、送信できなかったもの %2 件)").arg(o.sent).arg(failed));
    }
    return o;
}

SendResult BulkSmtpRun::sendOne(const Input &in, const QString &senderAddress, const QString &toAddress,
                                const QString &toName, Outcome &o)
{
    OutgoingMail mail;
    mail.fromName = in.fromName;
    mail.fromAddress = senderAddress;
    mail.toAddress = toAddress;
    mail.subject = in.subject;
    mail.body = ExpandPlaceholders(in.body, in.fromName, senderAddress, toAddress, toName);
    mail.attachments = in.attachments;
    const ComposedMail composed = ComposeSmtpMail(mail);
    // A compose error returns before the pause, so the entry fails without waiting.
    if (!composed.error.isEmpty())
        return {false, composed.error};
    // stopped is set here and read by run; the empty error means the caller counts this message as
    // neither sent nor failed.
    if (pause && !pause(composePauseMs)) {
        o.stopped = true;
        return {false, QString()};
    }
    o.replaced += composed.replaced;
    return transport(in.smtp, senderAddress, toAddress, composed.bytes);
}

QString BulkSmtpRun::stoppedStatusText(int sent, int due)
{
    return QStringLiteral("メール送信中止 (%1 件送信しました、全 %2 件)").arg(sent).arg(due);
}

QString BulkSmtpRun::stoppedText(int sent, int due)
{
    return QStringLiteral("送信を中止しました\r\n%1 件送信しました (全 %2 件)").arg(sent).arg(due);
}

QString BulkSmtpRun::finalText(const Outcome &o)
{
    QStringList parts;
    if (o.stopped)
        parts << stoppedText(o.sent, o.due);
    if (!o.ownCopyError.isEmpty())
        parts << o.ownCopyError;
    if (!o.failures.isEmpty()) {
        QStringList who;
        for (const Failure &f : o.failures)
            who << f.addressee;
        // Every failed addressee is listed, but only the first failure's error text follows the
        // list.
        parts << QStringLiteral("送信できなかった宛先が %1 件あります:\r\n").arg(o.failures.size()) +
                     who.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n\r\n") + o.failures.first().error;
    }
    if (o.replaced > 0)
        parts << QStringLiteral("ISO-2022-JP で表せない %1 文字を \"?\" にして送りました").arg(o.replaced);
    // The success line leads only when nothing stopped and neither an addressee nor the own copy
    // failed; a note about replaced characters alone still gets it.
    if (!o.stopped && (parts.isEmpty() || (o.ownCopyError.isEmpty() && o.failures.isEmpty())))
        parts.prepend(QStringLiteral("送信完了しました"));
    return parts.join(QStringLiteral("\r\n\r\n"));
}
