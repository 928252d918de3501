/*
 * Paints a small preview of a layout from the rectangles Layouts::rects() gives for its id and
 * place count. paintLayoutThumb() asks thumbPlace() how to fill each tile, then adds a glyph for a
 * screen or graphic; the LayoutThumb widget keeps a spec and repaints through the same function.
 */
#include "kit/LayoutThumb.h"
#include "kit/Icons.h"
#include "kit/Theme.h"
#include "project/Layouts.h"
#include <QPainter>

namespace sk {

ThumbPlace thumbPlace(int i, bool screenFirst, std::optional<int> graphicAt, bool tint)
{
    if (graphicAt && i == *graphicAt) return {ThumbFill::Graphic, 0};
    if (screenFirst && i == 0) return {ThumbFill::Screen, 0};
    if (tint) {
        // Counts people only, skipping the screen and an earlier graphic: with the screen first
        // and a graphic at 2, place 3 is person 1. When the graphic is itself at 0, place 1 would
        // come to -1, hence the clamp.
        int j = i;
        if (screenFirst) --j;
        if (graphicAt && *graphicAt < i) --j;
        return {ThumbFill::Person, std::max(j, 0)};
    }
    return {ThumbFill::Plain, 0};
}

void paintLayoutThumb(QPainter& p, const QRectF& space, const LayoutThumbSpec& spec)
{
    // Fit 16:9.
    double W = space.width(), H = W * 9 / 16;
    // A 320 × 90 space would need a height of 180, so the height wins and the frame becomes 160 ×
    // 90.
    if (H > space.height()) {
        H = space.height();
        W = H * 16 / 9;
    }
    const QRectF box(space.center().x() - W / 2, space.center().y() - H / 2, W, H);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 128));
    p.drawRoundedRect(box, 4, 4);
    const QList<QRectF> rects = Layouts::rects(spec.id, std::max(spec.count, 1), 1, 0);
    for (int i = 0; i < rects.size(); ++i) {
        const QRectF& r = rects[i];
        // The rectangles are taken as fractions of the frame: a left of 0.5 in a frame 160 wide
        // lies 80 from its edge.
        const QRectF tile(box.left() + r.left() * W, box.top() + r.top() * H, r.width() * W, r.height() * H);
        const ThumbPlace place = thumbPlace(i, spec.screenFirst, spec.graphicAt, spec.tint);
        QColor fill;
        switch (place.fill) {
        case ThumbFill::Graphic: fill = accent(); fill.setAlphaF(0.9f); break;
        case ThumbFill::Screen: fill = QColor::fromRgbF(0.75f, 0.75f, 0.75f); break;
        // Four colours repeat, so person 5 gets the colour of person 1.
        case ThumbFill::Person: fill = personColor(place.person % 4); fill.setAlphaF(0.85f); break;
        case ThumbFill::Plain: fill = QColor(255, 255, 255, 82); break;
        }
        p.setBrush(fill);
        p.drawRoundedRect(tile, 2, 2);
        // Glyphs shrink with small tiles and stop growing at 11.
        const double g = std::min({tile.width(), tile.height(), 11.0});
        const QRectF glyph(tile.center().x() - g / 2, tile.center().y() - g / 2, g, g);
        if (spec.screenFirst && i == 0) icons::paint(p, glyph, QStringLiteral("display"), QColor(0, 0, 0, 153));
        else if (spec.graphicAt && i == *spec.graphicAt)
            icons::paint(p, glyph.adjusted(1, 1, -1, -1), QStringLiteral("photo"), QColor(255, 255, 255, 217));
    }
    p.restore();
}

LayoutThumb::LayoutThumb(LayoutThumbSpec spec, QWidget* parent) : QWidget(parent), spec_(std::move(spec))
{
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
}

void LayoutThumb::setSpec(LayoutThumbSpec spec)
{
    spec_ = std::move(spec);
    // The size hints do not depend on the spec, so a repaint is enough and no new layout is
    // needed.
    update();
}

void LayoutThumb::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintLayoutThumb(p, QRectF(rect()), spec_);
}

} // namespace sk
