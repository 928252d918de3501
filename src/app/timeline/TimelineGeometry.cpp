/*
 * Does the arithmetic of the timeline: it maps programme seconds to horizontal points, works out
 * scrolling, snapping, drags and ruler marks, and turns an edit into blocks, handles and bars to
 * draw. The scale in points per second comes first, from the stored zoom or from fitting the
 * window, and most other functions take it as an argument. Two clocks are in play: pieces hold
 * source seconds, and summing their lengths in order gives programme seconds. Laying out shots and
 * graphics splits into looks (label, colour, icon) and places. The looks are kept per thread, so
 * an edit that only moves things recomputes places alone.
 */
#include "timeline/TimelineGeometry.h"

#include "kit/Theme.h"
#include "project/KeptSpans.h"
#include "project/Layouts.h"
#include "project/ShotPlaces.h"
#include "util/JsonStore.h"
#include "editor/LaneHeights.h"
#include "util/Clock.h"

#include <QHash>
#include <algorithm>
#include <cmath>

namespace sk::timeline {

namespace {
bool finite(double v) { return std::isfinite(v); }
} // namespace

// ---- Zoom and the time mapping ----

double fitPPS(double length, double fitWidth)
{
    // The test is written as "not greater than zero" so that NaN lands here too, and an empty or
    // unknown length gets a fixed 12 points per second.
    if (!(length > 0) || !finite(length)) return 12;
    // The 40 points held back are the same 40 that stackWidth adds. A 120 s programme in 1000
    // points gives 960 / 120 = 8 points per second, and stackWidth then returns exactly 1000, so
    // nothing scrolls.
    return std::max(kMinPPS, (fitWidth - 40) / length);
}

// A stored zoom is used as it stands, without the limits that pinchZoom applies; a missing,
// non-finite or non-positive one means fit to the window.
double pps(std::optional<double> tlZoom, double length, double fitWidth)
{
    if (tlZoom && finite(*tlZoom) && *tlZoom > 0) return *tlZoom;
    return fitPPS(length, fitWidth);
}

// Inverse of the time mapping, held inside the programme: a click in the left margin gives 0 and a
// click past the end gives the length. pps must not be zero.
double timeAt(double stackX, double pps, double length)
{
    const double t = (stackX - kMargin) / pps;
    return std::max(0.0, std::min(t, std::max(length, 0.0)));
}

double stackWidth(double visibleWidth, double length, double pps)
{
    return std::max(visibleWidth, std::max(length, 0.0) * pps + 40);
}

double pinchZoom(double from, double magnification)
{
    return std::max(kMinPPS, std::min(magnification * from, kMaxPPS));
}

// ---- Scrolling ----

double scrollToAnchor(double anchorX, double fraction, double visibleWidth, double contentWidth)
{
    // Puts the anchor at the given fraction of the view. With the anchor at 1000, a fraction of
    // 0.5 and a view of 600, the scroll is 1000 + 0.5 - 300 = 700.5. The clamp below then keeps it
    // within the content, and gives 0 when the content is narrower than the view.
    const double want = anchorX + fraction * 1 - fraction * visibleWidth;
    return std::max(0.0, std::min(want, std::max(0.0, contentWidth - visibleWidth)));
}

// Returns a new scroll position only when the playhead has left the view, so a visible playhead
// never makes the timeline move. An empty result means leave the scroll alone.
std::optional<double> followScroll(bool follow, double program, double pps, double scrollX, double visibleWidth,
                                   double contentWidth, bool playing)
{
    if (!follow) return std::nullopt;
    const double px = program * pps + kMargin;
    // The comfortable zone is uneven: 4 points in from the left edge but 24 from the right, so a
    // playhead running rightwards triggers the scroll before it reaches the edge.
    if (px >= scrollX + 4 && px <= scrollX + visibleWidth - 24) return std::nullopt;
    const double anchor = std::max(x(program, pps), 0.0);
    // While playing, the playhead lands 8% in from the left, about 64 points of an 800 point view,
    // which leaves the rest for what comes next. When paused it is centred.
    return scrollToAnchor(anchor, playing ? 0.08 : 0.5, visibleWidth, contentWidth);
}

// Prefers the pixel delta of a touchpad and falls back to wheel notches. Qt reports 120 angle
// units per ordinary notch, and the sign is turned round because a scroll offset grows the
// opposite way: an angle of -120 gives +48 points.
double wheelScroll(QPointF pixelDelta, QPointF angleDelta)
{
    if (!pixelDelta.isNull()) {
        // The larger of the two axes: a sideways swipe, or a vertical one over the lanes.
        return -(std::abs(pixelDelta.x()) >= std::abs(pixelDelta.y()) ? pixelDelta.x() : pixelDelta.y());
    }
    const double notches = (std::abs(angleDelta.x()) >= std::abs(angleDelta.y()) ? angleDelta.x() : angleDelta.y()) / 120.0;
    return -notches * 48;
}

// ---- Snapping and graphic drags ----

double snap(double t, const SnapTargets& to, double pps)
{
    if (!to.on) return t;
    // The distance is measured in points, not seconds, so the pull feels the same at any zoom: 6
    // points is 0.5 s at 12 points per second but 0.06 s at 100.
    return std::abs(t - to.playhead) * pps < 6 ? to.playhead : t;
}

// Returns the new start in source seconds, though the drag happens in programme seconds. dx is the
// whole distance from where the drag began, not a step since the last event, because it is added
// to the start held in from.
double movedStart(const Edit& edit, const DragFrom& from, double dx, double pps, const SnapTargets& to)
{
    const double t = snap(std::max(from.a + dx / pps, 0.0), to, pps);
    // A programme shorter than 0.1 s has no room before its end: the start stays at its start.
    const double p = std::max(0.0, std::min(t, edit.length() - 0.1));
    return std::max(0.0, edit.toSource(p));
}

// Moves the start while the end stays put. From s = 10 and dur = 4, an edge dragged to source 12
// gives {12, 2}; dragged to 15 it stops at {13.5, 0.5}. Both results end at 14, and the 0.5 s
// minimum has to match in the two clamps for that to hold.
std::pair<double, double> leftEdge(const Edit& edit, const DragFrom& from, double dx, double pps,
                                   const SnapTargets& to)
{
    const double n = edit.toSource(snap(std::max(from.a + dx / pps, 0.0), to, pps));
    const double s = std::max(0.0, std::min(n, from.s + from.dur - 0.5));
    const double dur = std::max(from.dur - (n - from.s), 0.5);
    return {s, dur};
}

// The drag distance is added straight to the duration, with no snapping and no mapping through the
// edit, and the result never drops under 0.5 s.
double rightEdge(const DragFrom& from, double dx, double pps) { return std::max(from.dur + dx / pps, 0.5); }

// ---- Ruler ----

double rulerStep(double pps)
{
    // Takes the finest step whose marks stand at least 70 points apart. At 12 points per second a
    // 5 s step gives 60, too tight, so 10 s is chosen. The list must stay in rising order for the
    // first match to be the finest; 1/6 s is 5 frames at 30 per second.
    static constexpr double steps[] = {1.0 / 6, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600};
    for (double s : steps)
        if (s * pps >= 70) return s;
    return 600;
}

QString rulerLabel(double t, double step)
{
    // Steps under a second need frames in the label: 1.5 s becomes 45 frames, shown as the clock
    // for 1 s followed by ".15".
    if (step >= 1) return clock(t);
    // Whole frames first, so a time a hair under a second never reads as frame 30.
    const long long frames = std::llround(std::max(0.0, finite(t) ? t : 0.0) * 30);
    return clock(double(frames / 30)) + QString::asprintf(".%02d", int(frames % 30));
}

std::pair<long long, long long> rulerMarks(double length, double step, double t0, double t1)
{
    // The pair is inclusive at both ends, so {0, -1} is the empty range and a loop from first to
    // last does nothing.
    if (!(step > 0) || !finite(length)) return {0, -1};
    const double len = std::max(length, 0.0);
    // Mark k stands at k × step. The 1e-9 keeps a mark that sits exactly on a limit when the
    // division comes out a hair short. With a step of 10, a length of 65 and a view from 12 to 48
    // the result is {2, 4}: marks at 20, 30 and 40.
    const long long last = std::min((long long)std::floor(len / step + 1e-9), (long long)std::floor(t1 / step + 1e-9));
    const long long first = std::max(0LL, (long long)std::ceil(t0 / step - 1e-9));
    return {first, last};
}

// ---- Voice bars ----

int barStep(double pps)
{
    const double p = std::max(finite(pps) ? pps : kMinPPS, kMinPPS);
    // The envelope holds 20 values per second, so zoomed far out many values would share one
    // point. At 2 points per second every 5th value is drawn; above 5 points per second all of
    // them are.
    return std::max(1, int(std::floor(10 / p + 1e-9)));
}

// Bars are spaced step / 20 × pps apart and leave a 0.5 point gap: 4.5 wide at 100 points per
// second with a step of 1. The minimum of 1 point keeps them visible when zoomed out.
double barWidth(int step, double pps) { return std::max(step / 20.0 * pps - 0.5, 1.0); }

// Maps 24 below the threshold to 0 and 16 above it to 1, so a value right at the threshold stands
// at 0.6 of the height.
double barLevel(float v, float thr) { return std::clamp((double(v) - thr + 24) / 40, 0.0, 1.0); }

// Appends to out without clearing it. Pieces are walked in programme order, since acc, the
// programme time where the current piece starts, is the sum of the pieces before it.
void voiceBars(const QList<Piece>& pieces, const Speakers::Voice& voice, double pps, double top, double height,
               double x0, double x1, Bars& out)
{
    const std::vector<float>& env = voice.loud.env;
    if (env.empty() || pieces.isEmpty() || !(pps > 0)) return;
    const int e = barStep(pps);
    const double w = barWidth(e, pps);
    const double mid = top + height / 2;
    const long long n = (long long)env.size();
    double acc = 0;
    for (const Piece& pc : pieces) {
        const double in = pc.a, outT = pc.b;
        const long long i0 = (long long)std::floor((in - voice.offset) * 20);
        const long long i1 = (long long)std::ceil((outT - voice.offset) * 20);
        // x(i) = (i / 20 + acc + offset − in) × pps + 10: the envelope indices whose bars meet
        // [x0, x1], on the piece's own grid of every e-th value from i0.
        const double base = acc + voice.offset - in;
        // The bar width is taken off so that a bar starting left of x0 but reaching into the view
        // is still drawn.
        const long long lo = (long long)std::floor(((x0 - kMargin - w) / pps - base) * 20);
        const long long hi = (long long)std::ceil(((x1 - kMargin) / pps - base) * 20);
        long long i = i0;
        const long long from = std::max({lo, 0LL, i0});
        // Rounds up to the piece's own grid instead of starting at the first visible index;
        // otherwise scrolling would change which values are sampled and the bars would flicker.
        // With i0 = 7, e = 3 and from = 12 it starts at 13.
        if (from > i0) i = i0 + (from - i0 + e - 1) / e * e;
        // Stops at the end of the piece, of the envelope or of the view, whichever comes first.
        // Together with the 0 in from, this keeps the index inside env when the voice covers only
        // part of the piece.
        const long long end = std::min({i1, n, hi + 1});
        for (; i < end; i += e) {
            const float v = env[size_t(i)];
            const double h = std::max(barLevel(v, voice.loud.thr) * height, 1.0);
            const QRectF r((double(i) / 20 + base) * pps + kMargin, mid - h / 2, w, h);
            (v > voice.loud.thr ? out.strong : out.faint).push_back(r);
        }
        acc += outT - in;
    }
}

// ---- Tool strip ----

QString zoomLabel(double fitWidth, double pps)
{
    // Seconds of programme that fit in the view. Whole units are cut off, not rounded, so 119 s
    // reads "1 min"; a zero scale gives an infinite span and reads "0 s".
    const double span = fitWidth / pps;
    if (!finite(span)) return QStringLiteral("0 s");
    if (span >= 60) return QString::number((long long)(span / 60)) + QStringLiteral(" min");
    if (span >= 2) return QString::number((long long)span) + QStringLiteral(" s");
    return QString::asprintf("%.1f s", span);
}

// The slider works in powers of two, so equal travel multiplies the zoom by an equal factor. When
// a very short programme fits at more than the largest zoom, the low end is pulled down to the
// high end so the range never inverts.
std::pair<double, double> sliderRange(double fit)
{
    const double hi = std::log2(kMaxPPS);
    const double lo = std::log2(std::max(fit, kMinPPS));
    return {std::min(lo, hi), hi};
}

QString toolName(Tool t)
{
    switch (t) {
    case Tool::Select: return QStringLiteral("Select");
    case Tool::Blade: return QStringLiteral("Blade");
    case Tool::Range: return QStringLiteral("Range");
    case Tool::Text: return QStringLiteral("Callout");
    case Tool::Name: return QStringLiteral("Name title");
    }
    return {};
}

QString toolKey(Tool t)
{
    switch (t) {
    case Tool::Select: return QStringLiteral("V");
    case Tool::Blade: return QStringLiteral("B");
    case Tool::Range: return QStringLiteral("R");
    case Tool::Text: return QStringLiteral("T");
    case Tool::Name: return QStringLiteral("N");
    }
    return {};
}

QString toolIcon(Tool t)
{
    switch (t) {
    case Tool::Select: return QStringLiteral("cursorarrow");
    case Tool::Blade: return QStringLiteral("scissors");
    case Tool::Range: return QStringLiteral("arrow.left.and.right.square");
    case Tool::Text: return QStringLiteral("textformat");
    case Tool::Name: return QStringLiteral("person.text.rectangle");
    }
    return {};
}

QString toolDescription(Tool t)
{
    switch (t) {
    case Tool::Select: return QStringLiteral("Click the timeline to move the playhead");
    case Tool::Blade: return QStringLiteral("Click a shot on the timeline to split it there");
    case Tool::Range: return QStringLiteral("Drag on the timeline to mark a range to cut");
    case Tool::Text: return QStringLiteral("Adds a callout at the playhead");
    case Tool::Name: return QStringLiteral("Adds a name title for whoever is on screen");
    }
    return {};
}

// Joins the three texts, for example "Blade (B): Click a shot on the timeline to split it there".
QString toolHelp(Tool t) { return toolName(t) + " (" + toolKey(t) + "): " + toolDescription(t); }

// ---- Labels column ----

QString gainText(double db)
{
    QString s = QString::asprintf("%+.0f dB", finite(db) ? db : 0.0);
    // "-0 dB" for a gain just under zero reads as +0 dB.
    if (s.startsWith(QLatin1String("-0 "))) s[0] = QLatin1Char('+');
    return s;
}

QString foldHelp(const QString& title, bool open)
{
    if (open) return QStringLiteral("Fold into one line");
    // Drops the last letter to make a singular, so "Voices" gives "Show every voice". It expects a
    // title whose plural is a single added letter.
    return QStringLiteral("Show every ") + title.toLower().chopped(title.isEmpty() ? 0 : 1);
}

// ---- Blocks, handles, items ----

QString ShotBlock::id() const { return shot + QLatin1Char('@') + QString::number(a, 'g', 17); }

namespace {
// How each shot reads on its blocks: the label, the colour and whether it is one person's.
struct ShotLook {
    QString label;
    QColor color;
    bool solo = false;
};
// The looks of the shots last laid out on this thread, one per shot in start order, kept
// while the shots' stored list and the people are the same: a trim or a cut moves the blocks
// without reading the shots again.
struct ShotLooks {
    QStringList people;   // the edit's ids, then each person's id and name
    std::vector<ShotLook> looks;
};
// One memo per thread, so no lock is needed; it is looked up by the stored "shots" value of the
// edit's document.
thread_local StoreMemo<ShotLooks> lastLooks;

std::vector<ShotLook> shotLooks(const Edit& edit, const QList<Shot>& shots, const QList<Person>& people)
{
    QHash<QString, QString> names;
    for (const Person& p : people) names.insert(p.id, p.name);
    std::vector<ShotLook> out;
    out.reserve(size_t(shots.size()));
    for (const Shot& shot : shots) {
        ShotLook look;
        const std::optional<Layouts::Kind> kind = Layouts::kind(shot.lay);
        QStringList who;
        for (const QString& id : shot.slotIds)
            if (names.contains(id)) who << names.value(id);
        look.label = (kind ? kind->label : shot.lay) + QStringLiteral(" · ") + who.join(QStringLiteral(", "));
        // Only a shot with one slot, filled by someone in the edit's own list, counts as solo. The
        // colour follows the position in that list and repeats after four, so positions 1 and 5
        // share one.
        const qsizetype at = shot.slotIds.size() == 1 ? edit.people.indexOf(shot.slotIds.front()) : -1;
        look.solo = at >= 0;
        look.color = look.solo ? personColor(int(at % 4)) : accent();
        out.push_back(std::move(look));
    }
    return out;
}
} // namespace

namespace {
// The looks of the shots of `edit`, kept while its stored shots and the people stay; `once`
// holds them when the stored list is not an array, which keeps nothing.
const std::vector<ShotLook>& looksOf(const Edit& edit, const QList<Shot>& shots, const QList<Person>& people,
                                     std::vector<ShotLook>& once)
{
    // Names are part of the key because they appear in the labels: renaming a person must rebuild
    // the looks even though the stored shots are unchanged.
    QStringList key = edit.people;
    for (const Person& p : people) key << p.id << p.name;
    const QJsonValue stored = edit.doc.value(QStringLiteral("shots"));
    const ShotLooks* kept = lastLooks.find(stored);
    // The size check matters because makeBlock indexes the looks by shot number without a bounds
    // test.
    if (!kept || kept->people != key || kept->looks.size() != size_t(shots.size())) {
        lastLooks.keep(stored, ShotLooks{key, shotLooks(edit, shots, people)});
        kept = lastLooks.find(stored);
    }
    if (kept) return kept->looks;
    once = shotLooks(edit, shots, people);
    return once;
}

ShotBlock makeBlock(const QList<Shot>& shots, const std::vector<ShotLook>& looks, const ShotPlace& sp)
{
    const ShotLook& look = looks[size_t(sp.shot)];
    ShotBlock b;
    b.shot = shots[sp.shot].id;
    b.a = sp.start;
    b.b = sp.end;
    b.label = look.label;
    b.color = look.color;
    b.solo = look.solo;
    b.index = sp.shot;
    return b;
}
} // namespace

std::vector<ShotBlock> shotBlocks(const Edit& edit, const QList<Person>& people)
{
    const QList<Shot> shots = edit.shots();
    // Must outlive looks, which may refer to it.
    std::vector<ShotLook> once;
    const std::vector<ShotLook>& looks = looksOf(edit, shots, people, once);
    std::vector<ShotBlock> out;
    const std::vector<ShotPlace> places = shotPlaces(shots, edit.pieces());
    out.reserve(places.size());
    for (const ShotPlace& sp : places) out.push_back(makeBlock(shots, looks, sp));
    return out;
}

// Updates blocks in place to match the edit and returns whether both starts and ends run in
// non-decreasing order. Blocks are matched by shot index alone, and matched ones keep their label
// and colour, so this suits edits that leave the shots and people as they were.
bool moveShotBlocks(std::vector<ShotBlock>& blocks, const Edit& edit, const QList<Person>& people)
{
    const QList<Shot> shots = edit.shots();
    thread_local std::vector<ShotPlace> places;
    shotPlaces(shots, edit.pieces(), places);
    // The blocks that keep their shot, the longest run from the start and from the end, only
    // move; those between are made anew.
    const size_t n = places.size(), m = blocks.size();
    auto move = [&](ShotBlock& b, const ShotPlace& to) {
        b.a = to.start;
        b.b = to.end;
    };
    size_t head = 0;
    for (; head < std::min(n, m) && blocks[head].index == places[head].shot; ++head) move(blocks[head], places[head]);
    size_t tail = 0;
    // The limit subtracts head so that no block is counted from both ends. If shots 0, 1, 2, 3
    // become places 0, 1, 1, 2, 3, head is 2 and tail is 2, and just one block is inserted at
    // position 2.
    for (; tail < std::min(n, m) - head && blocks[m - 1 - tail].index == places[n - 1 - tail].shot; ++tail)
        move(blocks[m - 1 - tail], places[n - 1 - tail]);
    const size_t was = m - head - tail, now = n - head - tail;
    // When every block was matched, the looks are not even fetched.
    if (was != now || now > 0) {
        std::vector<ShotLook> once;
        const std::vector<ShotLook>& looks = looksOf(edit, shots, people, once);
        const auto at = blocks.begin() + qsizetype(head);
        if (was > now) blocks.erase(at, at + qsizetype(was - now));
        else if (now > was) blocks.insert(at, now - was, ShotBlock{});
        for (size_t i = head; i < head + now; ++i) blocks[i] = makeBlock(shots, looks, places[i]);
    }
    bool inOrder = true;
    for (size_t i = 1; i < n && inOrder; ++i)
        inOrder = places[i - 1].start <= places[i].start && places[i - 1].end <= places[i].end;
    return inOrder;
}

// One handle opens the first piece and one closes each piece. Pieces 0–10 and 15–20 give handles
// at programme 0, 10 and 15, carrying source times 0, 10 and 20.
std::vector<TrimHandle> trimHandles(const Edit& edit)
{
    std::vector<TrimHandle> out;
    const QList<Piece> pieces = edit.pieces();
    if (pieces.isEmpty()) return out;
    out.push_back({pieces[0].id + QLatin1Char('<'), 0, true, 0, pieces[0].a});
    double acc = 0;
    for (int i = 0; i < pieces.size(); ++i) {
        acc += pieces[i].b - pieces[i].a;
        out.push_back({pieces[i].id + QLatin1Char('>'), i, false, acc, pieces[i].b});
    }
    return out;
}

double trimLimit(double showLength, double storedOut)
{
    const double len = finite(showLength) ? showLength : 0;
    // A stored out point beyond the show's length stays within reach; non-finite values count as
    // 0.
    return std::max(len, finite(storedOut) ? storedOut : 0.0);
}

std::vector<GraphicItem> graphicItems(const Edit& edit, const Edit::GraphicRows& rows)
{
    return graphicItems(edit, edit.overlays(), rows);
}

namespace {
// How one graphic reads on its items: read once for each list of graphics, so an edit that
// leaves the graphics alone (a trim, a cut) only places their items again.
struct ItemLook {
    QString id;
    QString label;
    QString icon;
    QColor color;
    double s = 0;
    double dur = 0;
};
struct ItemLooks {
    QList<Overlay> overlays;
    std::vector<ItemLook> looks;
};
} // namespace

std::vector<GraphicItem> graphicItems(const Edit& edit, const QList<Overlay>& overlays, const Edit::GraphicRows& rows)
{
    thread_local ItemLooks kept;
    // Comparing addresses is enough because kept holds its own share of the list: the data cannot
    // be freed and its address reused, and changing a shared QList gives the changed copy new
    // storage.
    if (kept.overlays.constData() != overlays.constData() || kept.overlays.size() != overlays.size()) {
        kept.looks.clear();
        kept.looks.reserve(size_t(overlays.size()));
        for (const Overlay& ov : overlays)
            kept.looks.push_back({ov.id(), ov.label(), graphicIcon(ov), graphicColor(ov), ov.s(), ov.dur()});
        kept.overlays = overlays;
    }
    std::vector<GraphicItem> out;
    out.reserve(size_t(overlays.size()));
    const auto spans = KeptSpans::of(edit.doc);
    for (qsizetype i = 0; i < overlays.size(); ++i) {
        const ItemLook& look = kept.looks[size_t(i)];
        // A graphic gives one item per programme range, numbered by j and sharing the same id, and
        // none when there is no range. A graphic without an assigned row goes to row 0.
        const auto ranges = spans->programRanges(look.s, look.s + look.dur);
        const int row = rows.row.value(look.id, 0);
        for (int j = 0; j < ranges.size(); ++j)
            out.push_back({overlays[i], j, ranges[j].first, ranges[j].second, row, look.id, look.label, look.icon, look.color});
    }
    return out;
}

// Kind is tested before type, so a title or quote keeps its own colour whatever its type.
// graphicIcon tests in the same order; keep the two in step.
QColor graphicColor(const Overlay& ov)
{
    const QString kind = ov.kind(), type = ov.type();
    if (kind == QLatin1String("title")) return QColor(255, 55, 95);   // the system pink
    if (kind == QLatin1String("quote")) return QColor(255, 159, 10);  // the system orange
    if (type == QLatin1String("lt")) return QColor::fromRgbF(0.62f, 0.42f, 1.0f);
    if (type == QLatin1String("text")) return QColor::fromRgbF(0.2f, 0.8f, 0.75f);
    if (type == QLatin1String("image")) return QColor::fromRgbF(0.42f, 0.64f, 1.0f);
    return QColor::fromRgbF(0.95f, 0.6f, 0.2f);
}

QString graphicIcon(const Overlay& ov)
{
    const QString kind = ov.kind(), type = ov.type();
    if (kind == QLatin1String("title")) return QStringLiteral("textformat.size");
    if (kind == QLatin1String("quote")) return QStringLiteral("quote.opening");
    if (type == QLatin1String("lt")) return QStringLiteral("person.text.rectangle");
    if (type == QLatin1String("text")) return QStringLiteral("textformat");
    if (type == QLatin1String("image")) return QStringLiteral("photo");
    return QStringLiteral("film");
}

// ---- Lane layout ----

Bands bands(double scale, bool gfxOpen, int graphicRows, bool voicesOpen, int people)
{
    Bands b;
    b.scale = lanes::effectiveScale(scale);
    b.shotH = lanes::shotBandHeight(scale);
    b.gfxH = lanes::graphicsHeight(scale, gfxOpen, graphicRows);
    b.voiceH = lanes::voicesHeight(scale, voicesOpen, people);
    return b;
}

QRectF shotBlockRect(const Bands& b, double xa, double xb)
{
    // At scale 1 the block runs from 34 to 64. A very short shot is still 2 points wide, so it can
    // extend past its true end.
    return QRectF(xa, 34, std::max(xb - xa, 2.0), 38 * b.scale - 8);
}

// Centred on the cut and 3 points taller than the shot block at both top and bottom.
QRectF trimHandleRect(const Bands& b, double xAt) { return QRectF(xAt - 2.5, 31, 5, 38 * b.scale - 2); }

QRectF graphicBlockRect(const Bands& b, double xa, double xb, int row)
{
    // Rows are 24 points apart at scale 1 with a 4 point gap, so row 2 starts 51 below the shot
    // band and is 20 tall.
    return QRectF(xa, b.shotH + 3 + row * 24 * b.scale, std::max(xb - xa, 6.0), 24 * b.scale - 4);
}

QRectF graphicMarkRect(const Bands& b, double xa, double xb)
{
    // The line starts at xa after 5 points of the dot; the dot (10 wide) is centred on xa.
    return QRectF(xa - 5, b.shotH + 4, std::max(5 + std::max(xb - xa, 3.0), 10.0), 12);
}

QRectF voiceLaneRect(const Bands& b, bool open, int i, double width)
{
    // Open, each person has a lane 38 points apart at scale 1; folded, i is ignored and all share
    // one lane of 50.
    if (open) return QRectF(0, b.shotH + b.gfxH + i * 38 * b.scale + 4, width, 38 * b.scale - 8);
    return QRectF(0, b.shotH + b.gfxH + 4, width, 50 * b.scale - 8);
}

} // namespace sk::timeline
