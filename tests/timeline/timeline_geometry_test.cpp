// The timeline's geometry rules as tables: zoom, the time mapping, drags, snapping, following
// the playhead, the ruler, the voice bars, the visible span, and the blocks, handles and graphic
// items drawn on the lanes.
#include "kit/Theme.h"
#include "timeline/TimelineGeometry.h"
#include "util/Json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>

using namespace sk;
using namespace sk::timeline;

namespace {

QJsonObject J(const char* text) { return QJsonDocument::fromJson(text).object(); }

Edit edit(const char* json, QStringList people = {"p0", "p1"}, QSet<QString> screens = {})
{
    return Edit(J(json), std::move(people), std::move(screens));
}

} // namespace

TEST(TimelineGeometry, ZoomAndMapping)
{
    struct Case { double length, width; double fit; };
    for (const Case& c : {Case{0, 800, 12}, Case{-3, 800, 12}, Case{100, 1040, 10}, Case{10800, 800, 0.5},
                          Case{10800, 1600, 0.5}, Case{1, 1000, 960}}) {
        EXPECT_DOUBLE_EQ(fitPPS(c.length, c.width), c.fit) << c.length << " " << c.width;
    }
    EXPECT_DOUBLE_EQ(pps(std::nullopt, 100, 1040), 10);
    EXPECT_DOUBLE_EQ(pps(60.0, 100, 1040), 60);
    EXPECT_DOUBLE_EQ(x(0, 12), 10);
    EXPECT_DOUBLE_EQ(x(2, 12), 34);

    // A drag left of the margin or past the end clamps; an empty programme always gives 0.
    struct Drag { double stackX, pps, length, t; };
    for (const Drag& d : {Drag{0, 10, 100, 0}, Drag{10, 10, 100, 0}, Drag{60, 10, 100, 5}, Drag{5000, 10, 100, 100},
                          Drag{400, 12, 0, 0}}) {
        EXPECT_DOUBLE_EQ(timeAt(d.stackX, d.pps, d.length), d.t) << d.stackX;
    }
    // The stack is the visible width at the fit zoom and wider when zoomed in.
    EXPECT_DOUBLE_EQ(stackWidth(800, 0, 12), 800);
    EXPECT_DOUBLE_EQ(stackWidth(20, 0, 12), 40);
    EXPECT_DOUBLE_EQ(stackWidth(800, 100, fitPPS(100, 800)), 800);
    EXPECT_DOUBLE_EQ(stackWidth(800, 10800, 240), 10800 * 240 + 40);

    // A pinch stops at its bounds.
    EXPECT_DOUBLE_EQ(pinchZoom(100, 3), 240);
    EXPECT_DOUBLE_EQ(pinchZoom(1, 0.1), 0.5);
    EXPECT_DOUBLE_EQ(pinchZoom(10, 1.5), 15);
}

TEST(TimelineGeometry, FollowAndScroll)
{
    // In view: nothing; off: nothing; past the right edge while playing: pages so that the
    // playhead sits near the left edge; paused: centred.
    EXPECT_FALSE(followScroll(true, 10, 10, 0, 800, 5000, true));        // px 110
    EXPECT_FALSE(followScroll(false, 200, 10, 0, 800, 5000, true));
    const auto playing = followScroll(true, 100, 10, 0, 800, 5000, true); // px 1010
    ASSERT_TRUE(playing);
    EXPECT_NEAR(*playing, 1010 + 0.08 - 0.08 * 800, 1e-9);
    const auto paused = followScroll(true, 100, 10, 0, 800, 5000, false);
    ASSERT_TRUE(paused);
    EXPECT_NEAR(*paused, 1010 + 0.5 - 400, 1e-9);
    // Before the left edge (+4) and in the last 24 points count as out of view.
    EXPECT_TRUE(followScroll(true, 10, 10, 108, 800, 5000, false));
    EXPECT_TRUE(followScroll(true, 78, 10, 0, 800, 5000, false));        // px 790 > 776
    // The offset stays within the content.
    EXPECT_DOUBLE_EQ(scrollToAnchor(10, 0.5, 800, 5000), 0);
    EXPECT_DOUBLE_EQ(scrollToAnchor(4990, 0.5, 800, 5000), 4200);
    EXPECT_DOUBLE_EQ(scrollToAnchor(100, 0.5, 800, 600), 0);

    // Wheel: precise pixels as they come, a notch 48 points; a vertical turn scrolls sideways.
    EXPECT_DOUBLE_EQ(wheelScroll(QPointF(-30, 0), QPointF(0, 0)), 30);
    EXPECT_DOUBLE_EQ(wheelScroll(QPointF(0, 0), QPointF(0, -120)), 48);
    EXPECT_DOUBLE_EQ(wheelScroll(QPointF(0, 0), QPointF(0, 240)), -96);
}

SnapTargets targets(double playhead, bool on = true)
{
    return SnapTargets{playhead, on};
}

TEST(TimelineGeometry, SnapAndGraphicDrags)
{
    // Within 6 points of the playhead a time lands on it; farther, or with snapping off, it stays.
    struct Case { double t; SnapTargets to; double pps; double out; };
    for (const Case& c : {Case{10.5, targets(10), 10, 10}, Case{10.5, targets(10), 13, 10.5},
                          Case{10.5, targets(10, false), 10, 10.5}, Case{9.41, targets(10), 10, 10},
                          Case{9.39, targets(10), 10, 9.39}, Case{20.3, targets(10), 10, 20.3}}) {
        EXPECT_DOUBLE_EQ(snap(c.t, c.to, c.pps), c.out) << c.t << " " << c.pps;
    }

    // Two pieces: source 10…20 and 30…40 (programme 0…10, 10…20).
    const Edit e = edit(R"({"pieces":[{"id":"a","in":10,"out":20},{"id":"b","in":30,"out":40}]})");
    const DragFrom from{12, 4, 2};
    // Left of programme 0 lands on the first piece's in; past the end stops 0.1 s before it.
    EXPECT_DOUBLE_EQ(movedStart(e, from, -1000, 10, targets(50)), 10);
    EXPECT_NEAR(movedStart(e, from, 10000, 10, targets(50)), 39.9, 1e-9);
    // Within 6 points of the playhead (programme 7) it lands on it, else where released.
    EXPECT_DOUBLE_EQ(movedStart(e, from, 48, 10, targets(7)), 17);       // 6.8 → 7
    EXPECT_DOUBLE_EQ(movedStart(e, from, 48, 10, targets(7, false)), 16.8);
    EXPECT_DOUBLE_EQ(movedStart(e, from, 100, 10, targets(50)), 32);     // programme 12: 2 s into piece b
}

TEST(TimelineGeometry, GraphicDragLimits)
{
    const Edit e = edit(R"({"pieces":[{"id":"a","in":10,"out":20},{"id":"b","in":30,"out":40}]})");
    const DragFrom from{12, 4, 2};
    // A left edge past the end leaves 0.5 s that still ends where it ended.
    const auto [s, dur] = leftEdge(e, from, 1000, 10, targets(50, false));
    EXPECT_DOUBLE_EQ(s, 15.5);
    EXPECT_DOUBLE_EQ(dur, 0.5);
    const auto [s2, dur2] = leftEdge(e, from, -10, 10, targets(50, false));
    EXPECT_DOUBLE_EQ(s2, 11);
    EXPECT_DOUBLE_EQ(dur2, 5);
    // A right edge dragged far left leaves 0.5 s; it never snaps.
    EXPECT_DOUBLE_EQ(rightEdge(from, -1000, 10), 0.5);
    EXPECT_DOUBLE_EQ(rightEdge(from, 20, 10), 6);

    // A very short programme (0.05 s) starting at source 0: a move near its start never gives
    // a negative start.
    const Edit tiny = edit(R"({"pieces":[{"id":"a","in":0,"out":0.05}]})");
    for (double dx : {-50.0, -1.0, 0.0, 1.0, 50.0}) {
        EXPECT_GE(movedStart(tiny, DragFrom{0, 1, 0}, dx, 240, targets(0)), 0) << dx;
        EXPECT_GE(movedStart(tiny, DragFrom{0, 1, 0}, dx, 240, targets(0, false)), 0) << dx;
    }
    // Nor a left edge on a graphic shorter than 0.5 s at the start.
    EXPECT_GE(leftEdge(tiny, DragFrom{0, 0.2, 0}, 100, 240, targets(0, false)).first, 0);
}

TEST(TimelineGeometry, Ruler)
{
    struct Step { double pps, step; };
    for (const Step& c : {Step{12, 10}, Step{240, 0.5}, Step{0.5, 300}, Step{100, 1}, Step{0.1, 600}, Step{420, 1.0 / 6},
                          Step{35, 2}, Step{70, 1}}) {
        EXPECT_DOUBLE_EQ(rulerStep(c.pps), c.step) << c.pps;
    }
    EXPECT_FALSE(frameTicks(89));
    EXPECT_TRUE(frameTicks(90));

    struct Label { double t, step; const char* text; };
    for (const Label& c : {Label{0, 10, "0:00"}, Label{90, 10, "1:30"}, Label{0.5, 0.5, "0:00.15"},
                           Label{62 + 1.0 / 6, 1.0 / 6, "1:02.05"}, Label{1, 0.5, "0:01.00"}, Label{3600, 600, "1:00:00"},
                           Label{36 * (1.0 / 6), 1.0 / 6, "0:06.00"}, Label{5.9999999, 1.0 / 6, "0:06.00"}}) {
        EXPECT_EQ(rulerLabel(c.t, c.step), QString::fromUtf8(c.text)) << c.t;
    }

    // Marks from 0 up to and including the length, limited to the window asked for.
    using M = std::pair<long long, long long>;
    EXPECT_EQ(rulerMarks(0, 10, -100, 1e9), M(0, 0));
    EXPECT_EQ(rulerMarks(20, 10, -100, 1e9), M(0, 2));
    EXPECT_EQ(rulerMarks(25, 10, -100, 1e9), M(0, 2));
    EXPECT_EQ(rulerMarks(1000, 10, 95, 205), M(10, 20));
    EXPECT_EQ(rulerMarks(3, 0.5, -1, 1e9), M(0, 6));
}

TEST(TimelineGeometry, VoiceBarStep)
{
    // A whole number of envelope values, never a fraction.
    struct Case { double pps; int e; };
    for (const Case& c : {Case{240, 1}, Case{6, 1}, Case{5, 2}, Case{4, 2}, Case{3, 3}, Case{2.5, 4}, Case{1, 10},
                          Case{0.7, 14}, Case{0.5, 20}, Case{0.1, 20}, Case{0, 20}}) {
        EXPECT_EQ(barStep(c.pps), c.e) << c.pps;
    }
    EXPECT_DOUBLE_EQ(barWidth(1, 240), 11.5);
    EXPECT_DOUBLE_EQ(barWidth(20, 0.5), 1);
    EXPECT_DOUBLE_EQ(barWidth(1, 6), 1);
    EXPECT_DOUBLE_EQ(barLevel(-84, -60), 0);
    EXPECT_DOUBLE_EQ(barLevel(-44, -60), 1);
    EXPECT_DOUBLE_EQ(barLevel(-64, -60), 0.5);
}

TEST(TimelineGeometry, VoiceBars)
{
    Speakers::Voice v;
    v.id = "p0";
    v.loud.thr = -40;
    v.loud.env.assign(400, -60.0f);     // 20 s, faint
    for (int i = 0; i < 400; i += 2) v.loud.env[size_t(i)] = -30.0f; // every other one loud
    v.loud.env[10] = -40.0f;            // exactly at the threshold: faint

    const QList<Piece> one{{"a", 0, 1}};
    Bars bars;
    voiceBars(one, v, 100, 0, 30, -1e9, 1e9, bars);
    EXPECT_EQ(bars.strong.size() + bars.faint.size(), 20u);
    EXPECT_EQ(bars.strong.size(), 9u);  // 0, 2, …, 18 but not 10
    // Bars stand centred on the lane's middle; the first one starts at x(0).
    EXPECT_DOUBLE_EQ(bars.strong.front().left(), 10);
    EXPECT_DOUBLE_EQ(bars.strong.front().center().y(), 15);
    EXPECT_DOUBLE_EQ(bars.faint.front().height(), 3);   // 20 dB under the threshold: level 0.1 of 30

    // Two pieces: the second piece's bars follow the first's programme length.
    const QList<Piece> two{{"a", 0, 1}, {"b", 10, 11}};
    Bars b2;
    voiceBars(two, v, 100, 0, 30, -1e9, 1e9, b2);
    ASSERT_EQ(b2.strong.size() + b2.faint.size(), 40u);
    double maxX = 0;
    for (const QRectF& r : b2.strong) maxX = std::max(maxX, r.left());
    EXPECT_NEAR(maxX, (1 + 0.9) * 100 + 10, 1e-6);

    // A recording that starts later (offset 0.5) starts its bars later; values before 0 draw
    // nothing.
    Speakers::Voice late = v;
    late.offset = 0.5;
    Bars b3;
    voiceBars(one, late, 100, 0, 30, -1e9, 1e9, b3);
    EXPECT_EQ(b3.strong.size() + b3.faint.size(), 10u);
    double minX = 1e9;
    for (const auto* list : {&b3.strong, &b3.faint})
        for (const QRectF& r : *list) minX = std::min(minX, r.left());
    EXPECT_DOUBLE_EQ(minX, 60);

    // Drawing a window gives exactly the bars of the whole that meet it, at the same places.
    Bars all, part;
    const QList<Piece> long1{{"a", 0, 20}};
    voiceBars(long1, v, 3, 0, 30, -1e9, 1e9, all);
    voiceBars(long1, v, 3, 0, 30, 25, 41, part);
    std::vector<double> want;
    for (const auto* list : {&all.strong, &all.faint})
        for (const QRectF& r : *list)
            if (r.right() >= 25 && r.left() <= 41) want.push_back(r.left());
    std::vector<double> got;   // a bar or so beyond the window may be drawn too
    for (const auto* list : {&part.strong, &part.faint})
        for (const QRectF& r : *list)
            if (r.right() >= 25 && r.left() <= 41) got.push_back(r.left());
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);

    // No pieces or no envelope: nothing.
    Bars none;
    voiceBars({}, v, 100, 0, 30, -1e9, 1e9, none);
    EXPECT_TRUE(none.strong.empty() && none.faint.empty());
}

TEST(TimelineGeometry, StripAndLabelTexts)
{
    struct Span { double width, pps; const char* text; };
    for (const Span& c : {Span{1000, 4, "4 min"}, Span{1000, 100, "10 s"}, Span{1000, 240, "4 s"}, Span{288, 240, "1.2 s"},
                          Span{1000, 0.5, "33 min"}, Span{120, 60, "2 s"}, Span{119, 60, "2.0 s"}}) {
        EXPECT_EQ(zoomLabel(c.width, c.pps), QString::fromUtf8(c.text)) << c.width << " " << c.pps;
    }
    const auto [lo, hi] = sliderRange(4);
    EXPECT_DOUBLE_EQ(lo, 2);
    EXPECT_DOUBLE_EQ(hi, std::log2(240));
    EXPECT_DOUBLE_EQ(sliderRange(0.1).first, -1);
    const auto [lo2, hi2] = sliderRange(960);   // a fit above 240 keeps a valid range
    EXPECT_LE(lo2, hi2);

    EXPECT_EQ(toolHelp(Tool::Blade), "Blade (B): Click a shot on the timeline to split it there");
    EXPECT_EQ(toolHelp(Tool::Select), "Select (V): Click the timeline to move the playhead");
    EXPECT_EQ(toolHelp(Tool::Range), "Range (R): Drag on the timeline to mark a range to cut");

    struct Gain { double db; const char* text; };
    for (const Gain& g : {Gain{0, "+0 dB"}, Gain{-6.4, "-6 dB"}, Gain{3.6, "+4 dB"}, Gain{-0.3, "+0 dB"}, Gain{NAN, "+0 dB"}})
        EXPECT_EQ(gainText(g.db), g.text) << g.db;
    EXPECT_EQ(foldHelp("Graphics", false), "Show every graphic");
    EXPECT_EQ(foldHelp("Voices", false), "Show every voice");
    EXPECT_EQ(foldHelp("Graphics", true), "Fold into one line");
}

TEST(TimelineGeometry, ShotBlocks)
{
    const QList<Person> people{{"p0", "Ada Lovelace"}, {"p1", "Ben"}};
    // Shot 1 is split by a cut (source 10…20 is cut); shot 2 is solo on the second person;
    // shot 3 shows a screen recording and an unknown id besides Ada, with an unknown layout.
    const Edit e = edit(R"({"pieces":[{"id":"a","in":0,"out":10},{"id":"b","in":20,"out":40}],
        "shots":[{"id":"s1","s0":0,"s1":25,"lay":"split","slots":["p0","p1"]},
                 {"id":"s2","s0":25,"s1":35,"lay":"solo","slots":["p1"]},
                 {"id":"s3","s0":35,"s1":40,"lay":"weird","slots":["scr","p0","zz"]}]})",
                        {"p0", "p1", "scr"}, {"scr"});
    const auto blocks = shotBlocks(e, people);
    ASSERT_EQ(blocks.size(), 4u);
    EXPECT_EQ(blocks[0].shot, "s1");
    EXPECT_EQ(blocks[1].shot, "s1");
    EXPECT_NE(blocks[0].id(), blocks[1].id());
    EXPECT_TRUE(blocks[0].id().startsWith("s1@") && blocks[1].id().startsWith("s1@"));
    EXPECT_EQ(blocks[0].label, QString::fromUtf8("Side by side · Ada Lovelace, Ben"));
    EXPECT_FALSE(blocks[0].solo);
    EXPECT_EQ(blocks[0].color, accent());
    EXPECT_DOUBLE_EQ(blocks[1].a, 10);
    EXPECT_DOUBLE_EQ(blocks[1].b, 15);
    EXPECT_TRUE(blocks[2].solo);
    EXPECT_EQ(blocks[2].color, personColor(1));
    EXPECT_EQ(blocks[2].label, QString::fromUtf8("Solo · Ben"));
    EXPECT_EQ(blocks[3].label, QString::fromUtf8("weird · Ada Lovelace"));
    EXPECT_FALSE(blocks[3].solo);
    EXPECT_EQ(blocks[3].color, accent());
    EXPECT_DOUBLE_EQ(blocks[3].b, 30);

    // Without shots or without pieces there are no blocks.
    EXPECT_TRUE(shotBlocks(edit(R"({"pieces":[{"id":"a","in":0,"out":10}]})"), people).empty());
    EXPECT_TRUE(shotBlocks(edit(R"({"shots":[{"id":"s1","s0":0,"s1":5}]})"), people).empty());
}

// Blocks moved after an edit of the kept pieces are the blocks made anew for the edited show:
// trims that grow, shrink or empty a shot's part, cuts that drop or split blocks, the way back.
TEST(TimelineGeometry, MovedBlocksMatchBlocksMadeAnew)
{
    const QList<Person> people{{"p0", "Ada"}, {"p1", "Ben"}};
    // s2 lies inside s1's time (overlapping rows), s4 starts where a piece ends.
    const Edit start = edit(R"({"pieces":[{"id":"a","in":0,"out":10},{"id":"b","in":20,"out":40},{"id":"c","in":50,"out":60}],
        "shots":[{"id":"s1","s0":0,"s1":25,"lay":"split","slots":["p0","p1"]},
                 {"id":"s2","s0":5,"s1":8,"lay":"solo","slots":["p1"]},
                 {"id":"s3","s0":25,"s1":35,"lay":"solo","slots":["p0"]},
                 {"id":"s4","s0":40,"s1":52,"lay":"solo","slots":["p1"]},
                 {"id":"s5","s0":52,"s1":60,"lay":"split","slots":["p0","p1"]}]})");
    struct Step { const char* name; std::function<void(Edit&)> edit; };
    const std::vector<Step> steps{
        {"trim the first end", [](Edit& e) { e.trim(0, false, 6, 100); }},
        {"trim an end into the next shot", [](Edit& e) { e.trim(1, false, 38, 100); }},
        {"trim a start past a shot", [](Edit& e) { e.trim(2, true, 53, 100); }},
        {"trim the last end", [](Edit& e) { e.trim(2, false, 55, 100); }},
        {"cut a range across a cut", [](Edit& e) { e.cut(4, 14); }},
        {"cut a whole shot's time", [](Edit& e) { e.cut(10, 15); }},
        {"cut inside a shot", [](Edit& e) { e.cut(11, 12); }},
        {"cut everything", [](Edit& e) { e.cut(0, e.length()); }},
    };
    auto same = [](const std::vector<ShotBlock>& got, const std::vector<ShotBlock>& want, const char* name) {
        ASSERT_EQ(got.size(), want.size()) << name;
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(got[i].shot, want[i].shot) << name << " block " << i;
            EXPECT_EQ(got[i].index, want[i].index) << name << " block " << i;
            EXPECT_DOUBLE_EQ(got[i].a, want[i].a) << name << " block " << i;
            EXPECT_DOUBLE_EQ(got[i].b, want[i].b) << name << " block " << i;
            EXPECT_EQ(got[i].label, want[i].label) << name << " block " << i;
            EXPECT_EQ(got[i].color, want[i].color) << name << " block " << i;
            EXPECT_EQ(got[i].solo, want[i].solo) << name << " block " << i;
        }
    };
    auto ordered = [](const std::vector<ShotBlock>& b) {
        for (size_t i = 1; i < b.size(); ++i)
            if (b[i - 1].a > b[i].a || b[i - 1].b > b[i].b) return false;
        return true;
    };
    for (const Step& step : steps) {
        std::vector<ShotBlock> blocks = shotBlocks(start, people);
        Edit e = start;
        step.edit(e);
        const bool inOrder = moveShotBlocks(blocks, e, people);
        same(blocks, shotBlocks(e, people), step.name);
        EXPECT_EQ(inOrder, ordered(blocks)) << step.name;
        // Undone: back where it started.
        moveShotBlocks(blocks, start, people);
        same(blocks, shotBlocks(start, people), step.name);
        // Steps one after another, each from the blocks the one before left.
        Edit further = e;
        further.trim(0, false, 3, 100);
        moveShotBlocks(blocks, e, people);
        moveShotBlocks(blocks, further, people);
        same(blocks, shotBlocks(further, people), step.name);
    }
}

TEST(TimelineGeometry, TrimHandlesAndLimit)
{
    EXPECT_TRUE(trimHandles(edit("{}")).empty());
    const Edit e = edit(R"({"pieces":[{"id":"a","in":2,"out":10},{"id":"b","in":20,"out":30}]})");
    const auto h = trimHandles(e);
    ASSERT_EQ(h.size(), 3u);
    EXPECT_EQ(h[0].id, "a<");
    EXPECT_TRUE(h[0].start);
    EXPECT_DOUBLE_EQ(h[0].at, 0);
    EXPECT_DOUBLE_EQ(h[0].source, 2);
    EXPECT_EQ(h[1].id, "a>");
    EXPECT_DOUBLE_EQ(h[1].at, 8);
    EXPECT_DOUBLE_EQ(h[1].source, 10);
    EXPECT_EQ(h[2].id, "b>");
    EXPECT_EQ(h[2].piece, 1);
    EXPECT_DOUBLE_EQ(h[2].at, 18);

    // Before the recordings have loaded the show length is 0: the limit never pulls the last
    // end back below its stored value, so a trim cannot collapse the last piece.
    EXPECT_DOUBLE_EQ(trimLimit(0, 30), 30);
    EXPECT_DOUBLE_EQ(trimLimit(45, 30), 45);
    EXPECT_DOUBLE_EQ(trimLimit(NAN, 30), 30);
    struct Trim { int piece; bool start; double to; double limit; double in, out; };
    for (const Trim& t : {Trim{1, false, 50, trimLimit(0, 30), 20, 30},   // stops at the stored end
                          Trim{1, false, 26, trimLimit(0, 30), 20, 26},
                          Trim{1, false, 50, trimLimit(45, 30), 20, 45},  // stops at the show length
                          Trim{0, false, 25, 45, 2, 20},                  // stops at the next in point
                          Trim{0, true, -5, 45, 0, 10},                   // stops at source 0
                          Trim{0, true, 9.95, 45, 9.9, 10}}) {            // never shorter than 0.1 s
        Edit x = e;
        x.trim(t.piece, t.start, t.to, t.limit);
        const Piece p = x.pieces()[t.piece];
        EXPECT_NEAR(p.a, t.in, 1e-9) << t.piece << " " << t.to;
        EXPECT_NEAR(p.b, t.out, 1e-9) << t.piece << " " << t.to;
    }
}

TEST(TimelineGeometry, GraphicItemsColoursAndRows)
{
    // Source 10…20 is cut. g1 spans the cut (two items), g2 lies inside it (none), g3 starts
    // inside it (shows from the next piece's start).
    const Edit e = edit(R"({"pieces":[{"id":"a","in":0,"out":10},{"id":"b","in":20,"out":40}],
        "overlays":[{"id":"g1","type":"lt","s":8,"dur":14},{"id":"g2","type":"image","s":12,"dur":2},
                    {"id":"g3","type":"text","s":18,"dur":5}]})");
    const auto items = graphicItems(e, e.graphicRows(5));
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].ov.id(), "g1");
    EXPECT_EQ(items[0].j, 0);
    EXPECT_DOUBLE_EQ(items[0].a, 8);
    EXPECT_DOUBLE_EQ(items[0].b, 10);
    EXPECT_EQ(items[1].ov.id(), "g1");
    EXPECT_EQ(items[1].j, 1);
    EXPECT_DOUBLE_EQ(items[1].a, 10);
    EXPECT_DOUBLE_EQ(items[1].b, 12);
    EXPECT_EQ(items[2].ov.id(), "g3");
    EXPECT_EQ(items[2].j, 0);
    EXPECT_DOUBLE_EQ(items[2].a, 10);
    EXPECT_EQ(items[2].row, 1);

    struct Kind { const char* row; QColor colour; const char* icon; };
    for (const Kind& k : {Kind{R"({"type":"text","macKind":"title"})", QColor(255, 55, 95), "textformat.size"},
                          Kind{R"({"type":"text","macKind":"quote"})", QColor(255, 159, 10), "quote.opening"},
                          Kind{R"({"type":"lt"})", QColor::fromRgbF(0.62f, 0.42f, 1.0f), "person.text.rectangle"},
                          Kind{R"({"type":"text"})", QColor::fromRgbF(0.2f, 0.8f, 0.75f), "textformat"},
                          Kind{R"({})", QColor::fromRgbF(0.2f, 0.8f, 0.75f), "textformat"},
                          Kind{R"({"type":"image"})", QColor::fromRgbF(0.42f, 0.64f, 1.0f), "photo"},
                          Kind{R"({"type":"video"})", QColor::fromRgbF(0.95f, 0.6f, 0.2f), "film"},
                          Kind{R"({"type":"gif"})", QColor::fromRgbF(0.95f, 0.6f, 0.2f), "film"}}) {
        const Overlay ov(J(k.row));
        EXPECT_EQ(graphicColor(ov), k.colour) << k.row;
        EXPECT_EQ(graphicIcon(ov), k.icon) << k.row;
    }

    // Six graphics at once: five rows, the rest share the last.
    QJsonArray six;
    for (int i = 0; i < 6; ++i) six.append(QJsonObject{{"id", QString("o%1").arg(i)}, {"s", 1}, {"dur", 3}});
    QJsonObject doc = J(R"({"pieces":[{"id":"a","in":0,"out":10}]})");
    doc.insert("overlays", six);
    const Edit many(doc, {"p0"});
    const auto rows = many.graphicRows(5);
    EXPECT_EQ(rows.count, 5);
    EXPECT_EQ(rows.row.value("o5"), 4);
    EXPECT_EQ(graphicItems(many, rows).back().row, 4);
}

TEST(TimelineGeometry, BandsAndRects)
{
    const Bands unset = bands(0, true, 1, true, 2);
    const Bands one = bands(1, true, 1, true, 2);
    EXPECT_DOUBLE_EQ(unset.total(), one.total());
    EXPECT_DOUBLE_EQ(one.shotH, 68);
    EXPECT_DOUBLE_EQ(one.gfxH, 30);
    EXPECT_DOUBLE_EQ(one.voiceH, 76);
    const Bands big = bands(1.3, false, 3, false, 2);
    EXPECT_DOUBLE_EQ(big.gfxH, 20);
    EXPECT_DOUBLE_EQ(big.voiceH, 65);

    EXPECT_EQ(shotBlockRect(one, 10, 11), QRectF(10, 34, 2, 30));
    EXPECT_EQ(trimHandleRect(one, 100), QRectF(97.5, 31, 5, 36));
    EXPECT_EQ(graphicBlockRect(one, 10, 12, 2), QRectF(10, 68 + 3 + 48, 6, 20));
    // The folded mark's dot is centred on the start.
    const QRectF mark = graphicMarkRect(one, 50, 80);
    EXPECT_DOUBLE_EQ(mark.left(), 45);
    EXPECT_DOUBLE_EQ(mark.top(), 72);
    EXPECT_DOUBLE_EQ(mark.height(), 12);
    EXPECT_EQ(voiceLaneRect(one, true, 1, 500), QRectF(0, 68 + 30 + 38 + 4, 500, 30));
    EXPECT_EQ(voiceLaneRect(one, false, 0, 500), QRectF(0, 68 + 30 + 4, 500, 42));
}
