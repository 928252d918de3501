/*
 * Reads camera effect settings from JSON and writes them back, checking what happens to absent,
 * mistyped and unknown keys. An absent key takes its default, but a number of the wrong type reads
 * 0, so the two cases must be kept apart.
 */
#include "effects/CameraFXSettings.h"
#include "json_literal.h"
#include <gtest/gtest.h>

using namespace sk;

TEST(CameraFXSettings, ReadsWithDefaults)
{
    const CameraFX::Settings none(std::nullopt);
    EXPECT_EQ(none, CameraFX::Settings());
    EXPECT_EQ(none.bg, "none");
    EXPECT_EQ(none.blur, 0.5);
    EXPECT_EQ(none.color, "#17142a");
    EXPECT_FALSE(none.image.has_value());
    EXPECT_EQ(none.edge, 0.35);
    EXPECT_FALSE(none.best);
    EXPECT_EQ(CameraFX::Settings(QJsonObject{}), none);

    const CameraFX::Settings set(J(R"({"bg": "image", "image": "media/bg.png", "light": 0.2, "warmth": -1, "best": true, "extra": 1})"));
    EXPECT_EQ(set.bg, "image");
    EXPECT_EQ(set.image, "media/bg.png");
    EXPECT_EQ(set.light, 0.2);
    EXPECT_EQ(set.warmth, -1);
    EXPECT_TRUE(set.best);

    // Wrong types: numbers read 0, "best" false, strings their defaults; an empty picture is none.
    const CameraFX::Settings wrong(J(R"({"bg": 3, "color": false, "blur": "x", "edge": null, "best": 1, "image": ""})"));
    EXPECT_EQ(wrong.bg, "none");
    EXPECT_EQ(wrong.color, "#17142a");
    EXPECT_EQ(wrong.blur, 0);
    // A null counts as a wrong type, not as absent: the edge reads 0 here instead of its default
    // 0.35.
    EXPECT_EQ(wrong.edge, 0);
    EXPECT_FALSE(wrong.best);
    EXPECT_FALSE(wrong.image.has_value());
}

TEST(CameraFXSettings, DictionaryFormRoundTrips)
{
    CameraFX::Settings s;
    // With no picture set, the image key is left out altogether; it appears once a picture is
    // given, and the round trip below covers that form.
    EXPECT_EQ(s.json(), J(R"({"bg": "none", "blur": 0.5, "color": "#17142a", "light": 0, "exposure": 0,
                                 "warmth": 0, "smooth": 0, "edge": 0.35, "best": false})"));
    s.bg = "image";
    s.image = "media/brand/x.jpg";
    s.smooth = 0.4;
    EXPECT_EQ(s.json()["image"], "media/brand/x.jpg");
    EXPECT_EQ(CameraFX::Settings(s.json()), s);
}
