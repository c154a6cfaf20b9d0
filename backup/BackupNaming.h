#pragma once
#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>

// How a backup copy is named: an identifier in front, the date at the end,
// joined by the chosen separator.
// A value; any thread; nameFor() fails by returning nullopt (no usable name).
struct BackupNaming
{
    QString identifier;
    bool header = false;   // "ヘッダーに識別表示をつける"
    bool footer = false;   // "フッターに日付をつける"
    QString separator = QStringLiteral("_");
    QDate date;

    // The separator of each choice of "区切り文字：" and back; an unknown
    // separator counts as the first choice.
    static QString separatorOf(int choice);
    static int choiceOf(const QString &separator);
    // The identifier as it enters a name: trimmed, and never able to name
    // another folder ("/" and control characters become "_").
    QString usableIdentifier() const;

    // The backup name of a picked name; nullopt when the file is left out
    // because its name already begins with the identifier (a former backup).
    std::optional<QString> nameFor(const QString &pickedName) const;
};

// The remembered identifiers, newest first.
namespace IdentifierHistory {
constexpr int kMaxEntries = 20;
// What the history holds when its file cannot be read.
QStringList builtIn();
// Puts `text` first, drops its first later copy and the entries beyond 20.
void insert(QStringList &history, const QString &text);
// Enter's clean-up: full-width and half-width underscores and blanks removed.
QString withoutBlanks(const QString &text);
}
