// libFuzzer target: arbitrary bytes as an Outlook data file, read through
// libpst as an import reads it (every folder, every item, its attachments
// and attached items written as .eml), and as an item's transport header
// block. Never a crash, a hang or an allocation of a size the file merely
// claims on our side.
#include "OutlookMail.h"
#include "PstFile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cstdint>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    OutlookMail m;
    m.transportHeaders = bytes.left(64 * 1024);
    m.subject = QString::fromUtf8(bytes.left(200));
    m.to = QString::fromUtf8(bytes.left(300));
    (void)m.toEml();

    static const QString path = QDir::tempPath() + QStringLiteral("/fuzz_pst-%1.pst").arg(getpid());
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
            return 0;
    }
    QString why;
    if (const std::unique_ptr<PstFile> file = PstFile::open(QFile::encodeName(path), &why)) {
        (void)file->folders();
        int items = 0;
        PstFile::Skipped skipped;
        file->mails({}, [&](PstFile::Item &&) { return ++items < 256; }, &skipped);
    }
    return 0;
}
