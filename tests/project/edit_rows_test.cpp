/*
 * Checks how an edit reads stored rows that are incomplete or of the wrong type, and how it
 * converts between source time and programme time. Each test parses inline JSON into an Edit
 * through twoPeople and compares what the readers return with fixed values. A recurring
 * distinction is between a missing key, which takes its default, and a key of the wrong type,
 * which often reads as 0 instead. The time tests use pieces with gaps or reversed ends, so that
 * the running position differs visibly from the source time.
 */
#include "json_literal.h"
#include "project/Edit.h"
#include <gtest/gtest.h>
#include <cmath>

using namespace sk;

namespace {
// The two names also serve as the default slots of a shot that stores none.
Edit twoPeople(const char* doc) { return Edit(J(doc), {"p0", "p1"}); }
} // namespace

TEST(EditRows, PiecesReadLeniently)
{
    const Edit e = twoPeople(R"({"pieces": [{"in": 5, "out": "9"}]})");
    const auto first = e.pieces();
    ASSERT_EQ(first.size(), 1);
    EXPECT_TRUE(first[0].id.startsWith("pc"));
    // "pc" followed by six more characters.
    EXPECT_EQ(first[0].id.size(), 8);
    EXPECT_EQ(first[0].a, 5);
    // The string "9" is not converted; it reads as 0, so this piece ends before it begins.
    EXPECT_EQ(first[0].b, 0);
    EXPECT_NE(first[0].id, e.pieces()[0].id) << "a missing id is fresh on every reading";
    EXPECT_FALSE(e.doc["pieces"].toArray()[0].toObject().contains("id")) << "never written back";

    // One bad row empties the whole list; the good row beside it is not kept.
    EXPECT_TRUE(twoPeople(R"({"pieces": [{"in": 0, "out": 5}, 3]})").pieces().isEmpty());
    EXPECT_TRUE(twoPeople(R"({"pieces": {"in": 0}})").pieces().isEmpty());
}

TEST(EditRows, ShotsDefaultAndSort)
{
    const auto one = twoPeople(R"({"shots": [{"s0": 10}]})").shots();
    ASSERT_EQ(one.size(), 1);
    EXPECT_EQ(one[0].lay, "auto");
    EXPECT_EQ(one[0].slotIds, QStringList({"p0", "p1"}));
    EXPECT_EQ(one[0].s0, 10);
    // A missing end is 0 even when the start is 10; readers do not repair the order.
    EXPECT_EQ(one[0].s1, 0);
    EXPECT_TRUE(one[0].look.isEmpty());

    // Rows "a" and "c" both start at 30 and must keep their stored order, so the sort has to be
    // stable.
    const auto sorted = twoPeople(R"({"shots": [{"id": "a", "s0": 30}, {"id": "b", "s0": 0}, {"id": "c", "s0": 30}]})").shots();
    ASSERT_EQ(sorted.size(), 3);
    EXPECT_EQ(sorted[0].id, "b");
    EXPECT_EQ(sorted[1].id, "a");
    EXPECT_EQ(sorted[2].id, "c");

    // Slots holding a non-string count as missing.
    EXPECT_EQ(twoPeople(R"({"shots": [{"slots": ["p1", 2]}]})").shots()[0].slotIds, QStringList({"p0", "p1"}));
}

TEST(EditRows, LookDefaults)
{
    // A missing gap gives 1 but "wide" gives 0, and null counts as present, so trDur becomes 0 and
    // not 0.5. A radius of true reads as 1. An empty image path counts as no image.
    const struct { const char* look; double gap, radius, trDur; const char* bg; bool hasImage; } cases[] = {
        {R"({})", 1, 0.8, 0.5, "#0b0b0d", false},
        {R"({"gap": "wide", "radius": true, "trDur": null})", 0, 1, 0, "#0b0b0d", false},
        {R"({"gap": 2, "radius": "x", "bg": "#ffffff", "bgImage": ""})", 2, 0, 0.5, "#ffffff", false},
        {R"({"bg": 5, "bgImage": "media/brand/a.png"})", 1, 0.8, 0.5, "#0b0b0d", true},
    };
    for (const auto& c : cases) {
        Shot s;
        s.look = J(c.look);
        EXPECT_EQ(s.gap(), c.gap) << c.look;
        EXPECT_EQ(s.radius(), c.radius) << c.look;
        EXPECT_EQ(s.trDur(), c.trDur) << c.look;
        EXPECT_EQ(s.bg(), c.bg) << c.look;
        EXPECT_EQ(s.bgImage().has_value(), c.hasImage) << c.look;
    }
}

TEST(EditRows, LookOfFirstStoredRow)
{
    // The id "x" occurs twice. The first row as stored wins, although the second one starts
    // earlier and would come first in shots().
    const Edit e = twoPeople(R"({"shots": [{"id": "x", "s0": 9, "o": {"gap": 3}}, {"id": "x", "s0": 1, "o": {"gap": 4}}, {"id": "y", "o": 7}]})");
    EXPECT_EQ(e.look("x"), J(R"({"gap": 3})"));
    EXPECT_TRUE(e.look("y").isEmpty());
    EXPECT_TRUE(e.look("z").isEmpty());
}

TEST(EditRows, MusicAndDucking)
{
    const Edit e = twoPeople(R"({"duck": -20, "music": [{"id": "mu1", "path": "media/music/a.m4a"}, {"duck": false, "vol": 6}, {"duck": "no"}]})");
    const auto m = e.music();
    ASSERT_EQ(m.size(), 3);
    // Only a real false turns ducking off; a missing value and the string "no" both leave it on.
    EXPECT_TRUE(m[0].duck);
    EXPECT_FALSE(m[1].duck);
    EXPECT_TRUE(m[2].duck);
    EXPECT_EQ(m[0].dur, 60);
    EXPECT_EQ(m[0].vol, -16);
    // Volume is in decibels: -16 / 20 = -0.8, so the gain is about 0.158. A volume of 6 would give
    // about 2 and is held at 1.
    EXPECT_NEAR(m[0].gain(), std::pow(10.0, -0.8), 1e-12);
    EXPECT_EQ(m[1].gain(), 1) << "gain is capped at 1";
    EXPECT_FALSE(m[1].path.has_value());
    EXPECT_EQ(e.duck(), -20);
    EXPECT_EQ(twoPeople("{}").duck(), -10);
    // Present but not a number: no ducking.
    EXPECT_EQ(twoPeople(R"({"duck": "deep"})").duck(), 0);
    EXPECT_EQ(twoPeople(R"({"duck": null})").duck(), 0);
}

TEST(EditRows, FxReadsThePersonsRow)
{
    const Edit e = twoPeople(R"({"fx": {"p0": {"bg": "blur", "blur": 0.8}, "p1": 3}})");
    EXPECT_EQ(e.fx("p0").bg, "blur");
    EXPECT_EQ(e.fx("p0").blur, 0.8);
    EXPECT_EQ(e.fx("p1"), CameraFX::Settings());
    EXPECT_EQ(twoPeople(R"({"fx": []})").fx("p0"), CameraFX::Settings());
}

// The fuzz test takes its "before" state by such a copy, so its comparisons depend on this.
TEST(EditRows, CopiesDoNotShareChanges)
{
    Edit a = twoPeople(R"({"pieces": [{"in": 0, "out": 5}]})");
    Edit b = a;
    b.doc.insert("pieces", QJsonArray());
    EXPECT_EQ(a.pieces().size(), 1);
}

// ---- Programme time ----

TEST(ProgrammeTime, MapsBetweenAxes)
{
    // Source 10-20 becomes programme 0-10, and 30-40 becomes 10-20. Source 25 lies in the gap and
    // maps to 10, where the next piece begins; 35 gives 10 + 5 = 15.
    const Edit e = twoPeople(R"({"pieces": [{"in": 10, "out": 20}, {"in": 30, "out": 40}]})");
    EXPECT_EQ(e.length(), 20);
    const std::pair<double, double> toProgram[] = {{5, 0}, {10, 0}, {15, 5}, {20, 10}, {25, 10}, {35, 15}, {40, 20}, {100, 20}};
    for (auto [t, p] : toProgram) EXPECT_DOUBLE_EQ(e.toProgram(t), p) << t;
    // The ends differ: before 0 the first piece is extended, so -1 gives 9, while past the end the
    // result stays at 40. The join at 10 belongs to the later piece.
    const std::pair<double, double> toSource[] = {{-1, 9}, {0, 10}, {5, 15}, {10, 30}, {19, 39}, {20, 40}, {25, 40}};
    for (auto [p, t] : toSource) EXPECT_DOUBLE_EQ(e.toSource(p), t) << p;
    // A time just before the end of a piece counts as past it: 19.995 jumps to 30, and 39.99 has
    // no piece left to jump to.
    const std::pair<double, std::optional<double>> playable[] = {
        {5, 10}, {15, 15}, {19.995, 30}, {25, 30}, {39.99, std::nullopt}, {45, std::nullopt}};
    for (auto [t, r] : playable) EXPECT_EQ(e.playable(t), r) << t;
}

TEST(ProgrammeTime, WithoutPiecesAndReversedPieces)
{
    const Edit none = twoPeople("{}");
    EXPECT_EQ(none.length(), 0);
    EXPECT_EQ(none.toProgram(12), 0);
    EXPECT_EQ(none.toSource(12), 12);
    EXPECT_FALSE(none.playable(0).has_value());

    // "out" before "in" counts negatively in the length and the running position.
    const Edit rev = twoPeople(R"({"pieces": [{"in": 20, "out": 10}, {"in": 30, "out": 40}]})");
    // -10 + 10 = 0. The second piece therefore starts at position -10.
    EXPECT_EQ(rev.length(), 0);
    EXPECT_EQ(rev.toProgram(35), -10 + 5);
}
