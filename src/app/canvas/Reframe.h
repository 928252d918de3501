#pragma once
#include "project/Layouts.h"

#include <QSizeF>
#include <QString>

// The arithmetic of reframing a camera on the canvas: panning by a drag, zooming by a pinch or
// by the reframe bar's steps. Pure functions; the tile and the bar call them.
namespace sk::Reframe {

constexpr double kMinZoom = 1;
constexpr double kMaxZoom = 4;
constexpr double kStep = 1.25;

// A drag of (tx, ty) points on a tile of `box` points, started from framing `f0` of a picture of
// `natural` pixels: the picture follows the pointer, a drag across the whole slack moves the
// position by 1, positions stay in −1 … 1, and an axis with 0.5 points of slack or less keeps
// its position.
Framing pan(const Framing& f0, QSizeF natural, QSizeF box, double tx, double ty);

// A pinch of `magnification` started from `f0`: zoom times it, at most 4 and then at least 1.
Framing pinch(const Framing& f0, double magnification);

// The bar's steps: zoom divided or multiplied by 1.25 within 1 … 4. A stored zoom that is not a
// finite number steps from 1.
Framing zoomOut(const Framing& f);
Framing zoomIn(const Framing& f);

// The zoom as the bar shows it: a whole percentage and " %" ("125 %"); 100 % for a zoom that
// is not a finite number.
QString percent(double z);

} // namespace sk::Reframe
