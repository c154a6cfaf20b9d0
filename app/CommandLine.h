#pragma once
#include <QStringList>
#include <optional>

// The program's arguments: "help" (any letter case, anywhere in it) asks
// for the argument help, a number picks the theme for this run; anything
// else names message files to open, as a file manager's "open with" passes them.
struct CommandLine
{
    bool helpRequested = false;
    std::optional<int> theme;  // already limited to 0 ... 3
    QStringList files;         // absolute paths

    static CommandLine parse(const QStringList &argumentsWithoutProgram);
    static QString helpText();
};
