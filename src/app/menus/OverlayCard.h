#pragma once

class QPainter;
class QWidget;

namespace sk {

// Paints the card of the command overlays over the whole of `w`: the panel colour in a rounded
// rectangle with a fine border. Leaves the painter antialiased.
void paintOverlayCard(QPainter& p, const QWidget* w);

} // namespace sk
