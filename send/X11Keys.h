#pragma once
#include <QString>
#include <optional>

// The few X11 calls the mail-client path needs: which top-level window has
// the keyboard, and a Ctrl+Enter typed into it through XTest.
// Holds nothing; the window's thread; fails by returning nullopt or false, unavailableReason() saying why.
namespace X11Keys {

// Empty when keys can be sent; else why not (no X display, a Wayland session,
// no XTest on the server).
QString unavailableReason();

// A value; any thread; cannot fail.
struct Window
{
    unsigned long id = 0;
    qint64 pid = 0;          // _NET_WM_PID, 0 when not set
    QString instance, wmClass;
};

// The window manager's active window, else the top-level holding the input focus.
std::optional<Window> activeWindow();
bool windowExists(unsigned long id);
bool sendCtrlEnter();

} // namespace X11Keys
