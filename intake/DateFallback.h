#pragma once
#include <QDateTime>
#include <QString>

#include <initializer_list>
#include <utility>

class MimeReader;

// What dates a message whose Date field gives none (a missing field, one
// that does not read, a year no message has): the last Received: field,
// which the first receiving server wrote, else the first usable of the
// hints the caller knows (a mailbox's "From " line, the file's time …).
// Registration from the window and from the command line follow one chain.
// Holds nothing; any thread; nothing usable gives an invalid date.
namespace DateFallback {

// A value; any thread; cannot fail.
struct Found
{
    QDateTime date;   // invalid: nothing dates the message
    QString by;       // "Received", or the hint's name
};

// A date the store keeps: valid, and within the years of mail.
bool usable(const QDateTime &date);
// The date the last Received: field gives after its last ";"; invalid when none.
QDateTime receivedDate(const MimeReader &reader);
Found find(const MimeReader &reader, std::initializer_list<std::pair<QDateTime, const char *>> hints);
// Said to the user when the window filled the date this way (after
// "メッセージを表示しました", which it keeps).
QString notice(const QString &by);

} // namespace DateFallback
