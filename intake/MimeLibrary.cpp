#include "MimeLibrary.h"

#include <gmime/gmime.h>

namespace MimeLibrary {

QString version()
{
    // The loaded library's own numbers, not the headers' it was built with.
    return QStringLiteral("%1.%2.%3").arg(gmime_major_version).arg(gmime_minor_version).arg(gmime_micro_version);
}

} // namespace MimeLibrary
