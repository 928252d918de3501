#pragma once
#include "render/Layer.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QSize>
#include <QString>

namespace sk {

// Text from a project is cut to this many characters before it is laid out or drawn.
inline constexpr int kMaxTextLength = 4000;

// Paints a posed tree (see `pose`) with the painter, antialiased. `scale` maps layer points onto
// the painter's coordinates: the canvas passes its width ÷ 1920, the export 1. Offscreen buffers
// (group opacity, masks, shadows, rounded clipping) never exceed the painter's device, so a
// huge layer costs no more memory than the picture it is drawn into. Separate trees may be
// rendered on separate threads at once.
void render(const Layer& posed, QPainter& painter, double scale = 1);
// The same for a tree with animations, posed at time t while it is drawn: the result equals
// rendering `pose(tree, t)`, but subtrees invisible at t are never copied or visited, so a
// whole programme's overlay tree costs only what shows at t.
void render(const Layer& tree, QPainter& painter, double scale, double t);

// The rectangle that rendering a posed `tree` with `scale` may touch, in the painter's units: its
// layers, contents, shapes and shadows, with masks applied. Empty when nothing shows. Lets a
// caller draw a tree into a picture no bigger than the tree.
QRectF renderedRect(const Layer& posed, double scale = 1);

// Poses `tree` at time t and renders it into a new transparent image of `size` pixels.
QImage renderImage(const LayerPtr& tree, double t, QSize size, double scale = 1);

// The width of a single line of text in layer points, as the renderer lays it out.
double textWidth(const QString& text, const QFont& font);
// For every position 0…n of a single line of text (n = its length, cut as drawn), the width of
// the text before it, measured in one pass.
QList<double> prefixWidths(const QString& text, const QFont& font);
// Ascent plus descent of a font in layer points.
double lineHeight(const QFont& font);

} // namespace sk
