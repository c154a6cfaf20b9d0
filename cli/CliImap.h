#pragma once

namespace cli {
struct Options;
// quernal-cli imap-archive: the folders of an IMAP account copied into the
// store, incrementally (only what the last run did not store), with a
// summary per folder. 1 when anything could not be copied.
int imapArchive(const Options &o);
} // namespace cli
