#include "make_media.h"
#include "media/VideoReader.h"
#include "util/Error.h"
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

using namespace sk;
using namespace sk::media;
using sk::test::ffmpeg;

namespace {

double meanOf(const QImage& img)
{
    double sum = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) sum += qGray(img.pixel(x, y));
    return sum / (img.width() * img.height());
}

// 30 frames at 10 per second; frame N has the flat luma 16 + 7 N (lossless H.264 with
// B-frames, so presentation and decoding order differ).
QString makeCounter(const QTemporaryDir& dir)
{
    const QString path = dir.filePath("counter.mp4");
    EXPECT_TRUE(ffmpeg({"-f", "lavfi", "-i", "nullsrc=s=64x48:r=10:d=3,geq=lum='16+7*N':cb=128:cr=128",
                        "-c:v", "libx264", "-qp", "0", "-g", "10", "-bf", "2", "-pix_fmt", "yuv420p",
                        "-movflags", "+faststart", path}));
    return path;
}

} // namespace

TEST(VideoReader, ReadsEveryFrameInOrderAtTheChosenSize)
{
    QTemporaryDir dir;
    const QString path = makeCounter(dir);
    auto r = VideoReader::open(path, {QSize(16, 12), PixelFormat::Luma, true, 1});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->naturalSize(), QSize(64, 48));
    int n = 0;
    while (r->next() == ReadStatus::Ok) {
        EXPECT_NEAR(r->time(), n * 0.1, 1e-6);
        const QImage img = r->image();
        ASSERT_EQ(img.size(), QSize(16, 12));
        EXPECT_NEAR(meanOf(img), 16 + 7 * n, 1.0) << n;
        ++n;
    }
    EXPECT_EQ(n, 30);
    EXPECT_EQ(r->errorCount(), 0);

    // Grey is full range: video-range 16…235 stretched to 0…255.
    auto g = VideoReader::open(path, {QSize(), PixelFormat::Grey});
    ASSERT_EQ(g->next(), ReadStatus::Ok);
    ASSERT_EQ(g->next(), ReadStatus::Ok);
    EXPECT_NEAR(meanOf(g->image()), 7 * 255.0 / 219, 1.5);
}

TEST(VideoReader, ExactSeekGivesTheFrameShownAtThatTime)
{
    QTemporaryDir dir;
    const QString path = makeCounter(dir);
    auto r = VideoReader::open(path, {QSize(), PixelFormat::Luma});
    ASSERT_TRUE(r);
    const struct { double t; int frame; } cases[] = {
        {1.25, 12}, {0.5, 5}, {0.0, 0}, {2.95, 29}, {1.3, 13}, {1.31, 13}, {0.99, 9}, {2.0, 20}, {-1.0, 0},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(r->seek(c.t), ReadStatus::Ok) << c.t;
        EXPECT_NEAR(r->time(), c.frame * 0.1, 1e-6) << c.t;
        EXPECT_NEAR(meanOf(r->image()), 16 + 7 * c.frame, 1.0) << c.t;
    }
    // After a seek, reading goes on with the following frame.
    ASSERT_EQ(r->seek(1.05), ReadStatus::Ok);
    ASSERT_EQ(r->next(), ReadStatus::Ok);
    EXPECT_NEAR(r->time(), 1.1, 1e-6);
    EXPECT_EQ(r->seek(3.5), ReadStatus::End);
    // A tolerant seek stops at the key frame before (one every 10 frames here).
    ASSERT_EQ(r->seek(1.25, false), ReadStatus::Ok);
    EXPECT_NEAR(r->time(), 1.0, 1e-6);

    const QImage rgb = frameAt(path, 2.0, {QSize(32, 24), PixelFormat::RGB32});
    EXPECT_EQ(rgb.size(), QSize(32, 24));
    EXPECT_EQ(rgb.format(), QImage::Format_RGB32);
    EXPECT_NEAR(meanOf(rgb), (16 + 140 - 16) * 255.0 / 219, 2.0);
    EXPECT_TRUE(frameAt(path, 10.0).isNull());
}

TEST(VideoReader, HalfSizePicturesMatchTheFullPictureAveraged)
{
    // Half the size takes a shortcut (2 x 2 averages before converting). A width whose half is
    // not a multiple of 16 runs both the vector loop and its tail; a width that is not one
    // itself (216) once made the full-size conversion write past the picture's rows. Coloured
    // 8 x 8 blocks keep every colour edge on the chroma grid of both sizes, so the averages
    // must match; a misplaced row, column or plane shows at the edges.
    QTemporaryDir dir;
    const QString path = dir.filePath("blocks.mp4");
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i",
                        "nullsrc=s=216x112:r=10:d=1,format=yuv420p,"
                        "geq=lum='16+mod(floor(X/8)*37+floor(Y/8)*23\\,200)':"
                        "cb='128+40*(mod(floor(X/SW/8)\\,3)-1)':cr='128+40*(mod(floor(Y/SH/8)\\,3)-1)'",
                        "-c:v", "libx264", "-qp", "0", path}));
    const QImage full = frameAt(path, 0.5, {QSize(), PixelFormat::RGB32});
    const QImage half = frameAt(path, 0.5, {QSize(108, 56), PixelFormat::RGB32});
    ASSERT_EQ(full.size(), QSize(216, 112));
    ASSERT_EQ(half.size(), QSize(108, 56));
    ASSERT_EQ(half.format(), QImage::Format_RGB32);
    int worst = 0;
    for (int y = 0; y < 56; ++y)
        for (int x = 0; x < 108; ++x) {
            const QRgb h = half.pixel(x, y);
            ASSERT_EQ(qAlpha(h), 255) << x << "," << y;
            const QRgb q[4] = {full.pixel(2 * x, 2 * y), full.pixel(2 * x + 1, 2 * y), full.pixel(2 * x, 2 * y + 1),
                               full.pixel(2 * x + 1, 2 * y + 1)};
            const int want[3] = {(qRed(q[0]) + qRed(q[1]) + qRed(q[2]) + qRed(q[3]) + 2) / 4,
                                 (qGreen(q[0]) + qGreen(q[1]) + qGreen(q[2]) + qGreen(q[3]) + 2) / 4,
                                 (qBlue(q[0]) + qBlue(q[1]) + qBlue(q[2]) + qBlue(q[3]) + 2) / 4};
            const int got[3] = {qRed(h), qGreen(h), qBlue(h)};
            for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(got[c] - want[c]));
        }
    EXPECT_LE(worst, 2);
}

TEST(VideoReader, PicturesComeUpright)
{
    QTemporaryDir dir;
    const QString flat = dir.filePath("flat.mp4"), turned = dir.filePath("turned.mp4");
    // Left half white, right half black.
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "nullsrc=s=64x32:r=10:d=1,geq=lum='if(lt(X\\,32)\\,235\\,16)':cb=128:cr=128",
                        "-c:v", "libx264", "-pix_fmt", "yuv420p", flat}));
    ASSERT_TRUE(ffmpeg({"-i", flat, "-c", "copy", "-metadata:s:v:0", "rotate=90", turned}));
    auto r = VideoReader::open(turned, {QSize(), PixelFormat::Grey});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->naturalSize(), QSize(32, 64));
    ASSERT_EQ(r->next(), ReadStatus::Ok);
    const QImage img = r->image();
    ASSERT_EQ(img.size(), QSize(32, 64));
    // The stored rotation turns the picture a quarter counter-clockwise (as ffmpeg shows it):
    // the left half ends up at the bottom.
    EXPECT_LT(qGray(img.pixel(16, 8)), 30);
    EXPECT_GT(qGray(img.pixel(16, 56)), 200);
    // A scan can ask for the picture as stored.
    auto s = VideoReader::open(turned, {QSize(), PixelFormat::Luma, false});
    ASSERT_EQ(s->next(), ReadStatus::Ok);
    EXPECT_EQ(s->image().size(), QSize(64, 32));
}

TEST(VideoReader, TruncatedFileReportsTheDamage)
{
    QTemporaryDir dir;
    const QString path = makeCounter(dir);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    const QString cut = dir.filePath("cut.mp4");
    QFile c(cut);
    ASSERT_TRUE(c.open(QIODevice::WriteOnly));
    c.write(bytes.left(bytes.size() * 2 / 3));
    c.close();
    auto r = VideoReader::open(cut);
    ASSERT_TRUE(r);
    int frames = 0;
    bool error = false;
    for (ReadStatus s; (s = r->next()) != ReadStatus::End;) {
        if (s == ReadStatus::Error) error = true;
        else ++frames;
    }
    EXPECT_TRUE(error);
    EXPECT_LT(frames, 30);
    EXPECT_FALSE(r->error().isEmpty());
}

TEST(Readers, DamagedBytesNeverCrashOrHang)
{
    QTemporaryDir dir;
    const QString good = dir.filePath("good.mp4");
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc=s=96x64:r=15:d=3", "-f", "lavfi", "-i", "sine=d=3",
                        "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-shortest", good}));
    QFile f(good);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    uint32_t seed = 99;
    for (int round = 0; round < 24; ++round) {
        QByteArray broken = bytes;
        // A burst of random bytes somewhere, header and index included.
        seed = seed * 1664525u + 1013904223u;
        const int at = int(seed % uint32_t(broken.size()));
        for (int i = at; i < std::min<int>(broken.size(), at + 64); ++i) {
            seed = seed * 1664525u + 1013904223u;
            broken[i] = char(seed >> 24);
        }
        const QString path = dir.filePath(QStringLiteral("broken%1.mp4").arg(round));
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(broken);
        out.close();
        try {
            if (auto a = AudioReader::open(path, {16000, 1})) {
                std::vector<float> chunk;
                int reads = 0;
                while (a->read(chunk) != ReadStatus::End) ASSERT_LT(++reads, 100000) << path.toStdString();
            }
            if (auto v = VideoReader::open(path, {QSize(32, 24), PixelFormat::RGB32})) {
                int reads = 0;
                for (ReadStatus s; (s = v->next()) != ReadStatus::End;) {
                    if (s == ReadStatus::Ok) v->image();
                    ASSERT_LT(++reads, 100000) << path.toStdString();
                }
                v->seek(1.5);
            }
        } catch (const Error&) {
            // A clear error is a fine answer to a broken file.
        }
    }
}
