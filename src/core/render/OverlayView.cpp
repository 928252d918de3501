/*
 * Turns the graphics on the canvas into one layer tree and paints it. The update step writes the
 * graphics, tiles, scale and house style into a text key, replaces the sublayers of root_ when
 * that key differs from the last one, and then poses the animated titles for the current time.
 * Painting only draws what the last update left in root_ and scale_, so update has to run first.
 * The root layer itself stays the same object across rebuilds.
 */
#include "render/OverlayView.h"
#include "render/Animated.h"
#include "render/OverlayLayers.h"
#include "render/Renderer.h"
#include "util/Json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>
#include <algorithm>
#include <cmath>

namespace sk {

namespace {

const QSizeF kFrame(1920, 1080);

// A number stored under `key`: `missing` when absent or not finite, `wrong` when not a number.
double number(const QJsonObject& o, const QString& key, double missing, double wrong)
{
    const auto it = o.constFind(key);
    if (it == o.constEnd()) return missing;
    if (!it->isDouble()) return wrong;
    const double v = it->toDouble();
    return std::isfinite(v) ? v : missing;
}

// Canonical text of a dictionary: compact JSON with sorted keys.
QString text(const QJsonObject& o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }

// With 17 significant digits two different doubles never give the same text, so even the smallest
// move of a tile changes the key.
QString text(double v) { return QString::number(v, 'g', 17); }

// The tiles in person-id order with every coordinate written in full.
QString text(const QHash<QString, QRectF>& tiles)
{
    // A QHash has no fixed order; without sorting, equal tiles could give different keys and force
    // needless rebuilds.
    QStringList ids = tiles.keys();
    ids.sort();
    QString out = QStringLiteral("[");
    for (const QString& id : ids) {
        const QRectF r = tiles.value(id);
        // The id is written as a quoted JSON string, so a colon or semicolon inside it cannot be
        // mistaken for a separator.
        out += QString::fromUtf8(QJsonDocument(QJsonArray{id}).toJson(QJsonDocument::Compact)) + QLatin1Char(':')
            + text(r.x()) + QLatin1Char(',') + text(r.y()) + QLatin1Char(',') + text(r.width()) + QLatin1Char(',')
            + text(r.height()) + QLatin1Char(';');
    }
    return out + QLatin1Char(']');
}

// The frame rectangle of a name title's person tile, when it sits in one.
std::optional<QRectF> tileOf(const Overlay& o, const QHash<QString, QRectF>& tiles)
{
    const std::optional<QString> pid = OverlayLayers::tilePerson(o);
    if (!pid) return std::nullopt;
    const auto it = tiles.constFind(*pid);
    if (it == tiles.constEnd()) return std::nullopt;
    const QRectF& u = *it;
    // A unit rectangle of x 0.5, y 0, width 0.5, height 1 becomes x 960, y 0, 960 wide and 1080
    // high.
    return QRectF(u.x() * kFrame.width(), u.y() * kFrame.height(), u.width() * kFrame.width(), u.height() * kFrame.height());
}

} // namespace

OverlayView::OverlayView() : root_(Layer::make())
{
    root_->anchor = QPointF(0, 0);
    root_->position = QPointF(0, 0);
    root_->bounds = QRectF(QPointF(0, 0), kFrame);
    root_->name = QStringLiteral("overlays");
}

bool OverlayView::update(const Inputs& in, double width)
{
    // A displayed width of 960 gives 0.5. A width that is zero, negative or not finite gives 0,
    // which makes paint draw nothing.
    scale_ = std::isfinite(width) && width > 0 ? width / kFrame.width() : 0;

    QString key;
    for (const Overlay& o : in.overlays) key += o.id() + QLatin1Char('|') + text(o.j);
    key += text(in.tiles) + QLatin1Char('|') + text(scale_) + QLatin1Char('|') + text(in.house);

    const bool rebuild = key != key_;
    if (rebuild) {
        key_ = key;
        animated_.clear();
        std::vector<LayerPtr> layers;
        for (const Overlay& o : in.overlays) {
            const auto tile = tileOf(o, in.tiles);
            LayerPtr layer;
            if (const auto style = LTStyle::of(o, in.house)) {
                LTTitle t = style->title(o, kFrame, tile, in.house);
                // The root is taken before the title is moved into animated_.
                layer = t.root;
                animated_.push_back({o, std::move(t)});
            } else if (const QString kind = o.kind(); kind == QLatin1String("title") || kind == QLatin1String("quote")) {
                LTTitle t = kind == QLatin1String("title") ? sk::Animated::bigTitle(o, kFrame, in.house)
                                                            : sk::Animated::quote(o, kFrame, in.house);
                layer = t.root;
                animated_.push_back({o, std::move(t)});
            } else if (o.type() == QLatin1String("video")) {
                // clips play in boxes of their own
            } else {
                layer = OverlayLayers::layer(o, kFrame, tile, in.folder);
            }
            if (layer) layers.push_back(std::move(layer));
        }
        root_->sublayers = std::move(layers);
    }

    // Posed on every update, also when nothing was rebuilt.
    for (const Animated& a : animated_) {
        const double s = number(a.o.j, QStringLiteral("s"), 0, 0);
        // A missing duration counts as 5 seconds; one of the wrong type counts as 0 and is raised
        // to 0.2, as is anything shorter.
        const double dur = std::max(number(a.o.j, QStringLiteral("dur"), 5, 0), 0.2);
        // Time since the graphic's start: at 12 s a graphic with "s" 10 is posed at 2. A time that
        // is not finite counts as 0.
        const double lt = std::isfinite(in.now) ? in.now - s : -s;
        a.title.apply(lt, dur);
    }
    return rebuild;
}

void OverlayView::paint(QPainter& painter) const
{
    if (scale_ > 0) render(*root_, painter, scale_);
}

} // namespace sk
