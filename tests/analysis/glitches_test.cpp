#include "../media/make_media.h"
#include "analysis/Glitches.h"
#include "util/Error.h"
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace sk;
using namespace sk::Smart;
using sk::test::ffmpeg;

namespace {

Speakers::Voice voice(double offset, std::vector<float> env, float thr = -40)
{
    Speakers::Loudness l;
    l.env = std::move(env);
    l.thr = thr;
    return {QStringLiteral("p0"), offset, l};
}

// An envelope: `on` frames loud, `off` frames quiet, repeated from a pattern.
std::vector<float> env(std::initializer_list<std::pair<int, bool>> parts)
{
    std::vector<float> e;
    for (auto [frames, loud] : parts) e.insert(e.end(), size_t(frames), loud ? -10.0f : -70.0f);
    return e;
}

} // namespace

TEST(Pauses, RunsOfSilenceOnTheShowClock)
{
    // 1 s speech, 2 s quiet, 1 s speech, 1.95 s quiet, 1 s speech.
    const auto v = voice(0, env({{20, true}, {40, false}, {20, true}, {39, false}, {20, true}}));
    using P = std::vector<Pause>;
    EXPECT_EQ(silences({v}, 6.95, 2.0), (P{{1.0, 3.0}}));   // 1.95 s is one frame short
    EXPECT_EQ(silences({v}, 6.95, 1.9), (P{{1.0, 3.0}, {4.0, 5.95}}));
    // A silent start and end count, including time past the envelope; an offset moves it all.
    EXPECT_EQ(silences({voice(2.0, env({{20, true}}))}, 5.0, 1.0), (P{{0, 2.0}, {3.0, 5.0}}));
    // No voices: the whole show, when long enough.
    EXPECT_EQ(silences({}, 3.0, 2.0), (P{{0, 3.0}}));
    EXPECT_TRUE(silences({}, 1.0, 2.0).empty());
    EXPECT_TRUE(silences({}, 0, 0).empty());
    // A level exactly at the threshold is not speech.
    EXPECT_EQ(silences({voice(0, std::vector<float>(40, -40.0f))}, 2.0, 1.0), (P{{0, 2.0}}));
    // Any voice above its own threshold makes the frame active.
    const auto quiet = voice(0, std::vector<float>(40, -70.0f));
    const auto loud = voice(0, env({{10, false}, {20, true}, {10, false}}));
    EXPECT_EQ(silences({quiet, loud}, 2.0, 0.5), (P{{0, 0.5}, {1.5, 2.0}}));
}

TEST(PictureGlitches, RunsFromSamples)
{
    using G = std::vector<Glitch>;
    const auto still = [](std::vector<double> times, bool changeAtEnd) {
        std::vector<PictureSample> s{{10.0, 100, 30}};
        for (double t : times) s.push_back({t, 100, 0.01});
        if (changeAtEnd) s.back().diff = 40;
        return s;
    };
    EXPECT_EQ(pictureRuns(still({10.5, 11.0, 11.5, 12.0}, false), "p1", 0), (G{{"p1", 10.0, 12.0, "frozen"}}));
    EXPECT_TRUE(pictureRuns(still({10.5, 11.0, 11.5, 12.0}, true), "p1", 0).empty());
    // A lossy file's still picture changes by a tenth of a grey level (key frames coded
    // afresh): still frozen. A slowly moving picture changes by 0.2 levels or more.
    for (const auto& [diff, frozen] : {std::pair{0.1, true}, std::pair{0.14, true}, std::pair{0.15, false}, std::pair{0.3, false}}) {
        auto s = still({10.5, 11.0, 11.5, 12.0}, false);
        for (size_t i = 1; i < s.size(); ++i) s[i].diff = diff;
        EXPECT_EQ(pictureRuns(s, "p1", 0).size(), frozen ? 1u : 0u) << diff;
    }
    // A still picture from the very first sample starts there.
    EXPECT_EQ(pictureRuns({{0, 50, 0.0}, {0.5, 50, 0.0}, {1.0, 50, 0.0}, {2.0, 50, 0.0}}, "p0", 5),
              (G{{"p0", 5.0, 7.0, "frozen"}}));
    // Black: two samples half a second apart are not enough; a second is. Black is not frozen.
    EXPECT_TRUE(pictureRuns({{20.0, 16, 99}, {20.5, 16, 0}, {21.0, 120, 50}}, "p0", 0).empty());
    EXPECT_EQ(pictureRuns({{20.0, 16, 99}, {20.5, 16, 0}, {21.0, 16, 0}, {21.5, 16, 0}, {22.0, 16, 0}}, "p0", 0),
              (G{{"p0", 20.0, 22.0, "black"}}));
    // Missing: a gap of more than 1.5 s.
    EXPECT_EQ(pictureRuns({{30.0, 100, 99}, {31.6, 90, 10}}, "p0", 100), (G{{"p0", 130.0, 131.6, "missing"}}));
    EXPECT_TRUE(pictureRuns({{30.0, 100, 99}, {31.5, 90, 10}}, "p0", 0).empty());
    EXPECT_TRUE(pictureRuns({}, "p0", 0).empty());

    const struct { const char* kind; const char* label; const char* icon; } table[] = {
        {"frozen", "Frozen picture", "snowflake"}, {"black", "Black picture", "moon.fill"},
        {"missing", "Picture missing", "video.slash"}, {"dropout", "Sound drops out", "speaker.slash"},
        {"smeared", "smeared", "exclamationmark.triangle"},
    };
    for (const auto& r : table) {
        const Glitch g{"p0", 0, 1, r.kind};
        EXPECT_EQ(g.label(), r.label);
        EXPECT_EQ(g.icon(), r.icon);
    }
}

TEST(PictureGlitches, ScanOfARecording)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("cam.mp4");
    // Moving until 3 s, still 3–6 s, black 6–8 s, moving again, no picture 10–12 s, picture
    // ends at 14 s while the sound goes on to 16 s.
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i",
        "nullsrc=s=160x90:r=30:d=14,format=yuv420p,"
        "geq=lum='if(between(T\\,3\\,6-0.001)\\,mod(X+Y\\,200)+20\\,if(between(T\\,6\\,8-0.001)\\,16\\,mod(X+Y+N*7\\,200)+20))':cb=128:cr=128,"
        "select='not(between(t\\,10\\,12))'",
        "-f", "lavfi", "-i", "sine=d=16",
        "-fps_mode", "passthrough", "-c:v", "libx264", "-preset", "ultrafast", "-qp", "0", "-c:a", "aac", path}));
    std::vector<double> progress;
    const auto g = pictureGlitches(path, "p2", 100, [&](double p) { progress.push_back(p); });
    ASSERT_EQ(g.size(), 4u);
    EXPECT_EQ(g[0].kind, "frozen");
    EXPECT_NEAR(g[0].s0, 103.0, 0.05);   // the still picture was first seen at 3.0
    EXPECT_NEAR(g[0].s1, 105.5, 0.05);
    EXPECT_EQ(g[1].kind, "black");
    EXPECT_NEAR(g[1].s0, 106.0, 0.05);
    EXPECT_NEAR(g[1].s1, 107.5, 0.05);
    EXPECT_EQ(g[2].kind, "missing");
    EXPECT_NEAR(g[2].s0, 109.5, 0.05);
    EXPECT_NEAR(g[2].s1, 112.0, 0.05);
    EXPECT_EQ(g[3].kind, "missing");
    EXPECT_NEAR(g[3].s0, 114.0, 0.05);
    EXPECT_NEAR(g[3].s1, 116.0, 0.05);
    for (const auto& x : g) EXPECT_EQ(x.pid, "p2");
    ASSERT_GE(progress.size(), 20u);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_NEAR(progress.back(), 13.5 / 16, 0.05);

    // Picture that starts late in a file whose sound starts at 0.
    const QString late = dir.filePath("late.mp4");
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "sine=d=6", "-itsoffset", "2.5", "-f", "lavfi", "-i",
                        "nullsrc=s=160x90:r=30:d=3.5,format=yuv420p,geq=lum='mod(X+Y+N*7\\,200)+20':cb=128:cr=128",
                        "-map", "0:a", "-map", "1:v", "-fps_mode", "passthrough", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", late}));
    const auto lateGlitches = pictureGlitches(late, "p1", 10);
    ASSERT_EQ(lateGlitches.size(), 1u);
    EXPECT_EQ(lateGlitches[0].kind, "missing");
    EXPECT_NEAR(lateGlitches[0].s0, 10.0, 0.05);
    EXPECT_NEAR(lateGlitches[0].s1, 12.5, 0.05);

    // Cancelled before the first frame.
    std::stop_source stop;
    stop.request_stop();
    try {
        pictureGlitches(path, "p2", 0, {}, stop.get_token());
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), Error::Code::Cancelled);
    }

    // Sound only: nothing to scan. Cut short: the damage is reported.
    const QString sound = dir.filePath("sound.m4a");
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "sine=d=1", sound}));
    EXPECT_TRUE(pictureGlitches(sound, "p0", 0).empty());
    const QString whole = dir.filePath("whole.mp4");
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc=s=160x90:r=30:d=10", "-c:v", "libx264", "-preset", "ultrafast",
                        "-movflags", "+faststart", whole}));
    QFile in(whole);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    QFile out(dir.filePath("cut.mp4"));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes.left(bytes.size() / 2));
    out.close();
    EXPECT_THROW(pictureGlitches(out.fileName(), "p0", 0), Error);
}
