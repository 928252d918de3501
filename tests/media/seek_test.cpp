// Seeking in every container a camera writes, read back from pictures that show their own frame
// number (tests/fixtures/make_counters.sh): 25 frames a second for 12 s, key frames 10 s apart
// (g10.*) or 0.48 s apart (g05.*). A seek to t must land on the frame on screen at t, in the
// player and in an export cut in the middle of the file.
#include "exporting/Compositor.h"
#include "exporting/ExportRun.h"
#include "exporting/Exporter.h"
#include "fixtures.h"
#include "media/VideoReader.h"
#include "playback/AudioMixer.h"
#include "playback/ShowPlayer.h"
#include "playback/TrackPlayer.h"
#include "../playback/play_support.h"
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cmath>

using namespace sk;
using namespace sk::media;

namespace {

constexpr double kRate = 25;
constexpr int kFrames = 300;

const char* const kFiles[] = {"g10.ts", "g10.mts", "g10.mpg", "g10.avi", "g10.mkv", "g10.mp4",
                              "g05.ts", "g05.mts", "g05.mpg", "g05.avi", "g05.mkv", "g05.mp4"};

QString counterFile(const char* name) { return test::fixturesDir() + "/counters/" + name; }

// The frame number a counter picture shows (12 blocks, 4 across and 3 down; light is 1), read at
// the middle of each block, at any size; -1 when a block is neither light nor dark.
int counterOf(const QImage& img)
{
    if (img.isNull()) return -1;
    int n = 0;
    for (int b = 0; b < 12; ++b) {
        const int x = int((b % 4 + 0.5) * img.width() / 4), y = int((b / 4 + 0.5) * img.height() / 3);
        const int g = qGray(img.pixel(x, y));
        if (g > 50 && g < 190) return -1;
        if (g >= 190) n |= 1 << b;
    }
    return n;
}

// The frame on screen at media time t of a file whose first frame is at t0.
int frameAtTime(double t, double t0) { return std::clamp(int(std::floor((t - t0 + 1e-4) * kRate)), 0, kFrames - 1); }

// The first frame's media time (the containers place it differently: a transport stream's video
// may start after its sound, Matroska rounds to milliseconds).
double firstTime(const QString& path)
{
    auto r = VideoReader::open(path, {QSize(), PixelFormat::Grey});
    return r && r->next() == ReadStatus::Ok ? r->time() : std::nan("");
}

} // namespace

// Read in order, every file shows frame N at t0 + N / 25: the truth the seeks are held to.
TEST(Seek, ReadingInOrderShowsEveryFrameAtItsTime)
{
    for (const char* name : kFiles) {
        SCOPED_TRACE(name);
        auto r = VideoReader::open(counterFile(name), {QSize(), PixelFormat::Grey});
        ASSERT_TRUE(r);
        int n = 0;
        double t0 = 0;
        for (ReadStatus s; (s = r->next()) != ReadStatus::End;) {
            ASSERT_EQ(s, ReadStatus::Ok) << r->error().toStdString();
            if (n == 0) t0 = r->time();
            ASSERT_EQ(counterOf(r->image()), n);
            ASSERT_NEAR(r->time(), t0 + n / kRate, 0.002) << n;
            ++n;
        }
        EXPECT_EQ(n, kFrames);
        EXPECT_LT(t0, 0.1);
        EXPECT_EQ(r->errorCount(), 0) << r->error().toStdString();
    }
}

// Seeks back and forth, before and after each key frame, between and past the last ones: each
// lands on the frame shown at its time, says that frame's time, and reading goes on from there.
TEST(Seek, ExactSeekLandsOnTheFrameShownAtThatTime)
{
    const double times[] = {5.0, 0.5, 4.0, 9.95, 10.02, 10.5, 11.97, 0.1, 3.3, 7.77, 0.0, 11.0, 2.0, 2.01, 6.5, 1.0};
    for (const char* name : kFiles) {
        SCOPED_TRACE(name);
        const QString path = counterFile(name);
        const double t0 = firstTime(path);
        ASSERT_TRUE(std::isfinite(t0));
        auto r = VideoReader::open(path, {QSize(), PixelFormat::Grey});
        for (double t : times) {
            const int want = frameAtTime(t, t0);
            ASSERT_EQ(r->seek(t), ReadStatus::Ok) << t;
            EXPECT_EQ(counterOf(r->image()), want) << "seek to " << t;
            EXPECT_NEAR(r->time(), t0 + want / kRate, 0.002) << "seek to " << t;
            if (want == kFrames - 1) {
                EXPECT_EQ(r->next(), ReadStatus::End) << t;
                continue;
            }
            ASSERT_EQ(r->next(), ReadStatus::Ok) << t;
            EXPECT_EQ(counterOf(r->image()), want + 1) << "after " << t;
        }
        // Past the last frame's end there is nothing; the last frame shows to its end.
        EXPECT_EQ(r->seek(t0 + kFrames / kRate + 0.1), ReadStatus::End);
        ASSERT_EQ(r->seek(t0 + kFrames / kRate - 0.01), ReadStatus::Ok);
        EXPECT_EQ(counterOf(r->image()), kFrames - 1);
        EXPECT_EQ(r->errorCount(), 0) << r->error().toStdString();
        // The first seek of a fresh reader, which knows nothing of the file's key frames yet,
        // all through the file (a program stream's times right after a seek are worked out
        // wrong by the demuxer until a packet with its own time comes).
        int wrong = 0;
        for (double t = 0.13; t < 12; t += 0.37) {
            auto fresh = VideoReader::open(path, {QSize(), PixelFormat::Grey});
            ASSERT_EQ(fresh->seek(t), ReadStatus::Ok) << t;
            const int got = counterOf(fresh->image()), want = frameAtTime(t, t0);
            if (got != want && ++wrong <= 3) ADD_FAILURE() << "first seek to " << t << " shows frame " << got << ", not " << want;
            EXPECT_EQ(fresh->errorCount(), 0) << fresh->error().toStdString();
        }
    }
}

// A tolerant seek stops at a key frame at or before the time, never after it.
TEST(Seek, TolerantSeekStopsAtAKeyFrameBefore)
{
    for (const char* name : kFiles) {
        SCOPED_TRACE(name);
        const QString path = counterFile(name);
        const double t0 = firstTime(path);
        const int keys = QString(name).startsWith("g10") ? 250 : 12;
        auto r = VideoReader::open(path, {QSize(), PixelFormat::Grey});
        for (double t : {5.0, 10.5, 3.3, 11.9}) {
            ASSERT_EQ(r->seek(t, false), ReadStatus::Ok) << t;
            const int got = counterOf(r->image());
            EXPECT_LE(got, frameAtTime(t, t0)) << t;
            // Open groups of pictures (MPEG-2) start with the pictures shown before their key
            // frame; these are left out, so the first frame shown may follow it.
            EXPECT_GT(got, frameAtTime(t, t0) - keys - 3) << t;
        }
    }
}

// The player: a seek shows the frame of its time, and playing on from there shows the frames
// that follow, in step with the clock.
TEST(Seek, PlayerShowsTheFrameOfEachSeekAndPlaysOn)
{
    auto mixer = std::make_shared<AudioMixer>(AudioMixer::Output::Manual);
    ShowPlayer player(mixer);
    player.setAutoTick(false);
    for (const char* name : kFiles) {
        SCOPED_TRACE(name);
        const double t0 = firstTime(counterFile(name));
        const ProjectDocument doc(QJsonObject{{"people", QJsonArray{QJsonObject{{"name", "Cam"}, {"file", name}}}}});
        ASSERT_TRUE(test::loadAndWait(player, doc, test::fixturesDir() + "/counters"));
        ASSERT_EQ(player.tracks().size(), 1);
        ASSERT_TRUE(player.tracks()[0].player);
        TrackPlayer& tp = *player.tracks()[0].player;
        const double offset = player.tracks()[0].offset;
        for (double t : {5.0, 11.5, 0.5, 10.3, 7.7}) {
            player.seek(t);
            ASSERT_TRUE(test::shows(tp, t - offset, 1 / kRate, 0.002)) << t;
            EXPECT_EQ(counterOf(tp.frame()), frameAtTime(t - offset, t0)) << "seek to " << t;
        }
        player.seek(4.9);
        ASSERT_TRUE(test::shows(tp, 4.9 - offset, 1 / kRate, 0.002));
        player.shuttle(1);
        test::advance(*mixer, player, 0.5);
        const double now = player.time();
        ASSERT_TRUE(test::shows(tp, now - offset, 1 / kRate, 0.002)) << now;
        EXPECT_NEAR(counterOf(tp.frame()), frameAtTime(now - offset, t0), 1) << "playing at " << now;
        player.pause();
    }
}

// Two pieces cut in the middle of a file: 5 s in (half way between the key frames of g10.*) and
// across the last key frame at 10 s.
constexpr double kCut1 = 5, kLen1 = 1.5, kCut2 = 9.6, kLen2 = 1.6;
Exporter::RunRequest twoPieces(const QString& path, const QString& dir)
{
    Exporter::RunRequest rq;
    const QJsonObject doc{
        {"pieces", QJsonArray{QJsonObject{{"id", "a"}, {"in", kCut1}, {"out", kCut1 + kLen1}},
                              QJsonObject{{"id", "b"}, {"in", kCut2}, {"out", kCut2 + kLen2}}}},
        {"shots", QJsonArray{QJsonObject{{"id", "s1"}, {"s0", 0}, {"s1", 12}, {"lay", "solo"}, {"slots", QJsonArray{"p0"}}}}}};
    rq.edit = Edit(doc, {"p0"});
    rq.sources = {{"p0", path, 0, 12, 1}};
    rq.format = Exporter::Format::H264;
    rq.target = dir + "/episode.mp4";
    rq.tempDir = dir;
    rq.srt = rq.chapters = rq.thumbnail = false;
    return rq;
}
// The source time shown at programme time t.
double sourceAt(double t) { return t < kLen1 ? kCut1 + t : kCut2 + (t - kLen1); }

// The programme's frames as the export draws them, for every file: each shows the source frame
// of its moment.
TEST(Seek, ExportFramesShowTheSourceFrameOfEachMoment)
{
    for (const char* name : kFiles) {
        SCOPED_TRACE(name);
        const QString path = counterFile(name);
        const double t0 = firstTime(path);
        const Exporter::RunRequest rq = twoPieces(path, QDir::tempPath());
        const Exporter::Program p = Exporter::build(rq.edit, rq.sources, {});
        Exporter::Compositor c(p);
        int off = 0;
        for (int k = 0; k < int((kLen1 + kLen2) * 30); ++k) {
            const double t = k / 30.0;
            const int want = frameAtTime(sourceAt(t), t0), got = counterOf(c.frame(t));
            if (std::abs(got - want) > 1 && ++off <= 3) ADD_FAILURE() << "programme " << t << " s shows frame " << got << ", not " << want;
        }
        EXPECT_EQ(off, 0);
    }
}

// Real export runs (the 10-s groups in a transport and a program stream, the camcorder-like
// ones in an .mts and an AVI), read back frame by frame.
TEST(Seek, ExportRunCutMidFileShowsTheSourceFrameOfEachMoment)
{
    for (const char* name : {"g10.ts", "g10.mpg", "g05.mts", "g05.avi"}) {
        SCOPED_TRACE(name);
        const QString path = counterFile(name);
        const double t0 = firstTime(path);
        QTemporaryDir out;
        const Exporter::RunRequest rq = twoPieces(path, out.path());
        Exporter::run(rq, {});
        auto r = VideoReader::open(rq.target, {QSize(160, 90), PixelFormat::Grey});
        ASSERT_TRUE(r);
        int n = 0, off = 0;
        for (ReadStatus s; (s = r->next()) != ReadStatus::End; ++n) {
            ASSERT_EQ(s, ReadStatus::Ok) << r->error().toStdString();
            const int want = frameAtTime(sourceAt(r->time()), t0), got = counterOf(r->image());
            if (std::abs(got - want) > 1 && ++off <= 3) ADD_FAILURE() << "programme " << r->time() << " s shows frame " << got << ", not " << want;
        }
        EXPECT_EQ(off, 0);
        EXPECT_NEAR(n, (kLen1 + kLen2) * 30, 2);
    }
}
