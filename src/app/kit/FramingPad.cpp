/*
 * Edits a camera framing by mouse: free functions hold the arithmetic, two kinds of child widget
 * take the drags. Setters store the inputs and call place(), which works out a PadGeometry and
 * positions the crop box and the four handles. A drag copies the framing in begin(), computes each
 * new framing from that copy and the pointer, and emits it until end() closes the gesture.
 * framing_ changes only through setFraming(), so the box moves once a listener passes the emitted
 * framing back.
 */
#include "kit/FramingPad.h"
#include "kit/PlayerLayerView.h"
#include "kit/Icons.h"
#include "kit/Metrics.h"
#include "kit/Theme.h"
#include "playback/TrackPlayer.h"
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace sk {

namespace {
// Replaces a non-finite side, or one below 1, with 1, so the divisions by width and height further
// down stay finite. A 0 × 0 size becomes 1 × 1, which gives a square pad.
QSizeF safeNatural(QSizeF n)
{
    const double w = std::isfinite(n.width()) && n.width() >= 1 ? n.width() : 1;
    const double h = std::isfinite(n.height()) && n.height() >= 1 ? n.height() : 1;
    return {w, h};
}
bool vertical(PadEdge e) { return e == PadEdge::Left || e == PadEdge::Right; }
} // namespace

double padHeightFor(QSizeF natural, double width)
{
    const QSizeF n = safeNatural(natural);
    return width / (n.width() / std::max(n.height(), 1.0));
}

// The scale comes from the width alone and serves both axes, while kept uses fractions of the
// pad's real height. The two line up vertically when the pad has the height padHeightFor() gives.
// A pad 480 wide over 1920 pixels has k = 0.25, so a crop 960 wide becomes a box 240 wide.
PadGeometry padGeometry(QSizeF natural, QSizeF tile, const Framing& f, QSizeF pad)
{
    const QSizeF n = safeNatural(natural);
    PadGeometry g;
    g.k = pad.width() / n.width();
    const QRectF c = f.crop(n, tile);
    g.box = QRectF(c.x() * g.k, c.y() * g.k, c.width() * g.k, c.height() * g.k);
    const double W = pad.width(), H = pad.height();
    g.kept = QRectF(W * f.cl, H * f.ct, W * (1 - f.cl - f.cr), H * (1 - f.ct - f.cb));
    return g;
}

Framing movedFraming(const Framing& s, QSizeF natural, QSizeF tile, double k, QPointF t)
{
    const QSizeF n = safeNatural(natural);
    Framing out = s;
    // A pad without width has no usable scale and would lead to a division by zero below, so the
    // start framing is returned as it is.
    if (!(k > 0) || !std::isfinite(k)) return out;
    const QRectF c = s.crop(n, tile);
    // Half the slack between the kept region and the crop. An x of -1 puts the crop at the kept
    // region's left edge, 0 in the middle and 1 at the right edge.
    const double roomX = (n.width() * (1 - s.cl - s.cr) - c.width()) / 2;
    const double roomY = (n.height() * (1 - s.ct - s.cb) - c.height()) / 2;
    // With roomX = 200, no left crop, the crop starting at 200 and k = 0.25, a drag of 25 points
    // is 100 pixels: (200 + 100) / 200 - 1 = 0.5.
    if (roomX > 0.5) out.x = std::clamp((c.left() + t.x() / k - s.cl * n.width()) / roomX - 1, -1.0, 1.0);
    if (roomY > 0.5) out.y = std::clamp((c.top() + t.y() / k - s.ct * n.height()) / roomY - 1, -1.0, 1.0);
    return out;
}

Framing croppedFraming(const Framing& s, PadEdge edge, QPointF pointer, QSizeF pad)
{
    Framing out = s;
    const double extent = vertical(edge) ? pad.width() : pad.height();
    if (!(extent > 0)) return out;
    const double f = (vertical(edge) ? pointer.x() : pointer.y()) / extent;
    // std::clamp would let a NaN through into the crop.
    if (std::isnan(f)) return out;
    // The limit of 0.45 leaves a tenth of the axis when two opposite sides both reach it. On a pad
    // 400 wide, the right handle dragged to x = 300 gives f = 0.75 and cr = 0.25.
    switch (edge) {
    case PadEdge::Left: out.cl = std::clamp(f, 0.0, 0.45); break;
    case PadEdge::Top: out.ct = std::clamp(f, 0.0, 0.45); break;
    case PadEdge::Right: out.cr = std::clamp(1 - f, 0.0, 0.45); break;
    case PadEdge::Bottom: out.cb = std::clamp(1 - f, 0.0, 0.45); break;
    }
    return out;
}

QPointF handleCentre(PadEdge edge, const QRectF& kept)
{
    switch (edge) {
    case PadEdge::Left: return {kept.left(), kept.center().y()};
    case PadEdge::Right: return {kept.right(), kept.center().y()};
    case PadEdge::Top: return {kept.center().x(), kept.top()};
    case PadEdge::Bottom: return {kept.center().x(), kept.bottom()};
    }
    return kept.center();
}

QRectF handleArea(PadEdge edge, const QRectF& kept)
{
    const QSizeF size = vertical(edge) ? QSizeF(16, 40) : QSizeF(40, 16);
    const QPointF c = handleCentre(edge, kept);
    return QRectF(c.x() - size.width() / 2, c.y() - size.height() / 2, size.width(), size.height());
}

QSizeF handleCapsule(PadEdge edge) { return vertical(edge) ? QSizeF(5, 26) : QSizeF(26, 5); }

Qt::CursorShape handleCursor(PadEdge edge) { return vertical(edge) ? Qt::SizeHorCursor : Qt::SizeVerCursor; }

// ---- The crop box: grid, border, move symbol; dragging it moves the framing ----

class PadBox : public QWidget {
public:
    explicit PadBox(FramingPad* pad) : QWidget(pad), pad_(pad)
    {
        setAttribute(Qt::WA_Hover);
        setMouseTracking(true);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double s = kit::uiScale();
        const QRectF r(rect());
        p.setPen(QPen(QColor::fromRgbF(1, 1, 1, pad_->hover_ ? 0.35f : 0.18f), 0.5));
        for (int i = 1; i <= 2; ++i) {
            p.drawLine(QPointF(r.width() * i / 3, 0), QPointF(r.width() * i / 3, r.height()));
            p.drawLine(QPointF(0, r.height() * i / 3), QPointF(r.width(), r.height() * i / 3));
        }
        p.setPen(QPen(Theme::limeInk().resolve(Theme::isDark(this)), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(0.75, 0.75, -0.75, -0.75), 2, 2);
        if (pad_->hover_) {
            const double glyph = 13 * s * 1.15, d = glyph + 10 * s;
            const QRectF disc(r.center().x() - d / 2, r.center().y() - d / 2, d, d);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 115));
            p.drawEllipse(disc);
            icons::paint(p, disc.adjusted(5 * s, 5 * s, -5 * s, -5 * s), QStringLiteral("arrow.up.and.down.and.arrow.left.and.right"), Qt::white);
        }
    }
    void enterEvent(QEnterEvent*) override { setHover(true); }
    void leaveEvent(QEvent*) override { setHover(false); }
    void mousePressEvent(QMouseEvent* e) override
    {
        if (e->button() != Qt::LeftButton) return;
        // Kept in global coordinates, because the box itself moves under the pointer while the
        // listener applies each framing.
        press_ = e->globalPosition();
        moving_ = false;
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        if (!press_) return;
        const QPointF t = e->globalPosition() - *press_;
        // Recognised after 1 point of movement.
        if (!moving_ && std::hypot(t.x(), t.y()) < 1) return;
        // The gesture begins here and not on the press, so a plain click emits neither set nor
        // done.
        if (!moving_) {
            moving_ = true;
            pad_->begin();
        }
        const PadGeometry g = pad_->geometryNow();
        emit pad_->set(movedFraming(*pad_->start_, pad_->natural_, pad_->tile_, g.k, t));
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (e->button() != Qt::LeftButton || !press_) return;
        press_.reset();
        if (moving_) pad_->end();
        moving_ = false;
    }

private:
    void setHover(bool on)
    {
        pad_->hover_ = on;
        update();
    }
    FramingPad* pad_;
    std::optional<QPointF> press_;
    bool moving_ = false;
};

// ---- An edge handle: a white capsule; dragging crops its side ----

class PadHandle : public QWidget {
public:
    PadHandle(FramingPad* pad, PadEdge edge) : QWidget(pad), pad_(pad), edge_(edge)
    {
        setCursor(handleCursor(edge));
        setToolTip(QStringLiteral("Drag to crop this edge"));
    }
    PadEdge edge() const { return edge_; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double s = kit::uiScale();
        const QSizeF c = handleCapsule(edge_) * s;
        const QRectF cap(width() / 2.0 - c.width() / 2, height() / 2.0 - c.height() / 2, c.width(), c.height());
        const double r = std::min(c.width(), c.height()) / 2;
        p.setPen(Qt::NoPen);
        // A soft black shadow (radius 2) under the white capsule.
        for (int i = 2; i >= 1; --i) {
            // The wider layer is drawn first, so the inner ring gets both coats and the shadow is
            // darkest next to the capsule.
            p.setBrush(QColor(0, 0, 0, 40));
            p.drawRoundedRect(cap.adjusted(-i, -i, i, i), r + i, r + i);
        }
        p.setBrush(Qt::white);
        p.drawRoundedRect(cap, r, r);
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        if (e->button() != Qt::LeftButton) return;
        // Unlike the box, a handle begins at once: a click without movement emits a set with the
        // edge at the pointer, then done on release.
        pad_->begin();
        crop(e);
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        if (pad_->start_) crop(e);
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton && pad_->start_) pad_->end();
    }

private:
    void crop(QMouseEvent* e)
    {
        // The event position is relative to the handle, which moves with its edge, so the handle's
        // origin is added to get pad coordinates.
        const QPointF inPad = mapTo(pad_, QPoint(0, 0)) + e->position();
        emit pad_->set(croppedFraming(*pad_->start_, edge_, inPad, QSizeF(pad_->size())));
    }
    FramingPad* pad_;
    PadEdge edge_;
};

// ---- FramingPad ----

FramingPad::FramingPad(QWidget* parent) : QWidget(parent), view_(std::make_unique<PlayerLayerView>(true))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The children must exist before place(), which dereferences them, and the pad owns them as
    // their Qt parent. A handle's index is its PadEdge value, which handle() relies on.
    box_ = new PadBox(this);
    for (int i = 0; i < 4; ++i) handles_[i] = new PadHandle(this, PadEdge(i));
    place();
}

FramingPad::~FramingPad() = default;

QWidget* FramingPad::handle(PadEdge edge) const { return handles_[int(edge)]; }

void FramingPad::setPlayer(std::shared_ptr<TrackPlayer> player)
{
    // Stops the former player's frames from repainting this pad. The new connection is made before
    // the pointer is moved into the view, because player is empty afterwards.
    disconnect(shown_);
    if (player) shown_ = connect(player.get(), &TrackPlayer::frameShown, this, [this] { update(); });
    view_->setPlayer(std::move(player));
    update();
}

void FramingPad::setPicture(const QImage& picture)
{
    picture_ = picture;
    update();
}

void FramingPad::setNatural(QSizeF natural)
{
    natural_ = natural;
    // The preferred height follows the picture's proportions, so the layout has to ask for it
    // again.
    updateGeometry();
    place();
}

void FramingPad::setTile(QSizeF tile)
{
    tile_ = tile;
    place();
}

void FramingPad::setFraming(const Framing& framing)
{
    framing_ = framing;
    place();
}

PadGeometry FramingPad::geometryNow() const { return padGeometry(natural_, tile_, framing_, QSizeF(size())); }

int FramingPad::heightForWidth(int w) const { return int(std::lround(padHeightFor(natural_, w))); }

QSize FramingPad::sizeHint() const
{
    const int w = kit::scaledInt(280);
    return {w, heightForWidth(w)};
}

void FramingPad::resizeEvent(QResizeEvent*) { place(); }

void FramingPad::place()
{
    const PadGeometry g = geometryNow();
    box_->setGeometry(g.box.toAlignedRect());
    const double s = kit::uiScale();
    for (auto* h : handles_) {
        const PadEdge e = static_cast<PadHandle*>(h)->edge();
        const QPointF c = handleCentre(e, g.kept);
        // handleArea() gives unscaled sizes, so only its size is taken, then scaled and centred on
        // the edge again.
        const QSizeF a = handleArea(e, g.kept).size() * s;
        h->setGeometry(QRectF(c.x() - a.width() / 2, c.y() - a.height() / 2, a.width(), a.height()).toAlignedRect());
        // Handles can overlap the box and must lie above it to receive the mouse there.
        h->raise();
    }
    update();
}

// Moves are computed from this copy, so framings fed back through setFraming() during a drag do
// not add up.
void FramingPad::begin() { start_ = framing_; }

void FramingPad::end()
{
    // Cleared before the signal, so a listener to done already sees gestureOpen() return false.
    start_.reset();
    emit done();
}

void FramingPad::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    QPainterPath clip;
    clip.addRoundedRect(r, 8, 8);
    p.setClipPath(clip);
    p.fillRect(r, Qt::black);
    if (view_->player()) view_->paint(p, r);
    else if (!picture_.isNull()) view_->paint(p, r, picture_);
    else p.fillRect(r, QColor::fromRgbF(0.15f, 0.15f, 0.15f));
    const PadGeometry g = geometryNow();
    auto shadeOutside = [&](const QRectF& inner, double alpha) {
        // Under the odd-even rule the inner rectangle, covered twice, stays unpainted and only its
        // surroundings darken.
        QPainterPath path;
        path.setFillRule(Qt::OddEvenFill);
        path.addRect(r);
        path.addRect(inner);
        p.fillPath(path, QColor::fromRgbF(0, 0, 0, float(alpha)));
    };
    shadeOutside(g.box, 0.55);
    // Outside both rectangles the two shades multiply, leaving 0.45 × 0.55, about a quarter of the
    // picture's light.
    shadeOutside(g.kept, 0.45);
}

} // namespace sk
