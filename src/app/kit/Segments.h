#pragma once
class QPushButton;

namespace sk {

// Gives a checkable button the look of one segment of a segmented picker: a faint ground, the
// accent with white text when chosen, rounded only at the picker's two ends.
void styleSegment(QPushButton* b, bool dark, bool first, bool last);

} // namespace sk
