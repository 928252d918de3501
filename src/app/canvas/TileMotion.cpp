/*
 * Works out where tiles are drawn, and how opaque, while one layout gives way to another. update()
 * compares the layout key with the last one and either starts a move, starts a flash or puts the
 * tiles in place; at(), flash() and moving() then answer for a given time. No clock is kept here,
 * so all calls must pass times from the same one.
 */
#include "canvas/TileMotion.h"
#include "render/Animation.h"

#include <cmath>

namespace sk {

namespace {

QRectF lerp(const QRectF& a, const QRectF& b, double u)
{
    auto mix = [u](double x, double y) { return x + (y - x) * u; };
    return {mix(a.x(), b.x()), mix(a.y(), b.y()), mix(a.width(), b.width()), mix(a.height(), b.height())};
}

// Durations are divided by later, so zero, negative, infinite and NaN ones start no animation.
bool usable(double dur) { return std::isfinite(dur) && dur > 0; }

} // namespace

double TileMotion::curve(double progress) { return Timing::bezier(0.45, 0, 0.55, 1)(progress); }
double TileMotion::easeOut(double progress) { return Timing::easeOut()(progress); }

double TileMotion::progress(double now) const
{
    // No move counts as a finished one, which also avoids dividing by zero. A move of 0.5 s begun
    // at 10 is at 0.4 when now is 10.2.
    if (dur_ <= 0) return 1;
    return clamp01((now - start_) / dur_);
}

TileMotion::Shown TileMotion::shown(const Item& it, double now) const
{
    const double u = curve(progress(now));
    return {it.id, lerp(it.from, it.to, u), it.fromOpacity + (it.toOpacity - it.fromOpacity) * u, it.leaving};
}

void TileMotion::update(const QString& key, const QList<Tile>& tiles, const QString& kind, double dur, double now)
{
    const bool first = !key_.has_value();
    const bool changed = !first && *key_ != key;
    key_ = key;

    if (changed && kind == QLatin1String("dip") && usable(dur)) {
        flashStart_ = now;
        flashDur_ = dur;
    }

    if (changed && kind == QLatin1String("smooth") && usable(dur)) {
        // Start a new move from wherever every tile is drawn now.
        QList<Shown> before = at(now);
        auto find = [&before](const QString& id) -> const Shown* {
            for (const Shown& s : before)
                if (s.id == id) return &s;
            return nullptr;
        };
        QList<Item> items, leaving;
        for (const Tile& t : tiles) {
            // A tile not drawn before fades in at its final place; one still fading out turns back
            // from its current opacity.
            Item it{t.id, t.rect, t.rect, 0, 1, false};
            if (const Shown* s = find(t.id)) {
                it.from = s->rect;
                it.fromOpacity = s->opacity;
            }
            items.push_back(it);
        }
        for (const Shown& s : before) {
            bool stays = false;
            for (const Tile& t : tiles) stays = stays || t.id == s.id;
            // A tile caught at opacity 0.4 fades from there to 0 without moving.
            if (!stays && s.opacity > 0) leaving.push_back({s.id, s.rect, s.rect, s.opacity, 0, true});
        }
        items_ = items;
        leaving_ = leaving;
        start_ = now;
        dur_ = dur;
        return;
    }

    // A dip also ends up here: the tiles switch at once under the flash started above.
    if (changed || first || !moving(now)) {
        // At once: every tile at its place.
        items_.clear();
        for (const Tile& t : tiles) items_.push_back({t.id, t.rect, t.rect, 1, 1, false});
        leaving_.clear();
        dur_ = 0;
        if (changed && kind.isEmpty()) flashStart_.reset();
        return;
    }

    // Same layout while a move runs: the tiles head for their latest places.
    QList<Item> items;
    // The start time stays, so the move still ends when planned. During a flash alone dur_ is 0,
    // progress is 1 and the tiles simply stand at their new places.
    for (const Tile& t : tiles) {
        Item it{t.id, t.rect, t.rect, 0, 1, false};
        for (const Item& old : items_)
            if (old.id == t.id) {
                it.from = old.from;
                it.fromOpacity = old.fromOpacity;
            }
        items.push_back(it);
    }
    items_ = items;
}

QList<TileMotion::Shown> TileMotion::at(double now) const
{
    QList<Shown> out;
    // Leaving tiles come first in the list, and drop out once the move is over.
    if (progress(now) < 1)
        for (const Item& it : leaving_) out.push_back(shown(it, now));
    for (const Item& it : items_) out.push_back(shown(it, now));
    return out;
}

double TileMotion::flash(double now) const
{
    if (!flashStart_ || flashDur_ <= 0) return 0;
    const double u = (now - *flashStart_) / flashDur_;
    if (u >= 1) return 0;
    return 1 - easeOut(u);
}

bool TileMotion::moving(double now) const
{
    return (dur_ > 0 && progress(now) < 1) || flash(now) > 0;
}

} // namespace sk
