/*
 * Checks how effect settings are read from JSON, when they count as effects, and how a cached
 * render gets its name. The tests build Settings from JSON text or by changing one field of the
 * defaults. Reading is lenient, so odd input ends in a value and not an error, and the name
 * depends on more fields than hasEffects looks at.
 */
#include "effects/CameraFX.h"
#include <QJsonDocument>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace sk;
using CameraFX::Settings;

namespace {
// Text that doesn't parse gives an empty object and so the defaults; a typo in a case shows up
// only as a wrong value.
Settings from(const char* json)
{
    return Settings(QJsonDocument::fromJson(json).object());
}
} // namespace

TEST(CameraFXSettings, LenientNumbersAndUnknownModes)
{
    EXPECT_EQ(from(R"({"blur": "x"})").blur, 0);       // present but not a number: 0
    EXPECT_EQ(from(R"({"edge": true})").edge, 1);      // a boolean is numeric
    EXPECT_EQ(from(R"({})").edge, 0.35);
    // An unknown mode is kept as written and counts as an effect.
    const Settings odd = from(R"({"bg": "sparkle"})");
    EXPECT_EQ(odd.bg, "sparkle");
    EXPECT_TRUE(CameraFX::hasEffects(odd));
    EXPECT_EQ(odd.json()["bg"], "sparkle");
    EXPECT_FALSE(from(R"({"image": ""})").json().contains("image"));
}

TEST(CameraFXSettings, HasEffectsThresholds)
{
    struct Case { const char* json; bool effects; };
    // The limit is strict: 0.01 is still off. Blur, colour, edge, best and image don't count while
    // bg is unset.
    const Case cases[] = {
        {R"({})", false},
        {R"({"light": 0.01})", false},
        {R"({"light": 0.011})", true},
        {R"({"exposure": -0.02})", true},
        {R"({"exposure": 0.01})", false},
        {R"({"warmth": -0.02})", true},
        {R"({"smooth": 0.02})", true},
        {R"({"bg": "blur"})", true},
        {R"({"blur": 1, "color": "#ffffff", "edge": 0.9, "best": true, "image": "a.png"})", false},
    };
    for (const Case& c : cases) EXPECT_EQ(CameraFX::hasEffects(from(c.json)), c.effects) << c.json;
}

TEST(CameraFXSettings, CacheNames)
{
    const Settings base;
    const QString name = CameraFX::cacheName("p1", "cam1.mp4", base);
    EXPECT_TRUE(QRegularExpression("^p1-[0-9a-f]{12}\\.mov$").match(name).hasMatch()) << name.toStdString();
    EXPECT_EQ(CameraFX::cacheName("p1", "cam1.mp4", Settings(base.json())), name);   // stable
    EXPECT_EQ(CameraFX::cacheURL("/proj", "p1", "cam1.mp4", base), "/proj/media/fx/" + name);

    // Any field or the recording gives a new name, also fields that don't count as effects.
    Settings edge = base; edge.edge = 0.4;
    Settings best = base; best.best = true;
    Settings color = base; color.color = "#000000";
    Settings blur = base; blur.blur = 0.6;
    Settings img = base; img.image = "x.png";
    QStringList names{name, CameraFX::cacheName("p1", "cam2.mp4", base)};
    for (const Settings& s : {edge, best, color, blur, img}) names << CameraFX::cacheName("p1", "cam1.mp4", s);
    names.removeDuplicates();
    // Two recordings with the base settings plus five changed fields make seven; a field left out
    // of the name would lower the count.
    EXPECT_EQ(names.size(), 7);
    EXPECT_EQ(CameraFX::hasEffects(edge), CameraFX::hasEffects(base));

    // Compact JSON with sorted keys, the file name among them.
    EXPECT_EQ(CameraFX::cacheKey("a.mov", base),
              R"({"best":false,"bg":"none","blur":0.5,"color":"#17142a","edge":0.35,"exposure":0,"file":"a.mov","light":0,"smooth":0,"warmth":0})");
}
