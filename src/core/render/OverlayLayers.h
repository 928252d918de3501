#pragma once
#include "project/Overlay.h"
#include "render/Layer.h"

#include <QRectF>
#include <QSizeF>
#include <QString>
#include <optional>

namespace sk::OverlayLayers {

// The static layer tree of a graphic without an animated look of its own: the plain name-title
// box (type "lt"), the callout (type "text") and the floating picture (type "image", read from
// `folder`). Rectangles are in points of a frame of `size`, top-left based; `tile` (frame points)
// places a name title inside its person's camera tile. Nothing for any other type, a picture in
// the camera grid, without "path" or folder, outside the folder, or whose file cannot be read.
LayerPtr layer(const Overlay& graphic, QSizeF size, std::optional<QRectF> tile = std::nullopt,
               const std::optional<QString>& folder = std::nullopt);

// The person in whose camera tile a graphic sits: a name title's (type "lt") "pid", unless its
// "attach" is false; none for every other graphic. The canvas and the export both place the
// title in that person's tile as the layout has it at each moment, so a name title that spans a
// layout change moves with its person's tile.
std::optional<QString> tilePerson(const Overlay& graphic);

} // namespace sk::OverlayLayers
