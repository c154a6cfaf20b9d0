#pragma once

namespace cli {
struct Options;
// quernal-cli tnef-list FILE: every attribute and MAPI property of a TNEF
// stream, for looking into a winmail.dat. 0 when the whole stream was read,
// 1 on a reader error (its text on stderr), 2 when FILE cannot be opened.
int tnefList(const Options &o);
// quernal-cli tnef FILE DIR: a TNEF stream, or every TNEF attachment of a
// message file, unpacked into DIR under the names the window gives; each
// file written is printed. 1 with the reader's text when a stream breaks off.
int tnefUnpack(const Options &o);
} // namespace cli
