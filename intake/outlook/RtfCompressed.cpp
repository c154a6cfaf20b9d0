#include "RtfCompressed.h"

#include "TTnefEncoding.h"

#include <QList>
#include <QtEndian>

namespace Rtf {

namespace {

const char kPrebuffer[] =
    "{\\rtf1\\ansi\\mac\\deff0\\deftab720{\\fonttbl;}{\\f0\\fnil \\froman \\fswiss \\fmodern \\fscript \\fdecor MS Sans "
    "SerifSymbolArialTimes New RomanCourier{\\colortbl\\red0\\green0\\blue0\r\n\\par "
    "\\pard\\plain\\f0\\fs20\\b\\i\\u\\tab\\tx";
constexpr qsizetype kMaxOutput = 64 * 1024 * 1024;

} // namespace

std::optional<QByteArray> decompress(const QByteArray &in)
{
    if (in.size() < 16)
        return std::nullopt;
    const quint32 compSize = qFromLittleEndian<quint32>(in.constData());
    const quint32 rawSize = qFromLittleEndian<quint32>(in.constData() + 4);
    const quint32 type = qFromLittleEndian<quint32>(in.constData() + 8);
    const qsizetype end = std::min<qsizetype>(in.size(), qsizetype(compSize) + 4);
    // A token of 2 bytes gives at most 17: no stream grows more than ninefold.
    const qsizetype limit = std::min({qsizetype(rawSize), kMaxOutput, 9 * end + 4096});
    if (type == 0x414C454D)   // "MELA": stored as it is
        return in.mid(16, std::min<qsizetype>(limit, in.size() - 16));
    if (type != 0x75465A4C)   // "LZFu"
        return std::nullopt;
    unsigned char dict[4096];
    const qsizetype pre = qsizetype(sizeof kPrebuffer) - 1;
    memcpy(dict, kPrebuffer, size_t(pre));
    memset(dict + pre, 0, size_t(4096 - pre));
    int wpos = int(pre);
    QByteArray out;
    qsizetype at = 16;
    while (at < end) {
        const quint8 control = quint8(in[at++]);
        for (int bit = 0; bit < 8; ++bit) {
            if (at >= end)
                return out;
            if (!(control & (1 << bit))) {
                const char c = in[at++];
                out += c;
                dict[wpos] = uchar(c);
                wpos = (wpos + 1) % 4096;
            } else {
                if (at + 1 >= end)
                    return out;
                const quint16 token = quint16((quint8(in[at]) << 8) | quint8(in[at + 1]));
                at += 2;
                const int offset = token >> 4;
                const int length = (token & 0xF) + 2;
                if (offset == wpos)
                    return out;   // the end marker
                for (int i = 0; i < length; ++i) {
                    const uchar c = dict[(offset + i) % 4096];
                    out += char(c);
                    dict[wpos] = c;
                    wpos = (wpos + 1) % 4096;
                }
            }
            if (out.size() > limit)
                return out.left(limit);
        }
    }
    return out;
}

namespace {

// A small RTF reader: what is text in which group.
struct Reader
{
    explicit Reader(const QByteArray &rtf) : src(rtf) {}

    struct State
    {
        bool skip = false;      // an ignorable or non-text destination
        bool htmltag = false;   // inside {\*\htmltag…}
        bool htmlrtf = false;   // between \htmlrtf and \htmlrtf0
        int uc = 1;
    };

    QString run(bool html)
    {
        QList<State> stack{State()};
        QByteArray pending;   // bytes waiting for the code page
        QString out;
        auto flush = [&] {
            if (!pending.isEmpty())
                out += TTnefEncoding(codePage).Decode(pending);
            pending.clear();
        };
        auto emitText = [&](const State &s) { return !s.skip && (html ? (s.htmltag || !s.htmlrtf) : !s.htmltag); };
        int skipChars = 0;
        for (qsizetype i = 0; i < src.size();) {
            const char c = src[i];
            State &s = stack.last();
            if (c == '{') {
                flush();
                stack.append(s);
                ++i;
                if (i + 1 < src.size() && src[i] == '\\' && src[i + 1] == '*') {
                    // An ignorable destination: kept only as an HTML tag.
                    i += 2;
                    const qsizetype word = i;
                    QByteArray name;
                    if (i < src.size() && src[i] == '\\') {
                        ++i;
                        while (i < src.size() && isalpha(uchar(src[i])))
                            name += src[i++];
                        while (i < src.size() && (isdigit(uchar(src[i])) || src[i] == '-'))
                            ++i;
                        if (i < src.size() && src[i] == ' ')
                            ++i;
                    }
                    if (name == "htmltag" && html) {
                        stack.last().htmltag = true;
                        stack.last().skip = false;
                    } else {
                        stack.last().skip = true;
                        (void)word;
                    }
                }
                continue;
            }
            if (c == '}') {
                flush();
                if (stack.size() > 1)
                    stack.removeLast();
                ++i;
                continue;
            }
            if (c == '\\' && i + 1 < src.size()) {
                const char n = src[i + 1];
                if (n == '\\' || n == '{' || n == '}') {
                    if (emitText(s))
                        pending += n;
                    i += 2;
                    continue;
                }
                if (n == '\'' && i + 3 < src.size()) {
                    bool ok = false;
                    const char byte = char(src.mid(i + 2, 2).toInt(&ok, 16));
                    if (ok && emitText(s) && skipChars == 0)
                        pending += byte;
                    if (skipChars > 0)
                        --skipChars;
                    i += 4;
                    continue;
                }
                if (!isalpha(uchar(n))) {
                    i += 2;   // another control symbol
                    continue;
                }
                qsizetype j = i + 1;
                QByteArray word;
                while (j < src.size() && isalpha(uchar(src[j])))
                    word += src[j++];
                QByteArray num;
                while (j < src.size() && (isdigit(uchar(src[j])) || (num.isEmpty() && src[j] == '-')))
                    num += src[j++];
                const bool hasNum = !num.isEmpty();
                const int value = num.toInt();
                if (j < src.size() && src[j] == ' ')
                    ++j;
                i = j;
                if (word == "ansicpg" && hasNum)
                    codePage = quint32(value);
                else if (word == "uc")
                    s.uc = value;
                else if (word == "htmlrtf")
                    s.htmlrtf = !hasNum || value != 0;
                else if (word == "fonttbl" || word == "colortbl" || word == "stylesheet" || word == "info" ||
                         word == "pict" || word == "object" || word == "header" || word == "footer")
                    s.skip = true;
                else if (emitText(s)) {
                    if (word == "par" || word == "line") {
                        pending += "\r\n";
                    } else if (word == "tab") {
                        pending += '\t';
                    } else if (word == "u" && hasNum) {
                        flush();
                        out += QChar(char16_t(value < 0 ? value + 65536 : value));
                        skipChars = s.uc;
                    }
                }
                continue;
            }
            if (c == '\r' || c == '\n') {
                ++i;
                continue;
            }
            if (skipChars > 0) {
                --skipChars;
                ++i;
                continue;
            }
            if (emitText(s))
                pending += c;
            ++i;
        }
        flush();
        return out;
    }

    const QByteArray &src;
    quint32 codePage = 1252;
};

} // namespace

QString htmlFrom(const QByteArray &rtf)
{
    if (!rtf.left(1024).contains("\\fromhtml1"))
        return {};
    return Reader(rtf).run(true);
}

QString textFrom(const QByteArray &rtf)
{
    return Reader(rtf).run(false);
}

} // namespace Rtf
