#include "WindowLooks.h"
#include <QStyle>
#include <QLayout>
#include "WindowPlacement.h"

#include "Icons.h"
#include "Prompt.h"
#include "Themes.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <QSplitter>
#include <QToolBar>

#include <cmath>

void WindowLooks::restorePlace(int left, int top, int width, int height)
{
    const QRect desk = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->virtualGeometry()
                                                        : QRect(0, 0, 1024, 768);
    m_window->move(WindowPlacement::clampLeft(left, width, desk.left(), desk.width()), top);
    m_window->resize(width, height);
}

void WindowLooks::placeForFirstStart()
{
    QScreen *s = m_window->screen() ? m_window->screen() : QGuiApplication::primaryScreen();
    if (!s)
        return;
    // The button bar and the font bar share one line: both whole, with room
    // for their handles, and the window's own wish.
    const int bars = m_p.buttonBar->sizeHint().width() + m_p.fontBar->sizeHint().width() +
                     4 * m_window->style()->pixelMetric(QStyle::PM_ToolBarHandleExtent);
    const QSize hint = m_window->layout() ? m_window->layout()->sizeHint() : m_window->sizeHint();
    const QSize needed(qMax(hint.width(), bars), hint.height());
    m_window->setGeometry(WindowPlacement::firstStart(needed, CFunc / DevicePixelRatio, s->availableGeometry()));
}

QRect WindowLooks::placeToKeep() const
{
    return (m_window->isMaximized() || m_window->isMinimized()) ? m_window->normalGeometry()
                                                                : QRect(m_window->pos(), m_window->size());
}

WindowLooks::WindowLooks(QMainWindow *window, const QHash<QString, QAction *> &actions, QObject *parent)
    : QObject(parent), m_window(window), m_actions(actions)
{
}

void WindowLooks::setParts(const Parts &parts)
{
    m_p = parts;
}

void WindowLooks::build(const QList<QPair<const char *, const char *>> &actionIcons, const QList<const char *> &barActions,
                        const char *listAction)
{
    for (const char *name : barActions)
        m_p.buttonBar->addAction(action(name));
    m_p.buttonBar->widgetForAction(action(listAction))->setObjectName(QStringLiteral("ToolButton3"));
    for (const auto &[name, icon] : actionIcons)
        if (QAction *a = action(name))
            a->setIcon(Icons::icon(QString::fromLatin1(icon)));
    m_p.buttonBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // Named, the bars can be hidden from the bars' context menu; the view
    // menu's show commands bring them back.
    m_p.buttonBar->setWindowTitle(QStringLiteral("ボタンメニューバー"));
    m_p.fontBar->setWindowTitle(QStringLiteral("フォントメニューバー"));
    // One theme at a time: the choices are radio items.
    auto *themes = new QActionGroup(this);
    themes->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
    for (int n = 0; n < Themes::kCount; ++n) {
        QAction *a = action(Themes::def(n).action);
        themes->addAction(a);
        connect(a, &QAction::triggered, this, [this, n] { ThemeExecute(n); });
    }
    connect(action("ButtonBarShow"), &QAction::triggered, this, &WindowLooks::ButtonBarShowExecute);
    connect(action("FontBarShow"), &QAction::triggered, this, &WindowLooks::FontBarShowExecute);
    for (QToolBar *bar : {m_p.buttonBar, m_p.fontBar}) {
        auto ended = [this, bar] { bar == m_p.buttonBar ? ButtonBarEndDock() : FontBarEndDock(); };
        connect(bar, &QToolBar::topLevelChanged, this, ended);
        connect(bar, &QToolBar::visibilityChanged, this, ended);
    }
}

void WindowLooks::applyThemeAtStart(int n)
{
    if (Themes::apply(n)) {
        action(Themes::def(n).action)->setChecked(true);
        m_checkedTheme = n;
    }
    // The colour box belongs to the system look only.
    m_p.colorBox->setEnabled(Themes::systemLook());
    if (QAction *box = m_p.fontBar->findChild<QAction *>(QStringLiteral("ColorBox1Action")))
        box->setVisible(n == 0 || Themes::applied() <= 0);
}

void WindowLooks::ThemeExecute(int n)
{
    QAction *chosen = action(Themes::def(n).action);
    if (n == StyleNum) {
        chosen->setChecked(true);
        m_checkedTheme = n;
        return;
    }
    if (Prompt::current().question(QStringLiteral("スタイル変更を有効にするために\r\nプログラムを再起動します"), true) !=
        Prompt::Answer::Yes) {
        // The radio mark goes back to the theme in force.
        chosen->setChecked(false);
        if (m_checkedTheme >= 0)
            action(Themes::def(m_checkedTheme).action)->setChecked(true);
        return;
    }
    StyleNum = n;
    if (n == 0 || n == 4) {
        m_p.colorBox->setCurrentIndex(0);
        if (n == 4)
            m_p.blackText();
    }
    m_p.requestRestart();
}

void WindowLooks::ScaleToScreen()
{
    QScreen *s = m_window->screen() ? m_window->screen() : QGuiApplication::primaryScreen();
    // Qt already scales by the device pixel ratio: the density counts both.
    const qreal ratio = s ? s->devicePixelRatio() : 1.0;
    applyScale(s ? int(std::lround(s->logicalDotsPerInchX() * ratio)) : 96, ratio);
}

void WindowLooks::applyScale(int dpi, qreal ratio)
{
    CDpi = dpi;
    CFunc = CDpi / 96.0;
    DevicePixelRatio = ratio > 0 ? ratio : 1.0;
    // Sizes are worked out in screen pixels, then given to Qt in its own units.
    auto dip = [this](int px) { return int(std::lround(px / DevicePixelRatio)); };
    auto at96 = [&](int px) { return dip(int(std::nearbyint(CDpi * px / 96.0))); };
    const Icons::Set set = Icons::setForDpi(CDpi);
    ImageListSize = Icons::buttonBarSize(set);
    m_p.buttonBar->setIconSize(QSize(dip(ImageListSize), dip(ImageListSize)));
    m_p.fontBar->setMinimumHeight(m_window->menuBar()->sizeHint().height());
    m_p.statusPanels[0]->setFixedWidth(at96(140));
    // Panel 1 is at least its old width and grows with its text (the index's
    // progress with its counts), up to a bound that leaves panel 2 room; panel
    // 2 takes the rest, a long text of its own never widening the window.
    m_p.statusPanels[1]->setMinimumWidth(at96(50));
    m_p.statusPanels[1]->setMaximumWidth(at96(400));
    m_p.statusPanels[1]->setSizePolicy(QSizePolicy::Preferred, m_p.statusPanels[1]->sizePolicy().verticalPolicy());
    m_p.statusPanels[2]->setMinimumWidth(at96(50));
    m_p.statusPanels[2]->setSizePolicy(QSizePolicy::Ignored, m_p.statusPanels[2]->sizePolicy().verticalPolicy());
    m_p.splitter->setHandleWidth(at96(5));
    m_p.scaleViews(CFunc / DevicePixelRatio, dip(Icons::folderBarSize(set)));
}

bool WindowLooks::barInPlace(QToolBar *bar) const
{
    // In its place while it is docked at the top and shown.
    return !bar->isFloating() && !bar->isHidden() && m_window->toolBarArea(bar) == Qt::TopToolBarArea;
}

void WindowLooks::ButtonBarEndDock()
{
    action("ButtonBarShow")->setEnabled(!barInPlace(m_p.buttonBar));
}

void WindowLooks::FontBarEndDock()
{
    action("FontBarShow")->setEnabled(!barInPlace(m_p.fontBar));
}

void WindowLooks::ButtonBarShowExecute()
{
    // Back before the font bar, in the control bar. insertToolBar keeps a
    // floating bar floating: it is made a docked child first.
    QToolBar *bar = m_p.buttonBar;
    if (bar->isFloating()) {
        m_window->removeToolBar(bar);
        bar->setWindowFlags(Qt::Widget);
        m_window->addToolBar(Qt::TopToolBarArea, bar);
    }
    m_window->insertToolBar(m_p.fontBar, bar);
    bar->show();
    action("ButtonBarShow")->setEnabled(false);
}

void WindowLooks::FontBarShowExecute()
{
    m_window->addToolBar(Qt::TopToolBarArea, m_p.fontBar);
    m_p.fontBar->show();
    action("FontBarShow")->setEnabled(false);
}

void WindowLooks::setToolButton3Image(int index)
{
    m_p.buttonBar->widgetForAction(action("DBConnect"))->setProperty("imageIndex", index);
    action("DBConnect")->setIcon(
        Icons::icon(index == 1 ? QStringLiteral("network-transmit-receive") : QStringLiteral("network-offline")));
}
