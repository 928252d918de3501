// What the canvas derives from its inputs, how its tiles move between layouts, and the
// arithmetic of reframing.
#include "canvas/Preview.h"
#include "canvas/Reframe.h"
#include "canvas/TileMotion.h"
#include "render/OverlayView.h"
#include "render/Renderer.h"

#include <QJsonDocument>
#include <QPainter>
#include <gtest/gtest.h>

using namespace sk;

namespace {

// Text that doesn't parse, or whose top level isn't an object, yields an empty object instead of
// an error, so a typo in a literal shows up as missing fields.
QJsonObject J(const char* text) { return QJsonDocument::fromJson(text).object(); }

// The name is set to the id, so tests need only track ids. A missing recording still has an entry
// here, which differs from having no track at all.
ShowPlayer::Track track(const QString& id, bool missing = false)
{
    ShowPlayer::Track t;
    t.id = id;
    t.name = id;
    t.missing = missing;
    return t;
}

// The id is always "sh1", which lets a test tell a shot it supplied from the one derived without
// input, whose id is empty. An omitted look is an empty object, leaving every look value to its
// default.
Shot shot(const QString& lay, const QStringList& slotList, const QJsonObject& look = {})
{
    Shot s;
    s.id = QStringLiteral("sh1");
    s.s1 = 10;
    s.lay = lay;
    s.slotIds = slotList;
    s.look = look;
    return s;
}

// List order is kept, so comparing the result with a QStringList checks the sequence as well as
// the membership.
QStringList ids(const QList<Preview::Tile>& tiles)
{
    QStringList out;
    for (const auto& t : tiles) out << t.id;
    return out;
}

QStringList ids(const QList<Overlay>& overlays)
{
    QStringList out;
    for (const auto& o : overlays) out << o.id();
    return out;
}

} // namespace

TEST(CanvasDerive, NoShotShowsEveryPersonWithATrackInAutoOverTheDefaultLook)
{
    PreviewInputs in;
    in.people = {"p0", "p1", "p2"};
    in.tracks = {track("p0"), track("p2", true)}; // p1 has no track; p2's recording is missing
    const auto d = Preview::derive(in);
    EXPECT_EQ(d.cameraIds, (QStringList{"p0", "p2"}));
    EXPECT_EQ(d.layoutId, "auto");
    EXPECT_EQ(d.shot.id, "");
    EXPECT_EQ(d.shot.lay, "auto");
    // With no shot given, the result still carries a usable one: its slots are the derived
    // cameras, so code reading d.shot needs no separate case for an absent shot.
    EXPECT_EQ(d.shot.slotIds, d.cameraIds);
    EXPECT_EQ(d.shot.bg(), "#0b0b0d");
    EXPECT_DOUBLE_EQ(d.shot.radius(), 0.8);
    EXPECT_EQ(d.transition.kind, "smooth");
    EXPECT_DOUBLE_EQ(d.transition.dur, 0.5);
    EXPECT_EQ(ids(d.cameraTiles), (QStringList{"p0", "p2"}));
    // The rectangle depends on how many tiles share the layout as well as on the tile's place: p2
    // is second of two, although it is third in people.
    EXPECT_EQ(d.cameraTiles[1].rect, Layouts::rects("auto", 2, QJsonObject{})[1]);
    // The key joins the layout id and the ordered tile ids. A change of layout, membership or
    // order therefore changes it.
    EXPECT_EQ(d.layoutKey, "auto|p0,p2");
}

TEST(CanvasDerive, HoverLayoutNeedsItsMinimumOfCamerasButMayExceedItsMaximum)
{
    struct Case {
        std::optional<QString> hover;
        bool withShot;
        const char* expected;
    };
    const Case cases[] = {
        {std::nullopt, true, "pip"},
        {QString("grid4"), true, "pip"},  // min 4, three cameras: ignored
        {QString("split"), true, "split"}, // max 2, three cameras: shown all the same
        {QString("row3"), true, "row3"},
        {QString("nonsense"), true, "pip"},
        {QString("grid4"), false, "auto"},
        {QString("row3"), false, "row3"},
    };
    // A rejected hover falls back to the shot's own layout, or to auto without a shot. That is why
    // grid4 gives "pip" in one row and "auto" in another with the same three cameras.
    for (const Case& c : cases) {
        PreviewInputs in;
        in.people = {"p0", "p1", "p2"};
        in.tracks = {track("p0"), track("p1"), track("p2")};
        if (c.withShot) in.shot = shot("pip", {"p0", "p1", "p2"});
        in.layout = c.hover;
        const auto d = Preview::derive(in);
        EXPECT_EQ(d.layoutId, c.expected) << c.hover.value_or("none").toStdString();
        EXPECT_EQ(d.gridLay, c.expected);
    }
}

TEST(CanvasDerive, GridFoldsGraphicsIntoTilesAndEachGraphicIsDrawnOnce)
{
    PreviewInputs in;
    in.people = {"p0", "p1", "p2"};
    in.tracks = {track("p0"), track("p1")};
    in.shot = shot("split", {"p0", "p2", "p1"}); // p2 has no track: no tile
    in.overlays = {
        Overlay(J(R"({"id":"q","type":"text","macKind":"quote","mode":"tile"})")),
        Overlay(J(R"({"id":"v","type":"video","mode":"tile"})")),
        Overlay(J(R"({"id":"i","type":"image","mode":"tile"})")),
        Overlay(J(R"({"id":"fv","type":"video"})")),
        Overlay(J(R"({"id":"fq","type":"text","macKind":"quote"})")),
        Overlay(J(R"({"id":"lt","type":"lt","pid":"p0"})")),
    };
    QString askedLay;
    QStringList askedIds;
    // The lambda records its arguments by reference, so the assertions below can show what derive
    // asked for. Its answer replaces both the layout and the order of the tiles.
    in.grid = [&](const QString& lay, const QStringList& cams) {
        askedLay = lay;
        askedIds = cams;
        return std::pair<QString, QStringList>{"feat", {"ov:q", "p0", "ov:gone", "p1"}};
    };
    // The four returned ids take the places of "feat" in order: ov:q 0, p0 1, ov:gone 2, p1 3.
    // They are then split into camera and graphic tiles without renumbering, so p1 keeps rects[3]
    // although it is the second camera.
    const auto d = Preview::derive(in);
    EXPECT_EQ(askedLay, "split");
    EXPECT_EQ(askedIds, (QStringList{"p0", "p1"}));
    EXPECT_EQ(ids(d.cameraTiles), (QStringList{"p0", "p1"}));
    // ov:gone matches no overlay in the input, yet it keeps its tile. Dropping it would shift p1
    // to another place.
    EXPECT_EQ(ids(d.graphicTiles), (QStringList{"ov:q", "ov:gone"}));
    const auto rects = Layouts::rects("feat", 4, in.shot->look);
    EXPECT_EQ(d.graphicTiles[0].rect, rects[0]);
    EXPECT_EQ(d.cameraTiles[0].rect, rects[1]);
    EXPECT_EQ(d.tiles.value("p1"), rects[3]);
    // Four places but two entries: this lookup holds the cameras, while graphics are found through
    // graphicTiles.
    EXPECT_EQ(d.tiles.size(), 2);
    EXPECT_EQ(d.layoutKey, "feat|ov:q,p0,ov:gone,p1");
    // Tile-mode clips stay out of the clip pass, tile-mode quotes out of the layer pass.
    EXPECT_EQ(ids(d.clipGraphics), (QStringList{"fv"}));
    // Of the tile-mode graphics only the quote q is left out; v and i remain. The free clip fv is
    // in this list as well as in clipGraphics, and the order follows in.overlays.
    EXPECT_EQ(ids(d.layerGraphics), (QStringList{"v", "i", "fv", "fq", "lt"}));
}

TEST(CanvasDerive, SurplusIdsAndRepeatedIdsGetNoTile)
{
    PreviewInputs in;
    in.people = {"p0", "p1"};
    in.tracks = {track("p0"), track("p1")};
    in.shot = shot("solo", {"p0", "p1"}); // solo has one place for two ids
    auto d = Preview::derive(in);
    EXPECT_EQ(ids(d.cameraTiles), (QStringList{"p0"}));

    in.grid = [](const QString&, const QStringList&) {
        return std::pair<QString, QStringList>{"row3", {"p1", "p0", "p1"}};
    };
    d = Preview::derive(in);
    EXPECT_EQ(ids(d.cameraTiles), (QStringList{"p1", "p0"}));
    // The repeat still counts towards the layout, so the rectangles are those for three places. p1
    // keeps its first place, 0, and is not overwritten by its second, 2.
    EXPECT_EQ(d.tiles.value("p1"), Layouts::rects("row3", 3, QJsonObject{})[0]);
}

TEST(CanvasDerive, TransitionComesFromTheShotLook)
{
    PreviewInputs in;
    in.people = {"p0"};
    in.tracks = {track("p0")};
    in.shot = shot("solo", {"p0"}, J(R"({"tr":"dip","trDur":1.5,"bg":"#ff0000","radius":3})"));
    auto d = Preview::derive(in);
    EXPECT_EQ(d.transition.kind, "dip");
    EXPECT_DOUBLE_EQ(d.transition.dur, 1.5);
    // Values of the wrong JSON type don't fail: a numeric kind becomes "smooth", and a text
    // duration becomes 0, not the 0.5 used when there is no shot.
    in.shot = shot("solo", {"p0"}, J(R"({"tr":7,"trDur":"x"})"));
    d = Preview::derive(in);
    EXPECT_EQ(d.transition.kind, "smooth");
    EXPECT_DOUBLE_EQ(d.transition.dur, 0);
}

// ---- Tile motion ----

TEST(CanvasMotion, SmoothMovesStayingTilesAndFadesTheOthers)
{
    // Time is passed to every call, so the motion can be sampled at exact instants without
    // waiting. The object keeps its state from one update to the next, so the order of the updates
    // matters.
    TileMotion m;
    const QRectF left(0, 0, 0.5, 1), right(0.5, 0, 0.5, 1), whole(0, 0, 1, 1);
    m.update("split|a,b", {{"a", left}, {"b", right}}, "smooth", 1.0, 10);
    EXPECT_EQ(m.at(10).size(), 2);
    EXPECT_FALSE(m.moving(10)); // the first layout does not animate
    EXPECT_DOUBLE_EQ(m.flash(10), 0);

    // Against the previous layout, a stays and grows from half to full width, b leaves and c
    // enters. The leaving tile comes first in the list, followed by the new layout's tiles in
    // their order.
    m.update("solo|a,c", {{"a", whole}, {"c", right}}, "smooth", 1.0, 20);
    auto mid = m.at(20.5);
    ASSERT_EQ(mid.size(), 3);
    EXPECT_EQ(mid[0].id, "b");
    EXPECT_TRUE(mid[0].leaving);
    EXPECT_NEAR(mid[0].opacity, 0.5, 1e-6); // the curve is symmetric about the middle
    EXPECT_EQ(mid[1].id, "a");
    EXPECT_NEAR(mid[1].rect.width(), 0.75, 1e-6);
    EXPECT_EQ(mid[2].id, "c");
    EXPECT_NEAR(mid[2].opacity, 0.5, 1e-6);
    // Linear motion would give 0.625 a quarter of the way through.
    EXPECT_LT(m.at(20.25)[1].rect.width(), 0.5 + 0.5 * 0.25); // slow start (ease in-out)

    const auto end = m.at(21);
    ASSERT_EQ(end.size(), 2);
    EXPECT_EQ(end[0].rect, whole);
    EXPECT_DOUBLE_EQ(end[1].opacity, 1);
    EXPECT_FALSE(m.moving(21));

    // Interrupted half-way, a new move starts from where the tile is drawn.
    m.update("split|a,b", {{"a", left}, {"b", right}}, "smooth", 1.0, 30);
    // This arrives at 30.5, before the move begun at 30 ends at 31. By then a has shrunk from 1 to
    // 0.75; starting from its target instead would make it jump to 0.5. Reading last() skips any
    // leaving tiles listed ahead of it.
    m.update("solo|a", {{"a", whole}}, "smooth", 1.0, 30.5);
    EXPECT_NEAR(m.at(30.5).last().rect.width(), 0.75, 1e-6);
}

TEST(CanvasMotion, DipFlashesOnChangesOnlyAndCutIsInstant)
{
    TileMotion m;
    const QRectF whole(0, 0, 1, 1);
    m.update("solo|a", {{"a", whole}}, "dip", 2.0, 0);
    EXPECT_DOUBLE_EQ(m.flash(0), 0); // never on first appearance

    m.update("solo|b", {{"b", whole}}, "dip", 2.0, 5);
    EXPECT_DOUBLE_EQ(m.flash(5), 1);
    EXPECT_EQ(m.at(5).size(), 1); // tiles swap at once under the flash
    // One second into a two-second dip is progress 0.5, and the flash is what remains after easing
    // that progress.
    EXPECT_NEAR(m.flash(6), 1 - TileMotion::easeOut(0.5), 1e-9);
    EXPECT_LT(m.flash(6), 0.5); // ease-out: most of the fade happens early
    EXPECT_DOUBLE_EQ(m.flash(7), 0);
    EXPECT_FALSE(m.moving(7));

    // The 2.0 passed here has no effect, because a cut ignores its duration.
    m.update("solo|a", {{"a", whole}}, "cut", 2.0, 10);
    EXPECT_DOUBLE_EQ(m.flash(10), 0);
    ASSERT_EQ(m.at(10).size(), 1);
    EXPECT_EQ(m.at(10)[0].id, "a");
    EXPECT_FALSE(m.moving(10));

    m.update("solo|b", {{"b", whole}}, "smooth", 0.0, 11); // no length: at once
    EXPECT_EQ(m.at(11).size(), 1);
}

// ---- Reframing arithmetic ----

TEST(CanvasReframe, ZoomStepsPinchesAndPercentages)
{
    auto z = [](double v) {
        Framing f;
        f.z = v;
        return f;
    };
    EXPECT_DOUBLE_EQ(Reframe::zoomOut(z(1)).z, 1);
    EXPECT_EQ(Reframe::percent(Reframe::zoomOut(z(1)).z), "100 %");
    // A step multiplies by 1.25, which would give 4.375, so the upper limit of 4 applies. Zooming
    // out stops at 1 in the same way.
    EXPECT_DOUBLE_EQ(Reframe::zoomIn(z(3.5)).z, 4);
    EXPECT_DOUBLE_EQ(Reframe::zoomIn(z(1)).z, 1.25);
    EXPECT_EQ(Reframe::percent(1.25), "125 %");
    // Steps compound: 1.25 × 1.25 = 1.5625, shown rounded.
    EXPECT_EQ(Reframe::percent(Reframe::zoomIn(Reframe::zoomIn(z(1))).z), "156 %");
    EXPECT_EQ(Reframe::percent(1.125), "113 %"); // halves away from zero
    EXPECT_DOUBLE_EQ(Reframe::pinch(z(1), 10).z, 4);
    EXPECT_DOUBLE_EQ(Reframe::pinch(z(1), 0.5).z, 1);
    EXPECT_DOUBLE_EQ(Reframe::pinch(z(2), 1.5).z, 3);
    // A zoom that is not a number steps from 1 and shows as 100 %.
    EXPECT_DOUBLE_EQ(Reframe::zoomIn(z(std::nan(""))).z, 1.25);
    EXPECT_EQ(Reframe::percent(std::nan("")), "100 %");
}

TEST(CanvasReframe, PanFollowsThePointerAcrossTheSlack)
{
    // A 200 × 100 picture at zoom 2 in a 100 × 50 tile: 50 points of slack left and right,
    // 25 up and down.
    Framing f0;
    f0.z = 2;
    const QSizeF natural(200, 100), box(100, 50);
    // The drag is divided by the slack and subtracted, so moving right lowers x. Here 100 / 50
    // would give -2, which is held at -1; a drag of 10 gives -0.2.
    EXPECT_DOUBLE_EQ(Reframe::pan(f0, natural, box, 100, 0).x, -1);
    EXPECT_DOUBLE_EQ(Reframe::pan(f0, natural, box, 10, 0).x, -0.2);
    EXPECT_DOUBLE_EQ(Reframe::pan(f0, natural, box, 0, -5).y, 0.2);
    EXPECT_DOUBLE_EQ(Reframe::pan(f0, natural, box, -500, 500).x, 1);
    EXPECT_DOUBLE_EQ(Reframe::pan(f0, natural, box, -500, 500).y, -1);

    // A square tile over a wide picture: slack only across.
    Framing plain;
    plain.x = 0.3;
    plain.y = 0.5;
    const Framing moved = Reframe::pan(plain, QSizeF(1920, 1080), QSizeF(100, 100), 20, 40);
    // Covering the tile scales the picture by 100 / 1080, to about 177.8 wide, leaving about 38.9
    // of slack on each side. Dragging 20 moves x by about 0.514, to roughly -0.214.
    EXPECT_NEAR(moved.x, 0.3 - 20 / ((1920 - 1080) * 0.5 * 100 / 1080), 1e-9);
    // The scaled height equals the tile's, so there is no vertical slack to divide by and y stays
    // as it was despite the drag of 40.
    EXPECT_DOUBLE_EQ(moved.y, 0.5);
}

// ---- The player picture ----

TEST(CanvasPlayerPicture, FillsOrFitsTheRectangle)
{
    const QRectF wide(0, 0, 200, 100);
    // Filling takes the larger ratio, 2, and centres the 200 × 200 result, so 50 is cut off above
    // and below. Fitting takes the smaller ratio, 1, and leaves 50 free on each side.
    EXPECT_EQ(PlayerLayerView(true).placed(QSizeF(100, 100), wide), QRectF(0, -50, 200, 200));
    EXPECT_EQ(PlayerLayerView(false).placed(QSizeF(100, 100), wide), QRectF(50, 0, 100, 100));

    // Filling draws only inside the rectangle; fitting leaves the sides alone.
    QImage out(200, 100, QImage::Format_RGB32);
    out.fill(Qt::black);
    QImage red(10, 10, QImage::Format_RGB32);
    red.fill(Qt::red);
    {
        // The inner block ends the painter before the pixels are read.
        QPainter p(&out);
        PlayerLayerView(false).paint(p, QRectF(0, 0, 200, 100), red);
    }
    EXPECT_EQ(out.pixel(20, 50), qRgb(0, 0, 0));
    EXPECT_EQ(out.pixel(100, 50), qRgb(255, 0, 0));
    {
        QPainter p(&out);
        // The square picture is scaled to 200 × 200 and centred on the 50-high rectangle, so it
        // spans y from -75 to 125. Without clipping, the pixel at y = 70 would turn red.
        PlayerLayerView(true).paint(p, QRectF(0, 0, 200, 50), red);
    }
    EXPECT_EQ(out.pixel(20, 20), qRgb(255, 0, 0));
    EXPECT_EQ(out.pixel(20, 70), qRgb(0, 0, 0)); // below the rectangle: untouched
}

// The canvas keeps each graphic as a picture of the area its drawing can touch; nothing drawn
// may fall outside that area (shadows, strokes and sublayers included).
TEST(CanvasPictures, RenderedRectHoldsEverythingAGraphicDraws)
{
    OverlayView view;
    OverlayView::Inputs in;
    in.overlays = {
        Overlay(J(R"({"id":"n","type":"lt","pid":"p0","name":"Ada Lovelace","role":"Host","macStyle":"glass","s":0,"dur":6})")),
        Overlay(J(R"({"id":"k","type":"lt","pid":"p0","name":"Ben Ortiz","role":"Guest","macStyle":"neon","s":0,"dur":6})")),
        Overlay(J(R"({"id":"t","type":"text","macKind":"title","text":"The Engine","s":0,"dur":6})")),
        Overlay(J(R"({"id":"q","type":"text","macKind":"quote","text":"Brass and patience.","s":0,"dur":6})")),
        Overlay(J(R"({"id":"c","type":"text","text":"A callout","s":0,"dur":6,"pos":"BR"})")),
    };
    // The two "lt" graphics name p0, so the view is given a tile for that id, here the right half
    // of the frame.
    in.tiles = {{"p0", QRectF(0.5, 0, 0.5, 1)}};
    for (double now : {0.2, 3.0}) {
        in.now = now;
        view.update(in, 960);
        ASSERT_EQ(view.root()->sublayers.size(), 5u);
        for (const LayerPtr& g : view.root()->sublayers) {
            // Each graphic gets its own image, so its pixels can't be mistaken for a neighbour's.
            QImage img(960, 540, QImage::Format_ARGB32_Premultiplied);
            // A new QImage has undefined contents. Clearing it to transparent makes non-zero alpha
            // mean that this graphic drew there.
            img.fill(0);
            {
                QPainter p(&img);
                render(*g, p, 0.5);
            }
            QRect drawn;
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x)
                    if (qAlpha(img.pixel(x, y))) drawn |= QRect(x, y, 1, 1);
            if (now == 3.0) { EXPECT_FALSE(drawn.isEmpty()) << g->name.toStdString(); }
            // The same 0.5 goes to render and renderedRect, so both results are in image pixels.
            // The two extra pixels on each side allow for rounding and soft edges.
            const QRectF area = renderedRect(*g, 0.5).adjusted(-2, -2, 2, 2);
            EXPECT_TRUE(area.contains(QRectF(drawn))) << g->name.toStdString() << " at " << now;
        }
    }
}
