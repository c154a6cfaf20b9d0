#pragma once
#include <QString>

class QCoreApplication;
class QGuiApplication;

// What the start prepares before any window: Qt's texts in Japanese and an
// installed program's first settings for a user.

// Japanese texts in Qt's own dialogs, and an icon theme for file types.
void InstallDesktopLook(QGuiApplication &app);
// Qt's own texts (standard buttons, the file dialog's columns) in the
// interface's language, Japanese; false when Qt's translations are missing.
bool InstallQtTranslations(QCoreApplication &app);

// An installed program (its folder not writable) starting for a user with no
// settings of their own: the installation's settings are copied into the
// user's settings folder, and an empty store is made in the user's data
// folder when none is set. Returns the folder made; empty when nothing was done.
QString PrepareUserSettings(const QString &programDir);

// A new start of this program, detached, with `marker` set in its
// environment (it waits for this one to let go of its claim).
void StartAgain(const char *marker);
