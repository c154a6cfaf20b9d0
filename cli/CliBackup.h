#pragma once

namespace cli {
struct Options;
// quernal-cli backup: files copied into a backup folder under the names the
// backup tool gives (identifier, separator, date), without questions; one
// line per file, then a summary. 1 when any file could not be copied.
int backup(const Options &o);
} // namespace cli
