// libFuzzer target: arbitrary bytes as an mbox, read from memory and from a
// file. Both must give the same messages, none longer than the input, with
// ordinals counting from 1; and unquoting never lengthens a message.
#include "MailboxReader.h"

#include <QByteArray>
#include <QList>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {
QList<MailboxMessage> readAll(MboxReader &r, qsizetype inputSize)
{
    QList<MailboxMessage> out;
    MailboxMessage m;
    while (r.next(m)) {
        if (m.ordinal != out.size() + 1 || m.bytes.size() > inputSize || m.offset < 0 || m.offset >= inputSize)
            std::abort();
        out << m;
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
    const QList<MailboxMessage> a = readAll(mem, bytes.size());
    if (FILE *fp = std::fopen(path.toLocal8Bit().constData(), "wb")) {
        std::fwrite(data, 1, size, fp);
        std::fclose(fp);
    }
    MboxReader file;
    if (!file.open(path))
        return 0;
    const QList<MailboxMessage> b = readAll(file, bytes.size());
    if (a.size() != b.size())
        std::abort();
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].bytes != b[i].bytes || a[i].offset != b[i].offset)
            std::abort();
    return 0;
}
