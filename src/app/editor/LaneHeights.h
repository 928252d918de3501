#pragma once

namespace sk {

class Edit;

// The heights of the timeline's three bands, in points, which the Edit stage needs to size the
// timeline band before the timeline itself is drawn. `scale` is the stored "uiScale" (0, never
// set, counts as 1).
namespace lanes {

double effectiveScale(double scale);
// The ruler (30) and the shot lane (38 × scale) together.
double shotBandHeight(double scale);
// 20 when folded; else 24 × scale per graphics row (1 to 5 rows) + 6.
double graphicsHeight(double scale, bool open, int graphicRows);
// 38 × scale per person when open (no people counts as one); 50 × scale for the folded lane.
double voicesHeight(double scale, bool open, int people);
// The three bands together.
double stackHeight(double scale, bool graphicsOpen, int graphicRows, bool voicesOpen, int people);
// The row count the graphics lane shows for an edit: its graphics rows, at most five, at least 1.
int graphicRowCount(const Edit& edit);

} // namespace lanes
} // namespace sk
