/*
 * Fills a MessagePresentation with one message file read by a MimeReader, and reports in a Result
 * what was shown. show loads the file and hands it to present. present resets the Result, settles
 * the zoom from ZOOM and sets the derived header fields. It then takes one of two paths: a message
 * without parts is shown as plain text, as HTML or as an armoured OpenPGP body, while a multipart
 * message is walked part by part into the attachment list, the HTML view or the editor. Armoured
 * bodies go through decryptInline, which writes them to a side file in mailDat and runs GnuPG
 * through the context's GpgRunner. When no GnuPG path is set it returns false, and present then
 * returns a Result whose completed stays false.
 */
#include "EmlDisplay.h"

#include "GpgRunner.h"
#include "HeaderFields.h"
#include "MimeReader.h"
#include "ParameterTable.h"
#include "Prompt.h"
#include "SideFile.h"
#include "TextCodec.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <memory>

namespace {
const QString kPgpMarker = QStringLiteral("-----BEGIN PGP MESSAGE-----");
} // namespace

// True for a line that holds the armour start marker anywhere in it, not only at its start.
bool EmlDisplay::isPgpStart(const QString &line)
{
    return line.contains(kPgpMarker);
}

EmlDisplay::Result EmlDisplay::show(const QString &path, MimeReader &reader)
{
    return present(path, reader, reader.loadFromFile(path));
}

EmlDisplay::Result EmlDisplay::present(const QString &path, MimeReader &reader, bool loaded)
{
    // Each call starts from a fresh Result, so flags from an earlier message never carry over.
    m_r = Result();
    // 1. Start.
    m_presentation.clearMessageView();
    ParameterTable &params = *m_ctx.params;
    // An unset ZOOM is stored as the default first, so later readers of the table see the same
    // value.
    if (ParameterTable::isUnset(params.value(QStringLiteral("ZOOM"))))
        params.setValue(QStringLiteral("ZOOM"), defaultZoom());
    bool ok = false;
    const double z = params.value(QStringLiteral("ZOOM")).trimmed().toDouble(&ok);
    // A value that does not parse, or is not above zero, falls back to the default for this
    // display only and is not written back. Example: "125" gives 1.25, while "abc" or "0" gives 70
    // / 100 = 0.7.
    m_zoom = ok && z > 0 ? z / 100.0 : defaultZoom().toDouble() / 100.0;
    // Memos are set only for a loaded file; the header fields below are derived either way.
    if (loaded)
        m_presentation.setMemos(path, reader.headerCount());

    // 2. Header fields.
    const HeaderFields fields = HeaderFields::derive(reader, params);
    m_presentation.setFields(fields);
    // Not a message: no header of one (plain text reads as a header of none of them).
    m_r.message = reader.looksLikeMessage();

    if (reader.isLoaded() && !reader.isMultipart()) {
        // 3. A message without parts.
        m_r.mDatType = 1;
        const QString headerText = reader.headerText();
        // The marker is searched in the header text here, and the lambda rebuilds the armoured
        // block from the header lines that hold it plus the body.
        if (headerText.contains(kPgpMarker)) {
            // Built lazily so that nothing is gathered when GnuPG is not set up. It yields two
            // pieces: the marker lines joined by newlines and followed by a blank line, then the
            // body text.
            auto armoured = [&reader] {
                QStringList marker;
                for (const QString &l : reader.headerLines())
                    if (l.contains(kPgpMarker))
                        marker << l;
                return QList<QString>{marker.join(u'\n') + QStringLiteral("\n\n"), reader.bodyText()};
            };
            m_r.openPgpFound = true;
            // A false return means GnuPG has no path, and the Result goes back with completed
            // still false. jisFlg is always false on this path, since the Result was just reset.
            if (!decryptInline(armoured, QFileInfo(path).fileName(), m_r.jisFlg,
                               QStringLiteral("GPG.exeのパス設定をしてください")))
                return m_r;
        } else {
            const QString type = reader.header(QStringLiteral("Content-Type")).toLower();
            // A text/plain Content-Type header wins; with no such header at all, the reader's own
            // content type decides.
            if (type.contains(QLatin1String("text/plain")) || (type.isEmpty() && reader.contentType() == "text/plain")) {
                m_presentation.clearEditor();
                m_r.editorText = reader.bodyText();
                m_presentation.setEditorText(m_r.editorText);
            } else if (type.contains(QLatin1String("text/html"))) {
                showHtml(reader.bodyText(), reader);
            }
        }
    } else if (reader.isLoaded()) {
        // 4. A multipart message, part by part.
        for (MimePart &part : reader.parts()) {
            // Parts are taken in order, so mDatType ends as the kind of the last HTML or text
            // part, and a later text part clears and replaces the editor's text.
            if (part.isAttachment) {
                listAttachment(part);
            } else if (part.contentType.contains(QLatin1String("text/html"))) {
                showHtml(part.text(), reader);
            } else if (part.contentType.contains(QLatin1String("text/plain"))) {
                m_r.mDatType = 1;
                const QString text = part.bodyText();
                m_r.jisFlg = false;
                // jisFlg is reset for each text part and is only looked for after a marker.
                const qsizetype k = text.indexOf(kPgpMarker);
                if (k >= 0) {
                    m_r.openPgpFound = true;
                    // Either of the two lines after the marker's line may name the charset.
                    qsizetype start = text.indexOf(u'\n', k);
                    // Example: for "...MESSAGE-----\nCharset: ISO-2022-JP\n...", start is the
                    // newline ending the marker line, and the first pass takes the line up to the
                    // next newline and finds iso-2022-jp. A missing newline runs the line to the
                    // end of the text.
                    for (int i = 0; i < 2 && start >= 0 && !m_r.jisFlg; ++i) {
                        const qsizetype end = text.indexOf(u'\n', start + 1);
                        const QStringView line = QStringView(text).mid(start + 1, (end < 0 ? text.size() : end) - start - 1);
                        m_r.jisFlg = line.contains(QLatin1String("iso-2022-jp"), Qt::CaseInsensitive);
                        start = end;
                    }
                }
                m_presentation.setActivePage(MessagePresentation::HtmlPage);
                m_presentation.clearEditor();
                m_r.editorText.clear();
                if (k >= 0) {
                    // Here the whole part text, not only the armoured lines, is written out for
                    // GnuPG.
                    if (!decryptInline([&text] { return QList<QString>{text}; }, QFileInfo(path).fileName(), m_r.jisFlg,
                                       QStringLiteral("GPG2.exeのパス設定をしてください")))
                        return m_r;
                } else {
                    m_r.editorText = text;
                    m_presentation.setEditorText(text);
                }
            }
        }
    }

    // 7. End.
    if (m_r.openPgpFound)
        m_r.mDatType = 3;
    // A file with no field of a message (plain text, an empty file) is shown
    // as read, but said to be no message and offered for nothing.
    if (!m_presentation.storedMessageMode())
        m_presentation.setCommandEnabled(MessagePresentation::Command::Register, m_r.message);
    m_presentation.setStatusText(2, m_r.message ? QStringLiteral("メッセージを表示しました")
                                        : QStringLiteral("メールとして読めませんでした"));
    // Reached only when no decryption was cut short for lack of a GnuPG path.
    m_r.completed = true;
    return m_r;
}

// The icon extension comes from the file name. A name with a suffix gives that suffix and enables
// both open-with commands, a name without one gives .dat, and a nameless part is renamed on the
// part itself, so later lookups by name see that name.
void EmlDisplay::listAttachment(MimePart &part)
{
    m_presentation.setActivePage(MessagePresentation::AttachmentsPage1);
    const QFileInfo fi(part.fileName);
    QString iconExt;
    if (!part.fileName.isEmpty() && !fi.suffix().isEmpty()) {
        iconExt = u'.' + fi.suffix();
        m_presentation.setCommandEnabled(MessagePresentation::Command::OpenWithFirst, true);
        m_presentation.setCommandEnabled(MessagePresentation::Command::OpenWith, true);
    } else if (!part.fileName.isEmpty()) {
        iconExt = QStringLiteral(".dat");
    } else {
        part.fileName = QStringLiteral("ver.dat");
        iconExt = QStringLiteral(".dat");
    }
    m_presentation.addAttachment(part.fileName, iconExt);
    // Once a TNEF attachment is listed, the second list holds its files,
    // whatever attachments follow it.
    if (part.contentType.contains(QLatin1String("application/ms-tnef"))) {
        m_r.tnefFlg = true;
        m_presentation.runTnefUnpack();
    }
}

void EmlDisplay::showHtml(const QString &html, const MimeReader &reader)
{
    // The text is shown at the zoom computed in present; a later part may still change mDatType.
    m_r.mDatType = 2;
    m_r.htmlShown = true;
    m_presentation.setActivePage(MessagePresentation::HtmlPage);
    m_presentation.setCommandEnabled(MessagePresentation::Command::ZoomIn, true);
    m_presentation.setCommandEnabled(MessagePresentation::Command::ZoomOut, true);
    m_presentation.showHtml(html, m_zoom, reader);
}

bool EmlDisplay::decryptInline(const std::function<QList<QString>()> &armoured, const QString &sourceName, bool jis,
                               const QString &missingMessage)
{
    // GnuPG's files live in the working folder, apart from the message file itself.
    const QString base = QFileInfo(sourceName).completeBaseName();
    const QString input = m_ctx.mailDat + QStringLiteral("/Enc_") + base + QStringLiteral(".asc");
    const QString output = m_ctx.mailDat + QStringLiteral("/Dcr_") + base + QStringLiteral(".txt");
    const QString gpgPath = m_ctx.params->value(QStringLiteral("GPGPath"));
    if (!GpgRunner::configured(gpgPath)) {
        Prompt::current().message(missingMessage, Prompt::Kind::Warning);
        return false;
    }
    {
        const QList<QString> pieces = armoured();
        SideFile::writeText(input, QList<QStringView>(pieces.cbegin(), pieces.cend()), SideFile::Encoding::System);
    }
    // A stale output is removed first, so the end handler only finds what this run wrote.
    QFile::remove(output);
    bool &terminateState = *m_ctx.terminateState;
    MessagePresentation &presentation = m_presentation;
    // The handler may run after a given-up wait: it owns what it fills.
    auto editorText = std::make_shared<QString>();
    // The handler captures copies of the names and the flag, and the presentation by reference. It
    // reads the output as ISO-2022-JP when jis is set and as UTF-8 otherwise, and it removes the
    // input in every case.
    auto onEnd = [&presentation, input, output, jis, editorText](bool ok) {
        // The end handler: the output replaces the editor's text.
        if (ok && QFileInfo::exists(output)) {
            QFile f(output);
            QByteArray bytes;
            if (f.open(QIODevice::ReadOnly))
                bytes = f.readAll();
            f.close();
            const QString text = jis ? JisToShiftJis(bytes) : QString::fromUtf8(bytes);
            *editorText = SideFile::joinedLines(text);
            presentation.setEditorText(*editorText);
            QFile::remove(output);
        }
        QFile::remove(input);
        presentation.setStatusText(2, QString());
    };
    // When run returns false, the input file is removed here.
    if (!m_ctx.gpg->run(gpgPath, input, output, terminateState, missingMessage,
                        [&presentation](const QString &t) { presentation.setStatusText(2, t); }, onEnd))
        QFile::remove(input);
    // editorText holds the decrypted text only if the end handler has already run by this point;
    // otherwise it is empty.
    m_r.editorText = *editorText;
    return true;
}
