/*
 * Answers the few X11 questions the mail-client path asks, and types Ctrl+Enter through XTest.
 * Each call opens its own display connection through DisplayRef, which closes it on return, so no
 * X state outlives a call. unavailableReason() checks the session type, the connection and the
 * XTest extension. activeWindow() goes from the window manager's active window, or else the input
 * focus or the pointer, up to the first window with a class hint. windowExists() reports whether a
 * window is viewable. Calls that may touch a vanished window put in a handler that ignores errors,
 * sync, and then restore the old handler.
 */
#include "X11Keys.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace X11Keys {

namespace {

struct DisplayRef
{
    // Connects to the display named by DISPLAY; d is null when that fails, and every caller checks
    // it.
    Display *d = XOpenDisplay(nullptr);
    ~DisplayRef()
    {
        if (d)
            XCloseDisplay(d);
    }
};

// A window that vanished between two calls raises BadWindow: that is an
// answer here, not a reason to end the program.
int ignoreErrors(Display *, XErrorEvent *)
{
    // Returning 0 lets Xlib go on; the failed request leaves its outputs at the values they were
    // initialised to, which the callers read as "not found".
    return 0;
}

unsigned long windowProperty(Display *d, ::Window w, const char *name, Atom type)
{
    // True means the atom is only looked up. An atom the server does not know cannot name a
    // property on any window, so the answer is 0.
    Atom prop = XInternAtom(d, name, True);
    if (prop == None)
        return 0;
    Atom actual = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char *data = nullptr;
    unsigned long value = 0;
    // Asks for one 32-bit item of the given type. Xlib hands format-32 data back as longs, hence
    // the unsigned long read. A missing property, a wrong type or no items all give 0.
    if (XGetWindowProperty(d, w, prop, 0, 1, False, type, &actual, &format, &n, &after, &data) == Success && data) {
        if (n >= 1 && format == 32)
            value = *reinterpret_cast<unsigned long *>(data);
        XFree(data);
    }
    return value;
}

bool classOf(Display *d, ::Window w, Window *out)
{
    XClassHint hint{};
    if (!XGetClassHint(d, w, &hint))
        return false;
    // Copied to QStrings before Xlib's own strings are freed.
    out->instance = QString::fromLocal8Bit(hint.res_name);
    out->wmClass = QString::fromLocal8Bit(hint.res_class);
    XFree(hint.res_name);
    XFree(hint.res_class);
    return true;
}

// The window itself when it names its program, else the first of its
// descendants that does (a window manager's frame holds the client).
::Window clientWindow(Display *d, ::Window w, int depth = 0)
{
    // w and at most four levels below it are searched.
    if (w == None || depth > 4)
        return None;
    XClassHint hint{};
    if (XGetClassHint(d, w, &hint)) {
        XFree(hint.res_name);
        XFree(hint.res_class);
        return w;
    }
    ::Window root = None, parent = None, *children = nullptr;
    unsigned int n = 0;
    ::Window found = None;
    if (XQueryTree(d, w, &root, &parent, &children, &n)) {
        // XQueryTree lists children bottom to top in stacking order, so counting down tries the
        // topmost child first.
        for (unsigned int i = n; i-- > 0 && found == None;)
            found = clientWindow(d, children[i], depth + 1);
        if (children)
            XFree(children);
    }
    return found;
}

} // namespace

QString unavailableReason()
{
    // Keys cannot be typed this way under Wayland. Either variable shows a Wayland session, the
    // second only when no X display is set.
    if (qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland") ||
        (qEnvironmentVariableIsEmpty("DISPLAY") && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")))
        return QStringLiteral("Wayland の画面では Thunderbird へキー操作を送れません。"
                              "X11 のセッションで実行するか、ダイレクト送信 (SMTP) をお使いください");
    DisplayRef x;
    if (!x.d)
        return QStringLiteral("X の画面に接続できません (DISPLAY)");
    int event = 0, error = 0, major = 0, minor = 0;
    // sendCtrlEnter() needs the XTest extension.
    if (!XTestQueryExtension(x.d, &event, &error, &major, &minor))
        return QStringLiteral("X サーバーに XTest 拡張がありません");
    return {};
}

std::optional<Window> activeWindow()
{
    DisplayRef x;
    if (!x.d)
        return std::nullopt;
    auto old = XSetErrorHandler(ignoreErrors);
    const ::Window rootWindow = DefaultRootWindow(x.d);
    ::Window w = windowProperty(x.d, rootWindow, "_NET_ACTIVE_WINDOW", XA_WINDOW);
    // With no _NET_ACTIVE_WINDOW, the window holding the keyboard focus is used instead.
    if (!w) {
        int revert = 0;
        XGetInputFocus(x.d, &w, &revert);
        if (w == PointerRoot) {
            // No window manager: the keyboard follows the pointer, to the
            // top-level window under it (or the program window inside it).
            ::Window r = None, child = None;
            int rx = 0, ry = 0, wx = 0, wy = 0;
            unsigned int mask = 0;
            // The root's child under the pointer. XQueryPointer returns false when the pointer is
            // on another screen, which gives None.
            w = XQueryPointer(x.d, rootWindow, &r, &child, &rx, &ry, &wx, &wy, &mask) ? child : None;
            w = clientWindow(x.d, w);
        }
    }
    std::optional<Window> found;
    // Up from the focus to the first window that names its program.
    while (w != None && !found) {
        Window candidate;
        if (classOf(x.d, w, &candidate)) {
            candidate.id = w;
            // 0 when the window has no _NET_WM_PID.
            candidate.pid = qint64(windowProperty(x.d, w, "_NET_WM_PID", XA_CARDINAL));
            found = candidate;
            break;
        }
        ::Window root = None, parent = None, *children = nullptr;
        unsigned int n = 0;
        // A window that vanished makes XQueryTree fail, because the error is ignored; the search
        // ends with nothing.
        if (!XQueryTree(x.d, w, &root, &parent, &children, &n))
            break;
        if (children)
            XFree(children);
        // The root names no program, so the climb stops below it.
        w = parent == root ? None : parent;
    }
    // Waits for the server to answer every request, so their errors reach ignoreErrors before the
    // old handler is back.
    XSync(x.d, False);
    XSetErrorHandler(old);
    return found;
}

bool windowExists(unsigned long id)
{
    DisplayRef x;
    if (!x.d)
        return false;
    auto old = XSetErrorHandler(ignoreErrors);
    XWindowAttributes a{};
    const bool ok = XGetWindowAttributes(x.d, ::Window(id), &a) != 0;
    XSync(x.d, False);
    XSetErrorHandler(old);
    // An unmapped window, or one whose ancestor is unmapped, counts as gone.
    return ok && a.map_state == IsViewable;
}

bool sendCtrlEnter()
{
    DisplayRef x;
    if (!x.d)
        return false;
    const KeyCode ctrl = XKeysymToKeycode(x.d, XK_Control_L);
    const KeyCode enter = XKeysymToKeycode(x.d, XK_Return);
    // A keycode of 0 means the keysym is not on the current keyboard map.
    if (!ctrl || !enter)
        return false;
    // Ctrl down, Enter down, Enter up, Ctrl up. Each call comes before `&& ok`, so a failure does
    // not skip the later events, and no key is left held down.
    bool ok = XTestFakeKeyEvent(x.d, ctrl, True, CurrentTime);
    ok = XTestFakeKeyEvent(x.d, enter, True, CurrentTime) && ok;
    ok = XTestFakeKeyEvent(x.d, enter, False, CurrentTime) && ok;
    ok = XTestFakeKeyEvent(x.d, ctrl, False, CurrentTime) && ok;
    // The events reach the server before DisplayRef closes the connection.
    XSync(x.d, False);
    return ok;
}

} // namespace X11Keys
