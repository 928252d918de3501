#pragma once
#include "render/NameTitles.h"
#include "render/Renderer.h"

#include <QImage>
#include <QString>

namespace sk::test {

// Compares an image with the reference PNG `name` in tests/render/golden. A missing reference is
// written when SK_UPDATE_GOLDEN is set. On a mismatch the rendered image and a diff image are
// written to the build folder; the result explains what differed.
::testing::AssertionResult matchesGolden(const QImage& img, const QString& name);

// The colour of one pixel, unpremultiplied.
QColor pixel(const QImage& img, int x, int y);

// A name title at local time `lt` of a 5 s title, cropped to its box with a 40-point margin, at
// half size over a dark grey; `size` fixes the picture's size instead.
QImage snapshot(const LTTitle& t, double lt, QSize size = {});

} // namespace sk::test
