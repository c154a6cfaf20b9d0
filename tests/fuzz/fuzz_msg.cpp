// libFuzzer target: arbitrary bytes as an Outlook item (.msg): the compound
// file, every property the program reads, and every attachment saved. Never
// a crash, a hang or an allocation of a size the file merely claims.
#include "MsgReader.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cstdint>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString dir = QDir::tempPath() + QStringLiteral("/fuzz_msg-%1").arg(getpid());
    QDir().mkpath(dir);
    MsgReader r;
    if (!r.openBytes(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size))))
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
