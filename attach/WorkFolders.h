#pragma once
#include <QString>
#include <QStringList>

// The working places inside the settings folder: "mail_dat" for copies of
// messages and attachments, and the HTML view's data folder.
// Holds nothing; any thread; fails by returning false (the folder could not be made or moved).
namespace WorkFolders {

QString mailDat(const QString &settingsFolder);
QString webViewData(const QString &settingsFolder);   // "Quernal.WebView2"

// Makes sure "mail_dat" exists, with any missing parents (the settings folder too).
bool ensureMailDat(const QString &settingsFolder);

// After the settings folder changed: "mail_dat" of `to` exists and holds what
// that of `from` held (working copies of the shown message among it); the old
// one is gone. False when the new one cannot be made or filled.
bool moveMailDat(const QString &from, const QString &to);

// `path` inside the old settings folder's "mail_dat", re-rooted in the new one.
QString rebased(const QString &path, const QString &from, const QString &to);

// At closing: "mail_dat" and the folders `left` (those of a settings folder
// this run switched away from) go, each on its own.
void removeAtClosing(const QString &settingsFolder, const QStringList &left);

} // namespace WorkFolders
