// Draws the program's icon at one size: a blue tile with a letter and a
// store beneath it. Run at build time; shapes only, so no display is needed.
#include <QCoreApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    const int size = QByteArray(argv[1]).toInt();
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal u = size / 64.0;
    QLinearGradient tile(0, 0, 0, size);
    tile.setColorAt(0, QColor(0x3d, 0x7e, 0xd6));
    tile.setColorAt(1, QColor(0x1d, 0x4f, 0x9e));
    p.setPen(Qt::NoPen);
    p.setBrush(tile);
    p.drawRoundedRect(QRectF(u * 2, u * 2, u * 60, u * 60), u * 12, u * 12);
    // The letter: an envelope.
    const QRectF env(u * 10, u * 12, u * 44, u * 28);
    p.setBrush(QColor(0xfa, 0xfa, 0xfa));
    p.drawRoundedRect(env, u * 3, u * 3);
    p.setPen(QPen(QColor(0x1d, 0x4f, 0x9e), qMax<qreal>(1.0, u * 2.5), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath flap;
    flap.moveTo(env.left() + u * 2, env.top() + u * 2);
    flap.lineTo(env.center().x(), env.top() + u * 16);
    flap.lineTo(env.right() - u * 2, env.top() + u * 2);
    p.setBrush(Qt::NoBrush);
    p.drawPath(flap);
    // The store: a golden cylinder under the letter.
    p.setPen(Qt::NoPen);
    const QColor gold(0xf5, 0xc2, 0x11), goldDark(0xc8, 0x8f, 0x00);
    const QRectF body(u * 18, u * 40, u * 28, u * 14);
    p.setBrush(goldDark);
    p.drawRect(body.adjusted(0, u * 3, 0, 0));
    p.drawEllipse(QRectF(body.left(), body.bottom() - u * 3, body.width(), u * 6));
    p.setBrush(gold);
    p.drawEllipse(QRectF(body.left(), body.top(), body.width(), u * 6));
    p.end();
    return img.save(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
}
