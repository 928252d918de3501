#pragma once
#include <QFont>
#include <algorithm>
#include <cmath>

namespace sk::timeline {

// A font of a pixel size (at least one pixel) and weight, for the timeline's painted texts.
inline QFont pixelFont(double px, QFont::Weight weight)
{
    QFont f;
    f.setPixelSize(std::max(1, int(std::lround(px))));
    f.setWeight(weight);
    return f;
}

} // namespace sk::timeline
