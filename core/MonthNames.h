#pragma once
#include <QByteArrayView>

// The English month abbreviations that mail, mbox "From " lines and IMAP
// dates write ("Jan" … "Dec"): one table for every reader and writer of them.
// Pure functions; any thread.
namespace MonthNames {

// "Jan" for 1 … "Dec" for 12; empty for any other number.
QByteArrayView abbreviation(int month);
// 1 … 12 for a three-letter abbreviation in any case ("jan", "JAN"); 0 for anything else.
int number(QByteArrayView text);

} // namespace MonthNames
