/*
 * Builds the upper panel as a zero-margin grid whose single cell stacks the drop hint under a
 * plain-text editor, with drops taken by the panel itself rather than the editor.
 */
#include "MessageArea.h"

#include <QGridLayout>
#include <QLabel>
#include <QTextEdit>

MessageArea::MessageArea(QWidget *parent)
    : QWidget(parent), m_grid(new QGridLayout(this)), m_dropHint(new QLabel(this)), m_editor(new QTextEdit(this))
{
    setObjectName(QStringLiteral("Panel1"));
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setSpacing(0);
    m_dropHint->setObjectName(QStringLiteral("Label9"));
    m_dropHint->setAlignment(Qt::AlignCenter);
    m_dropHint->setText(QStringLiteral("ここにメッセージ(ファイル)をドロップしてください"));
    m_editor->setObjectName(QStringLiteral("Editor"));
    m_editor->setAcceptRichText(false);
    m_editor->setAcceptDrops(false);
    setAcceptDrops(true);
    m_grid->addWidget(m_dropHint, 0, 0);
    m_grid->addWidget(m_editor, 0, 0);
    // Both widgets sit in cell (0,0); raising the editor keeps it in front of the hint that was
    // added first.
    m_editor->raise();
}
