// Spans, layouts, transitions and the placement of pictures in the exported frame.
#include "exporting/Exporter.h"
#include "project/Layouts.h"
#include "render/TitlesShow.h"
#include <algorithm>
#include <cmath>

namespace sk::Exporter {

// Snaps a time to a grid of 1/600 s, on which a 30 fps frame is exactly 20 steps; 0.1234 s becomes
// 74/600. Negative times become 0.
double fileTime(double seconds)
{
    // Written as a negated test so that NaN also ends up as 0; positive infinity passes here and
    // is capped on the next line.
    if (!(seconds > 0)) return 0;
    if (!std::isfinite(seconds)) return 1e9;
    return std::round(seconds * 600) / 600;
}

// Needs the segments in ascending order of their start. The result points into the vector, so it
// holds only while the vector is unchanged.
const Segment* Track::segmentAt(double t) const
{
    // Segments are few per track; the last one begun at or before t decides.
    for (auto it = segments.rbegin(); it != segments.rend(); ++it) {
        if (it->at <= t) {
            if (t < it->at + it->len) return &*it;
            // Past the end of that segment t lies in a gap, and an earlier segment is not
            // consulted even if it reaches further.
            return nullptr;
        }
    }
    return nullptr;
}

// Nothing in a gap. For a segment at 10 with media 4 and rate 2, t = 13 gives 4 + 3 * 2 = 10.
std::optional<double> Track::mediaTime(double t) const
{
    const Segment* s = segmentAt(t);
    if (!s) return std::nullopt;
    return s->media + (t - s->at) * s->rate;
}

QStringList Track::files() const
{
    QStringList out{path};
    for (const Segment& s : segments)
        if (!s.path.isEmpty() && !out.contains(s.path)) out << s.path;
    return out;
}

// A source without a recording is one part that serves as both picture and sound; a recording
// gives one entry per usable part, possibly none.
std::vector<Source::Part> Source::parts() const
{
    std::vector<Part> out;
    if (!recording) {
        const double r = rate > 0 && std::isfinite(rate) ? rate : 1;
        // 10 s at rate 2 take 20 s of the file, and the last field is 0.5, so the product of the
        // two is 10 again.
        out.push_back({path, path, 0, std::max(duration, 0.0) * r, 1 / r});
        return out;
    }
    for (const Recording::Part& p : recording->parts) {
        // The negated test drops a NaN duration together with zero and negative ones.
        if (!(p.duration > 0) || !std::isfinite(p.place)) continue;
        const double stretch = p.rate > 0 && std::isfinite(p.rate) ? p.rate : 1;
        out.push_back({p.path, p.soundPath(), p.place, p.duration, stretch});
    }
    return out;
}

QStringList Source::files() const
{
    QStringList out;
    for (const Part& p : parts())
        for (const QString& f : {p.picture, p.sound})
            if (!f.isEmpty() && !out.contains(f)) out << f;
    return out;
}

namespace {
// Value of the ramp begun last at or before t. After its end the ramp's final value holds until
// another begins; before the first ramp there is no value and the caller supplies its default.
template <class V, class F>
std::optional<V> rampAt(const std::vector<Ramp<V>>& ramps, double t, F mix)
{
    const Ramp<V>* cur = nullptr;
    // With equal start times the ramp listed later wins, so the order in which ramps are added
    // matters.
    for (const auto& r : ramps)
        if (r.t0 <= t && (!cur || r.t0 >= cur->t0)) cur = &r;
    if (!cur) return std::nullopt;
    // A ramp of no length acts as a plain set and must return here, or the division below would be
    // by zero. A ramp from 1 to 0 over 2..4 gives 0.5 at 3 and 0 from 4 on.
    if (t >= cur->t1 || cur->t1 <= cur->t0) return cur->to;
    return mix(cur->from, cur->to, (t - cur->t0) / (cur->t1 - cur->t0));
}
} // namespace

QRectF LayerInstruction::cropAt(double t, const QRectF& whole) const
{
    return rampAt(crop, t, [](const QRectF& a, const QRectF& b, double u) { return lerp(a, b, u); }).value_or(whole);
}

Transform LayerInstruction::transformAt(double t) const
{
    // Each component is mixed on its own, rotation too, so an angle runs straight from one number
    // to the other and not the shorter way round.
    return rampAt(transform, t, [](const Transform& a, const Transform& b, double u) {
               return Transform{a.tx + (b.tx - a.tx) * u, a.ty + (b.ty - a.ty) * u, a.sx + (b.sx - a.sx) * u,
                                a.sy + (b.sy - a.sy) * u, a.rotation + (b.rotation - a.rotation) * u};
           }).value_or(Transform{});
}

// A layer is opaque until its first opacity ramp begins, so one that must start hidden needs an
// explicit 0.
double LayerInstruction::opacityAt(double t) const
{
    return rampAt(opacity, t, [](double a, double b, double u) { return a + (b - a) * u; }).value_or(1.0);
}

// Binary search, so the instructions must be sorted by t0 and must not overlap: only the last one
// begun at or before t is a candidate. In a gap the result is null.
const Instruction* Program::instructionAt(double t) const
{
    auto it = std::upper_bound(instructions.begin(), instructions.end(), t,
                               [](double v, const Instruction& i) { return v < i.t0; });
    while (it != instructions.begin()) {
        --it;
        if (t < it->t1) return &*it;
        if (it->t1 <= t) break;
    }
    return nullptr;
}

// A missing length means 0.5 s, while one that is present but not a number becomes 0, which
// spanTransition turns into a plain cut.
Transition Transition::of(const QJsonObject& look)
{
    Transition t;
    const QJsonValue k = look.value(QStringLiteral("tr"));
    if (k.isString()) t.kind = k.toString();
    const QJsonValue d = look.value(QStringLiteral("trDur"));
    if (d.isUndefined()) t.dur = 0.5;
    else t.dur = d.isDouble() ? d.toDouble() : 0;
    return t;
}

std::vector<Span> shotSpans(const Edit& edit)
{
    std::vector<Span> out;
    double acc = 0;
    const auto shots = edit.shots();
    for (const Piece& p : edit.pieces()) {
        if (!(p.b > p.a)) continue;
        for (const Shot& s : shots) {
            const double lo = std::max(p.a, s.s0), hi = std::min(p.b, s.s1);
            // Start and end are programme times, but the middle stays in source time, because
            // spanLayout compares it with the camera coverage.
            if (hi > lo) out.push_back({acc + lo - p.a, acc + hi - p.a, s, (lo + hi) / 2});
        }
        acc += p.b - p.a;
    }
    if (out.empty()) return out;
    // Joins the spans without gaps: a stretch that no shot covers goes to the later shot, and on
    // an overlap the earlier one keeps it. Spans left without length are removed below.
    for (size_t i = 1; i < out.size(); ++i) out[i].start = out[i - 1].end;
    out.front().start = 0;
    out.back().end = acc;
    std::erase_if(out, [](const Span& s) { return !(s.end > s.start); });
    return out;
}

// Programme times at which a clip or a grid overlay comes or goes, since the tiles may change
// there. Overlays are stored in source time and are converted first. The result is sorted, as
// splitSpans needs it.
std::vector<double> cutTimes(const Edit& edit, const std::vector<BRoll>& brolls)
{
    std::vector<double> t;
    for (const BRoll& b : brolls)
        for (const auto& [lo, hi] : b.ranges) { t.push_back(lo); t.push_back(hi); }
    for (const Overlay& o : edit.overlays()) {
        if (!o.inGrid()) continue;
        for (const auto& [a, b] : edit.programRanges(o.s(), o.s() + o.dur())) { t.push_back(a); t.push_back(b); }
    }
    std::sort(t.begin(), t.end());
    t.erase(std::unique(t.begin(), t.end()), t.end());
    return t;
}

// The cuts must ascend. Every piece keeps the middle of the whole span, so the camera coverage is
// judged alike for all of them.
std::vector<Span> splitSpans(const std::vector<Span>& spans, const std::vector<double>& cuts)
{
    std::vector<Span> out;
    for (const Span& s : spans) {
        double from = s.start;
        for (double t : cuts) {
            // Cuts within 10 ms of either end are ignored to avoid slivers there: 0..10 with cuts
            // at 0.005 and 4 becomes 0..4 and 4..10.
            if (t > s.start + 0.01 && t < s.end - 0.01) {
                out.push_back({from, t, s.shot, s.mid});
                from = t;
            }
        }
        out.push_back({from, s.end, s.shot, s.mid});
    }
    return out;
}

// Keeps the shot's cameras that exist and have material at the middle of the span, lets the edit's
// grid settle the final layout and ids, then files the tiles in pixels under people or graphics.
SpanLayout spanLayout(const Span& span, const QSet<QString>& cameras,
                      const QMap<QString, std::pair<double, double>>& coverage, const Edit& edit)
{
    QStringList kept;
    for (const QString& id : span.shot.slotIds) {
        if (!cameras.contains(id) || !coverage.contains(id)) continue;
        const auto [a, b] = coverage.value(id);
        if (a <= span.mid && span.mid < b) kept.push_back(id);
    }
    // Asks 1 ms inside the span, because its start can be the very moment at which an overlay
    // begins or ends.
    const auto [lay, ids] = edit.grid(span.shot.lay, kept, edit.toSource(span.start) + 0.001);
    SpanLayout l;
    l.lay = lay;
    l.ids = ids;
    l.all = Layouts::rects(lay, int(ids.size()), span.shot.look);
    const qsizetype n = std::min(ids.size(), l.all.size());
    for (qsizetype i = 0; i < n; ++i) {
        const QRectF u = l.all[i];
        const QRectF px(u.x() * kWidth, u.y() * kHeight, u.width() * kWidth, u.height() * kHeight);
        // Overlay ids lose their "ov:" prefix here; onTopLayers looks them up by the bare clip id.
        if (ids[i].startsWith(QStringLiteral("ov:"))) l.graphics.insert(ids[i].mid(3), px);
        else l.people.insert(ids[i], px);
    }
    return l;
}

// Only tiles later in the list are examined, so list order decides what lies over tile k. Whole
// rectangles are returned, not the overlaps, and an invalid k gives an empty list.
QList<QRectF> tilesOver(const SpanLayout& layout, qsizetype k)
{
    const auto px = [](const QRectF& u) { return QRectF(u.x() * kWidth, u.y() * kHeight, u.width() * kWidth, u.height() * kHeight); };
    QList<QRectF> out;
    const qsizetype n = std::min(layout.ids.size(), layout.all.size());
    if (k < 0 || k >= n) return out;
    const QRectF tile = px(layout.all[k]);
    for (qsizetype i = k + 1; i < n; ++i) {
        const QRectF r = px(layout.all[i]);
        const QRectF both = tile.intersected(r);
        // Half a pixel of tolerance keeps tiles that merely share an edge from counting as
        // overlapping.
        if (both.width() > 0.5 && both.height() > 0.5) out << r;
    }
    return out;
}

// The transition from span i - 1 into span i. No value means a plain cut, also when both spans
// show the same tiles in the same places.
std::optional<Transition> spanTransition(const std::vector<Span>& spans, const std::vector<SpanLayout>& layouts, size_t i)
{
    if (i == 0 || i >= spans.size() || i >= layouts.size()) return std::nullopt;
    if (layouts[i].people == layouts[i - 1].people && layouts[i].graphics == layouts[i - 1].graphics) return std::nullopt;
    Transition t = Transition::of(spans[i].shot.look);
    if (t.kind == QLatin1String("cut")) return std::nullopt;
    // A transition takes at most half of the shorter neighbour: spans of 3 s and 0.6 s allow 0.3
    // s. A neighbour shorter than 0.2 s rules it out.
    const double half = 0.5 * std::min(spans[i - 1].end - spans[i - 1].start, spans[i].end - spans[i].start);
    if (half < 0.1) return std::nullopt;
    t.dur = std::min(half, t.dur);
    // A stored length below one frame (0, negative, not a number) plays no transition rather
    // than an empty or inverted one.
    if (!std::isfinite(t.dur) || t.dur < 1.0 / kFps) return std::nullopt;
    return t;
}

// Where the crop lands in the frame; rotation is not taken into account.
QRectF Placement::target() const
{
    return QRectF(crop.x() * transform.sx + transform.tx, crop.y() * transform.sy + transform.ty,
                  crop.width() * transform.sx, crop.height() * transform.sy);
}

std::optional<Placement> cameraPlacement(QSize natural, const QRectF& tile, const Framing& framing)
{
    if (natural.width() <= 0 || natural.height() <= 0) return std::nullopt;
    if (!(tile.width() > 0) || !(tile.height() > 0)) return std::nullopt;
    const QRectF crop = framing.crop(QSizeF(natural), tile.size());
    if (!(crop.width() > 0)) return std::nullopt;
    // One scale, taken from the width, serves both axes and keeps the proportions. A crop 480 wide
    // at x = 100 in a tile 960 wide at x = 960 gives k = 2 and an offset of 760, so its left edge
    // lands on 100 * 2 + 760 = 960.
    const double k = tile.width() / crop.width();
    if (!std::isfinite(k)) return std::nullopt;
    return Placement{crop, Transform{tile.x() - crop.x() * k, tile.y() - crop.y() * k, k, k, 0}};
}

std::optional<Placement> fillPlacement(QSize natural, const QRectF& box)
{
    if (natural.width() <= 0 || natural.height() <= 0) return std::nullopt;
    if (!(box.width() > 0) || !(box.height() > 0)) return std::nullopt;
    // The larger scale fills the box and the surplus is cut evenly from both sides: a 1920x1080
    // picture in a 960x1080 box gets scale 1 and the crop 480..1440.
    const double s = std::max(box.width() / natural.width(), box.height() / natural.height());
    const QSizeF c(box.width() / s, box.height() / s);
    const QRectF crop((natural.width() - c.width()) / 2, (natural.height() - c.height()) / 2, c.width(), c.height());
    return Placement{crop, Transform{box.x() - crop.x() * s, box.y() - crop.y() * s, s, s, 0}};
}

QRectF lerp(const QRectF& a, const QRectF& b, double f)
{
    return QRectF(a.x() + (b.x() - a.x()) * f, a.y() + (b.y() - a.y()) * f, a.width() + (b.width() - a.width()) * f,
                  a.height() + (b.height() - a.height()) * f);
}

// Eases in and out between 0 and 1: 0.25 gives about 0.16 and 0.5 gives 0.5. The input is not
// clamped, so callers must keep it within that range.
double smoothStep(double x) { return x * x * (3 - 2 * x); }

namespace {
// Crop and transform belong together, as the offset was worked out for this crop; set both at the
// same time.
void place(LayerInstruction& li, const Placement& p, double t)
{
    li.setCrop(p.crop, t);
    li.setTransform(p.transform, t);
}

// Six linear steps along the eased path from one rectangle to another.
template <class PlaceFn>
void glide(LayerInstruction& li, const QRectF& from, const QRectF& to, double at, double dur, PlaceFn placeIn)
{
    for (int k = 0; k < 6; ++k) {
        // The time steps are equal and the easing lies in the rectangles: the first sixth of the
        // time covers only about 7 % of the way. The placement is worked out anew at each end, so
        // the crop follows the changing tile shape.
        const auto a = placeIn(lerp(from, to, smoothStep(k / 6.0)));
        const auto b = placeIn(lerp(from, to, smoothStep((k + 1) / 6.0)));
        if (!a || !b) continue;
        // Neighbouring steps compute their common time from the same expression, so rounding
        // leaves neither gap nor overlap between them.
        const double t0 = fileTime(at + dur * k / 6), t1 = fileTime(at + dur * (k + 1) / 6);
        li.rampCrop(a->crop, b->crop, t0, t1);
        li.rampTransform(a->transform, b->transform, t0, t1);
    }
}
} // namespace

// Builds one layer for each camera in either set of tiles that has a track and a usable size.
// Cameras in both glide, new ones fade in, departing ones fade out; a dip fades everything out and
// then in.
std::vector<LayerInstruction> transitionLayers(const Transition& tr, double at, const Tiles& from, const Tiles& to,
                                               const QMap<QString, int>& tracks, const QMap<QString, QSize>& natural,
                                               const std::function<Framing(const QString&)>& framing)
{
    QStringList ids = from.keys();
    for (const QString& id : to.keys())
        if (!ids.contains(id)) ids.push_back(id);
    // The sorts by area below are stable, so this order settles equal areas and makes the result
    // repeatable.
    std::sort(ids.begin(), ids.end());
    const double T0 = fileTime(at), Tmid = fileTime(at + 0.5 * tr.dur), T1 = fileTime(at + tr.dur);
    struct Item { LayerInstruction li; double area; };
    std::vector<Item> arriving, staying, leaving;
    const bool dip = tr.kind == QLatin1String("dip");
    for (const QString& id : ids) {
        if (!tracks.contains(id) || !natural.contains(id)) continue;
        const QSize nat = natural.value(id);
        if (nat.width() <= 0 || nat.height() <= 0) continue;
        const Framing f = framing ? framing(id) : Framing{};
        auto placeIn = [&](const QRectF& r) { return cameraPlacement(nat, r, f); };
        LayerInstruction li;
        li.track = tracks.value(id);
        const bool inFrom = from.contains(id), inTo = to.contains(id);
        const QRectF areaRect = inTo ? to.value(id) : from.value(id);
        const double area = areaRect.width() * areaRect.height();
        if (dip) {
            if (inFrom) {
                if (auto p = placeIn(from.value(id))) place(li, *p, T0);
                li.rampOpacity(1, 0, T0, Tmid);
            } else {
                // Without this the arriving camera would show at full opacity until the midpoint.
                li.setOpacity(0, T0);
            }
            if (inTo) {
                // The jump to the new tile happens at the midpoint, when the fade out has just
                // reached 0, so it is not seen.
                if (auto p = placeIn(to.value(id))) place(li, *p, Tmid);
                li.rampOpacity(0, 1, Tmid, T1);
            } else {
                li.setOpacity(0, Tmid);
            }
            staying.push_back({std::move(li), area});
        } else if (inFrom && inTo) {
            glide(li, from.value(id), to.value(id), at, tr.dur, placeIn);
            staying.push_back({std::move(li), area});
        } else if (inTo) {
            if (auto p = placeIn(to.value(id))) place(li, *p, T0);
            li.rampOpacity(0, 1, T0, T1);
            arriving.push_back({std::move(li), area});
        } else {
            if (auto p = placeIn(from.value(id))) place(li, *p, T0);
            li.rampOpacity(1, 0, T0, T1);
            leaving.push_back({std::move(li), area});
        }
    }
    auto byArea = [](const Item& a, const Item& b) { return a.area < b.area; };
    std::stable_sort(arriving.begin(), arriving.end(), byArea);
    std::stable_sort(staying.begin(), staying.end(), byArea);
    std::vector<LayerInstruction> out;
    // The order of the groups is part of the result: arriving, staying, leaving, the first two
    // with the smallest tile first and the last in id order.
    for (auto* g : {&arriving, &staying, &leaving})
        for (auto& it : *g) out.push_back(std::move(it.li));
    return out;
}

// The middle passed here is compared with the clips' programme ranges, unlike Span's own, which is
// in source time.
std::vector<LayerInstruction> onTopLayers(const std::optional<Transition>& tr, const std::vector<BRoll>& brolls,
                                          const Tiles& graphics, const Tiles& previous, double mid, double at)
{
    std::vector<LayerInstruction> out;
    const double t0 = fileTime(at);
    for (const BRoll& b : brolls) {
        const bool visible = std::any_of(b.ranges.begin(), b.ranges.end(),
                                         [&](const auto& r) { return r.first <= mid && mid < r.second; });
        if (!visible) continue;
        // A tile clip whose layout gave it no tile is left out rather than squeezed to nothing.
        if (b.grid && !graphics.contains(b.id)) continue;
        const QRectF box = b.grid ? graphics.value(b.id) : b.box;
        const auto p = fillPlacement(b.natural, box);
        if (!p) continue;
        LayerInstruction li;
        li.track = b.track;
        place(li, *p, t0);
        // Only clips in a tile take part in the transition; one with a box of its own stands in
        // place from the start.
        if (tr && b.grid) {
            const double d = tr->dur;
            if (tr->kind == QLatin1String("dip")) {
                li.setOpacity(0, t0);
                li.rampOpacity(0, 1, fileTime(at + d / 2), fileTime(at + d));
            } else if (previous.contains(b.id)) {
                const QRectF old = previous.value(b.id);
                // A clip that was already shown glides only if its tile changed, and it stays
                // opaque meanwhile.
                if (old != box) glide(li, old, box, at, d, [&](const QRectF& r) { return fillPlacement(b.natural, r); });
            } else {
                li.rampOpacity(0, 1, t0, fileTime(at + d));
            }
        }
        out.push_back(std::move(li));
    }
    return out;
}

// Shows a layer from start to end with optional fades. Fades in at 10..11 and out at 19..20 within
// 10..20 give the values 0, 0, 1, 1, 0 at 0, 0, 0.1, 0.9, 1. The fade in must end before the fade
// out begins, or the key times do not ascend.
void show(Layer& layer, double start, double end, std::optional<std::pair<double, double>> fadeIn,
          std::optional<std::pair<double, double>> fadeOut)
{
    if (!fadeIn && !fadeOut) {
        Titles::show(layer, start, end, 0);
        return;
    }
    // The minimum length keeps the key fractions from dividing by zero.
    const double d = std::max(end - start, 0.01);
    auto key = [&](double t) { return clamp01((t - start) / d); };
    QList<AnimValue> values;
    QList<double> times;
    if (fadeIn) {
        values << 0.0 << 0.0 << 1.0;
        times << 0.0 << key(fadeIn->first) << key(fadeIn->second);
    } else {
        values << 1.0;
        times << 0.0;
    }
    if (fadeOut) {
        values << 1.0 << 0.0;
        times << key(fadeOut->first) << key(fadeOut->second);
    } else {
        values << 1.0;
        times << 1.0;
    }
    // The layer's own opacity is 0, so it is hidden again once the animation is removed at its
    // end.
    layer.opacity = 0;
    Animation a = Animation::keyframes(QStringLiteral("opacity"), values, times, start, d);
    a.removedOnCompletion = true;
    layer.addAnimation(a);
}

// Moves and resizes the layer from an earlier rectangle to its present one, so its final geometry
// must be set before the call.
void slide(Layer& layer, const QRectF& from, double at, double dur)
{
    const QRectF own = layer.frame();
    Animation pos = Animation::basic(QStringLiteral("position"), from.center(), own.center(), at, dur);
    Animation size = Animation::basic(QStringLiteral("bounds.size"), from.size(), layer.bounds.size(), at, dur);
    for (Animation* a : {&pos, &size}) {
        // Filling backwards holds the old rectangle until the move begins. After the end the
        // animation goes and the layer's own geometry, equal to the last values, takes over
        // without a jump.
        a->fill = FillMode::Backwards;
        a->timing = Timing::easeInEaseOut();
        a->removedOnCompletion = true;
        // Two different keys let the position and size animations stand side by side on the layer.
        a->key = a->keyPath;
        layer.addAnimation(*a);
    }
}

} // namespace sk::Exporter
