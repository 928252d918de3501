/*
 * Plays small clips made with ffmpeg through ShowPlayer, TrackPlayer and Reel, and checks the
 * times, pictures, sound and status lines that come out. A test writes clips into a temporary
 * folder, builds a project naming them, waits for the load, then seeks or plays. The mixer is the
 * shared clock: in Manual output it advances as samples are pumped, so a test decides how much
 * show time passes. Pictures are decoded in the background, so checks on them wait until the
 * wanted frame is up, while positions and volumes can be read at once.
 */
#include "../media/make_media.h"
#include "fixtures.h"
#include "play_support.h"
#include "effects/FXJobs.h"
#include "media/VideoReader.h"
#include "playback/AudioMixer.h"
#include "playback/Reel.h"
#include "playback/ShowPlayer.h"
#include "project/Edit.h"
#include <QDir>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QThreadPool>
#include <gtest/gtest.h>

using namespace sk;
using namespace sk::test;

namespace {
constexpr double kFrame = 0.1;   // the clips run at 10 frames per second

// A clip with a numbered test picture (10 fps, a key frame every 2 s) and a tone, or silence.
QString clip(const QString& dir, const QString& name, double seconds, bool loud = true)
{
    const QString path = QDir(dir).filePath(name);
    ffmpeg({"-f", "lavfi", "-i", QStringLiteral("testsrc=s=160x90:r=10:d=%1").arg(seconds), "-f", "lavfi", "-i",
            loud ? QStringLiteral("sine=f=440:d=%1").arg(seconds) : QStringLiteral("anullsrc=r=48000:cl=mono"),
            "-t", QString::number(seconds), "-c:v", "libx264", "-g", "20", "-pix_fmt", "yuv420p", "-c:a", "aac",
            "-ar", "48000", "-ac", "1", path});
    return path;
}

// Writes the recorder's start time, in milliseconds, next to the clip under its full name plus
// .json: a.mp4 gets a.mp4.json. Clips without one have no sync start.
void sidecar(const QString& path, double startedAt)
{
    writeJson(path + ".json", QJsonObject{{"timing", QJsonObject{{"startedAt", startedAt}}}});
}

// One row of the people list. The nudge counts frames at 30 per second, not the clips' 10: a nudge
// of 15 moves a recording by 0.5 s.
struct Who {
    QString name, file;
    double nudge = 0;
};

// Builds the smallest project document the player can load. Tracks are addressed as p0, p1 and so
// on by their row, so the order of the list decides the ids used throughout the tests.
ProjectDocument project(const QList<Who>& people)
{
    QJsonArray rows;
    QJsonObject audio;
    for (int i = 0; i < people.size(); ++i) {
        rows.append(QJsonObject{{"name", people[i].name}, {"role", "guest"}, {"file", people[i].file}});
        // The key is the row's index, the same one that forms the track id. A zero nudge writes no
        // entry at all, which also covers reading a project without audio settings.
        if (people[i].nudge != 0) audio[QStringLiteral("p%1").arg(i)] = QJsonObject{{"nudge", people[i].nudge}};
    }
    return ProjectDocument(QJsonObject{{"people", rows}, {"doc", QJsonObject{{"audio", audio}}}});
}

// Three 2 s clips starting at 1 000 000, 1 002 500 and 999 000 ms on the recorder's clock.
struct Trio {
    QTemporaryDir dir;
    Trio()
    {
        // The earliest start becomes show time 0, so with all three loaded c sits at 0, a at
        // (1000000 - 999000) / 1000 = 1 s and b at 3.5 s. With a and b alone, a is the earliest
        // and b sits at 2.5 s.
        const double starts[] = {1000000, 1002500, 999000};
        const char* names[] = {"a.mp4", "b.mp4", "c.mp4"};
        for (int i = 0; i < 3; ++i) sidecar(clip(dir.path(), names[i], 2), starts[i]);
    }
};

// Show time stands still unless a test pumps the mixer, and the player reacts only when it is
// ticked by hand, so results don't hang on a real timer. The mixer has to be declared before the
// player, which is constructed from it.
struct Fixture : ::testing::Test {
    std::shared_ptr<AudioMixer> mixer = std::make_shared<AudioMixer>(AudioMixer::Output::Manual);
    ShowPlayer player{mixer};
    Fixture() { player.setAutoTick(false); }
};

using ShowLoad = Fixture;
using ShowPlay = Fixture;
} // namespace

TEST_F(ShowLoad, WithoutAFolderStaysEmptyAndSaysWhy)
{
    // A load without a folder settles before the call returns, so the checks follow without
    // waiting.
    player.load(project({{"Ada", "a.mp4"}}), std::nullopt);
    EXPECT_TRUE(player.tracks().isEmpty());
    EXPECT_EQ(player.length(), 0);
    EXPECT_EQ(player.status(), "Save the project inside its session folder first.");
    EXPECT_FALSE(player.ticking());
}

// Offset = (own start - earliest start) / 1000 + nudge / 30. For A that is 1 + 15 / 30 = 1.5 s, or
// 1 - 6 / 30 = 0.8 s when nudged back. B and C keep their places whichever way A moves.
TEST_F(ShowLoad, OffsetsComeFromSyncStartsAndNudges)
{
    Trio trio;
    struct Case {
        const char* what;
        double nudge;
        std::vector<double> offsets;
    };
    for (const Case& c : {Case{"starts", 0, {1.0, 3.5, 0.0}}, Case{"nudged 15 frames", 15, {1.5, 3.5, 0.0}},
                          Case{"nudged back", -6, {0.8, 3.5, 0.0}}}) {
        SCOPED_TRACE(c.what);
        // The same player loads again on each turn, so this also shows that a new load replaces
        // the earlier tracks instead of adding to them, and puts the time back to 0.
        ASSERT_TRUE(loadAndWait(player, project({{"A", "a.mp4", c.nudge}, {"B", "b.mp4"}, {"C", "c.mp4"}}), trio.dir.path()));
        ASSERT_EQ(player.tracks().size(), 3);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(player.tracks()[i].offset, c.offsets[size_t(i)], 1e-9);
            EXPECT_NEAR(player.tracks()[i].duration, 2.0, 0.05);
            EXPECT_EQ(player.tracks()[i].natural, QSize(160, 90));
        }
        // The show ends with its last recording: B starts at 3.5 s and runs 2 s. A ends at 3.5 s
        // at the latest, so its nudge leaves the length alone.
        EXPECT_NEAR(player.length(), 5.5, 0.05);
        EXPECT_EQ(player.status(), "");
        EXPECT_EQ(player.time(), 0);
        EXPECT_TRUE(player.ticking());
        EXPECT_EQ(player.originals().size(), 3);
    }

    // Without any sync start the nudge alone places a recording.
    QTemporaryDir bare;
    clip(bare.path(), "x.mp4", 1);
    clip(bare.path(), "y.mp4", 1);
    ASSERT_TRUE(loadAndWait(player, project({{"X", "x.mp4", 6}, {"Y", "y.mp4"}}), bare.path()));
    EXPECT_NEAR(player.tracks()[0].offset, 0.2, 1e-9);
    EXPECT_NEAR(player.tracks()[1].offset, 0.0, 1e-9);
}

// A recording that can't be used doesn't fail the load: the others play, and the status names the
// people concerned, those not found first, then those that can't be played.
TEST_F(ShowLoad, MissingAndUnreadableRecordingsAreNamedAndLeftOut)
{
    Trio trio;
    // This file exists but holds no video, so it has to be reported as unplayable, not as missing.
    writeFile(trio.dir.filePath("broken.mp4"), QByteArray(4096, 'x'));
    // The file outside really exists, so the report that it was not found comes from the rule that
    // recordings must lie within the session folder, not from an absent file.
    writeFile(QDir(trio.dir.path()).filePath("../outside.mp4"), QByteArray(10, 'x'));
    struct Case {
        const char* what;
        QList<Who> people;
        QString status;
    };
    const std::vector<Case> cases = {
        {"none missing", {{"A", "a.mp4"}, {"B", "b.mp4"}}, ""},
        {"one missing", {{"A", "a.mp4"}, {"Zoe", "gone.mp4"}}, "Not found in the folder: Zoe"},
        {"two missing, in track order", {{"Yan", ""}, {"A", "a.mp4"}, {"Zoe", "gone.mp4"}},
         "Not found in the folder: Yan, Zoe"},
        {"a path leading out of the folder", {{"A", "a.mp4"}, {"Out", "../outside.mp4"}}, "Not found in the folder: Out"},
        {"a file nothing can play", {{"A", "a.mp4"}, {"Bad", "broken.mp4"}, {"Zoe", "gone.mp4"}},
         "Not found in the folder: Zoe · Can’t play: Bad"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(loadAndWait(player, project(c.people), trio.dir.path()));
        EXPECT_EQ(player.status(), c.status);
        // A recording left out still keeps its row, so the tracks line up with the people and the
        // ids of those after it don't shift.
        ASSERT_EQ(player.tracks().size(), c.people.size());
        int playable = 0;
        for (const ShowPlayer::Track& t : player.tracks()) {
            // A null player is the mark of a track left out; code that walks the tracks has to
            // test for it before use.
            if (t.player) {
                ++playable;
                continue;
            }
            EXPECT_EQ(t.offset, 0);
            EXPECT_EQ(t.duration, 0);
            // With no picture to measure, the track reports a 1920 by 1080 size in place of a real
            // one.
            EXPECT_EQ(t.natural, QSize(1920, 1080));
            // Exactly one of the two flags is set: a file not found is never also called
            // unreadable.
            EXPECT_TRUE(t.missing != t.unreadable);
        }
        EXPECT_EQ(int(player.exportSources().size()), playable);
    }
}

TEST_F(ShowLoad, ALoadOrAnalysisFinishingAfterThePlayerIsGoneDoesNothing)
{
    Trio trio;
    {
        ShowPlayer doomed(mixer);
        // The player is destroyed straight after starting the load, while its work may still be
        // under way in the thread pool.
        doomed.load(project({{"A", "a.mp4"}, {"B", "b.mp4"}}), trio.dir.path());
    }
    // Both steps are needed, in this order: first the workers run to their end, then the event
    // loop delivers what they posted. A result still aimed at the destroyed player would be acted
    // on here.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();

    auto p = std::make_unique<ShowPlayer>(mixer);
    p->setAutoTick(false);
    ASSERT_TRUE(loadAndWait(*p, project({{"A", "a.mp4"}}), trio.dir.path()));
    // The same for voice analysis: this player has finished loading, so the analysis is the work
    // that outlives it.
    p->analyzeVoices();
    p.reset();
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    // Nothing is left to compare; getting this far without a crash is the result.
    SUCCEED();
}

TEST_F(ShowLoad, VoicesAreMeasuredOnceOnTheOriginalRecordings)
{
    QTemporaryDir dir;
    sidecar(clip(dir.path(), "loud.mp4", 2), 1000000);
    sidecar(clip(dir.path(), "other.mp4", 2), 1001000);
    const QString quiet = clip(dir.path(), "render.mp4", 2, false);
    ASSERT_TRUE(loadAndWait(player, project({{"Ada", "loud.mp4"}, {"Gone", "nope.mp4"}, {"Ben", "other.mp4"}}), dir.path()));

    // A camera-effect render with no sound plays for Ada; her voice still comes from her file.
    player.useFX("p0", Recording::file(quiet));
    int done = 0;
    QObject::connect(&player, &ShowPlayer::voicesChanged, [&] { ++done; });
    player.analyzeVoices();
    ASSERT_TRUE(player.listening());
    // The count runs over all three tracks, the missing one included, although only two voices
    // come out in the end.
    EXPECT_EQ(*player.listening(), "Listening to Ada… 1 of 3");
    player.analyzeVoices();   // already running: returns at once
    ASSERT_TRUE(waitFor([&] { return player.voices().has_value(); }, test::patient(60000)));
    EXPECT_FALSE(player.listening());
    // The missing track gives no voice, and the ids stay those of the rows: p0 and p2, not p0 and
    // p1.
    ASSERT_EQ(player.voices()->size(), 2u);
    EXPECT_EQ((*player.voices())[0].id, "p0");
    EXPECT_EQ((*player.voices())[1].id, "p2");
    EXPECT_NEAR((*player.voices())[1].offset, 1.0, 1e-9);
    EXPECT_GT((*player.voices())[0].loud.med, -40);   // the tone, not the render's silence
    // A finished measurement is kept, so this call starts nothing. Events are processed before
    // counting so that a second signal, if one were queued, would be seen.
    player.analyzeVoices();
    QCoreApplication::processEvents();
    EXPECT_EQ(done, 1);

    // With every track missing the result is an empty list, and it stays done.
    ShowPlayer empty(mixer);
    empty.setAutoTick(false);
    ASSERT_TRUE(loadAndWait(empty, project({{"X", "x.mp4"}}), dir.path()));
    empty.analyzeVoices();
    // With nothing to listen to, the result is there as soon as the call returns. An empty list
    // still counts as a result, unlike no value, which means not measured yet.
    ASSERT_TRUE(empty.voices());
    EXPECT_TRUE(empty.voices()->empty());
    empty.analyzeVoices();
    EXPECT_FALSE(empty.listening());
}

TEST_F(ShowPlay, SeeksShowTheExactFrameAndClampToTheShow)
{
    Trio trio;
    ASSERT_TRUE(loadAndWait(player, project({{"A", "a.mp4"}, {"B", "b.mp4"}}), trio.dir.path()));
    player.setViewSize(QSize(80, 45));
    TrackPlayer& a = *player.tracks()[0].player;
    TrackPlayer& b = *player.tracks()[1].player;   // offset 2.5
    // The times cover both recordings inside and outside their range. At 2.95 a is over and holds
    // its last frame (1.95 lies within 1.9 to 2.0) while b is at 0.45; at 1.234 b has not begun
    // and holds its first frame.
    for (double t : {1.234, 2.95, 0.05, 3.71}) {
        SCOPED_TRACE(t);
        player.seek(t);
        EXPECT_EQ(player.time(), t);
        ASSERT_TRUE(shows(a, std::min(t - 0.0, 2.0 - kFrame / 2), kFrame));
        EXPECT_EQ(a.frame().size(), QSize(80, 45));
        ASSERT_TRUE(shows(b, std::max(t - 2.5, 0.0), kFrame));
    }
    player.seek(-5);
    EXPECT_EQ(player.time(), 0);
    player.seek(99);
    // The show runs 2.5 + 2 = 4.5 s, so 99 is brought back to its end.
    EXPECT_EQ(player.time(), player.length());
}

TEST_F(ShowPlay, PlaysInStepSkipsCutsAndStopsAtTheEndOfTheProgramme)
{
    QTemporaryDir dir;
    sidecar(clip(dir.path(), "a.mp4", 6), 1000000);
    sidecar(clip(dir.path(), "b.mp4", 5), 1001000);   // starts a second later
    ASSERT_TRUE(loadAndWait(player, project({{"A", "a.mp4"}, {"B", "b.mp4"}}), dir.path()));
    // Two kept pieces with a gap: 0 to 2 s and 4 to 5.5 s. The recordings run on to 6 s, so
    // stopping near 5.5 has to come from the edit, not from the end of the show.
    const Edit edit(QJsonObject{{"pieces", QJsonArray{QJsonObject{{"id", "pc1"}, {"in", 0}, {"out", 2}},
                                                       QJsonObject{{"id", "pc2"}, {"in", 4}, {"out", 5.5}}}}},
                    {"p0", "p1"});
    // The player knows nothing of pieces; it asks this function about a time and gets back where
    // to play on, or nothing when the programme is over. The edit is captured by value, so the
    // function holds its own copy.
    player.setNext([edit](double t) { return edit.playable(t); });
    TrackPlayer& a = *player.tracks()[0].player;
    TrackPlayer& b = *player.tracks()[1].player;

    player.seek(0.5);
    player.shuttle(1);
    EXPECT_EQ(a.rate(), 1);
    EXPECT_EQ(b.rate(), 0);   // its recording has not begun
    std::vector<double> times;
    bool jumped = false;
    // The cap of 400 ticks ends the loop if playing never stops, so the check after it fails
    // instead of the test hanging.
    while (player.playing() && times.size() < 400) {
        const double before = player.time();
        tick(*mixer, player);
        times.push_back(player.time());
        if (before < 2 && player.time() >= 4) jumped = true;
        if (!player.playing()) break;
        const double t = player.time();
        // Every camera shows the frame of the show time.
        ASSERT_TRUE(shows(a, t, kFrame, 0.04)) << t;
        // Checks on b begin half a second after its start at 1 s and end before its last frame,
        // which leaves out the moments when it is starting or running out.
        if (t > 1.5 && t - 1 < 5 - kFrame) {
            ASSERT_TRUE(shows(b, t - 1, kFrame, 0.04)) << t;
        }
        if (t > 1.4 && t < 2) {
            // Any rate above 0 will do, since a player may run a little faster or slower than the
            // show to get back in step.
            EXPECT_GT(b.rate(), 0) << "started once its turn came";
        }
    }
    EXPECT_TRUE(jumped);
    for (double t : times) EXPECT_FALSE(t > 2.0 && t < 4.0) << t;
    EXPECT_FALSE(player.playing());
    EXPECT_NEAR(player.time(), 5.49, 0.04);   // past 5.49 the programme is over
    EXPECT_EQ(a.rate(), 0);

    // Play again from the end: the programme starts from its first kept moment.
    player.shuttle(1);
    EXPECT_EQ(player.time(), 0);
    EXPECT_TRUE(player.playing());
}

// Forward speeds run the recordings at that rate; backward play keeps them standing and moves them
// by seeking as the show time falls.
TEST_F(ShowPlay, ShuttleSpeedsAndBackwardPlay)
{
    QTemporaryDir dir;
    sidecar(clip(dir.path(), "a.mp4", 12), 1000000);
    ASSERT_TRUE(loadAndWait(player, project({{"A", "a.mp4"}}), dir.path()));
    TrackPlayer& a = *player.tracks()[0].player;
    for (double s : {2.0, 4.0, 8.0}) {
        SCOPED_TRACE(s);
        player.seek(0.5);
        player.shuttle(s);
        advance(*mixer, player, 30 * ShowPlayer::kTick);
        // The show time moves by speed times the time pumped, and the tolerance grows with the
        // speed, as a small timing error covers more of the show when playing faster.
        EXPECT_NEAR(player.time(), 0.5 + s * 30 * ShowPlayer::kTick, 0.01 * s);
        ASSERT_TRUE(shows(a, player.time(), kFrame, 0.6 * s)) << "frames follow " << a.frameTime() << " " << a.currentTime() << " " << a.rate();
        // A player may be running up to a quarter faster or slower to stay in step, so at speed 8
        // a rate between 6 and 10 is right.
        EXPECT_NEAR(a.rate(), s, 0.25 * s);
        player.pause();
        // A pause forgets the shuttle speed, so the next play starts from normal speed.
        EXPECT_EQ(player.speed(), 1);
    }

    // Backwards at -2 from 3 s: 0 after 1.5 s, paused, speed 1 again, the first frame shown.
    player.seek(3);
    ASSERT_TRUE(shows(a, 3, kFrame));
    // Clears the counts left by the forward runs, so the seeks checked below are those of the
    // backward stretch alone.
    a.resetStats();
    player.shuttle(-2);
    EXPECT_EQ(a.rate(), 0);
    int ticks = 0;
    double last = 3;
    while (player.playing() && ticks < 100) {
        tick(*mixer, player);
        ++ticks;
        EXPECT_LE(player.time(), last);
        last = player.time();
        // The picture may trail the show time by one frame plus 0.05 s. Each tick waits for it, so
        // every step of the way back is seen and not just the last.
        ASSERT_TRUE(waitFor([&] { a.present(); return std::abs(a.frameTime() - player.time()) <= 0.05 + kFrame; }))
            << player.time() << " shows " << a.frameTime();
    }
    EXPECT_NEAR(ticks * ShowPlayer::kTick, 1.5, 0.04);
    EXPECT_FALSE(player.playing());
    EXPECT_EQ(player.time(), 0);
    EXPECT_EQ(player.speed(), 1);
    ASSERT_TRUE(shows(a, 0, kFrame));
    // Stepping back decodes stretches, not one seek per tick.
    EXPECT_LT(a.stats().decoderSeeks, ticks / 3) << ticks << " ticks";

    // The end of the show pauses, whatever `next` says.
    player.seek(11.5);
    player.shuttle(1);
    // From 11.5 s, a second of playing would reach 12.5 s, past the 12 s show, so the time has to
    // stop at the length.
    advance(*mixer, player, 1.0);
    EXPECT_FALSE(player.playing());
    EXPECT_EQ(player.time(), player.length());

    // Backwards at -8 from 10 s; pause midway makes the position exact.
    player.seek(10);
    player.shuttle(-8);
    advance(*mixer, player, 0.5);
    EXPECT_NEAR(player.time(), 6, 0.05);
    player.pause();
    ASSERT_TRUE(shows(a, player.time(), kFrame));
}

TEST_F(ShowPlay, VolumesFollowTheGainFunctionCappedAtOne)
{
    Trio trio;
    ASSERT_TRUE(loadAndWait(player, project({{"A", "a.mp4"}, {"B", "b.mp4"}}), trio.dir.path()));
    // Installed while paused: the players' volumes change at once.
    player.setGain([](const QString& id, double) { return id == "p0" ? 3.98 : 0.0; });
    EXPECT_EQ(player.tracks()[0].player->volume(), 1);
    EXPECT_EQ(player.tracks()[1].player->volume(), 0);
    // The target changes at once, even while paused; the gain actually heard follows when the
    // mixer renders.
    EXPECT_EQ(mixer->targetGain("p0"), 1);
    EXPECT_EQ(mixer->targetGain("p1"), 0);

    // A muting envelope from 3.6 s on takes effect within a tick while playing.
    player.setGain([](const QString& id, double t) { return id == "p1" && t >= 3.6 ? 0.0 : 0.5; });
    player.seek(3);
    player.shuttle(1);
    // This reaches about 3.4 s, before the mute at 3.6; the next 0.4 s goes to about 3.8 and past
    // it. The recording of p0 ended at 2 s, yet its gain still follows the function.
    advance(*mixer, player, 0.4);
    EXPECT_NEAR(mixer->gain("p1"), 0.5, 1e-6);
    advance(*mixer, player, 0.4);
    EXPECT_EQ(mixer->gain("p1"), 0);
    EXPECT_NEAR(mixer->gain("p0"), 0.5, 1e-6);
}

TEST_F(ShowPlay, CameraEffectSwapKeepsTheTimeAndPlaysOnAtNormalSpeed)
{
    Trio trio;
    const QString render = clip(trio.dir.path(), "render.mp4", 2, false);
    ASSERT_TRUE(loadAndWait(player, project({{"A", "a.mp4"}, {"B", "b.mp4"}}), trio.dir.path()));
    // A swap changes the recording inside the same TrackPlayer, so this reference stays good
    // throughout the test.
    TrackPlayer& a = *player.tracks()[0].player;
    const RecordingPtr original = player.originals().value("p0");

    player.seek(1.5);
    player.shuttle(2);
    advance(*mixer, player, 0.2);
    const double t = player.time();
    // The swap happens while playing at speed 2. The time is kept and playing goes on, but the
    // speed falls back to 1.
    player.useFX("p0", Recording::file(render));
    EXPECT_EQ(a.recording()->parts[0].path, render);
    EXPECT_EQ(player.exportSources()[0].asset->parts[0].path, render);
    EXPECT_NEAR(player.time(), t, 1e-9);
    EXPECT_EQ(player.speed(), 1);
    EXPECT_EQ(a.rate(), 1);

    player.pause();
    player.useFX("p0", nullptr);
    // The very same recording object comes back, not a new one opened from the same file, so
    // pointers are compared.
    EXPECT_EQ(a.recording(), original);
    EXPECT_NEAR(player.time(), t, 1e-9);
    player.useFX("nobody", nullptr);   // nothing happens
    EXPECT_EQ(player.tracks().size(), 2);
}

TEST_F(ShowPlay, AFinishedEffectsRenderPlaysInPlaceOfThePictureWithTheRecordingsSound)
{
    QTemporaryDir dir;
    // Dim grey leaves room above it for a brighter render to be told apart from the original.
    const QString file = dir.filePath("a.mp4");   // a dim grey picture and a tone
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "color=c=0x404040:s=160x90:r=10:d=2", "-f", "lavfi", "-i",
                        "sine=f=440:d=2", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-ar", "48000",
                        "-ac", "1", file}));
    const ProjectDocument doc = project({{"A", "a.mp4"}});
    ASSERT_TRUE(loadAndWait(player, doc, dir.path()));
    TrackPlayer& a = *player.tracks()[0].player;
    FXPlayer& fx = player.fx();
    EXPECT_EQ(fx.original("p0"), file);
    EXPECT_FALSE(fx.original("p1").has_value());

    auto brightness = [](const QImage& img) {
        double sum = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) sum += qGray(img.pixel(x, y));
        return sum / (img.width() * img.height());
    };
    // The root mean square of a quarter second of the mix from 1 s on. It moves the player and
    // leaves it paused, so the time has to be set again before looking at pictures.
    auto loudness = [&] {
        player.seek(1.0);
        player.shuttle(1);
        const std::vector<float> x = mixer->pump(AudioMixer::kRate / 4);
        player.pause();
        double sum = 0;
        for (float v : x) sum += double(v) * v;
        return std::sqrt(sum / double(x.size()));
    };
    const double own = brightness(media::frameAt(file, 1.0));
    const double ownSound = loudness();
    // Without a clearly audible tone to begin with, comparing the render's loudness with it later
    // would prove nothing.
    ASSERT_GT(ownSound, 0.05);

    // A brighter picture, rendered by the jobs, then played by the player.
    FXJobs jobs;
    Edit edit(QJsonObject{}, {"p0"});
    CameraFX::Settings brighter;
    brighter.exposure = 1;
    edit.setFX("p0", brighter);
    // The jobs render in the background and hand the finished file to the player through fx;
    // nothing here calls useFX directly.
    jobs.render(doc.people()[0], edit, doc.people(), dir.path(), &fx);
    ASSERT_TRUE(waitFor([&] { return !jobs.running("p0"); }, test::patient(60000)));
    ASSERT_TRUE(jobs.failed().isEmpty()) << jobs.failed().value("p0").toStdString();
    // The path follows from the folder, track, file name and settings, so it can be worked out
    // here and compared with what the jobs report.
    const QString render = CameraFX::cacheURL(dir.path(), "p0", "a.mp4", brighter);
    ASSERT_EQ(jobs.using_("p0"), render);
    EXPECT_EQ(a.recording()->parts[0].path, render);
    // The part takes its picture from the render and its sound from the recording, and an export
    // is given the same pair.
    EXPECT_EQ(player.exportSources()[0].asset->parts[0].soundPath(), file);
    EXPECT_EQ(fx.original("p0"), file);   // renders are always made from the recording
    EXPECT_EQ(player.originals().value("p0")->parts[0].path, file);

    player.seek(1.0);
    ASSERT_TRUE(shows(a, 1.0, kFrame));
    EXPECT_GT(brightness(a.frame()), own + 20);
    EXPECT_NEAR(loudness(), ownSound, 0.02);   // the render is silent: the recording's sound plays

    // Effects off: the recording again.
    jobs.sync(Edit(QJsonObject{}, {"p0"}), doc.people(), dir.path(), &fx);
    EXPECT_EQ(a.recording(), player.originals().value("p0"));
    player.seek(1.0);
    // The frame time alone can't tell the two apart, as render and recording both have a frame at
    // 1.0; the brightness shows which one is up.
    ASSERT_TRUE(waitFor([&] { a.present(); return a.frameTime() == 1.0 && std::abs(brightness(a.frame()) - own) < 3; }));
}

TEST_F(ShowPlay, PicturesComeUprightAtTheSizeTheViewAsks)
{
    QTemporaryDir dir;
    const QString flat = clip(dir.path(), "flat.mp4", 1);
    // The stream is copied and just marked as turned, so the stored pixels stay 160 by 90. The
    // player has to apply the turn itself to reach 90 by 160.
    ASSERT_TRUE(ffmpeg({"-i", flat, "-c", "copy", "-metadata:s:v:0", "rotate=90", dir.filePath("turned.mp4")}));
    ASSERT_TRUE(loadAndWait(player, project({{"T", "turned.mp4"}}), dir.path()));
    const ShowPlayer::Track& t = player.tracks()[0];
    EXPECT_EQ(t.natural, QSize(90, 160));
    player.seek(0.5);
    ASSERT_TRUE(shows(*t.player, 0.5, kFrame));
    EXPECT_EQ(t.player->frame().size(), QSize(90, 160));

    // A new view size re-decodes the frame on show at that size.
    player.setViewSize(QSize(45, 80));
    // The old picture stays up until the new one is decoded, so the size is polled, with a present
    // on each try to take up what is ready.
    ASSERT_TRUE(waitFor([&] { t.player->present(); return t.player->frame().size() == QSize(45, 80); }));
    EXPECT_NEAR(t.player->frameTime(), 0.5, 1e-6);
}

TEST(TrackPictures, DecodedAheadWhileStillAndDroppedWhenTheirTimeIsOver)
{
    QTemporaryDir dir;
    const QString path = clip(dir.path(), "count.mp4", 3);
    auto mixer = std::make_shared<AudioMixer>(AudioMixer::Output::Manual);
    TrackPlayer p(mixer, "p0");
    p.setRecording(Recording::file(path));
    p.seek(1.0);
    ASSERT_TRUE(shows(p, 1.0, kFrame));
    // Standing still, the decoder goes on to fill the queue, so playing starts on time.
    ASSERT_TRUE(waitFor([&] { return p.primed(); }));
    p.setRate(1);
    // A quarter second on from 1.0 is 1.25, which falls in the frame that begins at 1.2.
    mixer->pump(AudioMixer::kRate / 4);
    p.present();   // no waiting: the pictures are already there
    EXPECT_NEAR(p.frameTime(), 1.2, 1e-6);

    // The clock runs a second ahead of everything decoded (a stalled machine): the queued
    // pictures' times are over and none of them is shown late. The picture due now, 2.2, may
    // already have come.
    p.resetStats();
    // The clock now stands at 1.25 + 1 = 2.25 s, so the frame due is the one at 2.2.
    mixer->pump(AudioMixer::kRate);
    p.present();
    EXPECT_TRUE(std::abs(p.frameTime() - 1.2) < 1e-6 || std::abs(p.frameTime() - 2.2) < 1e-6) << p.frameTime();
    EXPECT_GT(p.stats().dropped, 0);
    ASSERT_TRUE(shows(p, p.currentTime(), kFrame));
    EXPECT_EQ(p.stats().overdue, 0);
    EXPECT_LE(p.stats().maxLate, kFrame);
}

// Drift slows the sound and the player's rate speeds it up: the pitch heard is 440 × rate / drift.
// A drift of 1.25 gives 352 Hz; rate 2 with drift 1.1 gives 800 Hz.
TEST(TrackSound, PlaysStretchedByTheDriftRateAtThePlayersRate)
{
    QTemporaryDir dir;
    const QString tone = clip(dir.path(), "tone.mp4", 3);   // 440 Hz
    auto mixer = std::make_shared<AudioMixer>(AudioMixer::Output::Manual);
    // Zero crossings per second of the mix, over a stretch of half a second.
    auto pitch = [&](TrackPlayer& p, double rate) {
        p.seek(0.5);
        p.setRate(rate);
        const std::vector<float> x = mixer->pump(AudioMixer::kRate / 2);
        p.pause();
        int crossings = 0;
        for (size_t i = 1; i < x.size(); ++i) crossings += (x[i - 1] < 0) != (x[i] < 0);
        return crossings;   // two per period over half a second: the frequency
    };
    struct Case {
        double drift, rate, hz;
    };
    for (const Case& c : {Case{1.0, 1.0, 440}, Case{1.25, 1.0, 352}, Case{1.0, 2.0, 880}, Case{1.1, 2.0, 800}}) {
        SCOPED_TRACE(c.drift);
        SCOPED_TRACE(c.rate);
        PartMeasure m;
        m.path = tone;
        m.duration = 3;
        m.rate = c.drift;
        TrackPlayer p(mixer, "p0");
        p.setRecording(joinParts({m}).recording);
        EXPECT_NEAR(pitch(p, c.rate), c.hz, 4);
        p.setVolume(0);
        // A volume change is spread over one buffer. Without pumping that buffer first, the fading
        // tone would still be counted below; true silence has no crossings, because 0 counts as
        // not negative.
        mixer->pump(AudioMixer::kBlock);   // the ramp down
        EXPECT_EQ(pitch(p, c.rate), 0);
    }
}

// Paused while the conversation plays, the programme's playhead stops where the cameras did,
// though the tick that would have told it came late (a busy machine) or not at all.
TEST_F(ShowPlay, AReelPausedBetweenTicksStopsWhereTheCamerasStop)
{
    Trio trio;
    ASSERT_TRUE(loadAndWait(player, project({{"A", "a.mp4"}, {"B", "b.mp4"}}), trio.dir.path()));
    ASSERT_GT(player.length(), 3);
    Reel reel(mixer);
    reel.setAutoTick(false);
    // A 2 s intro comes before the conversation, so reel time is show time + 2: seeking the reel
    // to 2.5 s puts the cameras at 0.5 s.
    reel.set(Reel::parts({Reel::Book{"intro", 2, {}}}, player.length(), {}), &player, {}, {});
    reel.seek(2.5);
    ASSERT_EQ(reel.part()->key, "show");
    reel.play();
    ASSERT_TRUE(player.playing());
    tick(*mixer, player);
    reel.follow();
    // The cameras play on for 0.4 s; the reel's tick does not come.
    advance(*mixer, player, 0.4);
    const double cameras = player.time();
    ASSERT_GT(cameras, 0.8);
    reel.pause();
    EXPECT_FALSE(player.playing());
    // The reel was last told about 0.5 s and the cameras have since reached about 0.9 s. On
    // pausing it has to take their position, not go back to the one it last followed.
    EXPECT_NEAR(reel.t(), 2 + player.time(), 1e-9);
    EXPECT_NEAR(player.time(), cameras, 0.05);
}
