/*
 * Maps month numbers to three-letter abbreviations and back through one twelve-entry table.
 */
#include "MonthNames.h"

#include <QByteArray>

namespace MonthNames {

namespace {
const char kNames[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
} // namespace

QByteArrayView abbreviation(int month)
{
    if (month < 1 || month > 12)
        return {};
    return QByteArrayView(kNames[month - 1], 3);
}

int number(QByteArrayView text)
{
    // Only three characters can match, in any case: "jAn" gives 1, "January" gives 0.
    if (text.size() != 3)
        return 0;
    for (int i = 0; i < 12; ++i)
        if (qstrnicmp(text.data(), 3, kNames[i], 3) == 0)
            return i + 1;
    return 0;
}

} // namespace MonthNames
