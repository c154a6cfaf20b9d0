#pragma once
#include <QPixmap>
#include <QString>
#include <QWidget>

// The picture shown while the main window and the database are prepared;
// without the picture, the caption on a plain face.
class TFrmSplush : public QWidget
{
    Q_OBJECT
public:
    TFrmSplush(const QString &picturePath, const QString &caption, QWidget *parent = nullptr);
    bool hasPicture() const { return !m_picture.isNull(); }

protected:
    void showEvent(QShowEvent *e) override;
    void paintEvent(QPaintEvent *e) override;

private:
    QString m_picturePath;
    QString m_caption;
    QPixmap m_picture;
};
