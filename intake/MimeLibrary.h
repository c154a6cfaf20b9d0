#pragma once
#include <QString>

namespace MimeLibrary {
// The version of the GMime library the program runs with, e.g. "3.2.13".
QString version();
}
