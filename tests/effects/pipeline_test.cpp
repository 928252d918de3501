#include "effects/CameraFX.h"
#include "effects/Segmenter.h"
#include "fixtures.h"
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

using namespace sk;
using CameraFX::Settings;

namespace {
// A busy frame: random noise over a gradient, so blurs and colour changes show.
cv::Mat frame(int w = 200, int h = 160)
{
    cv::Mat m(h, w, CV_8UC4);
    cv::RNG rng(7);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int base = 60 + 100 * x / w;
            m.at<cv::Vec4b>(y, x) = cv::Vec4b(cv::saturate_cast<uchar>(base + rng.uniform(-40, 40)),
                                              cv::saturate_cast<uchar>(base + rng.uniform(-40, 40)),
                                              cv::saturate_cast<uchar>(base + 20 + rng.uniform(-40, 40)), 255);
        }
    return m;
}

cv::Mat flat(int w, int h, cv::Vec4b c) { return cv::Mat(h, w, CV_8UC4, cv::Scalar(c[0], c[1], c[2], c[3])); }

double mean(const cv::Mat& m, cv::Rect r, int c = -1)
{
    const cv::Scalar s = cv::mean(m(r));
    return c < 0 ? (s[0] + s[1] + s[2]) / 3 : s[c];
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

bool same(const cv::Mat& a, const cv::Mat& b) { return cv::norm(a, b, cv::NORM_INF) == 0; }
} // namespace

TEST(CameraFXPipeline, DefaultsAndTinyValuesLeaveTheFrame)
{
    const cv::Mat f = frame();
    const cv::Mat none = cv::Mat::zeros(f.size(), CV_32F);
    Settings s;
    EXPECT_TRUE(same(CameraFX::apply(f, none, std::nullopt, {}, s), f));
    s.exposure = 0.01; s.light = 0.01; s.smooth = 0.01; s.warmth = -0.01;
    EXPECT_TRUE(same(CameraFX::apply(f, none, std::nullopt, {}, s), f));
    // A background mode without a mask does nothing; "sparkle" counts as no background.
    Settings blur; blur.bg = "blur";
    EXPECT_TRUE(same(CameraFX::apply(f, cv::Mat(), std::nullopt, {}, blur), f));
    Settings odd; odd.bg = "sparkle";
    EXPECT_TRUE(same(CameraFX::apply(f, none, std::nullopt, {}, odd), f));
    // The QImage form goes through the same chain.
    QImage img(8, 8, QImage::Format_RGB32);
    img.fill(QColor(10, 120, 200));
    EXPECT_EQ(CameraFX::apply(img, cv::Mat(), std::nullopt, {}, Settings()), img);
}

TEST(CameraFXPipeline, BlurWithoutMaskStillAdjustsTheWholeFrame)
{
    const cv::Mat f = frame();
    Settings a; a.exposure = 0.5;
    Settings b = a; b.bg = "blur";
    const cv::Mat out = CameraFX::apply(f, cv::Mat(), std::nullopt, {}, b);
    EXPECT_TRUE(same(out, CameraFX::apply(f, cv::Mat(), std::nullopt, {}, a)));
    EXPECT_GT(mean(out, {0, 0, f.cols, f.rows}), mean(f, {0, 0, f.cols, f.rows}) + 10);
}

TEST(CameraFXPipeline, ExposureAndWarmth)
{
    const cv::Mat grey = flat(40, 40, {128, 128, 128, 255});
    const cv::Rect all(0, 0, 40, 40);
    Settings dark; dark.exposure = -0.5;   // EV −0.6: linear light × 0.66
    const double v = mean(CameraFX::apply(grey, {}, std::nullopt, {}, dark), all);
    EXPECT_NEAR(v, 105, 2);
    Settings warm; warm.warmth = 0.8;
    const cv::Mat w = CameraFX::apply(grey, {}, std::nullopt, {}, warm);
    EXPECT_GT(mean(w, all, 2), mean(w, all, 0) + 10);   // red above blue
    Settings cool; cool.warmth = -0.8;
    const cv::Mat c = CameraFX::apply(grey, {}, std::nullopt, {}, cool);
    EXPECT_LT(mean(c, all, 2), mean(c, all, 0) - 10);
}

TEST(CameraFXPipeline, SmoothingSoftensDetail)
{
    const cv::Mat f = frame();
    Settings s; s.smooth = 1;
    const cv::Rect all(0, 0, f.cols, f.rows);
    EXPECT_LT(sharpness(CameraFX::apply(f, {}, std::nullopt, {}, s), all), 0.6 * sharpness(f, all));
}

TEST(CameraFXPipeline, LightFollowsTheFaceWithBottomLeftOrigin)
{
    const cv::Mat grey = flat(200, 200, {100, 100, 100, 255});
    Settings s; s.light = 0.8;
    // No face: the fallback sits in the upper middle (top rows), not skipped.
    const cv::Mat fb = CameraFX::apply(grey, {}, std::nullopt, {}, s);
    EXPECT_GT(mean(fb, {95, 65, 10, 10}), mean(fb, {95, 180, 10, 10}) + 5);
    // A face near the bottom of the picture (small y in bottom-left coordinates) is lit there.
    const cv::Mat low = CameraFX::apply(grey, {}, QRectF(40, 10, 40, 40), {}, s);
    EXPECT_GT(mean(low, {55, 160, 10, 10}), mean(low, {55, 25, 10, 10}) + 5);
}

TEST(CameraFXPipeline, WidestFaceWinsFirstOnTies)
{
    EXPECT_FALSE(CameraFX::widest({}).has_value());
    EXPECT_EQ(CameraFX::widest({{0, 0, 10, 10}, {5, 5, 30, 30}, {9, 9, 30, 40}}), QRectF(5, 5, 30, 30));
}

TEST(CameraFXPipeline, TheFaceOnThePersonIsChosen)
{
    // A person 100 wide standing from row 20 (the head 60 wide, from row 20 to 90) in a 200 × 200
    // picture: head, then shoulders and body to the bottom.
    cv::Mat person = cv::Mat::zeros(200, 200, CV_32F);
    person(cv::Rect(70, 20, 60, 70)).setTo(1);
    person(cv::Rect(50, 90, 100, 110)).setTo(1);
    const cv::Rect face(78, 40, 44, 44);
    const struct {
        const char* what;
        std::vector<cv::Rect> faces;
        int want;
    } cases[] = {
        {"the face alone", {face}, 0},
        {"a wider one beside the head, on the background", {{135, 30, 60, 60}, face}, 1},
        {"a wider one on the body, far below the top", {{55, 120, 80, 80}, face}, 1},
        {"half on the person is not enough", {{100, 25, 70, 70}}, -1},
        {"nothing on the person", {{0, 0, 40, 40}, {150, 150, 40, 40}}, -1},
        {"the widest of those on the person", {face, {74, 36, 52, 52}}, 1},
        {"none found", {}, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(CameraFX::faceOnPerson(c.faces, person), c.want) << c.what;
    EXPECT_EQ(CameraFX::faceOnPerson({face}, cv::Mat()), -1) << "no mask";
}

TEST(CameraFXPipeline, BackgroundsFollowTheMask)
{
    const cv::Mat f = frame();
    const cv::Rect left(0, 0, f.cols / 2, f.rows), right(f.cols / 2, 0, f.cols / 2, f.rows);
    cv::Mat m = cv::Mat::zeros(f.size(), CV_32F);
    m(right).setTo(1);   // the person fills the right half

    Settings color; color.bg = "color";   // #17142a
    const cv::Mat c = CameraFX::apply(f, m, std::nullopt, {}, color);
    EXPECT_NEAR(mean(c, left, 0), 0x2a, 1);
    EXPECT_NEAR(mean(c, left, 1), 0x14, 1);
    EXPECT_NEAR(mean(c, left, 2), 0x17, 1);
    EXPECT_LE(cv::norm(c(right), f(right), cv::NORM_INF), 1);
    color.color = "garbage";   // falls back to #0b0b0d
    EXPECT_NEAR(mean(CameraFX::apply(f, m, std::nullopt, {}, color), left), 0x0b + 2.0 / 3, 1);

    Settings blur; blur.bg = "blur"; blur.blur = 0.5;
    const cv::Mat b = CameraFX::apply(f, m, std::nullopt, {}, blur);
    EXPECT_LT(sharpness(b, {10, 10, 60, 140}), 0.05 * sharpness(f, {10, 10, 60, 140}));
    EXPECT_LE(cv::norm(b(right), f(right), cv::NORM_INF), 1);
    // The person's colours do not bleed into the blurred surroundings as a dark or light halo.
    EXPECT_NEAR(mean(b, {80, 0, 20, f.rows}), mean(f, {80, 0, 20, f.rows}), 12);

    Settings mono; mono.bg = "mono"; mono.blur = 0;
    const cv::Mat m0 = CameraFX::apply(f, m, std::nullopt, {}, mono);
    EXPECT_NEAR(mean(m0, left, 0), mean(m0, left, 2), 1);   // no colour left
    mono.blur = 1;
    const cv::Mat m1 = CameraFX::apply(f, m, std::nullopt, {}, mono);
    EXPECT_LT(mean(m1, left), mean(m0, left) - 20);          // brightness −0.28 against −0.08
}

TEST(CameraFXPipeline, PictureBackground)
{
    QTemporaryDir dir;
    // Four vertical bands, much wider than the frame: scaled to the frame's height and centred.
    QImage pic(400, 100, QImage::Format_RGB32);
    const QColor bands[] = {Qt::red, Qt::green, Qt::blue, Qt::white};
    for (int x = 0; x < 400; ++x)
        for (int y = 0; y < 100; ++y) pic.setPixelColor(x, y, bands[x / 100]);
    ASSERT_TRUE(pic.save(dir.filePath("bg.png")));

    Settings s; s.bg = "image"; s.image = "bg.png"; s.blur = 0;
    const QImage loaded = CameraFX::picture(s, dir.path());
    ASSERT_FALSE(loaded.isNull());
    const cv::Mat f = frame(100, 100);
    const cv::Mat none = cv::Mat::zeros(f.size(), CV_32F);
    const cv::Mat out = CameraFX::apply(f, none, std::nullopt, loaded, s);
    EXPECT_GT(mean(out, {10, 10, 20, 80}, 1), 250);   // green on the left
    EXPECT_GT(mean(out, {70, 10, 20, 80}, 0), 250);   // blue on the right
    EXPECT_LT(mean(out, {70, 10, 20, 80}, 2), 5);

    // A missing file, a path out of the folder, another mode: no picture, the colour instead.
    Settings missing = s; missing.image = "nope.png";
    EXPECT_TRUE(CameraFX::picture(missing, dir.path()).isNull());
    Settings outside = s; outside.image = "../bg.png";
    EXPECT_TRUE(CameraFX::picture(outside, dir.path() + "/sub").isNull());
    Settings blur = s; blur.bg = "blur";
    EXPECT_TRUE(CameraFX::picture(blur, dir.path()).isNull());
    const cv::Mat solid = CameraFX::apply(f, none, std::nullopt, QImage(), missing);
    EXPECT_NEAR(mean(solid, {0, 0, 100, 100}, 0), 0x2a, 1);
}

TEST(CameraFXPipeline, WithoutTheModelBackgroundsDoNothingAndTheStatusSaysSo)
{
    QTemporaryDir empty;
    qputenv("SKEINLY_MODEL_DIR", empty.path().toUtf8());
    CameraFX::Segmenter seg;
    EXPECT_FALSE(seg.available(false));
    EXPECT_FALSE(seg.status().isEmpty());
    const cv::Mat f = frame();
    EXPECT_TRUE(CameraFX::mask(f, seg, true, 0.35).empty());
    Settings s; s.bg = "blur";
    EXPECT_TRUE(same(CameraFX::apply(f, CameraFX::mask(f, seg, false, 0.35), std::nullopt, {}, s), f));
    // A damaged model file is refused with a reason, not a crash.
    test::writeFile(empty.filePath("selfie_segmentation_landscape.tflite"), QByteArray(64, 'x') );
    CameraFX::Segmenter broken;
    EXPECT_FALSE(broken.available(false));
    EXPECT_FALSE(broken.status().isEmpty());
    // A real model cut short, or with its middle overwritten.
    qunsetenv("SKEINLY_MODEL_DIR");
    QFile real(CameraFX::Segmenter::modelPath(false));
    if (real.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = real.readAll();
        QByteArray scrambled = bytes;
        for (int i = 2000; i < scrambled.size() - 2000; i += 997) scrambled[i] = char(0xff);
        for (const QByteArray& bad : {bytes.left(bytes.size() / 2), scrambled}) {
            test::writeFile(empty.filePath("selfie_segmentation_landscape.tflite"), bad);
            qputenv("SKEINLY_MODEL_DIR", empty.path().toUtf8());
            CameraFX::Segmenter seg2;
            if (seg2.available(false)) EXPECT_EQ(seg2.run(f, false).type(), CV_32F);   // may still load
            else EXPECT_FALSE(seg2.status().isEmpty());
            qunsetenv("SKEINLY_MODEL_DIR");
        }
    }
}
