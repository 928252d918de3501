/*
 * Checks captions from their settings to the picture. Style::from reads the JSON, layer turns
 * words and a style into a layer tree, and current finds the line and word for a time. For live
 * display CaptionCache groups a transcript into lines, canvasKey sums up what would be drawn, and
 * CaptionHost rebuilds its layer only when that key changes. Positions are checked as exact
 * numbers for a 1920 × 1080 frame, while text widths are measured at run time because they depend
 * on the fonts installed.
 */
#include "render/Captions.h"
#include "render/Renderer.h"

#include <QFontInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

#include "render_support.h"

using namespace sk;
using namespace sk::Captions;
using Titles::Line;
using Titles::Word;

namespace {

// The unnamed namespace keeps this helper apart from the one of the same name in books_test.cpp.
QJsonObject J(const char* text) { return QJsonDocument::fromJson(text).object(); }
const QSizeF kFrame(1920, 1080);

// Each word lasts 0.3 s and starts `step` after the one before. With the defaults the first runs
// from 10 to 10.3 and the second from 10.4 to 10.7, leaving a gap of 0.1 s.
QList<Word> words(const QStringList& ws, double start = 10, double step = 0.4)
{
    QList<Word> out;
    for (int i = 0; i < ws.size(); ++i) out << Word{start + i * step, start + i * step + 0.3, ws[i]};
    return out;
}

// Word layers in drawing order (text layers directly under the root).
std::vector<LayerPtr> wordLayers(const LayerPtr& root)
{
    // The dark copy of a word inside a highlight is one level deeper and is not returned, so index
    // i is the i-th word in ink.
    std::vector<LayerPtr> out;
    for (const auto& l : root->sublayers)
        if (l->text) out.push_back(l);
    return out;
}

// A highlight is recognised by having a child, the dark word. Backgrounds and ink words have none.
std::vector<LayerPtr> highlights(const LayerPtr& root)
{
    std::vector<LayerPtr> out;
    for (const auto& l : root->sublayers)
        if (!l->sublayers.empty()) out.push_back(l);
    return out;
}

} // namespace

// A missing setting and a wrong one are not always treated alike: without "size" it is 1, but the
// string "1.5" reads as 0, and 1e9 is cut to 10. A given fill gets an opacity of 0.85, the default
// has 0.72. An unreadable ink becomes #0b0b0d and not the default white.
TEST(CaptionStyle, Reading)
{
    // An empty object gives the defaults that the cases below depart from one or two settings at a
    // time.
    const Style d = Style::from({});
    EXPECT_FALSE(d.on);
    EXPECT_EQ(d.look, "shadow");
    EXPECT_EQ(d.size, 1);
    EXPECT_FALSE(d.top);
    EXPECT_FALSE(d.upper);
    EXPECT_EQ(d.ink, QColor(Qt::white));
    EXPECT_EQ(d.fill, QColor::fromRgbF(0, 0, 0, 0.72f));
    EXPECT_EQ(d.accent, QColor("#a98bff"));
    EXPECT_EQ(d.font, LTFont::Modern);

    struct Case {
        const char* dict;
        std::function<bool(const Style&)> check;
    };
    const Case cases[] = {
        {R"({"size":"1.5"})", [](const Style& s) { return s.size == 0; }},
        {R"({"size":1.5})", [](const Style& s) { return s.size == 1.5; }},
        {R"({"size":1e9})", [](const Style& s) { return s.size == 10; }},
        {R"({"fill":"#ff0000"})", [](const Style& s) { return s.fill == QColor::fromRgbF(1, 0, 0, 0.85f); }},
        {R"({"fill":12})", [](const Style& s) { return s.fill == QColor::fromRgbF(0, 0, 0, 0.72f); }},
        {R"({"pos":"bottom"})", [](const Style& s) { return !s.top; }},
        {R"({"pos":"TOP"})", [](const Style& s) { return !s.top; }},
        {R"({"pos":"top"})", [](const Style& s) { return s.top; }},
        {R"({"on":1,"upper":"yes"})", [](const Style& s) { return !s.on && !s.upper; }},
        {R"({"on":true,"upper":true,"look":"words"})", [](const Style& s) { return s.on && s.upper && s.look == "words"; }},
        {R"({"ink":"bad"})", [](const Style& s) { return s.ink == QColor("#0b0b0d"); }},
        {R"({"accent":"#00ff00","macFont":"mono"})",
         [](const Style& s) { return s.accent == QColor("#00ff00") && s.font == LTFont::Mono; }},
        {R"({"macFont":"serif"})", [](const Style& s) { return s.font == LTFont::Modern; }},
    };
    for (const Case& c : cases) EXPECT_TRUE(c.check(Style::from(J(c.dict)))) << c.dict;

    ASSERT_EQ(looks().size(), 4u);
    // The ids are what "look" holds in the JSON and the labels are separate: "bar" is shown as
    // "Band". STREQ compares the characters, where EQ would compare pointers.
    EXPECT_STREQ(looks()[2].id, "bar");
    EXPECT_STREQ(looks()[2].label, "Band");
    EXPECT_STREQ(looks()[3].label, "Word pop");
}

// The row is 46 × 1.32 = 60.72 high, and 10.8 of padding above and below makes the block 82.32. At
// the bottom the block ends at 993.6, which is 86.4 above the frame's edge.
TEST(CaptionLayer, Geometry)
{
    // one row at the bottom: block 82.32 high, top at 911.28, text at 922.08; at the top 75.6
    const Style bottom = Style::from(J(R"({"look":"box"})"));
    const LayerPtr l = layer(words({"Hello", "there"}), bottom, kFrame);
    EXPECT_EQ(l->frame(), QRectF(0, 0, 1920, 1080));
    // The box is the first sublayer, so the words are drawn over it.
    const QRectF box = l->sublayers[0]->frame();
    EXPECT_NEAR(box.height(), 82.32, 1e-9);
    EXPECT_NEAR(box.y(), 911.28, 1e-9);
    EXPECT_NEAR(l->sublayers[0]->cornerRadius, 14, 1e-9);
    const auto ws = wordLayers(l);
    ASSERT_EQ(ws.size(), 2u);
    EXPECT_NEAR(ws[0]->frame().y(), 922.08, 1e-9);
    EXPECT_NEAR(ws[0]->frame().height(), 60.72, 1e-9);
    const QFont f = ws[0]->text->font;
    EXPECT_EQ(f.pointSizeF(), 46);
    EXPECT_EQ(f.weight(), QFont::DemiBold);
    // Measured with the font the layer really uses, so the expected positions hold whichever font
    // the system supplies.
    const double w0 = textWidth("Hello", f), w1 = textWidth("there", f), blank = textWidth(" ", f);
    const double rowW = w0 + blank + w1;
    EXPECT_NEAR(ws[0]->frame().x(), (1920 - rowW) / 2, 1e-9);
    EXPECT_NEAR(ws[1]->frame().x(), (1920 - rowW) / 2 + w0 + blank, 1e-9);
    // A word's frame is 4 wider than its text, but the next word is placed by the text's width, so
    // this slack does not widen the gaps.
    EXPECT_NEAR(ws[0]->frame().width(), w0 + 4, 1e-9);
    // 18 of padding on the left and on the right of the row.
    EXPECT_NEAR(box.width(), rowW + 36, 1e-9);

    const LayerPtr top = layer(words({"Hello"}), Style::from(J(R"({"look":"box","pos":"top"})")), kFrame);
    EXPECT_NEAR(top->sublayers[0]->frame().y(), 75.6, 1e-9);

    // the band reaches the frame's edge; its accent line faces the picture
    const LayerPtr band = layer(words({"Hi"}), Style::from(J(R"({"look":"bar"})")), kFrame);
    // From 911.28 to the lower edge, 168.72 high: the block's 82.32 plus the 86.4 beneath it.
    EXPECT_EQ(band->sublayers[0]->frame(), QRectF(0, 911.28, 1920, 1080 - 911.28));
    EXPECT_EQ(band->sublayers[1]->frame(), QRectF(0, 911.28, 1920, 4));
    const LayerPtr bandTop = layer(words({"Hi"}), Style::from(J(R"({"look":"bar","pos":"top"})")), kFrame);
    EXPECT_EQ(bandTop->sublayers[0]->frame(), QRectF(0, 0, 1920, 75.6 + 82.32));
    // The band ends at 157.92, so its 4 high accent line starts at 153.92, on the lower side.
    EXPECT_NEAR(bandTop->sublayers[1]->frame().y(), 75.6 + 82.32 - 4, 1e-9);

    // shadow: a shadow per word; an unknown look: plain text, no shadow, nothing behind
    const LayerPtr clean = layer(words({"Hi"}), Style{}, kFrame);
    // This look puts nothing behind the words, so sublayer 0 is already the word and carries the
    // shadow itself.
    EXPECT_NEAR(clean->sublayers[0]->shadowOpacity, 0.95, 1e-9);
    EXPECT_EQ(clean->sublayers[0]->shadowRadius, 7);
    const LayerPtr odd = layer(words({"Hi"}), Style::from(J(R"({"look":"glow"})")), kFrame);
    ASSERT_EQ(odd->sublayers.size(), 1u);
    EXPECT_EQ(odd->sublayers[0]->shadowOpacity, 0);

    // upper case; size 0 collapses every measure
    EXPECT_EQ(wordLayers(layer(words({"Hi"}), Style::from(J(R"({"upper":true})")), kFrame))[0]->text->string, "HI");
    // The size is a string, which Style::from reads as 0.
    const LayerPtr zero = layer(words({"Hi"}), Style::from(J(R"({"size":"2","look":"box"})")), kFrame);
    EXPECT_NEAR(zero->sublayers[0]->frame().height(), 0, 1e-9);
}

// On this frame the limits are 1459.2 and, for the band, 1651.2. The test words are grown to fit
// the installed font, and the rows are then counted by the different heights at which words stand.
TEST(CaptionLayer, RowBreaks)
{
    // words just short of / past the limit of each look: 0.86 W for the band, 0.76 W otherwise
    const Style plain = Style::from(J(R"({"look":"box"})"));
    const QFont f = LTFont().font(46, QFont::DemiBold);
    // Ends as the longest run of x below 1459.2: it fits alone, but a blank and one more x no
    // longer fit beside it.
    QString one;
    while (textWidth(one + "x", f) < 1459.2) one += "x";
    // Grows to just past 1600, which is too wide for the box and still within the band's limit.
    QString longer = one;
    while (textWidth(longer, f) < 1600) longer += "x";
    struct Case {
        const char* look;
        QStringList ws;
        int rows;
    };
    const Case cases[] = {
        {"box", {one}, 1},
        {"box", {one, "x"}, 2},
        {"box", {longer}, 1},          // one word wider than the limit: one overflowing row
        {"box", {longer, longer}, 2},
        {"bar", {longer}, 1},
        {"bar", {one.left(one.size() / 2), one.left(one.size() / 2)}, 1},
    };
    for (const Case& c : cases) {
        const LayerPtr l = layer(words(c.ws), Style::from(QJsonObject{{"look", c.look}}), kFrame);
        QList<double> tops;
        // Words of one row share the same y, so the number of distinct values is the number of
        // rows.
        for (const auto& w : wordLayers(l))
            if (!tops.contains(w->frame().y())) tops << w->frame().y();
        EXPECT_EQ(tops.size(), c.rows) << c.look << " " << c.ws.size();
    }
    // a row overflowing the limit is still centred
    const LayerPtr wide = layer(words({longer}), plain, kFrame);
    // The row is wider than its limit but narrower than the frame, so x stays positive and the
    // overhang is equal on both sides.
    EXPECT_NEAR(wordLayers(wide)[0]->frame().x(), (1920 - textWidth(longer, f)) / 2, 1e-9);
}

// The "words" look puts a highlight with a dark copy of the word over each ink word. Live, the
// active index sets which one is opaque. For export they all start hidden, and an animation shows
// each one in its turn.
TEST(CaptionLayer, WordHighlight)
{
    const Style pop = Style::from(J(R"({"look":"words"})"));
    // The third word starts at 10.4, before the second at 10.5. This overlap tests the end of the
    // second highlight, whose successor has already begun.
    const QList<Word> ws = {Word{10, 10.3, "one"}, Word{10.5, 10.6, "two"}, Word{10.4, 11, "three"}};

    // canvas: only the active word's highlight shows; none without an active word
    const LayerPtr live = layer(ws, pop, kFrame, 1);
    const auto hs = highlights(live);
    ASSERT_EQ(hs.size(), 3u);
    EXPECT_EQ(hs[0]->opacity, 0);
    EXPECT_EQ(hs[1]->opacity, 1);
    EXPECT_EQ(hs[2]->opacity, 0);
    for (const auto& h : highlights(layer(ws, pop, kFrame))) EXPECT_EQ(h->opacity, 0);
    EXPECT_EQ(wordLayers(live)[0]->text->font.weight(), QFont::ExtraBold);

    // the dark word inside the highlight lies exactly over the ink word
    const auto inks = wordLayers(live);
    // Maps the highlight's own coordinates to the root's, so the nested dark word can be compared
    // with the ink word directly.
    const QTransform toRoot = hs[1]->matrix();
    EXPECT_EQ(toRoot.mapRect(hs[1]->sublayers[0]->frame()), inks[1]->frame());
    // 9 on the left and 5 on the right look uneven, but the ink frame already has 4 of slack on
    // the right, so the text has 9 on both sides.
    EXPECT_EQ(hs[1]->frame(), inks[1]->frame().adjusted(-9, 4, 5, -4));

    // export: each highlight is timed on the export's timeline from its word's start to the
    // next word's start (or its own end when later); the last to its own end
    const LayerPtr burned = layer(ws, pop, kFrame, std::nullopt, [](double t) { return t + 100; });
    const auto timed = highlights(burned);
    struct Case {
        size_t word;
        double begin, duration;
    };
    // Word 0 lasts until the next start, 10.5, as that is later than its own end at 10.3. For word
    // 1 the next start, 10.4, is already past, so its own end at 10.6 counts and leaves 0.1 s. The
    // last word runs from 10.4 to 11.
    const Case cases[] = {{0, 110, 0.5}, {1, 110.5, 0.1}, {2, 110.4, 0.6}};
    for (const Case& c : cases) {
        const LayerPtr h = timed[c.word];
        // Hidden outside its animation; the animation alone makes it visible.
        EXPECT_EQ(h->opacity, 0);
        ASSERT_EQ(h->animations.size(), 1u);
        EXPECT_NEAR(h->animations[0].beginTime, c.begin, 1e-9) << c.word;
        EXPECT_NEAR(h->animations[0].duration, c.duration, 1e-9) << c.word;
        EXPECT_EQ(h->animations[0].values.size(), 2); // no fade
    }
    // the root holds each ink word followed by its highlight
    EXPECT_EQ(pose(burned, 110.45)->sublayers[1]->opacity, 1);
    EXPECT_EQ(pose(burned, 110.55)->sublayers[1]->opacity, 0);
    EXPECT_EQ(pose(burned, 110.55)->sublayers[3]->opacity, 1);
}

// A line stays current for a moment after its end, at 2.1 but no longer at 2.2. Within a line the
// word is the last one that has started, and it is empty before the first, as at 5.1 when "c"
// starts at 5.2. NaN finds no line.
TEST(CaptionCurrent, Lookup)
{
    const QList<Line> lines = {
        Line{1, 2, words({"a", "b"}, 1, 0.5)},  // a 1–1.3, b 1.5–1.8, line ends at 2
        Line{5, 6, words({"c"}, 5.2, 0.5)},
    };
    struct Case {
        double t;
        std::optional<Current> want;
    };
    const Case cases[] = {
        {0.5, std::nullopt},
        {1.0, Current{0, 0}},
        {1.4, Current{0, 0}}, // between two words: the earlier
        {1.5, Current{0, 1}},
        {2.1, Current{0, 1}}, // 0.1 s after the end
        {2.2, std::nullopt},  // 0.2 s after it
        {5.1, Current{1, std::nullopt}},
        {5.3, Current{1, 0}},
        {100, std::nullopt},
        {qQNaN(), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(current(lines, c.t), c.want) << c.t;
    EXPECT_EQ(current({}, 1), std::nullopt);
}

// The cache has to compare the transcript's content. Counting words would miss a corrected
// spelling or a moved time, and comparing object identity would regroup after each reload.
TEST(CaptionCache, RegroupsOnlyWhenTheTranscriptChanges)
{
    QJsonObject tr = J(R"({"p0":[{"w":"Hello","t0":0,"t1":0.4},{"w":"world.","t0":0.5,"t1":0.9}],
                          "p1":[{"w":"Hi","t0":3,"t1":3.2}]})");
    CaptionCache cache;
    const QList<Line>& first = cache.lines(tr);
    ASSERT_EQ(first.size(), 2);
    // constData reads the address without detaching the list, so an unchanged address shows that
    // the stored list was handed out again.
    const auto* data = first.constData();
    EXPECT_EQ(cache.lines(tr).constData(), data); // the same transcript: not regrouped
    QJsonObject copy = QJsonDocument::fromJson(QJsonDocument(tr).toJson()).object();
    EXPECT_EQ(cache.lines(copy).constData(), data); // equal content read afresh: not regrouped

    // a corrected word with every count unchanged shows at once
    QJsonObject fixed = tr;
    // Qt's JSON values are copies: the array and the word are taken out, changed and put back,
    // which leaves tr as it was for the undo check.
    QJsonArray p0 = fixed["p0"].toArray();
    QJsonObject w = p0[1].toObject();
    w["w"] = "there.";
    p0[1] = w;
    fixed["p0"] = p0;
    EXPECT_EQ(Titles::text(cache.lines(fixed)[0]), "Hello there.");
    // moved times, same counts
    QJsonObject moved = fixed;
    QJsonArray p1 = moved["p1"].toArray();
    // "Hi" now falls inside "Hello", which runs from 0 to 0.4. The two keys still give separate
    // lines, ordered by their start.
    p1[0] = QJsonObject{{"w", "Hi"}, {"t0", 0.2}, {"t1", 0.3}};
    moved["p1"] = p1;
    EXPECT_EQ(cache.lines(moved)[0].words[0].w, "Hello");
    EXPECT_EQ(cache.lines(moved)[1].words[0].w, "Hi");
    // undo back to the first transcript
    EXPECT_EQ(Titles::text(cache.lines(tr)[0]), "Hello world.");
    // one more word regroups too
    p1.append(QJsonObject{{"w", "again"}, {"t0", 0.35}, {"t1", 0.5}});
    moved["p1"] = p1;
    // "again" joins "Hi" under the same key, so the second line now has two words.
    EXPECT_EQ(cache.lines(moved)[1].words.size(), 2);
}

// update takes a key, the base width and a builder, and returns true only when it has rebuilt. The
// base and the host's own size set the scale and never need a rebuild.
TEST(CaptionHost, ScalesAndRebuildsOnKeyChange)
{
    CaptionHost host;
    // Counts the builder's calls. The 1 expected below also shows that the empty key did not call
    // it.
    int made = 0;
    auto make = [&] {
        ++made;
        return Layer::make(QRectF(0, 0, 1920, 1080));
    };
    host.frame().layout(QSizeF(960, 540));
    EXPECT_FALSE(host.update("", 1920, make)); // a first empty key draws nothing
    EXPECT_TRUE(host.root()->sublayers.empty());
    EXPECT_TRUE(host.update("line 0", 1920, make));
    EXPECT_FALSE(host.update("line 0", 1920, make)); // a tick with the same key: nothing rebuilt
    EXPECT_EQ(made, 1);
    EXPECT_EQ(host.root()->sublayers.size(), 1u);
    EXPECT_EQ(host.root()->sublayerTransform, Transform::scale(0.5, 0.5));
    // the scale acts about the top-left corner: the hosted frame covers the host exactly
    const QTransform m = host.root()->sublayers[0]->matrix() * host.root()->sublayerMatrix();
    EXPECT_EQ(m.mapRect(QRectF(0, 0, 1920, 1080)), QRectF(0, 0, 960, 540));

    EXPECT_TRUE(host.update("line 1", 1920, make));
    EXPECT_EQ(made, 2);
    // Still one sublayer: the new content replaces the old and is not stacked on it.
    EXPECT_EQ(host.root()->sublayers.size(), 1u);
    EXPECT_FALSE(host.update("line 1", 960, make)); // a new base re-lays out only
    EXPECT_EQ(host.root()->sublayerTransform, Transform::scale(1, 1));
    host.frame().layout(QSizeF(1, 1));
    // 1 / 960 would be about 0.001; the scale is held at 0.01 or more.
    EXPECT_EQ(host.root()->sublayerTransform, Transform::scale(0.01, 0.01));
    host.frame().setBase(0);
    // A base of 0 has no ratio, so the scale falls back to 1.
    EXPECT_EQ(host.root()->sublayerTransform, Transform::scale(1, 1));
}

// The key must change whenever the picture would and stay the same otherwise, as CaptionHost
// rebuilds on nothing else. Word "a" is current at 1.1 and at 1.2, "b" at 1.6.
TEST(CaptionHost, CanvasKeyFollowsWhatIsDrawn)
{
    const QJsonObject captions = J(R"({"on":true,"look":"words"})");
    QList<Line> lines = {Line{1, 2, words({"a", "b"}, 1, 0.5)}};
    const QString k1 = canvasKey(captions, lines, 1.1);
    EXPECT_FALSE(k1.isEmpty());
    EXPECT_EQ(canvasKey(captions, lines, 1.2), k1);
    EXPECT_NE(canvasKey(captions, lines, 1.6), k1);                                  // next word
    EXPECT_EQ(canvasKey(J(R"({"look":"box"})"), lines, 1.1), canvasKey(J(R"({"look":"box"})"), lines, 1.6));
    EXPECT_NE(canvasKey(J(R"({"on":true,"look":"words","size":2})"), lines, 1.1), k1); // a setting
    // No line is current at 5 s, and the key is then empty, the value for which a new host draws
    // nothing.
    EXPECT_TRUE(canvasKey(captions, lines, 5).isEmpty());
    lines[0].words[0].w = "A";
    EXPECT_NE(canvasKey(captions, lines, 1.1), k1); // a corrected word on the same line index
}

TEST(CaptionGolden, FourLooks)
{
    const QList<Word> ws = words({"Captions", "come", "from", "the", "transcript,", "one", "line", "at", "a", "time."});
    struct Case {
        const char* name;
        const char* dict;
        // Index of the highlighted word; 4 is "transcript,". The looks without a highlight leave
        // it empty.
        std::optional<int> active;
    };
    const Case cases[] = {
        {"caption-shadow", R"({"look":"shadow"})", std::nullopt},
        {"caption-box", R"({"look":"box","pos":"top"})", std::nullopt},
        {"caption-bar", R"({"look":"bar","accent":"#10b981","size":1.4})", std::nullopt},
        {"caption-words", R"({"look":"words","upper":true,"macFont":"condensed"})", 4},
    };
    for (const Case& c : cases) {
        // An opaque backdrop in a middle tone, against which white ink, shadows and the dark box
        // can all be seen in the picture.
        auto bg = Layer::make(QRectF(0, 0, 1920, 1080));
        bg->background = QColor("#4a5560");
        bg->add(layer(ws, Style::from(J(c.dict)), kFrame, c.active));
        EXPECT_TRUE(sk::test::matchesGolden(renderImage(bg, 0, QSize(480, 270), 0.25), c.name));
    }
}
