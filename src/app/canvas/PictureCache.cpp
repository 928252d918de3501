#include "canvas/PictureCache.h"

#include <QHashFunctions>
#include <algorithm>

namespace sk {

void PictureCache::build(size_t signature, QSize pixels, double dpr, const std::function<void(QPainter&)>& draw)
{
    valid_ = true;
    signature_ = signature;
    dpr_ = dpr > 0 ? dpr : 1;
    image_ = QImage();
    if (pixels.isEmpty()) return;
    QImage full(pixels, QImage::Format_ARGB32_Premultiplied);
    if (full.isNull()) return;
    full.fill(0);
    {
        QPainter p(&full);
        p.scale(dpr_, dpr_);
        draw(p);
    }
    // The bounding box of the pixels that are not fully transparent.
    int left = pixels.width(), right = -1, top = -1, bottom = -1;
    for (int y = 0; y < pixels.height(); ++y) {
        const auto* line = reinterpret_cast<const quint32*>(full.constScanLine(y));
        int first = -1, last = -1;
        for (int x = 0; x < pixels.width(); ++x)
            if (line[x]) {
                first = x;
                break;
            }
        if (first < 0) continue;
        for (int x = pixels.width() - 1; x >= first; --x)
            if (line[x]) {
                last = x;
                break;
            }
        if (top < 0) top = y;
        bottom = y;
        left = std::min(left, first);
        right = std::max(right, last);
    }
    if (right < 0) return;
    at_ = QPoint(left, top);
    image_ = full.copy(left, top, right - left + 1, bottom - top + 1);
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
