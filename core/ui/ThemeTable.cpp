/*
 * Holds the five theme definitions and the palettes of themes 1 to 3. def and forArgument clamp
 * any number into the table's range. ownPalette passes one Colors set per theme to make, which
 * fills the main roles and works out the shaded, visited-link and disabled ones from a few base
 * colours.
 */
#include "ThemeTable.h"

#include <QtGlobal>

namespace Themes {

namespace {

// The array index matches each entry's number, and def depends on that order.
const Def kDefs[kCount] = {
    {0, "Windows", "Theme0", "システム設定を使用する"},
    {1, "Windows11 Modern Light", "Theme1", "ライト"},
    {2, "Windows11 Modern Dark", "Theme2", "ダーク"},
    {3, "Windows11 Polar Light", "Theme3", "オーロラ"},
    {4, "Windows10", "Theme4", "クラシック"},
};

// Aggregate initialisation fills these fields by position, so the brace lists in ownPalette must
// give their colours in exactly this order.
struct Colors
{
    QColor window, windowText, base, alternateBase, text, button, buttonText, highlight, highlightedText, link,
        disabledText, toolTipBase, toolTipText, placeholder, mid, shadow;
};

QPalette make(const Colors &c)
{
    // Starts from the default palette, so any role not set here keeps Qt's value.
    QPalette p;
    p.setColor(QPalette::Window, c.window);
    p.setColor(QPalette::WindowText, c.windowText);
    p.setColor(QPalette::Base, c.base);
    p.setColor(QPalette::AlternateBase, c.alternateBase);
    p.setColor(QPalette::Text, c.text);
    p.setColor(QPalette::Button, c.button);
    p.setColor(QPalette::ButtonText, c.buttonText);
    p.setColor(QPalette::BrightText, Qt::red);
    p.setColor(QPalette::Highlight, c.highlight);
    p.setColor(QPalette::HighlightedText, c.highlightedText);
    p.setColor(QPalette::Link, c.link);
    // Visited links are the link colour about 15% darker.
    p.setColor(QPalette::LinkVisited, c.link.darker(115));
    p.setColor(QPalette::ToolTipBase, c.toolTipBase);
    p.setColor(QPalette::ToolTipText, c.toolTipText);
    p.setColor(QPalette::PlaceholderText, c.placeholder);
    // Light and Midlight come from the button colour, 30% and 15% lighter.
    p.setColor(QPalette::Light, c.button.lighter(130));
    p.setColor(QPalette::Midlight, c.button.lighter(115));
    p.setColor(QPalette::Mid, c.mid);
    p.setColor(QPalette::Dark, c.mid.darker(130));
    p.setColor(QPalette::Shadow, c.shadow);
    // The role-only setColor calls above set every colour group; these calls overwrite only the
    // Disabled group.
    for (QPalette::ColorRole r : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, r, c.disabledText);
    p.setColor(QPalette::Disabled, QPalette::Highlight, c.mid);
    p.setColor(QPalette::Disabled, QPalette::Base, c.window);
    return p;
}

} // namespace

const Def &def(int n)
{
    // Out-of-range numbers fall back to an end of the table: def(-1) gives theme 0 and def(9)
    // gives theme 4.
    return kDefs[qBound(0, n, kCount - 1)];
}

int forArgument(int argument)
{
    // Traced: 3 gives 4; 1 gives 1; 7 gives 2; -5 gives 0.
    return argument == 3 ? 4 : qBound(0, argument, 2);
}

std::optional<QPalette> ownPalette(int n)
{
    switch (n) {
    case 1:   // light, blue accent
        return make({QColor(0xf3, 0xf3, 0xf3), QColor(0x1b, 0x1b, 0x1b), Qt::white, QColor(0xf7, 0xf7, 0xf7),
                     QColor(0x1b, 0x1b, 0x1b), QColor(0xfb, 0xfb, 0xfb), QColor(0x1b, 0x1b, 0x1b),
                     QColor(0x00, 0x67, 0xc0), Qt::white, QColor(0x00, 0x5f, 0xb8), QColor(0x9d, 0x9d, 0x9d),
                     QColor(0xf9, 0xf9, 0xf9), QColor(0x1b, 0x1b, 0x1b), QColor(0x8a, 0x8a, 0x8a),
                     QColor(0xc8, 0xc8, 0xc8), QColor(0x60, 0x60, 0x60)});
    case 2:   // dark: light text on dark grounds everywhere
        return make({QColor(0x20, 0x20, 0x20), QColor(0xf0, 0xf0, 0xf0), QColor(0x2b, 0x2b, 0x2b),
                     QColor(0x32, 0x32, 0x32), QColor(0xf0, 0xf0, 0xf0), QColor(0x37, 0x37, 0x37),
                     QColor(0xf0, 0xf0, 0xf0), QColor(0x00, 0x78, 0xd4), Qt::white, QColor(0x60, 0xcd, 0xff),
                     QColor(0x80, 0x80, 0x80), QColor(0x2b, 0x2b, 0x2b), QColor(0xf0, 0xf0, 0xf0),
                     QColor(0x9a, 0x9a, 0x9a), QColor(0x50, 0x50, 0x50), QColor(0x0a, 0x0a, 0x0a)});
    case 3:   // cool light ("polar"): blue-grey grounds, teal accent
        return make({QColor(0xe8, 0xef, 0xf6), QColor(0x13, 0x2a, 0x3e), QColor(0xfb, 0xfd, 0xff),
                     QColor(0xee, 0xf4, 0xfa), QColor(0x13, 0x2a, 0x3e), QColor(0xdd, 0xe8, 0xf3),
                     QColor(0x13, 0x2a, 0x3e), QColor(0x1f, 0x7a, 0x99), Qt::white, QColor(0x0b, 0x5f, 0x8a),
                     QColor(0x8b, 0x9b, 0xab), QColor(0xf4, 0xf8, 0xfc), QColor(0x13, 0x2a, 0x3e),
                     QColor(0x7d, 0x8f, 0xa1), QColor(0xb3, 0xc4, 0xd6), QColor(0x4a, 0x5d, 0x70)});
    // Themes 0 and 4, and any other number, get no palette of their own.
    default:
        return std::nullopt;
    }
}

} // namespace Themes
