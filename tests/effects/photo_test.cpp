// A real photograph of a person (scikit-image's astronaut) in a 1080p frame: the effects on
// real segmentation and face detection.
#include "clips.h"
#include "effects/CameraFX.h"
#include "effects/Segmenter.h"
#include "media/VideoReader.h"
#include "reference_chain.h"
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

using namespace sk;
using CameraFX::Settings;

namespace {
QString clip() { return QStringLiteral(SK_FIXTURES_DIR "/astronaut/astronaut.mp4"); }

cv::Mat firstFrame()
{
    media::VideoFormat f;
    f.pixels = media::PixelFormat::RGB32;
    auto r = media::VideoReader::open(clip(), f);
    if (!r || r->next() != media::ReadStatus::Ok) return {};
    const QImage img = r->image();
    return cv::Mat(img.height(), img.width(), CV_8UC4, const_cast<uchar*>(img.constBits()), size_t(img.bytesPerLine())).clone();
}

double sharpness(const cv::Mat& bgra, cv::Rect r)
{
    cv::Mat g, lap;
    cv::cvtColor(bgra(r), g, cv::COLOR_BGRA2GRAY);
    cv::Laplacian(g, lap, CV_64F);
    cv::Scalar mu, sd;
    cv::meanStdDev(lap, mu, sd);
    return sd[0] * sd[0];
}

// The face in top-left pixel coordinates.
cv::Rect topLeft(const QRectF& f, int height)
{
    return cv::Rect(int(f.x()), int(height - f.y() - f.height()), int(f.width()), int(f.height()));
}
} // namespace

class Photo : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QFileInfo::exists(clip())) << "fixture missing: run ctest -L effects";
        frame = firstFrame();
        ASSERT_EQ(frame.cols, 1920);
        ASSERT_EQ(frame.rows, 1080);
    }
    cv::Mat frame;
    const cv::Rect corners[4] = {{0, 0, 300, 200}, {1620, 0, 300, 200}, {0, 880, 300, 200}, {1620, 880, 300, 200}};
};

TEST_F(Photo, FaceIsFoundWithABottomLeftOrigin)
{
    const auto f = CameraFX::face(frame);
    ASSERT_TRUE(f.has_value());
    // The astronaut's face lies in the upper half of the picture, left of the frame's centre.
    const cv::Rect r = topLeft(*f, frame.rows);
    EXPECT_GT(r.width, 150);
    EXPECT_LT(r.y + r.height / 2, 540) << "face centre (top-left) " << r.y + r.height / 2;
    EXPECT_GT(r.x, 448);
    EXPECT_LT(r.x + r.width, 1472);
}

TEST_F(Photo, DefaultsLeaveTheFrameAndColourFillsTheCorners)
{
    EXPECT_EQ(cv::norm(CameraFX::apply(frame, {}, std::nullopt, {}, Settings()), frame, cv::NORM_INF), 0);
    CameraFX::Segmenter seg;
    if (!seg.available(false)) GTEST_SKIP() << seg.status().toStdString();
    Settings s; s.bg = "color"; s.color = "#20c040";
    const cv::Mat m = CameraFX::mask(frame, seg, s.best, s.edge);
    ASSERT_FALSE(m.empty());
    const cv::Mat out = CameraFX::apply(frame, m, std::nullopt, {}, s);
    for (const cv::Rect& c : corners) {
        const cv::Scalar mean = cv::mean(out(c));
        EXPECT_NEAR(mean[0], 0x40, 3);
        EXPECT_NEAR(mean[1], 0xc0, 3);
        EXPECT_NEAR(mean[2], 0x20, 3);
    }
}

TEST_F(Photo, BlurKeepsTheFaceSharpAndBlursTheCorners)
{
    CameraFX::Segmenter seg;
    if (!seg.available(false)) GTEST_SKIP() << seg.status().toStdString();
    const auto f = CameraFX::face(frame);
    ASSERT_TRUE(f.has_value());
    const cv::Rect face = topLeft(*f, frame.rows);
    for (bool best : {false, true}) {
        Settings s; s.bg = "blur"; s.best = best;
        const cv::Mat m = CameraFX::mask(frame, seg, s.best, s.edge);
        ASSERT_FALSE(m.empty());
        EXPECT_GT(cv::mean(m(face))[0], 0.9);   // the face is the person
        const cv::Mat out = CameraFX::apply(frame, m, std::nullopt, {}, s);
        const double before = sharpness(frame, face), after = sharpness(out, face);
        EXPECT_NEAR(after / before, 1.0, 0.1) << "best " << best;
        for (const cv::Rect& c : corners)
            EXPECT_LT(sharpness(out, c), 0.1 * sharpness(frame, c)) << "mask " << cv::mean(m(c))[0];
    }
}

TEST_F(Photo, RenderOfTheClip)
{
    QTemporaryDir dir;
    Settings s; s.bg = "blur"; s.light = 0.5;
    const QString target = dir.filePath("media/fx/p0-abcdefabcdef.mov");
    CameraFX::render(clip(), target, s, {}, {});
    EXPECT_EQ(test::probeVideo(target), "h264,1920,1080,10");
}

namespace {
// How far two pictures are apart: the mean and the 99.9th percentile of the absolute
// difference per channel, in 8-bit steps.
struct Gap {
    double mean = 0, p999 = 0;
};
Gap gap(const cv::Mat& a, const cv::Mat& b)
{
    cv::Mat d;
    cv::absdiff(a, b, d);
    std::vector<cv::Mat> ch;
    cv::split(d, ch);
    int hist[256] = {};
    long long n = 0;
    double sum = 0;
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < d.rows; ++y)
            for (int x = 0; x < d.cols; ++x, ++n) {
                ++hist[ch[c].at<uchar>(y, x)];
                sum += ch[c].at<uchar>(y, x);
            }
    Gap g;
    g.mean = sum / double(n);
    long long seen = 0;
    for (int v = 0; v < 256; ++v)
        if ((seen += hist[v]) >= 0.999 * double(n)) {
            g.p999 = v;
            break;
        }
    return g;
}
} // namespace

// The chain takes shortcuts (the background blurred at a fraction of the size, one pass over
// the frame, tables): against the plain full-resolution chain the result must look the same.
TEST_F(Photo, FastChainLooksLikeTheFullResolutionChain)
{
    CameraFX::Segmenter seg;
    if (!seg.available(false)) GTEST_SKIP() << seg.status().toStdString();
    cv::Mat small;
    cv::resize(frame, small, cv::Size(640, 360), 0, 0, cv::INTER_AREA);
    const cv::Mat m = CameraFX::mask(small, seg, false, 0.35);
    ASSERT_FALSE(m.empty());
    const auto f = CameraFX::face(small);
    struct Case { const char* name; Settings s; };
    std::vector<Case> cases;
    { Settings s; s.bg = "blur"; s.light = 0.5; cases.push_back({"blur + light", s}); }
    { Settings s; s.bg = "blur"; s.blur = 0; cases.push_back({"blur 0", s}); }
    { Settings s; s.bg = "blur"; s.blur = 1; cases.push_back({"blur 1", s}); }
    { Settings s; s.bg = "mono"; s.blur = 0.7; s.exposure = 0.4; cases.push_back({"mono + exposure", s}); }
    { Settings s; s.bg = "color"; s.warmth = -0.6; s.smooth = 0.8; cases.push_back({"color + warmth + smooth", s}); }
    { Settings s; s.light = 1; s.exposure = -0.5; s.warmth = 0.5; cases.push_back({"light, no background", s}); }
    for (const Case& c : cases) {
        const Gap g = gap(CameraFX::apply(small, m, f, {}, c.s), test::ref::apply(small, m, f, c.s));
        EXPECT_LT(g.mean, 0.6) << c.name;
        EXPECT_LE(g.p999, 6) << c.name;
    }
}

// The mask is refined on a reduced copy and the network fed from it: against the refinement
// at full resolution from the whole frame, the same mask.
TEST_F(Photo, ReducedMaskLooksLikeTheFullResolutionMask)
{
    CameraFX::Segmenter seg;
    if (!seg.available(false)) GTEST_SKIP() << seg.status().toStdString();
    for (bool best : {false, true}) {
        const cv::Mat fast = CameraFX::mask(frame, seg, best, 0.35), full = test::ref::mask(frame, seg, best, 0.35);
        ASSERT_FALSE(fast.empty());
        cv::Mat d;
        cv::absdiff(fast, full, d);
        EXPECT_LT(cv::mean(d)[0], 0.02) << "best " << best;
        // Where the network is sure (the accurate network wavers a little elsewhere, on the
        // flag and the helmet, with the slightest change of its input).
        const cv::Mat sure = (full < 0.05) | (full > 0.95);
        EXPECT_LT(cv::countNonZero((d > 0.2) & sure), d.total() / 200) << "best " << best;
    }
}

// A recording stored turned, with a display rotation that stands it up: the person and the face
// are found on the upright picture, and the render matches the render of the upright recording.
TEST_F(Photo, TurnedRecordingIsSegmentedUpright)
{
    CameraFX::Segmenter seg;
    if (!seg.available(false)) GTEST_SKIP() << seg.status().toStdString();
    QTemporaryDir dir;
    const QString stored = dir.filePath("stored.mp4"), turned = dir.filePath("turned.mp4");
    // Stored a quarter turn clockwise; the display matrix turns it back.
    ASSERT_TRUE(test::ffmpeg({"-i", clip(), "-vf", "transpose=1", "-c:v", "libx264", "-preset", "ultrafast", "-crf", "12", stored}));
    ASSERT_TRUE(test::ffmpeg({"-i", stored, "-c", "copy", "-metadata:s:v:0", "rotate=90", turned}));
    media::VideoFormat asStored;
    asStored.pixels = media::PixelFormat::RGB32;
    asStored.upright = false;
    auto r = media::VideoReader::open(turned, asStored);
    ASSERT_TRUE(r && r->next() == media::ReadStatus::Ok);
    const int rotation = r->rotation();
    ASSERT_TRUE(rotation == 90 || rotation == 270);
    const QImage img = r->image();
    const cv::Mat turnedFrame = cv::Mat(img.height(), img.width(), CV_8UC4, const_cast<uchar*>(img.constBits()),
                                        size_t(img.bytesPerLine())).clone();
    ASSERT_EQ(turnedFrame.size(), cv::Size(1080, 1920));
    auto upright = [&](const cv::Mat& m) {
        cv::Mat u;
        cv::rotate(m, u, rotation == 90 ? cv::ROTATE_90_CLOCKWISE : cv::ROTATE_90_COUNTERCLOCKWISE);
        return u;
    };
    cv::Mat d;
    cv::absdiff(upright(turnedFrame), frame, d);
    ASSERT_LT(cv::mean(d)[0], 3) << "the display rotation does not stand the clip up";

    // The mask, turned upright, is the upright frame's mask.
    const cv::Mat m = CameraFX::mask(turnedFrame, seg, false, 0.35, nullptr, rotation);
    ASSERT_EQ(m.size(), turnedFrame.size());
    const cv::Mat want = CameraFX::mask(frame, seg, false, 0.35);
    cv::absdiff(upright(m), want, d);
    EXPECT_LT(cv::mean(d)[0], 0.02);

    // The face, in stored pixels (bottom-left origin), lies where the upright face was.
    const auto f = CameraFX::face(turnedFrame, rotation), fu = CameraFX::face(frame);
    ASSERT_TRUE(f && fu);
    const cv::Rect sr = topLeft(*f, turnedFrame.rows), ur = topLeft(*fu, frame.rows);
    cv::Mat spot = cv::Mat::zeros(turnedFrame.size(), CV_8U);
    spot(sr).setTo(255);
    const cv::Rect back = cv::boundingRect(upright(spot));
    EXPECT_GT((back & ur).area(), 0.8 * std::max(back.area(), ur.area()))
        << "upright face " << ur << ", stored face turned " << back;

    // The render of the turned clip, shown upright, is the render of the upright clip.
    Settings s; s.bg = "blur"; s.light = 0.5;
    const QString a = dir.filePath("a.mov"), b = dir.filePath("b.mov");
    CameraFX::render(clip(), a, s, {}, {});
    CameraFX::render(turned, b, s, {}, {});
    const QImage ra = media::frameAt(a, 0.1), rb = media::frameAt(b, 0.1);
    ASSERT_EQ(ra.size(), rb.size());
    const cv::Mat ma(ra.height(), ra.width(), CV_8UC4, const_cast<uchar*>(ra.constBits()), size_t(ra.bytesPerLine()));
    const cv::Mat mb(rb.height(), rb.width(), CV_8UC4, const_cast<uchar*>(rb.constBits()), size_t(rb.bytesPerLine()));
    EXPECT_LT(gap(ma, mb).mean, 3);
}

// The astronaut photograph as it stands (512 × 512): beside her head, over the shuttle and the
// sky, the detector also finds a "face" wider than hers. The face light goes to her face.
TEST(PhotoFace, TheLightGoesToTheFaceOnThePersonNotAWiderOneBeside)
{
    const QString png = QStringLiteral(SK_FIXTURES_DIR "/astronaut/astronaut.png");
    if (!QFileInfo::exists(png))
        GTEST_SKIP() << "the astronaut photograph (Debian's python3-skimage) is missing: its fixture could not fetch it";
    CameraFX::Segmenter seg;
    if (!seg.available(true)) GTEST_SKIP() << seg.status().toStdString();
    const QImage photo = QImage(png).convertToFormat(QImage::Format_RGB32);
    const cv::Mat frame =
        cv::Mat(photo.height(), photo.width(), CV_8UC4, const_cast<uchar*>(photo.constBits()), size_t(photo.bytesPerLine())).clone();
    const cv::Rect hers(150, 40, 150, 150);   // her face and hair, top-left origin
    auto onHer = [&](const std::optional<QRectF>& f) {
        if (!f) return false;
        const cv::Rect r = topLeft(*f, frame.rows);
        return hers.contains(cv::Point(r.x + r.width / 2, r.y + r.height / 2));
    };
    // Without the person the detector's widest answer is the wrong one: the case this shows.
    const auto widest = CameraFX::face(frame);
    ASSERT_TRUE(widest.has_value());
    ASSERT_FALSE(onHer(widest)) << "the detector no longer finds the wider false face";

    const cv::Mat person = CameraFX::mask(frame, seg, true, 0);
    ASSERT_FALSE(person.empty());
    const auto chosen = CameraFX::face(frame, 0, person);
    ASSERT_TRUE(onHer(chosen));
    // Nobody in the picture: no face, though the detector finds two.
    EXPECT_FALSE(CameraFX::face(frame, 0, cv::Mat::zeros(frame.size(), CV_32F)).has_value());

    // The before/after still of the effects editor lights her face more than the false one.
    QTemporaryDir dir;
    const QString clip = dir.filePath("astronaut.mp4");
    ASSERT_TRUE(test::ffmpeg({"-loop", "1", "-i", png, "-frames:v", "3", "-c:v", "libx264", "-preset", "ultrafast",
                              "-crf", "12", "-pix_fmt", "yuv420p", clip}));
    Settings s; s.light = 1;
    const auto still = CameraFX::still(clip, 0, s, {});
    ASSERT_TRUE(still.has_value());
    auto gain = [&](const cv::Rect& r) {
        double sum = 0;
        for (int y = r.y; y < r.y + r.height; ++y)
            for (int x = r.x; x < r.x + r.width; ++x) sum += qGray(still->second.pixel(x, y)) - qGray(still->first.pixel(x, y));
        return sum / r.area();
    };
    const cv::Rect wrong = topLeft(*widest, frame.rows);
    EXPECT_GT(gain(topLeft(*chosen, frame.rows)), gain(wrong) + 3);
}
