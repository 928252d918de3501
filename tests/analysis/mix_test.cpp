/*
 * Checks the mix values and the filler-word search of an edit, with short JSON literals as input.
 * The first test goes from a bare envelope to the gain that combines volume, envelope, mute and
 * solo. The second finds fillers from the words alone, then passes voices too, which leaves out
 * fillers where another person talks or the speaker is silent.
 */
#include "analysis/Speakers.h"
#include "project/Edit.h"
#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>
#include <gtest/gtest.h>

using namespace sk;

namespace {
// Text that doesn't parse gives an empty object, so a typo in a literal looks like default
// settings.
QJsonObject parse(const char* json) { return QJsonDocument::fromJson(json).object(); }
QList<QJsonObject> points(const char* json)
{
    QList<QJsonObject> out;
    for (const auto& v : QJsonDocument::fromJson(json).array()) out << v.toObject();
    return out;
}
} // namespace

TEST(MixValues, EnvelopeAndGain)
{
    const auto env = points(R"([{"s": 10, "db": -6}, {"s": 20, "db": 0}])");
    EXPECT_EQ(Edit::envAt(env, 5), -6);
    // Halfway between the points, so halfway in dB: -6 + 0.5 × 6 = -3. Outside the points the
    // nearest end value holds.
    EXPECT_EQ(Edit::envAt(env, 15), -3);
    EXPECT_EQ(Edit::envAt(env, 25), 0);
    EXPECT_EQ(Edit::envAt(points(R"([{"s": 10, "db": -3}])"), 0), -3);
    EXPECT_EQ(Edit::envAt(points(R"([{"s": 10, "db": -3}])"), 99), -3);
    EXPECT_EQ(Edit::envAt({}, 5), 0);
    // Two points at the same second make a step: the first value holds at 10 itself, the second
    // right after it.
    const auto same = points(R"([{"s": 10, "db": -6}, {"s": 10, "db": 0}])");
    EXPECT_EQ(Edit::envAt(same, 10), -6);
    EXPECT_EQ(Edit::envAt(same, 10.001), 0);
    // Out of order: no bracketing pair.
    EXPECT_EQ(Edit::envAt(points(R"([{"s": 0, "db": -6}, {"s": 20, "db": -1}, {"s": 10, "db": 3}])"), 25), 3);

    // Expected gains are amplitudes, 10^(dB/20), read at 15 s. Volume and envelope add up: -3 and
    // the interpolated -3 give -6 dB. The result stays between -80 dB (0.0001) and +12 dB, and
    // mute wins over solo.
    const struct { const char* audio; double p0, p1; } cases[] = {
        {R"({"p0": {"vol": -6}})", std::pow(10, -6.0 / 20), 1},
        {R"({"p0": {"vol": -90}, "p1": {"vol": 20}})", 0.0001, std::pow(10, 12.0 / 20)},
        {R"({"p1": {"solo": true, "vol": -6}})", 0, std::pow(10, -6.0 / 20)},
        {R"({"p1": {"solo": true, "mute": true}})", 0, 0},
        {R"({"p0": {"mute": true}})", 0, 1},
        {R"({"p0": {"mute": "yes", "vol": "loud"}})", 1, 1},
        {R"({"p9": {"solo": true}})", 1, 1},
        {R"({"p0": {"solo": true}, "p1": {"solo": true}})", 1, 1},
        {R"({"p0": {"vol": -3, "env": [{"s": 10, "db": -6}, {"s": 20, "db": 0}]}})", std::pow(10, -6.0 / 20), 1},
        {R"({"p0": {"env": [{"s": 0, "db": -100}]}})", 0.0001, 1},
        {R"({"p0": {"env": [1, 2]}})", 1, 1},
    };
    for (const auto& c : cases) {
        // The id list decides whose solo counts: p9 is not in it, so its solo silences nobody.
        const Edit e(QJsonObject{{"audio", parse(c.audio)}}, {"p0", "p1"});
        EXPECT_NEAR(e.gain("p0", 15), c.p0, 1e-9) << c.audio;
        EXPECT_NEAR(e.gain("p1", 15), c.p1, 1e-9) << c.audio;
    }
    const Edit e(QJsonObject{{"audio", parse(R"({"p0": {"vol": -4.5, "mute": true, "solo": 1}})")}}, {"p0"});
    EXPECT_EQ(e.mix("p0").vol, -4.5);
    EXPECT_TRUE(e.mix("p0").mute);
    // The number 1 is not a JSON boolean, so it doesn't switch solo on.
    EXPECT_FALSE(e.mix("p0").solo);
    EXPECT_EQ(e.mix("p7").vol, 0);
}

TEST(MixValues, FillerWords)
{
    const char* yes[] = {"um", "Ummm,", "UH.", "hmm…", "er!", "mhm", "uhm", "erm", "ahh", "mm", "umm?!"};
    const char* no[] = {"umbrella", "err", "ahem", "", "hum", "u m", "um-hm"};
    for (const char* w : yes) {
        const QJsonObject words{{"p0", QJsonArray{QJsonObject{{"w", w}, {"t0", 1}}}}};
        EXPECT_EQ(Edit::fillers(words).size(), 1) << w;
    }
    for (const char* w : no) {
        const QJsonObject words{{"p0", QJsonArray{QJsonObject{{"w", w}, {"t0", 1}}}}};
        EXPECT_TRUE(Edit::fillers(words).isEmpty()) << w;
    }

    // Four fillers are expected, two each from p0 and p1. The row that is no object makes p2's
    // whole list drop out, its valid "um" included.
    const QJsonObject words = parse(R"({
        "p0": [{"w": "Um,", "t0": 12.0, "t1": 12.4}, {"w": "Um,", "t0": 20.0}, {"w": "so", "t0": 1}, {"t0": 2}],
        "p1": [{"w": "uh", "t0": 5.0, "t1": 5.2}, {"w": "uh"}],
        "p2": [{"w": "um", "t0": 1}, "not a row"]
    })");
    using F = Edit::FillerRange;
    const auto all = Edit::fillers(words);
    ASSERT_EQ(all.size(), 4);
    EXPECT_EQ(all[0].pid, "p1");   // no times: t0 counts as 0
    // Without t1 a word lasts 0.3 s. Each side gets 0.04 s more, and the start may go below zero.
    EXPECT_NEAR(all[0].s0, -0.04, 1e-9);
    EXPECT_NEAR(all[0].s1, 0.34, 1e-9);
    EXPECT_EQ(all[1], (F{"p1", 4.96, 5.24}));
    EXPECT_NEAR(all[2].s0, 11.96, 1e-9);
    EXPECT_NEAR(all[2].s1, 12.44, 1e-9);
    EXPECT_NEAR(all[3].s1, 20.34, 1e-9);
    EXPECT_TRUE(Edit::fillers({}).isEmpty());

    // With voices: p0's filler around 12.2 s falls where p1 really talks too (p1's envelope
    // starts at 10 s; 32 dB over its threshold against p0's 30); p1's fillers fall where p0
    // speaks and p1 is silent.
    Speakers::Voice p0{"p0", 0, {std::vector<float>(1000, -10.0f), -40, -20}};
    // 100 frames at 20 per second cover 10 to 15 s, so p1 has no sound at p0's second filler at 20
    // s, which stays in each case.
    Speakers::Voice p1{"p1", 10, {std::vector<float>(100, -70.0f), -40, -20}};
    const auto around12 = [&p1](float db) { p1.loud.env[43] = p1.loud.env[44] = db; };   // 12.15 to 12.25 s
    const struct { const char* what; float p1db; int kept; } cases[] = {
        {"p1 talks over the filler", -8, 1},
        {"p1's microphone only hears p0 (bleed, 10 dB under p0's margin)", -20, 2},
        {"at the threshold is not speaking", -40, 2},
    };
    for (const auto& c : cases) {
        around12(c.p1db);
        // Copies p1, so it has to come after the level is set.
        const std::vector<Speakers::Voice> voices{p0, p1};
        const auto kept = Edit::fillers(words, &voices);
        ASSERT_EQ(kept.size(), c.kept) << c.what;
        EXPECT_EQ(kept.back().pid, "p0") << c.what;
        EXPECT_NEAR(kept.back().s0, 19.96, 1e-9) << c.what;
    }
}
