#include "render/OverlayView.h"

namespace sk {

OverlayView::OverlayView() : root_(Layer::make()) {}

bool OverlayView::update(const Inputs&, double width) {
    scale_ = width / 1920.0;
    return false;
}

void OverlayView::paint(QPainter&) const {}

} // namespace sk
