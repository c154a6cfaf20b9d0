// The font bar: font, size and colour of the text being edited, in the
// message editor or, while the bulk-mail view is on, in its body.
#include "TFontBar.h"

#include <QEvent>

#include "Prompt.h"

#include <QComboBox>
#include <QFontComboBox>
#include <QLineEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

namespace {

// The largest size the rich edit control of the Windows program takes.
constexpr int kMaxPointSize = 1638;

} // namespace

TFontBar::TFontBar(QWidget *parent) : QToolBar(parent)
{
    setObjectName(QStringLiteral("FontBar"));
    JvComboFnt = new QFontComboBox(this);
    JvComboFnt->setObjectName(QStringLiteral("JvComboFnt"));
    JvComboFntSize = new QComboBox(this);
    JvComboFntSize->setObjectName(QStringLiteral("JvComboFntSize"));
    JvComboFntSize->setEditable(true);
    // These are the listed sizes; a typed value is also accepted, and fontBarSize caps it at 1638.
    JvComboFntSize->addItems({"8", "9", "10", "11", "12", "14", "16", "18", "20", "22", "24", "26", "28", "36",
                              "48", "72"});
    textColorBox = new QComboBox(this);
    textColorBox->setObjectName(QStringLiteral("ColorBox1"));
    // Each colour is stored as its item's data, which CrrntColor reads back and loadEditorFont
    // compares against; index 0, black, is the entry that is stored as 0.
    for (const auto &[name, color] : std::initializer_list<std::pair<const char *, QColor>>{
             {"Black", Qt::black}, {"Maroon", QColor(128, 0, 0)}, {"Green", QColor(0, 128, 0)},
             {"Olive", QColor(128, 128, 0)}, {"Navy", QColor(0, 0, 128)}, {"Purple", QColor(128, 0, 128)},
             {"Teal", QColor(0, 128, 128)}, {"Gray", QColor(128, 128, 128)}, {"Silver", QColor(192, 192, 192)},
             {"Red", Qt::red}, {"Lime", Qt::green}, {"Yellow", Qt::yellow}, {"Blue", Qt::blue},
             {"Fuchsia", Qt::magenta}, {"Aqua", Qt::cyan}, {"White", Qt::white},
             // The extended colours after the standard ones, named as the colour box of the original names them.
             {"MoneyGreen", QColor(192, 220, 192)}, {"SkyBlue", QColor(166, 202, 240)},
             {"Cream", QColor(255, 251, 240)}, {"MedGray", QColor(160, 160, 164)}}) {
        QPixmap swatch(12, 12);
        swatch.fill(color);
        textColorBox->addItem(QIcon(swatch), QString::fromLatin1(name), color);
    }
    addWidget(JvComboFnt);
    addWidget(JvComboFntSize);
    addWidget(textColorBox)->setObjectName(QStringLiteral("ColorBox1Action"));
    // activated fires on user choices, not on setCurrentFont or setCurrentIndex from code, so
    // syncing the bar from an editor does not reapply formats.
    connect(JvComboFnt, &QComboBox::activated, this, [this] { JvComboFntChange(); });
    connect(JvComboFntSize, &QComboBox::activated, this, [this] { JvComboFntSizeChange(); });
    connect(JvComboFntSize->lineEdit(), &QLineEdit::returnPressed, this, [this] { JvComboFntSizeChange(); });
    connect(textColorBox, &QComboBox::activated, this, [this] { textColorChosen(); });
}

// The handlers use both editors and m_status as they are, so attach must run before either editor
// emits a signal.
void TFontBar::attach(QTextEdit *editor, QTextEdit *body, std::function<bool()> bodyOn,
                      std::function<void(int, const QString &)> status)
{
    m_editor = editor;
    m_body = body;
    m_bodyOn = std::move(bodyOn);
    m_status = std::move(status);
    // Selection and caret moves in either editor resync the bar from that editor's format.
    for (QTextEdit *e : {editor, body}) {
        connect(e, &QTextEdit::selectionChanged, this, [this, e] { EditorSelectionChange(e); });
        connect(e, &QTextEdit::cursorPositionChanged, this, [this, e] { EditorSelectionChange(e); });
    }
    // Any change in the message editor clears status panel 1.
    connect(editor, &QTextEdit::textChanged, this, [this] { m_status(1, QString()); });
    // The bar watches both editors' focus events, which tell it when to report the caret and when
    // the body is left.
    editor->installEventFilter(this);
    body->installEventFilter(this);
}

bool TFontBar::eventFilter(QObject *watched, QEvent *e)
{
    // The bar shows the attributes of the editor that has the focus.
    if (watched == m_editor || watched == m_body) {
        if (e->type() == QEvent::FocusIn)
            EditorEnter();
        else if (e->type() == QEvent::FocusOut)
            EditorExit(static_cast<QTextEdit *>(watched));
    }
    // Events are not consumed here; they pass on to the base filter.
    return QToolBar::eventFilter(watched, e);
}

namespace {

// The settings keep colours as 0x00BBGGRR, with red in the low byte: 0x0000FF is red (255,0,0) and
// 0x800000 is navy (0,0,128).
QColor fromStoredColor(int c)
{
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

// This is the inverse of fromStoredColor with alpha dropped, so red (255,0,0) gives 0x0000FF.
int toStoredColor(const QColor &c)
{
    return c.red() | (c.green() << 8) | (c.blue() << 16);
}

} // namespace

void TFontBar::loadEditorFont(const QString &name, int size, int storedColor)
{
    QFont f(name);
    if (size > 0)
        f.setPointSize(size);
    // The default font covers text typed into an empty document, and the current char format
    // applies the font at the caret.
    m_editor->document()->setDefaultFont(f);
    QTextCharFormat fmt;
    fmt.setFont(f);
    // The first colour (black, stored as 0) is the theme's own text colour,
    // so a dark theme shows the text light.
    if (storedColor != 0)
        fmt.setForeground(fromStoredColor(storedColor));
    m_editor->setCurrentCharFormat(fmt);
    JvComboFnt->setCurrentFont(f);
    // A size missing from the list, such as 13, selects the first entry, 8.
    const int sizeIdx = JvComboFntSize->findText(QString::number(size));
    JvComboFntSize->setCurrentIndex(sizeIdx < 0 ? 0 : sizeIdx);
    // The last matching entry wins; a stored colour that matches no entry leaves black, index 0,
    // selected.
    int colorIdx = 0;
    for (int i = 0; i < textColorBox->count(); ++i)
        if (textColorBox->itemData(i).value<QColor>() == fromStoredColor(storedColor))
            colorIdx = i;
    textColorBox->setCurrentIndex(colorIdx);
}

void TFontBar::saveEditorFont(QString &name, int &size, int &storedColor) const
{
    // The name and the size are overwritten only when the caret format has them, so the caller's
    // values otherwise stay as they were.
    const QTextCharFormat fmt = m_editor->currentCharFormat();
    const QFont f = fmt.font();
    if (!f.family().isEmpty())
        name = f.family();
    if (f.pointSize() > 0)
        size = f.pointSize();
    // The colour box's first entry (black) is stored as 0 whatever the editor holds.
    storedColor = textColorBox->currentIndex() == 0 ? 0 : toStoredColor(fmt.foreground().color());
}

// Each box takes the focus in turn, the colour box only while it is shown, and the focus stays on
// the last one.
void TFontBar::passFocus()
{
    JvComboFnt->setFocus();
    JvComboFntSize->setFocus();
    if (textColorBox->isVisible())
        textColorBox->setFocus();
}

// The text is trimmed first. An empty or non-numeric text, or a value of 0 or less, shows an error
// and gives nullopt; 2000 gives 1638.
std::optional<int> TFontBar::fontBarSize()
{
    bool ok = false;
    const QString text = JvComboFntSize->currentText().trimmed();
    const int size = text.toInt(&ok);
    if (!ok || size <= 0) {
        Prompt::current().message(QStringLiteral("'%1' は有効な整数値ではありません").arg(text), Prompt::Kind::Error);
        return std::nullopt;
    }
    return qMin(size, kMaxPointSize);
}

QColor TFontBar::CrrntColor() const
{
    return textColorBox->currentData().value<QColor>();
}

// With a selection, only the selected text changes. Without one, the whole document is
// reformatted, and the format is also merged into the caret format and the default font, so later
// typing matches. For example, a size-14 format sets every character and the default font to 14
// points.
void TFontBar::applyToCurrentTextAttributes(QTextEdit *editor, const QTextCharFormat &format)
{
    QTextCursor c = editor->textCursor();
    if (c.hasSelection()) {
        c.mergeCharFormat(format);
        return;
    }
    // No selection: the editor's default attributes, which the shown text carries.
    QTextCursor all(editor->document());
    all.select(QTextCursor::Document);
    all.mergeCharFormat(format);
    editor->mergeCurrentCharFormat(format);
    QFont f = editor->document()->defaultFont();
    if (format.hasProperty(QTextFormat::FontFamilies))
        f.setFamilies(format.fontFamilies().toStringList());
    if (format.hasProperty(QTextFormat::FontPointSize))
        f.setPointSizeF(format.fontPointSize());
    editor->document()->setDefaultFont(f);
}

// The body's existing text is left as it is: only the caret format and the default font change,
// and then the body takes the focus back from the bar.
void TFontBar::applyToBody(const QTextCharFormat &format)
{
    QTextEdit *m = m_body;
    m->mergeCurrentCharFormat(format);
    QFont f = m->document()->defaultFont();
    if (format.hasProperty(QTextFormat::FontFamilies))
        f.setFamilies(format.fontFamilies().toStringList());
    if (format.hasProperty(QTextFormat::FontPointSize))
        f.setPointSizeF(format.fontPointSize());
    m->document()->setDefaultFont(f);
    m->setFocus();
}

void TFontBar::JvComboFntChange()
{
    QTextCharFormat fmt;
    fmt.setFontFamilies(QStringList{JvComboFnt->currentFont().family()});
    // For the body, a font change also needs a valid size box; with an invalid one nothing is
    // applied. bodyFont records both the family and the size.
    if (bodyOn()) {
        if (const auto size = fontBarSize()) {
            bodyFont.setPointSize(*size);
            bodyFont.setFamily(JvComboFnt->currentFont().family());
            applyToBody(fmt);
        }
        return;
    }
    // FUpdating is true while the bar is being resynced from an editor, and a change made during
    // that is not written back.
    if (FUpdating)
        return;
    applyToCurrentTextAttributes(m_editor, fmt);
    m_editor->setFocus();
}

void TFontBar::JvComboFntSizeChange()
{
    const auto size = fontBarSize();
    if (!size)
        return;
    QTextCharFormat fmt;
    fmt.setFontPointSize(*size);
    if (bodyOn()) {
        bodyFont.setPointSize(*size);
        applyToBody(fmt);
        return;
    }
    if (FUpdating)
        return;
    applyToCurrentTextAttributes(m_editor, fmt);
    m_editor->setFocus();
}

void TFontBar::textColorChosen()
{
    QTextCharFormat fmt;
    fmt.setForeground(CrrntColor());
    // For the body, the colour goes into bodyColor and a valid size into bodyFont; with an invalid
    // size the colour is still applied after the error message.
    if (bodyOn()) {
        if (const auto size = fontBarSize())
            bodyFont.setPointSize(*size);
        bodyColor = CrrntColor();
        applyToBody(fmt);
        return;
    }
    if (FUpdating)
        return;
    applyToCurrentTextAttributes(m_editor, fmt);
    m_editor->setFocus();
}

void TFontBar::EditorSelectionChange(QTextEdit *editor)
{
    // This flag keeps the box updates below from being reapplied to the editor.
    FUpdating = true;
    const QTextCharFormat fmt = editor->currentCharFormat();
    const QFont f = fmt.font();
    // A format without a point size, such as a pixel-sized font, leaves the size box as it was.
    if (f.pointSize() > 0)
        JvComboFntSize->setCurrentText(QString::number(f.pointSize()));
    if (!f.family().isEmpty())
        JvComboFnt->setCurrentFont(f);
    showCaretPosition();
    FUpdating = false;
}

void TFontBar::showCaretPosition()
{
    // The editor reported follows bodyOn, not the editor whose selection moved. Nothing is shown
    // while neither editor has the focus or while that editor is empty.
    QTextEdit *e = bodyOn() ? m_body : m_editor;
    if (!EditorEnterOn || e->document()->isEmpty())
        return;
    const QTextCursor c = e->textCursor();
    const int start = c.selectionStart();
    const QTextBlock b = e->document()->findBlock(start);
    // Line and column count from 1: a caret five characters into the third block shows "Line:   3
    // Col:   6".
    const int line = b.blockNumber() + 1;
    const int col = start - b.position() + 1;
    m_status(0, QString::asprintf("Line: %3d Col: %3d", line, col));
}

void TFontBar::EditorEnter()
{
    EditorEnterOn = true;
}

void TFontBar::EditorExit(QTextEdit *editor)
{
    // Focus leaving either editor stops the caret reports; only leaving the body also recolours
    // its text.
    EditorEnterOn = false;
    if (editor != m_body)
        return;
    // Leaving the body: its selection and default colour go back to the bar's colour.
    QTextCharFormat fmt;
    fmt.setForeground(CrrntColor());
    QTextCursor c = editor->textCursor();
    if (c.hasSelection())
        c.mergeCharFormat(fmt);
    // The caret format takes the bar's colour as well, so text typed later in the body uses it.
    editor->mergeCurrentCharFormat(fmt);
}
