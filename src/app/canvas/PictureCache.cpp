/*
 * Renders a drawing once into an off-screen picture that later paints put back, and hashes a layer
 * tree into a number that shows when the drawing has to be made again. A caller computes a
 * signature, asks whether it is held, builds if not, then paints.
 */
#include "canvas/PictureCache.h"

#include <QHashFunctions>
#include <algorithm>

namespace sk {

void PictureCache::build(size_t signature, QSize pixels, QRect area, double dpr,
                         const std::function<void(QPainter&)>& draw)
{
    // Set before the early returns, so an empty result is held too and isn't built again until the
    // signature changes.
    valid_ = true;
    signature_ = signature;
    dpr_ = dpr > 0 ? dpr : 1;
    image_ = QImage();
    area &= QRect(QPoint(0, 0), pixels);
    if (area.isEmpty()) return;
    QImage part(area.size(), QImage::Format_ARGB32_Premultiplied);
    if (part.isNull()) return;
    part.fill(0);
    {
        QPainter p(&part);
        // Shifting before scaling keeps the shift in device pixels: for an area starting at (100,
        // 40), the frame's pixel (100, 40) lands on the picture's (0, 0).
        p.translate(-area.topLeft());
        p.scale(dpr_, dpr_);
        draw(p);
    }
    at_ = area.topLeft();
    image_ = std::move(part);
}

void PictureCache::paint(QPainter& p) const
{
    if (image_.isNull()) return;
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.drawImage(QRectF(QPointF(at_) / dpr_, QSizeF(image_.size()) / dpr_), image_);
    p.restore();
}

namespace {

void mix(size_t& h, double v) { h = qHashMulti(h, v); }

void mix(size_t& h, const Transform& t)
{
    for (double v : {t.tx, t.ty, t.sx, t.sy, t.rotation}) mix(h, v);
}

} // namespace

size_t treeSignature(const Layer& l, size_t seed)
{
    size_t h = seed;
    for (double v : {l.bounds.x(), l.bounds.y(), l.bounds.width(), l.bounds.height(), l.position.x(), l.position.y(),
                     l.anchor.x(), l.anchor.y(), l.opacity, double(l.hidden)})
        mix(h, v);
    mix(h, l.transform);
    mix(h, l.sublayerTransform);
    h = qHashMulti(h, l.contents.cacheKey(), l.sublayers.size(), l.background.rgba64().toArgb32());
    if (l.text) h = qHashMulti(h, l.text->string, l.text->color.rgba());
    if (l.mask) h = treeSignature(*l.mask, h);
    for (const LayerPtr& s : l.sublayers)
        if (s) h = treeSignature(*s, h);
    return h;
}

} // namespace sk
