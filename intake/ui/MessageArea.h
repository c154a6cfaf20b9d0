#pragma once
#include <QWidget>

class QGridLayout;
class QLabel;
class QTextEdit;

// The window's upper panel: the message editor in front and the drop hint
// behind it, which shows only while a drag hides the editor. Messages are
// dropped on the panel, never into the text; the bulk-mail and backup views
// take the editor's place in the same grid.
// Owns its widgets; the GUI thread; cannot fail.
class MessageArea : public QWidget
{
    Q_OBJECT
public:
    explicit MessageArea(QWidget *parent = nullptr);

    QTextEdit *editor() const { return m_editor; }
    QGridLayout *grid() const { return m_grid; }

private:
    QGridLayout *m_grid;
    QLabel *m_dropHint;   // Label9
    QTextEdit *m_editor;
};
