// The Smart panel's view logic as tables: what the clean-up presets write, level matching, the
// pause plan, the dropout scan, the glitch and filler filters, transcript blocks and the
// audition's clip.
#include "conversation.h"
#include "smart/SmartLogic.h"
#include <QJsonArray>
#include <gtest/gtest.h>

using namespace sk;
using namespace sk::smart;

namespace {

const Preset& preset(const QString& name)
{
    for (const Preset& p : cleanPresets())
        if (p.name == name) return p;
    throw std::runtime_error("no preset");
}

Edit twoPieces(double a0, double b0, double a1, double b1)
{
    QJsonObject doc;
    doc.insert("pieces", QJsonArray{QJsonObject{{"id", "a"}, {"in", a0}, {"out", b0}},
                                    QJsonObject{{"id", "b"}, {"in", a1}, {"out", b1}}});
    return Edit(doc, {"p0", "p1"});
}

// A voice speaking (−20 dB, threshold −40) everywhere but in the given quiet stretches
// (−90 dB), 20 frames a second.
Speakers::Voice voice(const QString& id, double length, const QList<std::pair<double, double>>& quiet, double offset = 0)
{
    Speakers::Voice v;
    v.id = id;
    v.offset = offset;
    v.loud.thr = -40;
    v.loud.med = -20;
    v.loud.env.assign(size_t(std::llround(length * 20)), -20.f);
    for (const auto& [a, b] : quiet)
        for (long i = std::lround(a * 20); i < std::lround(b * 20); ++i) v.loud.env[size_t(i)] = -90.f;
    return v;
}

} // namespace

TEST(SmartLogic, PresetsWriteEveryoneButTheScreen)
{
    struct Case {
        const char* preset;
        QStringList people;
        QSet<QString> screens;
        QJsonObject row;          // what every non-screen person's row holds afterwards
    };
    const QList<Case> cases = {
        {"Off", {"p0", "p1"}, {}, {{"hp", false}, {"comp", false}, {"nr", 0}, {"dr", 0}, {"xt", false}}},
        {"Light", {"p0"}, {}, {{"hp", true}, {"comp", true}, {"nr", 0.3}, {"dr", 0.2}, {"xt", false}}},
        {"Standard", {"p0", "p1"}, {"p1"}, {{"hp", true}, {"comp", true}, {"nr", 0.5}, {"dr", 0.35}, {"xt", true}}},
        {"Strong", {"p0", "p1", "p2"}, {}, {{"hp", true}, {"comp", true}, {"nr", 1}, {"dr", 0.8}, {"xt", true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preset);
        // A key the preset does not name stays.
        Edit e(QJsonObject{{"audio", QJsonObject{{"p0", QJsonObject{{"vol", -3}}}}}}, c.people, c.screens);
        applyPreset(e, preset(QString::fromLatin1(c.preset)));
        const QJsonObject audio = e.doc.value("audio").toObject();
        for (const QString& pid : c.people) {
            if (c.screens.contains(pid)) {
                EXPECT_FALSE(audio.contains(pid)) << "the screen recording is left alone";
                continue;
            }
            const QJsonObject row = audio.value(pid).toObject();
            for (auto it = c.row.begin(); it != c.row.end(); ++it) EXPECT_EQ(row.value(it.key()), it.value()) << it.key().toStdString();
        }
        EXPECT_EQ(audio.value("p0").toObject().value("vol").toDouble(), -3);
    }
    QStringList names;
    for (const Preset& p : cleanPresets()) names << p.name;
    EXPECT_EQ(names, (QStringList{"Off", "Light", "Standard", "Strong"}));
}

TEST(SmartLogic, SliderTextAndSteps)
{
    const QList<std::pair<double, QString>> texts = {{0, "off"}, {0.35, "35 %"}, {1, "100 %"}, {0.05, "5 %"}, {0.999, "99 %"}};
    for (const auto& [v, t] : texts) EXPECT_EQ(percentText(v), t) << v;
    const QList<std::pair<double, double>> steps = {{0.43, 0.45}, {0.425, 0.45}, {0.02, 0}, {0.024, 0}, {0.025, 0.05}, {1, 1}};
    for (const auto& [v, r] : steps) EXPECT_NEAR(roundStep(v, 0.05), r, 1e-9) << v;
    EXPECT_EQ(roundStep(-0.25, 0.5), -0.5);   // halves away from zero
}

TEST(SmartLogic, MatchLevels)
{
    struct Case {
        QList<double> medians;
        QList<double> volumes;   // empty: nothing to match
    };
    const QList<Case> cases = {
        {{-20, -30}, {-5, 5}},
        {{-20, -50}, {-12, 12}},
        {{-20, -20.5}, {-0.5, 0.5}},
        {{-20}, {}},
        {{-20, -85}, {}},        // a voice at −80 dB or lower does not count
    };
    const char* ids[] = {"p0", "p1"};
    for (const Case& c : cases) {
        std::vector<std::pair<const char*, double>> levels;
        for (int i = 0; i < c.medians.size(); ++i) levels.emplace_back(ids[i], c.medians[i]);
        const QMap<QString, double> vols = levelVolumes(levelList(test::talking(levels), {}));
        ASSERT_EQ(vols.size(), c.volumes.size());
        for (int i = 0; i < c.volumes.size(); ++i) EXPECT_DOUBLE_EQ(vols.value(QStringLiteral("p%1").arg(i)), c.volumes[i]);
    }
    EXPECT_EQ(levelList(test::talking({{"p0", -20}, {"p1", -30}}), {"p1"}).size(), 1);
    EXPECT_DOUBLE_EQ(levelFill(-30, 4), 0.6);
    EXPECT_DOUBLE_EQ(levelFill(-60, 0), 0);
    EXPECT_DOUBLE_EQ(levelFill(-5, 0), 1);
}

TEST(SmartLogic, PausePlans)
{
    const Edit whole = twoPieces(0, 15, 15, 30);
    struct Case {
        QList<std::pair<double, double>> quiet;
        double minGap, keep;
        std::vector<Smart::Pause> plan;
    };
    const QList<Case> cases = {
        {{{10, 12}}, 1.2, 0.6, {{10.3, 11.7}}},
        {{{10, 11.3}}, 1.2, 1.2, {}},                 // leaves 0.1 s: not more than 0.1 s
        {{{10, 11}}, 1.2, 0.6, {}},                   // shorter than the shortest pause
        {{{4, 6}, {10, 13}}, 1.2, 0.4, {{4.2, 5.8}, {10.2, 12.8}}},
        {{{28, 30}}, 1.2, 0.6, {{28.3, 29.7}}},       // a silence reaching the end counts
    };
    for (const Case& c : cases) {
        const std::vector<Speakers::Voice> voices{voice("p0", 30, c.quiet)};
        const auto plan = pausePlan(&voices, 30, c.minGap, c.keep, whole);
        ASSERT_EQ(plan.size(), c.plan.size());
        for (size_t i = 0; i < plan.size(); ++i) {
            EXPECT_NEAR(plan[i].first, c.plan[i].first, 1e-6);
            EXPECT_NEAR(plan[i].second, c.plan[i].second, 1e-6);
        }
    }
    // Before the voices are measured there is no plan; after cutting it, the plan is empty.
    EXPECT_TRUE(pausePlan(nullptr, 30, 1.2, 0.6, whole).empty());
    const std::vector<Speakers::Voice> voices{voice("p0", 30, {{10, 12}})};
    Edit cut = whole;
    const auto plan = pausePlan(&voices, 30, 1.2, 0.6, cut);
    cut.cutSource(QList<SourceRange>(plan.begin(), plan.end()));
    EXPECT_TRUE(pausePlan(&voices, 30, 1.2, 0.6, cut).empty());
}

TEST(SmartLogic, DropoutThresholds)
{
    struct Case {
        double a, b;        // the quiet stretch, recording seconds
        bool reported;
    };
    // 60 s recordings: m = 1200 frames, so a run must start after frame 20 and end before 1180.
    const QList<Case> cases = {
        {10.0, 10.35, false},   // 7 frames
        {10.0, 10.4, true},     // exactly 8 frames
        {1.0, 3.0, false},      // starts at frame 20
        {1.05, 3.0, true},      // starts at frame 21
        {50.0, 59.0, false},    // ends at frame 1180 = m − 20
        {50.0, 58.95, true},
        {55.0, 60.0, false},    // lasts to the end
    };
    for (const Case& c : cases) {
        const auto found = dropouts({voice("p0", 60, {{c.a, c.b}}, 100)}, {});
        ASSERT_EQ(found.size(), c.reported ? 1u : 0u) << c.a << "–" << c.b;
        if (c.reported) {
            EXPECT_NEAR(found[0].s0, 100 + c.a, 1e-6);
            EXPECT_NEAR(found[0].s1, 100 + c.b, 1e-6);
            EXPECT_EQ(found[0].kind, "dropout");
        }
    }
    EXPECT_TRUE(dropouts({voice("p1", 60, {{10, 12}})}, {"p1"}).empty()) << "no dropouts for a screen recording";
}

TEST(SmartLogic, GlitchesAndFillersFollowTheCut)
{
    const Edit e = twoPieces(0, 10, 20, 30);   // 10–20 s is cut
    struct Case {
        double s0, s1;
        bool shown;
        double jump;
    };
    const QList<Case> cases = {
        {12, 18, false, 20},     // wholly inside the cut (jump would go to the next piece)
        {15, 25, true, 20},      // starts in the cut: the kept piece's start
        {5, 8, true, 5},
        {31, 33, false, 31},     // after the last piece
    };
    for (const Case& c : cases) {
        const Smart::Glitch g{"p0", c.s0, c.s1, "frozen"};
        EXPECT_EQ(shownGlitches({g}, e).size(), c.shown ? 1u : 0u) << c.s0;
        EXPECT_DOUBLE_EQ(glitchJump(g, e), c.jump) << c.s0;
        const QList<Edit::FillerRange> f{{"p0", c.s0, c.s1}};
        EXPECT_EQ(e.stillPlayed(f).size(), c.shown ? 1 : 0) << c.s0;
    }
    std::vector<Smart::Glitch> g{{"p1", 5, 6, "dropout"}, {"p0", 3, 4, "black"}, {"p0", 5, 7, "frozen"}};
    sortGlitches(g);
    EXPECT_EQ(g[0].kind, "black");
    EXPECT_EQ(g[1].kind, "dropout") << "equal starts keep their order";
    EXPECT_EQ(clearText(true), "All clear in the cut.");
    EXPECT_FALSE(clearText(false).contains("All clear")) << "never all clear without the sound check";
}

TEST(SmartLogic, BlockTargetsAndTexts)
{
    const QList<std::pair<double, double>> targets = {{0, 20}, {150, 20}, {200, 20}, {1200, 120}, {3000, 300}, {4000, 300}};
    for (const auto& [len, t] : targets) EXPECT_DOUBLE_EQ(blockTarget(len), t) << len;
    EXPECT_EQ(wordCount(QJsonObject{{"p0", QJsonArray{1, 2, 3}}, {"p1", QJsonArray{1}}, {"p2", "x"}}), 4);
    EXPECT_EQ(wordCount(QJsonValue()), 0);
    EXPECT_EQ(copyText("T", "D", ""), "T\n\nD\n\n");
    EXPECT_EQ(copyText("T", "D", "0:00 A"), "T\n\nD\n\n0:00 A");
}

TEST(SmartLogic, AuditionClips)
{
    struct Case {
        double show, offset, duration;
        double start, length;
        bool plays;
    };
    const QList<Case> cases = {
        {10, 2, 60, 8, 8, true},
        {1, 2, 60, 0, 8, true},          // the playhead before the recording: its start
        {61.7, 2, 60, 59.7, 0.3, false}, // less than 0.5 s left
        {65, 2, 60, 63, -3, false},
    };
    for (const Case& c : cases) {
        const Clip clip = auditionClip(c.show, c.offset, c.duration);
        EXPECT_NEAR(clip.start, c.start, 1e-9);
        EXPECT_NEAR(clip.length, c.length, 1e-9);
        EXPECT_EQ(clip.plays(), c.plays);
    }
    EXPECT_EQ(auditionKey("p1", true), "p1 after");
    EXPECT_EQ(auditionKey("p1", false), "p1 before");
    const std::vector<bool> mask{true, false, true, true, false};
    EXPECT_EQ(clipGate(mask, 0.1), (std::vector<bool>{true, true, false}));   // 2 frames dropped
    EXPECT_EQ(clipGate(mask, 0.149), (std::vector<bool>{true, true, false}));
    EXPECT_TRUE(clipGate(mask, 9).empty());
}
