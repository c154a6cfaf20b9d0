#include "SearchCondition.h"
#include "SearchTexts.h"

#include <QDateTime>

#include <algorithm>

namespace {
// What LIKE would read as a wildcard is searched for as typed.
QString escapeLike(const QString &text)
{
    QString p;
    p.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'\\' || c == u'%' || c == u'_')
            p += u'\\';
        p += c;
    }
    return p;
}
} // namespace

QString SearchCondition::likePattern(const QString &text)
{
    QString p = escapeLike(text);
    p.replace(u'*', u'%');
    p.replace(u'?', u'_');
    return p;
}

QStringList SearchCondition::keywordLines(const QStringList &lines)
{
    QStringList kept;
    for (const QString &l : lines)
        if (!l.trimmed().isEmpty())
            kept << l;
    return kept;
}

QString SearchCondition::bodyPattern(const QString &line)
{
    QString p = escapeLike(line);
    p.replace(u' ', u'%');
    p.replace(QChar(0x3000), u'%');
    p = u'%' + p + u'%';
    // Trim blanks and control characters at both ends.
    qsizetype b = 0, e = p.size();
    while (b < e && p[b].unicode() <= 0x20)
        ++b;
    while (e > b && p[e - 1].unicode() <= 0x20)
        --e;
    return p.mid(b, e - b);
}

bool SearchCondition::hasBody(const QStringList &lines)
{
    return !keywordLines(lines).isEmpty();
}

std::optional<SearchCondition> SearchCondition::build(const SearchInput &in)
{
    if (in.from > in.to)
        return std::nullopt;
    SearchCondition c;
    // The whole last day counts: below the next day's midnight.
    c.sql = QStringLiteral("MESSAGE_DATE >= ? AND MESSAGE_DATE < ?");
    c.values << QDateTime(in.from, QTime(0, 0)) << QDateTime(in.to.addDays(1), QTime(0, 0));
    if (!in.subject.isEmpty()) {
        c.sql += QStringLiteral(" AND MESSAGE_SUBJECT LIKE ? ESCAPE '\\'");
        c.values << likePattern(in.subject);
    }
    if (!in.sender.isEmpty()) {
        c.sql += QStringLiteral(" AND SENDER_NAME LIKE ? ESCAPE '\\'");
        c.values << likePattern(in.sender);
    }
    const SearchCondition body = keywordCondition(in.bodyLines, in.bodyAnd, in.allText);
    if (!body.sql.isEmpty()) {
        c.sql += QStringLiteral(" AND ") + body.sql;
        c.values += body.values;
    }
    return c;
}

SearchCondition SearchCondition::bodyCondition(const QStringList &bodyLines, bool bodyAnd)
{
    return linesOn(QStringLiteral("MAILBODY"), bodyLines, bodyAnd);
}

SearchCondition SearchCondition::keywordCondition(const QStringList &lines, bool bodyAnd, bool allText)
{
    SearchCondition body = bodyCondition(lines, bodyAnd);
    if (!allText || body.sql.isEmpty())
        return body;
    const SearchCondition texts = linesOn(QStringLiteral("t.SearchText"), lines, bodyAnd);
    SearchCondition c;
    c.sql = u'(' + body.sql + QStringLiteral(" OR ") + SearchTexts::anyText(texts.sql) + u')';
    c.values = body.values + texts.values;
    return c;
}

SearchCondition SearchCondition::linesOn(const QString &column, const QStringList &bodyLines, bool bodyAnd)
{
    SearchCondition c;
    // A blank line is no keyword: it would match every message.
    const QStringList lines = keywordLines(bodyLines);
    if (lines.isEmpty())
        return c;
    QString body;
    for (int i = 0; i < lines.size(); ++i) {
        const QString like = u'(' + column + QStringLiteral(" LIKE ? ESCAPE '\\')");
        if (i == 0)
            body = u'(' + like;
        else
            body += (bodyAnd ? QStringLiteral(" and ") : QStringLiteral(" or ")) + like;
        c.values << bodyPattern(lines[i]);
    }
    c.sql = body + u')';
    return c;
}

SearchCondition SearchCondition::withinDates(const SearchCondition &c, QList<QDateTime> dates)
{
    std::sort(dates.begin(), dates.end());
    // Half-open millisecond ranges, neighbours joined.
    QList<std::pair<QDateTime, QDateTime>> ranges;
    for (const QDateTime &d : dates) {
        const QDateTime end = d.addMSecs(1);
        if (!ranges.isEmpty() && ranges.last().second >= d)
            ranges.last().second = std::max(ranges.last().second, end);
        else
            ranges.append({d, end});
    }
    // Too many for one statement: the narrowest gaps are bridged. More rows
    // pass the limit then, and the scan's condition sorts them out.
    if (ranges.size() > kMaxDateRanges) {
        QList<qint64> gaps;
        for (qsizetype i = 1; i < ranges.size(); ++i)
            gaps << ranges[i - 1].second.msecsTo(ranges[i].first);
        std::nth_element(gaps.begin(), gaps.begin() + (ranges.size() - kMaxDateRanges), gaps.end());
        const qint64 bridged = gaps[ranges.size() - kMaxDateRanges];
        QList<std::pair<QDateTime, QDateTime>> joined{ranges.first()};
        for (qsizetype i = 1; i < ranges.size(); ++i) {
            if (joined.last().second.msecsTo(ranges[i].first) <= bridged)
                joined.last().second = ranges[i].second;
            else
                joined.append(ranges[i]);
        }
        ranges = joined;
    }
    SearchCondition r;
    if (ranges.isEmpty()) {
        // An empty range of the date index: the engine finds nothing at once
        // (a constant false would still have it walk every row).
        const QDateTime never(QDate(1900, 1, 1), QTime(0, 0));
        r.sql = QStringLiteral("MESSAGE_DATE >= ? AND MESSAGE_DATE < ? AND ") + c.sql;
        r.values << never << never;
        r.values += c.values;
        return r;
    }
    // First: the engine tests the cheap dates before reading a body.
    QStringList parts;
    for (const auto &[from, to] : ranges) {
        parts << QStringLiteral("(MESSAGE_DATE >= ? AND MESSAGE_DATE < ?)");
        r.values << from << to;
    }
    // The dialog's own date range, the same test kept out of the index
    // choice: the engine would walk it and test every row against the ranges.
    QString rest = c.sql;
    const QString range = QStringLiteral("MESSAGE_DATE >= ? AND MESSAGE_DATE < ?");
    if (rest.startsWith(range))
        rest = QStringLiteral("MESSAGE_DATE + 0 >= ? AND MESSAGE_DATE + 0 < ?") + rest.mid(range.size());
    r.sql = u'(' + parts.join(QStringLiteral(" OR ")) + QStringLiteral(") AND ") + rest;
    r.values += c.values;
    return r;
}

QList<SearchCondition> SearchCondition::withinDateParts(const SearchCondition &c, const QList<QDateTime> &newestFirst,
                                                        int first, int rest)
{
    QList<SearchCondition> parts;
    QList<QDateTime> part;
    for (qsizetype i = 0; i < newestFirst.size(); ++i) {
        part << newestFirst[i];
        const bool full = part.size() >= (parts.isEmpty() ? first : rest);
        // A millisecond stays whole: its rows come from one statement.
        if (i + 1 == newestFirst.size() || (full && newestFirst[i + 1] != newestFirst[i])) {
            parts << withinDates(c, part);
            part.clear();
        }
    }
    return parts;
}
