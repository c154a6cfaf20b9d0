#pragma once
#include <QHash>
#include <QList>
#include <QPair>
#include <QRect>
#include <QObject>
#include <QString>
#include <functional>

class QAction;
class QComboBox;
class QLabel;
class QMainWindow;
class QSplitter;
class QToolBar;

// A main window's looks: the theme (a change restarts the program), the
// sizes for the screen, the action icons, and the two bars that can float
// and be brought back.
class WindowLooks : public QObject
{
    Q_OBJECT
public:
    struct Parts
    {
        QToolBar *buttonBar;
        QToolBar *fontBar;
        QComboBox *colorBox;           // the font bar's colour box, for the system look only
        QLabel *const *statusPanels;   // 0 fixed, 1 at least its width and up to its text, 2 the rest
        QSplitter *splitter;
        // The views that size themselves: by `scale`, their folder bar's icons `iconSize`.
        std::function<void(qreal scale, int iconSize)> scaleViews;
        std::function<void()> blackText;   // the editor's text made black for the classic look
        std::function<void()> requestRestart;
    };
    WindowLooks(QMainWindow *window, const QHash<QString, QAction *> &actions, QObject *parent = nullptr);
    void setParts(const Parts &parts);

    // Icons (action name, icon name), bar titles, the theme choices as radio items, and the handlers.
    // The button bar holds `barActions` in order; the one named "ToolButton3" is `listAction`'s.
    void build(const QList<QPair<const char *, const char *>> &actionIcons, const QList<const char *> &barActions,
               const char *listAction);
    void applyThemeAtStart(int n);
    void ThemeExecute(int n);
    void ScaleToScreen();
    // Sizes for a screen of `dpi` dots per inch counting the device pixel
    // ratio `ratio` (screen pixels per Qt unit).
    void applyScale(int dpi, qreal ratio);
    void ButtonBarShowExecute();
    void FontBarShowExecute();
    void ButtonBarEndDock();
    void FontBarEndDock();
    // Image 1: the result list is open; image 6: it is closed.
    void setToolButton3Image(int index);
    // The window's place: as kept (its left edge brought onto the desktop),
    // centred on a first start with both bars whole, and as it is to be kept.
    void restorePlace(int left, int top, int width, int height);
    void placeForFirstStart();
    QRect placeToKeep() const;

    int StyleNum = 0;
    int CDpi = 96;
    double CFunc = 1.0;
    qreal DevicePixelRatio = 1.0;
    int ImageListSize = 24;   // edge of the button bar's images, in screen pixels

private:
    QAction *action(const char *name) const { return m_actions.value(QString::fromLatin1(name)); }
    bool barInPlace(QToolBar *bar) const;

    QMainWindow *m_window;
    const QHash<QString, QAction *> &m_actions;
    Parts m_p{};
    int m_checkedTheme = -1;   // the theme in force whose radio item is marked
};
