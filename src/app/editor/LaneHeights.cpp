/*
 * Works out band heights in points. The scaled parts go through effectiveScale, so a zero,
 * negative or non-finite stored scale lays out as 1 and cannot collapse a band.
 */
#include "editor/LaneHeights.h"

#include "project/Edit.h"

#include <algorithm>
#include <cmath>

namespace sk::lanes {

double effectiveScale(double scale) {
    return (std::isfinite(scale) && scale > 0) ? scale : 1.0;
}

double shotBandHeight(double scale) { return 38 * effectiveScale(scale) + 30; }

// A folded lane ignores the scale. Seven rows at scale 1.5 clamp to five: 24 × 1.5 × 5 + 6 = 186.
double graphicsHeight(double scale, bool open, int graphicRows) {
    if (!open) return 20;
    return 24 * effectiveScale(scale) * std::clamp(graphicRows, 1, 5) + 6;
}

double voicesHeight(double scale, bool open, int people) {
    const double s = effectiveScale(scale);
    return open ? 38 * s * std::max(1, people) : 50 * s;
}

double stackHeight(double scale, bool graphicsOpen, int graphicRows, bool voicesOpen, int people) {
    return shotBandHeight(scale) + graphicsHeight(scale, graphicsOpen, graphicRows) +
           voicesHeight(scale, voicesOpen, people);
}

int graphicRowCount(const Edit& edit) { return std::clamp(edit.graphicRows(5).count, 1, 5); }

} // namespace sk::lanes
