/*
 * Blurs an image by running a box average along the rows into a second image and back along the
 * columns, three times over. boxLine serves both directions, as only the step between neighbouring
 * pixels differs: 4 bytes along a row, a whole scan line down a column.
 */
#include "kit/Blur.h"
#include <algorithm>
#include <cmath>
#include <vector>

namespace sk {

namespace {

// One horizontal box pass of half-width r over `n` pixels of 4 channels with stride `step`.
void boxLine(const uint8_t* src, uint8_t* dst, int n, int step, int r)
{
    const int window = 2 * r + 1;
    int sum[4] = {0, 0, 0, 0};
    auto at = [&](int i) { return src + static_cast<ptrdiff_t>(std::clamp(i, 0, n - 1)) * step; };
    for (int i = -r; i <= r; ++i)
        for (int c = 0; c < 4; ++c) sum[c] += at(i)[c];
    for (int i = 0; i < n; ++i) {
        uint8_t* out = dst + static_cast<ptrdiff_t>(i) * step;
        // Adding half the window rounds to the nearest: a sum of 20 over 7 pixels gives 23 / 7 =
        // 3.
        for (int c = 0; c < 4; ++c) out[c] = static_cast<uint8_t>((sum[c] + window / 2) / window);
        const uint8_t* add = at(i + r + 1);
        // This pixel may already have its output written, so src and dst must be different
        // buffers.
        const uint8_t* sub = at(i - r);
        for (int c = 0; c < 4; ++c) sum[c] += add[c] - sub[c];
    }
}

} // namespace

QImage blurred(const QImage& image, double radius)
{
    QImage img = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (img.isNull() || !(radius > 0)) return img;
    // Three box passes of width w approximate a Gaussian with sigma² = 3 (w² − 1) / 12.
    const double sigma = radius / 2.0;
    // Solved for w = 2r + 1: radius 6 gives sigma 3, w = √37 ≈ 6.08 and r = 2.54, rounded to 3.
    const int r = std::max(1, static_cast<int>(std::lround((std::sqrt(4.0 * sigma * sigma + 1.0) - 1.0) / 2.0)));
    const int w = img.width(), h = img.height();
    QImage tmp(img.size(), img.format());
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < h; ++y) boxLine(img.constScanLine(y), tmp.scanLine(y), w, 4, r);
        const qsizetype stride = tmp.bytesPerLine();
        for (int x = 0; x < w; ++x)
            boxLine(tmp.constBits() + x * 4, img.bits() + x * 4, h, static_cast<int>(stride), r);
    }
    return img;
}

} // namespace sk
