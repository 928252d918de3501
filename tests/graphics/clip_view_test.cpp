#include "fixtures.h"
#include "playback/AudioMixer.h"
#include "playback/ClipView.h"
#include "playback/TrackPlayer.h"
#include "playback/ClipBoxes.h"
#include "render/GraphicBox.h"

#include <QJsonDocument>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "../media/make_media.h"
#include "../playback/play_support.h"

using namespace sk;
using sk::test::waitFor;

namespace {

QJsonObject J(const char* text) { return QJsonDocument::fromJson(text).object(); }

// Three seconds at 10 frames a second: red, then green, then blue, one second each.
QString makeColourClip(const QString& path)
{
    QStringList a;
    for (const char* c : {"red", "lime", "blue"})
        a << "-f" << "lavfi" << "-i" << QString("color=c=%1:s=64x36:r=10:d=1").arg(c);
    a << "-filter_complex" << "[0:v][1:v][2:v]concat=n=3:v=1:a=0" << "-c:v" << "libx264" << "-preset" << "ultrafast"
      << "-pix_fmt" << "yuv420p" << path;
    return sk::test::ffmpeg(a) ? path : QString();
}

// The dominant channel of a picture's centre: 'r', 'g', 'b', or '?' for no picture.
char colourOf(const QImage& img)
{
    if (img.isNull()) return '?';
    const QColor c = img.pixelColor(img.width() / 2, img.height() / 2);
    if (c.red() > 180 && c.green() < 80 && c.blue() < 80) return 'r';
    if (c.green() > 180 && c.red() < 80 && c.blue() < 80) return 'g';
    if (c.blue() > 180 && c.red() < 80 && c.green() < 80) return 'b';
    return '?';
}

// Waits for the clip's picture of local time `t` (10 frames a second).
bool showsTime(ClipView& v, double t)
{
    return waitFor([&] {
        const QImage f = v.frame();
        const double ft = v.player()->frameTime();
        return !f.isNull() && ft <= t + 1e-3 && ft > t - 0.1 - 1e-3;
    }, test::patient(10000));
}

} // namespace

TEST(ClipStep, SeeksOnlyBeyondTheTolerance)
{
    struct Case {
        double current, rate, at;
        bool playing;
        bool seek, play, pause;
        double to;
    };
    const Case cases[] = {
        // paused: follows within 0.02 s and stops a running player
        {1.00, 0, 1.01, false, false, false, false, 1.01},
        {1.00, 0, 1.05, false, true, false, false, 1.05},
        {1.00, 1, 1.00, false, false, false, true, 1.00},
        {1.00, 1, 2.00, false, true, false, true, 2.00},
        // playing: left alone within 0.3 s, started when stopped
        {1.00, 1, 1.20, true, false, false, false, 1.20},
        {1.00, 1, 1.40, true, true, false, false, 1.40},
        {1.40, 1, 1.00, true, true, false, false, 1.00},
        {1.00, 0, 1.00, true, false, true, false, 1.00},
        // a clip time before its start is held at 0
        {0.00, 0, -2.0, false, false, false, false, 0.00},
        {0.50, 0, -2.0, false, true, false, false, 0.00},
        {0.50, 0, qQNaN(), false, true, false, false, 0.00},
    };
    for (const Case& c : cases) {
        const ClipView::Step s = ClipView::step(c.current, c.rate, c.at, c.playing);
        const auto what = testing::Message() << c.current << " → " << c.at << (c.playing ? " playing" : " paused");
        EXPECT_EQ(s.seek, c.seek) << what;
        EXPECT_EQ(s.play, c.play) << what;
        EXPECT_EQ(s.pause, c.pause) << what;
        if (s.seek) {
            EXPECT_DOUBLE_EQ(s.to, c.to) << what;
        }
    }
}

TEST(ClipView, MissingFileStillGetsAPlayerThatShowsNothing)
{
    QTemporaryDir dir;
    ClipView v;  // no mixer given: it makes a silent one
    v.update(dir.filePath("gone.mp4"), 1, false);
    ASSERT_NE(v.player(), nullptr);
    v.update(dir.filePath("gone.mp4"), 2, true);
    waitFor([] { return false; }, 200);
    EXPECT_TRUE(v.frame().isNull());

    // no path: no player
    v.update(std::nullopt, 0, false);
    EXPECT_EQ(v.player(), nullptr);
    EXPECT_TRUE(v.frame().isNull());
}

TEST(ClipView, ShowsTheFrameOfTheClipTime)
{
    QTemporaryDir dir;
    const QString path = makeColourClip(dir.filePath("colours.mp4"));
    ASSERT_FALSE(path.isEmpty());
    auto mixer = std::make_shared<AudioMixer>(AudioMixer::Output::Manual);
    ClipView v(mixer);

    struct Stop {
        double at;
        double shown;
        char colour;
    };
    for (const Stop& s : {Stop{1.5, 1.5, 'g'}, Stop{2.5, 2.5, 'b'}, Stop{-3, 0, 'r'}, Stop{0.95, 0.9, 'r'}}) {
        v.update(path, s.at, false);
        ASSERT_TRUE(showsTime(v, s.shown)) << s.at;
        EXPECT_EQ(colourOf(v.frame()), s.colour) << s.at;
        EXPECT_NEAR(v.player()->currentTime(), std::max(s.at, 0.0), 1e-9) << s.at;
    }
    EXPECT_TRUE(v.player()->muted());

    // paused: 0.01 s off stays, 0.05 s off seeks
    v.update(path, 1.0, false);
    v.update(path, 1.01, false);
    EXPECT_NEAR(v.player()->currentTime(), 1.0, 1e-9);
    v.update(path, 1.05, false);
    EXPECT_NEAR(v.player()->currentTime(), 1.05, 1e-9);

    // playing on the mixer's clock: 0.2 s of drift is left alone, 0.4 s is pulled back
    v.update(path, 1.0, false);
    v.update(path, 1.0, true);
    EXPECT_NEAR(v.player()->currentTime(), 1.0, 1e-9);
    EXPECT_EQ(v.player()->rate(), 1);
    mixer->pump(AudioMixer::kRate / 5);
    v.update(path, 1.0, true);
    EXPECT_NEAR(v.player()->currentTime(), 1.2, 1e-3);
    mixer->pump(AudioMixer::kRate / 5);
    v.update(path, 1.0, true);
    EXPECT_NEAR(v.player()->currentTime(), 1.0, 1e-9);
    v.update(path, 1.0, false);
    EXPECT_EQ(v.player()->rate(), 0);

    // past the clip's end it keeps the last picture, and a show that goes on does not make it
    // decode again on every update
    v.update(path, 4, false);
    ASSERT_TRUE(waitFor([&] { return colourOf(v.frame()) == 'b' && v.player()->frameTime() > 2.8; }));
    const int seeks = v.player()->stats().decoderSeeks;
    for (double t : {4.1, 4.2, 4.3}) v.update(path, t, false);
    for (double t : {4.4, 4.5, 4.6}) v.update(path, t, true);
    waitFor([] { return false; }, 100);
    EXPECT_EQ(v.player()->stats().decoderSeeks, seeks);
    EXPECT_EQ(colourOf(v.frame()), 'b');
}

TEST(ClipView, GraphicBoxPlaysTheClipFromItsInPoint)
{
    QTemporaryDir dir;
    ASSERT_FALSE(makeColourClip(dir.filePath("colours.mp4")).isEmpty());
    auto mixer = std::make_shared<AudioMixer>(AudioMixer::Output::Manual);
    auto clips = std::make_shared<ClipBoxes>(mixer);
    GraphicBoxes boxes(clips);
    GraphicBoxes::Context ctx;
    ctx.folder = dir.path();
    ctx.now = 11.5;

    struct Case {
        const char* row;
        char colour;  // at show time 11.5
    };
    const Case cases[] = {
        {R"({"id":"c1","type":"video","path":"colours.mp4","in":1,"s":10})", 'b'},    // clip time 2.5
        {R"({"id":"c2","type":"video","path":"colours.mp4","in":"1","s":10})", 'g'},  // "in" not a number: 1.5
        {R"({"id":"c3","type":"video","path":"colours.mp4","s":11.4})", 'r'},         // 0.1
    };
    for (const Case& c : cases) {
        const Overlay o(J(c.row));
        ASSERT_EQ(boxes.contentOf(o, ctx), GraphicBoxes::Content::Clip);
        boxes.update(o, {128, 72}, 960, ctx);
        QImage img(128, 72, QImage::Format_ARGB32_Premultiplied);
        const bool shown = waitFor([&] {
            img.fill(0);
            QPainter p(&img);
            boxes.paint(p, o, QRectF(0, 0, 128, 72), 960, ctx);
            return colourOf(img) != '?';
        }, 10000);
        EXPECT_TRUE(shown) << c.row;
        EXPECT_EQ(colourOf(img), c.colour) << c.row;
    }
    ASSERT_NE(clips->clip("c1"), nullptr);
    boxes.retain({"c2"});
    EXPECT_EQ(clips->clip("c1"), nullptr);
    EXPECT_NE(clips->clip("c2"), nullptr);
}
