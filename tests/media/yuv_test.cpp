// Pictures in the encoders' form: colours, laying painted pixels over them, filling and fading,
// and cameras drawn straight from the decoder, each checked against the RGB way of doing it.
#include "media/VideoReader.h"
#include "media/YuvFrame.h"
#include "make_media.h"
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace sk::media;
using sk::test::ffmpeg;

namespace {

struct Diff {
    double mean = 0;
    int worst = 0;
};
// Channel differences between two RGB pictures over `r`.
Diff diff(const QImage& a, const QImage& b, QRect r)
{
    Diff d;
    long long sum = 0, n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb u = a.pixel(x, y), v = b.pixel(x, y);
            for (int k : {std::abs(qRed(u) - qRed(v)), std::abs(qGreen(u) - qGreen(v)), std::abs(qBlue(u) - qBlue(v))}) {
                sum += k;
                d.worst = std::max(d.worst, k);
                ++n;
            }
        }
    d.mean = n ? double(sum) / double(n) : 0;
    return d;
}

} // namespace

TEST(YuvFrame, ColoursAreBt709VideoRange)
{
    struct Case {
        QColor rgb;
        int y, u, v;
    } cases[] = {{Qt::white, 235, 128, 128}, {Qt::black, 16, 128, 128}, {QColor(255, 0, 0), 63, 102, 240},
                 {QColor(0, 255, 0), 173, 42, 26}, {QColor(0, 0, 255), 32, 240, 118}};
    for (const Case& c : cases) {
        const auto v = yuv709(c.rgb);
        EXPECT_EQ(v[0], c.y) << c.rgb.name().toStdString();
        EXPECT_EQ(v[1], c.u) << c.rgb.name().toStdString();
        EXPECT_EQ(v[2], c.v) << c.rgb.name().toStdString();
        // And back through the converter.
        YuvFrame f(QSize(8, 8));
        f.fill(c.rgb);
        const QRgb back = f.toImage().pixel(3, 3);
        EXPECT_LE(std::abs(qRed(back) - c.rgb.red()) + std::abs(qGreen(back) - c.rgb.green()) + std::abs(qBlue(back) - c.rgb.blue()), 6);
    }
    EXPECT_TRUE(YuvFrame(QSize(0, 10)).isNull());
    EXPECT_EQ(YuvFrame(QSize(5, 3)).size(), QSize(6, 4));
}

TEST(YuvFrame, PaintedPixelsLaidOverMatchPaintingInRgb)
{
    // A background of colour bands; over it translucent text, a half-transparent box and an
    // opaque disc, in a piece whose edges are odd.
    QImage bg(320, 180, QImage::Format_RGB32);
    {
        QPainter p(&bg);
        const QColor bands[] = {QColor(200, 40, 40), QColor(30, 160, 60), QColor(40, 60, 200), QColor(230, 220, 40)};
        for (int i = 0; i < 4; ++i) p.fillRect(i * 80, 0, 80, 180, bands[i]);
    }
    QImage over(320, 180, QImage::Format_ARGB32_Premultiplied);
    over.fill(0);
    {
        QPainter p(&over);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(QRect(31, 21, 151, 61), QColor(255, 255, 255, 128));
        p.setBrush(QColor(20, 20, 30));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRect(181, 91, 81, 71));
        p.setPen(QColor(255, 240, 0, 200));
        QFont font;
        font.setPixelSize(28);
        p.setFont(font);
        p.drawText(QRect(11, 101, 160, 40), Qt::AlignLeft, "Ada 42");
    }
    QImage rgb = bg;
    QPainter(&rgb).drawImage(0, 0, over);

    YuvFrame frame = YuvFrame::fromImage(bg);
    YuvaPatch(over, QRect(11, 21, 251, 141)).over(frame);
    const QImage got = frame.toImage();
    // Against the RGB painting put through the 4:2:0 form (which shares chroma between
    // neighbours), the differences are rounding, and the converter's softer chroma filter
    // along the shapes' edges.
    const QImage want = YuvFrame::fromImage(rgb).toImage();
    const Diff d = diff(got, want, QRect(0, 0, 320, 180));
    EXPECT_LT(d.mean, 0.6);
    EXPECT_LE(d.worst, 48);
    int off = 0;
    for (int y = 0; y < 180; ++y)
        for (int x = 0; x < 320; ++x)
            off += std::abs(qGreen(got.pixel(x, y)) - qGreen(want.pixel(x, y))) > 12;
    EXPECT_LT(off, 320 * 180 / 100);
    // And against the RGB painting itself, close but for colour edges.
    EXPECT_LT(diff(got, rgb, QRect(0, 0, 320, 180)).mean, 2.5);
    // Outside the piece nothing changed.
    YuvFrame plain = YuvFrame::fromImage(bg);
    const QImage before = plain.toImage();
    EXPECT_EQ(diff(got, before, QRect(270, 0, 50, 180)).worst, 0);

    // A piece placed elsewhere, partly outside the frame, is clipped.
    YuvaPatch(over, QRect(181, 91, 81, 71), QPoint(100, 40)).over(plain);
    const QImage moved = plain.toImage();
    EXPECT_LT(qGreen(moved.pixel(300, 170)), 60); // the dark disc, moved
    EXPECT_EQ(diff(moved, before, QRect(0, 0, 270, 120)).worst, 0);
}

TEST(YuvFrame, FillsAroundHolesAndBlendsAtAnOpacity)
{
    YuvFrame f(QSize(64, 32));
    f.fill(Qt::black);
    // Holes with even edges are left alone; odd edges of the filled part move outwards.
    f.fill(Qt::white, QRect(1, 1, 61, 29), {QRect(8, 4, 16, 8), QRect(40, 0, 8, 32)});
    const QImage img = f.toImage();
    EXPECT_LT(qGreen(img.pixel(12, 8)), 10);
    EXPECT_LT(qGreen(img.pixel(44, 16)), 10);
    EXPECT_GT(qGreen(img.pixel(0, 0)), 245);
    EXPECT_GT(qGreen(img.pixel(30, 20)), 245);
    EXPECT_GT(qGreen(img.pixel(61, 29)), 245);
    EXPECT_LT(qGreen(img.pixel(63, 31)), 10);

    YuvFrame red(QSize(16, 16));
    red.fill(QColor(255, 0, 0));
    f.fill(QColor(0, 0, 255));
    f.blend(red, QRect(4, 4, 8, 8), QPoint(10, 10), 0.5);
    f.blend(red, QRect(0, 0, 16, 16), QPoint(56, 24), 1); // clipped at the corner
    const QImage b = f.toImage();
    const QRgb mid = b.pixel(13, 13);
    EXPECT_NEAR(qRed(mid), 128, 8);
    EXPECT_NEAR(qBlue(mid), 128, 8);
    EXPECT_GT(qBlue(b.pixel(9, 9)), 245);
    EXPECT_GT(qBlue(b.pixel(19, 19)), 245);
    EXPECT_GT(qRed(b.pixel(60, 28)), 245);
}

TEST(VideoReader, DrawsIntoEncoderPicturesAsItDrawsRgb)
{
    // Colour blocks with smooth shading, stored the ways recordings come: untagged (read as
    // BT.601), tagged BT.709, full range, and 4:2:2 at ten bits. Drawn cropped and scaled into a
    // rectangle of a larger picture, each matches the RGB drawing converted, and not one pixel
    // outside the rectangle changes.
    QTemporaryDir dir;
    const QString pattern = "nullsrc=s=320x240:r=10:d=1,format=rgb24,geq=r='mod(floor(X/40)*70\\,256)':"
                            "g='mod(floor(Y/30)*50+X/4\\,256)':b='mod(X+Y\\,256)'";
    struct Case {
        const char* name;
        QStringList args;
    } cases[] = {
        {"untagged", {"-vf", "format=yuv420p"}},
        {"bt709", {"-vf", "scale=out_color_matrix=bt709,format=yuv420p", "-colorspace", "bt709", "-color_primaries", "bt709",
                   "-color_trc", "bt709"}},
        {"full", {"-vf", "scale=out_range=full,format=yuvj420p", "-color_range", "pc"}},
        {"10bit422", {"-vf", "format=yuv422p10le"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString("%1.mp4").arg(c.name));
        ASSERT_TRUE(ffmpeg(QStringList{"-f", "lavfi", "-i", pattern} + c.args + QStringList{"-c:v", "libx264", "-qp", "0", path}));
        auto r = VideoReader::open(path);
        ASSERT_TRUE(r);
        ASSERT_EQ(r->seek(0.5), ReadStatus::Ok);
        for (const QRectF& crop : {QRectF(0, 0, 320, 240), QRectF(41, 30, 200, 150)}) {
            // At its size, a pixel or two smaller (cut, not scaled), and scaled down.
            for (QSize size : {QSize(320, 240), QSize(198, 148), QSize(150, 112)}) {
                YuvFrame frame(QSize(400, 300));
                frame.fill(QColor(10, 200, 30));
                const QImage before = frame.toImage();
                const QRect to(QPoint(34, 20), size);
                ASSERT_TRUE(r->drawInto(crop, frame, to));
                QImage want(size, QImage::Format_RGB32);
                ASSERT_TRUE(r->drawInto(crop, size, want.bits(), int(want.bytesPerLine())));
                if (size == QSize(198, 148) && crop.width() == 200 && c.args.join(' ').contains("yuv420p")) {
                    // A cut a pixel or two larger than the rectangle (its edges on whole chroma
                    // samples: 42…242 × 30…180) is copied from its middle, not scaled.
                    YuvFrame exact(QSize(400, 300));
                    exact.fill(QColor(10, 200, 30));
                    ASSERT_TRUE(r->drawInto(QRectF(42, 30, 198, 148), exact, to));
                    ASSERT_TRUE(r->drawInto(crop, frame, to));
                    EXPECT_EQ(frame.toImage(), exact.toImage());
                }
                const QImage got = frame.toImage().copy(to);
                const QImage ref = YuvFrame::fromImage(want).toImage();
                const Diff d = diff(got, ref, QRect(QPoint(2, 2), size - QSize(4, 4)));
                EXPECT_LT(d.mean, 2.5) << crop.x() << " " << size.width();
                const QImage after = frame.toImage();
                int touched = 0;
                for (int y = 0; y < 300; ++y)
                    for (int x = 0; x < 400; ++x)
                        if (!to.adjusted(-1, -1, 1, 1).contains(x, y) && after.pixel(x, y) != before.pixel(x, y)) ++touched;
                EXPECT_EQ(touched, 0);
            }
        }
        // A rectangle reaching outside the picture is refused, drawing nothing.
        YuvFrame small(QSize(100, 100));
        EXPECT_FALSE(r->drawInto(QRectF(0, 0, 320, 240), small, QRect(50, 50, 60, 60)));
    }
}
