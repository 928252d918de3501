#include "render/Renderer.h"

#include <gtest/gtest.h>
#include <thread>

#include "render_support.h"

using namespace sk;
using sk::test::pixel;

namespace {

LayerPtr box(const QRectF& frame, QColor c)
{
    auto l = Layer::make(frame);
    l->background = c;
    return l;
}

LayerPtr canvas(double w = 100, double h = 100) { return Layer::make(QRectF(0, 0, w, h)); }

} // namespace

TEST(Render, GeometryAtAnyScale)
{
    auto root = canvas();
    root->add(box(QRectF(10, 10, 20, 20), Qt::red));
    auto scaled = box(QRectF(60, 60, 20, 20), Qt::blue);
    scaled->transform = Transform::scale(2, 2); // about its centre (70, 70): covers 50…90
    root->add(scaled);

    const QImage img = renderImage(root, 0, QSize(200, 200), 2);
    EXPECT_EQ(pixel(img, 30, 30), QColor(Qt::red));
    EXPECT_EQ(pixel(img, 15, 15).alpha(), 0);
    EXPECT_EQ(pixel(img, 105, 105), QColor(Qt::blue)); // 52.5 points: inside only when scaled
    EXPECT_EQ(pixel(img, 175, 175), QColor(Qt::blue));
    EXPECT_EQ(pixel(img, 185, 185).alpha(), 0);

    // a host that fits 1920-wide content into its own width scales its sublayers from its corner
    auto host = Layer::make();
    host->anchor = QPointF(0, 0);
    host->setFrame(QRectF(0, 0, 100, 100));
    host->sublayerTransform = Transform::scale(0.05, 0.05);
    host->add(box(QRectF(960, 960, 400, 400), Qt::green)); // 48…68 once scaled
    const QImage hosted = renderImage(host, 0, QSize(100, 100));
    EXPECT_EQ(pixel(hosted, 58, 58), QColor(Qt::green));
    EXPECT_EQ(pixel(hosted, 45, 58).alpha(), 0);
    EXPECT_EQ(pixel(hosted, 70, 58).alpha(), 0);
}

TEST(Render, OpacityAppliesToTheGroupNotEachLayer)
{
    auto root = canvas();
    auto group = box(QRectF(0, 0, 100, 100), QColor(255, 0, 0));
    group->add(box(QRectF(0, 0, 50, 100), QColor(0, 0, 255)));
    group->opacity = 0.5;
    root->add(group);
    auto hidden = box(QRectF(0, 0, 100, 100), Qt::green);
    hidden->hidden = true;
    root->add(hidden);

    const QImage img = renderImage(root, 0, QSize(100, 100));
    const QColor left = pixel(img, 25, 50), right = pixel(img, 75, 50);
    EXPECT_NEAR(left.alpha(), 128, 2);
    EXPECT_GT(left.blue(), 250); // the blue child over red, then faded as one
    EXPECT_LT(left.red(), 5);
    EXPECT_NEAR(right.alpha(), 128, 2);
    EXPECT_GT(right.red(), 250);
}

TEST(Render, MasksClipAndRoundCorners)
{
    auto root = canvas();
    // a layer mask: only where the mask is opaque (left half)
    auto a = box(QRectF(0, 0, 100, 50), Qt::red);
    a->mask = box(QRectF(0, 0, 50, 50), Qt::white);
    root->add(a);
    // an even-odd path mask with a hole in the middle
    auto b = box(QRectF(0, 50, 100, 50), Qt::blue);
    auto shape = Layer::make(QRectF(0, 0, 100, 50));
    shape->shape = Shape{};
    shape->shape->path.addRect(0, 0, 100, 50);
    shape->shape->path.addRect(40, 15, 20, 20);
    shape->shape->fillRule = FillRule::EvenOdd;
    b->mask = shape;
    root->add(b);

    QImage img = renderImage(root, 0, QSize(100, 100));
    EXPECT_EQ(pixel(img, 20, 25), QColor(Qt::red));
    EXPECT_EQ(pixel(img, 80, 25).alpha(), 0);
    EXPECT_EQ(pixel(img, 20, 75), QColor(Qt::blue));
    EXPECT_EQ(pixel(img, 50, 75).alpha(), 0);

    // masks-to-bounds with rounded corners cuts a child off at the rounded edge
    auto clipRoot = canvas();
    auto clip = box(QRectF(10, 10, 80, 80), QColor(0, 0, 0, 0));
    clip->masksToBounds = true;
    clip->cornerRadius = 30;
    clip->add(box(QRectF(-50, -50, 300, 300), Qt::green));
    clipRoot->add(clip);
    img = renderImage(clipRoot, 0, QSize(100, 100));
    EXPECT_EQ(pixel(img, 50, 50), QColor(Qt::green));
    EXPECT_EQ(pixel(img, 12, 12).alpha(), 0); // outside the rounded corner
    EXPECT_EQ(pixel(img, 5, 50).alpha(), 0);  // outside the bounds
}

TEST(Render, ImageGravity)
{
    QImage pic(200, 100, QImage::Format_ARGB32_Premultiplied); // 2:1, red left half, blue right half
    pic.fill(Qt::red);
    for (int y = 0; y < 100; ++y)
        for (int x = 100; x < 200; ++x) pic.setPixel(x, y, qRgb(0, 0, 255));
    struct Case {
        Gravity g;
        QPoint probe;
        QColor want;
    };
    const Case cases[] = {
        {Gravity::ResizeAspect, {50, 10}, QColor(0, 0, 0, 0)},  // letterboxed: nothing above
        {Gravity::ResizeAspect, {10, 50}, QColor(Qt::red)},
        {Gravity::ResizeAspectFill, {10, 50}, QColor(Qt::red)}, // cropped, still red at the left
        {Gravity::ResizeAspectFill, {40, 10}, QColor(Qt::red)}, // fills the height
        {Gravity::Resize, {90, 10}, QColor(Qt::blue)},
    };
    for (const Case& c : cases) {
        auto root = canvas();
        auto l = Layer::make(QRectF(0, 0, 100, 100));
        l->contents = pic;
        l->gravity = c.g;
        l->masksToBounds = true;
        root->add(l);
        const QImage img = renderImage(root, 0, QSize(100, 100));
        const QColor got = pixel(img, c.probe.x(), c.probe.y());
        if (c.want.alpha() == 0) {
            EXPECT_EQ(got.alpha(), 0) << int(c.g);
        } else {
            EXPECT_EQ(got, c.want) << int(c.g);
        }
    }
}

TEST(Render, ShadowFallsOutsideTheLayer)
{
    auto root = canvas();
    auto l = box(QRectF(30, 30, 40, 40), Qt::white);
    l->shadowOpacity = 1;
    l->shadowRadius = 6;
    l->shadowOffset = QPointF(0, 10);
    root->add(l);
    const QImage img = renderImage(root, 0, QSize(100, 100));
    EXPECT_EQ(pixel(img, 50, 50), QColor(Qt::white));
    EXPECT_GT(pixel(img, 50, 75).alpha(), 100); // below the box, where the shadow falls
    EXPECT_LT(pixel(img, 50, 24).alpha(), 40);  // above it only the blur's edge
    EXPECT_EQ(pixel(img, 50, 75).red(), 0);
}

TEST(Render, GradientBorderAndStrokeEnd)
{
    auto root = canvas();
    auto g = Layer::make(QRectF(0, 0, 100, 40));
    g->gradient = Gradient{{Qt::black, Qt::white}, {}, {0, 0.5}, {1, 0.5}};
    root->add(g);
    auto line = Layer::make(QRectF(0, 50, 100, 20));
    line->shape = Shape{};
    line->shape->path.moveTo(0, 10);
    line->shape->path.lineTo(100, 10);
    line->shape->fill = QColor();
    line->shape->stroke = Qt::red;
    line->shape->lineWidth = 6;
    line->shape->strokeEnd = 0.5;
    root->add(line);
    auto ring = box(QRectF(0, 80, 100, 20), QColor());
    ring->borderColor = Qt::blue;
    ring->borderWidth = 4;
    root->add(ring);

    const QImage img = renderImage(root, 0, QSize(100, 100));
    EXPECT_LT(pixel(img, 5, 20).red(), 30);
    EXPECT_GT(pixel(img, 95, 20).red(), 225);
    EXPECT_EQ(pixel(img, 25, 60), QColor(Qt::red));
    EXPECT_EQ(pixel(img, 75, 60).alpha(), 0);
    EXPECT_EQ(pixel(img, 50, 81), QColor(Qt::blue)); // the border lies inside the bounds
    EXPECT_EQ(pixel(img, 50, 90).alpha(), 0);
}

TEST(Render, TextWrapsTruncatesAndStaysInItsBounds)
{
    QFont f("Inter");
    f.setPointSizeF(20);
    auto root = canvas(200, 100);
    auto t = Layer::make(QRectF(0, 0, 120, 60));
    t->text = TextContent{"wrapping words go onto more lines", f, Qt::black, TextAlign::Left, true};
    root->add(t);
    const QImage img = renderImage(root, 0, QSize(200, 100));
    auto inked = [&](QRect r) {
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (pixel(img, x, y).alpha() > 0) return true;
        return false;
    };
    EXPECT_TRUE(inked(QRect(0, 0, 120, 24)));
    EXPECT_TRUE(inked(QRect(0, 26, 120, 24))); // a second line
    EXPECT_FALSE(inked(QRect(121, 0, 79, 100)));
    EXPECT_FALSE(inked(QRect(0, 61, 200, 39))); // cut off at the bounds

    // one unwrapped line truncated at the end is no wider than the layer
    const QString longLine = "a line much longer than its layer is wide";
    TextContent tc{longLine, f, Qt::black, TextAlign::Left, false, Truncation::End};
    EXPECT_GT(textWidth(longLine, f), 120);
    auto root2 = canvas(200, 100);
    auto t2 = Layer::make(QRectF(0, 0, 120, 40));
    t2->text = tc;
    root2->add(t2);
    const QImage img2 = renderImage(root2, 0, QSize(200, 100));
    int right = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 200; ++x)
            if (pixel(img2, x, y).alpha() > 0) right = std::max(right, x);
    EXPECT_GT(right, 90);
    EXPECT_LE(right, 120);
}

TEST(Render, TextWidthsScaleWithTheDrawing)
{
    // measured widths follow the size linearly, so later layers placed after a text line stay
    // in step with it at every scale
    QFont f("Inter");
    f.setPointSizeF(40);
    const double w40 = textWidth("Ada Lovelace", f);
    f.setPointSizeF(20);
    EXPECT_NEAR(textWidth("Ada Lovelace", f) * 2, w40, 0.5);
    EXPECT_GT(w40, 150);
}

TEST(Render, HugeLayersAndNonFiniteValuesAreBounded)
{
    auto root = canvas();
    auto huge = box(QRectF(-1e9, -1e9, 2e9, 2e9), Qt::red);
    huge->shadowOpacity = 1;
    huge->shadowRadius = 1e7;
    huge->opacity = 0.5;
    huge->add(box(QRectF(0, 0, 1e9, 1e9), Qt::blue));
    root->add(huge);
    auto nan = box(QRectF(0, 0, 10, 10), Qt::green);
    nan->opacity = std::nan("");
    root->add(nan);
    QFont f("Inter");
    f.setPointSizeF(1e12);
    auto text = Layer::make(QRectF(0, 0, 100, 100));
    text->text = TextContent{QString(100000, 'x'), f};
    root->add(text);
    const QImage img = renderImage(root, 0, QSize(100, 100));
    EXPECT_GT(pixel(img, 50, 50).alpha(), 0);
}

TEST(Render, GoldenCompositeTree)
{
    auto root = canvas(160, 90);
    root->background = QColor("#17142a");
    auto card = box(QRectF(12, 12, 100, 50), QColor(255, 255, 255, 240));
    card->cornerRadius = 10;
    card->shadowOpacity = 0.5;
    card->shadowRadius = 8;
    card->shadowOffset = QPointF(0, 4);
    auto bar = box(QRectF(0, 0, 6, 50), QColor("#8652ff"));
    card->add(bar);
    QFont f("Inter");
    f.setPointSizeF(14);
    f.setWeight(QFont::Bold);
    auto t = Layer::make(QRectF(16, 6, 90, 30));
    t->text = TextContent{"Ada", f, QColor(20, 20, 20)};
    card->add(t);
    root->add(card);
    auto ring = Layer::make(QRectF(120, 40, 30, 30));
    ring->shape = Shape{};
    ring->shape->path.addEllipse(QRectF(3, 3, 24, 24));
    ring->shape->fill = QColor();
    ring->shape->stroke = QColor("#ffcc00");
    ring->shape->lineWidth = 4;
    ring->shape->strokeEnd = 0.75;
    root->add(ring);
    EXPECT_TRUE(sk::test::matchesGolden(renderImage(root, 0, QSize(320, 180), 2), "composite"));
}

TEST(Render, SeparateTreesRenderOnWorkerThreads)
{
    // Each thread builds and renders its own tree; the pictures equal those drawn on one thread.
    auto makeTree = [](int i) {
        auto root = canvas(200, 100);
        auto card = box(QRectF(10 + i, 10, 150, 60), QColor::fromHsv(i * 40, 200, 200));
        card->cornerRadius = 12;
        card->shadowOpacity = 0.6;
        card->shadowRadius = 6;
        card->opacity = 0.8;
        QFont f("Inter");
        f.setPointSizeF(18);
        auto t = Layer::make(QRectF(12, 8, 130, 40));
        t->text = TextContent{QString("Tree %1").arg(i), f, Qt::white};
        card->add(t);
        card->addAnimation(Animation::basic("position.x", 60.0, 120.0, 0, 1));
        root->add(card);
        return root;
    };
    constexpr int n = 6;
    QImage serial[n], parallel[n];
    for (int i = 0; i < n; ++i) serial[i] = renderImage(makeTree(i), 0.5, QSize(400, 200), 2);
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i)
        threads.emplace_back([&, i] {
            for (int k = 0; k < 5; ++k) parallel[i] = renderImage(makeTree(i), 0.5, QSize(400, 200), 2);
        });
    for (auto& th : threads) th.join();
    for (int i = 0; i < n; ++i) EXPECT_EQ(serial[i], parallel[i]) << i;
}
