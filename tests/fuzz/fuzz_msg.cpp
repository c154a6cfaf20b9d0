// libFuzzer target: arbitrary bytes as an Outlook item (.msg): the compound
// file, every property the program reads, every attachment saved; and as
// compressed RTF and RTF. Never
// a crash, a hang or an allocation of a size the file merely claims.
#include "MsgReader.h"
#include "RtfCompressed.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cstdint>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString dir = QDir::tempPath() + QStringLiteral("/fuzz_msg-%1").arg(getpid());
    QDir().mkpath(dir);
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    // The compressed RTF of an item, and RTF as such.
    if (const auto rtf = Rtf::decompress(bytes)) {
        (void)Rtf::htmlFrom(*rtf);
        (void)Rtf::textFrom(*rtf);
    }
    (void)Rtf::htmlFrom(bytes);
    MsgReader r;
    if (!r.openBytes(bytes))
        return 0;
    for (quint32 tag : {0x007D001Fu, 0x1035001Fu, 0x0C1A001Fu, 0x0C1F001Fu, 0x0040001Fu, 0x0076001Fu})
        (void)r.stringProperty(tag);
    (void)r.receivedTime();
    (void)r.subject();
    (void)r.body();
    (void)r.htmlBody();
    for (int i = 0; i < r.attachments().size() && i < 16; ++i) {
        const QString out = dir + QStringLiteral("/a.bin");
        r.saveAttachment(i, out);
        QFile::remove(out);
    }
    return 0;
}
