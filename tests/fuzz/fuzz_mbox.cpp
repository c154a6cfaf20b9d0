// libFuzzer target: arbitrary bytes as an mbox, read from memory and from a
// file. Both must give the same messages, none longer than the input, with
// ordinals counting from 1; reading must end at the end of the input with
// every byte given to a message or a separator, or with an error; a doubt
// names a "From " line inside its message; and unquoting never lengthens a
// message.
#include "MailboxReader.h"

#include <QByteArray>
#include <QList>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

bool onlyBreaks(const QByteArray &b, qsizetype from, qsizetype to, int most)
{
    int n = 0;
    for (qsizetype i = from; i < to; ++i, ++n) {
        if (b[i] == '\r' && i + 1 < to && b[i + 1] == '\n')
            ++i;
        else if (b[i] != '\n')
            return false;
    }
    return n <= most;
}

QList<MailboxMessage> readAll(MboxReader &r, const QByteArray &input)
{
    QList<MailboxMessage> out;
    MailboxMessage m;
    qint64 before = 0;   // where the previous message ended
    while (r.next(m)) {
        if (m.ordinal != out.size() + 1 || m.bytes.size() > input.size() || m.offset < 0 ||
            m.offset >= input.size() || m.begin <= m.offset || m.end < m.begin || m.end > input.size() ||
            m.bytes.size() > m.end - m.begin || input.mid(m.offset, 5) != "From ")
            std::abort();
        // A doubt names a "From " line inside the message.
        if ((m.doubts == 0) != (m.doubtOffset < 0) || m.doubts < 0 ||
            (m.doubts > 0 && (m.doubtOffset < m.begin || m.doubtOffset >= m.end ||
                              input.mid(m.doubtOffset, 5) != "From " || !m.doubtLine.startsWith("From "))))
            std::abort();
        // Between two messages: one empty line; before the first: a
        // byte-order mark and empty lines.
        if (out.isEmpty()) {
            const qsizetype bom = input.startsWith("\xEF\xBB\xBF") ? 3 : 0;
            if (m.offset < bom || !onlyBreaks(input, bom, m.offset, int(input.size())))
                std::abort();
        } else if (m.offset <= before || !onlyBreaks(input, before, m.offset, 1)) {
            std::abort();
        }
        before = m.end;
        out << m;
    }
    // Reading ends at the end of the input, or with an error.
    if (r.errorString().isEmpty()) {
        if (r.position() != input.size() || r.size() != input.size())
            std::abort();
        if (!out.isEmpty() && !onlyBreaks(input, before, input.size(), 1))
            std::abort();
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    static const QString path = dir.filePath(QStringLiteral("fuzz.mbox"));
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    if (MboxReader::unquoteFromLines(bytes).size() > bytes.size())
        std::abort();
    MboxReader mem;
    mem.openBytes(bytes);
    const QList<MailboxMessage> a = readAll(mem, bytes);
    if (FILE *fp = std::fopen(path.toLocal8Bit().constData(), "wb")) {
        std::fwrite(data, 1, size, fp);
        std::fclose(fp);
    }
    MboxReader file;
    if (!file.open(path))
        return 0;
    const QList<MailboxMessage> b = readAll(file, bytes);
    if (a.size() != b.size() || mem.errorString() != file.errorString())
        std::abort();
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].bytes != b[i].bytes || a[i].offset != b[i].offset || a[i].end != b[i].end ||
            a[i].envelopeDate != b[i].envelopeDate || a[i].doubts != b[i].doubts ||
            a[i].doubtOffset != b[i].doubtOffset)
            std::abort();
    return 0;
}
