/*
 * Sends the stored bulk mail from the command line. The folder's settings, RTF body and pass code
 * are read into a BulkSmtpRun input, which is refused when the body, sender address or subject is
 * empty. The run's callbacks are then filled for a terminal: pauses sleep the thread, an empty
 * subject is never confirmed, status lines go to standard error, and each addressee's result is
 * printed as its message finishes. With --dry-run the transport writes each message into a folder
 * as an .eml file instead of sending it.
 */
#include "CliSend.h"

#include "AppSettings.h"
#include "BulkSmtpRun.h"
#include "CliCommon.h"
#include "CliStreams.h"
#include "MailAddress.h"
#include "PassCode.h"
#include "RtfDocument.h"
#include "SideFile.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>
#include <QThread>
#include <cstdio>

namespace cli {

namespace {

QString inFolder(const QString &folder, const char *name)
{
    return folder + u'/' + QString::fromUtf8(name);
}

// A dry run writes each message where it would have gone.
SendResult writeInstead(const QString &dir, int *count, const QString &to, const QByteArray &bytes)
{
    ++*count;
    QString name = QStringLiteral("%1_%2.eml").arg(*count, 3, 10, QLatin1Char('0')).arg(to);
    name.replace(u'/', u'_');
    QSaveFile f(dir + u'/' + name);
    // QSaveFile writes under a temporary name and commits only once every byte is written, so a
    // failed write leaves no partial .eml behind.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
        return {false, QStringLiteral("cannot write ") + f.fileName()};
    return {true, {}};
}

} // namespace

int send(const Options &o)
{
    const QStringList attach = o.given.texts("--attach");
    const QString dryRun = o.given.text("--dry-run");
    const int pauseMs = int(o.given.number("--pause", 0));
    // Every attachment is checked before any settings are read or anything is sent, so one missing
    // file stops the whole run.
    for (const QString &f : attach)
        if (!QFileInfo(f).isFile()) {
            err() << "send: no such file to attach: " << f << "\n";
            return 1;
        }
    if (!dryRun.isEmpty() && !QDir().mkpath(dryRun)) {
        err() << "send: cannot make " << dryRun << "\n";
        return 1;
    }
    const QString folder = o.where.folder;
    AppSettings s;
    SettingsStore::readKeys(o.settingsFile(), folder, false, s);
    BulkSmtpRun::Input in;
    // An address with no matching entry in addressChecks counts as unchecked.
    for (qsizetype i = 0; i < s.mailAddressList.size(); ++i)
        in.entries << AddressList::Entry{s.mailAddressList[i], s.addressChecks.value(i, false)};
    in.fromName = s.fromName;
    in.senderEntry = s.myMailAddress;
    in.subject = s.myMailSubject;
    // A missing body file reads as empty bytes, which gives an empty body that is refused below.
    in.body = Rtf::plainText(SideFile::readBytes(inFolder(folder, SettingsStore::kMailBody)).value_or(QByteArray()));
    for (const QString &f : attach) {
        AttachmentList one;
        one.add(f);
        in.attachments << one.files();
    }
    const QString passFile = inFolder(folder, SettingsStore::kSmtpPassCode);
    in.smtp = {s.smtpHost, s.smtpPort, s.smtpUser,
               PassCode::Decrypt_PassCode(SideFile::readBytes(passFile).value_or(QByteArray())), s.smtpCaFile};

    // The window's refusals, said here instead of ending silently.
    if (in.body.trimmed().isEmpty()) {
        err() << "send: the body (" << inFolder(folder, SettingsStore::kMailBody) << ") is empty\n";
        return 1;
    }
    if (SplitMailAddress(in.senderEntry).address.isEmpty()) {
        err() << "send: no sender address (Connection/MyMailAddress)\n";
        return 1;
    }
    if (TrimBlanks(in.subject).isEmpty()) {
        err() << "send: the subject (Connection/MyMailSubject) is empty; nothing was sent\n";
        return 1;
    }

    BulkSmtpRun run;
    run.pauseMs = pauseMs;
    run.composePauseMs = 0;
    run.pause = [](int ms) {
        if (ms > 0)
            QThread::msleep(ulong(ms));
        return true;
    };
    run.confirmEmptySubject = [] { return false; };
    int written = 0;
    if (!dryRun.isEmpty())
        run.transport = [&](const SmtpSettings &, const QString &, const QString &to, const QByteArray &bytes) {
            return writeInstead(dryRun, &written, to, bytes);
        };
    QString current;
    run.status = [&](const QString &t) {
        current = t;
        err() << t << '\n';
        err().flush();
    };
    // One line per addressee as its message is done.
    auto inner = run.transport;
    run.transport = [&](const SmtpSettings &st, const QString &from, const QString &to, const QByteArray &bytes) {
        const SendResult r = inner(st, from, to, bytes);
        out() << (r.ok ? "sent      " : "failed    ") << to << (r.ok ? QString() : ": " + r.error) << '\n';
        out().flush();
        return r;
    };
    const BulkSmtpRun::Outcome res = run.run(in);
    if (!res.started) {
        err() << "send: " << (res.refusal.isEmpty() ? QStringLiteral("nothing to send") : res.refusal) << '\n';
        return 1;
    }
    // A failed copy to the sender's own address counts as one more failure, and so makes the exit
    // code 1.
    const int failed = int(res.failures.size()) + (res.ownCopyError.isEmpty() ? 0 : 1);
    out() << res.sent << " sent, " << failed << " failed";
    // The count of characters replaced by "?" is printed only when there were any.
    if (res.replaced)
        out() << ", " << res.replaced << " characters sent as \"?\"";
    out() << '\n';
    return failed ? 1 : 0;
}

int smtpPassword(const Options &o)
{
    QTextStream in(stdin);
    // Only the first line is read, and it is trimmed of blanks. An empty line leaves the pass code
    // file untouched.
    const QString password = TrimBlanks(in.readLine());
    if (password.isEmpty()) {
        err() << "smtp-password: no password on standard input; the file is left as it is\n";
        return 1;
    }
    // Encryption gives no bytes when a character cannot be encoded. That case is refused before
    // the file is touched.
    const auto bytes = PassCode::Encrypt_PassCode(password);
    if (!bytes) {
        err() << "smtp-password: the password has a character Shift_JIS (CP932) cannot hold\n";
        return 1;
    }
    const QString file = inFolder(o.where.folder, SettingsStore::kSmtpPassCode);
    if (!PassCode::writeFile(file, *bytes)) {
        err() << "smtp-password: cannot write " << file << '\n';
        return 1;
    }
    out() << file << '\n';
    return 0;
}

} // namespace cli
