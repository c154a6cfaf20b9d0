#pragma once
#include <QColor>
#include <QFont>
#include <QToolBar>
#include <functional>
#include <optional>

class QComboBox;
class QFontComboBox;
class QTextCharFormat;
class QTextEdit;

// The font bar: font, size and colour of the text being edited, in the
// message editor or, while the bulk-mail view is on, in its body.
class TFontBar : public QToolBar
{
    Q_OBJECT
public:
    explicit TFontBar(QWidget *parent = nullptr);

    // The editors it follows: the message editor, and the bulk-mail body,
    // which it acts on while `bodyOn` says so. `status` shows a status panel's text.
    void attach(QTextEdit *editor, QTextEdit *body, std::function<bool()> bodyOn,
                std::function<void(int panel, const QString &text)> status);

    bool eventFilter(QObject *watched, QEvent *e) override;

    QFontComboBox *JvComboFnt = nullptr;
    QComboBox *JvComboFntSize = nullptr;
    QComboBox *textColorBox = nullptr;  // ColorBox1

    void JvComboFntChange();
    void JvComboFntSizeChange();
    void textColorChosen();  // ColorBox1Change
    void EditorSelectionChange(QTextEdit *editor);
    void EditorEnter();
    void EditorExit(QTextEdit *editor);
    QColor CrrntColor() const;
    bool FUpdating = false;
    bool EditorEnterOn = false;
    QFont bodyFont{QStringLiteral("Meiryo UI"), 9};  // FontDialog1Font: the body's font
    QColor bodyColor;  // FontDialog1Color

    // The editor's font as the settings keep it (colour 0x00BBGGRR, 0 for
    // the theme's own text colour): given to the editor and shown on the bar,
    // and read back for saving.
    void loadEditorFont(const QString &name, int size, int storedColor);
    void saveEditorFont(QString &name, int &size, int &storedColor) const;
    // Passing the focus through the bar makes it show its current values.
    void passFocus();
    static void applyToCurrentTextAttributes(QTextEdit *editor, const QTextCharFormat &format);

private:
    // The size box's number; nullopt (said) when it is not a positive whole number.
    std::optional<int> fontBarSize();
    void applyToBody(const QTextCharFormat &format);
    void showCaretPosition();
    bool bodyOn() const { return m_bodyOn && m_bodyOn(); }

    QTextEdit *m_editor = nullptr;
    QTextEdit *m_body = nullptr;
    std::function<bool()> m_bodyOn;
    std::function<void(int, const QString &)> m_status;
};
