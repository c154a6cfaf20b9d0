#pragma once
#include <QByteArray>
#include <QByteArrayView>

// The lexical layer of RTF, shared by every RTF reader in the program: groups,
// control words and symbols, hex bytes, plain text and \bin data, one token at
// a time. It never interprets what it returns.
namespace Rtf {

// A value; any thread; cannot fail.
struct RtfToken
{
    enum Type {
        End,            // nothing left
        GroupStart,     // {
        GroupEnd,       // }
        ControlWord,    // \name or \nameN
        ControlSymbol,  // \ and one non-letter (\\ \{ \} \~ \* …)
        HexByte,        // \'hh
        Text,           // plain bytes up to the next \ { } or line end
        Binary,         // the N raw bytes after \binN
    };
    Type type = End;
    QByteArrayView name;    // ControlWord: the letters
    bool hasParameter = false;
    int parameter = 0;      // ControlWord: clamped to int; Binary: the byte count
    char symbol = 0;        // ControlSymbol: the character; HexByte: the byte
    QByteArrayView data;    // Text and Binary: the bytes

    bool is(const char *word) const { return type == ControlWord && name == QByteArrayView(word); }
};

// Holds the bytes it reads; any thread, one tokenizer per thread; never fails: atEnd() ends the tokens.
class RtfTokenizer
{
public:
    // The bytes are not copied: they must outlive the tokenizer.
    explicit RtfTokenizer(QByteArrayView bytes) : m_src(bytes) {}

    RtfToken next();
    bool atEnd() const { return m_pos >= m_src.size(); }
    qsizetype position() const { return m_pos; }

private:
    QByteArrayView m_src;
    qsizetype m_pos = 0;
};

} // namespace Rtf
