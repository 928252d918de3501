#pragma once
#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace sk {

// The few symbols of the canvas's bar, menus and swap drag, drawn with the painter so they look
// the same everywhere: "minus.magnifyingglass", "plus.magnifyingglass", "arrow.counterclockwise",
// "checkmark", "crop", "arrow.left.arrow.right", "arrow.left.arrow.right.circle",
// "arrow.left.arrow.right.circle.fill", "star". An unknown name draws nothing.
QPixmap canvasSymbol(const QString& name, QColor color, int size, double dpr = 1);
QIcon canvasIcon(const QString& name, QColor color = Qt::white);

} // namespace sk
