#pragma once
class QWidget;

// Gives `content` the whole of `sheet` (a tab page, a panel), edge to edge.
void FillSheet(QWidget *sheet, QWidget *content);
