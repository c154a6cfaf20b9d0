// The font bar: font, size and colour of the text being edited, in the
// message editor or, while the bulk-mail view is on, in its body.
#include "TFrmQuernal.h"

#include "Prompt.h"
#include "TMailSenderView.h"

#include <QAction>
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

void TFrmQuernal::wireFontBar()
{
    connect(JvComboFnt, &QComboBox::activated, this, [this] { JvComboFntChange(); });
    connect(JvComboFntSize, &QComboBox::activated, this, [this] { JvComboFntSizeChange(); });
    connect(JvComboFntSize->lineEdit(), &QLineEdit::returnPressed, this, [this] { JvComboFntSizeChange(); });
    connect(ColorBox1, &QComboBox::activated, this, [this] { ColorBox1Change(); });
    for (QTextEdit *e : {Editor, MailSender->MEditor}) {
        connect(e, &QTextEdit::selectionChanged, this, [this, e] { EditorSelectionChange(e); });
        connect(e, &QTextEdit::cursorPositionChanged, this, [this, e] { EditorSelectionChange(e); });
    }
    connect(Editor, &QTextEdit::textChanged, this, [this] { setStatusText(1, QString()); });
}

std::optional<int> TFrmQuernal::fontBarSize()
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

QColor TFrmQuernal::CrrntColor() const
{
    return ColorBox1->currentData().value<QColor>();
}

void TFrmQuernal::applyToCurrentTextAttributes(QTextEdit *editor, const QTextCharFormat &format)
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

void TFrmQuernal::applyToBody(const QTextCharFormat &format)
{
    QTextEdit *m = MailSender->MEditor;
    m->mergeCurrentCharFormat(format);
    QFont f = m->document()->defaultFont();
    if (format.hasProperty(QTextFormat::FontFamilies))
        f.setFamilies(format.fontFamilies().toStringList());
    if (format.hasProperty(QTextFormat::FontPointSize))
        f.setPointSizeF(format.fontPointSize());
    m->document()->setDefaultFont(f);
    m->setFocus();
}

void TFrmQuernal::JvComboFntChange()
{
    QTextCharFormat fmt;
    fmt.setFontFamilies(QStringList{JvComboFnt->currentFont().family()});
    if (bulkMailOn()) {
        if (const auto size = fontBarSize()) {
            FontDialog1Font.setPointSize(*size);
            FontDialog1Font.setFamily(JvComboFnt->currentFont().family());
            applyToBody(fmt);
        }
        return;
    }
    if (FUpdating)
        return;
    applyToCurrentTextAttributes(Editor, fmt);
    Editor->setFocus();
}

void TFrmQuernal::JvComboFntSizeChange()
{
    const auto size = fontBarSize();
    if (!size)
        return;
    QTextCharFormat fmt;
    fmt.setFontPointSize(*size);
    if (bulkMailOn()) {
        FontDialog1Font.setPointSize(*size);
        applyToBody(fmt);
        return;
    }
    if (FUpdating)
        return;
    applyToCurrentTextAttributes(Editor, fmt);
    Editor->setFocus();
}

void TFrmQuernal::ColorBox1Change()
{
    QTextCharFormat fmt;
    fmt.setForeground(CrrntColor());
    if (bulkMailOn()) {
        if (const auto size = fontBarSize())
            FontDialog1Font.setPointSize(*size);
        FontDialog1Color = CrrntColor();
        applyToBody(fmt);
        return;
    }
    if (FUpdating)
        return;
    applyToCurrentTextAttributes(Editor, fmt);
    Editor->setFocus();
}

void TFrmQuernal::EditorSelectionChange(QTextEdit *editor)
{
    FUpdating = true;
    const QTextCharFormat fmt = editor->currentCharFormat();
    const QFont f = fmt.font();
    if (f.pointSize() > 0)
        JvComboFntSize->setCurrentText(QString::number(f.pointSize()));
    if (!f.family().isEmpty())
        JvComboFnt->setCurrentFont(f);
    showCaretPosition();
    FUpdating = false;
}

void TFrmQuernal::showCaretPosition()
{
    QTextEdit *e = bulkMailOn() ? MailSender->MEditor : Editor;
    if (!EditorEnterOn || e->document()->isEmpty())
        return;
    const QTextCursor c = e->textCursor();
    const int start = c.selectionStart();
    const QTextBlock b = e->document()->findBlock(start);
    const int line = b.blockNumber() + 1;
    const int col = start - b.position() + 1;
    setStatusText(0, QString::asprintf("Line: %3d Col: %3d", line, col));
}

void TFrmQuernal::EditorEnter()
{
    EditorEnterOn = true;
}

void TFrmQuernal::EditorExit(QTextEdit *editor)
{
    EditorEnterOn = false;
    if (editor != MailSender->MEditor)
        return;
    // Leaving the body: its selection and default colour go back to the bar's colour.
    QTextCharFormat fmt;
    fmt.setForeground(CrrntColor());
    QTextCursor c = editor->textCursor();
    if (c.hasSelection())
        c.mergeCharFormat(fmt);
    editor->mergeCurrentCharFormat(fmt);
}
