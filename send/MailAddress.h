#pragma once
#include <QString>

// An address list entry taken apart: the address the message goes to and the
// name shown with it.
// A value; any thread; cannot fail (an entry is split as it stands).
struct MailAddress
{
    QString address;
    QString name;
};

// Splits an entry the way a comma-separated list is split: commas separate
// items, blanks outside double quotes end an item too, a quoted item keeps its
// commas and blanks ("" inside stands for one quote). The last item is the
// address, the items before it make the name. Never fails: a blank entry comes
// back whole as the address.
MailAddress SplitMailAddress(const QString &entry);

// Why an entry cannot be sent to as written, or an empty text when it can:
// the address the sending reads from it (SplitMailAddress) must be the one
// the entry shows, and a usable address (local part "@" domain).
QString AddressEntryProblem(const QString &entry);

// Trims blanks and control characters (everything up to U+0020) at both ends;
// an ideographic space is kept.
QString TrimBlanks(const QString &text);

// The status line of a bulk run before entry i (from 0) of n: the name, or
// the address when there is none.
QString SendingStatusText(int i, int n, const MailAddress &to);
