/*
 * Runs one of three outside converters on a temporary copy of an attachment and returns its output
 * as text. kindOf picks the converter. extract writes the bytes to a file named "in" in a
 * QTemporaryDir, runs the child with caps on time, output and memory, then decodes, normalises and
 * cuts the output. How the child ended then decides `why`.
 */
#include "ToolText.h"

#include "ChildProcess.h"
#include "TextGuess.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace ToolText {

Kind kindOf(const QString &fileName, const QString &mimeType)
{
    // The extension wins over the MIME type: "a.pdf" sent as application/msword is read as a PDF.
    // An unknown extension such as "a.bin" falls through to the MIME type.
    if (fileName.contains(u'.')) {
        const QString ext = fileName.section(u'.', -1).toLower();
        if (ext == u"pdf")
            return Kind::Pdf;
        if (ext == u"doc" || ext == u"dot")
            return Kind::Doc;
        if (ext == u"xls" || ext == u"xlt")
            return Kind::Xls;
    }
    const QString type = mimeType.toLower();
    if (type == u"application/pdf" || type == u"application/x-pdf")
        return Kind::Pdf;
    if (type == u"application/msword")
        return Kind::Doc;
    if (type == u"application/vnd.ms-excel")
        return Kind::Xls;
    return Kind::None;
}

std::optional<QString> extract(Kind kind, const QByteArray &bytes, const TextLimits &limits, QString *why)
{
    const char *program = nullptr;
    QStringList arguments;
    switch (kind) {
    case Kind::Pdf:
        program = "pdftotext";
        arguments = {QStringLiteral("-q"), QStringLiteral("-enc"), QStringLiteral("UTF-8")};
        break;
    case Kind::Doc:
        program = "catdoc";
        arguments = {QStringLiteral("-d"), QStringLiteral("utf-8"), QStringLiteral("-w")};
        break;
    case Kind::Xls:
        program = "xls2csv";
        arguments = {QStringLiteral("-d"), QStringLiteral("utf-8"), QStringLiteral("-q"), QStringLiteral("0")};
        break;
    case Kind::None:
        // Not a failure: the result is empty text and `why` is left untouched.
        return QString();
    }
    const QString name = QString::fromLatin1(program);
    const QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty()) {
        *why = name + QStringLiteral(" がありません");
        return std::nullopt;
    }
    // QTemporaryDir makes its folder for this user alone (mode 0700).
    QTemporaryDir folder;
    if (!folder.isValid()) {
        *why = QStringLiteral("no temporary folder: ") + folder.errorString();
        return std::nullopt;
    }
    const QString input = folder.filePath(QStringLiteral("in"));
    QFile file(input);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush()) {
        *why = QStringLiteral("cannot write a temporary copy: ") + file.errorString();
        return std::nullopt;
    }
    file.close();
    arguments << input;
    // pdftotext takes an output path after the input; "-" sends the text to standard output.
    if (kind == Kind::Pdf)
        arguments << QStringLiteral("-");
    // UTF-8 takes at most three bytes for a character the text keeps.
    bool cut = false;
    // The output cap is in bytes: 2,097,152 characters times 3 is 6,291,456 bytes, enough for the
    // kept text even if every character takes three bytes.
    const ChildResult r = RunChildCapped(path, arguments, limits.childMs, qint64(limits.maxTextChars) * 3,
                                         limits.childMemory, &cut);
    if (!r.started) {
        *why = name + QStringLiteral(" could not be started");
        return std::nullopt;
    }
    // Output that is not valid UTF-8 falls back to TextGuess's guessing instead of being lost.
    QString text = TextGuess::decode(r.output, "UTF-8");
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(u'\f', u'\n');
    // The byte cap can let through up to three times the kept characters, so the text is cut again
    // here.
    if (text.size() > limits.maxTextChars)
        text.truncate(limits.maxTextChars);
    text = text.trimmed();
    // A child ended because its text was full has given all that is kept.
    if (cut)
        why->clear();
    else if (r.timedOut)
        *why = name + QStringLiteral(": stopped after %1 s").arg(limits.childMs / 1000);
    else if (r.crashed)
        *why = name + QStringLiteral(" crashed");
    else if (r.exitCode != 0)
        *why = name + QStringLiteral(" could not read it (exit %1)").arg(r.exitCode);
    // Text read before a timeout, crash or bad exit is returned together with `why`; the result is
    // nullopt only when nothing was read.
    if (!why->isEmpty() && text.isEmpty())
        return std::nullopt;
    return text;
}

} // namespace ToolText
