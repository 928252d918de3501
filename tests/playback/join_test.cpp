/*
 * Builds part measurements by hand, with no media files, and checks how joinParts lays them on one
 * local timeline and how the resulting Recording finds the part for a time. Starts are in
 * milliseconds, while durations and places are in seconds, so a start of 1010000 lies 10 s after
 * 1000000.
 */
#include "playback/Recording.h"
#include <gtest/gtest.h>

using namespace sk;

namespace {
// An empty `at` leaves the start unset, which is how a part without a known start reaches
// joinParts.
PartMeasure part(const char* name, std::optional<double> at, double dur, double rate = 1)
{
    PartMeasure m;
    m.path = QString::fromLatin1(name);
    if (at) m.start = Sync::Start{*at, std::nullopt, std::nullopt};
    m.duration = dur;
    m.rate = rate;
    return m;
}
} // namespace

TEST(Join, OnePartAtRateOnePlaysAsItStands)
{
    const Joined j = joinParts({part("a.mp4", 1000000, 42.5)});
    ASSERT_TRUE(j.recording);
    EXPECT_TRUE(j.recording->plain);
    EXPECT_EQ(j.start, 1000000);
    EXPECT_DOUBLE_EQ(j.duration, 42.5);

    // A missing start does not cost the part its plain form; it only leaves the joined start
    // empty.
    const Joined none = joinParts({part("a.mp4", std::nullopt, 3)});
    EXPECT_TRUE(none.recording->plain);
    EXPECT_FALSE(none.start);
}

TEST(Join, PlacesPartsByStartNeverBeforeThePreviousEnd)
{
    struct Case {
        const char* what;
        std::vector<PartMeasure> parts;
        std::vector<double> places;
        double duration;
        std::optional<double> start;
    };
    // Places count from the earliest known start, even when a later entry holds it: with a at
    // 1010000 and b at 1000000, a sits at 10 and ends at 15, so b is pushed to 15 and ends at 35.
    const std::vector<Case> cases = {
        {"one drifting part is stretched", {part("a", 1000000, 500, 1.002)}, {0}, 501, 1000000},
        {"a gap between parts stays empty",
         {part("a", 1000000, 5), part("b", 1010000, 20)}, {0, 10}, 30, 1000000},
        {"a part recorded inside the previous one is pushed to its end",
         {part("a", 1000000, 5), part("b", 1003000, 20)}, {0, 5}, 25, 1000000},
        {"list order wins over recorded order",
         {part("a", 1010000, 5), part("b", 1000000, 20)}, {10, 15}, 35, 1000000},
        {"parts without starts join end to end", {part("a", {}, 3), part("b", {}, 4)}, {0, 3}, 7, {}},
        {"an unreadable part takes no room",
         {part("a", 1000000, 5), part("b", 1002000, 0), part("c", {}, 4)}, {0, 5, 5}, 9, 1000000},
        {"a drifting part pushes the next by its stretched length",
         {part("a", 1000000, 100, 1.001), part("b", 1000050, 10)}, {0, 100.1}, 110.1, 1000000},
        {"nothing", {}, {}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Joined j = joinParts(c.parts);
        ASSERT_TRUE(j.recording);
        // Even the single part is not plain here, because its rate of 1.002 stretches 500 s to 501
        // s.
        EXPECT_FALSE(j.recording->plain);
        // The zero-length part keeps its entry, so indexes still match the input list.
        ASSERT_EQ(j.recording->parts.size(), c.places.size());
        for (size_t i = 0; i < c.places.size(); ++i) EXPECT_NEAR(j.recording->parts[i].place, c.places[i], 1e-9);
        EXPECT_NEAR(j.duration, c.duration, 1e-9);
        EXPECT_NEAR(j.recording->duration, c.duration, 1e-9);
        EXPECT_EQ(j.start, c.start);
    }
}

TEST(Join, LocalTimeFindsThePartOrAGap)
{
    const Joined j = joinParts({part("a", 1000000, 5), part("b", 1010000, 20, 1.0005)});
    const Recording& r = *j.recording;
    EXPECT_EQ(r.partAt(0)->path, "a");
    EXPECT_EQ(r.partAt(4.99)->path, "a");
    EXPECT_EQ(r.partAt(5), nullptr);          // the gap plays nothing
    EXPECT_EQ(r.partAt(10)->path, "b");
    EXPECT_EQ(r.partAt(30.011), nullptr);     // past the stretched end (10 + 20.01)
    // Beyond the unstretched end at 30, so this fails if the lookup ignores the rate.
    EXPECT_EQ(r.partAt(30.005)->path, "b");
    EXPECT_EQ(r.partAfter(6)->path, "b");
}
