/*
 * Works out what an animation shows at a given moment, from plain data and without keeping state.
 * A time becomes a progress through the duration, is bent by the overall timing, picks a segment
 * between two key times, is bent again by that segment's timing and blends the two values. No
 * value comes back when the animation does not apply, which leaves the choice to the caller.
 */
#include "render/Animation.h"

#include <algorithm>
#include <cmath>

namespace sk {

QTransform Transform::matrix() const
{
    QTransform m;
    // QTransform puts each new step in front of the earlier ones, so the calls stand in reverse of
    // the order a point goes through. With tx = 10 and sx = 2, x = 3 lands on 16; scaling first
    // would give 26.
    m.translate(tx, ty);
    if (rotation != 0) m.rotateRadians(rotation);
    m.scale(sx, sy);
    return m;
}

double clamp01(double x)
{
    // std::max and std::min would hand a NaN straight through, as comparisons with it are false.
    if (std::isnan(x)) return 0;
    return std::min(std::max(x, 0.0), 1.0);
}

double ease(double x)
{
    const double c = clamp01(x);
    return 1 - (1 - c) * (1 - c) * (1 - c);
}

namespace {

double lerp(double a, double b, double u) { return a + (b - a) * u; }

double bezierCoord(double p1, double p2, double s)
{
    const double r = 1 - s;
    return 3 * r * r * s * p1 + 3 * r * s * s * p2 + s * s * s;
}

double bezierSlope(double p1, double p2, double s)
{
    const double r = 1 - s;
    return 3 * r * r * p1 + 6 * r * s * (p2 - p1) + 3 * s * s * (1 - p2);
}

} // namespace

double Timing::operator()(double x) const
{
    x = clamp01(x);
    if (x1 == y1 && x2 == y2) return x; // a straight line
    if (x == 0 || x == 1) return x;
    // Solve x(s) = x for the curve parameter: Newton steps, then bisection as a safeguard.
    double s = x;
    // Newton gives up where the curve is nearly flat or a step leaves 0…1; the bisection below
    // then starts afresh.
    for (int i = 0; i < 8; ++i) {
        const double err = bezierCoord(x1, x2, s) - x;
        if (std::abs(err) < 1e-9) return bezierCoord(y1, y2, s);
        const double d = bezierSlope(x1, x2, s);
        if (std::abs(d) < 1e-9) break;
        s -= err / d;
        if (s < 0 || s > 1) break;
    }
    // Halving relies on x rising with s, which holds while x1 and x2 lie in 0…1.
    double lo = 0, hi = 1;
    s = x;
    for (int i = 0; i < 60; ++i) {
        const double v = bezierCoord(x1, x2, s);
        if (std::abs(v - x) < 1e-10) break;
        (v < x ? lo : hi) = s;
        s = (lo + hi) / 2;
    }
    return bezierCoord(y1, y2, s);
}

AnimValue interpolate(const AnimValue& a, const AnimValue& b, double u)
{
    if (a.index() != b.index()) return u < 1 ? a : b;
    if (auto x = std::get_if<double>(&a)) return lerp(*x, std::get<double>(b), u);
    if (auto p = std::get_if<QPointF>(&a)) {
        const QPointF q = std::get<QPointF>(b);
        return QPointF(lerp(p->x(), q.x(), u), lerp(p->y(), q.y(), u));
    }
    if (auto s = std::get_if<QSizeF>(&a)) {
        const QSizeF q = std::get<QSizeF>(b);
        return QSizeF(lerp(s->width(), q.width(), u), lerp(s->height(), q.height(), u));
    }
    if (auto r = std::get_if<QRectF>(&a)) {
        const QRectF q = std::get<QRectF>(b);
        return QRectF(lerp(r->x(), q.x(), u), lerp(r->y(), q.y(), u),
                      lerp(r->width(), q.width(), u), lerp(r->height(), q.height(), u));
    }
    if (auto c = std::get_if<QColor>(&a)) {
        const QColor d = std::get<QColor>(b);
        if (!c->isValid() || !d.isValid()) return u < 1 ? a : b;
        return QColor::fromRgbF(float(lerp(c->redF(), d.redF(), u)), float(lerp(c->greenF(), d.greenF(), u)),
                                float(lerp(c->blueF(), d.blueF(), u)), float(lerp(c->alphaF(), d.alphaF(), u)));
    }
    // Transform is the one kind left here; a kind added to AnimValue needs its own branch above,
    // or std::get throws.
    const Transform& t = std::get<Transform>(a);
    const Transform& v = std::get<Transform>(b);
    return Transform{lerp(t.tx, v.tx, u), lerp(t.ty, v.ty, u), lerp(t.sx, v.sx, u), lerp(t.sy, v.sy, u),
                     lerp(t.rotation, v.rotation, u)};
}

std::optional<AnimValue> Animation::valueAt(double t) const
{
    if (values.isEmpty() || !std::isfinite(t)) return std::nullopt;
    const bool back = fill == FillMode::Backwards || fill == FillMode::Both;
    // Filling forwards has no effect unless removedOnCompletion is also turned off, and it is on
    // by default.
    const bool forth = !removedOnCompletion && (fill == FillMode::Forwards || fill == FillMode::Both);
    const double local = t - beginTime;
    double p;
    if (local < 0) {
        if (!back) return std::nullopt;
        p = 0;
    } else if (!(duration > 0) || local >= duration) {
        if (!forth) return std::nullopt;
        p = 1;
    } else {
        p = local / duration;
    }
    if (timing) p = (*timing)(p);

    const qsizetype n = values.size();
    if (n == 1) return values.front();
    const bool given = keyTimes.size() == n;
    auto keyAt = [&](qsizetype i) { return given ? keyTimes[i] : double(i) / double(n - 1); };
    // An overall timing that overshoots is held at the first or last value, while a segment's
    // timing may carry u past 0…1 and so beyond its two values.
    if (p <= keyAt(0)) return values.front();
    if (p >= keyAt(n - 1)) return values.back();
    // Takes the last segment starting at or before p. With key times 0, 0.5, 0.5, 1, a p of 0.5
    // gives the third value, so a doubled key time makes a clean jump.
    qsizetype i = 0;
    while (i + 2 < n && keyAt(i + 1) <= p) ++i;
    const double k0 = keyAt(i), k1 = keyAt(i + 1);
    if (calc == CalcMode::Discrete) return values[i];
    if (!(k1 > k0)) return values[i + 1];
    double u = (p - k0) / (k1 - k0);
    if (i < timings.size()) u = timings[i](u);
    return interpolate(values[i], values[i + 1], u);
}

Animation Animation::keyframes(const QString& keyPath, QList<AnimValue> values, QList<double> keyTimes,
                               double beginTime, double duration)
{
    Animation a;
    a.keyPath = keyPath;
    a.values = std::move(values);
    a.keyTimes = std::move(keyTimes);
    a.beginTime = beginTime;
    a.duration = duration;
    return a;
}

Animation Animation::basic(const QString& keyPath, const AnimValue& from, const AnimValue& to, double beginTime,
                           double duration)
{
    return keyframes(keyPath, {from, to}, {0, 1}, beginTime, duration);
}

} // namespace sk
