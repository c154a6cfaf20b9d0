// libFuzzer target: arbitrary bytes as HTML (to text, with and without a
// charset), and as an Office Open XML or OpenDocument ZIP (the first byte
// picks which). Never a crash, a hang or a leak; the text never exceeds
// its limit.
#include "AttachmentText.h"
#include "HtmlText.h"
#include "TextGuess.h"

#include <QByteArray>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    TextLimits limits;
    limits.maxTextChars = 4096;
    limits.maxUnzippedBytes = 4 * 1024 * 1024;
    limits.zipRatioSlack = 256 * 1024;
    static const char *const kNames[] = {"a.docx", "a.xlsx", "a.pptx", "a.odt"};
    const uint8_t pick = data[0];
    if (pick < 64) {
        const QString text = HtmlText::toText(bytes, pick & 1 ? QStringLiteral("shift_jis") : QString(), limits.maxTextChars);
        if (text.size() > limits.maxTextChars)
            __builtin_trap();
        (void)TextGuess::decode(bytes);
        return 0;
    }
    QString why;
    const std::optional<QString> text =
        AttachmentText::extract(QString::fromLatin1(kNames[pick & 3]), QString(), bytes, limits, &why);
    if (text && text->size() > limits.maxTextChars)
        __builtin_trap();
    return 0;
}
