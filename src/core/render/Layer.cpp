/*
 * Works out where layers sit and how they look at a given moment. The geometry functions combine
 * bounds, anchor, transform and position into matrices, relying on QTransform's order, in which
 * the left factor of a product acts first. To pose a tree, pose() walks it, presentation() copies
 * one layer and asks its animations for their values at time t, and setProperty() writes those
 * into the copy by key path. The model tree is only read, so it can be posed again for another
 * time.
 */
#include "render/Layer.h"

namespace sk {

LayerPtr Layer::make() { return std::make_shared<Layer>(); }

LayerPtr Layer::make(const QRectF& frame)
{
    auto l = make();
    l->setFrame(frame);
    return l;
}

QRectF Layer::frame() const
{
    // The bounds origin is left out because matrix() subtracts it anyway: bounds of 100 by 40 with
    // a centred anchor at position (60, 30) give (10, 10, 100, 40).
    const QRectF local(0, 0, bounds.width(), bounds.height());
    const QTransform m = QTransform::fromTranslate(-anchor.x() * bounds.width(), -anchor.y() * bounds.height())
        * transform.matrix() * QTransform::fromTranslate(position.x(), position.y());
    return m.mapRect(local);
}

// Solves for the position that puts the anchor at its fraction of `f`, so changing `anchor`
// afterwards moves the layer. `transform` plays no part here, though frame() does apply it.
void Layer::setFrame(const QRectF& f)
{
    bounds.setSize(f.size());
    position = QPointF(f.x() + anchor.x() * f.width(), f.y() + anchor.y() * f.height());
}

void Layer::add(const LayerPtr& sublayer)
{
    if (sublayer) sublayers.push_back(sublayer);
}

void Layer::addAnimation(const Animation& a)
{
    // an animation under a key replaces the one already held under that key
    if (!a.key.isEmpty()) {
        std::erase_if(animations, [&](const Animation& b) { return b.key == a.key; });
    }
    // A replacement also goes to the back of the list, so it wins over animations of the same
    // property that were added before it.
    animations.push_back(a);
}

QTransform Layer::matrix() const
{
    // The anchor goes to the origin first so that `transform` scales and rotates about it; only
    // then does the position shift the result into the superlayer.
    QTransform m = QTransform::fromTranslate(-bounds.x() - anchor.x() * bounds.width(),
                                             -bounds.y() - anchor.y() * bounds.height());
    if (!transform.isIdentity()) m *= transform.matrix();
    m *= QTransform::fromTranslate(position.x(), position.y());
    return m;
}

QTransform Layer::sublayerMatrix() const
{
    if (sublayerTransform.isIdentity()) return {};
    // The anchor in bounds coordinates, origin included, since the result stays in this layer's
    // own space.
    const QPointF a(bounds.x() + anchor.x() * bounds.width(), bounds.y() + anchor.y() * bounds.height());
    return QTransform::fromTranslate(-a.x(), -a.y()) * sublayerTransform.matrix()
        * QTransform::fromTranslate(a.x(), a.y());
}

LayerPtr Layer::find(const QString& n) const
{
    for (const auto& s : sublayers) {
        if (!s) continue;
        if (s->name == n) return s;
        if (auto hit = s->find(n)) return hit;
    }
    return nullptr;
}

std::optional<AnimValue> property(const Layer& l, const QString& k)
{
    if (k == "opacity") return l.opacity;
    if (k == "transform") return l.transform;
    if (k == "sublayerTransform") return l.sublayerTransform;
    if (k == "position") return l.position;
    if (k == "position.x") return l.position.x();
    if (k == "position.y") return l.position.y();
    if (k == "bounds") return l.bounds;
    if (k == "bounds.size") return l.bounds.size();
    if (k == "anchorPoint") return l.anchor;
    if (k == "backgroundColor") return l.background;
    if (k == "borderColor") return l.borderColor;
    if (k == "borderWidth") return l.borderWidth;
    if (k == "cornerRadius") return l.cornerRadius;
    if (k == "shadowOpacity") return l.shadowOpacity;
    if (k == "shadowRadius") return l.shadowRadius;
    if (k == "shadowOffset") return l.shadowOffset;
    // Given as a number so that it can be animated; setProperty() turns it back with a threshold
    // of 0.5.
    if (k == "hidden") return l.hidden ? 1.0 : 0.0;
    if (k == "transform.scale") return l.transform.sx;
    if (k == "transform.scale.x") return l.transform.sx;
    if (k == "transform.scale.y") return l.transform.sy;
    if (k == "transform.translation.x") return l.transform.tx;
    if (k == "transform.translation.y") return l.transform.ty;
    if (k == "transform.rotation" || k == "transform.rotation.z") return l.transform.rotation;
    if (l.shape) {
        if (k == "strokeEnd") return l.shape->strokeEnd;
        if (k == "strokeStart") return l.shape->strokeStart;
        if (k == "lineWidth") return l.shape->lineWidth;
        if (k == "fillColor") return l.shape->fill;
        if (k == "strokeColor") return l.shape->stroke;
    }
    if (l.text && k == "foregroundColor") return l.text->color;
    return std::nullopt;
}

void setProperty(Layer& l, const QString& k, const AnimValue& v)
{
    // The kind of value picks the branch before the key is compared, so a colour sent to "opacity"
    // ends in the colour branch and changes nothing.
    const double* d = std::get_if<double>(&v);
    const QPointF* p = std::get_if<QPointF>(&v);
    const QColor* c = std::get_if<QColor>(&v);
    if (const Transform* t = std::get_if<Transform>(&v)) {
        if (k == "transform") l.transform = *t;
        else if (k == "sublayerTransform") l.sublayerTransform = *t;
        return;
    }
    if (const QRectF* r = std::get_if<QRectF>(&v)) {
        if (k == "bounds") l.bounds = *r;
        return;
    }
    if (const QSizeF* s = std::get_if<QSizeF>(&v)) {
        if (k == "bounds.size") l.bounds.setSize(*s);
        return;
    }
    if (p) {
        if (k == "position") l.position = *p;
        else if (k == "anchorPoint") l.anchor = *p;
        else if (k == "shadowOffset") l.shadowOffset = *p;
        return;
    }
    if (c) {
        if (k == "backgroundColor") l.background = *c;
        else if (k == "borderColor") l.borderColor = *c;
        else if (k == "fillColor" && l.shape) l.shape->fill = *c;
        else if (k == "strokeColor" && l.shape) l.shape->stroke = *c;
        else if (k == "foregroundColor" && l.text) l.text->color = *c;
        return;
    }
    if (!d) return;
    if (k == "opacity") l.opacity = *d;
    else if (k == "position.x") l.position.setX(*d);
    else if (k == "position.y") l.position.setY(*d);
    else if (k == "borderWidth") l.borderWidth = *d;
    else if (k == "cornerRadius") l.cornerRadius = *d;
    else if (k == "shadowOpacity") l.shadowOpacity = *d;
    else if (k == "shadowRadius") l.shadowRadius = *d;
    else if (k == "hidden") l.hidden = *d >= 0.5;
    else if (k == "transform.scale") l.transform.sx = l.transform.sy = *d;
    else if (k == "transform.scale.x") l.transform.sx = *d;
    else if (k == "transform.scale.y") l.transform.sy = *d;
    else if (k == "transform.translation.x") l.transform.tx = *d;
    else if (k == "transform.translation.y") l.transform.ty = *d;
    else if (k == "transform.rotation" || k == "transform.rotation.z") l.transform.rotation = *d;
    else if (l.shape && k == "strokeEnd") l.shape->strokeEnd = *d;
    else if (l.shape && k == "strokeStart") l.shape->strokeStart = *d;
    else if (l.shape && k == "lineWidth") l.shape->lineWidth = *d;
}

Layer presentation(const Layer& layer, double t)
{
    // A shallow copy: text, gradient and shape are held by value, but `sublayers` and `mask` still
    // point at the model's layers.
    Layer out = layer;
    out.animations.clear();
    // Runs in list order, so a later animation overwrites an earlier one; where valueAt() gives
    // nothing, the model value stays.
    for (const auto& a : layer.animations) {
        if (auto v = a.valueAt(t)) setProperty(out, a.keyPath, *v);
    }
    return out;
}

LayerPtr pose(const LayerPtr& tree, double t)
{
    if (!tree) return nullptr;
    auto out = std::make_shared<Layer>(presentation(*tree, t));
    // The copied pointers still lead to the model tree, so they are swapped for posed copies in
    // `out`; a null sublayer stays null.
    if (out->mask) out->mask = pose(out->mask, t);
    for (auto& s : out->sublayers) s = pose(s, t);
    return out;
}

} // namespace sk
