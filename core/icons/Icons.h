#pragma once
#include <QIcon>
#include <QString>

// The program's own icon set, the same on every desktop. Each icon carries
// the sizes of the three image-list sets and a disabled form of each.
// Holds the drawn icons once made; the window's thread (icons are pixmaps); an unknown name gives a null icon.
namespace Icons {

// The image-list sets, by the screen's dots per inch: up to 120 small,
// 121 … 191 middle, 192 and more large.
enum class Set { Small, Middle, Large };
Set setForDpi(int dpi);
// Edge in pixels of the button bar's images and of the folder tool bar's
// (which has a small and a middle set only) in a set.
int buttonBarSize(Set s);
int folderBarSize(Set s);

// An icon by its name (freedesktop naming: "document-open", "folder"), or
// one of the program's drawn ones ("view-large-icons", "view-small-icons",
// "view-list", "view-details", "view-tree"). A null icon for an unknown name.
QIcon icon(const QString &name);

} // namespace Icons
