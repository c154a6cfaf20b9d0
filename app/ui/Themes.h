#pragma once
#include <QPalette>
#include <QString>

// The program's five looks. Each is a Qt style with a palette: the
// platform's own, three on Fusion (light, dark, a cool light one) and the
// classic Windows style. A theme holds for a whole run.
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

// Applies theme n to the whole application; false (nothing changed) for a
// number outside 0 … 4. Theme 0 puts back the look the program started with.
bool apply(int n);
// The theme applied last; -1 before any.
int applied();

// The palette of themes 1 … 3; theme 0 and 4 have their style's own.
QPalette paletteFor(int n);
// True when the look in force is the platform's own (theme 0 or none).
bool systemLook();

} // namespace Themes
