/*
 * Builds the program's icons. Each name is first looked up as a 24-pixel and a 48-pixel PNG
 * resource; when neither exists, one of the view looks is painted in code. Either way the icon
 * gets pixmaps at 16, 24, 36 and 48 pixels, each with a greyed, half-transparent disabled copy.
 * icon() builds a name once and keeps the result in a function-local cache, including the null
 * icon for an unknown name. The set and size functions map a screen's dots per inch to the pixel
 * sizes the tool bars use.
 */
#include "Icons.h"

#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace Icons {

namespace {

// The sizes every icon is given. They cover the button bar's 24, 36 and 48 and the folder bar's 16
// and 24.
const int kSizes[] = {16, 24, 36, 48};

// The disabled form: grey, and fainter, as the Windows image lists' "d" sets.
QPixmap disabledForm(const QPixmap &p)
{
    // Each pixel becomes 128 plus a third of its grey value, so black gives 128 and white 213. It
    // keeps half its alpha in integer terms: 255 becomes 127.
    QImage img = p.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const int g = qGray(line[x]);
            const int grey = 128 + g / 3;
            line[x] = qRgba(grey, grey, grey, qAlpha(line[x]) * 5 / 10);
        }
    }
    return QPixmap::fromImage(img);
}

// The four looks of a file list and the folder tree, drawn in the palette of
// the set: dark strokes on light paper.
QPixmap drawn(const QString &name, int size)
{
    // Coordinates are in units of size/16, so one drawing fills any of the sizes; at 36 pixels a
    // unit is 2.25 pixels. Every look starts from the same rounded paper square. An unknown name
    // returns a null pixmap, which build() turns into a null icon.
    QPixmap p(size, size);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    const qreal u = size / 16.0;
    const QColor ink(0x35, 0x65, 0xa4), paper(0xf4, 0xf7, 0xfb), line(0x55, 0x57, 0x53);
    // The stroke is at least one pixel wide: at 16 pixels, u * 0.8 is 0.8, which is raised to 1.
    g.setPen(QPen(line, qMax<qreal>(1.0, u * 0.8)));
    g.setBrush(paper);
    g.drawRoundedRect(QRectF(u * 0.5, u * 0.5, u * 15, u * 15), u, u);
    g.setPen(Qt::NoPen);
    g.setBrush(ink);
    if (name == QLatin1String("view-large-icons")) {
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 2; ++c)
                g.drawRect(QRectF(u * (2.5 + c * 6), u * (2.5 + r * 6), u * 5, u * 5));
    } else if (name == QLatin1String("view-small-icons")) {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                g.drawRect(QRectF(u * (2.5 + c * 4), u * (2.5 + r * 4), u * 3, u * 3));
    } else if (name == QLatin1String("view-list")) {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 2; ++c) {
                g.drawRect(QRectF(u * (2.5 + c * 6.5), u * (2.5 + r * 3), u * 1.8, u * 1.8));
                g.fillRect(QRectF(u * (4.8 + c * 6.5), u * (3 + r * 3), u * 3.5, u * 0.9), line);
            }
    } else if (name == QLatin1String("view-details")) {
        g.fillRect(QRectF(u * 2.5, u * 2.5, u * 11, u * 2), ink);
        for (int r = 0; r < 4; ++r) {
            g.fillRect(QRectF(u * 2.5, u * (5.8 + r * 2.3), u * 5.5, u * 1), line);
            g.fillRect(QRectF(u * 9, u * (5.8 + r * 2.3), u * 4.5, u * 1), line);
        }
    } else if (name == QLatin1String("view-tree")) {
        g.drawRect(QRectF(u * 2.5, u * 2.5, u * 4, u * 3));
        g.drawRect(QRectF(u * 7, u * 7, u * 4, u * 3));
        g.drawRect(QRectF(u * 7, u * 11.5, u * 4, u * 2.5));
        g.setPen(QPen(line, qMax<qreal>(1.0, u * 0.8)));
        g.drawLine(QPointF(u * 4.5, u * 5.5), QPointF(u * 4.5, u * 12.7));
        g.drawLine(QPointF(u * 4.5, u * 8.5), QPointF(u * 7, u * 8.5));
        g.drawLine(QPointF(u * 4.5, u * 12.7), QPointF(u * 7, u * 12.7));
    } else if (name == QLatin1String("view-reveal") || name == QLatin1String("view-conceal")) {
        // An eye, struck through for hiding.
        g.setBrush(Qt::NoBrush);
        g.setPen(QPen(line, qMax<qreal>(1.0, u * 1.1)));
        QPainterPath eye;
        eye.moveTo(u * 2, u * 8);
        eye.quadTo(u * 8, u * 1.5, u * 14, u * 8);
        eye.quadTo(u * 8, u * 14.5, u * 2, u * 8);
        g.drawPath(eye);
        g.setPen(Qt::NoPen);
        g.setBrush(ink);
        g.drawEllipse(QPointF(u * 8, u * 8), u * 2.4, u * 2.4);
        if (name == QLatin1String("view-conceal")) {
            g.setPen(QPen(QColor(0xa4, 0x00, 0x00), qMax<qreal>(1.0, u * 1.4)));
            g.drawLine(QPointF(u * 3, u * 13), QPointF(u * 13, u * 3));
        }
    } else {
        return QPixmap();
    }
    return p;
}

QIcon build(const QString &name)
{
    const QPixmap small(QStringLiteral(":/icons/24/%1.png").arg(name));
    const QPixmap large(QStringLiteral(":/icons/48/%1.png").arg(name));
    QIcon icon;
    for (int size : kSizes) {
        QPixmap p;
        // With both files present, 16 comes from the 24 image and 36 from the 48 one. With only
        // one file present, every size comes from that file.
        if (!small.isNull() || !large.isNull()) {
            // Drawn at 24 and 48; the other sizes come down from the next larger.
            const QPixmap &from = (size <= 24 && !small.isNull()) || large.isNull() ? small : large;
            // Scales only when the edge differs, so 24 and 48 go in unchanged.
            p = from.width() == size ? from : from.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        } else {
            p = drawn(name, size);
        }
        // Only the drawn path can give a null pixmap here: a name with neither a resource nor a
        // drawing yields a null icon, not a partly filled one.
        if (p.isNull())
            return QIcon();
        icon.addPixmap(p, QIcon::Normal);
        icon.addPixmap(disabledForm(p), QIcon::Disabled);
    }
    return icon;
}

} // namespace

Set setForDpi(int dpi)
{
    // At 96 dpi this gives Small, at 144 Middle and at 192 Large.
    return dpi <= 120 ? Set::Small : dpi < 192 ? Set::Middle : Set::Large;
}

int buttonBarSize(Set s)
{
    return s == Set::Small ? 24 : s == Set::Middle ? 36 : 48;
}

int folderBarSize(Set s)
{
    // The Middle and Large sets both get 24 here.
    return s == Set::Small ? 16 : 24;
}

QIcon icon(const QString &name)
{
    // A function-local static keyed by name. The first call for a name builds the icon; later
    // calls return the stored one, null ones too. Entries are never removed.
    static QHash<QString, QIcon> cache;
    auto it = cache.find(name);
    if (it == cache.end())
        it = cache.insert(name, build(name));
    return *it;
}

} // namespace Icons
