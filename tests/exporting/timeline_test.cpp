// Geometry and timing of the exported picture: spans, transitions, placements, layer
// instructions, overlay windows, books and captions. No media needed.
#include "exporting/Exporter.h"
#include "../project/json_literal.h"
#include "render/Colors.h"
#include "render/Renderer.h"
#include <QImage>
#include <QJsonArray>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace sk;
using namespace sk::Exporter;

namespace {

Edit edit(const char* json, QStringList people = {"p0", "p1", "p2"}) { return Edit(J(json), people); }

void expectRect(const QRectF& a, const QRectF& b, double tol = 1e-6)
{
    EXPECT_NEAR(a.x(), b.x(), tol);
    EXPECT_NEAR(a.y(), b.y(), tol);
    EXPECT_NEAR(a.width(), b.width(), tol);
    EXPECT_NEAR(a.height(), b.height(), tol);
}

Span span(double a, double b, const char* look = "{}")
{
    Span s;
    s.start = a;
    s.end = b;
    s.shot.look = J(look);
    return s;
}

// The opacity of a layer of the overlay at file time t, as posed.
double opacityAt(const LayerPtr& l, double t) { return presentation(*l, t).opacity; }

} // namespace

TEST(ExportSpans, PiecesAndShotsBecomeContiguousSpans)
{
    // Shots 0–10 and 10–30 over pieces [0, 12] and [14, 30]: the second shot is met twice.
    const Edit e = edit(R"({"pieces":[{"id":"a","in":0,"out":12},{"id":"b","in":14,"out":30}],
        "shots":[{"id":"s1","s0":0,"s1":10},{"id":"s2","s0":10,"s1":30}]})");
    const auto spans = shotSpans(e);
    ASSERT_EQ(spans.size(), 3u);
    const double want[3][3] = {{0, 10, 5}, {10, 12, 11}, {12, 28, 22}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(spans[i].start, want[i][0]) << i;
        EXPECT_DOUBLE_EQ(spans[i].end, want[i][1]) << i;
        EXPECT_DOUBLE_EQ(spans[i].mid, want[i][2]) << i;
    }
    EXPECT_EQ(spans[2].shot.id, "s2");

    // Gaps between shots close; no pieces or no shots give nothing.
    const auto gap = shotSpans(edit(R"({"pieces":[{"in":0,"out":10}],
        "shots":[{"id":"s1","s0":1,"s1":4},{"id":"s2","s0":6,"s1":9}]})"));
    ASSERT_EQ(gap.size(), 2u);
    EXPECT_DOUBLE_EQ(gap[0].start, 0);
    EXPECT_DOUBLE_EQ(gap[1].start, 4);
    EXPECT_DOUBLE_EQ(gap[1].end, 10);
    EXPECT_TRUE(shotSpans(edit(R"({"pieces":[],"shots":[{"s0":0,"s1":9}]})")).empty());
    EXPECT_TRUE(shotSpans(edit(R"({"pieces":[{"in":0,"out":9}],"shots":[]})")).empty());
}

TEST(ExportSpans, SplitsOnlyStrictlyInside)
{
    const std::vector<Span> spans{span(0, 4), span(4, 10)};
    // 0.005 and 3.995 lie within 0.01 of an edge; 2 and 7 split.
    const auto out = splitSpans(spans, {0.005, 2, 3.995, 4.0, 7});
    ASSERT_EQ(out.size(), 4u);
    const double want[4][2] = {{0, 2}, {2, 4}, {4, 7}, {7, 10}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(out[i].start, want[i][0]);
        EXPECT_DOUBLE_EQ(out[i].end, want[i][1]);
    }
}

TEST(ExportSpans, CutTimesFromTileGraphicsAndBRoll)
{
    const Edit e = edit(R"({"pieces":[{"in":0,"out":12},{"in":14,"out":30}],
        "overlays":[{"id":"q","type":"text","macKind":"quote","mode":"tile","s":10,"dur":6},
                    {"id":"free","type":"image","s":3,"dur":2},
                    {"id":"pic","type":"image","mode":"tile","s":20,"dur":1}]})");
    BRoll b;
    b.ranges = {{1, 3}};
    const auto t = cutTimes(e, {b});
    // The quote is cut in two by the cut (10–12, 12–14); the free picture takes no tile.
    EXPECT_EQ(t, (std::vector<double>{1, 3, 10, 12, 14, 18, 19}));
}

TEST(ExportSpans, TransitionRule)
{
    struct Case {
        const char* name;
        double a0, a1, b1; // previous span [a0, a1], this span [a1, b1]
        const char* look;
        bool moves;
        std::optional<std::pair<QString, double>> want;
    };
    const Case cases[] = {
        {"default smooth", 0, 4, 8, "{}", true, std::pair{QString("smooth"), 0.5}},
        {"nothing moves", 0, 4, 8, R"({"tr":"dip"})", false, std::nullopt},
        {"cut", 0, 4, 8, R"({"tr":"cut"})", true, std::nullopt},
        {"short previous span", 0, 0.15, 2.15, "{}", true, std::nullopt},
        {"0.19 s span", 0, 0.19, 5.19, R"({"trDur":3})", true, std::nullopt},
        {"half of 0.8", 0, 0.8, 2.8, R"({"tr":"smooth","trDur":0.9})", true, std::pair{QString("smooth"), 0.4}},
        {"trDur 2, spans 10 and 3", 0, 10, 13, R"({"tr":"dip","trDur":2})", true, std::pair{QString("dip"), 1.5}},
        {"tr not a string", 0, 4, 8, R"({"tr":5})", true, std::pair{QString("smooth"), 0.5}},
        // Below one frame, negative or not a number: no transition at all.
        {"trDur 0", 0, 4, 8, R"({"trDur":0})", true, std::nullopt},
        {"trDur 0.02", 0, 4, 8, R"({"trDur":0.02})", true, std::nullopt},
        {"trDur negative", 0, 4, 8, R"({"trDur":-1})", true, std::nullopt},
        {"trDur a string", 0, 4, 8, R"({"trDur":"fast"})", true, std::nullopt},
    };
    for (const Case& c : cases) {
        std::vector<Span> spans{span(c.a0, c.a1), span(c.a1, c.b1, c.look)};
        SpanLayout a, b;
        a.people.insert("p0", QRectF(0, 0, 1920, 1080));
        b.people.insert("p0", c.moves ? QRectF(0, 0, 960, 1080) : QRectF(0, 0, 1920, 1080));
        const auto t = spanTransition(spans, {a, b}, 1);
        EXPECT_FALSE(spanTransition(spans, {a, b}, 0)) << c.name;
        ASSERT_EQ(bool(t), bool(c.want)) << c.name;
        if (t) {
            EXPECT_EQ(t->kind, c.want->first) << c.name;
            EXPECT_NEAR(t->dur, c.want->second, 1e-9) << c.name;
        }
    }
}

TEST(ExportGeometry, CameraPlacementTable)
{
    struct Case {
        const char* name;
        Framing f;
        QRectF crop;
        double k, tx, ty;
    };
    const QRectF tile(960, 540, 960, 540);
    const Case cases[] = {
        {"default", Framing{}, QRectF(0, 0, 1920, 1080), 0.5, 960, 540},
        {"z 2", Framing{2}, QRectF(480, 270, 960, 540), 1, 480, 270},
        {"z 2, x 1", Framing{2, 1}, QRectF(960, 270, 960, 540), 1, 0, 270},
        {"cl 0.25", Framing{1, 0, 0, false, 0.25}, QRectF(480, 135, 1440, 810), 2.0 / 3, 640, 450},
    };
    for (const Case& c : cases) {
        const auto p = cameraPlacement(QSize(1920, 1080), tile, c.f);
        ASSERT_TRUE(p) << c.name;
        expectRect(p->crop, c.crop, 1e-6);
        EXPECT_NEAR(p->transform.sx, c.k, 1e-9) << c.name;
        EXPECT_NEAR(p->transform.sy, c.k, 1e-9) << c.name;
        EXPECT_NEAR(p->transform.tx, c.tx, 1e-6) << c.name;
        EXPECT_NEAR(p->transform.ty, c.ty, 1e-6) << c.name;
        expectRect(p->target(), tile, 1e-6);
    }
    // Unusable pictures or tiles place nothing.
    EXPECT_FALSE(cameraPlacement(QSize(0, 1080), tile, {}));
    EXPECT_FALSE(cameraPlacement(QSize(1920, 1080), QRectF(0, 0, 0, 0), {}));
    // A portrait (rotated) picture keeps its aspect: the tile shows its centre band.
    const auto portrait = cameraPlacement(QSize(1080, 1920), QRectF(0, 0, 1920, 1080), {});
    ASSERT_TRUE(portrait);
    EXPECT_NEAR(portrait->transform.sx, portrait->transform.sy, 1e-12);
    expectRect(portrait->crop, QRectF(0, (1920 - 607.5) / 2, 1080, 607.5), 1e-6);
}

TEST(ExportGeometry, AspectFillTable)
{
    struct Case {
        QSize natural;
        QRectF box;
        double s;
        QRectF crop;
    };
    const Case cases[] = {
        {{1280, 720}, {0, 0, 1920, 1080}, 1.5, {0, 0, 1280, 720}},
        {{1440, 1080}, {0, 0, 1920, 1080}, 4.0 / 3, {0, 135, 1440, 810}},
        {{1080, 1080}, {0, 0, 1920, 1080}, 16.0 / 9, {0, 236.25, 1080, 607.5}},
        {{1920, 1080}, {100, 100, 400, 400}, 400.0 / 1080, {420, 0, 1080, 1080}}, // taller box: sides cut
    };
    for (const Case& c : cases) {
        const auto p = fillPlacement(c.natural, c.box);
        ASSERT_TRUE(p);
        EXPECT_NEAR(p->transform.sx, c.s, 1e-9);
        expectRect(p->crop, c.crop, 1e-6);
        expectRect(p->target(), c.box, 1e-6);
    }
    EXPECT_FALSE(fillPlacement(QSize(1920, 1080), QRectF()));
}

TEST(ExportTransitions, DipFadesOutThenIn)
{
    const Tiles from{{"p0", QRectF(0, 0, 1920, 1080)}};
    const Tiles to{{"p0", QRectF(0, 0, 960, 1080)}, {"p1", QRectF(960, 0, 960, 1080)}};
    const QMap<QString, int> tracks{{"p0", 0}, {"p1", 1}};
    const QMap<QString, QSize> natural{{"p0", {1920, 1080}}, {"p1", {1920, 1080}}};
    const auto layers = transitionLayers({"dip", 1.0}, 10, from, to, tracks, natural, {});
    ASSERT_EQ(layers.size(), 2u);
    const auto& p0 = layers[0].track == 0 ? layers[0] : layers[1];
    const auto& p1 = layers[0].track == 1 ? layers[0] : layers[1];
    struct Row { double t, p0, p1; };
    for (const Row r : {Row{10, 1, 0}, Row{10.25, 0.5, 0}, Row{10.5, 0, 0}, Row{10.75, 0.5, 0.5}, Row{11, 1, 1}}) {
        EXPECT_NEAR(p0.opacityAt(r.t), r.p0, 1e-9) << r.t;
        EXPECT_NEAR(p1.opacityAt(r.t), r.p1, 1e-9) << r.t;
    }
    // p0 is re-placed in its new tile at the midpoint.
    expectRect(Placement{p0.cropAt(10.2, {}), p0.transformAt(10.2)}.target(), from["p0"], 1e-6);
    expectRect(Placement{p0.cropAt(10.6, {}), p0.transformAt(10.6)}.target(), to["p0"], 1e-6);
}

TEST(ExportTransitions, SmoothGlidesAndStacksInsetOnTop)
{
    // Split to picture in picture: both stay; the inset (smaller) is listed first (on top).
    const Tiles from{{"p0", QRectF(0, 0, 960, 1080)}, {"p1", QRectF(960, 0, 960, 1080)}};
    const Tiles to{{"p0", QRectF(0, 0, 1920, 1080)}, {"p1", QRectF(1400, 760, 480, 270)}};
    const QMap<QString, int> tracks{{"p0", 0}, {"p1", 1}, {"p2", 2}};
    const QMap<QString, QSize> natural{{"p0", {1920, 1080}}, {"p1", {1920, 1080}}, {"p2", {1920, 1080}}};
    auto layers = transitionLayers({"smooth", 0.6}, 5, from, to, tracks, natural, {});
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(layers[0].track, 1);
    EXPECT_EQ(layers[0].crop.size(), 6u);
    // Start, middle (eased half way) and end of p1's move.
    auto where = [&](double t) {
        Placement p{layers[0].cropAt(t, {}), layers[0].transformAt(t)};
        return p.target();
    };
    expectRect(where(5), from["p1"], 1e-6);
    expectRect(where(5.3), lerp(from["p1"], to["p1"], 0.5), 1e-6);
    expectRect(where(5.6), to["p1"], 1e-6);

    // Arriving over leaving; arriving fades in, leaving fades out over the whole length.
    const Tiles a{{"p0", QRectF(0, 0, 1920, 1080)}};
    const Tiles b{{"p2", QRectF(0, 0, 1920, 1080)}};
    layers = transitionLayers({"smooth", 0.5}, 0, a, b, tracks, natural, {});
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(layers[0].track, 2);
    EXPECT_NEAR(layers[0].opacityAt(0.25), 0.5, 1e-9);
    EXPECT_NEAR(layers[1].opacityAt(0.5), 0.0, 1e-9);
    // A person without a usable picture size gets no layer.
    const QMap<QString, QSize> bad{{"p0", {0, 0}}, {"p2", {1920, 1080}}};
    EXPECT_EQ(transitionLayers({"smooth", 0.5}, 0, a, b, tracks, bad, {}).size(), 1u);
}

TEST(ExportTransitions, BRollOnTop)
{
    BRoll free;
    free.track = 7;
    free.natural = QSize(1920, 1080);
    free.box = QRectF(100, 100, 640, 360);
    free.ranges = {{2, 6}};
    free.id = "clip";
    BRoll tile = free;
    tile.track = 8;
    tile.id = "tclip";
    tile.grid = true;

    // Visible by the span's midpoint; a tile clip without a tile in the span is left out.
    auto l = onTopLayers(std::nullopt, {free, tile}, {}, {}, 4, 12);
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0].track, 7);
    EXPECT_TRUE(onTopLayers(std::nullopt, {free}, {}, {}, 6, 12).empty());

    const Tiles now{{"tclip", QRectF(960, 0, 960, 1080)}};
    const Tiles before{{"tclip", QRectF(0, 0, 960, 1080)}};
    // Dip: hidden for the first half, fades in over the second.
    l = onTopLayers(Transition{"dip", 1}, {tile}, now, before, 4, 12);
    ASSERT_EQ(l.size(), 1u);
    EXPECT_NEAR(l[0].opacityAt(12.4), 0, 1e-9);
    EXPECT_NEAR(l[0].opacityAt(12.75), 0.5, 1e-9);
    // Smooth: slides from its old tile; entering: fades in.
    l = onTopLayers(Transition{"smooth", 1}, {tile}, now, before, 4, 12);
    expectRect(Placement{l[0].cropAt(12, {}), l[0].transformAt(12)}.target(), before["tclip"], 1e-6);
    expectRect(Placement{l[0].cropAt(13, {}), l[0].transformAt(13)}.target(), now["tclip"], 1e-6);
    l = onTopLayers(Transition{"smooth", 1}, {tile}, now, {}, 4, 12);
    EXPECT_NEAR(l[0].opacityAt(12.5), 0.5, 1e-9);
}

TEST(ExportOverlay, ShowKeys)
{
    Layer l;
    show(l, 2, 10, std::pair{2.0, 2.5}, std::nullopt);
    ASSERT_EQ(l.animations.size(), 1u);
    const Animation& a = l.animations[0];
    EXPECT_EQ(a.keyTimes, (QList<double>{0, 0, 1.0 / 16, 1}));
    EXPECT_DOUBLE_EQ(a.duration, 8);
    EXPECT_EQ(l.opacity, 0);
    struct Row { double t, op; };
    for (const Row r : {Row{1.9, 0}, Row{2.25, 0.5}, Row{5, 1}, Row{10.01, 0}})
        EXPECT_NEAR(presentation(l, r.t).opacity, r.op, 1e-9) << r.t;
}

TEST(ExportBuild, BooksPlaceTheConversation)
{
    const Edit e = edit(R"({"pieces":[{"in":0,"out":100}],"shots":[{"s0":0,"s1":100}],
        "intro":{"dur":4},"title":{"on":true,"dur":6,"headline":"Hello"},"outro":{"dur":5}})");
    const Program p = build(e, {}, {});
    EXPECT_DOUBLE_EQ(p.main0, 10);
    EXPECT_DOUBLE_EQ(p.length, 115);
    ASSERT_EQ(p.books.size(), 3u);
    EXPECT_DOUBLE_EQ(p.books[0].start, 0);
    EXPECT_DOUBLE_EQ(p.books[1].start, 4);
    EXPECT_DOUBLE_EQ(p.books[2].start, 110);
    // Instructions tile the file: books, the shot span, the outro.
    ASSERT_EQ(p.instructions.size(), 4u);
    EXPECT_DOUBLE_EQ(p.instructions[2].t0, 10);
    EXPECT_DOUBLE_EQ(p.instructions[2].t1, 110);
    EXPECT_EQ(p.instructions[3].kind, Instruction::Kind::Book);
    // Every book without its own video gets a card shown over its span with 0.4 s fades.
    // Last, over everything, the dip to black at each join ("fade" missing reads as on, 0.5 s).
    ASSERT_EQ(p.overlay->sublayers.size(), 4u); // three cards and the dip; no tile, so no corners
    EXPECT_NEAR(opacityAt(p.overlay->sublayers[1], 4.2), 0.5, 1e-6);
    EXPECT_NEAR(opacityAt(p.overlay->sublayers[1], 7), 1, 1e-9);
    const LayerPtr& dip = p.overlay->sublayers[3];
    EXPECT_EQ(dip->name, "dip");
    ASSERT_EQ(dip->sublayers.size(), 3u); // intro → title card → conversation → outro
    for (const double join : {4.0, 10.0, 110.0}) {
        double black = 0, before = 0;
        for (const LayerPtr& l : dip->sublayers) {
            black = std::max(black, opacityAt(l, join));
            before = std::max(before, opacityAt(l, join - 0.3));
        }
        EXPECT_NEAR(black, 1, 1e-9) << join;
        EXPECT_NEAR(before, 0, 1e-9) << join;
    }
    // Switched off: no dip.
    const Program off = build(edit(R"({"pieces":[{"in":0,"out":100}],"shots":[{"s0":0,"s1":100}],
        "intro":{"dur":4},"title":{"on":true,"dur":6,"headline":"Hello"},"outro":{"dur":5},"fade":{"on":false,"d":0.5}})"), {}, {});
    EXPECT_EQ(off.overlay->sublayers.size(), 3u);

    // No books, title switched off by default: the conversation starts at 0.
    const Program q = build(edit(R"({"pieces":[{"in":0,"out":10}],"shots":[{"s0":0,"s1":10}],
        "title":{"dur":6},"intro":{"on":false}})"), {}, {});
    EXPECT_DOUBLE_EQ(q.main0, 0);
    EXPECT_DOUBLE_EQ(q.length, 10);
}

TEST(ExportBuild, CornersOnlyWithRadiusAndNoPicture)
{
    struct Case { const char* look; size_t layers; };
    const Case cases[] = {{R"({"radius":0})", 0}, {"{}", 1}, {R"({"bgImage":"missing.png"})", 0}};
    for (const Case& c : cases) {
        // A tile graphic gives the span a tile without any camera.
        QJsonObject doc = J(R"({"pieces":[{"in":0,"out":10}],"shots":[{"s0":0,"s1":10}],
            "overlays":[{"id":"q","type":"image","mode":"tile","s":0,"dur":10}]})");
        QJsonArray shots = doc["shots"].toArray();
        QJsonObject s = shots[0].toObject();
        s["o"] = J(c.look);
        shots[0] = s;
        doc["shots"] = shots;
        EXPECT_EQ(build(Edit(doc, {"p0"}), {}, {}).overlay->sublayers.size(), c.layers) << c.look;
    }
}

TEST(ExportCaptions, LinesAndTheirWindows)
{
    // Pieces [0, 10] and [20, 30]; programme 0–10 and 10–20.
    const Edit e = edit(R"({"pieces":[{"in":0,"out":10},{"in":20,"out":30}],"shots":[{"s0":0,"s1":30}],
        "shots_":[], "captions":{"on":true}})");
    const QJsonObject words = J(R"({"p0":[
        {"t0":1,"t1":1.5,"w":"Hello"},{"t0":1.6,"t1":2,"w":"there."},
        {"t0":12,"t1":13,"w":"inside"},
        {"t0":15,"t1":15.5,"w":"starts"},{"t0":15.6,"t1":21,"w":"in a cut"},
        {"t0":35,"t1":36,"w":"after"}]})");
    const auto lines = wordLines(words);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].words.size(), 2u);

    Options o;
    o.captions = true;
    o.words = words;
    const Program p = build(e, {}, o);
    std::vector<LayerPtr> caps;
    for (const auto& l : p.overlay->sublayers)
        if (l->name == "caption") caps.push_back(l);
    // The line inside the cut and the one after the last piece draw nothing.
    ASSERT_EQ(caps.size(), 2u);
    struct Row { size_t line; double t, op; };
    for (const Row r : {Row{0, 0.9, 0}, Row{0, 1.2, 1}, Row{0, 2.15, 1}, Row{0, 2.25, 0},
                        Row{1, 9.9, 0}, Row{1, 10.05, 1}, Row{1, 11.1, 1}, Row{1, 11.3, 0}})
        EXPECT_NEAR(opacityAt(caps[r.line], r.t), r.op, 1e-9) << r.line << " @ " << r.t;

    o.captions = false;
    const Program off = build(e, {}, o);
    for (const auto& l : off.overlay->sublayers) EXPECT_NE(l->name, "caption");
}

TEST(ExportBuild, NameTitleWindowAndTile)
{
    const Edit e = edit(R"({"pieces":[{"in":0,"out":10}],
        "shots":[{"id":"a","s0":0,"s1":5,"lay":"split","slots":["p0","p1"]},{"id":"b","s0":5,"s1":10,"lay":"solo","slots":["p1"]}],
        "overlays":[{"id":"n1","type":"lt","pid":"p1","name":"Ben","s":1,"dur":3,"macStyle":"slide"},
                    {"id":"n2","type":"lt","pid":"p1","name":"Ben","s":6,"dur":2,"attach":false,"macStyle":"slide"}]})",
                        {"p0", "p1"});
    // Without recordings nobody has a tile: titles are on the full frame but still timed.
    const Program p = build(e, {}, {});
    std::vector<LayerPtr> g;
    for (const auto& l : p.overlay->sublayers)
        if (l->name.startsWith("graphic:")) g.push_back(l);
    ASSERT_EQ(g.size(), 2u);
    EXPECT_EQ(opacityAt(g[0], 0.9), 0);
    EXPECT_EQ(opacityAt(g[0], 2), 1);
    EXPECT_EQ(opacityAt(g[0], 4.01), 0);
}

TEST(ExportOverlay, TileGraphicFadesInAndOutWithTheTransitions)
{
    QTemporaryDir dir;
    QImage pic(64, 36, QImage::Format_RGB32);
    pic.fill(Qt::yellow);
    ASSERT_TRUE(pic.save(dir.filePath("pic.png")));
    // A tile picture from 2 to 6 splits the shot into three spans; its tile comes and goes with
    // smooth transitions of 0.5 s.
    const Edit e = edit(R"({"pieces":[{"in":0,"out":12}],"shots":[{"s0":0,"s1":12,"lay":"solo"}],
        "overlays":[{"id":"pic","type":"image","mode":"tile","path":"pic.png","s":2,"dur":4}]})");
    Options o;
    o.folder = dir.path();
    const Program p = build(e, {}, o);
    ASSERT_EQ(p.spans.size(), 3u);
    ASSERT_TRUE(p.transitions[1] && p.transitions[2]);
    LayerPtr tile;
    for (const auto& l : p.overlay->sublayers)
        if (l->name == "tile:pic") tile = l;
    ASSERT_TRUE(tile);
    struct Row { double t, op; };
    // In over [2, 2.5]; out over [6, 6.5], the layer living until its fade has ended.
    for (const Row r : {Row{1.9, 0}, Row{2.25, 0.5}, Row{4, 1}, Row{6.25, 0.5}, Row{6.6, 0}})
        EXPECT_NEAR(opacityAt(tile, r.t), r.op, 1e-6) << r.t;

    // A picture outside the folder draws nothing.
    QJsonObject doc = e.doc;
    QJsonArray ov = doc["overlays"].toArray();
    QJsonObject g = ov[0].toObject();
    g["path"] = "../pic.png";
    ov[0] = g;
    doc["overlays"] = ov;
    const Program outside = build(Edit(doc, {"p0"}), {}, o);
    for (const auto& l : outside.overlay->sublayers) EXPECT_NE(l->name, "tile:pic");
}

TEST(ExportOverlay, CornerPiecesPaintWhatTheCornerPictureDoes)
{
    // Two tile graphics give a split layout without cameras; radius 5 % (96 px, capped by the tiles).
    const Edit e = edit(R"({"pieces":[{"in":0,"out":10}],"shots":[{"s0":0,"s1":10,"o":{"radius":5,"bg":"#336699"}}],
        "overlays":[{"id":"a","type":"image","mode":"tile","s":0,"dur":10},{"id":"b","type":"image","mode":"tile","s":0,"dur":10}]})");
    const Program p = build(e, {}, {});
    ASSERT_EQ(p.layouts.size(), 1u);
    LayerPtr corners;
    for (const auto& l : p.overlay->sublayers)
        if (l->name == "corners") corners = l;
    ASSERT_TRUE(corners);
    QList<QRectF> tiles;
    for (const QRectF& r : p.layouts[0].graphics) tiles << r;
    ASSERT_EQ(tiles.size(), 2);
    const QImage want = Titles::corners(tiles, 96, Titles::color(QJsonValue("#336699"), "#0b0b0d"), QSizeF(1920, 1080))
                            .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage got = renderImage(corners, 5, QSize(1920, 1080));
    // Every fully painted wedge pixel is there, and nothing else is painted. (The picture's
    // antialiased slivers along fractional tile edges are not wedges and are left out.)
    int differ = 0, painted = 0;
    for (int y = 0; y < 1080; ++y)
        for (int x = 0; x < 1920; ++x) {
            const QRgb a = want.pixel(x, y), b = got.pixel(x, y);
            painted += qAlpha(a) == 255;
            const bool bad = (qAlpha(a) == 255 && b != a) || (qAlpha(b) > 0 && std::abs(qAlpha(a) - qAlpha(b)) > 2);
            differ += bad;
        }
    EXPECT_GT(painted, 1000);
    EXPECT_EQ(differ, 0);
}
