/*
 * Builds a menu tree from path strings, then attaches actions to menus by path.
 */
#include "MenuBuilder.h"

#include <QMenu>
#include <QMenuBar>

QHash<QString, QMenu *> MenuBuilder::build(QMenuBar *bar, QWidget *owner, const QStringList &paths,
                                           const QList<QPair<QString, QAction *>> &placements)
{
    QHash<QString, QMenu *> menus;
    for (const QString &path : paths) {
        if (path.startsWith(QLatin1String("popup:"))) {
            auto *m = new QMenu(owner);
            m->setObjectName(path.mid(6));
            menus.insert(path, m);
            continue;
        }
        const qsizetype slash = path.lastIndexOf(u'/');
        // A parent must come earlier in paths; otherwise the child is skipped.
        QMenu *parent = slash < 0 ? nullptr : menus.value(path.left(slash));
        if (slash >= 0 && !parent)
            continue;
        // A top-level menu takes the whole path as its title.
        menus.insert(path, parent ? parent->addMenu(path.mid(slash + 1)) : bar->addMenu(path));
    }
    // A placement with an unknown path or a null action is ignored.
    for (const auto &[path, action] : placements)
        if (QMenu *m = menus.value(path); m && action)
            m->addAction(action);
    return menus;
}
