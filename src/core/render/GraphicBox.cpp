/*
 * Draws the boxes of overlays, each holding a quote, a video clip, a picture or a placeholder.
 * contentOf() makes that choice afresh for both update() and paint(), so the two agree for the
 * same input. update() prepares what is kept per overlay id and moves clips to the current time;
 * paint() draws, and calls update() itself just when a quote or clip has no state yet. A clip that
 * is already open therefore advances only through update(). retain() drops the state of overlays
 * that are gone.
 */
#include "render/GraphicBox.h"
#include "render/Animated.h"
#include "render/Books.h"
#include "render/Renderer.h"
#include "util/Json.h"
#include "util/Paths.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace sk {

namespace {

constexpr int kMaxScaledSide = 4096;     // a picture is never prepared larger than this for a box

// A number stored under `key`: `missing` when absent, 0 when not a finite number.
double number(const QJsonObject& o, const QString& key, double missing)
{
    const auto it = o.constFind(key);
    if (it == o.constEnd()) return missing;
    if (!it->isDouble()) return 0;
    const double v = it->toDouble();
    return std::isfinite(v) ? v : 0;
}

// Searches nested objects and arrays, because a QJsonValue can hold NaN or infinity although JSON
// text cannot, and quoteKey() depends on that text.
bool hasNonFinite(const QJsonValue& v)
{
    if (v.isDouble()) return !std::isfinite(v.toDouble());
    if (v.isObject()) {
        const QJsonObject o = v.toObject();
        for (auto it = o.constBegin(); it != o.constEnd(); ++it)
            if (hasNonFinite(it.value())) return true;
        return false;
    }
    if (v.isArray()) {
        const QJsonArray a = v.toArray();
        for (const QJsonValue& e : a)
            if (hasNonFinite(e)) return true;
        return false;
    }
    return false;
}

// Twelve significant digits hide rounding noise: 640.0000000000001 and 640 give the same text, so
// the quote's key does not change.
QString num(double v) { return QString::number(v, 'g', 12); }

// The rectangle a picture of `natural` size covers when fitted into (contain) or filling `box`.
QRectF placed(QSizeF natural, const QRectF& box, bool contain)
{
    // Returning the box for an empty size avoids dividing by zero. Otherwise 1600 x 900 in a 400 x
    // 400 box becomes 400 x 225 when contained and about 711 x 400 when filling; the overhang is
    // left to the caller's clip.
    if (natural.isEmpty() || box.isEmpty()) return box;
    const double kx = box.width() / natural.width(), ky = box.height() / natural.height();
    const double k = contain ? std::min(kx, ky) : std::max(kx, ky);
    const QSizeF s = natural * k;
    return QRectF(box.center() - QPointF(s.width() / 2, s.height() / 2), s);
}

// The device pixels per painter point along x and y.
QSizeF deviceScale(const QPainter& p)
{
    const QTransform& m = p.worldTransform();
    const double dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    // The lengths of the transformed unit vectors stay right under rotation, where m11 alone could
    // be 0. A scale of 0.5 on a display with ratio 2 gives 1.
    return {std::hypot(m.m11(), m.m12()) * dpr, std::hypot(m.m21(), m.m22()) * dpr};
}

// Symbols of the placeholder, drawn in a square of side `s` centred at `c`.
void drawFilm(QPainter& p, QPointF c, double s)
{
    const QRectF body(c.x() - s / 2, c.y() - s * 0.4, s, s * 0.8);
    const double hole = s * 0.09, margin = s * 0.12;
    QPainterPath path;
    path.addRoundedRect(body, s * 0.08, s * 0.08);
    // perforations down both edges
    for (int i = 0; i < 4; ++i) {
        // Spaces four holes evenly between equal end gaps: for s = 100 the body is 80 high and
        // they start at 10, 27, 44 and 61, the last ending at 70.
        const double y = body.top() + s * 0.1 + i * (body.height() - s * 0.2 - hole) / 3;
        path.addRect(QRectF(body.left() + (margin - hole) / 2, y, hole, hole));
        path.addRect(QRectF(body.right() - (margin + hole) / 2, y, hole, hole));
    }
    // the frame window between the strips
    path.addRect(QRectF(body.left() + margin + s * 0.04, body.top() + s * 0.12, body.width() - 2 * margin - s * 0.08,
                        body.height() - s * 0.24));
    // With the odd-even rule the holes and the window, lying inside the body, are left unpainted
    // and show the background.
    path.setFillRule(Qt::OddEvenFill);
    p.fillPath(path, p.pen().color());
}

void drawPicture(QPainter& p, QPointF c, double s)
{
    const QRectF frame(c.x() - s / 2, c.y() - s * 0.38, s, s * 0.76);
    // The symbol's colour is taken from the painter's current pen, which the caller must set
    // first. The pen and brush are left changed; paint() undoes that with its restore().
    QPen pen(p.pen().color(), std::max(1.0, s * 0.07));
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(frame, s * 0.1, s * 0.1);
    p.setPen(Qt::NoPen);
    p.setBrush(pen.color());
    // a sun and two hills
    p.drawEllipse(QPointF(frame.left() + frame.width() * 0.3, frame.top() + frame.height() * 0.32), s * 0.08, s * 0.08);
    QPainterPath hills;
    const double base = frame.bottom() - s * 0.1;
    hills.moveTo(frame.left() + s * 0.1, base);
    hills.lineTo(frame.left() + frame.width() * 0.4, frame.top() + frame.height() * 0.45);
    hills.lineTo(frame.left() + frame.width() * 0.58, frame.top() + frame.height() * 0.65);
    hills.lineTo(frame.left() + frame.width() * 0.72, frame.top() + frame.height() * 0.5);
    hills.lineTo(frame.right() - s * 0.1, base);
    hills.closeSubpath();
    p.drawPath(hills);
}

} // namespace

GraphicBoxes::GraphicBoxes(std::shared_ptr<BoxClips> clips) : clips_(std::move(clips)) {}

GraphicBoxes::~GraphicBoxes() = default;

std::optional<QString> GraphicBoxes::mediaPath(const Overlay& o, const std::optional<QString>& folder)
{
    const auto path = str(o.j.value(QStringLiteral("path")));
    if (!path || !folder || folder->isEmpty()) return std::nullopt;
    // Whether the file exists is not tested here; contentOf() notices a missing picture by the
    // null image it gets.
    return resolveInside(*folder, *path);
}

QString GraphicBoxes::quoteKey(const Overlay& o, QSizeF base)
{
    const QString size = num(base.width()) + QLatin1Char('x') + num(base.height()) + QLatin1Char('|');
    // A row holding a number JSON cannot express is keyed by its id alone.
    if (hasNonFinite(QJsonValue(o.j))) return size + o.id();
    return size + QString::fromUtf8(QJsonDocument(o.j).toJson(QJsonDocument::Compact));
}

GraphicBoxes::Content GraphicBoxes::contentOf(const Overlay& o, const Context& ctx)
{
    // Quotes come first because they need no file. A video counts as a clip as soon as its path
    // resolves, without being opened, whereas a picture must decode. That is cheap to repeat on
    // every paint, since Titles::picture() caches its results, failures included.
    if (o.kind() == QLatin1String("quote")) return Content::Quote;
    const auto path = mediaPath(o, ctx.folder);
    if (!path) return Content::Placeholder;
    if (o.type() == QLatin1String("video")) return Content::Clip;
    return Titles::picture(*path).isNull() ? Content::Placeholder : Content::Picture;
}

void GraphicBoxes::update(const Overlay& o, QSizeF box, double frameW, const Context& ctx)
{
    const QString id = o.id();
    const Content content = contentOf(o, ctx);
    // An overlay may change its kind under the same id, so whatever the former kind kept is
    // released before the new one is prepared.
    if (content != Content::Quote) quotes_.remove(id);
    if (content != Content::Clip && clips_) clips_->remove(id);
    if (content != Content::Picture) pictures_.remove(id);

    if (content == Content::Quote) {
        if (!(box.width() > 0 && box.height() > 0)) return;  // nothing to show yet
        // Built once at frame scale: the box re-expressed in the 1920-wide frame.
        const double d = std::max(std::isfinite(frameW) ? frameW : 1.0, 1.0);
        // A 480 x 270 box in a 960 wide frame becomes 960 x 540. Resizing the view scales box and
        // frame together, so the base and with it the key stay the same and the quote is not built
        // again.
        const QSizeF base(box.width() * 1920 / d, box.height() * 1920 / d);
        auto& host = quotes_[id];
        if (!host) host = std::make_shared<CaptionHost>();
        const QJsonObject house = ctx.house;
        // The builder captures local variables by reference, which holds because
        // CaptionHost::update() calls it before returning and does not keep it.
        host->update(quoteKey(o, base), base.width(), [&] { return Animated::quoteBox(o, base, house); });
        // Runs even when nothing was rebuilt, since the box may have a new size on screen; here
        // the scale is 480 / 960 = 0.5.
        host->frame().layout(box);
    } else if (content == Content::Clip) {
        // The position within the file: with "in" 10, now 6.5 and s() 4 it is 12.5.
        const double at = number(o.j, QStringLiteral("in"), 0) + ctx.now - o.s();
        if (clips_) clips_->update(id, mediaPath(o, ctx.folder), at, ctx.playing);
    }
}

void GraphicBoxes::paint(QPainter& painter, const Overlay& o, const QRectF& box, double frameW, const Context& ctx)
{
    if (!(box.width() > 0 && box.height() > 0)) return;
    const QString id = o.id();
    const Content content = contentOf(o, ctx);
    // Pictures and placeholders need no preparation. For a quote, the positive box checked above
    // guarantees that update() creates the host used below.
    if ((content == Content::Quote && !quotes_.contains(id)) || (content == Content::Clip && clips_ && !clips_->has(id)))
        update(o, box.size(), frameW, ctx);

    painter.save();
    painter.setClipRect(box, Qt::IntersectClip);
    switch (content) {
    case Content::Quote: {
        const auto& host = quotes_[id];
        // The box painted may differ in size from the one last given to update(), so the scale is
        // set again.
        host->frame().layout(box.size());
        painter.translate(box.topLeft());
        render(*host->root(), painter, 1);
        break;
    }
    case Content::Clip: {
        if (!clips_) break;
        const QSizeF k = deviceScale(painter);
        // The frame is asked for in device pixels, so it is sharp on a dense display without being
        // larger than needed. A null frame leaves the box unpainted.
        const QImage f = clips_->frame(id, QSizeF(box.width() * k.width(), box.height() * k.height()));
        if (!f.isNull()) {
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(placed(f.size(), box, false), f);
        }
        break;
    }
    case Content::Picture: {
        const auto path = mediaPath(o, ctx.folder);
        const QImage pic = path ? Titles::picture(*path) : QImage();
        // Any other value, or none, fills the box and crops.
        const bool contain = str(o.j.value(QStringLiteral("fit"))) == QStringLiteral("contain");
        paintPicture(painter, id, pic, box, contain);
        break;
    }
    case Content::Placeholder: {
        painter.fillRect(box, QColor::fromRgbF(0.15, 0.15, 0.15));
        // The symbol takes 30% of the shorter side up to 34 points: 12 in a 60 x 40 box. Below 4,
        // as in a 10 x 10 box, it is left out and the grey fill stands alone.
        const double s = std::min({box.width() * 0.3, box.height() * 0.3, 34.0});
        if (s >= 4) {
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QColor::fromRgbF(1, 1, 1, 0.55));  // secondary label on dark
            if (o.type() == QLatin1String("video")) drawFilm(painter, box.center(), s);
            else drawPicture(painter, box.center(), s);
        }
        break;
    }
    }
    painter.restore();
}

void GraphicBoxes::paintPicture(QPainter& painter, const QString& id, const QImage& picture, const QRectF& box, bool contain)
{
    if (picture.isNull()) return;
    const QRectF r = placed(picture.size(), box, contain);
    // Only the part of the picture inside the box is prepared (filling crops the rest).
    const QRectF shown = r.intersected(box);
    if (shown.isEmpty()) return;
    const double ux = picture.width() / r.width(), uy = picture.height() / r.height();
    // Maps the visible part back to picture pixels. A 4000 x 2000 picture filling a 400 x 400 box
    // covers 800 x 400 with 200 cut off on the left, at 5 pixels per point, so the source starts
    // at x = 1000 and is 2000 x 2000. Rounding outwards keeps partly visible edge pixels, and the
    // intersection keeps the result inside the picture.
    const QRect source = QRectF((shown.left() - r.left()) * ux, (shown.top() - r.top()) * uy, shown.width() * ux,
                                shown.height() * uy).toAlignedRect().intersected(picture.rect());
    const QSizeF k = deviceScale(painter);
    QSize px(int(std::ceil(shown.width() * k.width())), int(std::ceil(shown.height() * k.height())));
    px = px.boundedTo(QSize(kMaxScaledSide, kMaxScaledSide));
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (px.isEmpty() || source.isEmpty() || (px.width() >= source.width() && px.height() >= source.height())) {
        painter.drawImage(r, picture);  // enlarged: drawn as it is
        return;
    }
    // Scaled down once per size, not on every paint.
    PictureState& st = pictures_[id];
    // cacheKey() changes when a replaced file is decoded anew, so an old scaled copy is not shown.
    // Zooming changes the pixel size, and moving the crop changes the source rectangle.
    if (st.source != picture.cacheKey() || st.pixels != px || st.rect != source || st.scaled.isNull()) {
        st.source = picture.cacheKey();
        st.pixels = px;
        st.rect = source;
        st.scaled = picture.copy(source).scaled(px, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    // The source was rounded outwards and may be slightly larger than the visible part, so its own
    // rectangle is mapped back to painter points. Drawing into `shown` instead would squeeze the
    // picture a little.
    const QRectF target(r.left() + source.left() / ux, r.top() + source.top() / uy, source.width() / ux, source.height() / uy);
    painter.drawImage(target, st.scaled);
}

void GraphicBoxes::retain(const QSet<QString>& ids)
{
    auto prune = [&](auto& map) {
        // erase() returns the next entry, so the iterator moves forward by hand just for entries
        // that stay.
        for (auto it = map.begin(); it != map.end();) {
            if (ids.contains(it.key())) ++it;
            else it = map.erase(it);
        }
    };
    if (clips_) clips_->retain(ids);
    prune(quotes_);
    prune(pictures_);
}

// The pointer is not owned by the caller and must not be kept across update() or retain(), which
// may remove the host. Null means no quote is held for that id.
CaptionHost* GraphicBoxes::quoteHost(const QString& id) const
{
    const auto it = quotes_.constFind(id);
    return it == quotes_.constEnd() ? nullptr : it->get();
}

} // namespace sk
