/*
 * Decrypts an attachment with GnuPG and then shows the output or offers it for saving as text.
 * Each public entry point writes the chosen list entry into the working folder through writeEntry,
 * tests it where needed, and calls run with an End that selects what the end handler does. That
 * handler loads GnuPG's output into the second reader through load, lists its attachments on the
 * second list, shows or extracts its text, removes both side files and asks for a save target.
 * First-list entries must pass isEncrypted before the view is cleared, whereas second-list entries
 * are accepted by extension alone. The handler works from a copy of the Context, so it needs the
 * presentation and the readers but not this object.
 */
#include "GpgDecryption.h"

#include "AtomicFile.h"
#include "GpgRunner.h"
#include "MimeReader.h"
#include "ParameterTable.h"
#include "Prompt.h"
#include "SafeName.h"
#include "SideFile.h"
#include "TextCodec.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// Where to save a decrypted text, as the user answers; a name without
// extension gets ".txt".
QString saveTarget(const GpgDecryption::Context &ctx, const QString &proposedName)
{
    // With no askSaveTarget callback nothing is offered, and a cancelled answer stays empty.
    // Example: "notes" becomes "notes.txt", while "notes.md" stays as it is.
    if (!ctx.askSaveTarget)
        return QString();
    QString path = ctx.askSaveTarget(proposedName);
    if (!path.isEmpty() && QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".txt");
    return path;
}

const QString kMarker = QStringLiteral("-----BEGIN PGP MESSAGE-----");

// Writes the fallback into the table when the key is unset, so later reads agree, and then returns
// the stored value.
QString paramOr(ParameterTable &params, const QString &key, const QString &fallback)
{
    if (ParameterTable::isUnset(params.value(key)))
        params.setValue(key, fallback);
    return params.value(key);
}

// A line is kept only if it has no control character other than tab, no DEL and no replacement
// character; the replacement character stands where bytes were not valid UTF-8.
bool readable(const QString &line)
{
    for (const QChar c : line)
        if ((c.unicode() < 0x20 && c != u'\t') || c == QChar::ReplacementCharacter || c.unicode() == 0x7F)
            return false;
    return true;
}

} // namespace

QString GpgDecryption::showBusyText()
{
    return QStringLiteral(
        "［GnuPGP]復号処理エージェント起動中です -- お待ちください(起動に長時間がかかる場合があります)");
}

QString GpgDecryption::outputName(const QString &caption)
{
    const QString safe = SafeFileName(caption);
    const QString suffix = QFileInfo(safe).suffix();
    // Example: a safe name "report.tar.gz" has suffix "gz", so left(13 - 2 - 1) gives "report.tar"
    // and the result is "Dcr_report.tar.txt". A name without a suffix is kept whole.
    const QString base = suffix.isEmpty() ? safe : safe.left(safe.size() - suffix.size() - 1);
    return QStringLiteral("Dcr_") + base + QStringLiteral(".txt");
}

bool GpgDecryption::isEncrypted(const QString &path, const QString &caption, QString *headerText)
{
    QFile f(path);
    QByteArray head;
    // An unreadable file leaves head empty, and that can still pass the test on a .gpg or .pgp
    // caption.
    if (f.open(QIODevice::ReadOnly))
        head = f.read(65536);
    return isEncryptedData(head, caption, headerText);
}

bool GpgDecryption::isEncryptedData(const QByteArray &head, const QString &caption, QString *headerText)
{
    // The header block: the lines up to the first empty one.
    const QStringList lines = SideFile::splitLines(QString::fromUtf8(head.left(65536)));
    QStringList block;
    for (const QString &l : lines) {
        if (l.isEmpty())
            break;
        block << l;
    }
    if (headerText) {
        // At most 20 readable lines, joined by CR LF, are kept for the refusal message.
        QStringList shown;
        for (const QString &l : std::as_const(block))
            if (readable(l) && shown.size() < 20)
                shown << l;
        *headerText = shown.join(QStringLiteral("\r\n"));
    }
    if (block.join(u'\n').contains(kMarker, Qt::CaseInsensitive))
        return true;
    // A binary OpenPGP file has no armour: its name says what it is.
    const QString ext = QFileInfo(caption).suffix().toUpper();
    return ext == QLatin1String("GPG") || ext == QLatin1String("PGP");
}

bool GpgDecryption::isMimeEntity(const QByteArray &head)
{
    // Plain text may well begin "Password: ..." or "User: ...": only a
    // header block that names a MIME type or version makes it a message.
    static const QRegularExpression field(QStringLiteral("^[!-9;-~]+:"));
    static const QRegularExpression mime(QStringLiteral("^(content-type|mime-version)[ \\t]*:"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QStringList lines = SideFile::splitLines(QString::fromLatin1(head));
    if (lines.isEmpty() || !field.match(lines.first()).hasMatch())
        return false;
    for (const QString &l : lines) {
        if (l.isEmpty())
            break;
        if (mime.match(l).hasMatch())
            return true;
    }
    return false;
}

QString GpgDecryption::extractedText(const QString &body, ParameterTable &params)
{
    const QString d1 = paramOr(params, QStringLiteral("DLMTDStr1"), QStringLiteral("--=-="));
    // DLMTDStr2 only gets its default here; the text is cut by DLMTDStr1 alone.
    paramOr(params, QStringLiteral("DLMTDStr2"), QStringLiteral("=-="));
    const QStringList lines = body.split(u'\n');
    qsizetype first = -1;
    QString collected;
    // Collects the lines after the first delimiter line, up to the next delimiter line or to the
    // end when there is no second one.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].contains(d1, Qt::CaseInsensitive)) {
            if (first >= 0)
                break;
            first = i;
            continue;
        }
        if (first >= 0)
            collected += lines[i] + u'\n';
    }
    const qsizetype at = collected.indexOf(QLatin1String("base64"));
    if (first >= 0 && at >= 0) {
        // Everything after the first "base64" in the collected lines is taken as the encoded data:
        // the last newline is chopped and all whitespace is removed.
        QString section = collected.mid(at + 6);
        section.chop(1);
        section.remove(QRegularExpression(QStringLiteral("\\s")));
        // Strictly: a section that is not Base64 is left as it stands.
        const auto decoded =
            QByteArray::fromBase64Encoding(section.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        // An empty section, or one that does not decode strictly, returns the whole body
        // unchanged.
        if (decoded && !section.isEmpty())
            return QString::fromUtf8(*decoded);
    }
    return body;
}

bool GpgDecryption::saveText(const QString &path, const QString &text)
{
    QString t = text;
    // Turning CR LF into LF first keeps existing pairs from gaining a second CR. Example:
    // "a\r\nb\nc" becomes "a\r\nb\r\nc".
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(u'\n', QLatin1String("\r\n"));
    return AtomicFile::write(path, t.toUtf8());
}

bool GpgDecryption::writeEntry(const QString &caption, const QString &path, bool fromDecrypted)
{
    // When the callback is set, first-list entries come only from it and the parts of shown are
    // not searched.
    if (!fromDecrypted && m_ctx.writeFirstListEntry)
        return m_ctx.writeFirstListEntry(caption, path);
    const MimeReader *reader = fromDecrypted ? m_ctx.decrypted : m_ctx.shown;
    if (reader) {
        for (const MimePart &p : reader->parts()) {
            if (!p.isAttachment)
                continue;
            // A first-list caption may also be the part's description plus ".dat", passed through
            // NameRule.
            if (p.fileName == caption ||
                (!fromDecrypted && NameRule(p.description + QStringLiteral(".dat")) == caption))
                return p.writeTo(path);
        }
    }
    // On the second list, a file unpacked from TNEF lies in "2nd".
    if (fromDecrypted) {
        // Only the second list falls back to the "2nd" folder, and only when the entry there is a
        // regular file.
        const QString unpacked = SafePathIn(m_ctx.mailDat + QStringLiteral("/2nd"), caption);
        if (QFileInfo(unpacked).isFile())
            return AtomicFile::copy(unpacked, path);
    }
    return false;
}

void GpgDecryption::decryptAndShow(const QString &caption)
{
    // 1.
    if (caption.contains(u"無題の添付ファイル")) {
        // A caption that holds this text only gets a status, and nothing is decrypted.
        m_presentation.setStatusText(2, QStringLiteral("復号済みです"));
        return;
    }
    // 2-3. The shown text stays until the entry has passed the encrypted-data
    // test: a key or signature named *.asc is refused with the message intact.
    const QString input = caption.isEmpty() ? QString() : SafePathIn(m_ctx.mailDat, caption);
    if (!caption.isEmpty() && !firstListEntry(caption, input))
        return;
    m_presentation.clearEditor();
    m_presentation.clearSecondList();
    m_presentation.setActivePage(MessagePresentation::AttachmentsPage1);
    m_presentation.setCommandEnabled(MessagePresentation::Command::SaveToDisk, false);
    m_presentation.setCommandEnabled(MessagePresentation::Command::OpenWith, false);
    if (caption.isEmpty())
        return;
    // 4.
    run(End::Show, caption, input, m_ctx.mailDat + u'/' + outputName(caption));
}

bool GpgDecryption::firstListEntry(const QString &caption, const QString &input)
{
    // The write result is not checked; the test on the written file decides. A missing file gives
    // an empty header and fails unless the caption ends in .gpg or .pgp.
    writeEntry(caption, input, false);
    QString header;
    if (isEncrypted(input, caption, &header))
        return true;
    // Refused: what was looked at, then why.
    Prompt::current().message(header, Prompt::Kind::Information);
    Prompt::current().message(notEncryptedText(), Prompt::Kind::Warning);
    QFile::remove(input);
    return false;
}

void GpgDecryption::decryptAndSaveFirstListEntry(const QString &caption)
{
    using C = MessagePresentation::Command;
    // The save and open commands stay off until a later step turns them on again.
    for (C c : {C::SaveToDisk, C::SaveToDiskSecond, C::OpenWith, C::OpenWithSecond})
        m_presentation.setCommandEnabled(c, false);
    if (caption.isEmpty())
        return;
    const QString input = SafePathIn(m_ctx.mailDat, caption);
    if (firstListEntry(caption, input))
        run(End::SaveFirst, caption, input, m_ctx.mailDat + u'/' + outputName(caption));
}

void GpgDecryption::decryptAndSaveSecondListEntry(const QString &caption)
{
    using C = MessagePresentation::Command;
    for (C c : {C::SaveToDisk, C::OpenWith, C::OpenWithFirst})
        m_presentation.setCommandEnabled(c, false);
    if (caption.isEmpty())
        return;
    const QString input = SafePathIn(m_ctx.mailDat, caption);
    const QString output = m_ctx.mailDat + u'/' + outputName(caption);
    // Example: "key.asc" gives ".ASC" and is accepted. For the second list, no content test is
    // made.
    const QString ext = u'.' + QFileInfo(caption).suffix().toUpper();
    if (ext != QLatin1String(".ASC") && ext != QLatin1String(".GPG") && ext != QLatin1String(".PGP")) {
        Prompt::current().message(QStringLiteral("暗号化ファイルではありません"), Prompt::Kind::Warning);
        return;
    }
    if (!writeEntry(caption, input, true)) {
        Prompt::current().message(QStringLiteral("復号するファイルがみつかりません"), Prompt::Kind::Warning);
        return;
    }
    run(End::SaveSecond, caption, input, output);
}

// Uses peek so that readAll below still returns the whole file from its start.
bool GpgDecryption::load(const Context &m_ctx, const QString &output, QString *body)
{
    QFile f(output);
    QByteArray head;
    if (f.open(QIODevice::ReadOnly))
        head = f.peek(65536);
    // Plaintext that is no MIME entity is body throughout.
    if (!isMimeEntity(head)) {
        m_ctx.decrypted->clear();
        const QByteArray all = f.readAll();
        const auto utf8 = TextCodec::decode(all, "UTF-8");
        *body = SideFile::joinedLines(utf8 ? *utf8 : TextCodec::decodeSystem(all));
        return false;
    }
    f.close();
    m_ctx.decrypted->loadFromFile(output);
    // A MIME output stays loaded in the second reader either way; true only when it has parts.
    if (m_ctx.decrypted->isMultipart())
        return true;
    *body = m_ctx.decrypted->bodyText();
    return false;
}

void GpgDecryption::listAttachments(const Context &m_ctx, MessagePresentation &m_presentation)
{
    for (MimePart &p : m_ctx.decrypted->parts()) {
        if (!p.isAttachment)
            continue;
        if (p.fileName.isEmpty())
            p.fileName = QStringLiteral("ver.dat");
        const QString suffix = QFileInfo(p.fileName).suffix();
        // Signature parts and names without a suffix get the .dat icon.
        const QString icon = p.fileName.contains(QLatin1String("OpenPGP_signature")) || suffix.isEmpty()
                                 ? QStringLiteral(".dat")
                                 : u'.' + suffix;
        m_presentation.setActivePage(MessagePresentation::AttachmentsPage2);
        m_presentation.addSecondListEntry(p.fileName, icon);
    }
}

void GpgDecryption::run(End end, const QString &caption, const QString &input, const QString &output)
{
    MessagePresentation &presentation = m_presentation;
    // The handler keeps this run's own names and context: a late end never
    // meets another run's files, nor this object, which may be gone.
    auto onEnd = [ctx = m_ctx, &presentation, end, caption, input, output](bool ok) {
        QString body, text;
        const bool have = ok && QFileInfo::exists(output);
        // SaveSecond leaves the second list as it is, since the entry came from that list.
        if (end != End::SaveSecond)
            presentation.clearSecondList();
        if (end == End::Show) {
            const QString zoomText = paramOr(*ctx.params, QStringLiteral("ZOOM"), QStringLiteral("70"));
            // A ZOOM that is not above zero or does not parse gives 0.7. Example: "150" gives 1.5.
            const double zoom = zoomText.toDouble() > 0 ? zoomText.toDouble() / 100.0 : 0.7;
            // With parts, the attachments are listed and the first non-attachment part that is
            // HTML or plain text is shown. Without parts, the body goes through extractedText.
            if (have && load(ctx, output, &body)) {
                listAttachments(ctx, presentation);
                for (const MimePart &p : ctx.decrypted->parts()) {
                    if (p.isAttachment)
                        continue;
                    if (p.contentType.contains(QLatin1String("text/html"))) {
                        presentation.showHtml(p.text(), zoom, *ctx.decrypted);
                        break;
                    }
                    if (p.contentType.contains(QLatin1String("text/plain"))) {
                        presentation.setEditorText(p.bodyText());
                        break;
                    }
                }
            } else if (have) {
                presentation.clearEditor();
                presentation.setEditorText(extractedText(body, *ctx.params));
            }
        } else if (have) {
            // Saving from the second list never replaces the message shown there.
            MimeReader own;
            Context c = ctx;
            if (end == End::SaveSecond)
                c.decrypted = &own;
            if (load(c, output, &body)) {
                if (end == End::SaveFirst)
                    listAttachments(c, presentation);
                for (const MimePart &p : c.decrypted->parts())
                    if (!p.isAttachment && p.contentType.contains(QLatin1String("text/plain"))) {
                        text = p.bodyText();
                        break;
                    }
            } else {
                // An output without parts is saved as extractedText gives it, either the Base64
                // section or the whole body.
                text = extractedText(body, *ctx.params);
            }
        }
        // Both side files are removed whatever the outcome.
        QFile::remove(output);
        QFile::remove(input);
        // Offered only when there is something: GnuPG called the run good.
        if (end != End::Show && have) {
            // Example: if NameRule keeps the caption "mail.eml.asc", the proposed name is
            // "mail.eml.txt"; a caption "data" gives "data.txt".
            QFileInfo fi(NameRule(caption));
            const QString proposed =
                (fi.suffix().isEmpty() ? fi.fileName() : fi.completeBaseName()) + QStringLiteral(".txt");
            const QString target = saveTarget(ctx, proposed);
            // A cancelled dialog gives an empty target and saves nothing, without a message.
            if (!target.isEmpty() && !saveText(target, text))
                Prompt::current().message(QStringLiteral("保存できませんでした\r\n") + target, Prompt::Kind::Error);
        }
        presentation.setStatusText(2, QString());
    };
    const QString gpgPath = m_ctx.params->value(QStringLiteral("GPGPath"));
    const QString busy = end == End::Show ? showBusyText() : GpgRunner::busyText();
    // When run returns false, the input file is removed here.
    if (!m_ctx.gpg->run(gpgPath, input, output, *m_ctx.terminateState, missingText(),
                        [&presentation](const QString &t) { presentation.setStatusText(2, t); }, onEnd, busy))
        QFile::remove(input);
}
