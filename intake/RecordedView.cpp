/*
 * Records what a MessagePresentation emits by connecting to its own signals: header fields, memo
 * lines, editor text, shown HTML and zoom, attachment captions, enabled commands, TNEF unpack
 * requests and a second caption list. writeJson and writeText then write that state, together with
 * the reader's attachment parts (or outlookAttachments when set) and the unpacked entries, as JSON
 * or as labelled text. Both write piece by piece, stop writing after the first failed write, and
 * return false then.
 */
#include "RecordedView.h"

#include "MimeReader.h"
#include "SideFile.h"

#include <QFile>
#include <QFileInfo>

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>

RecordedView::RecordedView()
{
    // Resets what one message recorded. zoom, tnefRuns, secondList and every enabled command
    // except these three are left as they are.
    connect(this, &MessagePresentation::cleared, this, [this] {
        fields = HeaderFields();
        memo1.clear();
        memo2.clear();
        editor.clear();
        htmlShown = false;
        html.clear();
        attachments.clear();
        enabled.remove(QStringLiteral("Zoom_IncMgn"));
        enabled.remove(QStringLiteral("Zoom_DecMgn"));
        enabled.remove(QStringLiteral("MessageSave"));
    });
    connect(this, &MessagePresentation::fieldsChanged, this, [this](const HeaderFields &f) { fields = f; });
    connect(this, &MessagePresentation::memosChanged, this, [this](const QString &path, int headerCount) {
        // The memos are recorded only when keepMemos is set; an unreadable file leaves the
        // previous memos in place.
        if (!keepMemos)
            return;
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return;
        memo1 = SideFile::splitLines(QString::fromUtf8(f.readAll()));
        // memo2 holds the lines after the first headerCount: 5 lines with headerCount 3 give the
        // last 2, and a headerCount of 5 or more gives none.
        memo2 = headerCount < memo1.size() ? memo1.mid(headerCount) : QStringList();
    });
    connect(this, &MessagePresentation::memoTextChanged, this, [this](const QString &text) {
        // Splits on '\n' alone, and memo2 keeps its earlier value.
        if (keepMemos)
            memo1 = text.split(u'\n');
    });
    connect(this, &MessagePresentation::editorTextChanged, this, [this](const QString &text) { editor = text; });
    connect(this, &MessagePresentation::htmlToShow, this, [this](const QString &h, double z, const MimeReader *) {
        htmlShown = true;
        html = h;
        zoom = z;
    });
    connect(this, &MessagePresentation::attachmentAdded, this,
            [this](const QString &caption, const QString &) { attachments << caption; });
    connect(this, &MessagePresentation::commandChanged, this, [this](Command command, bool on) {
        // Commands are recorded by action name, so the set holds the commands currently switched
        // on.
        const QString name = QString::fromLatin1(actionName(command));
        if (on)
            enabled.insert(name);
        else
            enabled.remove(name);
    });
    connect(this, &MessagePresentation::tnefUnpackRequested, this, [this] { ++tnefRuns; });
    connect(this, &MessagePresentation::secondListCleared, this, [this] { secondList.clear(); });
    connect(this, &MessagePresentation::secondListEntryAdded, this,
            [this](const QString &caption, const QString &) { secondList << caption; });
}

RecordedView::UnpackedEntry RecordedView::UnpackedEntry::ofFile(const QString &name, const QString &path)
{
    // An unreadable file gives the digest of no bytes, with the size still taken from QFileInfo.
    QFile f(path);
    QCryptographicHash sha(QCryptographicHash::Sha256);
    if (f.open(QIODevice::ReadOnly))
        sha.addData(&f);
    return {name, QFileInfo(path).size(), QString::fromLatin1(sha.result().toHex())};
}

namespace {
// A JSON string, escaped and written slice by slice: a long body never
// exists a second time, nor as one UTF-8 copy.
bool writeJsonString(QIODevice &out, QStringView text)
{
    static const char hex[] = "0123456789abcdef";
    // Slices are 32768 UTF-16 units; the buffer is reserved for three UTF-8 bytes per unit and
    // grows when escapes need more.
    constexpr qsizetype kSlice = 1 << 15;
    QByteArray buf;
    buf.reserve(kSlice * 3 + 16);
    buf += '"';
    qsizetype from = 0;
    while (from < text.size()) {
        qsizetype to = qMin(text.size(), from + kSlice);
        // Extending by one keeps a surrogate pair in one slice, because each run is converted to
        // UTF-8 separately and half a pair would not convert.
        if (to < text.size() && text[to - 1].isHighSurrogate())
            ++to;   // a surrogate pair stays in one slice
        // Characters needing no escape are converted in runs, one toUtf8 call per run instead of
        // one per character.
        qsizetype run = from;   // start of characters that need no escape
        auto flushRun = [&](qsizetype upto) {
            if (upto > run)
                buf += text.mid(run, upto - run).toUtf8();
        };
        for (qsizetype i = from; i < to; ++i) {
            const char16_t u = text[i].unicode();
            if (u >= 0x20 && u != u'"' && u != u'\\')
                continue;
            flushRun(i);
            run = i + 1;
            switch (u) {
            case u'"': buf += "\\\""; break;
            case u'\\': buf += "\\\\"; break;
            case u'\n': buf += "\\n"; break;
            case u'\r': buf += "\\r"; break;
            case u'\t': buf += "\\t"; break;
            default:
                buf += "\\u00";
                buf += hex[u >> 4];
                buf += hex[u & 15];
            }
        }
        flushRun(to);
        // The first slice carries the opening quote; each slice is written and cleared before the
        // next is built.
        if (out.write(buf) != buf.size())
            return false;
        buf.clear();
        from = to;
    }
    // Empty text skips the loop and writes only the two quotes.
    buf += '"';
    return out.write(buf) == buf.size();
}

bool writeRaw(QIODevice &out, const QByteArray &bytes)
{
    return out.write(bytes) == bytes.size();
}

QByteArray jsonValue(const QJsonValue &v)
{
    // A one-element array is the smallest document Qt writes a value in.
    const QByteArray a = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
    // Strips the array brackets: a string a"b comes back as "a\"b" with its quotes and escape.
    return a.mid(1, a.size() - 2);
}
} // namespace

bool RecordedView::writeJson(QIODevice &out, const MimeReader &reader, int mDatType, const Unpacked &unpacked) const
{
    // The keys are written in this order. The date has no zone suffix.
    const QList<QPair<const char *, QJsonValue>> head{
        {"message_id", fields.messageId},
        {"date", fields.date.isValid() ? fields.date.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) : QString()},
        {"account_key", fields.accountKey},
        {"from_name", fields.fromName},
        {"from_address", fields.fromAddress},
        {"to_name", fields.toName},
        {"to_address", fields.toAddress},
        {"subject", fields.subject},
        {"dtype", mDatType},
    };
    // Each step is joined with &&, so after a failed write nothing more is written and false is
    // returned.
    bool ok = writeRaw(out, "{\n");
    for (const auto &[key, value] : head)
        ok = ok && writeRaw(out, QByteArray("    \"") + key + "\": " + jsonValue(value) + ",\n");
    ok = ok && writeRaw(out, "    \"body\": ") && writeJsonString(out, editor) && writeRaw(out, ",\n");
    ok = ok && writeRaw(out, QByteArray("    \"html\": ") + (htmlShown ? "true" : "false") + ",\n");
    ok = ok && writeRaw(out, "    \"attachments\": [");
    bool first = true;
    QList<AttachmentEntry> entries;
    // outlookAttachments, when set, replaces the reader's parts entirely.
    if (outlookAttachments) {
        entries = *outlookAttachments;
    } else {
        for (const MimePart &p : reader.parts()) {
            if (!p.isAttachment)
                continue;
            QByteArray sha;
            // digest gives the decoded size and fills sha with the SHA-256.
            const qint64 size = p.digest(&sha);
            entries << AttachmentEntry{p.fileName, p.contentType, size, QString::fromLatin1(sha.toHex())};
        }
    }
    for (const AttachmentEntry &a : std::as_const(entries)) {
        const QJsonObject entry{{"name", a.name},
                                {"content_type", a.contentType},
                                {"size", double(a.size)},
                                {"sha256", a.sha256}};
        ok = ok && writeRaw(out, (first ? "\n        " : ",\n        ") +
                                     QJsonDocument(entry).toJson(QJsonDocument::Compact));
        first = false;
    }
    // With no entries, first is still true and the array closes on its own line as "[]".
    ok = ok && writeRaw(out, first ? "],\n" : "\n    ],\n");
    ok = ok && writeRaw(out, "    \"unpacked\": [");
    first = true;
    for (const UnpackedEntry &u : unpacked) {
        const QJsonObject entry{{"name", u.name}, {"size", double(u.size)}, {"sha256", u.sha256}};
        ok = ok && writeRaw(out, (first ? "\n        " : ",\n        ") +
                                     QJsonDocument(entry).toJson(QJsonDocument::Compact));
        first = false;
    }
    // The unpacked array is last, so it closes without a comma and ends the object.
    ok = ok && writeRaw(out, first ? "]\n}\n" : "\n    ]\n}\n");
    return ok;
}

bool RecordedView::writeText(QIODevice &out, const MimeReader &reader, int mDatType, const Unpacked &unpacked) const
{
    auto line = [&out](const char *label, const QString &v) {
        return writeRaw(out, QByteArray(label) + v.toUtf8() + '\n');
    };
    // Ten fixed labelled lines come first, in this order; the labels are padded so the values line
    // up.
    bool ok = line("Message ID:       ", fields.messageId) && line("Message Date:     ", fields.dateText()) &&
              line("Account Key:      ", fields.accountKey) && line("From Name:        ", fields.fromName) &&
              line("From Address:     ", fields.fromAddress) && line("Account Name:     ", fields.toName) &&
              line("To Address:       ", fields.toAddress) && line("Message Subject : ", fields.subject) &&
              line("Body type:        ", QString::number(mDatType)) &&
              line("HTML shown:       ", htmlShown ? QStringLiteral("yes") : QStringLiteral("no"));
    // Attachments come from the same source as in writeJson, but each is written as "name (type)"
    // with no size or digest.
    if (outlookAttachments) {
        for (const AttachmentEntry &a : *outlookAttachments)
            ok = ok && line("Attachment:       ", QStringLiteral("%1 (%2)").arg(a.name, a.contentType));
    } else {
        for (const MimePart &p : reader.parts())
            if (p.isAttachment)
                ok = ok && line("Attachment:       ", QStringLiteral("%1 (%2)").arg(p.fileName, p.contentType));
    }
    for (const UnpackedEntry &u : unpacked)
        ok = ok && line("Unpacked:         ", u.name);
    // A blank line divides the labelled lines from the body.
    ok = ok && writeRaw(out, "\n");
    // The body in slices, as the JSON form writes it.
    constexpr qsizetype kSlice = 1 << 15;
    for (qsizetype from = 0; ok && from < editor.size();) {
        qsizetype to = qMin(editor.size(), from + kSlice);
        // The same surrogate rule as in writeJsonString keeps each slice convertible on its own.
        if (to < editor.size() && editor[to - 1].isHighSurrogate())
            ++to;
        ok = writeRaw(out, QStringView(editor).mid(from, to - from).toUtf8());
        from = to;
    }
    return ok && writeRaw(out, "\n");
}
