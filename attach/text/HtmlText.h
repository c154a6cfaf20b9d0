#pragma once
#include <QByteArray>
#include <QString>

// The words of an HTML document, for the search: markup, scripts, styles and
// comments removed, entities decoded, block elements (p, div, br, li, tr,
// h1–h6, table …) ending lines, runs of blanks one space. One pass over the
// text, so time is linear in the input; the text stops at `maxChars`.
// Holds nothing; any thread; never fails (broken markup reads as far as it goes).
namespace HtmlText {

constexpr qsizetype kDefaultMaxChars = 2 * 1024 * 1024;

// The character set: `charsetHint` (a MIME part's) when iconv knows it, else
// the document's <meta charset> or http-equiv declaration, else a guess
// (UTF-8, the Japanese encodings).
QString toText(const QByteArray &html, const QString &charsetHint = QString(), qsizetype maxChars = kDefaultMaxChars);
// The same for text already decoded.
QString textOf(QStringView html, qsizetype maxChars = kDefaultMaxChars);
// The charset a document declares in its first bytes; empty when none.
QByteArray declaredCharset(const QByteArray &html);

} // namespace HtmlText
