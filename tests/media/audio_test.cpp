#include "make_media.h"
#include "media/AudioReader.h"
#include "media/Damage.h"
#include "media/Probe.h"
#include "util/Error.h"
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>
#include <numeric>

using namespace sk;
using namespace sk::media;
using sk::test::ffmpeg;

namespace {

// Media time of the energy centre of a window: robust against the pre-echo a lossy codec
// spreads around a tone's edges, yet moved by any shift of the whole tone.
double energyCentre(const std::vector<float>& x, int rate, double windowStart)
{
    double sum = 0, weighted = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        const double e = double(x[i]) * x[i];
        sum += e;
        weighted += e * double(i);
    }
    return sum > 0 ? windowStart + weighted / sum / rate : -1;
}

// A 1 kHz tone from 12.000 s to 12.100 s in 15 s of silence.
const QString kToneAt12 = "aevalsrc=if(between(t\\,12\\,12.1)\\,0.5*sin(2*PI*1000*t)\\,0):s=%1:d=15";

} // namespace

TEST(AudioReader, ToneKeepsItsMediaTimeThroughEncoderDelayAndResampling)
{
    QTemporaryDir dir;
    struct Case { const char* file; int srcRate; QStringList codec; };
    const Case cases[] = {
        {"tone.m4a", 48000, {"-c:a", "aac", "-b:a", "128k"}},
        {"tone44.m4a", 44100, {"-c:a", "aac"}},
        {"cam.mp4", 48000, {"-c:a", "aac", "-c:v", "libx264", "-preset", "ultrafast"}},
        {"tone.wav", 44100, {"-c:a", "pcm_s16le"}},
        {"tone.mp3", 44100, {"-c:a", "libmp3lame"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = dir.filePath(c.file);
        QStringList args{"-f", "lavfi", "-i", kToneAt12.arg(c.srcRate)};
        if (QString(c.file).endsWith(".mp4")) args << "-f" << "lavfi" << "-i" << "testsrc=s=160x120:r=30:d=15";
        ASSERT_TRUE(ffmpeg(args + c.codec + QStringList{"-shortest", path}));
        for (int rate : {48000, 16000}) {
            const auto win = readAudio(path, 11.0, 2.0, {rate, 1});
            ASSERT_TRUE(win.has_value());
            EXPECT_EQ(win->size(), size_t(2 * rate));
            EXPECT_NEAR(energyCentre(*win, rate, 11.0), 12.05, 0.001) << rate;
        }
        // The streaming reader over the whole file agrees with the window.
        auto reader = AudioReader::open(path, {48000, 1});
        ASSERT_TRUE(reader);
        std::vector<float> all, chunk;
        ReadStatus s;
        while ((s = reader->read(chunk)) == ReadStatus::Ok) all.insert(all.end(), chunk.begin(), chunk.end());
        EXPECT_EQ(s, ReadStatus::End) << reader->error().toStdString();
        EXPECT_NEAR(double(all.size()) / 48000, 15.0, 0.03);
        EXPECT_NEAR(energyCentre(all, 48000, 0), 12.05, 0.001);

        // Seeking: forwards into the tone's window, and back to the top (encoder delay again).
        reader->seek(11.0, 2.0);
        std::vector<float> win;
        while (reader->read(chunk) == ReadStatus::Ok) win.insert(win.end(), chunk.begin(), chunk.end());
        ASSERT_EQ(win.size(), 96000u);
        EXPECT_NEAR(energyCentre(win, 48000, 11.0), 12.05, 0.001);
        reader->seek(0);
        std::vector<float> again;
        while (reader->read(chunk) == ReadStatus::Ok) again.insert(again.end(), chunk.begin(), chunk.end());
        ASSERT_EQ(again.size(), all.size());
        float worst = 0;
        for (size_t i = 0; i < all.size(); ++i) worst = std::max(worst, std::abs(all[i] - again[i]));
        EXPECT_LT(worst, 1e-6);
    }
}

TEST(AudioReader, RangeIsExactAndChannelsAreMixed)
{
    QTemporaryDir dir;
    // Left channel: a ramp of time; right channel: its negative plus 1, so the mono mix is 0.5.
    const QString path = dir.filePath("ramp.wav");
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "aevalsrc=t/10|1-t/10:s=48000:d=5", "-c:a", "pcm_f32le", path}));
    const auto mono = readAudio(path, 1.25, 0.5, {48000, 1});
    ASSERT_TRUE(mono);
    ASSERT_EQ(mono->size(), 24000u);
    EXPECT_NEAR((*mono)[0], 0.5f, 1e-4);
    const auto stereo = readAudio(path, 1.25, 0.5, {48000, 2});
    ASSERT_TRUE(stereo);
    ASSERT_EQ(stereo->size(), 48000u);
    EXPECT_NEAR((*stereo)[0], 0.125f, 1e-5);         // first frame is media time 1.25 exactly
    EXPECT_NEAR((*stereo)[2 * 4800], 0.135f, 1e-5);  // 0.1 s later
    // A range past the end is cut short; a range starting before 0 is padded with silence.
    EXPECT_EQ(readAudio(path, 4.5, 2.0, {48000, 1})->size(), 24000u);
    const auto early = readAudio(path, -0.5, 1.0, {48000, 2});
    ASSERT_EQ(early->size(), 96000u);
    EXPECT_EQ((*early)[0], 0.0f);
    EXPECT_NEAR((*early)[2 * 24000 + 1], 1.0f, 1e-5);
}

TEST(AudioReader, NoAudioMissingFileAndForeignFiles)
{
    QTemporaryDir dir;
    const QString video = dir.filePath("video.mp4");
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc=s=64x48:d=1", "-c:v", "libx264", video}));
    EXPECT_FALSE(readAudio(video, 0, 1).has_value());
    EXPECT_FALSE(AudioReader::open(video));

    try {
        readAudio(dir.filePath("nothing.m4a"), 0, 1);
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), Error::Code::NoSuchFile);
    }
    // Text, a playlist pointing at a real file and a concat list are all refused.
    const QString wav = dir.filePath("a.wav");
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "sine=d=1", wav}));
    const struct { const char* name; QByteArray body; } foreign[] = {
        {"notes.m4a", "just some text, not a recording\n"},
        {"list.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\na.wav\n#EXT-X-ENDLIST\n"},
        {"list.mp4", "ffconcat version 1.0\nfile 'a.wav'\n"},
    };
    for (const auto& f : foreign) {
        QFile out(dir.filePath(f.name));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(f.body);
        out.close();
        EXPECT_THROW(readAudio(out.fileName(), 0, 1), Error) << f.name;
        EXPECT_THROW(probe(out.fileName()), Error) << f.name;
    }
}

TEST(AudioReader, DamageIsReportedNotTakenForTheEnd)
{
    QTemporaryDir dir;
    const QString good = dir.filePath("good.m4a");
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "sine=f=440:d=20:r=48000", "-c:a", "aac", "-movflags", "+faststart", good}));
    QFile f(good);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();

    // Cut off in the middle: the index promises 20 s.
    const QString cut = dir.filePath("cut.m4a");
    QFile c(cut);
    ASSERT_TRUE(c.open(QIODevice::WriteOnly));
    c.write(bytes.left(bytes.size() / 2));
    c.close();
    auto reader = AudioReader::open(cut, {16000, 1});
    ASSERT_TRUE(reader);
    std::vector<float> chunk;
    ReadStatus s;
    bool sawError = false;
    while ((s = reader->read(chunk)) != ReadStatus::End) sawError |= s == ReadStatus::Error;
    EXPECT_TRUE(sawError);
    EXPECT_LT(reader->position(), 15.0);
    EXPECT_THROW(readAudio(cut, 0, 20), Error);

    // Garbage over a stretch in the middle: reported, and reading goes on to the end.
    QByteArray broken = bytes;
    for (int i = bytes.size() / 2; i < bytes.size() / 2 + 4000; ++i) broken[i] = char((i * 7919) & 0xff);
    const QString bad = dir.filePath("bad.m4a");
    QFile b(bad);
    ASSERT_TRUE(b.open(QIODevice::WriteOnly));
    b.write(broken);
    b.close();
    reader = AudioReader::open(bad, {16000, 1});
    ASSERT_TRUE(reader);
    sawError = false;
    while ((s = reader->read(chunk)) != ReadStatus::End) sawError |= s == ReadStatus::Error;
    EXPECT_TRUE(sawError);
    EXPECT_GT(reader->errorCount(), 0);
    EXPECT_NEAR(reader->position(), 20.0, 0.05);
}

TEST(Probe, StreamsSizeRotationAndRate)
{
    QTemporaryDir dir;
    const QString cam = dir.filePath("cam.mp4");
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc=s=320x180:r=30:d=2", "-f", "lavfi", "-i", "sine=d=2:r=44100",
                        "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-shortest", cam}));
    const QString turned = dir.filePath("turned.mp4");
    ASSERT_TRUE(ffmpeg({"-i", cam, "-c", "copy", "-metadata:s:v:0", "rotate=90", turned}));

    const MediaInfo a = probe(cam);
    ASSERT_TRUE(a.hasAudio() && a.hasVideo());
    EXPECT_NEAR(a.duration, 2.0, 0.05);
    EXPECT_EQ(a.firstVideo()->size, QSize(320, 180));
    EXPECT_NEAR(a.firstVideo()->fps, 30.0, 0.01);
    EXPECT_EQ(a.firstAudio()->sampleRate, 44100);
    EXPECT_EQ(a.firstAudio()->channels, 1);

    const MediaInfo b = probe(turned);
    ASSERT_TRUE(b.hasVideo());
    EXPECT_EQ(b.firstVideo()->codedSize, QSize(320, 180));
    EXPECT_EQ(b.firstVideo()->size, QSize(180, 320));
    EXPECT_EQ(b.firstVideo()->rotation % 180, 90);
}

// Readers of many files noting at once (an export's picture and sound threads): a file's run
// of bad frames stays one entry however the notes interleave, so the journal does not overflow
// and drop what was noted first.
TEST(DamageJournal, InterleavedReadersKeepOneEntryPerRun)
{
    const long long mark = media::damage::mark();
    media::damage::note("/tmp/voice.m4a", media::damage::Stream::Sound, 19, "missing", 36);
    for (int i = 0; i < 3000; ++i)
        for (int f = 0; f < 10; ++f)
            media::damage::note(QString("/tmp/cam%1.mts").arg(f), media::damage::Stream::Picture, 0.1 * i, "bad frame");
    const auto voice = media::damage::since(mark, {"/tmp/voice.m4a"});
    ASSERT_EQ(voice.size(), 1u);
    EXPECT_EQ(voice[0].at, 19);
    EXPECT_EQ(voice[0].until, 36);
    EXPECT_EQ(media::damage::since(mark).size(), 11u);
}
