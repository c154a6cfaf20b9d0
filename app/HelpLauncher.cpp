/*
 * Opens help through a replaceable opener and shows each failure as a warning through the prompt.
 * The three-argument open prefers the help file and otherwise picks the guide page for the topic,
 * which it hands over as a fully encoded file URL. The two-argument open hands over the path
 * itself and ignores the topic.
 */
#include "HelpLauncher.h"

#include "ChildProcess.h"
#include "Prompt.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <QStandardPaths>

QString HelpLauncher::missingFileText(const QString &helpFile)
{
    return QStringLiteral("ヘルプファイルが見つかりません\r\n") + helpFile;
}

QString HelpLauncher::noOpenerText(const QString &helpFile)
{
    return QStringLiteral("ヘルプファイルを開くプログラムがありません\r\n") + helpFile;
}

HelpLauncher::Opener HelpLauncher::systemOpener()
{
    // A path or a URL: xdg-open hands either to the desktop's program.
    return [](const QString &path) {
        const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
        if (opener.isEmpty())
            return false;
        bool terminateState = false;
        const ChildResult r = RunChildAndWait(opener, {path}, terminateState);
        // The file counts as opened only when xdg-open started, did not crash and exited with 0. A
        // missing xdg-open also gives false, which open reports with noOpenerText.
        return r.started && !r.crashed && r.exitCode == 0;
    };
}

QString HelpLauncher::guidePage(const QString &guideFolder, Topic topic)
{
    return QDir(guideFolder).filePath(topic == Topic::Contents ? QStringLiteral("index.html")
                                                                 : QStringLiteral("keywords.html"));
}

bool HelpLauncher::open(const QString &helpFile, const QString &guideFolder, Topic topic) const
{
    // With no guide folder, even a missing help file goes to the plain open, so the warning names
    // helpFile rather than a guide page.
    if (QFileInfo(helpFile).isFile() || guideFolder.isEmpty())
        return open(helpFile, topic);
    const QString page = guidePage(guideFolder, topic);
    if (!QFileInfo(page).isFile()) {
        Prompt::current().message(missingFileText(page), Prompt::Kind::Warning);
        return false;
    }
    // The page is made absolute so the URL does not depend on the current folder.
    if (!m_opener(QUrl::fromLocalFile(QFileInfo(page).absoluteFilePath()).toString(QUrl::FullyEncoded))) {
        Prompt::current().message(noOpenerText(page), Prompt::Kind::Warning);
        return false;
    }
    return true;
}

bool HelpLauncher::open(const QString &helpFile, Topic) const
{
    if (!QFileInfo(helpFile).isFile()) {
        Prompt::current().message(missingFileText(helpFile), Prompt::Kind::Warning);
        return false;
    }
    if (!m_opener(helpFile)) {
        Prompt::current().message(noOpenerText(helpFile), Prompt::Kind::Warning);
        return false;
    }
    return true;
}
