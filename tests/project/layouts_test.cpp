/*
 * Checks where layouts put their tiles, which layout suits a number of people, and which part of a
 * picture a tile shows. Tiles are fractions of the frame and are compared through expectRects.
 * Crops are in the picture's own pixels, starting from a Framing that is either built by hand or
 * read from an edit. The expected numbers are written out, so a change in the geometry shows up as
 * a changed number.
 */
#include "json_literal.h"
#include "project/Edit.h"
#include "project/Layouts.h"
#include <cmath>
#include <gtest/gtest.h>

using namespace sk;

namespace {
using R = std::array<double, 4>;

// The count is asserted first because the loop indexes got by the size of want. The tolerance of
// 5e-7 matches expected values written with six decimals.
void expectRects(const QList<QRectF>& got, const std::vector<R>& want, const std::string& what)
{
    ASSERT_EQ(got.size(), qsizetype(want.size())) << what;
    for (size_t i = 0; i < want.size(); ++i) {
        const R g{got[i].x(), got[i].y(), got[i].width(), got[i].height()};
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(g[k], want[i][k], 5e-7) << what << " tile " << i << " field " << k;
    }
}
} // namespace

TEST(Layouts, KindTable)
{
    const auto& all = Layouts::all();
    ASSERT_EQ(all.size(), 10);
    QStringList ids;
    for (const auto& k : all) ids.push_back(k.id);
    EXPECT_EQ(ids, QStringList({"solo", "split", "pip", "row3", "tri", "grid4", "row4", "feat", "featb", "auto"}));
    EXPECT_EQ(Layouts::kind("pip")->label, "Picture in picture");
    EXPECT_EQ(Layouts::kind("featb")->max, 4);
    // Lookup is case-sensitive.
    EXPECT_FALSE(Layouts::kind("Solo").has_value());
}

TEST(Layouts, Rects)
{
    // Gap and pad are percentages of the frame's width, and vertical values are scaled by 16/9 to
    // look equally wide. With gap 1, two columns are (1 - 0.01) / 2 = 0.495 wide and two rows (1 -
    // 0.017778) / 2 = 0.491111 high. Three tiles in a grid centre the last one at (1 - 0.495) / 2
    // = 0.2525. An unknown kind becomes a row: (1 - 0.02) / 3 = 0.326667. With pad 60 the width is
    // 1 - 1.2 = -0.2 from x = 0.6, which normalises to 0.2 from x = 0.4.
    const struct { const char* kind; int count; double gap, pad; std::vector<R> want; } cases[] = {
        {"solo", 3, 1, 0, {{0, 0, 1, 1}}},
        {"auto", 1, 1, 0, {{0, 0, 1, 1}}},
        {"pip", 1, 1, 0, {{0, 0, 1, 1}}},
        {"split", 0, 1, 0, {{0, 0, 1, 1}}},
        {"split", 2, 1, 0, {{0, 0, 0.495, 1}, {0.505, 0, 0.495, 1}}},
        {"split", 2, 1, 2, {{0.02, 0.035556, 0.475, 0.928889}, {0.505, 0.035556, 0.475, 0.928889}}},
        {"tri", 3, 1, 0, {{0, 0, 0.495, 1}, {0.505, 0, 0.495, 0.491111}, {0.505, 0.508889, 0.495, 0.491111}}},
        {"feat", 3, 1, 0, {{0, 0, 0.7326, 1}, {0.7426, 0, 0.2574, 0.491111}, {0.7426, 0.508889, 0.2574, 0.491111}}},
        {"featb", 3, 1, 0, {{0, 0, 1, 0.717022}, {0.2298, 0.7348, 0.2652, 0.2652}, {0.505, 0.7348, 0.2652, 0.2652}}},
        {"pip", 3, 1, 0, {{0, 0, 1, 1}, {0.711875, 0.69, 0.26, 0.26}, {0.711875, 0.403333, 0.26, 0.26}}},
        {"auto", 2, 1, 0, {{0, 0, 0.495, 1}, {0.505, 0, 0.495, 1}}},
        {"auto", 3, 1, 0, {{0, 0, 0.495, 0.491111}, {0.505, 0, 0.495, 0.491111}, {0.2525, 0.508889, 0.495, 0.491111}}},
        {"grid4", 3, 1, 0, {{0, 0, 0.495, 0.491111}, {0.505, 0, 0.495, 0.491111}, {0.2525, 0.508889, 0.495, 0.491111}}},
        {"auto", 4, 1, 0, {{0, 0, 0.495, 0.491111}, {0.505, 0, 0.495, 0.491111}, {0, 0.508889, 0.495, 0.491111}, {0.505, 0.508889, 0.495, 0.491111}}},
        {"nonsense", 3, 1, 0, {{0, 0, 0.326667, 1}, {0.336667, 0, 0.326667, 1}, {0.673333, 0, 0.326667, 1}}},
        {"split", 2, 0, 0, {{0, 0, 0.5, 1}, {0.5, 0, 0.5, 1}}},
        // A margin so large that the area turns negative: rectangles are normalised.
        {"solo", 1, 1, 60, {{0.4, -0.066667, 0.2, 1.133333}}},
    };
    for (const auto& c : cases)
        expectRects(Layouts::rects(c.kind, c.count, c.gap, c.pad), c.want,
                    std::string(c.kind) + "/" + std::to_string(c.count) + " pad " + std::to_string(c.pad));
}

TEST(Layouts, RectsFromLook)
{
    expectRects(Layouts::rects("split", 2, J("{}")), {{0, 0, 0.495, 1}, {0.505, 0, 0.495, 1}}, "empty look");
    expectRects(Layouts::rects("split", 2, J(R"({"gap": 0})")), {{0, 0, 0.5, 1}, {0.5, 0, 0.5, 1}}, "gap 0");
    // A missing gap would be 1; one of the wrong type counts as 0, so the tiles touch.
    expectRects(Layouts::rects("split", 2, J(R"({"gap": "x", "pad": "y"})")), {{0, 0, 0.5, 1}, {0.5, 0, 0.5, 1}}, "non-numbers");
}

TEST(Layouts, FitRule)
{
    // A kind is kept when it can hold exactly that many people. Otherwise one person gets solo and
    // more get auto, which is also how unknown names end up.
    const struct { const char* kind; int n; const char* want; } cases[] = {
        {"split", 1, "solo"}, {"split", 2, "split"}, {"split", 3, "auto"}, {"pip", 4, "pip"},
        {"grid4", 3, "auto"}, {"solo", 2, "auto"}, {"bogus", 2, "auto"}, {"bogus", 1, "solo"}, {"tri", 3, "tri"},
    };
    for (const auto& c : cases) EXPECT_EQ(Layouts::fit(c.kind, c.n), c.want) << c.kind << " " << c.n;
}

TEST(Framing, ReadFromEdit)
{
    // "p1" has values of the wrong type, "p2" is not a dictionary, and "p3" has no row but is
    // listed as a screen.
    const Edit e(J(R"({"framing": {"p0": {"z": 2, "x": -1, "cl": 0.1, "fit": true},
                                   "p1": {"fit": "yes", "z": "big"}, "p2": 4}})"),
                 {"p0", "p1", "p2", "p3"}, {"p3"});
    const Framing p0 = e.framing("p0");
    EXPECT_EQ(p0.z, 2);
    EXPECT_EQ(p0.x, -1);
    EXPECT_EQ(p0.cl, 0.1);
    EXPECT_TRUE(p0.fit);
    const Framing p1 = e.framing("p1");
    // An unreadable zoom becomes 0 instead of the default, so crop has to cope with 0.
    EXPECT_EQ(p1.z, 0);
    EXPECT_FALSE(p1.fit) << "a non-Boolean fit falls back to the camera default";
    EXPECT_EQ(e.framing("p2"), Framing());
    EXPECT_TRUE(e.framing("p3").fit) << "a screen recording fits by default";
    Framing zero;
    zero.z = 0;
    EXPECT_EQ(zero.crop({1920, 1080}, {960, 1080}), Framing().crop({1920, 1080}, {960, 1080})) << "zoom 0 crops like 1";
}

TEST(Framing, Crop)
{
    const auto crop = [](Framing f, QSizeF pic, QSizeF box) { return f.crop(pic, box); };
    Framing f;
    // The tile is half as wide as the picture at equal height, so 960 of 1920 pixels are visible
    // and 960 are spare. x = 0 centres the crop at 480, -1 moves it to 0 and 1 to 960.
    EXPECT_EQ(crop(f, {1920, 1080}, {960, 1080}), QRectF(480, 0, 960, 1080));
    f.x = -1;
    EXPECT_EQ(crop(f, {1920, 1080}, {960, 1080}), QRectF(0, 0, 960, 1080));
    f.x = 1;
    EXPECT_EQ(crop(f, {1920, 1080}, {960, 1080}), QRectF(960, 0, 960, 1080));

    Framing fit;
    fit.fit = true;
    // Fitting shows the whole picture, so the crop grows to a 1920 square around it. It starts at
    // (1080 - 1920) / 2 = -420, and the parts outside the picture are empty bars.
    const QRectF r = crop(fit, {1920, 1080}, {1080, 1080});
    EXPECT_NEAR(r.x(), 0, 1e-9);
    EXPECT_NEAR(r.y(), -420, 1e-9);
    EXPECT_NEAR(r.width(), 1920, 1e-9);
    EXPECT_NEAR(r.height(), 1920, 1e-9);

    // An empty tile gives the visible picture, not NaNs.
    EXPECT_EQ(crop(Framing(), {1920, 1080}, {0, 0}), QRectF(0, 0, 1920, 1080));

    // Crops and zoom: cut 25 % left, zoom 2 into the same-shaped tile.
    Framing z;
    // Cutting 0.25 * 1600 = 400 pixels leaves 1200 x 900, and zoom 2 halves that to 600 x 450.
    // Centred in what is left, the crop starts at 400 + (1200 - 600) / 2 = 700 and (900 - 450) / 2
    // = 225.
    z.cl = 0.25;
    z.z = 2;
    const QRectF c = crop(z, {1600, 900}, {1200, 900});
    EXPECT_NEAR(c.width(), 600, 1e-9);
    EXPECT_NEAR(c.height(), 450, 1e-9);
    EXPECT_NEAR(c.x(), 400 + 300, 1e-9);
    EXPECT_NEAR(c.y(), 225, 1e-9);
}
