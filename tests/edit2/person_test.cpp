/*
 * Checks how Edit stores sound, framing and camera effects per person. Each kind has a container
 * in the document that maps a person's id to a row. setMix patches a row, while setFraming and
 * setFX write it whole or remove it when it says nothing beyond the default. The tests look at the
 * stored JSON and also read framing and effects back through their getters. For an id that is not
 * among the people, the document stays as it was.
 */
#include "../project/json_literal.h"
#include "project/Edit.h"

using sk::Edit;
using sk::Framing;

namespace {
// The default framing of p1 has fit switched on and that of p0 has it off, so the same Framing can
// be stored for one and removed for the other.
Edit duo(QJsonObject doc = {}) { return Edit(std::move(doc), {"p0", "p1"}, {"p1"}); } // p1 shares a screen
} // namespace

TEST(PersonSettings, SetMixCreatesRowFromDefaultsThenPatches)
{
    // The first patch finds no row, so it is laid over the full set of defaults. The second one
    // changes vol and must keep the mute set before.
    Edit e = duo();
    e.setMix("p0", J(R"({"mute":true})"));
    EXPECT_EQ(e.doc.value("audio").toObject(), J(R"({"p0":{"vol":0,"mute":true,"solo":false,"env":[],
        "hp":true,"comp":true,"nudge":0}})"));
    e.setMix("p0", J(R"({"vol":-6})"));
    EXPECT_EQ(e.doc["audio"].toObject()["p0"].toObject(), J(R"({"vol":-6,"mute":true,"solo":false,"env":[],
        "hp":true,"comp":true,"nudge":0})"));

    // An existing row is never completed with defaults; clean-up keys arrive only by patch.
    Edit f = duo(J(R"({"audio":{"p1":{"vol":2},"p9":{"x":1}}})"));
    f.setMix("p1", J(R"({"nr":0.5})"));
    EXPECT_EQ(f.doc.value("audio").toObject(), J(R"({"p1":{"vol":2,"nr":0.5},"p9":{"x":1}})"));

    // A row or container of the wrong type starts over.
    Edit g = duo(J(R"({"audio":{"p0":"loud"}})"));
    g.setMix("p0", {});
    // An empty patch still creates the complete row of seven keys.
    EXPECT_EQ(g.doc["audio"].toObject()["p0"].toObject().size(), 7);
    Edit h = duo(J(R"({"audio":[1,2]})"));
    h.setMix("p1", J(R"({"solo":true})"));
    // The array is discarded as a whole, so p1 is the only key left.
    EXPECT_EQ(h.doc["audio"].toObject().keys(), QStringList{"p1"});

    // No such person: nothing changes.
    Edit i = duo();
    i.setMix("p7", J(R"({"mute":true})"));
    EXPECT_TRUE(i.doc.isEmpty());
}

TEST(PersonSettings, SetFramingRemovesDefaultsAndRounds)
{
    struct Case {
        const char* pid;
        Framing f;
        QJsonValue stored; // undefined: no entry
    };
    // plain is the default for p0 but a real choice for p1; with fit switched on it is the other
    // way round.
    const Framing plain{};
    Framing fit = plain;
    fit.fit = true;
    // Takes a pointer to a member, so each case can change one field and leave the rest at their
    // defaults.
    auto with = [](auto field, double v) {
        Framing f{};
        f.*field = v;
        return f;
    };
    // Numbers are rounded to two decimals with halves going away from zero: 0.125 gives 0.13 and
    // -0.125 gives -0.13. The comparison with the default comes before rounding, so z 1.004 is
    // stored although its row then shows z 1.
    const Case cases[] = {
        {"p0", plain, QJsonValue::Undefined},
        {"p1", plain, J(R"({"z":1,"x":0,"y":0,"fit":false,"cl":0,"cr":0,"ct":0,"cb":0})")},
        {"p1", fit, QJsonValue::Undefined},
        {"p0", fit, J(R"({"z":1,"x":0,"y":0,"fit":true,"cl":0,"cr":0,"ct":0,"cb":0})")},
        {"p0", with(&Framing::z, 1.004), J(R"({"z":1,"x":0,"y":0,"fit":false,"cl":0,"cr":0,"ct":0,"cb":0})")},
        {"p0", with(&Framing::x, 0.125), J(R"({"z":1,"x":0.13,"y":0,"fit":false,"cl":0,"cr":0,"ct":0,"cb":0})")},
        {"p0", with(&Framing::x, -0.125), J(R"({"z":1,"x":-0.13,"y":0,"fit":false,"cl":0,"cr":0,"ct":0,"cb":0})")},
        {"p0", with(&Framing::cb, 0.3349), J(R"({"z":1,"x":0,"y":0,"fit":false,"cl":0,"cr":0,"ct":0,"cb":0.33})")},
        {"p0", with(&Framing::z, 2.675), J(R"({"z":2.68,"x":0,"y":0,"fit":false,"cl":0,"cr":0,"ct":0,"cb":0})")},
        // A value JSON cannot hold is stored as the field's default.
        {"p0", with(&Framing::y, qQNaN()), J(R"({"z":1,"x":0,"y":0,"fit":false,"cl":0,"cr":0,"ct":0,"cb":0})")},
    };
    for (const auto& c : cases) {
        // Both people start with a z of 3, so an overwrite, a removal and an untouched neighbour
        // can be told apart.
        Edit e = duo(J(R"({"framing":{"p0":{"z":3},"p1":{"z":3}}})"));
        e.setFraming(c.pid, c.f);
        const QJsonObject framing = e.doc.value("framing").toObject();
        const QJsonValue got = framing.value(c.pid);
        if (c.stored.isUndefined()) {
            EXPECT_TRUE(got.isUndefined()) << c.pid;
        } else {
            ASSERT_TRUE(got.isObject()) << c.pid;
            for (const QString& k : c.stored.toObject().keys()) {
                if (k == "fit")
                    EXPECT_EQ(got[k], c.stored[k]);
                else
                    EXPECT_NEAR(got[k].toDouble(), c.stored[k].toDouble(), 1e-6) << k.toStdString();
            }
            // A stored row carries all eight fields, also those left at their defaults.
            EXPECT_EQ(got.toObject().size(), 8);
        }
        EXPECT_EQ(framing.size(), c.stored.isUndefined() ? 1 : 2) << "the other person keeps their row";
        // What was stored reads back as the (rounded) framing; a removed row as the default.
        const Framing back = e.framing(c.pid);
        if (c.stored.isUndefined()) {
            EXPECT_EQ(back, e.defaultFraming(c.pid));
        } else {
            EXPECT_EQ(back.fit, c.stored["fit"].toBool());
            EXPECT_NEAR(back.x, c.stored["x"].toDouble(), 1e-9);
            EXPECT_NEAR(back.z, c.stored["z"].toDouble(), 1e-9);
        }
    }
}

TEST(PersonSettings, EmptyContainersAreRemoved)
{
    // Each container holds a single row, so removing that row must take the container's key with
    // it.
    Edit e = duo(J(R"({"framing":{"p0":{"z":2}},"fx":{"p1":{"bg":"blur"}}})"));
    e.setFraming("p0", Framing{});
    EXPECT_FALSE(e.doc.contains("framing"));
    e.setFX("p1", sk::CameraFX::Settings{});
    EXPECT_FALSE(e.doc.contains("fx"));

    // Already default and nothing stored: the containers stay absent; a broken one goes.
    Edit f = duo(J(R"({"framing":"junk","fx":7})"));
    f.setFraming("p0", Framing{});
    f.setFX("p0", sk::CameraFX::Settings{});
    EXPECT_TRUE(f.doc.isEmpty());

    // Unknown person: nothing changes, even a broken container.
    Edit g = duo(J(R"({"framing":"junk"})"));
    g.setFraming("p5", Framing{});
    g.setFX("p5", sk::CameraFX::Settings{});
    EXPECT_EQ(g.doc, J(R"({"framing":"junk"})"));
}

TEST(PersonSettings, SetFXKeepsOnlySettingsThatChangeSomething)
{
    using sk::CameraFX::Settings;
    struct Case {
        const char* what;
        void (*tweak)(Settings&);
        bool stored;
    };
    // light and smooth count only above zero, exposure and warmth in both directions. Tiny values
    // are ignored: light 0.005 stores nothing, 0.011 does, and warmth 0.01 is still too small.
    const Case cases[] = {
        {"defaults", [](Settings&) {}, false},
        {"light 0.005", [](Settings& s) { s.light = 0.005; }, false},
        {"light 0.011", [](Settings& s) { s.light = 0.011; }, true},
        {"negative light", [](Settings& s) { s.light = -0.5; }, false},
        {"exposure -0.02", [](Settings& s) { s.exposure = -0.02; }, true},
        {"warmth -0.02", [](Settings& s) { s.warmth = -0.02; }, true},
        {"warmth 0.01", [](Settings& s) { s.warmth = 0.01; }, false},
        {"smooth 0.5", [](Settings& s) { s.smooth = 0.5; }, true},
        {"negative smooth", [](Settings& s) { s.smooth = -0.5; }, false},
        {"bg blur", [](Settings& s) { s.bg = "blur"; }, true},
        {"image", [](Settings& s) { s.image = "media/bg.png"; }, true},
        {"only blur, edge, colour and best", [](Settings& s) {
             // These four fields do not make a row by themselves, even when all of them are
             // changed together.
             s.blur = 0.9;
             s.edge = 0.1;
             s.color = "#ffffff";
             s.best = true;
         }, false},
    };
    for (const auto& c : cases) {
        Settings s;
        c.tweak(s);
        // p1 already has a row, so the container outlives a p0 that is not stored, and the loop
        // can check that p1 is left alone.
        Edit e = duo(J(R"({"fx":{"p1":{"bg":"mono"}}})"));
        e.setFX("p0", s);
        const QJsonObject fx = e.doc.value("fx").toObject();
        EXPECT_EQ(fx.contains("p0"), c.stored) << c.what;
        // The row must equal the settings' own JSON and also read back through fx as an equal
        // value.
        if (c.stored) {
            EXPECT_EQ(fx.value("p0").toObject(), s.json()) << c.what;
            EXPECT_EQ(e.fx("p0"), s) << c.what;
        }
        EXPECT_TRUE(fx.contains("p1")) << c.what;
    }
    Settings blur;
    blur.bg = "blur";
    Edit e = duo();
    e.setFX("p0", blur);
    // bg alone is enough to store the row, and blur and edge are then written along with it. image
    // was not set, so its key is left out.
    const QJsonObject row = e.doc["fx"].toObject()["p0"].toObject();
    EXPECT_TRUE(row.contains("blur"));
    EXPECT_TRUE(row.contains("edge"));
    EXPECT_FALSE(row.contains("image"));
}
