/*
 * Checks how GraphicBoxes decides what an overlay row shows, how it paints that into a box and
 * when it reuses what it built. Rows are written as JSON and turned into an Overlay, while a
 * Context carries the session folder that media paths are resolved against. The picture tests go
 * through paintBox, which calls update before paint on a magenta ground, and then read single
 * pixels back. The quote tests look at the CaptionHost kept for a row's id, where an unchanged
 * layer pointer means that nothing was rebuilt.
 */
#include "render/Animated.h"
#include "render/GraphicBox.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

#include "fixtures.h"

using namespace sk;

namespace {

// Text that does not parse gives an empty object, so a typing error in a row shows up as an
// overlay without a type.
QJsonObject J(const char* text) { return QJsonDocument::fromJson(text).object(); }

// A temporary session folder with a file beside it, outside the folder.
struct Folder {
    QTemporaryDir root;
    // Declared after `root` because its initialiser reads the path of `root`. The session is a
    // subfolder so that "../" leads to a real place outside it, and everything is deleted along
    // with the Folder.
    QString session = root.path() + "/session";
    Folder() { QDir().mkpath(session); }
    QString in(const QString& name) const { return session + "/" + name; }
};

// 200 × 100: a green band (x < 40), then red to the middle, blue on the right.
QImage bands()
{
    // The format starts with undefined pixels; the three bands, 40 + 60 + 100 wide, cover all 200
    // columns. Their differing widths let a colour tell which part of the picture landed at a
    // pixel.
    QImage img(200, 100, QImage::Format_RGB32);
    QPainter p(&img);
    p.fillRect(0, 0, 40, 100, Qt::green);
    p.fillRect(40, 0, 60, 100, Qt::red);
    p.fillRect(100, 0, 100, 100, Qt::blue);
    return img;
}

QColor at(const QImage& img, int x, int y) { return img.pixelColor(x, y); }

// The tolerance is per channel and includes alpha; the default leaves room for blending when a
// picture is scaled.
bool near(const QColor& a, const QColor& b, int tol = 24)
{
    return std::abs(a.red() - b.red()) <= tol && std::abs(a.green() - b.green()) <= tol
        && std::abs(a.blue() - b.blue()) <= tol && std::abs(a.alpha() - b.alpha()) <= tol;
}

// Paints one box into a magenta picture of `size`.
QImage paintBox(GraphicBoxes& boxes, const Overlay& o, const QRectF& box, const GraphicBoxes::Context& ctx,
                QSize size = {140, 140})
{
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::magenta);
    QPainter p(&img);
    // update() gets just the size of the box and paint() its place as well. Both have to be given
    // the same canvas width, here 960.
    boxes.update(o, box.size(), 960, ctx);
    boxes.paint(p, o, box, 960, ctx);
    return img;
}

} // namespace

TEST(GraphicBoxes, ContentFollowsTheMediaItCanReach)
{
    Folder f;
    ASSERT_TRUE(bands().save(f.in("pic.png")));
    ASSERT_TRUE(bands().save(f.root.path() + "/outside.png"));
    sk::test::writeFile(f.in("broken.png"), "not a picture at all");

    using C = GraphicBoxes::Content;
    struct Case {
        const char* row;
        bool folder;
        C want;
    };
    const Case cases[] = {
        {R"({"type":"image","path":"pic.png"})", true, C::Picture},
        {R"({"type":"image","path":"pic.png"})", false, C::Placeholder},
        {R"({"type":"image","path":"broken.png"})", true, C::Placeholder},
        {R"({"type":"image","path":"missing.png"})", true, C::Placeholder},
        {R"({"type":"image","path":"../outside.png"})", true, C::Placeholder},
        {R"({"type":"image","path":5})", true, C::Placeholder},
        {R"({"type":"image"})", true, C::Placeholder},
        {R"({"type":"video","path":"gone.mp4"})", true, C::Clip},  // a player that shows nothing
        {R"({"type":"video","path":"../gone.mp4"})", true, C::Placeholder},
        {R"({"type":"video"})", true, C::Placeholder},
        {R"({"type":"text","macKind":"quote","mode":"tile","text":"Hi"})", false, C::Quote},
    };
    // One object serves all the rows, which carry no id, so the answer for one row must not leak
    // into the next: the first two differ in nothing but the folder.
    GraphicBoxes boxes;
    for (const Case& c : cases) {
        GraphicBoxes::Context ctx;
        if (c.folder) ctx.folder = f.session;
        EXPECT_EQ(boxes.contentOf(Overlay(J(c.row)), ctx), c.want) << c.row;
    }

    // an absolute path, even to a file inside the folder, and an escape both give no media path
    Overlay abs(J("{}"));
    // Set in code because the temporary path is known only at run time.
    abs.j["path"] = f.in("pic.png");
    EXPECT_EQ(GraphicBoxes::mediaPath(abs, f.session), std::nullopt);
    // This path steps into "a" and then out twice, ending at outside.png beside the session. That
    // file exists in this test, so the refusal comes from the escape and not from a missing file.
    EXPECT_EQ(GraphicBoxes::mediaPath(Overlay(J(R"({"path":"a/../../outside.png"})")), f.session), std::nullopt);
    // The expected path is built from the canonical folder, since a temporary directory may itself
    // be reached through a symbolic link.
    EXPECT_EQ(GraphicBoxes::mediaPath(Overlay(J(R"({"path":"pic.png"})")), f.session),
              QDir(f.session).canonicalPath() + "/pic.png");
}

TEST(GraphicBoxes, PictureFillsOrFitsItsBox)
{
    Folder f;
    ASSERT_TRUE(bands().save(f.in("pic.png")));
    GraphicBoxes::Context ctx;
    ctx.folder = f.session;
    GraphicBoxes boxes;
    // Leaves a margin of 20 pixels on each side of the 140 × 140 image, where the clipping can be
    // seen.
    const QRectF box(20, 20, 100, 100);
    const QColor magenta(Qt::magenta);

    // filling: the middle 100 × 100 of the picture, cropped at the box's edges
    for (const char* row : {R"({"id":"p","type":"image","path":"pic.png"})",
                            R"({"id":"p","type":"image","path":"pic.png","fit":"cover"})"}) {
        // Covering needs the scale max(100/200, 100/100) = 1, so 50 columns are cut from each side
        // and image x 30 shows picture x 30 - 20 + 50 = 60. The green band ends at 40 and must not
        // appear. A row without "fit" has to act like "cover".
        const QImage img = paintBox(boxes, Overlay(J(row)), box, ctx);
        EXPECT_TRUE(near(at(img, 30, 70), Qt::red)) << row;    // picture x 60
        EXPECT_TRUE(near(at(img, 110, 70), Qt::blue)) << row;  // picture x 140
        EXPECT_TRUE(near(at(img, 30, 25), Qt::red)) << row;    // top to bottom
        EXPECT_EQ(at(img, 10, 70), magenta) << row;            // clipped to the box
        EXPECT_EQ(at(img, 130, 70), magenta) << row;
    }

    // fitted: the whole picture at half size, letterboxed above and below
    const QImage img = paintBox(boxes, Overlay(J(R"({"id":"p","type":"image","path":"pic.png","fit":"contain"})")), box, ctx);
    // Fitting uses the scale 0.5, so the picture is 100 × 50 and lies from y 45 to 95. Image x 30
    // is then picture x (30 - 20) / 0.5 = 20, inside the green band.
    EXPECT_TRUE(near(at(img, 30, 70), Qt::green));  // picture x 20
    EXPECT_TRUE(near(at(img, 110, 70), Qt::blue));
    EXPECT_EQ(at(img, 30, 30), magenta);            // above the picture
    EXPECT_EQ(at(img, 30, 110), magenta);           // below it
}

TEST(GraphicBoxes, ReplacedPictureIsReadAgain)
{
    Folder f;
    QImage red(64, 64, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(f.in("pic.png")));
    GraphicBoxes::Context ctx;
    ctx.folder = f.session;
    GraphicBoxes boxes;
    const Overlay o(J(R"({"id":"p","type":"image","path":"pic.png"})"));
    // This first paint makes `boxes` load the red picture, so the later one shows whether it
    // notices the change.
    EXPECT_TRUE(near(at(paintBox(boxes, o, {0, 0, 32, 32}, ctx), 16, 16), Qt::red));

    QImage blue = red;
    blue.fill(Qt::blue);
    ASSERT_TRUE(blue.save(f.in("pic.png")));
    QFile file(f.in("pic.png"));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Two saves can fall within the resolution of the file system's clock. Moving the time ten
    // seconds ahead makes sure that it differs from that of the red file. Qt needs the file open
    // to set it.
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(10), QFileDevice::FileModificationTime));
    file.close();
    EXPECT_TRUE(near(at(paintBox(boxes, o, {0, 0, 32, 32}, ctx), 16, 16), Qt::blue));

    // a picture that is gone leaves the placeholder
    ASSERT_TRUE(QFile::remove(f.in("pic.png")));
    // The same object painted this picture a moment ago, so what it loaded must not outlive the
    // file.
    EXPECT_EQ(boxes.contentOf(o, ctx), GraphicBoxes::Content::Placeholder);
}

TEST(GraphicBoxes, PlaceholderIsGreyWithASymbol)
{
    Folder f;
    ASSERT_TRUE(bands().save(f.root.path() + "/outside.png"));
    GraphicBoxes::Context ctx;
    ctx.folder = f.session;
    GraphicBoxes boxes;
    const QRectF box(20, 20, 100, 100);
    const QImage pic = paintBox(boxes, Overlay(J(R"({"id":"a","type":"image","path":"../outside.png"})")), box, ctx);
    const QImage film = paintBox(boxes, Overlay(J(R"({"id":"b","type":"video"})")), box, ctx);
    // 0.15 of 255 is about 38; the tolerance of 1 below is for rounding alone.
    const QColor grey = QColor::fromRgbF(0.15, 0.15, 0.15);
    for (const QImage& img : {pic, film}) {
        // These points lie two to three pixels inside opposite corners of the box, away from the
        // symbol.
        EXPECT_TRUE(near(at(img, 22, 22), grey, 1));
        EXPECT_TRUE(near(at(img, 117, 117), grey, 1));
        EXPECT_EQ(at(img, 10, 10), QColor(Qt::magenta));
    }
    // each draws its own symbol on the grey
    QImage plain(pic.size(), pic.format());
    plain.fill(Qt::magenta);
    // The temporary painter ends with this statement, so `plain` is finished before it is
    // compared. It has the size and format of the others, which leaves the symbol as the
    // difference.
    QPainter(&plain).fillRect(box, grey);
    EXPECT_FALSE(pic == plain);
    EXPECT_FALSE(film == plain);
    EXPECT_FALSE(pic == film);
}

TEST(GraphicBoxes, QuoteIsBuiltAtFrameScaleAndRebuiltOnlyOnChange)
{
    GraphicBoxes boxes;
    GraphicBoxes::Context ctx;
    Overlay o(J(R"({"id":"q","type":"text","macKind":"quote","mode":"tile","text":"Make it simple","by":"Ada"})"));

    // a 480-wide box on a 960-wide canvas is a 960-wide box of the frame
    boxes.update(o, {480, 270}, 960, ctx);
    // update() created this host under the row's id; the same pointer is used below to follow its
    // layer.
    CaptionHost* host = boxes.quoteHost("q");
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->frame().base(), 960);
    EXPECT_EQ(host->key(), GraphicBoxes::quoteKey(o, {960, 540}));
    EXPECT_TRUE(host->key().startsWith("960x540|"));
    ASSERT_EQ(host->root()->sublayers.size(), 1u);
    const LayerPtr built = host->root()->sublayers[0];
    EXPECT_EQ(built->bounds.size(), Animated::quoteBox(o, {960, 540}, {})->bounds.size());

    // the same frame box at another canvas size keeps the layer; a change of box or text does not
    boxes.update(o, {240, 135}, 480, ctx);
    EXPECT_EQ(host->root()->sublayers.at(0), built);
    // Changes the height alone: 200 on a canvas of 480 is 800 in the frame instead of 540.
    boxes.update(o, {240, 200}, 480, ctx);
    EXPECT_NE(host->root()->sublayers.at(0), built);
    const LayerPtr tall = host->root()->sublayers.at(0);
    o.j["text"] = "Make it simpler";
    // The box is the same as before, so the new text by itself has to cause the rebuild.
    boxes.update(o, {240, 200}, 480, ctx);
    EXPECT_NE(host->root()->sublayers.at(0), tall);

    // painted into its box only
    QImage img(400, 300, QImage::Format_ARGB32_Premultiplied);
    // Starts fully transparent, so a pixel with any alpha was painted by the box.
    img.fill(0);
    {
        QPainter p(&img);
        // The size and canvas width repeat the last update(), so this paints the layer just built.
        boxes.paint(p, o, QRectF(100, 50, 240, 200), 480, ctx);
    }
    int inside = 0, outside = 0;
    // Testing pixel centres keeps the edge clear: column 99 is at 99.5 and outside, column 100 at
    // 100.5 and inside. The box holds 48000 pixels, of which text and ground must reach more than
    // 1000.
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(img.pixel(x, y)) > 0) (QRectF(100, 50, 240, 200).contains(x + 0.5, y + 0.5) ? inside : outside)++;
    EXPECT_GT(inside, 1000);
    EXPECT_EQ(outside, 0);

    // retain() takes the ids to keep, so naming another one drops the host of "q".
    boxes.retain({"other"});
    EXPECT_EQ(boxes.quoteHost("q"), nullptr);
}

TEST(GraphicBoxes, QuoteKeyOfARowJsonCannotHold)
{
    Overlay o(J(R"({"id":"q7","text":"Hi"})"));
    const QString plain = GraphicBoxes::quoteKey(o, {960, 540});
    // The key is the frame box, a bar and the row as compact JSON. QJsonObject keeps its keys
    // sorted, so the order in which fields were set does not matter.
    EXPECT_EQ(plain, QString("960x540|{\"id\":\"q7\",\"text\":\"Hi\"}"));
    // JSON has no NaN or infinity, so the key falls back to the row's id. The text is then no
    // longer part of it, and editing the text would leave the key unchanged.
    o.j["size"] = qQNaN();
    EXPECT_EQ(GraphicBoxes::quoteKey(o, {960, 540}), "960x540|q7");
    // The infinite number sits in an array within an object, so finding it takes a search through
    // nested values.
    o.j["size"] = QJsonObject{{"deep", QJsonArray{1, qInf()}}};
    EXPECT_EQ(GraphicBoxes::quoteKey(o, {960, 540}), "960x540|q7");
}
