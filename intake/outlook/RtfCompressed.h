#pragma once
#include <QByteArray>
#include <QString>
#include <optional>

// An Outlook item's compressed RTF body ([MS-OXRTFCP]) and what is inside it.
namespace Rtf {

// The RTF of a PidTagRtfCompressed value; nullopt when it is damaged. The
// output never grows past the size the header states, nor past 64 MB.
std::optional<QByteArray> decompress(const QByteArray &compressed);

// The HTML an RTF body encapsulates (\fromhtml1, [MS-OXRTFEX]); empty when
// it encapsulates none.
QString htmlFrom(const QByteArray &rtf);

// The plain text of an RTF body: paragraphs as CR LF, destinations skipped.
QString textFrom(const QByteArray &rtf);

} // namespace Rtf
