/*
 * Turns one parsed message into what the archive stores: header fields, a body, a kind (1 plain
 * text, 2 HTML, 3 encrypted) and a MessageRecord. derive() walks the MIME structure and passes
 * inline PGP blocks to an InlineDecryption. QuietGpgDecryption implements it by writing the armour
 * to a file in the working folder, running gpg without any prompt, and reading the plain text
 * back. deriveRecord(), shownRecord() and outlookRecord() build records from mail bytes, from the
 * window's edited fields, and from an Outlook item.
 */
#include "MessageDerivation.h"

#include "OutlookDisplay.h"

#include "DateFallback.h"
#include "GpgRunner.h"
#include "MimeReader.h"
#include "SearchableText.h"
#include "SideFile.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryFile>

namespace {

// Looked for in a single part's header text and in each text/plain part's body; its presence marks
// the message as encrypted.
const QString kPgpMarker = QStringLiteral("-----BEGIN PGP MESSAGE-----");
// GnuPG stops a little past the limit it is given: a plain text it cut off
// is always longer than the limit.
constexpr qint64 kOutputSlack = 8 * 1024 * 1024;

// A name of its own in the working folder; the file itself is not kept.
QString freshName(const QString &folder, const QString &pattern)
{
    QTemporaryFile f(folder + u'/' + pattern);
    // The file stays on disk after f closes, so the returned name remains taken until Cleanup in
    // decrypt() removes it; an empty name means no file could be created.
    f.setAutoRemove(false);
    if (!f.open())
        return {};
    const QString name = f.fileName();
    f.close();
    return name;
}

} // namespace

QStringList QuietGpgDecryption::quietArguments()
{
    // No pinentry and no terminal: a key that needs a passphrase the agent
    // does not hold fails at once instead of asking.
    return {QStringLiteral("--batch"), QStringLiteral("--no-tty"), QStringLiteral("--pinentry-mode"),
            QStringLiteral("error"), QStringLiteral("--yes")};
}

InlineDecryption::Result QuietGpgDecryption::decrypt(const QList<QString> &armoured, bool jis)
{
    Result r;
    const QString gpg = GpgRunner::program(m_gpgPath);
    if (gpg.isEmpty()) {
        r.available = false;
        r.reason = QStringLiteral("GnuPG is not set up (no gpg program)");
        return r;
    }
    const QString input = freshName(m_work, QStringLiteral("Enc_XXXXXX.asc"));
    const QString output = freshName(m_work, QStringLiteral("Dcr_XXXXXX.txt"));
    // Runs on every return path below, including the early ones, so neither working file outlives
    // the call.
    struct Cleanup
    {
        QString a, b;
        ~Cleanup()
        {
            if (!a.isEmpty())
                QFile::remove(a);
            if (!b.isEmpty())
                QFile::remove(b);
        }
    } cleanup{input, output};
    if (input.isEmpty() || output.isEmpty() ||
        !SideFile::writeText(input, QList<QStringView>(armoured.cbegin(), armoured.cend()), SideFile::Encoding::System)) {
        r.reason = QStringLiteral("GnuPG's input could not be written into the working folder");
        return r;
    }
    // The reserved empty file is removed first, so whatever exists at this name afterwards was
    // written by gpg in this run.
    QFile::remove(output);
    // A positive outputLimit wins; otherwise GpgRunner derives the limit from the size of the
    // armoured input.
    const qint64 limit = outputLimit > 0 ? outputLimit : GpgRunner::outputLimitFor(QFileInfo(input).size());
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.setStandardInputFile(QProcess::nullDevice());
    // gpg gets the limit plus kOutputSlack. For example, with a 10 MB limit gpg may write up to
    // about 18 MB, and any output over 10 MB is rejected at the size check below as cut off.
    p.start(gpg, quietArguments() + GpgRunner::arguments(output, input, limit + kOutputSlack));
    if (!p.waitForStarted(timeoutMs)) {
        r.reason = QStringLiteral("GnuPG could not be started");
        return r;
    }
    // On timeout the process is killed and given up to 10 s to exit before the reason is returned.
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(10000);
        r.reason = QStringLiteral("GnuPG did not end within %1 s").arg(timeoutMs / 1000.0);
        return r;
    }
    GpgRunner::Status status;
    for (const QByteArray &line : p.readAllStandardOutput().split('\n'))
        status.line(line);
    const QFileInfo out(output);
    // Checked before the exit status, so an output cut off at the limit is reported as too large
    // even when gpg also failed.
    if (out.exists() && out.size() > limit) {
        r.reason = QStringLiteral("the decrypted output is too large (over %1 bytes)").arg(limit);
        return r;
    }
    // The reason is picked from the status lines: a missing secret key counts only when no key was
    // used. The last stderr line is appended when it is not empty.
    if (p.exitStatus() != QProcess::NormalExit || !status.good(p.exitCode())) {
        const QList<QByteArray> errors = p.readAllStandardError().trimmed().split('\n');
        if (status.noSecretKey && !status.keyUsed)
            r.reason = QStringLiteral("no secret key for it in the keyring");
        else if (status.decryptionFailed)
            r.reason = QStringLiteral("decryption failed: the encrypted data are damaged or were changed");
        else
            r.reason = QStringLiteral("GnuPG did not decrypt it without asking");
        if (!errors.last().isEmpty())
            r.reason += QStringLiteral(" (") + QString::fromUtf8(errors.last().trimmed()) + u')';
        return r;
    }
    QFile f(output);
    if (!f.open(QIODevice::ReadOnly)) {
        r.reason = QStringLiteral("GnuPG's output could not be read: ") + f.errorString();
        return r;
    }
    const QByteArray bytes = f.readAll();
    r.decrypted = true;
    // ISO-2022-JP plain text goes through JisToShiftJis; anything else is read as UTF-8.
    r.text = SideFile::joinedLines(jis ? JisToShiftJis(bytes) : QString::fromUtf8(bytes));
    return r;
}

namespace MessageDerivation {

namespace {

// One inline block through the caller's decryption; false when there is
// none to run, where the window stops taking the message's parts.
bool decryptInto(Derived &d, InlineDecryption *decryption, const QList<QString> &armoured, bool jis)
{
    // Marked as encrypted even when nothing decrypts it, so derive() sets the kind to 3.
    d.encrypted = true;
    if (!decryption) {
        d.notDecrypted = QStringLiteral("not decrypted here");
        return false;
    }
    const InlineDecryption::Result r = decryption->decrypt(armoured, jis);
    if (r.decrypted) {
        d.body = r.text;
        d.notDecrypted.clear();
    } else {
        d.notDecrypted = r.reason;
    }
    // False when no decryption object was given or gpg is not set up. A failed decryption with gpg
    // present still returns true, so derive() keeps going through the parts.
    return r.available;
}

} // namespace

Derived derive(const MimeReader &reader, const ParameterTable &params, InlineDecryption *decryption)
{
    Derived d;
    d.fields = HeaderFields::derive(reader, params);
    if (!reader.isLoaded())
        return d;
    // Single part: an inline PGP block is detected in the header text, otherwise the Content-Type
    // decides the body and the kind.
    if (!reader.isMultipart()) {
        d.dtype = 1;
        if (reader.headerText().contains(kPgpMarker)) {
            QStringList marker;
            for (const QString &l : reader.headerLines())
                if (l.contains(kPgpMarker))
                    marker << l;
            // The armour handed on is the header lines that hold the marker, an empty line, then
            // the body.
            decryptInto(d, decryption, {marker.join(u'\n') + QStringLiteral("\n\n"), reader.bodyText()}, false);
        } else {
            const QString type = reader.header(QStringLiteral("Content-Type")).toLower();
            // With no Content-Type header, the body is taken only when the reader's own content
            // type is text/plain.
            if (type.contains(QLatin1String("text/plain")) || (type.isEmpty() && reader.contentType() == "text/plain"))
                d.body = reader.bodyText();
            else if (type.contains(QLatin1String("text/html")))
                d.dtype = 2;
        }
    } else {
        // Part by part: the last text part gives the body, an HTML part the kind.
        for (const MimePart &part : reader.parts()) {
            if (part.isAttachment)
                continue;
            if (part.contentType.contains(QLatin1String("text/html"))) {
                d.dtype = 2;
            } else if (part.contentType.contains(QLatin1String("text/plain"))) {
                d.dtype = 1;
                const QString text = part.bodyText();
                // Cleared for each text part, so the last text/plain part gives the body. An
                // encrypted part leaves it empty unless decryptInto() fills it.
                d.body.clear();
                const qsizetype k = text.indexOf(kPgpMarker);
                if (k < 0) {
                    d.body = text;
                    continue;
                }
                // Either of the two lines after the marker's line may name the charset.
                bool jis = false;
                // For example, with "BEGIN…\nCharset: ISO-2022-JP\n…" the first line after the
                // marker line matches and jis becomes true; only two lines are examined.
                qsizetype start = text.indexOf(u'\n', k);
                for (int i = 0; i < 2 && start >= 0 && !jis; ++i) {
                    const qsizetype end = text.indexOf(u'\n', start + 1);
                    const QStringView line = QStringView(text).mid(start + 1, (end < 0 ? text.size() : end) - start - 1);
                    jis = line.contains(QLatin1String("iso-2022-jp"), Qt::CaseInsensitive);
                    start = end;
                }
                // When no decryption is available, the remaining parts are not examined.
                if (!decryptInto(d, decryption, {text}, jis))
                    break;
            }
        }
    }
    // Encryption overrides whatever kind the parts set.
    if (d.encrypted)
        d.dtype = 3;
    return d;
}

std::optional<MessageRecord> deriveRecord(const MimeReader &reader, const QByteArray &bytes, const QString &storedName,
                                          const ParameterTable &params, const DateHints &hints,
                                          InlineDecryption *decryption, QString *why, bool heldAsMail)
{
    // heldAsMail skips the test for mail header fields.
    if (!heldAsMail && !reader.looksLikeMessage()) {
        if (why)
            *why = QStringLiteral("not a message (no header field of a mail)");
        return std::nullopt;
    }
    Derived d = derive(reader, params, decryption);
    QString datedBy;
    // Only when the header date does not parse: the envelope date, then the file time, are offered
    // to DateFallback. A found date is used only if its formatted text parses again.
    if (!MessageRecord::parseDate(d.fields.dateText())) {
        const DateFallback::Found found =
            DateFallback::find(reader, {{hints.envelope, "From line"}, {hints.fileTime, "file time"}});
        if (found.date.isValid() && MessageRecord::parseDate(HeaderFields::formatDate(found.date))) {
            d.fields.date = found.date;
            datedBy = found.by;
        }
    }
    // fromFields yields no record when no usable date remains; that becomes the "no usable date"
    // reason.
    auto record = MessageRecord::fromFields(d.fields.texts(), d.body, d.dtype, storedName);
    if (!record) {
        if (why)
            *why = QStringLiteral("no usable date");
        return std::nullopt;
    }
    record->datedBy = datedBy;
    // The reason a message was not decrypted is recorded only for encrypted messages.
    record->notDecrypted = d.encrypted ? d.notDecrypted : QString();
    record->storedBytes = bytes;
    record->texts = SearchableText::ofMessage(reader);
    return record;
}

std::optional<MessageRecord> shownRecord(const QByteArray &bytes, const QString &storedFile,
                                         const ParameterTable &params, const std::array<QString, 8> &edits,
                                         const QString &editorText)
{
    MimeReader reader;
    reader.loadFromBytes(bytes);
    // The body is the one on screen, which shows what the window decrypted.
    const Derived d = derive(reader, params, nullptr);
    auto record = MessageRecord::fromFields(edits, editorText, d.dtype, storedFile);
    if (record) {
        record->storedBytes = bytes;
        record->texts = SearchableText::ofMessage(reader);
    }
    return record;
}

std::optional<MessageRecord> outlookRecord(const QString &path, const ParameterTable &params, QString *why)
{
    // Any missing step in the chain (application, MAPI namespace, item) ends in "cannot be read".
    const auto app = Outlook::Application::GetActiveObjectOrCreate();
    const auto ns = app ? app->GetNameSpace(QStringLiteral("MAPI")) : nullptr;
    QString error;
    const auto item = ns ? ns->OpenSharedItem(path, &error) : nullptr;
    if (!item) {
        *why = QStringLiteral("cannot be read");
        return std::nullopt;
    }
    const OutlookDisplay::Content c = OutlookDisplay::read(*item, params);
    // Stored as the window's editor gives the body back: lines joined by "\n".
    QString body = c.body;
    // CRLF is replaced before a lone CR, so "a\r\nb\rc" becomes "a\nb\nc" rather than gaining a
    // doubled break.
    body.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    body.replace(u'\r', u'\n');
    auto record = MessageRecord::fromFields(c.fields.texts(), body, c.mDatType, path);
    if (!record) {
        *why = QStringLiteral("no usable date");
        return std::nullopt;
    }
    record->datedBy = c.datedBy;
    record->texts = SearchableText::ofOutlook(path);
    return record;
}

} // namespace MessageDerivation
