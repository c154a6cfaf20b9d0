// libFuzzer target: arbitrary bytes as the responses of an IMAP server, one
// a line. Parsing never crashes and never numbers a literal beyond the
// markers the text holds; a number read from an atom fits 32 bits; mailbox
// names decode to valid text that encodes and decodes back to itself; dates parse or are invalid.
#include "ImapNames.h"
#include "ImapResponse.h"
#include "ImapSession.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool ok)
{
    if (!ok)
        abort();
}

int walk(const QList<ImapItem> &items, int depth)
{
    int literals = 0;
    check(depth < 100);
    for (const ImapItem &i : items) {
        if (i.kind == ImapItem::Kind::Literal) {
            check(i.literal >= 0);
            ++literals;
        }
        if (const auto n = i.number()) {
            QByteArray digits = i.text;
            while (digits.size() > 1 && digits.startsWith('0'))
                digits.remove(0, 1);
            check(QByteArray::number(*n) == digits);
        }
        literals += walk(i.items, depth + 1);
    }
    return literals;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const QByteArray &line : input.split('\n')) {
        const auto r = ImapResponse::parse(line);
        if (r) {
            const int literals = walk(r->items, 0);
            check(literals <= line.count('{'));
        }
        const qint64 n = ImapResponse::literalAtEnd(line);
        check(n >= -1);
        const QString name = ImapNames::decode(line);
        check(name.isValidUtf16());
        check(ImapNames::decode(ImapNames::encode(name)) == name);
        ImapNames::matches(name, QString::fromLatin1(line.left(16)));
        ImapSession::internalDate(line);
    }
    return 0;
}
