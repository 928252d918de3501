#pragma once
#include <QColor>
#include <QFont>

class QLabel;
class QWidget;

namespace sk::kit {

// Sizes of the shared controls are authored in points at an interface scale of 1 and follow
// the "uiScale" setting, read each time a control lays itself out (0, never set, counts as 1).
double uiScale();
// `points` at the current interface scale.
double scaled(double points);
int scaledInt(double points);

// The system font at `points` (scaled), in a weight; `mono` picks the fixed-pitch family.
QFont font(double points, QFont::Weight weight = QFont::Normal, bool mono = false);

// The label colours of an appearance: the primary ink (white or black) at an opacity, and the
// secondary and tertiary styles used for captions and hints.
QColor primary(bool dark, double alpha = 1.0);
QColor secondary(bool dark);
QColor tertiary(bool dark);
// The same for the appearance of a widget.
QColor primary(const QWidget* w, double alpha = 1.0);
QColor secondary(const QWidget* w);
QColor tertiary(const QWidget* w);

// A colour at an opacity (multiplied into its own).
QColor withAlpha(QColor c, double alpha);

// Gives a label's text a colour of its own (its palette's window text).
void setInk(QLabel* label, const QColor& colour);
// A label of `text` in a font and a colour.
QLabel* inkLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent);

} // namespace sk::kit
