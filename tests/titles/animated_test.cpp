/*
 * Checks the animated title and quote graphics from plain functions up to whole pictures: line
 * wrapping, the layer tree and its boxes, poses over time, look colours, size fitting, the rows
 * made for new graphics, and drawing. Rows are written as JSON text and built into a title whose
 * parts list runs in a fixed order, root first, so the tests pick out lines, bars and marks by
 * index. A pose is a function of local time and duration; a picture needs the title posed before
 * it is rendered. Expected sizes are computed from the same font helpers as the graphics, which
 * keeps them independent of the installed fonts.
 */
#include "render/Animated.h"
#include "render/Renderer.h"

#include <QFontInfo>
#include <QJsonDocument>
#include <gtest/gtest.h>

#include "render_support.h"

using namespace sk;

namespace {

// Text that fails to parse gives an empty object and no error, so a typo in a row literal behaves
// like a row with no keys. Look here first when a test suddenly sees nothing but defaults.
QJsonObject J(const char* text) { return QJsonDocument::fromJson(text).object(); }
const QSizeF kFrame(1920, 1080);

LTTitle title(const char* row, const char* house = "{}") { return Animated::bigTitle(Overlay(J(row)), kFrame, J(house)); }
LTTitle quote(const char* row, const char* house = "{}") { return Animated::quote(Overlay(J(row)), kFrame, J(house)); }

// The whole frame at quarter size over a mid-grey picture, posed at local time t of a 5 s graphic.
QImage frameAt(const LTTitle& t, double lt)
{
    // Posing changes the layers the title points to, so it has to come before the render, and the
    // title keeps this pose afterwards even though it is passed as const.
    t.apply(lt, 5);
    auto bg = Layer::make(QRectF(0, 0, 1920, 1080));
    bg->background = QColor("#4a5560");
    bg->add(t.root);
    // 0.25 maps the 1920 × 1080 picture exactly onto 480 × 270; size and scale have to change
    // together.
    return renderImage(bg, 0, QSize(480, 270), 0.25);
}

// QFontInfo reports the family the system really picked, not the one asked for, so two fonts
// compare equal when they end up in the same typeface.
QString family(const QFont& f) { return QFontInfo(f).family(); }

} // namespace

TEST(AnimatedWrap, Lines)
{
    const QFont f = LTFont().font(40, QFont::Bold);
    // Case widths are multiples of this measured word, so the breaks fall in the same places
    // whatever the font's metrics are. The extra 1 in some widths is slack against rounding.
    const double word = textWidth("word", f);
    struct Case {
        QString text;
        double width;
        QStringList want;
    };
    // Text without any words still gives one empty line, never an empty list, and a closing line
    // feed adds an empty line at the end. A word wider than the limit overflows instead of being
    // cut.
    const Case cases[] = {
        {"One\n\nTwo", 1000, {"One", "", "Two"}},
        {"", 1000, {""}},
        {"   ", 1000, {""}},
        {"word  word   word", 1000, {"word word word"}},         // runs of blanks count once
        {"word word word", 2 * word + 1, {"word", "word", "word"}}, // the blank makes two too wide
        {"word word word", 2 * word + textWidth(" ", f) + 1, {"word word", "word"}},
        {"a Supercalifragilistic b", word, {"a", "Supercalifragilistic", "b"}}, // stands alone, unbroken
        {"tab\tseparated", 10, {"tab\tseparated"}},                          // only blanks break
        {"end\n", 1000, {"end", ""}},
    };
    for (const Case& c : cases) EXPECT_EQ(Animated::wrap(c.text, f, c.width), c.want) << c.text.toStdString();
}

TEST(AnimatedBigTitle, TreeAndBox)
{
    const QFont titleFont = LTFont().font(96, QFont::ExtraBold);
    // Line height is 1.12 times the size: 96 gives 107.52, so three lines plus 26 make a box
    // 348.56 high.
    const double L = 96 * 1.12;

    // three lines from two line feeds; no sub: 26 taller than the lines, no sub part
    const LTTitle three = title(R"({"type":"text","macKind":"title","text":"One\n\nTwo"})");
    // ASSERT rather than EXPECT, because the lines below index into parts and would read past its
    // end if the count were wrong.
    ASSERT_EQ(three.parts.size(), 1u + 1 + 3 + 1); // root, scrim, lines, bar
    // With a scrim the group of lines is the root's second child; without one, as in the next
    // title, it moves to index 0.
    const LayerPtr group = three.root->sublayers[1];
    EXPECT_NEAR(group->bounds.height(), 3 * L + 26, 1e-9);
    EXPECT_NEAR(group->bounds.width(), textWidth("Two", titleFont) + 20, 1e-9);
    // The blank line between the two feeds keeps a part of its own, so later lines hold their
    // index and their height.
    EXPECT_EQ(three.parts[3].layer->text->string, "");
    // no "pos": centred lines in a box at the top left (the default anchor of a text row)
    EXPECT_EQ(three.parts[2].layer->text->align, TextAlign::Center);
    EXPECT_NEAR(group->frame().x(), 0.04 * 1920, 1e-9);
    // 4 % of the width is 76.8, and the factor 16 / 9 turns 4 % of the height into the same 76.8,
    // so the margin is equal on both sides.
    EXPECT_NEAR(group->frame().y(), 0.04 * 16 / 9 * 1080, 1e-9);
    EXPECT_EQ(three.root->frame(), QRectF(0, 0, 1920, 1080));

    // with a sub line: 90 taller, the sub is the last part; "scrim" false drops the scrim part
    const LTTitle sub = title(R"({"type":"text","text":"Hi","sub":"There","scrim":false,"pos":"TL","scale":2})");
    ASSERT_EQ(sub.parts.size(), 1u + 1 + 1 + 1);
    EXPECT_EQ(sub.root->sublayers.size(), 1u);
    const LayerPtr g2 = sub.root->sublayers[0];
    // Scale multiplies the line height and the extra 90 alike: 2 × (107.52 + 90) = 395.04. The
    // bar's offset follows the same rule, 2 × 16 = 32 below the line.
    EXPECT_NEAR(g2->bounds.height(), 2 * L + 180, 1e-9);
    EXPECT_EQ(sub.parts[1].layer->text->align, TextAlign::Left);
    const LayerPtr bar = sub.parts[2].layer;
    EXPECT_EQ(bar->anchor, QPointF(0, 0.5)); // grows from its left end
    EXPECT_EQ(bar->position, QPointF(0, 2 * L + 32));
    EXPECT_EQ(sub.parts[3].layer->text->string, "There");
    EXPECT_NEAR(sub.parts[3].layer->text->color.alphaF(), 0.85, 0.01);

    // "scrim" holding the string false keeps it; "BC" centres; a row fill colours the scrim
    const LTTitle bc = title(R"({"type":"text","text":"Hi","scrim":"false","pos":"BC","fill":"#ff0000"})");
    ASSERT_EQ(bc.parts.size(), 4u);
    // rgb() leaves out the alpha, so this compares the hue alone; the default scrim's opacity is
    // checked separately below.
    EXPECT_EQ(bc.parts[1].layer->background.rgb(), QColor("#ff0000").rgb());
    // The bar's anchor follows the alignment: centred text has a bar that grows to both sides,
    // left-aligned text one that grows rightwards.
    EXPECT_EQ(bc.parts[3].layer->anchor, QPointF(0.5, 0.5));
    EXPECT_EQ(bc.parts[2].layer->text->align, TextAlign::Center);
    const LTTitle plain = title(R"({"type":"text","text":"Hi"})");
    EXPECT_NEAR(plain.parts[1].layer->background.alphaF(), 0.55, 0.01);
}

TEST(AnimatedBigTitle, Poses)
{
    const LTTitle t = title(R"({"type":"text","text":"One\nTwo","sub":"Sub"})");
    // parts: root, scrim, line 0, line 1, bar, sub
    struct Case {
        size_t part;
        double t;
        LTPose want;
    };
    const double E = ease(0.5);
    // Half-way points reveal the timing. The root fades linearly, 0.08 s in and 0.25 s out, so
    // 4.875 is half of the way out. The scrim eases over 0.4 s at both ends. Lines start at 0.12
    // and 0.22, a step of 0.1, and like the bar and the sub take 0.55 s, hence the 0.275. Past the
    // end, at 6 s, the sub is back in its hidden start pose.
    const Case cases[] = {
        {0, 0.04, {0.5, 0, 0, 1, 1, 1}},
        {0, 4.875, {0.5, 0, 0, 1, 1, 1}},
        {1, 0.2, {E, 0, 0, 1, 1, 1}},
        {1, 4.8, {E, 0, 0, 1, 1, 1}},
        {2, 0.12, {0, 0, 50, 1, 1, 1}},
        {3, 0.22 + 0.275, {E, 0, 50 * (1 - E), 1, 1, 1}},
        {4, 0.3, {1, 0, 0, 1, 0.001, 1}},
        {4, 0.575, {1, 0, 0, 1, E, 1}},
        {5, 0.45 + 0.275, {E, 0, 14 * (1 - E), 1, 1, 1}},
        {5, 6, {0, 0, 14, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        const LTPose p = t.parts[c.part].pose(c.t, 5);
        // The table varies opacity, vertical shift and horizontal stretch, and these three are
        // compared; part and time are printed to identify a failing row.
        EXPECT_NEAR(p.op, c.want.op, 1e-9) << c.part << " @ " << c.t;
        EXPECT_NEAR(p.ty, c.want.ty, 1e-9) << c.part << " @ " << c.t;
        EXPECT_NEAR(p.sx, c.want.sx, 1e-9) << c.part << " @ " << c.t;
    }
}

TEST(AnimatedQuote, LooksAndColours)
{
    // The accent used when neither row nor house names one.
    const QColor accent("#8652ff");
    // the card look by default: bordered, radius 26, accent mark, dark violet background
    const LTTitle card = quote(R"({"type":"text","macKind":"quote","text":"Hello there","by":"Ada"})");
    EXPECT_EQ(card.root->cornerRadius, 26);
    EXPECT_EQ(card.root->borderWidth, 1.5);
    EXPECT_NEAR(card.root->borderColor.alphaF(), 0.12, 0.01);
    EXPECT_EQ(card.root->background, QColor::fromRgbF(0.05f, 0.045f, 0.08f, 0.9f));
    EXPECT_NEAR(card.root->shadowOpacity, 0.45, 1e-9);
    EXPECT_EQ(card.parts[1].layer->text->string, QString::fromUtf8("“"));
    EXPECT_EQ(card.parts[1].layer->text->color.rgb(), accent.rgb());
    // The dash is added while building; the row holds the bare name. The attribution is the last
    // part, so back() finds it however many lines the quote has.
    EXPECT_EQ(card.parts.back().layer->text->string, QString::fromUtf8("— Ada"));

    // minimal without fill: no background, no shadow, a bar for the mark, lines with a halo
    const LTTitle minimal = quote(R"({"type":"text","text":"Hello","by":"Ada","quoteLook":"minimal"})");
    EXPECT_FALSE(minimal.root->background.isValid());
    EXPECT_EQ(minimal.root->shadowOpacity, 0);
    EXPECT_EQ(minimal.root->borderWidth, 0);
    // The minimal mark is a plain coloured layer with no text, so code that reads the mark's text
    // must check for it first.
    EXPECT_FALSE(minimal.parts[1].layer->text);
    EXPECT_EQ(minimal.parts[1].layer->background.rgb(), accent.rgb());
    EXPECT_NEAR(minimal.parts[2].layer->shadowOpacity, 0.9, 1e-9);
    EXPECT_EQ(minimal.parts[2].layer->shadowOffset, QPointF(0, 0));

    struct Case {
        const char* row;
        // Empty means no background at all, which differs from a transparent colour.
        std::optional<QColor> bg;
        QColor ink, by, mark;
    };
    const QColor white = Qt::white;
    // Bold fills the card with the accent, so attribution and mark turn to translucent white to
    // stay visible. A row's fill gives minimal a background, and a row's ink replaces the paper
    // look's near-black.
    const Case cases[] = {
        {R"({"quoteLook":"minimal"})", std::nullopt, white, accent, accent},
        {R"({"quoteLook":"minimal","fill":"#102030"})", QColor("#102030"), white, accent, accent},
        {R"({"quoteLook":"bold"})", accent, white, QColor::fromRgbF(1, 1, 1, 0.85f), QColor::fromRgbF(1, 1, 1, 0.35f)},
        {R"({"quoteLook":"paper"})", QColor("#f4f2ee"), QColor::fromRgbF(0.09f, 0.09f, 0.09f), accent, accent},
        {R"({"quoteLook":"paper","ink":"#ff0000"})", QColor("#f4f2ee"), QColor("#ff0000"), accent, accent},
        {R"({"quoteLook":"neon"})", QColor::fromRgbF(0.05f, 0.045f, 0.08f, 0.9f), white, accent, accent},
    };
    for (const Case& c : cases) {
        const Animated::QuoteColours q = Animated::quoteColours(Overlay(J(c.row)), accent);
        EXPECT_EQ(q.bg, c.bg) << c.row;
        EXPECT_EQ(q.ink, c.ink) << c.row;
        EXPECT_EQ(q.by, c.by) << c.row;
        EXPECT_EQ(q.mark, c.mark) << c.row;
    }
    // any other look is a card for colours but has no border
    EXPECT_EQ(quote(R"({"quoteLook":"neon"})").root->borderWidth, 0);
    EXPECT_EQ(quote(R"({"quoteLook":"bold"})").root->cornerRadius, 8);
}

TEST(AnimatedQuote, TypefaceSizeAndPoses)
{
    const QString serif = family(LTFont(LTFont::Editorial).font(46, QFont::Medium));
    const QString modern = family(LTFont(LTFont::Modern).font(46, QFont::Medium));
    // The serif face is the default when neither row nor house sets macFont. A value that names no
    // known face, such as "serif" or the number 7, gives the modern face instead of falling back
    // to that default.
    EXPECT_EQ(family(quote(R"({"text":"Hi"})").parts[2].layer->text->font), serif);
    EXPECT_EQ(family(quote(R"({"text":"Hi"})", R"({"macFont":"modern"})").parts[2].layer->text->font), modern);
    EXPECT_EQ(family(quote(R"({"text":"Hi","macFont":"serif"})").parts[2].layer->text->font), modern);
    EXPECT_EQ(family(quote(R"({"text":"Hi","macFont":7})").parts[2].layer->text->font), modern);

    // an empty "by": no attribution part, a card 54 lower
    const LTTitle with = quote(R"({"text":"Hi","by":"Ada"})");
    const LTTitle without = quote(R"({"text":"Hi","by":""})");
    EXPECT_EQ(with.parts.size(), 4u);
    EXPECT_EQ(without.parts.size(), 3u);
    EXPECT_NEAR(with.root->bounds.height() - without.root->bounds.height(), 54, 1e-9);
    // One line of 46 at 1.3 line height plus 56 of padding above and below: 59.8 + 112 = 171.8.
    // With the attribution it is 225.8.
    EXPECT_NEAR(without.root->bounds.height(), 46 * 1.3 + 2 * 56, 1e-9);

    // poses: card rise, the mark's overshoot, staggered lines, the attribution after the lines
    const LTTitle q = quote(R"({"text":"Hi","by":"Ada"})");
    EXPECT_EQ(q.parts[0].pose(0, 7), (LTPose{0, 0, 40, 0.97, 1, 1}));
    // The mark grows from 0.15 s to 0.65 s. It must land on exactly 1, since the overshoot in
    // between would otherwise leave it slightly too large.
    EXPECT_NEAR(q.parts[1].pose(0.15, 7).sc, 0.01, 1e-12);
    EXPECT_GT(q.parts[1].pose(0.5, 7).sc, 1.0); // overshoot
    EXPECT_EQ(q.parts[1].pose(0.65, 7).sc, 1);
    EXPECT_EQ(q.parts[2].pose(0.3, 7).op, 0);
    EXPECT_NEAR(q.parts[2].pose(0.55, 7).op, ease(0.5), 1e-12);
    // The start depends on the line count, so a two-line quote would bring the attribution in at
    // 0.4 + 0.24 = 0.64 s. It slides in from 20 to the left.
    EXPECT_EQ(q.parts[3].pose(0.52, 7).op, 0); // 0.4 + 0.12 × one line
    EXPECT_GT(q.parts[3].pose(0.53, 7).op, 0);
    EXPECT_NEAR(q.parts[3].pose(0.52, 7).tx, -20, 1e-12);
    for (const auto& p : q.parts) EXPECT_EQ(p.pose(7, 7).op, 0);
}

TEST(AnimatedQuoteBox, FitLoop)
{
    struct Case {
        const char* row;
        QSizeF box;
        double size;
        int lines;
    };
    // The starting size is 0.14 of the box height, capped at 72: 1080 would give 151.2 and is cut
    // to 72, while 300 gives 42 and a scale of 0.5 halves that to 21.
    const Case cases[] = {
        {R"({"text":"Short one"})", {1920, 1080}, 72, 1},
        {R"({"text":"Short one"})", {400, 300}, 42, 1},       // 0.14 × 300
        {R"({"text":"Short one"})", {100, 60}, 8.4, 0},       // starts at 10 or below: no lines
        {R"({"text":"Short one","scale":0.5})", {400, 300}, 21, 1},
    };
    for (const Case& c : cases) {
        const auto fit = Animated::quoteFit(Overlay(J(c.row)), c.box, {});
        EXPECT_NEAR(fit.size, c.size, 1e-9) << c.row;
        EXPECT_EQ(fit.lines.size(), c.lines) << c.row;
    }

    // a long quote shrinks by 0.92 per pass until its block fits the room
    const char* longRow = R"({"text":"The boring parts matter most, because nobody else will take care of them for you","by":"Ada"})";
    const auto fit = Animated::quoteFit(Overlay(J(longRow)), QSizeF(480, 270), {});
    const double start = 0.14 * 270;
    // Solves size = start × 0.92ⁿ for n. From 37.8 one pass gives 34.776, so any size the loop can
    // reach yields a whole number here.
    const double passes = std::log(fit.size / start) / std::log(0.92);
    EXPECT_NEAR(passes, std::round(passes), 1e-6);
    EXPECT_GE(passes, 1);
    // Padding is a tenth of the height, which leaves 270 − 59.4 = 210.6. At size 34.776, three
    // lines and the attribution need about 177.4 and fit; four need about 222.6 and do not.
    const double P = 27, room = 270 - 2.2 * P;
    EXPECT_LE(fit.lines.size() * 1.3 * fit.size + 1.2 * fit.size, room);
    const double bigger = fit.size / 0.92;
    // Wraps again one step larger, with the quote's own face and inner width, to show that the
    // loop stopped at the first size that fits and not a pass too late.
    const auto before = Animated::wrap(J(longRow)["text"].toString(),
                                       LTFont(LTFont::Editorial).font(bigger, QFont::Medium), 480 - 2 * P);
    EXPECT_GT(before.size() * 1.3 * bigger + 1.2 * bigger, room); // one size up did not fit

    // the tiny box: the mark, and the attribution, no lines; minimal: a bar as tall as the attribution
    const LayerPtr tiny = Animated::quoteBox(Overlay(J(R"({"text":"Hi","by":"Ada"})")), QSizeF(100, 60), {});
    ASSERT_EQ(tiny->sublayers.size(), 2u);
    EXPECT_EQ(tiny->sublayers[0]->text->string, QString::fromUtf8("“"));
    // The attribution is set at 10 although the fitted size here is 8.4.
    EXPECT_NEAR(tiny->sublayers[1]->text->font.pointSizeF(), 10, 1e-9);
    const LayerPtr bar = Animated::quoteBox(Overlay(J(R"({"text":"Hi","quoteLook":"minimal"})")), QSizeF(100, 60), {});
    ASSERT_EQ(bar->sublayers.size(), 1u);
    // No lines and no attribution leave the bar nothing to span, so its height is 0, but the layer
    // is still there.
    EXPECT_EQ(bar->sublayers[0]->bounds.height(), 0);
    EXPECT_TRUE(bar->masksToBounds);
    // Unlike the minimal overlay, which has no background, the minimal box is filled with
    // near-black.
    EXPECT_EQ(bar->background, QColor::fromRgbF(0.06f, 0.06f, 0.06f));
    // a box of no usable size builds without lines
    EXPECT_NO_THROW(Animated::quoteBox(Overlay(J(longRow)), QSizeF(qQNaN(), 1e308), {}));
}

TEST(AnimatedRows, NewTitleAndQuote)
{
    const QJsonObject t = Animated::newTitle(12.5, J(R"({"accent":"#00ff00","macFont":"mono"})"));
    // The exact key count catches a key that is added or dropped without the checks below naming
    // it.
    EXPECT_EQ(t.size(), 15);
    EXPECT_TRUE(t["id"].toString().startsWith("ov"));
    EXPECT_EQ(t["id"].toString().size(), 8);
    EXPECT_EQ(t["s"].toDouble(), 12.5);
    EXPECT_EQ(t["dur"].toInt(), 5);
    EXPECT_EQ(t["accent"].toString(), "#00ff00");
    EXPECT_EQ(t["macKind"].toString(), "title");
    EXPECT_EQ(t["scrim"], QJsonValue(true));
    EXPECT_EQ(t["text"].toString(), "The big idea");
    EXPECT_EQ(t["sub"].toString(), "A line that sets it up");
    // The house typeface stays out of the new row; the house is passed again when the graphic is
    // built and supplies it there.
    EXPECT_FALSE(t.contains("macFont"));

    const QJsonObject q = Animated::newQuote(3, "Guest", {});
    EXPECT_EQ(q.size(), 14);
    EXPECT_EQ(q["by"].toString(), "Guest");
    EXPECT_EQ(q["dur"].toInt(), 7);
    EXPECT_EQ(q["accent"].toString(), "#8652ff");
    EXPECT_FALSE(q.contains("sub"));
    EXPECT_FALSE(q.contains("quoteLook"));
    for (const char* k : {"type", "pos", "look", "anim"}) EXPECT_TRUE(q.contains(k)) << k;
    // Two rows made for the same start time still need different ids.
    EXPECT_NE(Animated::newQuote(3, "", {})["id"], q["id"]);
    // a house accent of any type is copied as it stands
    EXPECT_EQ(Animated::newQuote(3, "", J(R"({"accent":5})"))["accent"], QJsonValue(5));
}

TEST(AnimatedGolden, BigTitleAndQuoteLooks)
{
    EXPECT_TRUE(sk::test::matchesGolden(
        frameAt(title(R"({"type":"text","text":"The big idea","sub":"A line that sets it up"})"), 1.5), "bigtitle"));
    // At 0.45 s the line is 0.6 of the way through its entrance and the bar about 0.27, so this
    // picture holds a half-finished animation. The 1.5 s one above comes after the last entrance,
    // which ends at 1.0 s.
    EXPECT_TRUE(sk::test::matchesGolden(
        frameAt(title(R"({"type":"text","text":"Left and low","pos":"BL","macFont":"condensed"})"), 0.45),
        "bigtitle-entering"));
    for (const char* look : {"card", "bold", "paper", "minimal"}) {
        QJsonObject row = J(R"({"type":"text","macKind":"quote","text":"The boring parts matter most.","by":"Ada Lovelace"})");
        row["quoteLook"] = look;
        const LTTitle q = Animated::quote(Overlay(row), kFrame, {});
        // The look is part of the picture's name, so renaming a look also needs its reference
        // picture renamed.
        EXPECT_TRUE(sk::test::matchesGolden(frameAt(q, 2), QString("quote-") + look));
    }
    const LayerPtr box = Animated::quoteBox(
        Overlay(J(R"({"text":"The boring parts matter most, so we keep them.","by":"Ada","accent":"#10b981"})")),
        QSizeF(480, 270), {});
    EXPECT_TRUE(sk::test::matchesGolden(renderImage(box, 0, QSize(240, 135), 0.5), "quote-box"));
}

TEST(AnimatedBounds, HugeInputsBuildAndDraw)
{
    // a pasted wall of text and absurd sizes build and draw without running away
    QString wall;
    for (int i = 0; i < 5000; ++i) wall += "word ";
    QJsonObject row = J(R"({"type":"text","by":"Ada"})");
    row["text"] = wall;
    row["sub"] = wall;
    const LTTitle t = Animated::bigTitle(Overlay(row), kFrame, {});
    const LTTitle q = Animated::quote(Overlay(row), kFrame, {});
    QJsonObject huge = row;
    huge["scale"] = 1e9;
    const LayerPtr box = Animated::quoteBox(Overlay(huge), QSizeF(1e7, 1e7), {});
    for (const LTTitle* x : {&t, &q}) {
        // The wall has 5000 words, so fewer parts than that shows that the number of line layers
        // does not grow with a part for each word.
        EXPECT_LT(x->parts.size(), 5000u);
        x->apply(1, 5);
        EXPECT_FALSE(renderImage(x->root, 0, QSize(192, 108), 0.1).isNull());
    }
    // 1e-5 brings the box of 1e7 down to 100 pixels, which fits the small picture.
    EXPECT_FALSE(renderImage(box, 0, QSize(192, 108), 1e-5).isNull());
    const auto fit = Animated::quoteFit(Overlay(row), QSizeF(480, 270), {});
    // From 37.8 it takes 16 passes of 0.92 to get to about 9.96, which bounds the work however
    // long the text is.
    EXPECT_LE(fit.size, 10); // nothing fits: the loop ends below the smallest size
}
