#pragma once
// Small pieces the bulk-mail view's panels share.
#include <QFileInfo>
#include <QFontMetrics>
#include <QPushButton>
#include <QString>

namespace MailSenderWidgets {

inline const QString kCheckAll = QStringLiteral("全選択");
inline const QString kUncheckAll = QStringLiteral("全解除");

inline QPushButton *button(QWidget *parent, const char *name, const QString &caption)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

// A header row's button as wide as its caption: styles such as Fusion give
// every text button at least 80 px, and the address list's row of eight
// would then not fit its panel at 1024 px, clipping the captions.
inline void compact(QPushButton *b)
{
    const QFontMetrics fm = b->fontMetrics();
    b->setFixedWidth(fm.horizontalAdvance(b->text()) + 2 * fm.horizontalAdvance(u'M'));
}

// A file dialog's default extension: added when the user typed a name without one.
inline QString withDefaultExtension(const QString &file, const QString &extension)
{
    if (file.isEmpty() || !QFileInfo(file).suffix().isEmpty())
        return file;
    return file + u'.' + extension;
}

} // namespace MailSenderWidgets
