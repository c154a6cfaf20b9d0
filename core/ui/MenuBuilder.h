#pragma once
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

// Menus made from a table: each path ("ファイル (&F)", "設定 (&S)/テーマ",
// or "popup:Name" for a context menu with that object name) in order,
// parents before children, then each action put into the menu its path names.
// Owns nothing (the menus belong to `owner`); the GUI thread; a path whose
// parent is not listed is left out.
namespace MenuBuilder {
QHash<QString, QMenu *> build(QMenuBar *bar, QWidget *owner, const QStringList &paths,
                              const QList<QPair<QString, QAction *>> &placements);
}
