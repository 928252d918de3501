#pragma once
#include <QIcon>
#include <QRectF>

class QPainter;

namespace sk {

// The program's mark, drawn in code so that it needs no image file: a violet tile holding a
// skein of yarn whose loose end runs out into a play triangle. The desktop icon
// (data/skeinly.svg) is the same drawing.
void paintLogo(QPainter& p, const QRectF& rect);
QIcon logoIcon();

} // namespace sk
