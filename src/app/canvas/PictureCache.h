#pragma once
#include "render/Layer.h"

#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QSize>
#include <functional>

namespace sk {

// A drawing kept as a picture for as long as what it shows stays the same: the layer graphics
// and the caption line change a few times a second at most, while the canvas repaints with
// every camera picture. Only the area the drawing can touch is kept, so making and drawing it
// back costs no more than the graphics cover.
class PictureCache {
public:
    // Whether the picture was built for this signature.
    bool holds(size_t signature) const { return valid_ && signature == signature_; }
    // Draws with `draw` into a transparent picture covering `area` (device pixels) of a frame of
    // `pixels` device pixels, and keeps it. The painter is scaled by `dpr`, so `draw` works in the
    // canvas's own units, as if the picture covered the whole frame.
    void build(size_t signature, QSize pixels, QRect area, double dpr, const std::function<void(QPainter&)>& draw);
    // Draws the kept picture with its top-left at the painter's origin.
    void paint(QPainter& p) const;
    void clear() { valid_ = false; image_ = QImage(); }

private:
    bool valid_ = false;
    size_t signature_ = 0;
    double dpr_ = 1;
    QImage image_;
    QPoint at_;
};

// A fingerprint of everything a layer tree draws with that can change between builds of the
// same tree: geometry, opacity, visibility, transforms and masks, down the whole tree.
size_t treeSignature(const Layer& layer, size_t seed = 0);

} // namespace sk
