// How the main window looks: themes from the command line and the menu, the
// restart question, scaling to the screen, icons, zoom, the floating bars,
// the font bar's size box, the narrow-panel rules, and that every window is
// readable in every theme. Screenshots go to QUERNAL_SCREENSHOTS when set.
#include "HtmlView.h"
#include "Icons.h"
#include "IniFile.h"
#include "MessageBuilder.h"
#include "MessagePresentation.h"
#include "MessageSession.h"
#include "ScriptedPrompt.h"
#include "StartUp.h"
#include "TAboutBox.h"
#include "TDBBackupView.h"
#include "TDBListFrm.h"
#include "TDBSelectFrm.h"
#include "TDBSetFrm.h"
#include "TFrmQuernal.h"
#include "WindowParts.h"
#include "TMailSenderView.h"
#include "TestEnv.h"
#include "WindowFixture.h"
#include "Themes.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolBar>
#include <QtTest>

using namespace MessageBuilder;

namespace {

// Relative luminance as WCAG defines it: each sRGB channel is linearised and then weighted. Black
// gives 0 and white 1.
double luminance(const QColor &c)
{
    auto lin = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
}

// The order of the colours does not matter. Black on white gives (1+0.05)/(0+0.05) = 21; two equal
// colours give 1.
double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

// Widgets whose text would be hard to read on their own ground.
QStringList poorlyReadable(QWidget *top)
{
    QStringList bad;
    QList<QWidget *> all = top->findChildren<QWidget *>();
    // The top widget's own palette is checked as well as its children's.
    all.prepend(top);
    for (QWidget *w : all) {
        const QPalette p = w->palette();
        // The fifth pair is the widget's own roles and can repeat one of the first four, giving a
        // duplicate line; callers remove duplicates.
        const struct
        {
            QPalette::ColorRole fg, bg;
        } pairs[] = {{QPalette::WindowText, QPalette::Window},
                     {QPalette::Text, QPalette::Base},
                     {QPalette::ButtonText, QPalette::Button},
                     {QPalette::HighlightedText, QPalette::Highlight},
                     {w->foregroundRole(), w->backgroundRole()}};
        // Text needs 4.5:1; a selection (white on the accent colour) 3:1, as the platforms' own give.
        for (const auto &pr : pairs)
            if (contrast(p.color(QPalette::Active, pr.fg), p.color(QPalette::Active, pr.bg)) <
                (pr.fg == QPalette::HighlightedText ? 3.0 : 4.5))
                bad << QString("%1 (%2/%3)").arg(w->objectName().isEmpty() ? w->metaObject()->className() + (qobject_cast<QLabel *>(w) ? " " + qobject_cast<QLabel *>(w)->text().left(12) : QString())
                                                                           : w->objectName())
                           .arg(pr.fg)
                           .arg(pr.bg);
        // A colour set on the text itself overrides the palette, so a text edit's current format
        // is checked against Base too.
        if (auto *e = qobject_cast<QTextEdit *>(w)) {
            const QTextCharFormat f = e->currentCharFormat();
            if (f.hasProperty(QTextFormat::ForegroundBrush) &&
                contrast(f.foreground().color(), p.color(QPalette::Base)) < 4.5)
                bad << e->objectName() + " (text colour)";
        }
    }
    return bad;
}

} // namespace

class TstAppearance : public QObject, public WindowFixture
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void themeFromTheCommandLine_data();
    void themeFromTheCommandLine();
    void storedThemeOutsideTheTable();
    void changingTheTheme();
    void scalingToTheScreen_data();
    void scalingToTheScreen();
    void progressTextsFitTheirPanels_data();
    void progressTextsFitTheirPanels();
    void buttonBarIcons();
    void zoomingTheHtmlPage();
    void floatingBarsGoBack();
    void colourBoxHoldsStandardAndExtendedColours();
    void sizeBoxRefusesNonNumbers();
    void narrowPanels();
    void everyWindowReadableInEveryTheme();
    void screenshots();

private:
    std::unique_ptr<TFrmQuernal> open(const QStringList &args = {});
    void storeTheme(int n);
    QString showMessage(TFrmQuernal &w);
};

void TstAppearance::init()
{
    setUpWindowHome(Home::WithFolder);
}

void TstAppearance::cleanup()
{
    // The theme is applied application-wide, so it is set back to 0 before the home goes. The next
    // test then starts from the system look.
    Themes::apply(0);
    tearDownWindowHome();
}

std::unique_ptr<TFrmQuernal> TstAppearance::open(const QStringList &args)
{
    // A window that is not exposed only warns, so suites still run where the display does not
    // report exposure.
    auto w = newWindow(args);
    w->resize(1000, 720);
    w->show();
    if (!QTest::qWaitForWindowExposed(w.get()))
        qWarning("window not exposed");
    return w;
}

void TstAppearance::storeTheme(int n)
{
    // Replaces the whole settings file, so any other stored setting is lost.
    TestEnv::writeFile(env->individual() + "/Quernal.ini", "[Condition]\r\nTheme=" + QByteArray::number(n) + "\r\n");
}

QString TstAppearance::showMessage(TFrmQuernal &w)
{
    // A mixed message holding a plain and an HTML alternative and a PDF attachment, with an
    // encoded-word subject. It is enough to fill the viewer, the HTML page and the attachment
    // list.
    const QByteArray msg = multipart(
        "mixed",
        {multipart("alternative",
                   {part("text/plain; charset=utf-8",
                         "山田様\r\n\r\nいつもお世話になっております。\r\n来週の会議の資料をお送りします。\r\n"),
                    part("text/html; charset=utf-8", "<html><body><p>山田様</p><p><b>会議の資料</b></p></body></html>")},
                   "alt", ""),
         part("application/pdf; name=\"見積書.pdf\"", "JVBERi0=\r\n", "Content-Transfer-Encoding: base64\r\n")},
        "mix",
        "Message-Id: <look@example.jp>\r\nDate: Thu, 10 Dec 2026 09:30:15 +0900\r\nFrom: 佐藤 <s@example.jp>\r\n"
        "To: 山田 <y@example.jp>\r\nSubject: =?UTF-8?B?5Lya6K2w44Gu6LOH5paZ?=\r\n");
    const QString path = env->individual() + "/mail_dat/look.eml";
    QDir().mkpath(env->individual() + "/mail_dat");
    TestEnv::writeFile(path, msg);
    // Shown as an opened .eml through intake, not from a store.
    w.intake().ShowEmlMessage(path);
    return path;
}

void TstAppearance::themeFromTheCommandLine_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("applied");
    // Columns: the argument, the theme stored beforehand, and the theme expected to be applied.
    // Out-of-range numbers fall back to 0, 3 maps to 4, and a non-number falls back to the stored
    // theme.
    QTest::newRow("2 dark") << "2" << 1 << 2;
    QTest::newRow("7 clamps to 0") << "7" << 2 << 0;
    QTest::newRow("-1 clamps to 0") << "-1" << 2 << 0;
    QTest::newRow("3 is the classic look") << "3" << 1 << 4;
    QTest::newRow("x: the stored theme") << "x" << 3 << 3;
    QTest::newRow("none: the stored theme") << "" << 1 << 1;
}

void TstAppearance::themeFromTheCommandLine()
{
    QFETCH(QString, argument);
    QFETCH(int, stored);
    QFETCH(int, applied);
    storeTheme(stored);
    {
        // An empty argument means no arguments at all, not one empty string.
        auto w = open(argument.isEmpty() ? QStringList{} : QStringList{argument});
        QCOMPARE(Themes::applied(), applied);
        // Exactly one of Theme0 to Theme4 is checked: the one applied.
        for (int n = 0; n < 5; ++n)
            QCOMPARE(w->action(QString("Theme%1").arg(n))->isChecked(), n == applied);
        // Themes 1 to 3 use Fusion and 4 the Windows style; theme 0 keeps the platform's own.
        const bool fusion = applied >= 1 && applied <= 3;
        if (fusion)
            QCOMPARE(QApplication::style()->name().toLower(), QString("fusion"));
        if (applied == 4)
            QCOMPARE(QApplication::style()->name().toLower(), QString("windows"));
        // The colour box belongs to the system look.
        QCOMPARE(w->fontBar().textColorBox->isEnabled(), applied == 0);
        QCOMPARE(w->fontBar().textColorBox->isVisibleTo(w.get()), applied == 0);
        w->close();
    }
    // A theme from the command line is not remembered.
    IniFile ini;
    QVERIFY(ini.load(env->individual() + "/Quernal.ini"));
    bool fromArgument = false;
    // Any numeric argument, in range or clamped, leaves Theme=0 in the file. "x" and no argument
    // leave the stored value, e.g. 3 in the "x" row.
    argument.toInt(&fromArgument);
    QCOMPARE(ini.readInteger("Condition", "Theme", -1), fromArgument ? 0 : stored);
}

void TstAppearance::storedThemeOutsideTheTable()
{
    // 9 lies outside 0 to 4, so no theme action may be checked.
    storeTheme(9);
    auto w = open();
    for (int n = 0; n < 5; ++n)
        QVERIFY(!w->action(QString("Theme%1").arg(n))->isChecked());
}

void TstAppearance::changingTheTheme()
{
    storeTheme(1);
    auto w = open();
    // The active theme: nothing asked.
    w->action("Theme1")->trigger();
    QVERIFY(prompt.shown.isEmpty());
    QVERIFY(w->action("Theme1")->isChecked());
    // No: the chosen one unchecked, the active one still checked, no restart.
    prompt.answers.enqueue(Prompt::Answer::No);
    w->action("Theme2")->trigger();
    QCOMPARE(prompt.texts(), QStringList{"スタイル変更を有効にするために\r\nプログラムを再起動します"});
    // The restart question defaults to Yes even though the answer here was No.
    QVERIFY(prompt.shown[0].defaultYes);
    QVERIFY(!w->action("Theme2")->isChecked());
    QVERIFY(w->action("Theme1")->isChecked());
    QVERIFY(!w->restartRequested());
    // Yes to the classic look: black text, a restart, the choice stored.
    w->fontBar().textColorBox->setCurrentIndex(9);
    prompt.answers.enqueue(Prompt::Answer::Yes);
    w->action("Theme4")->trigger();
    QVERIFY(w->restartRequested());
    QCOMPARE(w->fontBar().textColorBox->currentIndex(), 0);
    QCOMPARE(part<QTextEdit>(*w, "Editor")->currentCharFormat().foreground().color(), QColor(Qt::black));
    IniFile ini;
    QVERIFY(ini.load(env->individual() + "/Quernal.ini"));
    QCOMPARE(ini.readInteger("Condition", "Theme", -1), 4);
    QCOMPARE(ini.readInteger("Condition", "FontColor", -1), 0);
}

void TstAppearance::scalingToTheScreen_data()
{
    // dpi and ratio in, then screen pixels and Qt units out.
    QTest::addColumn<int>("dpi");
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<int>("panel0");      // Qt units
    QTest::addColumn<int>("panel1");      // Qt units: the least, wider with its text
    QTest::addColumn<int>("splitter");    // Qt units
    QTest::addColumn<int>("imageSize");   // screen pixels: the image-list set
    QTest::addColumn<int>("iconUnits");   // the button bar's icons, Qt units
    // At 96 dpi, panel 0 is 140, the splitter handle 5 and icons 24, as the other rows scale them.
    QTest::newRow("96") << 96 << 1.0 << 140 << 50 << 5 << 24 << 24;
    // 120 × 50 / 96 = 62.5: to the even 62.
    QTest::newRow("120") << 120 << 1.0 << 175 << 62 << 6 << 24 << 24;
    // 144/96 = 1.5: 140 gives 210, 50 gives 75, and the handle 7.5 rounds to 8, as 6.25 rounds to
    // 6 at 120.
    QTest::newRow("144") << 144 << 1.0 << 210 << 75 << 8 << 36 << 36;
    // A 200 % screen: Qt doubles already, so nothing is scaled twice.
    QTest::newRow("200 percent") << 192 << 2.0 << 140 << 50 << 5 << 48 << 24;
}

void TstAppearance::scalingToTheScreen()
{
    QFETCH(int, dpi);
    QFETCH(qreal, ratio);
    QFETCH(int, panel0);
    QFETCH(int, panel1);
    QFETCH(int, splitter);
    QFETCH(int, imageSize);
    QFETCH(int, iconUnits);
    auto w = open();
    w->looks().applyScale(dpi, ratio);
    QCOMPARE(w->looks().CDpi, dpi);
    QCOMPARE(part<QLabel>(*w, "StatusBar1Panel0")->width(), panel0);
    QCOMPARE(part<QLabel>(*w, "StatusBar1Panel1")->minimumWidth(), panel1);
    QCOMPARE(part<QSplitter>(*w, "Splitter1")->handleWidth(), splitter);
    QCOMPARE(w->looks().ImageListSize, imageSize);
    QCOMPARE(part<QToolBar>(*w, "ButtonBar")->iconSize(), QSize(iconUnits, iconUnits));
    // dpi/96/ratio: 144 gives 1.5, and 192 at ratio 2 gives 1.0.
    QCOMPARE(w->bulkMail().view()->scale, dpi / 96.0 / ratio);
}

void TstAppearance::progressTextsFitTheirPanels_data()
{
    QTest::addColumn<int>("panel");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shot");   // saved as cancel-<shot>.png when screenshots are asked for
    // Panel 1 holds the index and text work, panel 2 sending. An empty shot means no screenshot
    // for that row.
    QTest::newRow("index") << 1 << "本文索引を作成中です 999999/1000000" << "index-progress";
    QTest::newRow("texts") << 1 << "添付ファイル等の検索用テキストを作成中です 999999/1000000" << "texts-progress";
    QTest::newRow("index stopped") << 1 << "本文索引の作成を中止しました" << "";
    QTest::newRow("sending") << 2 << "メール送信中(9999/10000) TO:山田 太郎" << "";
    QTest::newRow("sending stopped") << 2 << "メール送信中止 (9999 件送信しました、全 10000 件)" << "";
}

// At 960×720 every long task's progress shows whole, beside the caret
// position and the other panel's text.
void TstAppearance::progressTextsFitTheirPanels()
{
    QFETCH(int, panel);
    QFETCH(QString, text);
    QFETCH(QString, shot);
    auto w = open();
    w->resize(960, 720);
    QTRY_COMPARE(w->size(), QSize(960, 720));
    MessagePresentation &status = w->session().presentation();
    // Panel 0 gets the widest caret position it normally shows.
    status.setStatusText(0, "Line: 999 Col: 999");
    // The other panel busy too: both kinds of work can run at once.
    status.setStatusText(panel == 1 ? 2 : 1, panel == 1 ? "メール送信中(9999/10000) TO:山田 太郎"
                                                         : "本文索引を作成中です 999999/1000000");
    status.setStatusText(panel, text);
    for (int i : {0, 1, 2}) {
        auto *label = part<QLabel>(*w, QString("StatusBar1Panel%1").arg(i).toLatin1().constData());
        const QString shown = label->text();
        // QTRY because the labels settle only after the event loop has laid them out. The text
        // must fit inside the contents rectangle, not just the label.
        QTRY_VERIFY2(QFontMetrics(label->font()).horizontalAdvance(shown) <= label->contentsRect().width(),
                     qPrintable(QString("panel %1: %2 needs %3, has %4")
                                    .arg(i)
                                    .arg(shown)
                                    .arg(QFontMetrics(label->font()).horizontalAdvance(shown))
                                    .arg(label->contentsRect().width())));
    }
    // Long texts in the other panels must not widen panel 0.
    QCOMPARE(part<QLabel>(*w, "StatusBar1Panel0")->width(), 140);
    const QString dir = qEnvironmentVariable("QUERNAL_SCREENSHOTS");
    if (!dir.isEmpty() && !shot.isEmpty()) {
        QDir().mkpath(dir);
        // Named cancel-<shot>.png, as the data function says.
        QVERIFY(w->grab().save(QString("%1/cancel-%2.png").arg(dir, shot)));
    }
}

void TstAppearance::buttonBarIcons()
{
    auto w = open();
    QCOMPARE(part<QToolBar>(*w, "ButtonBar")->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    const QList<QAction *> actions = part<QToolBar>(*w, "ButtonBar")->actions();
    QVERIFY(actions.size() >= 7);
    for (QAction *a : actions) {
        const QIcon icon = a->icon();
        QVERIFY2(!icon.isNull(), qPrintable(a->objectName()));
        // 24, 36 and 48 are the image-list sizes the scaling rows expect at 96 dpi, 144 dpi and
        // 200 %.
        for (int size : {24, 36, 48}) {
            QVERIFY2(icon.availableSizes(QIcon::Normal).contains(QSize(size, size)), qPrintable(a->objectName()));
            QVERIFY2(icon.availableSizes(QIcon::Disabled).contains(QSize(size, size)), qPrintable(a->objectName()));
        }
        // The disabled form is its own image, not the normal one.
        QVERIFY(icon.pixmap(24, QIcon::Disabled).toImage() != icon.pixmap(24, QIcon::Normal).toImage());
    }
    for (const char *name : {"DispMsgDat", "DelMsgDat", "ExprtMsgFile", "EditorPrint", "MLSender", "SavetoDisk"})
        QVERIFY2(!w->action(name)->icon().isNull(), name);
    // Connected and not connected show different images.
    const QImage closed = w->action("DBConnect")->icon().pixmap(24).toImage();
    QVERIFY(!closed.isNull());
    // Before any connection, the button shows image 6 of the list.
    QCOMPARE(part<QToolBar>(*w, "ButtonBar")->widgetForAction(w->action("DBConnect"))->property("imageIndex").toInt(), 6);
    const QIcon open = Icons::icon("network-transmit-receive");
    QVERIFY(open.pixmap(24).toImage() != closed);
}

void TstAppearance::zoomingTheHtmlPage()
{
    auto w = open();
    showMessage(*w);
    QVERIFY(w->messagePage().EdgeBrowser);
    // The zoom is reset first so the factors are exact. Three steps in from the attachment page
    // (1.1 each) switch to the HTML page and give 1.331; one step out multiplies by 0.9.
    w->messagePage().EdgeBrowser->setZoomFactor(1.0);
    w->messagePage().messagePages->setCurrentWidget(w->messagePage().firstAttachmentsPage);
    for (int i = 0; i < 3; ++i)
        w->action("Zoom_IncMgn")->trigger();
    QCOMPARE(w->messagePage().messagePages->currentWidget(), w->messagePage().htmlPage);
    QVERIFY(qFuzzyCompare(w->messagePage().EdgeBrowser->zoomFactor(), 1.331));
    w->action("Zoom_DecMgn")->trigger();
    QVERIFY(qFuzzyCompare(w->messagePage().EdgeBrowser->zoomFactor(), 1.331 * 0.9));
}

void TstAppearance::floatingBarsGoBack()
{
    auto w = open();
    // The command to bring the bar back is off while the bar sits in its place.
    QVERIFY(!w->action("ButtonBarShow")->isEnabled());
    // Dragged away from the control bar: the command brings it back.
    w->addToolBar(Qt::LeftToolBarArea, part<QToolBar>(*w, "ButtonBar"));
    // Called directly, as it would be when a drag ends.
    w->looks().ButtonBarEndDock();
    QVERIFY(w->action("ButtonBarShow")->isEnabled());
    w->action("ButtonBarShow")->trigger();
    QCOMPARE(w->toolBarArea(part<QToolBar>(*w, "ButtonBar")), Qt::TopToolBarArea);
    QVERIFY(part<QToolBar>(*w, "ButtonBar")->isVisible());
    QVERIFY(!w->action("ButtonBarShow")->isEnabled());
    // Floating on its own (as after a drag out of the window): docked again, before the font bar.
    w->removeToolBar(part<QToolBar>(*w, "ButtonBar"));
    // Tool flags make the bar a top-level window, which is what a drag out of the window leaves.
    part<QToolBar>(*w, "ButtonBar")->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    part<QToolBar>(*w, "ButtonBar")->show();
    QVERIFY(part<QToolBar>(*w, "ButtonBar")->isFloating());
    w->looks().ButtonBarEndDock();
    QVERIFY(w->action("ButtonBarShow")->isEnabled());
    w->action("ButtonBarShow")->trigger();
    QVERIFY(!part<QToolBar>(*w, "ButtonBar")->isFloating());
    QCOMPARE(part<QToolBar>(*w, "ButtonBar")->parentWidget(), w.get());
    QCOMPARE(w->toolBarArea(part<QToolBar>(*w, "ButtonBar")), Qt::TopToolBarArea);
    QVERIFY(part<QToolBar>(*w, "ButtonBar")->isVisible());
    // "Before the font bar" means to its left, above it, or the font bar starting a new row after
    // a break.
    QVERIFY(part<QToolBar>(*w, "ButtonBar")->x() < part<QToolBar>(*w, "FontBar")->x() || part<QToolBar>(*w, "ButtonBar")->y() < part<QToolBar>(*w, "FontBar")->y() ||
            w->toolBarBreak(part<QToolBar>(*w, "FontBar")));
    QVERIFY(!w->action("ButtonBarShow")->isEnabled());
    // Closed while away: the same.
    part<QToolBar>(*w, "FontBar")->hide();
    QVERIFY(w->action("FontBarShow")->isEnabled());
    w->action("FontBarShow")->trigger();
    QVERIFY(part<QToolBar>(*w, "FontBar")->isVisible() && !w->action("FontBarShow")->isEnabled());
}

void TstAppearance::colourBoxHoldsStandardAndExtendedColours()
{
    auto w = open();
    QStringList names;
    for (int i = 0; i < w->fontBar().textColorBox->count(); ++i)
        names << w->fontBar().textColorBox->itemText(i);
    // Sixteen standard colours, then four extended ones.
    QCOMPARE(names, (QStringList{"Black", "Maroon", "Green", "Olive", "Navy", "Purple", "Teal", "Gray", "Silver", "Red",
                                 "Lime", "Yellow", "Blue", "Fuchsia", "Aqua", "White", "MoneyGreen", "SkyBlue",
                                 "Cream", "MedGray"}));
    QCOMPARE(w->fontBar().textColorBox->itemData(0).value<QColor>(), QColor(Qt::black));
    // The four extended colours have no Qt::GlobalColor, so their exact RGB values are checked.
    QCOMPARE(w->fontBar().textColorBox->itemData(16).value<QColor>(), QColor(192, 220, 192));
    QCOMPARE(w->fontBar().textColorBox->itemData(17).value<QColor>(), QColor(166, 202, 240));
    QCOMPARE(w->fontBar().textColorBox->itemData(18).value<QColor>(), QColor(255, 251, 240));
    QCOMPARE(w->fontBar().textColorBox->itemData(19).value<QColor>(), QColor(160, 160, 164));
}

void TstAppearance::sizeBoxRefusesNonNumbers()
{
    auto w = open();
    part<QTextEdit>(*w, "Editor")->setPlainText("abc");
    const qreal before = part<QTextEdit>(*w, "Editor")->document()->defaultFont().pointSizeF();
    // Zero, letters and a negative number each give exactly one prompt and leave the editor's size
    // alone.
    for (const char *text : {"0", "abc", "-3"}) {
        prompt.shown.clear();
        w->fontBar().JvComboFntSize->setEditText(text);
        w->fontBar().JvComboFntSizeChange();
        QCOMPARE(prompt.shown.size(), 1);
        QCOMPARE(part<QTextEdit>(*w, "Editor")->document()->defaultFont().pointSizeF(), before);
    }
    prompt.shown.clear();
    w->fontBar().JvComboFntSize->setEditText("5000");
    w->fontBar().JvComboFntSizeChange();
    QVERIFY(prompt.shown.isEmpty());
    // A large size is accepted without a prompt but capped at 1638 points.
    QCOMPARE(part<QTextEdit>(*w, "Editor")->document()->defaultFont().pointSizeF(), 1638.0);
}

void TstAppearance::narrowPanels()
{
    auto w = open();
    w->action("MLSender")->trigger();
    TMailSenderView &m = *w->bulkMail().view();
    // Scale is fixed at 1 so the widths below are Qt units whatever the test screen is.
    m.scale = 1.0;
    // Widths in Qt units at 96 dpi.
    struct Step
    {
        int width;
        bool load, save, clear;
    } steps[] = {{130, false, false, false}, {150, false, false, false}, {200, false, false, true},
                 {170, false, false, true}, {230, false, true, true}, {300, true, true, true}};
    for (const Step &s : steps) {
        m.senderFieldsPanel->setFixedWidth(s.width);   // below what its layout asks for, as a narrow page gives
        m.sendPageResized();
        QCOMPARE(m.loadBodyButton->isVisibleTo(m.senderFieldsPanel), s.load);
        QCOMPARE(m.saveBodyButton->isVisibleTo(m.senderFieldsPanel), s.save);
        QCOMPARE(m.clearBodyButton->isVisibleTo(m.senderFieldsPanel), s.clear);
    }
    QCOMPARE(m.senderFieldsPanel->height(), 98);
    m.scale = 1.5;
    m.sendPageResized();
    // 98 × 1.5 = 147: the panel's height follows the scale.
    QCOMPARE(m.senderFieldsPanel->height(), 147);
    m.scale = 1.0;
    m.attachmentHeader->setFixedWidth(150);
    m.attachmentHeaderResized();
    // At 150 the add button gives way first and delete stays; at 190 add returns.
    QVERIFY(!m.addAttachmentsButton->isVisibleTo(m.attachmentHeader) && m.deleteAttachmentButton->isVisibleTo(m.attachmentHeader));
    m.attachmentHeader->setFixedWidth(190);
    m.attachmentHeaderResized();
    QVERIFY(m.addAttachmentsButton->isVisibleTo(m.attachmentHeader));
    m.addressListHeader->setFixedWidth(420);
    m.addressHeaderResized();
    // At 420 the list's load, save and clear buttons stay, and the row-editing buttons are hidden.
    for (auto [b, shown] : {std::pair{m.deleteAddressButton, false}, std::pair{m.moveUpButton, false}, std::pair{m.moveDownButton, false},
                            std::pair{m.loadListButton, true}, std::pair{m.saveListButton, true}, std::pair{m.clearAddressesButton, true}})
        QCOMPARE(b->isVisibleTo(m.addressListHeader), shown);
}

void TstAppearance::everyWindowReadableInEveryTheme()
{
    for (int theme = 0; theme < 5; ++theme) {
        // The theme is taken from the stored settings when a window opens, so each theme gets a
        // new window.
        storeTheme(theme);
        auto w = open();
        QCOMPARE(Themes::applied(), theme);
        showMessage(*w);
        QStringList bad = poorlyReadable(w.get());
        w->action("MLSender")->trigger();
        bad += poorlyReadable(w->bulkMail().view());
        w->action("DBBackup")->trigger();
        bad += poorlyReadable(w->backup().view()->BackupPage);
        // The other windows are built on their own while this theme is applied.
        TDBSelectFrm search(env->individual(), 0, 96);
        bad += poorlyReadable(&search);
        TDBListFrm list;
        bad += poorlyReadable(&list);
        TAboutBox about(w.get(), w->aboutTies());
        bad += poorlyReadable(&about);
        QString host, file = "/srv/QUERNAL.FDB";
        // The dialog takes pointers to the host and file strings it edits, so they are locals that
        // outlive it.
        DBSetContext ctx;
        ctx.host = &host;
        ctx.file = &file;
        ctx.styleNum = theme;
        TDBSetFrm settings(ctx);
        bad += poorlyReadable(&settings);
        // The fifth palette pair can repeat a line; each problem is reported once.
        bad.removeDuplicates();
        QVERIFY2(bad.isEmpty(), qPrintable(QString("theme %1: %2").arg(theme).arg(bad.join(", "))));
        w->close();
    }
}

void TstAppearance::screenshots()
{
    const QString dir = qEnvironmentVariable("QUERNAL_SCREENSHOTS");
    if (dir.isEmpty())
        QSKIP("QUERNAL_SCREENSHOTS names no folder (tools/screenshots.sh sets it)");
    QDir().mkpath(dir);
    // Only the system look and theme 2 are photographed.
    for (int theme : {0, 2}) {
        storeTheme(theme);
        auto w = open();
        showMessage(*w);
        w->messagePage().messagePages->setCurrentWidget(w->messagePage().firstAttachmentsPage);
        // Gives the HTML page and the attachment list time to render before the grab.
        QTest::qWait(1500);
        const QString file = QString("%1/theme%2.png").arg(dir).arg(theme);
        QVERIFY(w->grab().save(file));
        qInfo("%s", qPrintable(file));
        w->close();
    }
}

int main(int argc, char **argv)
{
    PrepareWebEngine();
    QApplication app(argc, argv);
    TstAppearance t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_appearance.moc"
