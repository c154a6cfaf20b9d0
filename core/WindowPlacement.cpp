/*
 * Computes window geometry: clampLeft pulls a stored left edge back onto the desktop, and
 * firstStart centres a default rectangle on the available area.
 */
#include "WindowPlacement.h"

namespace WindowPlacement {

int clampLeft(int left, int width, int desktopLeft, int desktopWidth)
{
    if (left < desktopLeft)
        return desktopLeft;
    if (left + width > desktopLeft + desktopWidth)
        return desktopLeft + desktopWidth - width;
    return left;
}

QRect firstStart(QSize needed, double scale, const QRect &available)
{
    // At scale 1.5 the floor is 1440 x 1080, which boundedTo then cuts to the available size.
    const QSize roomy(int(960 * scale + 0.5), int(720 * scale + 0.5));
    const QSize size = needed.expandedTo(roomy).boundedTo(available.size());
    QRect r(QPoint(0, 0), size);
    r.moveCenter(available.center());
    return r;
}

} // namespace WindowPlacement
