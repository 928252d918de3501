#include "util/Clock.h"
#include <cmath>

namespace sk {

QString clock(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    // Whole seconds; anything beyond ~68 years is clamped rather than overflowing.
    const double capped = std::min(std::floor(seconds), 2.0e9);
    const long long s = static_cast<long long>(capped);
    if (s < 3600)
        return QString::asprintf("%lld:%02lld", s / 60, s % 60);
    return QString::asprintf("%lld:%02lld:%02lld", s / 3600, (s / 60) % 60, s % 60);
}

} // namespace sk
