/*
 * Turns times on the programme's clock into opacity animations on layers, and works out where the
 * picture goes black between parts. The list from `joins` is the input of both `dip`, which
 * computes the darkness at one moment, and `dipLayer`, which lays the rise and fall out as
 * keyframes. Nothing is kept between calls.
 */
#include "render/TitlesShow.h"

#include <algorithm>
#include <cmath>

namespace sk::Titles {

void show(Layer& layer, double start, double end, double fade)
{
    // This resting value is what shows outside the window, because the animation is removed once
    // it ends.
    layer.opacity = 0;
    if (!std::isfinite(start)) start = 0;
    if (!std::isfinite(end)) end = start;
    if (!std::isfinite(fade)) fade = 0;
    // An end at or before the start becomes a 0.01 s window, which also keeps the division by `d`
    // below away from zero.
    const double d = std::max(end - start, 0.01);
    Animation a;
    a.keyPath = "opacity";
    if (fade > 0) {
        // The fade as a fraction of the window: in a 6 s window a fade of 1 gives 1/6, while a
        // fade of 5 is cut to 2 s and gives 1/3.
        const double c = std::min(d / 3, fade) / d;
        a.values = {0.0, 1.0, 1.0, 0.0};
        a.keyTimes = {0, c, 1 - c, 1};
    } else {
        a.values = {1.0, 1.0};
        a.keyTimes = {0, 1};
    }
    a.beginTime = start;
    a.duration = d;
    a.fill = FillMode::Removed;
    a.removedOnCompletion = true;
    layer.addAnimation(a);
}

Fade fade(const QJsonObject& edit)
{
    Fade f;
    const QJsonValue v = edit.value(QStringLiteral("fade"));
    if (!v.isObject()) return f;
    const QJsonObject o = v.toObject();
    if (const QJsonValue on = o.value(QStringLiteral("on")); on.isBool()) f.on = on.toBool();
    if (const QJsonValue d = o.value(QStringLiteral("d")); d.isDouble() && std::isfinite(d.toDouble()))
        f.d = std::clamp(d.toDouble(), 0.0, 10.0);
    return f;
}

QList<double> joins(const QList<double>& lengths)
{
    QList<double> out;
    double t = 0;
    bool started = false;
    for (const double len : lengths) {
        if (!(len > 0) || !std::isfinite(len)) continue;
        // Noted before this part's length is added, so lengths 5, 0, 60 and 8 give joins at 5 and
        // 65.
        if (started) out << t;
        started = true;
        t += len;
    }
    return out;
}

double dip(const QList<double>& joins, double d, double t)
{
    if (!(d > 0) || !std::isfinite(t)) return 0;
    double out = 0;
    // With `d` 0.5 and a join at 10, t = 9.875 gives 1 - 0.125 / 0.25 = 0.5. Where joins are close
    // the darker one counts; they don't add up.
    for (const double j : joins) out = std::max(out, 1 - std::abs(t - j) / (d / 2));
    return std::clamp(out, 0.0, 1.0);
}

LayerPtr dipLayer(const QList<double>& joins, double d, QSizeF size)
{
    if (joins.isEmpty() || !(d > 0)) return nullptr;
    auto root = Layer::make(QRectF(QPointF(0, 0), size));
    root->name = QStringLiteral("dip");
    for (const double j : joins) {
        // One black layer per join: the windows of neighbouring joins may overlap.
        auto black = Layer::make(QRectF(QPointF(0, 0), size));
        black->background = Qt::black;
        black->opacity = 0;
        // Starting half a length early puts the middle key, full black, exactly on the join.
        Animation a = Animation::keyframes(QStringLiteral("opacity"), {0.0, 1.0, 0.0}, {0, 0.5, 1}, j - d / 2, d);
        a.removedOnCompletion = true;
        black->addAnimation(a);
        root->add(black);
    }
    return root;
}

} // namespace sk::Titles
