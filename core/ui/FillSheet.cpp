/*
 * Fills a widget with one child through a margin-free layout.
 */
#include "FillSheet.h"

#include <QVBoxLayout>
#include <QWidget>

void FillSheet(QWidget *sheet, QWidget *content)
{
    auto *l = new QVBoxLayout(sheet);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(content);
}
