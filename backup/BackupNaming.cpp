/*
 * Builds backup names from an identifier, a separator and the date, maps separator choices to
 * their strings and back, and keeps the list of remembered identifiers. nameFor cleans the
 * identifier through usableIdentifier, so the test that leaves a file out and the name it builds
 * both use the same text.
 */
#include "BackupNaming.h"

namespace {
const QString kSeparators[] = {QStringLiteral("_"), QStringLiteral("-"), QStringLiteral(" "), QString()};
}

QString BackupNaming::separatorOf(int choice)
{
    // A choice outside 0 to 3 falls back to the first entry, "_".
    return choice >= 0 && choice < 4 ? kSeparators[choice] : kSeparators[0];
}

int BackupNaming::choiceOf(const QString &separator)
{
    for (int i = 0; i < 4; ++i)
        if (separator == kSeparators[i])
            return i;
    // An empty separator matches the fourth entry, because an empty and a null QString compare
    // equal; any other unknown text gives 0.
    return 0;
}

QString BackupNaming::usableIdentifier() const
{
    QString id = identifier.trimmed();
    for (QChar &c : id)
        if (c == u'/' || c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = u'_';
    return id;
}

std::optional<QString> BackupNaming::nameFor(const QString &pickedName) const
{
    const QString id = usableIdentifier();
    // An empty identifier begins every name; it leaves nothing out.
    if (!id.isEmpty() && pickedName.startsWith(id, Qt::CaseSensitive))
        return std::nullopt;
    // Example: identifier "X", separator "_", header and footer on, picked "report.txt" gives
    // "X_report_" plus the date as yyyyMMdd, plus ".txt".
    const QString base = header ? id + separator + pickedName : pickedName;
    if (!footer)
        return base;
    // The date goes before the last dot, so only the final extension is kept; a name without a dot
    // gets the date at its end.
    const qsizetype dot = base.lastIndexOf(u'.');
    const QString stem = dot < 0 ? base : base.left(dot);
    const QString ext = dot < 0 ? QString() : base.mid(dot);
    return stem + separator + date.toString(QStringLiteral("yyyyMMdd")) + ext;
}

namespace IdentifierHistory {

QStringList builtIn()
{
    return {QStringLiteral("【完了】"), QStringLiteral("【重要】"), QStringLiteral("【保護】"), QString()};
}

void insert(QStringList &history, const QString &text)
{
    history.prepend(text);
    // The search starts at 1 so the copy just put in front is not found again.
    const qsizetype again = history.indexOf(text, 1);
    if (again > 0)
        history.removeAt(again);
    while (history.size() > kMaxEntries)
        history.removeLast();
}

QString withoutBlanks(const QString &text)
{
    // Each kind found trims the text and goes; a text without any stays as typed.
    QString t = text;
    // The kinds are tried in this order.
    for (const QChar c : {QChar(0xFF3F), QChar(u'_'), QChar(u' ')})
        if (t.contains(c))
            t = t.trimmed().remove(c);
    return t;
}

} // namespace IdentifierHistory
