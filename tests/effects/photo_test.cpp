// A real photograph of a person (scikit-image's astronaut) in a 1080p frame: the effects on
// real segmentation and face detection.
#include "clips.h"
#include "effects/CameraFX.h"
#include "effects/Segmenter.h"
#include "media/VideoReader.h"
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
