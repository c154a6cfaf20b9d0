/*
 * Shows a frameless, always-on-top 297-pixel square splash centred on the primary screen. The
 * picture is reloaded each time the window is shown, and painting stretches it over the whole
 * face, or shows the caption centred on the window colour when it did not load.
 */
#include "TFrmSplush.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

TFrmSplush::TFrmSplush(const QString &picturePath, const QString &caption, QWidget *parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_picturePath(picturePath), m_caption(caption)
{
    setObjectName(QStringLiteral("FrmSplush"));
    setFixedSize(297, 297);
    // Without a primary screen the window keeps its default position.
    if (QScreen *s = QGuiApplication::primaryScreen())
        move(s->geometry().center() - rect().center());
}

void TFrmSplush::showEvent(QShowEvent *e)
{
    // A missing picture is no reason to stop: the window stays plain.
    m_picture.load(m_picturePath);
    QWidget::showEvent(e);
}

void TFrmSplush::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (!m_picture.isNull()) {
        p.drawPixmap(rect(), m_picture);
        // Returning here keeps the caption from being drawn over the picture.
        return;
    }
    p.fillRect(rect(), palette().window());
    p.drawText(rect(), Qt::AlignCenter, m_caption);
}
