#pragma once
#include <QString>
#include <QStringList>

#include "StartUpPreparation.h"

class QApplication;

// The program's start: one instance per user, the splash, the main window,
// the message loop, and a new start when the window asked for one.
int RunQuernal(QApplication &app, const QStringList &arguments);

// Before the application object: the HTML view's schemes and sandbox.
void PrepareWebEngine();
