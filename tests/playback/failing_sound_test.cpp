// A recording whose sound stops converting while it plays (a damaged part, a camera file
// replaced while the project is open): the program keeps running, that track goes silent and is
// named, and the other tracks play on.
#include "../media/make_media.h"
#include "play_support.h"
#include "playback/AudioMixer.h"
#include "playback/ShowPlayer.h"
#include "playback/TrackPlayer.h"
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace sk;
using namespace sk::test;

namespace {

// 4 s of a 65-channel tone: more channels than the resampler takes, so every frame of it fails
// to convert (ffmpeg's own filters cannot make it, hence written by hand).
bool write65(const QString& path)
{
    const int ch = 65, rate = 8000, n = rate * 4;
    std::vector<int16_t> pcm(size_t(n) * ch);
    for (int i = 0; i < n; ++i)
        std::fill_n(pcm.begin() + long(i) * ch, ch, int16_t(8000 * std::sin(2 * M_PI * 440 * i / rate)));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    auto u32 = [&](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    const uint32_t bytes = uint32_t(pcm.size() * 2);
    f.write("RIFF"); u32(36 + bytes); f.write("WAVEfmt "); u32(16); u16(1); u16(ch);
    u32(rate); u32(rate * ch * 2); u16(ch * 2); u16(16); f.write("data"); u32(bytes);
    f.write(reinterpret_cast<const char*>(pcm.data()), qint64(bytes));
    return true;
}

// Small camera files: "good-<s>.mkv" with a tone, "bad.mkv" whose sound cannot be converted.
struct Files {
    QTemporaryDir dir;
    QString good(double seconds)
    {
        const QString path = dir.filePath(QStringLiteral("good-%1.mkv").arg(seconds));
        if (!QFile::exists(path))
            ffmpeg({"-f", "lavfi", "-i", QStringLiteral("testsrc=s=160x90:r=30:d=%1").arg(seconds), "-f", "lavfi", "-i",
                    QStringLiteral("sine=f=440:r=48000:d=%1").arg(seconds), "-c:v", "libx264", "-preset", "ultrafast",
                    "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", path});
        return path;
    }
    QString bad()
    {
        const QString path = dir.filePath("bad.mkv");
        if (!QFile::exists(path)) {
            const QString wav = dir.filePath("65.wav");
            EXPECT_TRUE(write65(wav));
            ffmpeg({"-f", "lavfi", "-i", "testsrc=s=160x90:r=30:d=4", "-i", wav, "-c:v", "libx264", "-preset",
                    "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "copy", "-shortest", path});
        }
        return path;
    }
};

double rms(const std::vector<float>& x)
{
    double s = 0;
    for (float v : x) s += double(v) * v;
    return x.empty() ? 0 : std::sqrt(s / double(x.size()));
}

} // namespace

TEST(FailingSound, SoundThatStopsConvertingMidwayGoesSilentWhileTheOthersPlayOn)
{
    Files files;
    // One camera of two parts: the second one's sound cannot be converted.
    auto rec = std::make_shared<Recording>();
    rec->parts = {{files.good(2), 0, 2.0}, {files.bad(), 2, 2.0}};
    rec->duration = 4;
    rec->natural = QSize(160, 90);
    auto mixer = std::make_shared<AudioMixer>(AudioMixer::Output::Manual);
    TrackPlayer broken(mixer, "p0"), other(mixer, "p1");
    broken.setRecording(rec);
    other.setRecording(Recording::file(files.good(4)));
    broken.resume(1.0, 1);
    other.resume(1.0, 1);
    EXPECT_GT(rms(mixer->pump(AudioMixer::kRate / 2)), 0.05);
    EXPECT_FALSE(broken.failure());
    // Into the second part: its sound fails on the mixing thread, which carries on.
    const std::vector<float> after = mixer->pump(AudioMixer::kRate);
    ASSERT_TRUE(broken.failure());
    EXPECT_TRUE(broken.failure()->contains("bad.mkv")) << broken.failure()->toStdString();
    EXPECT_GT(rms(std::vector<float>(after.end() - AudioMixer::kRate / 4, after.end())), 0.05) << "the other track plays on";
    other.setMuted(true);
    EXPECT_EQ(rms(mixer->pump(AudioMixer::kRate / 4)), 0) << "the failed track stays silent";
    // Given its recording again (a reload), it plays again.
    auto again = std::make_shared<Recording>(*rec);
    broken.setRecording(again);
    broken.resume(0.5, 1);
    EXPECT_FALSE(broken.failure());
    EXPECT_GT(rms(mixer->pump(AudioMixer::kRate / 4)), 0.05);
}

TEST(FailingSound, ACameraFileReplacedWhilePlayingIsNamedAndTheShowPlaysOn)
{
    Files files;
    const QString folder = files.dir.filePath("session");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QFile::copy(files.good(4), folder + "/ada.mkv"));
    ASSERT_TRUE(QFile::copy(files.good(4), folder + "/bob.mkv"));
    const ProjectDocument doc(QJsonObject{{"people", QJsonArray{QJsonObject{{"name", "Ada"}, {"file", "ada.mkv"}},
                                                                 QJsonObject{{"name", "Bob"}, {"file", "bob.mkv"}}}}});
    auto mixer = std::make_shared<AudioMixer>(AudioMixer::Output::Manual);
    ShowPlayer player(mixer);
    player.setAutoTick(false);
    ASSERT_TRUE(loadAndWait(player, doc, folder));
    ASSERT_EQ(player.status(), "");
    player.shuttle(1);
    advance(*mixer, player, 0.5);

    // The recorder (or the user) puts another file in its place; a seek past what is buffered
    // reads it.
    ASSERT_TRUE(QFile::remove(folder + "/ada.mkv"));
    ASSERT_TRUE(QFile::copy(files.bad(), folder + "/ada.mkv"));
    player.seek(2.0);
    player.shuttle(1);
    advance(*mixer, player, 1.0);
    EXPECT_TRUE(player.playing());
    EXPECT_EQ(player.status(), "Stopped playing, can’t read any further: Ada");
    ASSERT_EQ(player.tracks().size(), 2);
    EXPECT_GT(rms(mixer->pump(AudioMixer::kRate / 4)), 0.05) << "Bob plays on";
    player.tracks()[1].player->setMuted(true);
    EXPECT_EQ(rms(mixer->pump(AudioMixer::kRate / 4)), 0) << "Ada is silent";
}
