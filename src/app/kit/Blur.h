#pragma once
#include <QImage>

namespace sk {

// A Gaussian-like blur (three box passes) of an image, at the image's own pixel size. Edges
// repeat their outermost pixels; the result is ARGB32 premultiplied.
QImage blurred(const QImage& image, double radius);

} // namespace sk
