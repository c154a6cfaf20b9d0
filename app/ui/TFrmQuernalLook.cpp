// The main window's look: themes and the restart they need, icons, the
// scaling to the screen, the zoom of the HTML page and the floating bars.
#include "TFrmQuernal.h"

#include "HtmlView.h"
#include "Icons.h"
#include "Prompt.h"
#include "TDBBackupView.h"
#include "TMailSenderView.h"
#include "Themes.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QSplitter>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>

#include <cmath>

namespace {

// The icon of each action that shows one (button bar, menus, context menus).
const struct
{
    const char *action, *icon;
} kActionIcons[] = {
    {"MessageOpen", "document-open"},     {"MessageSave", "document-save"},
    {"DBUpdate", "list-add"},             {"DBSelect", "system-search"},
    {"Zoom_IncMgn", "zoom-in"},           {"Zoom_DecMgn", "zoom-out"},
    {"DispMsgDat", "mail-read"},          {"ExprtMsgFile", "document-send"},
    {"DelMsgDat", "edit-delete"},         {"EditorPrint", "document-print"},
    {"SavetoDisk", "document-save-as"},   {"SaveToDiskA1", "document-save-as"},
    {"SaveToDiskA2", "document-save-as"}, {"OpenWith", "system-run"},
    {"OpenWithA1", "system-run"},         {"OpenWithA2", "system-run"},
    {"DecryptGpg", "dialog-password"},    {"DecryptGpgA1", "dialog-password"},
    {"SaveToDiskDGpg", "security-high"},  {"SaveToDiskD1Gpg", "security-high"},
    {"SaveToDiskD2Gpg", "security-high"}, {"DecryptTnefA1", "mail-attachment"},
    {"InsertC1", "insert-text"},          {"InsertC2", "insert-text"},
    {"InsertC3", "insert-text"},          {"Hcontents", "help-contents"},
    {"Hkeyword", "help-faq"},             {"About", "help-about"},
    {"FontBarShow", "preferences-desktop-font"}, {"ButtonBarShow", "view-restore"},
    {"DispTAB1", "document-properties"},  {"DispTAB3", "preferences-other"},
    {"DBFileSet", "preferences-system"},  {"DBBackup", "drive-harddisk"},
    {"MLSender", "mail-send"},            {"ListOnOff", "folder"},
};

int roundEven(double v)
{
    return int(std::nearbyint(v));
}

} // namespace

void TFrmQuernal::buildLook()
{
    for (const auto &e : kActionIcons)
        if (QAction *a = action(QString::fromLatin1(e.action)))
            a->setIcon(Icons::icon(QString::fromLatin1(e.icon)));
    ButtonBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // Named, the bars can be hidden from the bars' context menu; the view
    // menu's show commands bring them back.
    ButtonBar->setWindowTitle(QStringLiteral("ボタンメニューバー"));
    FontBar->setWindowTitle(QStringLiteral("フォントメニューバー"));
    // One theme at a time: the choices are radio items.
    auto *themes = new QActionGroup(this);
    themes->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
    for (int n = 0; n < Themes::kCount; ++n) {
        QAction *a = action(QString::fromLatin1(Themes::def(n).action));
        themes->addAction(a);
        connect(a, &QAction::triggered, this, [this, n] { ThemeExecute(n); });
    }
    connect(action("Zoom_IncMgn"), &QAction::triggered, this, &TFrmQuernal::Zoom_IncMgnExecute);
    connect(action("Zoom_DecMgn"), &QAction::triggered, this, &TFrmQuernal::Zoom_DecMgnExecute);
    connect(action("ButtonBarShow"), &QAction::triggered, this, &TFrmQuernal::ButtonBarShowExecute);
    connect(action("FontBarShow"), &QAction::triggered, this, &TFrmQuernal::FontBarShowExecute);
    for (QToolBar *bar : {ButtonBar, FontBar}) {
        auto ended = [this, bar] { bar == ButtonBar ? ButtonBarEndDock() : FontBarEndDock(); };
        connect(bar, &QToolBar::topLevelChanged, this, ended);
        connect(bar, &QToolBar::visibilityChanged, this, ended);
    }
}

// ---- themes --------------------------------------------------------------

void TFrmQuernal::applyThemeAtStart(int n)
{
    if (Themes::apply(n)) {
        action(QString::fromLatin1(Themes::def(n).action))->setChecked(true);
        m_checkedTheme = n;
    }
    // The colour box belongs to the system look only.
    ColorBox1->setEnabled(Themes::systemLook());
    if (QAction *box = FontBar->findChild<QAction *>(QStringLiteral("ColorBox1Action")))
        box->setVisible(n == 0 || Themes::applied() <= 0);
}

void TFrmQuernal::ThemeExecute(int n)
{
    QAction *chosen = action(QString::fromLatin1(Themes::def(n).action));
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
            action(QString::fromLatin1(Themes::def(m_checkedTheme).action))->setChecked(true);
        return;
    }
    StyleNum = n;
    if (n == 0 || n == 4) {
        ColorBox1->setCurrentIndex(0);
        if (n == 4) {
            QTextCharFormat black;
            black.setForeground(QColor(Qt::black));
            applyToCurrentTextAttributes(Editor, black);
        }
    }
    requestRestart();
}

// ---- scaling ---------------------------------------------------------------

void TFrmQuernal::ScaleToScreen()
{
    QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen();
    // Qt already scales by the device pixel ratio: the density counts both.
    const qreal ratio = s ? s->devicePixelRatio() : 1.0;
    applyScale(s ? int(std::lround(s->logicalDotsPerInchX() * ratio)) : 96, ratio);
}

void TFrmQuernal::applyScale(int dpi, qreal ratio)
{
    CDpi = dpi;
    CFunc = CDpi / 96.0;
    DevicePixelRatio = ratio > 0 ? ratio : 1.0;
    // Sizes are worked out in screen pixels, then given to Qt in its own units.
    auto dip = [this](int px) { return int(std::lround(px / DevicePixelRatio)); };
    const Icons::Set set = Icons::setForDpi(CDpi);
    ImageListSize = Icons::buttonBarSize(set);
    const int bar = dip(ImageListSize);
    ButtonBar->setIconSize(QSize(bar, bar));
    FontBar->setMinimumHeight(menuBar()->sizeHint().height());
    StatusPanel[0]->setFixedWidth(dip(roundEven(CDpi * 140 / 96.0)));
    StatusPanel[1]->setFixedWidth(dip(roundEven(CDpi * 50 / 96.0)));
    Splitter1->setHandleWidth(dip(roundEven(CDpi * 5 / 96.0)));
    const double viewScale = CFunc / DevicePixelRatio;
    BackupView->scale = viewScale;
    BackupView->setFolderBarIconSize(dip(Icons::folderBarSize(set)));
    MailSender->scale = viewScale;
    MailSender->setButtonIconSize(dip(Icons::folderBarSize(set)));
}

// ---- zoom ------------------------------------------------------------------

void TFrmQuernal::zoomBy(double step)
{
    if (PageControl1->currentWidget() != TabSheet4)
        PageControl1->setCurrentWidget(TabSheet4);
    if (!EdgeBrowser)
        return;
    const double z = EdgeBrowser->zoomFactor();
    EdgeBrowser->setZoomFactor(z + z * step);
}

void TFrmQuernal::Zoom_IncMgnExecute()
{
    zoomBy(0.1);
}

void TFrmQuernal::Zoom_DecMgnExecute()
{
    zoomBy(-0.1);
}

// ---- floating bars ---------------------------------------------------------

namespace {
// A bar is in its place while it is docked at the top and shown.
bool inPlace(QMainWindow *w, QToolBar *bar)
{
    return !bar->isFloating() && !bar->isHidden() && w->toolBarArea(bar) == Qt::TopToolBarArea;
}
} // namespace

void TFrmQuernal::ButtonBarEndDock()
{
    action("ButtonBarShow")->setEnabled(!inPlace(this, ButtonBar));
}

void TFrmQuernal::FontBarEndDock()
{
    action("FontBarShow")->setEnabled(!inPlace(this, FontBar));
}

void TFrmQuernal::ButtonBarShowExecute()
{
    // Back before the font bar, in the control bar. insertToolBar keeps a
    // floating bar floating: it is made a docked child first.
    if (ButtonBar->isFloating()) {
        removeToolBar(ButtonBar);
        ButtonBar->setWindowFlags(Qt::Widget);
        addToolBar(Qt::TopToolBarArea, ButtonBar);
    }
    insertToolBar(FontBar, ButtonBar);
    ButtonBar->show();
    action("ButtonBarShow")->setEnabled(false);
}

void TFrmQuernal::FontBarShowExecute()
{
    addToolBar(Qt::TopToolBarArea, FontBar);
    FontBar->show();
    action("FontBarShow")->setEnabled(false);
}

void TFrmQuernal::setToolButton3Image(int index)
{
    // Image 1: the list is open; image 6: it is closed.
    QWidget *b = ButtonBar->widgetForAction(action("DBConnect"));
    b->setProperty("imageIndex", index);
    action("DBConnect")->setIcon(
        Icons::icon(index == 1 ? QStringLiteral("network-transmit-receive") : QStringLiteral("network-offline")));
}
