#pragma once
#include <QRect>

namespace WindowPlacement {
// Keeps a stored window on the desktop horizontally: a left edge left of the
// desktop moves to its edge; otherwise a right edge beyond the desktop moves
// the window left until it touches.
int clampLeft(int left, int width, int desktopLeft, int desktopWidth);

// Where a window goes when no placement is stored: large enough for `needed`
// (what its controls ask for) and at least 960 x 720 pixels of a 96-dpi
// screen times `scale`, no larger than `available`, centred on it.
QRect firstStart(QSize needed, double scale, const QRect &available);
}
