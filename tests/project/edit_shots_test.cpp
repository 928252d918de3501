/*
 * Checks the operations that change shots: splitting, switching people, choosing layouts, hiding,
 * merging, cutting and styling. Each test builds an Edit from JSON through withShots, calls an
 * operation, then looks at the stored rows through row() and rowCount() or at the shot found for a
 * time. An operation that takes a time may patch the shot there or split it, so the row count
 * matters as much as the contents. Calls that cannot apply must leave the document exactly as it
 * was.
 */
#include "json_literal.h"
#include "project/Edit.h"
#include <gtest/gtest.h>

using namespace sk;

namespace {
const QStringList kFour{"p0", "p1", "p2", "p3"};

// The text is pasted into the JSON as it is, so it must be a complete array. The single piece of
// 0-60 gives cutShot something to cut.
Edit withShots(const char* shots, QStringList people = {"p0", "p1"}, QSet<QString> screens = {})
{
    return Edit(J((std::string(R"({"pieces": [{"id": "pc1", "in": 0, "out": 60}], "shots": )") + shots + "}").c_str()),
                std::move(people), std::move(screens));
}

// Counts in stored order, not by start time, and the row must exist; tests assert rowCount first
// where a split is expected.
QJsonObject row(const Edit& e, int i) { return e.doc["shots"].toArray()[i].toObject(); }
int rowCount(const Edit& e) { return e.doc["shots"].toArray().size(); }
// The marker tells slots that are missing or unreadable from an empty list.
QStringList slotsOf(const QJsonObject& r) { return strings(r["slots"]).value_or(QStringList{"<none>"}); }

// follow is true and the look is not the default, so a test can see which of the two a split
// carries over.
const char* kOneShot = R"([{"id": "sh1", "s0": 0, "s1": 60, "lay": "auto", "slots": ["p0", "p1"], "follow": true, "o": {"gap": 2}}])";
} // namespace

TEST(Shots, ShotAt)
{
    const Edit e = withShots(R"([{"id": "b", "s0": 20, "s1": 40}, {"id": "a", "s0": 0, "s1": 10}])");
    // A shot covers its start but not its end: 9.99 is in "a", 10 is not. A time that no shot
    // covers goes to the last shot by start, even -3, which lies before the first.
    const struct { double t; const char* id; } cases[] = {{0, "a"}, {9.99, "a"}, {10, "b"}, {15, "b"}, {40, "b"}, {-3, "b"}, {1e9, "b"}};
    for (const auto& c : cases) EXPECT_EQ(e.shot(c.t)->id, c.id) << c.t;
    EXPECT_FALSE(withShots("[]").shot(0).has_value());

    // Overlapping rows: the first by start that covers the time, past shorter ones inside it.
    const Edit over = withShots(R"([{"id": "a", "s0": 0, "s1": 10}, {"id": "long", "s0": 2, "s1": 50},
        {"id": "in", "s0": 12, "s1": 15}, {"id": "late", "s0": 55, "s1": 58}])");
    // At 5 both "a" and "long" cover the time and the earlier start wins; at 13 "long" wins over
    // "in" for the same reason. At 50 nothing covers the time, so the last shot is given.
    const struct { double t; const char* id; } overCases[] = {
        {1, "a"}, {5, "a"}, {10, "long"}, {13, "long"}, {49.9, "long"}, {50, "late"}, {56, "late"}, {58, "late"}};
    for (const auto& c : overCases) EXPECT_EQ(over.shot(c.t)->id, c.id) << c.t;
}

TEST(Shots, SwitchToSplits)
{
    Edit e = withShots(kOneShot);
    // The first argument is an index into the people, so 1 is "p1". The left part keeps its id and
    // layout, and the new part on the right gets the change.
    e.switchTo(1, 20);
    ASSERT_EQ(rowCount(e), 2);
    EXPECT_EQ(row(e, 0)["id"], "sh1");
    EXPECT_EQ(row(e, 0)["s1"], 20);
    EXPECT_EQ(row(e, 0)["lay"], "auto");
    const QJsonObject right = row(e, 1);
    EXPECT_NE(right["id"], "sh1");
    EXPECT_TRUE(right["id"].toString().startsWith("sh"));
    EXPECT_EQ(right["s0"], 20);
    EXPECT_EQ(right["s1"], 60);
    EXPECT_EQ(right["lay"], "solo");
    EXPECT_EQ(slotsOf(right), QStringList{"p1"});
    EXPECT_EQ(right["follow"], false);
    EXPECT_EQ(right["o"], J(R"({"gap": 2})")) << "the new part keeps the look";

    // Within 0.05 s of a shot's start the shot is patched, no new shot is made.
    e.switchTo(0, 20.03);
    ASSERT_EQ(rowCount(e), 2);
    EXPECT_EQ(slotsOf(row(e, 1)), QStringList{"p0"});

    // Within 0.05 s before the end of a shot without successor nothing happens.
    const QJsonObject before = e.doc;
    e.switchTo(0, 59.97);
    EXPECT_EQ(e.doc, before);

    // Indices outside the people change nothing; none means everyone.
    Edit f = withShots(kOneShot, kFour);
    const QJsonObject fBefore = f.doc;
    // Four people have the indices 0 to 3, so 4 and -1 are the nearest invalid ones.
    f.switchTo(4, 30);
    f.switchTo(-1, 30);
    EXPECT_EQ(f.doc, fBefore);
    f.switchTo(std::nullopt, 30);
    EXPECT_EQ(row(f, 1)["lay"], "auto");
    EXPECT_EQ(slotsOf(row(f, 1)), kFour);
}

TEST(Shots, SplitPatchCannotSetIdOrStart)
{
    Edit e = withShots(kOneShot);
    // The new id and the split time take precedence over the patch; its other keys reach only the
    // right part.
    e.split(30, J(R"({"id": "evil", "s0": 5, "lay": "split"})"));
    EXPECT_NE(row(e, 1)["id"], "evil");
    EXPECT_EQ(row(e, 1)["s0"], 30);
    EXPECT_EQ(row(e, 1)["lay"], "split");
    EXPECT_EQ(row(e, 0)["lay"], "auto");
}

TEST(Shots, SetLayoutRefillsPlaces)
{
    // People already shown stay first, in their order and even twice, unknown ones such as "p9"
    // are dropped, and free places are filled in the order of the people. For pip, ["p9", "p1",
    // "p1"] becomes "p1", "p1" and then "p0". When the kind has fewer places, the list is cut from
    // the end, so solo keeps just "p1".
    const struct { const char* ids; const char* kind; QStringList people; QStringList want; } cases[] = {
        {R"(["p2"])", "split", {"p0", "p1", "p2"}, {"p2", "p0"}},
        {R"(["p0", "p1", "p2"])", "grid4", {"p0", "p1", "p2"}, {"p0", "p1", "p2"}},
        {R"(["p1", "p0"])", "solo", {"p0", "p1"}, {"p1"}},
        {R"(["p1"])", "auto", kFour, {"p1", "p0", "p2", "p3"}},
        {R"(["p9", "p1", "p1"])", "pip", kFour, {"p1", "p1", "p0"}},
        {R"(["p3", "p2", "p1", "p0"])", "row3", kFour, {"p3", "p2", "p1"}},
    };
    for (const auto& c : cases) {
        Edit e = withShots((std::string(R"([{"id": "s", "s0": 0, "s1": 60, "slots": )") + c.ids + "}]").c_str(), c.people);
        e.setLayout(c.kind, 10);
        EXPECT_EQ(row(e, 0)["lay"], c.kind) << c.ids << " " << c.kind;
        EXPECT_EQ(slotsOf(row(e, 0)), c.want) << c.ids << " " << c.kind;
        // The time only selects the shot: the layout changes for all of it, without a split at 10.
        EXPECT_EQ(rowCount(e), 1);
    }
    Edit e = withShots(kOneShot);
    const QJsonObject before = e.doc;
    // Kind names are case-sensitive, and an unknown one changes nothing.
    e.setLayout("Split", 10);
    EXPECT_EQ(e.doc, before);
}

TEST(Shots, PlaceSwapAndToggle)
{
    // Someone already shown trades places with whoever holds place k, while someone new replaces
    // that person. A k past the end means the last place for a person already shown, and one more
    // place for a new one. Negative places and unknown people change nothing.
    const struct { const char* ids; const char* p; int k; QStringList want; } places[] = {
        {R"(["p0", "p1"])", "p1", 0, {"p1", "p0"}},
        {R"(["p0"])", "p1", 0, {"p1"}},
        {R"(["p0"])", "p1", 5, {"p0", "p1"}},
        {R"(["p0", "p1"])", "p1", 5, {"p0", "p1"}},
        {R"(["p0", "p1"])", "p1", -1, {"p0", "p1"}},
        {R"(["p0", "p1"])", "p7", 0, {"p0", "p1"}},
    };
    for (const auto& c : places) {
        Edit e = withShots((std::string(R"([{"id": "s", "s0": 0, "s1": 60, "lay": "split", "slots": )") + c.ids + "}]").c_str());
        e.place(c.p, c.k, "s");
        EXPECT_EQ(slotsOf(row(e, 0)), c.want) << c.ids << " " << c.p << " " << c.k;
        EXPECT_EQ(row(e, 0)["lay"], "split");
    }
    // From a time: the change holds from there on.
    Edit from = withShots(R"([{"id": "s", "s0": 0, "s1": 60, "slots": ["p0"]}])");
    from.place("p1", 0, "s", 30);
    ASSERT_EQ(rowCount(from), 2);
    EXPECT_EQ(slotsOf(row(from, 0)), QStringList{"p0"});
    EXPECT_EQ(slotsOf(row(from, 1)), QStringList{"p1"});

    Edit sw = withShots(kOneShot);
    // With false the whole shot changes. With true the shot is split at 30 and only the right part
    // is swapped, which brings back the original order there.
    sw.swapSlots("p0", "p1", 10, false);
    EXPECT_EQ(slotsOf(row(sw, 0)), QStringList({"p1", "p0"}));
    sw.swapSlots("p0", "p1", 30, true);
    ASSERT_EQ(rowCount(sw), 2);
    EXPECT_EQ(slotsOf(row(sw, 1)), QStringList({"p0", "p1"}));
    const QJsonObject before = sw.doc;
    // Swapping a person with themselves, or with someone not shown, must not even split the shot.
    sw.swapSlots("p0", "p0", 10, false);
    sw.swapSlots("p0", "p5", 10, false);
    EXPECT_EQ(sw.doc, before);

    Edit t = withShots(R"([{"id": "s", "s0": 0, "s1": 60, "lay": "split", "slots": ["p0", "p1"]}])");
    // One person is left, which split cannot hold, so the layout falls back to solo.
    t.toggle("p1", "s");
    EXPECT_EQ(slotsOf(row(t, 0)), QStringList{"p0"});
    EXPECT_EQ(row(t, 0)["lay"], "solo");
    t.toggle("p0", "s");
    EXPECT_EQ(slotsOf(row(t, 0)), QStringList{"p0"}) << "the last person stays";
    t.toggle("p1", "s");
    EXPECT_EQ(slotsOf(row(t, 0)), QStringList({"p0", "p1"}));
    EXPECT_EQ(row(t, 0)["lay"], "auto") << "solo does not hold two";
    const QJsonObject tBefore = t.doc;
    t.toggle("p1", "missing");
    EXPECT_EQ(t.doc, tBefore);
}

TEST(Shots, ScreenLayout)
{
    // The screen goes first, then the person already shown, then the others in their order. Here
    // pip takes the screen and just one person, while feat goes on until all four are placed.
    const struct { const char* kind; QStringList want; const char* lay; } cases[] = {
        {"pip", {"p3", "p1"}, "pip"},
        {"solo", {"p3"}, "solo"},
        {"feat", {"p3", "p1", "p0", "p2"}, "feat"},
    };
    for (const auto& c : cases) {
        Edit e = withShots(R"([{"id": "s", "s0": 0, "s1": 60, "slots": ["p1"], "follow": true}])", kFour, {"p3"});
        e.screenLayout(c.kind, "p3", 10);
        EXPECT_EQ(slotsOf(row(e, 0)), c.want) << c.kind;
        EXPECT_EQ(row(e, 0)["lay"], c.lay) << c.kind;
        EXPECT_EQ(row(e, 0)["follow"], false);
    }
}

TEST(Shots, Hide)
{
    Edit e = withShots(R"([{"id": "sh1", "s0": 0, "s1": 60, "lay": "split", "slots": ["p0", "p1"]}])");
    // Splits at 10 and at 20 and removes "p1" from the middle part only, so the old layout is back
    // from 20 on.
    e.hide("p1", 10, 20);
    ASSERT_EQ(rowCount(e), 3);
    const auto mid = e.shot(15).value();
    EXPECT_EQ(mid.s0, 10);
    EXPECT_EQ(mid.s1, 20);
    EXPECT_EQ(mid.slotIds, QStringList{"p0"});
    EXPECT_EQ(mid.lay, "solo");
    EXPECT_EQ(e.shot(30)->slotIds, QStringList({"p0", "p1"}));
    EXPECT_EQ(e.shot(5)->lay, "split");

    // Hiding the only person shown brings in everyone else.
    Edit solo = withShots(R"([{"id": "s", "s0": 0, "s1": 60, "lay": "solo", "slots": ["p1"]}])", {"p0", "p1", "p2"});
    // The range matches the shot exactly. An empty shot is not allowed, so the two others step in,
    // and two people need auto instead of solo.
    solo.hide("p1", 0, 60);
    EXPECT_EQ(solo.shot(1)->slotIds, QStringList({"p0", "p2"}));
    EXPECT_EQ(solo.shot(1)->lay, "auto");

    // With one person only the splits happen.
    Edit one = withShots(R"([{"id": "s", "s0": 0, "s1": 60, "slots": ["p0"]}])", {"p0"});
    // Nobody can take the place of the only person, so the middle part keeps them.
    one.hide("p0", 10, 20);
    EXPECT_EQ(rowCount(one), 3);
    EXPECT_EQ(one.shot(15)->slotIds, QStringList{"p0"});
}

TEST(Shots, MergeCutAndLook)
{
    // "b" is stored first but starts later. Previous means earlier in time, so "a" has nothing to
    // merge with, whatever its place in the array.
    Edit e = withShots(R"([{"id": "b", "s0": 20, "s1": 60, "o": {"gap": 5}}, {"id": "a", "s0": 0, "s1": 20, "o": {"gap": 1}}])");
    const QJsonObject before = e.doc;
    e.mergeWithPrevious("a");
    e.mergeWithPrevious("zz");
    EXPECT_EQ(e.doc, before);
    // The earlier shot survives with its own id and look, and only its end moves, from 20 to 60.
    e.mergeWithPrevious("b");
    ASSERT_EQ(rowCount(e), 1);
    EXPECT_EQ(row(e, 0)["id"], "a");
    EXPECT_EQ(row(e, 0)["s1"], 60);
    EXPECT_EQ(row(e, 0)["o"], J(R"({"gap": 1})"));

    Edit c = withShots(R"([{"id": "a", "s0": 0, "s1": 20}, {"id": "b", "s0": 20, "s1": 60}])");
    const QJsonArray shotsBefore = c.doc["shots"].toArray();
    // Takes source 0-20 out of the pieces and leaves the shot rows alone, so the one piece now
    // runs from 20 to 60.
    c.cutShot("a");
    EXPECT_EQ(c.doc["shots"].toArray(), shotsBefore);
    ASSERT_EQ(c.pieces().size(), 1);
    EXPECT_EQ(c.pieces()[0].a, 20);
    const QJsonObject cBefore = c.doc;
    c.cutShot("b"); // would empty the programme
    EXPECT_EQ(c.doc, cBefore);

    Edit l = withShots(R"([{"id": "a", "s0": 0, "s1": 20, "o": {"gap": 1, "bg": "#000000"}}, {"id": "b", "s0": 20, "s1": 60, "o": 3}])");
    // The patch is merged key by key: gap is replaced and bg stays. The unreadable look of "b" is
    // not touched.
    l.setLook("a", J(R"({"gap": 4})"));
    EXPECT_EQ(l.look("a"), J(R"({"gap": 4, "bg": "#000000"})"));
    EXPECT_EQ(row(l, 1)["o"], 3);
    // With true the patch reaches both shots although the id is empty. The 3 stored for "b" cannot
    // be merged with, so the patch alone takes its place.
    l.setLook("", J(R"({"tr": "dip"})"), true);
    EXPECT_EQ(l.look("a")["tr"], "dip");
    EXPECT_EQ(l.look("b"), J(R"({"tr": "dip"})"));
}
