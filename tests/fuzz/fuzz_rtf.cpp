// libFuzzer target: arbitrary bytes as RTF, read into a rich-text document,
// as plain text, and by the Outlook body reader sharing the tokenizer; then
// what the document holds written back. Never a crash, a hang or a leak.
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
    (void)Rtf::plainText(rtf);
    (void)Rtf::textFrom(rtf);
    (void)Rtf::htmlFrom(rtf);
    // Our own output must read back to the same text.
    const QByteArray out = Rtf::write(doc);
    for (const char c : out)
        if (uchar(c) >= 0x80)
            __builtin_trap();
    QTextDocument back;
    if (!Rtf::read(out, &back) || back.toPlainText() != doc.toPlainText())
        __builtin_trap();
    return 0;
}
