#pragma once
#include "AppSettings.h"
#include "SettingsLocation.h"

#include <QList>
#include <QString>

class QAction;
class QColor;
class QObject;
template <typename K, typename V> class QHash;

// The main window's settings as it starts and closes, and its actions, made
// from the action table: what of the window needs no widget.
namespace WindowSettings {
// The settings folder for the program in `programDir` and the keys of its
// settings file; a theme given on the command line keeps the stored one.
SettingsLocation load(const QString &programDir, bool themeGiven, AppSettings &cfg);
// Keys, then side files: each step on its own, a failure never stops the next.
void save(const SettingsLocation &where, AppSettings &cfg);
// The actions of the table, owned by `owner`, by object name.
QHash<QString, QAction *> makeActions(QObject *owner);
}
