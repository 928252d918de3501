#include "render/OverlayLayers.h"
#include "render/Renderer.h"

#include <QDir>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "render_support.h"

using namespace sk;

namespace {

QJsonObject J(const char* text) { return QJsonDocument::fromJson(text).object(); }

const QSizeF kFrame(1920, 1080);

LayerPtr make(const char* row, std::optional<QRectF> tile = {}, std::optional<QString> folder = {})
{
    return OverlayLayers::layer(Overlay(J(row)), kFrame, tile, folder);
}

// A session folder with a 400 × 200 picture (left half orange, right half teal) in media/images.
struct Folder {
    QTemporaryDir dir;
    Folder()
    {
        QDir(dir.path()).mkpath("media/images");
        QImage img(400, 200, QImage::Format_RGB32);
        img.fill(QColor("#f97316"));
        for (int y = 0; y < 200; ++y)
            for (int x = 200; x < 400; ++x) img.setPixel(x, y, qRgb(20, 184, 166));
        img.save(dir.path() + "/media/images/pic.png");
        QFile bad(dir.path() + "/media/images/broken.png");
        bad.open(QIODevice::WriteOnly);
        bad.write("not a picture");
    }
    QString path() const { return dir.path(); }
};

// Renders a graphic over a grey frame at a quarter of its size.
QImage frameShot(const LayerPtr& l)
{
    QImage img(480, 270, QImage::Format_ARGB32_Premultiplied);
    img.fill(QColor("#30343a"));
    QPainter p(&img);
    render(*pose(l, 0), p, 0.25);
    return img;
}

} // namespace

TEST(OverlayLayers, PlainNameBox)
{
    const LayerPtr box = make(R"({"type":"lt","name":"Ada","role":"Host"})");
    ASSERT_TRUE(box);
    const QRectF f = box->frame();
    EXPECT_NEAR(f.height(), 104, 1e-9);
    EXPECT_NEAR(f.x(), 76.8, 1e-9);
    EXPECT_NEAR(f.bottom(), 1080 - 76.8, 1e-9);
    EXPECT_EQ(box->background.rgba(), QColor::fromRgbF(1, 1, 1, 0.94f).rgba());
    ASSERT_EQ(box->sublayers.size(), 3u);
    EXPECT_EQ(box->sublayers[0]->background.rgb(), QColor("#8652ff").rgb());
    EXPECT_EQ(box->sublayers[0]->frame(), QRectF(0, 0, 8, 104));

    const LayerPtr dark = make(R"({"type":"lt","name":"Ada","role":"Host","box":"dark"})");
    EXPECT_EQ(dark->background.rgba(), QColor::fromRgbF(0.05f, 0.05f, 0.05f, 0.85f).rgba());
    EXPECT_EQ(dark->sublayers[1]->text->color, QColor(Qt::white));

    const LayerPtr red = make(R"({"type":"lt","name":"Ada","role":"Host","ink":"#ff0000","accent":7})");
    EXPECT_EQ(red->sublayers[1]->text->color.rgb(), QColor(Qt::red).rgb());
    EXPECT_EQ(red->sublayers[2]->text->color.rgb(), QColor(Qt::red).rgb());
    EXPECT_NEAR(red->sublayers[2]->text->color.alphaF(), 0.72, 0.005);
    EXPECT_EQ(red->sublayers[0]->background.rgb(), QColor("#8652ff").rgb());

    const LayerPtr half = make(R"({"type":"lt","name":"Ada","scale":0.5})");
    EXPECT_NEAR(half->bounds.height(), 52, 1e-9);
    EXPECT_NEAR(half->sublayers[1]->text->font.pointSizeF(), 20, 1e-9);
    EXPECT_NEAR(half->sublayers[0]->bounds.width(), 4, 1e-9);

    const LayerPtr tiled = make(R"({"type":"lt","name":"Ada"})", QRectF(480, 0, 960, 540));
    EXPECT_NEAR(tiled->frame().x(), 480 + 0.04 * 960, 1e-9);
    EXPECT_NEAR(tiled->frame().bottom(), 540 - 0.04 * 960, 1e-6);
}

TEST(OverlayLayers, Callout)
{
    const LayerPtr wide = make(R"({"type":"text","text":"A callout with a great many words that cannot fit in one line of the frame, however wide the frame is made"})");
    ASSERT_TRUE(wide);
    EXPECT_NEAR(wide->bounds.width(), 1536, 1e-9);
    EXPECT_NEAR(wide->frame().x(), 76.8, 1e-9); // top left by default
    EXPECT_NEAR(wide->frame().y(), 76.8, 1e-9);
    EXPECT_NEAR(wide->borderWidth, 3, 1e-9);
    EXPECT_EQ(wide->borderColor.rgb(), QColor("#8652ff").rgb());
    EXPECT_TRUE(wide->sublayers[0]->text->wrapped);

    const LayerPtr light = make(R"({"type":"text","text":"New chapter","look":"bright"})");
    EXPECT_EQ(light->background.rgba(), QColor::fromRgbF(1, 1, 1, 0.94f).rgba());
    EXPECT_EQ(light->sublayers[0]->text->color.rgb(), QColor::fromRgbF(0.08f, 0.08f, 0.08f).rgb());
    // a title or quote row is still a text graphic here: the callers choose their builders
    EXPECT_TRUE(make(R"({"type":"text","macKind":"quote"})"));
}

TEST(OverlayLayers, FloatingPicture)
{
    Folder folder;
    const LayerPtr pic = make(R"({"type":"image","path":"media/images/pic.png"})", {}, folder.path());
    ASSERT_TRUE(pic);
    const QRectF f = pic->frame();
    EXPECT_NEAR(f.width(), 537.6, 1e-9);
    EXPECT_NEAR(f.right(), 1920 - 76.8, 1e-9);
    EXPECT_NEAR(f.y(), 76.8, 1e-9);
    EXPECT_EQ(pic->cornerRadius, 12);
    EXPECT_EQ(pic->gravity, Gravity::ResizeAspectFill);
    EXPECT_TRUE(pic->masksToBounds);
    EXPECT_TRUE(pic->sublayers.empty());

    const LayerPtr fit = make(R"({"type":"image","path":"media/images/pic.png","fit":"contain","radius":"x","opacity":0.5})",
                              {}, folder.path());
    EXPECT_EQ(fit->gravity, Gravity::ResizeAspect);
    EXPECT_EQ(fit->cornerRadius, 0);
    EXPECT_EQ(fit->opacity, 0.5);

    struct Case {
        const char* row;
        bool withFolder;
    };
    const Case none[] = {
        {R"({"type":"image","path":"media/images/pic.png","mode":"tile"})", true},
        {R"({"type":"image","path":"media/images/pic.png"})", false},
        {R"({"type":"image"})", true},
        {R"({"type":"image","path":"media/images/missing.png"})", true},
        {R"({"type":"image","path":"media/images/broken.png"})", true},
        {R"({"type":"image","path":"../../etc/passwd"})", true},
        {R"({"type":"image","path":"/etc/hostname"})", true},
        {R"({"type":"video","path":"media/images/pic.png"})", true},
        {R"({"type":"quiz"})", true},
    };
    for (const Case& c : none)
        EXPECT_FALSE(make(c.row, {}, c.withFolder ? std::optional<QString>(folder.path()) : std::nullopt)) << c.row;
}

TEST(OverlayLayers, HugeSizesStayBounded)
{
    Folder folder;
    const LayerPtr pic =
        make(R"({"type":"image","path":"media/images/pic.png","size":1e12,"ar":"1/1e-9"})", {}, folder.path());
    ASSERT_TRUE(pic);
    EXPECT_LE(pic->bounds.width(), 4 * 1920.0);
    EXPECT_LE(pic->bounds.height(), 4 * 1080.0);
    const LayerPtr big = make(R"({"type":"lt","name":"Ada","scale":1e9})");
    EXPECT_LE(big->bounds.height(), 1040);
    frameShot(pic);
    frameShot(big);
}

TEST(OverlayLayersGolden, NameBoxCalloutAndPicture)
{
    Folder folder;
    EXPECT_TRUE(sk::test::matchesGolden(frameShot(make(R"({"type":"lt","name":"Ada Lovelace","role":"Host"})")),
                                        "overlay-namebox"));
    EXPECT_TRUE(sk::test::matchesGolden(
        frameShot(make(R"({"type":"text","text":"New chapter","accent":"#22c55e","pos":"TC"})")), "overlay-callout"));
    EXPECT_TRUE(sk::test::matchesGolden(
        frameShot(make(R"({"type":"image","path":"media/images/pic.png","ar":"1/1","size":20})", {}, folder.path())),
        "overlay-picture"));
}
