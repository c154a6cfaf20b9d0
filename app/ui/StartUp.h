#pragma once
#include <QString>
#include <QStringList>

#include "StartUpPreparation.h"

class QApplication;

// The program's start: one instance per user, the splash, the main window,
// the message loop, and a new start when the window asked for one.
int RunQuernal(QApplication &app, const QStringList &arguments);

// Font families of the Windows desktop that Japanese text here falls back
// from; set on the application so every widget class takes them.
void InstallFontSubstitutes();

// Before the application object: the HTML view's schemes and sandbox.
void PrepareWebEngine();
