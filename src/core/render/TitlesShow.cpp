#include "render/TitlesShow.h"

#include <algorithm>
#include <cmath>

namespace sk::Titles {

void show(Layer& layer, double start, double end, double fade)
{
    layer.opacity = 0;
    if (!std::isfinite(start)) start = 0;
    if (!std::isfinite(end)) end = start;
    if (!std::isfinite(fade)) fade = 0;
    const double d = std::max(end - start, 0.01);
    Animation a;
    a.keyPath = "opacity";
    if (fade > 0) {
        const double c = std::min(d / 3, fade) / d;
        a.values = {0.0, 1.0, 1.0, 0.0};
        a.keyTimes = {0, c, 1 - c, 1};
    } else {
        a.values = {1.0, 1.0};
        a.keyTimes = {0, 1};
    }
    a.beginTime = start;
    a.duration = d;
    a.fill = FillMode::Removed;
    a.removedOnCompletion = true;
    layer.addAnimation(a);
}

} // namespace sk::Titles
