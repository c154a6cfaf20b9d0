#pragma once
#include <QPalette>
#include <optional>

// The program's five looks. Each is a Qt style with a palette: the
// platform's own, three on Fusion (light, dark, a cool light one) and the
// classic Windows style.
namespace Themes {

struct Def
{
    int number;
    const char *styleName;   // the name the settings and the help know
    const char *action;      // menu action
    const char *caption;
};
constexpr int kCount = 5;
const Def &def(int n);

// The theme a command-line number selects: 0, 1 and 2 as numbered, 3 the
// classic look ("3:Win10" in the argument help); others were clamped to 0.
int forArgument(int argument);

// The palettes of themes 1 … 3; none for the themes that keep their style's own.
std::optional<QPalette> ownPalette(int n);

} // namespace Themes
