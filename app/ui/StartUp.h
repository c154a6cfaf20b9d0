#pragma once
#include <QString>
#include <QStringList>

class QApplication;
class QCoreApplication;

// The program's start: one instance per user, the splash, the main window,
// the message loop, and a new start when the window asked for one.
int RunQuernal(QApplication &app, const QStringList &arguments);

// Japanese texts in Qt's own dialogs, and an icon theme for file types.
void InstallDesktopLook(QApplication &app);
// Qt's own texts (standard buttons, the file dialog's columns) in the
// interface's language, Japanese; false when Qt's translations are missing.
bool InstallQtTranslations(QCoreApplication &app);

// Font families of the Windows desktop that Japanese text here falls back from.
void InstallFontSubstitutes();

// Before the application object: the HTML view's schemes and sandbox.
void PrepareWebEngine();

// An installed program (its folder not writable) starting for a user with no
// settings of their own: the installation's settings are copied into the
// user's settings folder, and an empty store is made in the user's data
// folder when none is set. Returns the folder made; empty when nothing was done.
QString PrepareUserSettings(const QString &programDir);
