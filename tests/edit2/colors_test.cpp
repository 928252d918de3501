/*
 * Pins down how a stored JSON value becomes an Rgba, how shade scales one, and which pixels
 * corners paints. color takes the stored value and a fallback text, so the table expects either
 * the parsed channels or those of kBg. The corner tests draw small images and read back the alpha
 * of single pixels, 255 for painted and 0 for clear. The tests share only kBg and the small
 * helpers, so each can run alone.
 */
#include "render/Colors.h"
#include <gtest/gtest.h>
#include <QJsonArray>
#include <QJsonObject>

using namespace sk::Titles;

namespace {

// Reads as 11, 11, 13, the triple written out in every rejected row below. Changing it means
// changing those rows too.
constexpr const char* kBg = "#0b0b0d";

// Takes channels as 0 to 255 and compares them with the 0 to 1 values in Rgba, so 134 is checked
// as 134 / 255. Alpha must be exactly 1, which also shows that an alpha pair in the text has no
// effect.
void expectRgb(const Rgba& c, int r, int g, int b, const std::string& what)
{
    EXPECT_NEAR(c.r, r / 255.0, 1e-9) << what;
    EXPECT_NEAR(c.g, g / 255.0, 1e-9) << what;
    EXPECT_NEAR(c.b, b / 255.0, 1e-9) << what;
    EXPECT_EQ(c.a, 1.0) << what;
}

} // namespace

TEST(Colors, AcceptsAndRejects)
{
    struct Case {
        QJsonValue stored;
        int r, g, b;
        const char* what;
    };
    // Hash signs are dropped wherever they stand, then the first six characters count. A leading
    // sign uses up one of the six: "+12345" is hex 012345, which gives 1, 35, 69.
    const Case cases[] = {
        // accepted forms of #8652ff
        {"#8652ff", 134, 82, 255, "plain"},
        {"#8652FF", 134, 82, 255, "upper case"},
        {"8652ff", 134, 82, 255, "no hash"},
        {"##8652ff", 134, 82, 255, "doubled hash"},
        {"#8652ff80", 134, 82, 255, "alpha pair ignored"},
        {"86#52#ff", 134, 82, 255, "hash in the middle"},
        {"8652ffzz", 134, 82, 255, "junk after six"},
        // signs
        {"+12345", 1, 35, 69, "plus is a sign"},
        {"-00000", 0, 0, 0, "minus zero is black"},
        {"-00001", 11, 11, 13, "other minus falls back"},
        {"--0000", 11, 11, 13, "double sign"},
        {"1+2345", 11, 11, 13, "sign inside"},
        // rejected: fallback
        {"#86 52ff", 11, 11, 13, "blank"},
        {" 8652ff", 11, 11, 13, "leading blank"},
        {"#8652f", 11, 11, 13, "five digits"},
        {"", 11, 11, 13, "empty"},
        {"#", 11, 11, 13, "only hash"},
        {"#12", 11, 11, 13, "short"},
        {"0x8652", 11, 11, 13, "0x prefix"},
        {"#86g2ff", 11, 11, 13, "not hex"},
        {QString::fromUtf8("86\u0301652ff"), 11, 11, 13, "combining mark joins a digit"},
        {QString::fromUtf8("\uff18652ff"), 11, 11, 13, "full-width digit"},
        {8652, 11, 11, 13, "number"},
        {true, 11, 11, 13, "boolean"},
        {QJsonArray{"#8652ff"}, 11, 11, 13, "array"},
        {QJsonObject{{"c", "#8652ff"}}, 11, 11, 13, "object"},
        {QJsonValue(), 11, 11, 13, "null"},
        {QJsonValue(QJsonValue::Undefined), 11, 11, 13, "none"},
    };
    for (const auto& c : cases) expectRgb(color(c.stored, kBg), c.r, c.g, c.b, c.what);
}

TEST(Colors, FallbackIsReadTheSameWayAndInvalidFallbackIsBlack)
{
    // The number 5 is not text, so the fallback is parsed instead, with the same leniency as a
    // stored value.
    expectRgb(color(5, "8652FF"), 134, 82, 255, "fallback without hash, upper case");
    expectRgb(color("bad", "##8652ff80"), 134, 82, 255, "fallback with extras");
    expectRgb(color("bad", "nope"), 0, 0, 0, "invalid fallback");
    expectRgb(color("#ffffff", "nope"), 255, 255, 255, "valid value ignores fallback");
}

TEST(Colors, ShadeLiftsBlueAndDoesNotClamp)
{
    // Red and green are only halved, while blue gets a further factor of 1.15: 0.5 * 0.5 * 1.15 =
    // 0.2875. The alpha of 0.3 is replaced by 1.
    const Rgba s = shade({0.4, 0.2, 0.5, 0.3}, 0.5);
    EXPECT_NEAR(s.r, 0.2, 1e-6);
    EXPECT_NEAR(s.g, 0.1, 1e-6);
    EXPECT_NEAR(s.b, 0.2875, 1e-6);
    EXPECT_EQ(s.a, 1.0);
    // Values above 1 are kept, with blue at 1.5 * 1.15 = 1.725.
    const Rgba up = shade({1, 1, 1, 1}, 1.5);
    EXPECT_NEAR(up.r, 1.5, 1e-9);
    EXPECT_NEAR(up.b, 1.725, 1e-9);
}

namespace {
int alphaAt(const QImage& im, int x, int y) { return qAlpha(im.pixel(x, y)); }
} // namespace

TEST(Colors, CornersPaintOnlyOutsideRoundedTiles)
{
    const Rgba red = color("#ff0000", kBg);
    // The first tile spans x 10 to 110 and y 10 to 70, so pixel (11, 11) lies in its rectangle but
    // outside the arc of radius 20.
    const QImage im = corners({QRectF(10, 10, 100, 60), QRectF(150, 10, 40, 40)}, 20, red, {200, 100});
    ASSERT_EQ(im.size(), QSize(200, 100));
    EXPECT_EQ(alphaAt(im, 11, 11), 255) << "corner of a tile is painted";
    EXPECT_EQ(QColor(im.pixel(11, 11)).red(), 255);
    EXPECT_EQ(alphaAt(im, 60, 40), 0) << "inside of the rounded tile is clear";
    EXPECT_EQ(alphaAt(im, 5, 5), 0) << "outside every tile is clear";
    EXPECT_EQ(alphaAt(im, 60, 11), 0) << "straight edge is clear";
    // radius 20 on a 40 × 40 tile makes a circle: its corner is painted, its centre is clear
    EXPECT_EQ(alphaAt(im, 151, 11), 255);
    EXPECT_EQ(alphaAt(im, 170, 30), 0);
}

TEST(Colors, CornersOfOverlappingTilesAndDegenerateInput)
{
    const Rgba white = color("#ffffff", kBg);
    // A small tile inside a large one: its own corners are painted, its inside stays clear.
    const QImage im = corners({QRectF(0, 0, 200, 100), QRectF(100, 50, 80, 40)}, 10, white, {200, 100});
    // This pixel is also inside the large tile, so corners are painted tile by tile and not around
    // the joined shape.
    EXPECT_EQ(alphaAt(im, 101, 51), 255);
    EXPECT_EQ(alphaAt(im, 140, 70), 0);
    EXPECT_EQ(alphaAt(im, 50, 50), 0);

    // No tiles still gives a real, fully transparent image. A null image is the answer to an
    // unusable size.
    const QImage none = corners({}, 10, white, {64, 32});
    ASSERT_FALSE(none.isNull());
    for (int y = 0; y < none.height(); ++y)
        for (int x = 0; x < none.width(); ++x) ASSERT_EQ(alphaAt(none, x, y), 0);

    // A side without one whole pixel, an infinite side or a huge one gives a null image.
    EXPECT_TRUE(corners({QRectF(0, 0, 1, 1)}, 1, white, {0, 100}).isNull());
    EXPECT_TRUE(corners({}, 1, white, {0.5, 0.5}).isNull());
    EXPECT_TRUE(corners({}, 1, white, {qInf(), 10}).isNull());
    EXPECT_TRUE(corners({}, 1, white, {1e9, 1e9}).isNull());
    // Fractions are cut off, not rounded: 10.9 gives 10.
    EXPECT_EQ(corners({}, 1, white, {10.9, 5.2}).size(), QSize(10, 5));
}
