// libFuzzer target: arbitrary bytes as RTF, read into a rich-text document
// and by the Outlook body reader sharing the tokenizer; then the document
// written back. Never a crash, a hang or a leak. That what we write reads
// back the same is tst_rtf's round trip.
#include "RtfCompressed.h"
#include "RtfDocument.h"

#include <QByteArray>
#include <QTextDocument>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // One document for every run: read() clears it, and building it anew
    // each time would cost more than the reading.
    static QTextDocument doc;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    // Most inputs lack the "{\rtf" the readers want first: give every one a chance.
    const QByteArray rtf = Rtf::looksLikeRtf(bytes) ? bytes : "{\\rtf1 " + bytes;
    (void)Rtf::read(rtf, &doc);
    (void)Rtf::textFrom(rtf);
    (void)Rtf::htmlFrom(rtf);
    // Whatever a document holds is written as 7-bit ASCII.
    const QByteArray out = Rtf::write(doc);
    for (const char c : out)
        if (uchar(c) >= 0x80)
            __builtin_trap();
    return 0;
}
