// libFuzzer target: arbitrary bytes as RTF, read into a rich-text document
// and by the Outlook body reader sharing the tokenizer; then the document
// written back and read as plain text. Never a crash, a hang or a leak.
#include "RtfCompressed.h"
#include "RtfDocument.h"

#include <QByteArray>
#include <QTextDocument>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    // Most inputs lack the "{\rtf" the readers want first: give every one a chance.
    const QByteArray rtf = Rtf::looksLikeRtf(bytes) ? bytes : "{\\rtf1 " + bytes;
    QTextDocument doc;
    (void)Rtf::read(rtf, &doc);
    (void)Rtf::textFrom(rtf);
    (void)Rtf::htmlFrom(rtf);
    // Our own output is ASCII and reads back to the same text (toPlainText()
    // shows no-break spaces as spaces).
    const QByteArray out = Rtf::write(doc);
    for (const char c : out)
        if (uchar(c) >= 0x80)
            __builtin_trap();
    if (Rtf::plainText(out).replace(QChar(0x00A0), u' ') != doc.toPlainText())
        __builtin_trap();
    return 0;
}
