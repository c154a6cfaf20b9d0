#pragma once
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <optional>

// What the search dialog asks for.
// A value; any thread; cannot fail.
struct SearchInput
{
    QDate from, to;
    QString subject, sender;    // "*" any run, "?" one character
    QStringList bodyLines;      // one keyword group per line; blanks inside match any run
    bool bodyAnd = false;       // lines joined by AND, else OR
    // The keywords are looked for in the texts kept beside the body too (an
    // HTML body's text, attachments' names and texts), each text alone.
    bool allText = false;
};

// The condition on MAIL_VIEW for a search, with "?" placeholders: what the
// user typed is always searched for literally, never read as SQL.
// A value; any thread; build() fails by returning nullopt (nothing to search by).
struct SearchCondition
{
    QString sql;
    QVariantList values;
    // Where the rows come from: MAIL_VIEW, or a list of keys joined to it
    // (its values bound before `values`). A join reads each key by the
    // primary key, several times faster than as many ORed key conditions.
    QString source;
    QVariantList sourceValues;

    QString from() const { return source.isEmpty() ? QStringLiteral("MAIL_VIEW") : source; }
    // `columns` of the rows, in the statement's order of placeholders after them.
    QString select(const QString &columns) const { return QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM ") + from() + QStringLiteral(" WHERE ") + sql; }
    QVariantList boundValues() const { return sourceValues + values; }

    // nullopt when the range is reversed.
    static std::optional<SearchCondition> build(const SearchInput &in);
    // The keyword lines' part of `build` alone (empty sql when there are none).
    static SearchCondition bodyCondition(const QStringList &lines, bool bodyAnd);
    // The keyword lines on another column (the texts' SearchText).
    static SearchCondition linesOn(const QString &column, const QStringList &lines, bool bodyAnd);
    // The body, or with `allText` the body or any text beside it.
    static SearchCondition keywordCondition(const QStringList &lines, bool bodyAnd, bool allText);

    // The patterns are for LIKE … ESCAPE '\': "%", "_" and "\" typed by the
    // user are escaped, so they are searched for as they stand.
    static QString likePattern(const QString &text);   // "*" → "%", "?" → "_"
    static QString bodyPattern(const QString &line);   // blanks → "%", wrapped in "%"
    static QStringList keywordLines(const QStringList &lines);  // without blank lines
    static bool hasBody(const QStringList &lines);

    // `c` further limited to rows whose date is one of `dates` (read back
    // from the store, so cut to milliseconds: each stands for its whole
    // millisecond). Every row `c` finds among them stays found, so a superset
    // of the rows wanted gives exactly the rows `c` gives. At most
    // kMaxDateRanges ranges: beyond, the closest ranges are joined.
    static SearchCondition withinDates(const SearchCondition &c, QList<QDateTime> dates);
    static constexpr int kMaxDateRanges = 1000;
    // The same over `dates` newest first, cut into conditions of at most
    // `first` dates, then `rest`, never inside a millisecond: run in order
    // and sorted newest first each, their rows follow one another in date
    // order, the newest screen from the first and smallest.
    static QList<SearchCondition> withinDateParts(const SearchCondition &c, const QList<QDateTime> &newestFirst,
                                                  int first, int rest = kMaxDateRanges);
};
