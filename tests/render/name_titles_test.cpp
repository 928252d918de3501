/*
 * Checks the name titles from their JSON settings to their pixels. A row and its house defaults
 * select a style, font, accent and scale, from which a layer tree and a list of parts are built,
 * each part pairing a layer with a pose function of local time and title length. That pose reaches
 * the layers in two ways: apply() sets it directly for one moment, while animate() records sampled
 * keyframes that pose() later evaluates at absolute times. The tests compare the two ways, pin the
 * geometry and timing of the styles, and match rendered snapshots with stored images. Many checks
 * find layers and parts by index, so reordering a style's tree breaks them even when the drawing
 * is unchanged.
 */
#include "render/NameTitles.h"
#include "render/Renderer.h"
#include "render/TitlesShow.h"

#include <QFontInfo>
#include <QJsonDocument>
#include <gtest/gtest.h>

#include "render_support.h"

using namespace sk;

using sk::test::snapshot;

namespace {

// Text that fails to parse yields an empty object and no error, so a typo in a row shows up as
// default settings.
QJsonObject J(const char* text) { return QJsonDocument::fromJson(text).object(); }

// The expected margins derive from this size: 0.04 * 1920 = 76.8.
const QSizeF kFrame(1920, 1080);

LTTitle build(LTStyle style, const char* row, const char* house = "{}", std::optional<QRectF> tile = {})
{
    return style.title(Overlay(J(row)), kFrame, tile, J(house));
}


} // namespace

TEST(LTStyle, StoredValuesLabelsAndResolution)
{
    EXPECT_EQ(LTStyle::all().size(), 12u);
    EXPECT_EQ(LTStyle(LTStyle::Type).label(), "Typewriter");
    EXPECT_EQ(LTStyle(LTStyle::Gradient).label(), "Shimmer");
    EXPECT_EQ(LTStyle(LTStyle::Broadcast).label(), "Broadcast");
    // Raw values are what rows store, so each style must survive the round trip through its
    // string.
    for (LTStyle s : LTStyle::all()) EXPECT_EQ(LTStyle::fromRawValue(s.rawValue()), s);

    struct Case {
        const char* row;
        const char* house;
        std::optional<LTStyle> want;
    };
    const Case cases[] = {
        {R"({"type":"lt","macStyle":"Neon"})", R"({"macStyle":"neon"})", std::nullopt}, // case-sensitive, no fallback
        {R"({"type":"lt"})", R"({"macStyle":"neon"})", LTStyle::Neon},
        {R"({"type":"lt","macStyle":5})", R"({"macStyle":"pop"})", LTStyle::Pop}, // not a string: the house
        {R"({"type":"text","macStyle":"slide"})", R"({})", std::nullopt},
        {R"({"macStyle":"slide"})", R"({})", std::nullopt}, // type missing counts as "text"
        {R"({"type":"lt"})", R"({})", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(LTStyle::of(Overlay(J(c.row)), J(c.house)), c.want) << c.row;
}

TEST(LTFont, ResolutionAndInstalledFaces)
{
    // An unknown font name in the row gives Modern and does not fall through to the house font.
    // Only a value that is not a string lets the house decide.
    EXPECT_EQ(LTFont::of(J(R"({"macFont":"serif"})"), J(R"({"macFont":"mono"})")), LTFont::Modern);
    EXPECT_EQ(LTFont::of(J(R"({"macFont":1})"), J(R"({"macFont":"mono"})")), LTFont::Mono);
    EXPECT_EQ(LTFont::of(J("{}"), J("{}")), LTFont::Modern);
    EXPECT_EQ(LTFont::of(J(R"({"macFont":"editorial"})"), J("{}")), LTFont::Editorial);

    // the five faces are five different installed families
    QStringList families;
    for (LTFont f : LTFont::all()) {
        const QFont font = f.font(40, QFont::Bold);
        EXPECT_DOUBLE_EQ(font.pointSizeF(), 40);
        // QFontInfo reports the family actually matched, not the one requested. If a face were not
        // installed, its substitute would appear here and could lower the count of distinct
        // families.
        families << QFontInfo(font).family();
    }
    families.removeDuplicates();
    EXPECT_EQ(families.size(), 5) << families.join(", ").toStdString();
    const QFont mono = LTFont(LTFont::Mono).font(20, QFont::Normal);
    EXPECT_NEAR(textWidth("iiii", mono), textWidth("MMMM", mono), 0.01);
}

TEST(NameTitle, AccentAndScaleReading)
{
    struct Case {
        const char* row;
        const char* house;
        QColor want;
    };
    // A row accent of the wrong type gives the default colour and skips the house accent, unlike
    // style and font, where a non-string value defers to the house. Only an absent accent does
    // that here.
    const Case accents[] = {
        {R"({"accent":12})", R"({"accent":"#00ff00"})", QColor("#8652ff")},
        {R"({})", R"({"accent":"#00ff00"})", QColor("#00ff00")},
        {R"({"accent":"#ff0000"})", R"({"accent":"#00ff00"})", QColor("#ff0000")},
        {R"({})", R"({})", QColor("#8652ff")},
    };
    for (const Case& c : accents) EXPECT_EQ(NameTitle::accent(J(c.row), J(c.house)).rgb(), c.want.rgb()) << c.row;

    EXPECT_EQ(NameTitle::scale(J("{}")), 1);
    EXPECT_EQ(NameTitle::scale(J(R"({"scale":1.5})")), 1.5);
    // A missing scale means 1, but a scale that is present and not a number reads as 0, even when
    // the string looks numeric.
    EXPECT_EQ(NameTitle::scale(J(R"({"scale":"1.5"})")), 0);
    EXPECT_EQ(NameTitle::scale(J(R"({"scale":true})")), 0);
    EXPECT_EQ(NameTitle::scale(J(R"({"scale":1e300})")), 10); // bounded
}

TEST(NameTitleTree, BoxSizePlacementAndScale)
{
    // an empty title still builds: the box is the style's fixed part, placed bottom left
    const LTTitle empty = build(LTStyle::Slide, R"({"type":"lt"})");
    const QRectF f = empty.root->frame();
    EXPECT_NEAR(f.width(), 76, 1e-9);
    EXPECT_NEAR(f.height(), 108, 1e-9);
    EXPECT_NEAR(f.x(), 76.8, 1e-9);
    EXPECT_NEAR(f.bottom(), 1080 - 76.8, 1e-9);

    // inside a tile the box keeps the tile's margin from the tile's own bottom-left corner
    const LTTitle tiled = build(LTStyle::Slide, R"({"type":"lt","name":"Ada"})", "{}", QRectF(960, 0, 960, 540));
    EXPECT_NEAR(tiled.root->frame().x(), 960 + 0.04 * 960, 1e-9);
    // The vertical margin also comes from the tile's width: 0.04 * 960 = 38.4 puts the bottom at
    // 501.6. Using the height would give 21.6.
    EXPECT_NEAR(tiled.root->frame().bottom(), 540 - 0.04 * 960, 1e-6);

    // a scale of 2 doubles the sizes but not the pose offsets
    const LTTitle one = build(LTStyle::Slide, R"({"type":"lt","name":"Ada","role":"Host"})");
    const LTTitle two = build(LTStyle::Slide, R"({"type":"lt","name":"Ada","role":"Host","scale":2})");
    EXPECT_NEAR(two.root->bounds.width(), 2 * one.root->bounds.width(), 0.01);
    EXPECT_NEAR(two.root->cornerRadius, 20, 1e-9);
    EXPECT_NEAR(two.root->sublayers[1]->text->font.pointSizeF(), 80, 1e-9);
    EXPECT_EQ(two.parts[0].pose(0, 5).tx, -70);
    EXPECT_EQ(one.parts[0].pose(0, 5).tx, -70);

    // a name's width drives the box: the wider of name and role, plus the style's margin
    const LTTitle pop = build(LTStyle::Pop, R"({"type":"lt","name":"","role":"A much longer role line"})");
    // The name is empty and adds no width, so the role alone sets the box, on top of the style's
    // fixed 136.
    EXPECT_NEAR(pop.root->bounds.width(), 136 + textWidth("A much longer role line", LTFont().font(26, QFont::Medium)),
                1e-6);
}

TEST(NameTitleTree, PosesAtTheEdges)
{
    const LTTitle neon = build(LTStyle::Neon, R"({"type":"lt","name":"Ada","role":"Host"})");
    const auto& panel = neon.parts[0];
    EXPECT_NEAR(panel.pose(0.07, 5).op, 0.9, 1e-12);
    EXPECT_NEAR(panel.pose(0.2, 5).op, 1, 1e-12);
    EXPECT_NEAR(panel.pose(0.5, 5).op, 1, 1e-12);
    // The exit takes 0.4 s, so 0.2 s before the end half of it remains and the opacity is
    // ease(0.5) = 0.875.
    EXPECT_NEAR(panel.pose(4.8, 5).op, ease(0.5), 1e-12);
    EXPECT_NEAR(panel.pose(-1, 5).op, 0, 1e-12);
    EXPECT_EQ(neon.root->sublayers.size(), 1u);

    const LTTitle shimmer = build(LTStyle::Gradient, R"({"type":"lt","name":"Ada","role":"Host"})");
    const auto& band = shimmer.parts[1];
    // The band travels the box width plus 320. Its sweep lasts from 0.45 s to 1.25 s, so 0.85 s is
    // half way and the eased distance is 0.875 of that. Opacity is exactly 0 at both ends.
    const double A = shimmer.root->bounds.width() + 320;
    EXPECT_EQ(band.pose(0.45, 5).op, 0);
    EXPECT_EQ(band.pose(1.25, 5).op, 0);
    EXPECT_EQ(band.pose(0.85, 5).op, 1);
    EXPECT_NEAR(band.pose(0.85, 5).tx, A * 0.875, 1e-9);

    const LTTitle pop = build(LTStyle::Pop, R"({"type":"lt","name":"Ada"})");
    EXPECT_NEAR(pop.parts[0].pose(0, 5).sc, 0.55, 1e-12);
    EXPECT_EQ(pop.parts[0].pose(0, 5).op, 0);
    EXPECT_NEAR(pop.parts[0].pose(0.1375, 5).op, 1, 1e-12);

    const LTTitle glass = build(LTStyle::Glass, R"({"type":"lt","name":"Ada"})");
    const LTPose g0 = glass.parts[0].pose(0, 5);
    EXPECT_EQ(g0, (LTPose{0, 0, 36, 0.96, 1, 1}));
    // after the end every part rests at its final pose, faded out
    for (LTStyle s : {LTStyle::Slide, LTStyle::Glass, LTStyle::Pop, LTStyle::Neon, LTStyle::Gradient}) {
        const LTTitle t = build(s, R"({"type":"lt","name":"Ada","role":"Host"})");
        // Local time 6 lies past the 5 s length. The comparison is exact, so poses must clamp at
        // the end and not run on to a negative or tiny opacity.
        for (const auto& p : t.parts) EXPECT_EQ(p.pose(6, 5).op, 0) << s.rawValue().toStdString();
    }
}

TEST(NameTitleTree, ApplySetsOpacityAndTransform)
{
    const LTTitle slide = build(LTStyle::Slide, R"({"type":"lt","name":"Ada"})");
    // The title is const, yet its layers change, because the parts hold shared pointers to them.
    // At 0.1 s of a 0.55 s entrance the ease gives about 0.452, leaving the box about 38.3 to the
    // left.
    slide.apply(0.1, 5);
    const double v = ease(0.1 / 0.55);
    EXPECT_NEAR(slide.root->opacity, v, 1e-6);
    EXPECT_NEAR(slide.root->transform.tx, -70 * (1 - v), 1e-9);
    EXPECT_EQ(slide.root->transform.sx, 1);
}

TEST(NameTitleTree, ColoursFromTheRow)
{
    const LTTitle t = build(LTStyle::Slide, R"({"type":"lt","name":"Ada","role":"Host","ink":"#ff0000","fill":"#001122"})");
    EXPECT_EQ(t.root->background.rgb(), QColor("#001122").rgb());
    EXPECT_EQ(t.root->sublayers[1]->text->color.rgb(), QColor("#ff0000").rgb());
    // The role takes the same ink as the name but at 0.72 opacity.
    EXPECT_NEAR(t.root->sublayers[2]->text->color.alphaF(), 0.72, 0.01);
    // a malformed ink is still an ink: #0b0b0d
    const LTTitle bad = build(LTStyle::Slide, R"({"type":"lt","name":"Ada","ink":"oops"})");
    EXPECT_EQ(bad.root->sublayers[1]->text->color.rgb(), QColor("#0b0b0d").rgb());
}

TEST(NameTitleGolden, PanelStyles)
{
    const char* row = R"({"type":"lt","name":"Ada Lovelace","role":"Host"})";
    for (LTStyle s : {LTStyle::Slide, LTStyle::Glass, LTStyle::Pop, LTStyle::Neon, LTStyle::Gradient}) {
        // Shimmer is captured at 0.85 s because its band is fully visible then and gone by 1.25 s.
        // The other styles are captured at 1.5 s. Image names are built from raw values, so
        // renaming a style also renames its stored image.
        EXPECT_TRUE(sk::test::matchesGolden(snapshot(build(s, row), s == LTStyle::Gradient ? 0.85 : 1.5),
                                            "lt-" + s.rawValue()));
    }
    // another typeface and a house accent
    EXPECT_TRUE(sk::test::matchesGolden(
        snapshot(build(LTStyle::Slide, R"({"type":"lt","name":"Grace Hopper","role":"Guest","macFont":"editorial"})",
                       R"({"accent":"#10b981"})"),
                 1.5),
        "lt-slide-editorial"));
}

TEST(NameTitleAnimation, SampleTimes)
{
    const QList<double> five = LTTitle::sampleTimes(5);
    // The entrance takes 54 samples at 30 per second, the last at 53/30 s. The exit adds 14 from
    // 0.45 s before the end, and the end itself is one more. The still stretch between them gets
    // no samples.
    ASSERT_EQ(five.size(), 54 + 14 + 1);
    EXPECT_DOUBLE_EQ(five[53], 53 / 30.0);
    EXPECT_NEAR(five[54], 4.55, 1e-12);
    EXPECT_NEAR(five[67], 4.55 + 13 / 30.0, 1e-12);
    EXPECT_EQ(five.back(), 5);

    const QList<double> two = LTTitle::sampleTimes(2);
    EXPECT_DOUBLE_EQ(two[53], 53 / 30.0);
    // The exit would start at 2 - 0.45 = 1.55 s, inside the entrance samples. It is moved to 1.8 s
    // so that the times keep rising.
    EXPECT_DOUBLE_EQ(two[54], 1.8);
    EXPECT_LE(two.back(), 2.0);

    const QList<double> one = LTTitle::sampleTimes(1);
    // A title shorter than the entrance has 30 samples and the end, with no separate exit run.
    EXPECT_EQ(one.size(), 31);
    EXPECT_DOUBLE_EQ(one[29], 29 / 30.0);
    EXPECT_EQ(one.back(), 1);

    EXPECT_EQ(LTTitle::sampleTimes(0), QList<double>{0});
    // The count must not grow with the title's length, since only the entrance and exit are
    // sampled.
    EXPECT_LE(LTTitle::sampleTimes(3600).size(), 70);
}

TEST(NameTitleAnimation, ExportKeyframesMatchTheLivePose)
{
    const char* row = R"({"type":"lt","name":"Ada","role":"Host"})";
    const LTTitle live = build(LTStyle::Neon, row);
    // Two separate builds are needed: apply() below overwrites the layers of the live one, while
    // the exported one must keep its model values and be driven by keyframes alone.
    const LTTitle exported = build(LTStyle::Neon, row);
    exported.animate(100, 5);
    exported.animate(100, 5); // a second call replaces the animations under the same keys
    EXPECT_EQ(exported.parts[0].layer->animations.size(), 2u);
    const auto& keys = exported.parts[0].layer->animations[0].keyTimes;
    // Key times are fractions of the duration, so the last sample must land on 1.
    EXPECT_EQ(keys.back(), 1);

    for (double t : {0.0, 0.1, 0.6, 1.0, 4.6, 4.9}) {
        live.apply(t, 5);
        // The export starts at absolute time 100, so local time t is 100 + t here.
        const LayerPtr posed = pose(exported.root, 100 + t);
        for (size_t i = 0; i < live.parts.size(); ++i) {
            const LayerPtr want = live.parts[i].layer;
            // find the posed counterpart by its position in the tree
            LayerPtr got = posed;
            if (want != live.root) {
                got = posed->sublayers[0];
                if (want != live.root->sublayers[0]) {
                    const auto& sub = live.root->sublayers[0]->sublayers;
                    got = got->sublayers[std::find(sub.begin(), sub.end(), want) - sub.begin()];
                }
            }
            // The tolerances allow for the keyframes being blended between samples 1/30 s apart,
            // where the live pose follows the exact curve.
            EXPECT_NEAR(got->opacity, want->opacity, 0.02) << "part " << i << " t=" << t;
            EXPECT_NEAR(got->transform.ty, want->transform.ty, 0.3) << "part " << i << " t=" << t;
        }
    }
    // before the start and after the end the first and last poses hold
    EXPECT_EQ(pose(exported.root, 50)->sublayers[0]->opacity, 0);
    EXPECT_EQ(pose(exported.root, 200)->sublayers[0]->opacity, 0);
}

TEST(NameTitleBars, PosesAndGeometry)
{
    const char* row = R"({"type":"lt","name":"Ada","role":"Host"})";
    const LTTitle wipe = build(LTStyle::Wipe, row);
    ASSERT_TRUE(wipe.parts[0].mask);
    // The part and the root must share one mask object. Otherwise the reveal would move a mask
    // that the root does not draw with.
    EXPECT_EQ(wipe.root->mask, wipe.parts[0].mask);
    EXPECT_NEAR(wipe.parts[0].pose(0.055, 5).op, 0.5, 1e-12);
    // Opacity and reveal run at different speeds: 0.055 s is half of a 0.11 s linear fade but a
    // tenth of a 0.55 s eased reveal, ease(0.1) = 0.271.
    EXPECT_NEAR(wipe.parts[0].pose(0.055, 5).reveal, 0.271, 1e-12);

    const LTTitle line = build(LTStyle::Line, row);
    for (double t : {0.0, 0.1, 0.2}) EXPECT_NEAR(line.parts[2].pose(t, 5).ty, 62, 1e-12) << t;
    EXPECT_NEAR(line.parts[1].pose(0.1, 5).sx, ease(0.2), 1e-12); // the rule is already growing
    // frame() includes the layer's transform. Asking for a pose leaves the layer alone, so the
    // full width is seen here, but an apply() before this line would shrink the rule.
    EXPECT_EQ(line.parts[1].layer->frame(), QRectF(0, 62, line.root->bounds.width() - 20, 4));

    const LTTitle broadcast = build(LTStyle::Broadcast, R"({"type":"lt","name":"Ada"})");
    EXPECT_NEAR(broadcast.root->sublayers[2]->bounds.width(), 44, 1e-9); // the tag
    EXPECT_NEAR(broadcast.root->sublayers[3]->frame().x(), 70, 1e-9);    // the name
    // This style draws the name in capitals, so its width has to be measured on the converted
    // string.
    EXPECT_EQ(broadcast.root->sublayers[3]->text->string, "ADA");

    const LTTitle stack = build(LTStyle::Stack, R"({"type":"lt","name":"Al","role":"Executive producer"})");
    const QRectF namePlate = stack.root->sublayers[0]->frame(), rolePlate = stack.root->sublayers[1]->frame();
    // Each plate is sized by its own text, so a long role may reach beyond a short name while both
    // keep the same left edge.
    EXPECT_GT(rolePlate.width(), namePlate.width());
    EXPECT_EQ(namePlate.x(), 0);
    EXPECT_EQ(rolePlate.x(), 0);

    // the root fades linearly over the last 0.25 s while the parts ease out over the last 0.4 s
    struct Case {
        LTStyle style;
        // A pointer to member lets one loop check whichever pose field a style uses to leave.
        double LTPose::*field;
    };
    for (Case c : {Case{LTStyle::Line, &LTPose::sx}, Case{LTStyle::Split, &LTPose::op},
                   Case{LTStyle::Stack, &LTPose::reveal}, Case{LTStyle::Broadcast, &LTPose::reveal}}) {
        const LTTitle t = build(c.style, row);
        // With 0.125 s left of the 0.25 s fade, the root is at 0.5. The entrance fade takes 0.08
        // s, so 0.04 s is also half way. At 4.8 s the part has 0.2 s left of 0.4 s, which gives
        // ease(0.5) = 0.875.
        EXPECT_NEAR(t.parts[0].pose(4.875, 5).op, 0.5, 1e-9) << c.style.rawValue().toStdString();
        EXPECT_NEAR(t.parts[0].pose(0.04, 5).op, 0.5, 1e-9);
        EXPECT_NEAR(t.parts[1].pose(4.8, 5).*c.field, ease(0.5), 1e-9) << c.style.rawValue().toStdString();
    }
}

TEST(NameTitleLetters, KineticAndTypewriter)
{
    const char* row = R"({"type":"lt","name":"Ab Cd","role":"Host"})";
    const QFont nameFont = LTFont().font(40, QFont::Bold);
    const QFont letterFont = LTFont().font(60, QFont::ExtraBold);

    const LTTitle kinetic = build(LTStyle::Kinetic, row);
    ASSERT_EQ(kinetic.parts.size(), 1u + 4 + 2); // root, four letters, bar, role
    // Index 3 is the third letter, as the root takes index 0. The space gets no part of its own,
    // yet it still pushes the following letters to the right.
    const auto& third = kinetic.parts[3];
    EXPECT_EQ(third.layer->text->string, "C");
    EXPECT_NEAR(third.layer->frame().x(), textWidth("Ab ", letterFont), 1e-9);
    EXPECT_EQ(third.pose(0.07, 5).op, 0);
    EXPECT_GT(third.pose(0.08, 5).op, 0);
    EXPECT_LE(kinetic.parts[5].layer->bounds.width(), kinetic.root->bounds.width() - 20);

    const LTTitle type = build(LTStyle::Type, row);
    ASSERT_EQ(type.parts.size(), 2u + 4 + 2); // root, plate, four letters, caret, role
    const auto& c = type.parts[4];
    EXPECT_NEAR(c.layer->frame().x(), 32 + textWidth("Ab ", nameFont), 1e-9);
    // A typed letter appears at once, with no fade. The times fit a start at 0.3 s and 0.055 s per
    // letter, spaces not counted: two letters before C give 0.41 s, and all four end at 0.52 s.
    EXPECT_EQ(c.pose(0.409, 5).op, 0);
    EXPECT_EQ(c.pose(0.41, 5).op, 1);
    // Typed letters leave linearly: 0.2 s left of 0.4 s gives 0.5, not the eased 0.875.
    EXPECT_NEAR(c.pose(4.8, 5).op, 0.5, 1e-9);
    const auto& caret = type.parts[6];
    EXPECT_EQ(caret.pose(0.29, 5).op, 0);
    // The caret's offset includes the space, although the space takes no typing time.
    EXPECT_NEAR(caret.pose(0.42, 5).tx, textWidth("Ab C", nameFont) + 2, 1e-9); // after the third letter
    EXPECT_NEAR(caret.pose(3, 5).tx, textWidth("Ab Cd", nameFont) + 2, 1e-9);
    // typing ends at 0.52 s; the blink follows the absolute local time from 0.82 s on
    EXPECT_EQ(caret.pose(0.81, 5).op, 1);
    EXPECT_EQ(caret.pose(0.84, 5).op, 1); // ⌊2.016⌋ = 2, even
    EXPECT_EQ(caret.pose(1.0, 5).op, 1);  // ⌊2.4⌋ = 2
    EXPECT_EQ(caret.pose(1.3, 5).op, 0);  // ⌊3.12⌋ = 3

    // an empty name: no letters, the role comes at 0.1 s (kinetic) and 0.3 s (typewriter)
    const LTTitle k0 = build(LTStyle::Kinetic, R"({"type":"lt","role":"Host"})");
    ASSERT_EQ(k0.parts.size(), 3u);
    EXPECT_EQ(k0.parts[2].pose(0.1, 5).op, 0);
    EXPECT_GT(k0.parts[2].pose(0.11, 5).op, 0);
    const LTTitle t0 = build(LTStyle::Type, R"({"type":"lt","role":"Host"})");
    ASSERT_EQ(t0.parts.size(), 4u);
    EXPECT_EQ(t0.parts[2].pose(0.5, 5).tx, 2);
    // By the blink rule alone ⌊0.59 * 2.4⌋ = 1 is odd and would hide the caret. It stays lit
    // because blinking waits until 0.3 s after typing ends, which is 0.6 s for an empty name.
    EXPECT_EQ(t0.parts[2].pose(0.59, 5).op, 1);
    EXPECT_EQ(t0.parts[2].pose(1.3, 5).op, 0);
    EXPECT_EQ(t0.parts[3].pose(0.3, 5).op, 0);
    EXPECT_GT(t0.parts[3].pose(0.31, 5).op, 0);
}

TEST(NameTitleGolden, BarAndLetterStyles)
{
    const char* row = R"({"type":"lt","name":"Ada Lovelace","role":"Host"})";
    for (LTStyle s : {LTStyle::Wipe, LTStyle::Line, LTStyle::Split, LTStyle::Stack, LTStyle::Broadcast,
                      LTStyle::Kinetic, LTStyle::Type}) {
        EXPECT_TRUE(sk::test::matchesGolden(snapshot(build(s, row), 1.5), "lt-" + s.rawValue()));
    }
    // mid-entrance: masks and clips half open
    EXPECT_TRUE(sk::test::matchesGolden(snapshot(build(LTStyle::Stack, row), 0.2), "lt-stack-entering"));
}

TEST(NameTitleTree, HugeNamesStayBounded)
{
    // a pasted wall of text builds and draws in bounded time and memory
    const QString wall(20000, QChar('w'));
    // The scale is held to 10, so neither text length nor size can grow without limit. The name is
    // added afterwards because it is too long to write in the literal.
    QJsonObject row = J(R"({"type":"lt","role":"Host","scale":1e6})");
    row["name"] = wall;
    for (LTStyle s : {LTStyle::Kinetic, LTStyle::Type, LTStyle::Glass}) {
        const LTTitle t = s.title(Overlay(row), kFrame, std::nullopt, {});
        // Letter styles make one part per letter, so the cap on text length also caps the parts.
        // The extra 8 leaves room for the fixed ones.
        EXPECT_LE(t.parts.size(), size_t(kMaxTextLength) + 8);
        t.apply(1, 5);
        QImage img(480, 270, QImage::Format_ARGB32_Premultiplied);
        QPainter p(&img);
        // The title has no animations here, so pose() copies the state that apply() just set,
        // whatever time is passed.
        render(*pose(t.root, 0), p, 0.25);
    }
}

TEST(NameTitleAnimation, ExportTreeDrawsAsItsPose)
{
    // the export's arrangement: a full-frame container shown over the title's window, the title
    // animated from its start; drawing while posing equals drawing the posed tree
    auto overlay = Layer::make(QRectF(0, 0, 1920, 1080));
    for (LTStyle s : {LTStyle::Stack, LTStyle::Neon}) {
        const LTTitle t = build(s, R"({"type":"lt","name":"Ada Lovelace","role":"Host","pos":"BR"})");
        auto container = Layer::make(QRectF(0, 0, 1920, 1080));
        t.animate(2, 5);
        // The tree keeps the title's layers alive after the local title goes out of scope at the
        // end of each pass.
        container->add(t.root);
        Titles::show(*container, 2, 7, 0);
        overlay->add(container);
    }
    // The times cover before the window, the entrance, the rest, the exit and the exact end, which
    // is already outside.
    for (double t : {1.0, 2.3, 4.0, 6.9, 7.0}) {
        const QImage lazy = renderImage(overlay, t, QSize(480, 270), 0.25);
        QImage posed(480, 270, QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined pixels, so it must be cleared before a comparison that
        // includes areas nothing draws on.
        posed.fill(0);
        QPainter p(&posed);
        render(*pose(overlay, t), p, 0.25);
        // Painting must be finished before the image is compared, and the painter would otherwise
        // stay active until the end of the loop body.
        p.end();
        EXPECT_EQ(lazy, posed) << t;
    }
    // nothing shows outside the window
    QImage empty(480, 270, QImage::Format_ARGB32_Premultiplied);
    empty.fill(0);
    EXPECT_EQ(renderImage(overlay, 1.0, QSize(480, 270), 0.25), empty);
    EXPECT_EQ(renderImage(overlay, 7.0, QSize(480, 270), 0.25), empty);
    // Without this check the equalities above would also hold for a renderer that draws nothing.
    EXPECT_NE(renderImage(overlay, 4.0, QSize(480, 270), 0.25), empty);
}
