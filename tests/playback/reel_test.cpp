#include "../media/make_media.h"
#include "playback/AudioMixer.h"
#include "playback/Reel.h"
#include "playback/ShowPlayer.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace sk;

namespace {
Reel::Book book(const char* key, double dur, const QString& video = {}) { return {key, dur, video}; }

QList<Reel::Part> programme()
{
    return Reel::parts({book("intro", 5), book("title", 6)}, 600, {book("outro", 5)});
}

// Plays the reel for `seconds` on the manual clock, one 33 ms tick at a time.
void advance(AudioMixer& mixer, Reel& reel, double seconds, ShowPlayer* show = nullptr)
{
    const int ticks = int(std::lround(seconds / Reel::kTick));
    for (int i = 0; i < ticks; ++i) {
        mixer.pump(int(std::lround(Reel::kTick * AudioMixer::kRate)));
        if (show) show->followClock();
        reel.follow();
    }
}

QString clip(const QTemporaryDir& dir, const char* name, double seconds)
{
    const QString path = dir.filePath(QString::fromLatin1(name));
    test::ffmpeg({"-f", "lavfi", "-i", QStringLiteral("testsrc=s=64x36:r=10:d=%1").arg(seconds), "-c:v", "libx264",
                  "-g", "10", "-pix_fmt", "yuv420p", path});
    return path;
}
} // namespace

TEST(Reel, PartsLieEndToEndAndTheTimeFindsItsPart)
{
    const QList<Reel::Part> parts = programme();
    ASSERT_EQ(parts.size(), 4);
    const std::vector<std::tuple<QString, double, double>> want = {
        {"intro", 0, 5}, {"title", 5, 6}, {"show", 11, 600}, {"outro", 611, 5}};
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(parts[int(i)].key, std::get<0>(want[i]));
        EXPECT_EQ(parts[int(i)].start, std::get<1>(want[i]));
        EXPECT_EQ(parts[int(i)].dur, std::get<2>(want[i]));
    }
    Reel reel(std::make_shared<AudioMixer>(AudioMixer::Output::Manual));
    reel.setAutoTick(false);
    reel.set(parts, nullptr, {}, {});
    EXPECT_EQ(reel.length(), 616);
    EXPECT_EQ(reel.main0(), 11);

    EXPECT_EQ(Reel::partAt(parts, 11 - 0.00005)->key, "show");
    EXPECT_EQ(Reel::partAt(parts, 11 - 0.001)->key, "title");
    EXPECT_EQ(Reel::partAt(parts, -1)->key, "intro");
    EXPECT_EQ(Reel::partAt(parts, 1000)->key, "outro");
    EXPECT_FALSE(Reel::partAt({}, 3));
}

TEST(Reel, SkipsBetweenPartStartsAndPlaysAgainFromTheEnd)
{
    Reel reel(std::make_shared<AudioMixer>(AudioMixer::Output::Manual));
    reel.setAutoTick(false);
    reel.set(programme(), nullptr, {}, {});
    const std::vector<std::tuple<double, bool, double>> cases = {
        {4.97, true, 11}, {12, false, 11}, {11.3, false, 5}, {0.2, false, 0}, {612, true, 612}};
    for (const auto& [from, forward, to] : cases) {
        SCOPED_TRACE(from);
        reel.seek(from);
        reel.skip(forward);
        EXPECT_DOUBLE_EQ(reel.t(), to);
    }
    reel.seek(616 - 0.04);
    reel.play();
    EXPECT_TRUE(reel.playing());
    EXPECT_EQ(reel.t(), 0);

    // A new programme while paused keeps the time, or clamps it to the new length.
    reel.pause();
    reel.seek(300);
    reel.set(Reel::parts({}, 700, {}), nullptr, {}, {});
    EXPECT_EQ(reel.t(), 300);
    reel.set(Reel::parts({}, 100, {}), nullptr, {}, {});
    EXPECT_EQ(reel.t(), 100);
}

TEST(Reel, BookVideosLoopMuteUnderTheTitleAndEndTheProgramme)
{
    QTemporaryDir dir;
    const QString four = clip(dir, "four.mp4", 4);
    const QString two = clip(dir, "two.mp4", 2);
    auto mixer = std::make_shared<AudioMixer>(AudioMixer::Output::Manual);
    ShowPlayer show(mixer);   // never loaded: an empty conversation
    Reel reel(mixer);
    reel.setAutoTick(false);

    // Seeking into a title whose video is shorter than the part lands inside the loop, muted.
    reel.set(Reel::parts({book("intro", 5), book("title", 6, two)}, 0, {}), &show, {}, {});
    reel.seek(7.5);
    EXPECT_EQ(reel.loaded(), two);
    EXPECT_TRUE(reel.book().muted());
    EXPECT_NEAR(reel.book().currentTime(), 0.5, 1e-9);
    reel.seek(1);
    EXPECT_TRUE(reel.loaded().isEmpty());   // the intro has no video
    EXPECT_FALSE(reel.book().muted());

    // A 6 s title over a 4 s video: the video starts again after 4 s, the part ends at 6 s.
    reel.set(Reel::parts({book("title", 6, four)}, 0, {}), &show, {}, {});
    reel.seek(0);
    reel.play();
    advance(*mixer, reel, 3.0);
    EXPECT_NEAR(reel.book().currentTime(), 3.0, 0.05);
    advance(*mixer, reel, 2.0);
    EXPECT_NEAR(reel.t(), 5.0, 0.05);
    EXPECT_NEAR(reel.book().currentTime(), 1.0, 0.1);
    advance(*mixer, reel, 1.2);
    EXPECT_EQ(reel.t(), 6);
    EXPECT_FALSE(reel.playing());
}

TEST(Reel, TheOutroFollowsWhenTheConversationStops)
{
    auto mixer = std::make_shared<AudioMixer>(AudioMixer::Output::Manual);
    ShowPlayer show(mixer);
    show.setAutoTick(false);
    Reel reel(mixer);
    reel.setAutoTick(false);
    reel.set(Reel::parts({}, 0.5, {book("outro", 1)}), &show, {}, {});
    reel.play();
    EXPECT_TRUE(show.playing());
    advance(*mixer, reel, 0.1, &show);   // the empty show ends at once
    EXPECT_EQ(reel.part()->key, "outro");
    EXPECT_TRUE(reel.playing());
    advance(*mixer, reel, 1.2, &show);
    EXPECT_EQ(reel.t(), 1.5);
    EXPECT_FALSE(reel.playing());

    // Without its show player the reel stands still.
    auto gone = std::make_unique<ShowPlayer>(mixer);
    reel.set(Reel::parts({}, 10, {}), gone.get(), {}, {});
    reel.seek(2);
    reel.play();
    gone.reset();
    advance(*mixer, reel, 0.5);
    EXPECT_EQ(reel.t(), 2);
}

// A tick can land a hair before a book's end, where the programme already counts as the next
// part: the conversation starts there, as it does from a tick past the end.
TEST(Reel, ATickJustBeforeABooksEndStartsTheConversation)
{
    auto mixer = std::make_shared<AudioMixer>(AudioMixer::Output::Manual);
    ShowPlayer show(mixer);   // its own clock is not followed: it plays until paused
    show.setAutoTick(false);
    Reel reel(mixer);
    reel.setAutoTick(false);
    reel.set(programme(), &show, {}, {});
    const int frames = AudioMixer::kRate / 20;
    for (const double before : {0.00005, 0.0}) {
        SCOPED_TRACE(before);
        reel.seek(11 - before - double(frames) / AudioMixer::kRate);
        reel.play();
        mixer->pump(frames);
        reel.follow();
        EXPECT_EQ(reel.part()->key.toStdString(), "show");
        mixer->pump(frames);
        reel.follow();
        EXPECT_EQ(reel.part()->key.toStdString(), "show");
        EXPECT_TRUE(show.playing());
        reel.pause();
    }
}
