/*
 * Applies a theme by replacing QApplication's style and palette. On the first apply it saves the
 * style name and palette in force, and theme 0 restores them. The last successful number lives in
 * file-level state that applied and systemLook read. installFontSubstitutes maps Windows Japanese
 * font names onto fonts found on other systems.
 */
#include "Themes.h"

#include <QFont>

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

namespace Themes {

namespace {

int g_applied = -1;
bool g_remembered = false;
QString g_platformStyle;
QPalette g_platformPalette;

void rememberPlatformLook()
{
    // Only the first call records the look, so a later apply never saves a theme's look as the
    // platform's.
    if (g_remembered)
        return;
    g_remembered = true;
    g_platformStyle = QApplication::style()->name();
    g_platformPalette = QApplication::palette();
}

} // namespace

QPalette paletteFor(int n)
{
    // value_or builds the fallback from the style set at call time; apply calls this only after
    // installing Fusion.
    return ownPalette(n).value_or(QApplication::style()->standardPalette());
}

bool apply(int n)
{
    if (n < 0 || n >= kCount)
        return false;
    rememberPlatformLook();
    if (n == 0) {
        QApplication::setStyle(QStyleFactory::create(g_platformStyle));
        QApplication::setPalette(g_platformPalette);
    } else if (n == 4) {
        QStyle *classic = QStyleFactory::create(QStringLiteral("Windows"));
        // An unavailable style returns false and leaves g_applied unchanged.
        if (!classic)
            return false;
        QApplication::setStyle(classic);
        QApplication::setPalette(classic->standardPalette());
    } else {
        QStyle *modern = QStyleFactory::create(QStringLiteral("Fusion"));
        if (!modern)
            return false;
        QApplication::setStyle(modern);
        QApplication::setPalette(paletteFor(n));
    }
    g_applied = n;
    return true;
}

int applied()
{
    return g_applied;
}

bool systemLook()
{
    // True both before any apply (-1) and for theme 0.
    return g_applied <= 0;
}

} // namespace Themes

void Themes::installFontSubstitutes()
{
    const QStringList cjk{QStringLiteral("Noto Sans CJK JP"), QStringLiteral("Noto Sans JP"),
                          QStringLiteral("IPAGothic"), QStringLiteral("VL Gothic")};
    for (const char *win : {"Meiryo UI", "Meiryo", "MS UI Gothic", "Yu Gothic UI", "MS Gothic", "ＭＳ ゴシック"})
        QFont::insertSubstitutions(QString::fromUtf8(win), cjk);
    QFont base = QApplication::font();
    // The CJK family comes second, as a fallback for glyphs the first family lacks.
    base.setFamilies({base.family(), cjk.first()});
    QApplication::setFont(base);
}
