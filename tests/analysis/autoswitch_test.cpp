#include "analysis/Speakers.h"
#include "project/Edit.h"
#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace sk;
using namespace sk::Speakers;

namespace {
using Plan = std::vector<PlannedShot>;
const QStringList two{"p0", "p1"}, four{"p0", "p1", "p2", "p3"};

QJsonObject parse(const char* json) { return QJsonDocument::fromJson(json).object(); }
} // namespace

TEST(AutoSwitch, PlanFollowsTheSpeakers)
{
    const std::vector<Segment> segs{{"p0", 0, 10}, {"*", 10, 12}, {"p1", 12, 30}};
    EXPECT_EQ(plan(segs, two, 0, 30, Options{}),
              (Plan{{0, 4, "auto", two}, {4, 10, "feat", two}, {10, 12, "auto", two}, {12, 30, "feat", {"p1", "p0"}}}));
    Options keep;
    keep.keepOnCrosstalk = true;
    EXPECT_EQ(plan(segs, two, 0, 30, keep),
              (Plan{{0, 4, "auto", two}, {4, 12, "feat", two}, {12, 30, "feat", {"p1", "p0"}}}));

    // A marked range: no opening, the ends cut to the range.
    const std::vector<Segment> long_{{"p0", 90, 130}, {"p1", 130, 200}};
    EXPECT_EQ(plan(long_, two, 100, 160, Options{}), (Plan{{100, 130, "feat", two}, {130, 160, "feat", {"p1", "p0"}}}));

    // Slots per single-speaker layout.
    const struct { const char* single; QStringList ids; } layouts[] = {
        {"pip", {"p2", "p0"}}, {"feat", {"p2", "p0", "p1", "p3"}}, {"solo", {"p2"}}, {"row3", {"p2", "p0", "p1", "p3"}},
    };
    for (const auto& l : layouts) {
        Options o;
        o.single = l.single;
        o.opening = 0;
        EXPECT_EQ(plan({{"p2", 0, 10}}, four, 0, 10, o), (Plan{{0, 10, l.single, l.ids}})) << l.single;
    }

    // One person: silence and cross-talk are "solo" too, and there is no opening.
    EXPECT_EQ(plan({{"_", 0, 5}, {"p0", 5, 9}, {"*", 9, 12}}, {"p0"}, 0, 12, Options{}),
              (Plan{{0, 5, "solo", {"p0"}}, {5, 9, "feat", {"p0"}}, {9, 12, "solo", {"p0"}}}));
    // Shots of 0.04 s or less are dropped; the neighbours meet and join.
    EXPECT_EQ(plan({{"p0", 0, 5}, {"p1", 5, 5.005}, {"p0", 5.005, 9}}, two, 0, 9, Options{.opening = 0}),
              (Plan{{0, 9, "feat", two}}));
    EXPECT_TRUE(plan({}, two, 0, 0, Options{}).empty());
}

TEST(AutoSwitch, ScreenShareKeepsTheFirstTile)
{
    const Plan p{{0, 5, "feat", {"p1", "p0"}}, {5, 9, "feat", {"p0", "p1"}}};
    EXPECT_EQ(withScreen(p, "p2", "pip"), (Plan{{0, 5, "pip", {"p2", "p1"}}, {5, 9, "pip", {"p2", "p0"}}}));
    EXPECT_EQ(withScreen(p, "p2", "row3"), (Plan{{0, 5, "row3", {"p2", "p1", "p0"}}, {5, 9, "row3", {"p2", "p0", "p1"}}}));
    // The same tiles after the change join into one shot; the screen is never listed twice.
    EXPECT_EQ(withScreen({{0, 5, "auto", {"p0", "p2"}}, {5, 9, "feat", {"p0", "p1"}}}, "p2", "split"),
              (Plan{{0, 9, "split", {"p2", "p0"}}}));
}

TEST(AutoSwitch, EditReplacesTheShotsOfTheRange)
{
    Edit e(parse(R"({"shots": [{"id": "sh0", "s0": 0, "s1": 100, "lay": "auto", "o": {"gap": 0}, "x": 1}]})"), two);
    e.autoSwitch({{20, 40, "feat", {"p1", "p0"}}}, 20, 40);
    const QJsonArray rows = e.doc["shots"].toArray();
    ASSERT_EQ(rows.size(), 3);
    const QJsonObject a = rows[0].toObject(), b = rows[1].toObject(), c = rows[2].toObject();
    EXPECT_EQ(a["id"], "sh0");
    EXPECT_EQ(a["s1"].toDouble(), 20);
    EXPECT_EQ(b["s0"].toDouble(), 20);
    EXPECT_EQ(b["s1"].toDouble(), 40);
    EXPECT_EQ(b["lay"], "feat");
    EXPECT_EQ(b["slots"].toArray(), (QJsonArray{"p1", "p0"}));
    EXPECT_EQ(b["follow"], false);
    EXPECT_EQ(b["o"].toObject(), parse(R"({"gap": 0})"));
    EXPECT_EQ(b.keys(), (QStringList{"follow", "id", "lay", "o", "s0", "s1", "slots"}));
    EXPECT_EQ(c["s0"].toDouble(), 40);
    EXPECT_EQ(c["s1"].toDouble(), 100);
    EXPECT_EQ(c["x"], 1);
    EXPECT_NE(c["id"], "sh0");
    EXPECT_TRUE(c["id"].toString().startsWith("sh"));
    EXPECT_EQ(c["id"].toString().size(), 8);

    // Rows inside the range go; a sliver of 0.04 s left after cutting goes too; no look
    // without one; an empty plan changes nothing.
    Edit f(parse(R"({"shots": [{"id": "a", "s0": 0, "s1": 10.03}, {"id": "b", "s0": 10.03, "s1": 20},
                                {"id": "c", "s0": 20, "s1": 30}]})"), two);
    const QJsonObject before = f.doc;
    f.autoSwitch({}, 10, 20);
    EXPECT_EQ(f.doc, before);
    f.autoSwitch({{10, 20, "auto", two}}, 10, 20);
    const QJsonArray g = f.doc["shots"].toArray();
    ASSERT_EQ(g.size(), 3);
    EXPECT_EQ(g[0].toObject()["id"], "a");
    EXPECT_EQ(g[1].toObject()["lay"], "auto");
    EXPECT_FALSE(g[1].toObject().contains("o"));
    EXPECT_EQ(g[2].toObject()["s0"].toDouble(), 20);

    // Without shots the plan is the whole list.
    Edit h(QJsonObject{}, two);
    h.autoSwitch({{0, 4, "auto", two}, {4, 9, "feat", two}}, 0, 9);
    EXPECT_EQ(h.doc["shots"].toArray().size(), 2);
}
