#pragma once
#include "ThemeTable.h"

#include <QPalette>
#include <QString>

// Applying the program's looks (the table is in ThemeTable.h) to the whole
// application. A theme holds for a whole run.
namespace Themes {

// Applies theme n to the whole application; false (nothing changed) for a
// number outside 0 … 4. Theme 0 puts back the look the program started with.
bool apply(int n);
// The theme applied last; -1 before any.
int applied();

// The palette of themes 1 … 3; theme 0 and 4 have their style's own.
QPalette paletteFor(int n);
// True when the look in force is the platform's own (theme 0 or none).
bool systemLook();
// Font families of the Windows desktop that Japanese text here falls back
// from; set on the application so every widget class takes them.
void installFontSubstitutes();

} // namespace Themes
