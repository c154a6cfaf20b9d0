/*
 * Dates a message without a usable Date field. It takes the last Received field when its year is
 * within MimeReader's range, or else the first usable caller hint. It also builds the notice
 * naming the source used.
 */
#include "DateFallback.h"

#include "MimeReader.h"

#include <QStringList>

namespace DateFallback {

bool usable(const QDateTime &date)
{
    if (!date.isValid())
        return false;
    const int year = date.date().year();
    return year >= MimeReader::kFirstYear && year <= MimeReader::kLastYear;
}

QDateTime receivedDate(const MimeReader &reader)
{
    const QStringList received = reader.headerValues(QStringLiteral("Received"));
    if (received.isEmpty())
        return {};
    // The last Received field in the list is the one used.
    const QString &last = received.last();
    const qsizetype semi = last.lastIndexOf(u';');
    // The date is parsed from the text after the final ';'; with no ';' the result is invalid.
    return semi < 0 ? QDateTime() : MimeReader::parseDate(last.mid(semi + 1));
}

Found find(const MimeReader &reader, std::initializer_list<std::pair<QDateTime, const char *>> hints)
{
    if (const QDateTime r = receivedDate(reader); usable(r))
        return {r, QStringLiteral("Received")};
    for (const auto &[date, by] : hints)
        if (usable(date))
            return {date, QString::fromLatin1(by)};
    return {};
}

QString notice(const QString &by)
{
    const QString source = by == QLatin1String("Received") ? QStringLiteral("Received: フィールドの日付")
                           : by == QLatin1String("file time") ? QStringLiteral("ファイルの更新日時")
                                                              : by;
    return QStringLiteral("メッセージを表示しました -- Date フィールドに使える日付がないため、%1で補いました（変更できます）").arg(source);
}

} // namespace DateFallback
