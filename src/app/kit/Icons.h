#pragma once
#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <QStringList>

class QPainter;

namespace sk::icons {

// The interface names its symbols as the design does ("play.fill", "scissors",
// "rectangle.split.2x1"…). Each name maps once, in one table, onto a glyph of the Material
// Icons font (Debian's fonts-material-design-icons-iconfont), which is drawn tinted with the
// painter. An unknown name, or a machine without the font, draws nothing and never fails.

// The font's code point for a symbol name, or 0 for a name the table lacks.
char32_t codePoint(const QString& symbol);
bool has(const QString& symbol);
// Every symbol name in the table, sorted.
QStringList names();
// Whether the icon font could be loaded.
bool fontAvailable();

// Draws the symbol centred in `rect`, as large as fits, in `tint`.
void paint(QPainter& p, const QRectF& rect, const QString& symbol, const QColor& tint);
// A square picture of `px` logical pixels at the device pixel ratio given; transparent when the
// symbol is unknown.
QPixmap pixmap(const QString& symbol, const QColor& tint, int px, qreal dpr = 1);
// An icon drawn in `tint`, with a dimmed form for the disabled state.
QIcon icon(const QString& symbol, const QColor& tint);

} // namespace sk::icons
