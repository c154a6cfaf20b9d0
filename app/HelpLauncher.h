#pragma once
#include <QString>
#include <functional>

// Opens the help. A compiled help file, where one exists, is opened with the
// program the desktop registers for it (there is no HTML Help viewer here:
// contents and index both open the file itself). Otherwise the HTML user
// guide is opened in the browser: its contents page or its keyword page,
// handed to the opener as a file URL.
class HelpLauncher
{
public:
    enum class Topic { Contents, Index };
    // Returns true when the file was handed to a program.
    using Opener = std::function<bool(const QString &path)>;

    explicit HelpLauncher(Opener opener = systemOpener()) : m_opener(std::move(opener)) {}

    // Shows a message through the prompt when the file or an opener is missing.
    bool open(const QString &helpFile, Topic topic) const;
    // The same, falling back to the guide in `guideFolder` when `helpFile` is missing.
    bool open(const QString &helpFile, const QString &guideFolder, Topic topic) const;
    static QString guidePage(const QString &guideFolder, Topic topic);   // index.html / keywords.html

    static Opener systemOpener();  // xdg-open, awaited without blocking the window
    static QString missingFileText(const QString &helpFile);
    static QString noOpenerText(const QString &helpFile);

private:
    Opener m_opener;
};
