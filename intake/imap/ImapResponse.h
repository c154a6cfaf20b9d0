#pragma once
#include <QByteArray>
#include <QList>
#include <optional>

// One response of an IMAP server, read from outside data: a hostile server
// may send anything, so every value is checked before it is used.
//
// The reader hands over the response's text with each literal's marker
// ("{N}") left in place and its bytes taken out (kept apart, or streamed to
// a file): the parser never sees literal bytes, so nothing a message holds
// can pass for protocol.
// A value; any thread; number() fails by returning nullopt.
struct ImapItem
{
    enum class Kind { Atom, String, Nil, List, Literal };
    Kind kind = Kind::Atom;
    QByteArray text;         // atom or string; for a literal its length in decimal
    QList<ImapItem> items;   // a list's
    int literal = -1;        // a literal's place among the response's literals (from 0)

    bool isAtom(const char *word) const;   // case-insensitive
    // The atom as a number of 32 bits (UIDs, UIDVALIDITY, counts).
    std::optional<quint32> number() const;
};

// A value; any thread; parse() fails by returning nullopt with why.
struct ImapResponse
{
    enum class Kind { Untagged, Tagged, Continuation };
    Kind kind = Kind::Untagged;
    QByteArray tag;           // for Tagged
    // A status response (OK, NO, BAD, BYE, PREAUTH): the word, the response
    // code in brackets and the human text; otherwise the data items.
    QByteArray status;        // upper-cased; empty for data
    QByteArray code;          // "UIDVALIDITY 3" of "[UIDVALIDITY 3]"
    QByteArray text;
    QList<ImapItem> items;    // data: "LIST" (…) "." INBOX; "5" "FETCH" (…); …

    bool isStatus() const { return !status.isEmpty(); }

    // Parses one response's text (without its last CR LF). Nullopt with
    // `why` when it is malformed.
    static std::optional<ImapResponse> parse(const QByteArray &text, QByteArray *why = nullptr);
    // The length of the literal whose marker ends `line`, or -1 (also for a
    // length beyond 2^62).
    static qint64 literalAtEnd(const QByteArray &line);
};
