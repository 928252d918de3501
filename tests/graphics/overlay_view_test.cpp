#include "render/Animated.h"
#include "render/NameTitles.h"
#include "render/OverlayView.h"
#include "render/Renderer.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace sk;

namespace {

QJsonObject J(const char* text) { return QJsonDocument::fromJson(text).object(); }

const QSizeF kFrame(1920, 1080);

OverlayView::Inputs inputs(std::initializer_list<const char*> rows, double now = 1, const char* house = "{}")
{
    OverlayView::Inputs in;
    for (const char* r : rows) in.overlays << Overlay(J(r));
    in.tiles.insert("p0", QRectF(0.5, 0.5, 0.5, 0.5));
    in.now = now;
    in.house = J(house);
    return in;
}

QImage paint(const OverlayView& v, int width)
{
    QImage img(width, width * 9 / 16, QImage::Format_ARGB32_Premultiplied);
    img.fill(0);
    QPainter p(&img);
    v.paint(p);
    return img;
}

QImage paint(const LTTitle& t, int width)
{
    return renderImage(t.root, 0, QSize(width, width * 9 / 16), width / 1920.0);
}

} // namespace

TEST(OverlayView, BuildsOneLayerPerDrawnGraphic)
{
    struct Case {
        const char* row;
        int layers;
        int animated;
    };
    const Case cases[] = {
        {R"({"id":"a","type":"lt","name":"Ada","macStyle":"pop"})", 1, 1},
        {R"({"id":"a","type":"text","macKind":"title","text":"Big"})", 1, 1},
        {R"({"id":"a","type":"text","macKind":"quote","text":"Said"})", 1, 1},
        {R"({"id":"a","type":"video","path":"b.mp4"})", 0, 0},
        {R"({"id":"a","type":"text","text":"Callout"})", 1, 0},
        {R"({"id":"a","type":"image","path":"x.png","mode":"tile"})", 0, 0},
        // a style name that names nothing: the plain static box, never posed
        {R"({"id":"a","type":"lt","name":"Ada","macStyle":"fancy"})", 1, 0},
    };
    for (const Case& c : cases) {
        OverlayView v;
        EXPECT_TRUE(v.update(inputs({c.row}), 960)) << c.row;
        EXPECT_EQ(int(v.root()->sublayers.size()), c.layers) << c.row;
        EXPECT_EQ(v.animatedCount(), c.animated) << c.row;
    }

    // the house's style serves a row without its own, but not one whose own names nothing
    OverlayView v;
    v.update(inputs({R"({"type":"lt","name":"Ada"})"}, 1, R"({"macStyle":"neon"})"), 960);
    EXPECT_EQ(v.animatedCount(), 1);
    v.update(inputs({R"({"type":"lt","name":"Ada","macStyle":"Neon"})"}, 1, R"({"macStyle":"neon"})"), 960);
    EXPECT_EQ(v.animatedCount(), 0);

    // graphics that yield nothing leave the others in order
    v.update(inputs({R"({"id":"1","type":"text","text":"one"})", R"({"id":"v","type":"video"})",
                     R"({"id":"2","type":"text","macKind":"title","text":"two"})"}),
             960);
    ASSERT_EQ(v.root()->sublayers.size(), 2u);
    EXPECT_EQ(v.animatedCount(), 1);
}

TEST(OverlayView, NameTitleSitsInItsPersonsTileUnlessDetached)
{
    // p0's tile is the bottom-right quarter: (960, 540) to (1920, 1080) in the frame
    struct Case {
        const char* row;
        bool inTile;
    };
    const Case cases[] = {
        {R"({"type":"lt","name":"Ada","pid":"p0","macStyle":"slide"})", true},
        {R"({"type":"lt","name":"Ada","pid":"p0","macStyle":"slide","attach":"no"})", true}, // only false detaches
        {R"({"type":"lt","name":"Ada","pid":"p0","macStyle":"slide","attach":false})", false},
        {R"({"type":"lt","name":"Ada","pid":"p7","macStyle":"slide"})", false}, // no camera tile
        {R"({"type":"lt","name":"Ada","macStyle":"slide"})", false},
        {R"({"type":"lt","name":"Ada","pid":"p0"})", true},                   // static box, same rule
        {R"({"type":"lt","name":"Ada","pid":"p0","attach":false})", false},
    };
    for (const Case& c : cases) {
        OverlayView v;
        v.update(inputs({c.row}, 2), 1920);
        ASSERT_EQ(v.root()->sublayers.size(), 1u) << c.row;
        const QRectF f = v.root()->sublayers[0]->frame();
        EXPECT_EQ(f.left() >= 960 && f.top() >= 540, c.inTile) << c.row << " at " << f.x() << "," << f.y();
    }
}

TEST(OverlayView, RebuildsOnlyWhenTheContentKeyChanges)
{
    const char* row = R"({"id":"n1","type":"lt","name":"Ada","role":"Host","pid":"p0","macStyle":"slide","s":10})";
    OverlayView v;
    auto in = inputs({row}, 10.05);
    EXPECT_TRUE(v.update(in, 960));
    const LayerPtr built = v.root()->sublayers.at(0);
    const QString key = v.key();
    const QImage early = paint(v, 960);

    // a later moment only poses the same layers
    in.now = 11.5;
    EXPECT_FALSE(v.update(in, 960));
    EXPECT_EQ(v.root()->sublayers.at(0), built);
    EXPECT_EQ(v.key(), key);
    const QImage later = paint(v, 960);
    EXPECT_FALSE(early == later);
    EXPECT_FALSE(v.update(in, 960));
    EXPECT_TRUE(paint(v, 960) == later);

    // the width, the tiles, the house and any graphic are part of the key
    EXPECT_TRUE(v.update(in, 480));
    EXPECT_NE(v.root()->sublayers.at(0), built);
    EXPECT_FALSE(v.update(in, 480));
    auto moved = in;
    moved.tiles["p0"] = QRectF(0, 0, 0.5, 0.5);
    EXPECT_TRUE(v.update(moved, 480));
    auto housed = moved;
    housed.house = J(R"({"accent":"#ff0000"})");
    EXPECT_TRUE(v.update(housed, 480));
    auto renamed = housed;
    renamed.overlays[0].j["name"] = "Grace";
    EXPECT_TRUE(v.update(renamed, 480));
    EXPECT_FALSE(v.update(renamed, 480));
    renamed.overlays.clear();
    EXPECT_TRUE(v.update(renamed, 480));
    EXPECT_TRUE(v.root()->sublayers.empty());
    EXPECT_EQ(v.animatedCount(), 0);
}

TEST(OverlayView, PosesOverTheStoredLength)
{
    // what the view shows equals the builder's title posed at (now − s) over the expected length;
    // the wrong length must look different, or the case proves nothing
    struct Case {
        const char* row;
        double now;
        double lt, length;            // the right pose
        double wrongLt, wrongLength;  // a plausible wrong one
    };
    const char* const big = R"("type":"text","macKind":"title","text":"Headline","sub":"Below")";
    const QString rows[] = {
        QString("{%1,\"s\":3}").arg(big),                 // dur missing: 5 s
        QString("{%1,\"s\":3,\"dur\":0.1}").arg(big),     // at least 0.2 s
        QString("{%1,\"s\":3,\"dur\":\"9\"}").arg(big),   // not a number: 0, so 0.2 s
        QString("{%1,\"s\":3,\"dur\":true}").arg(big),    // a Boolean is not a number either
        QString("{%1,\"s\":true,\"dur\":2}").arg(big),    // nor for the start: 0
    };
    const Case cases[] = {
        {nullptr, 7.8, 4.8, 5, 4.8, 0.2},
        {nullptr, 3.15, 0.15, 0.2, 0.15, 0.1},
        {nullptr, 3.15, 0.15, 0.2, 0.15, 9},
        {nullptr, 3.15, 0.15, 0.2, 0.15, 1},
        {nullptr, 1.2, 1.2, 2, 0.2, 2},
    };
    for (int i = 0; i < 5; ++i) {
        const Case& c = cases[i];
        const QByteArray row = rows[i].toUtf8();
        const Overlay o(J(row.constData()));
        ASSERT_FALSE(o.j.isEmpty()) << row.constData();
        OverlayView v;
        v.update(inputs({row.constData()}, c.now), 480);
        const LTTitle want = sk::Animated::bigTitle(o, kFrame, {});
        want.apply(c.wrongLt, c.wrongLength);
        const QImage wrong = paint(want, 480);
        want.apply(c.lt, c.length);
        const QImage expected = paint(want, 480);
        ASSERT_FALSE(wrong == expected) << "the wrong pose looks the same: " << row.constData();
        EXPECT_TRUE(paint(v, 480) == expected) << row.constData();
    }
}
