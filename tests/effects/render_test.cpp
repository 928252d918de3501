#include "clips.h"
#include "fixtures.h"
#include "effects/CameraFX.h"
#include "media/Probe.h"
#include "media/VideoReader.h"
#include "media/VideoWriter.h"
#include "util/Error.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace sk;
using CameraFX::Settings;

namespace {
QStringList files(const QString& dir) { return QDir(dir).entryList(QDir::Files); }

Error::Code failure(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Error& e) {
        return e.code();
    }
    ADD_FAILURE() << "no error";
    return Error::Code::Unknown;
}
} // namespace

TEST(CameraFXRender, BitRate)
{
    EXPECT_EQ(CameraFX::bitRate(1920, 1080, 30), 21772800);
    EXPECT_EQ(CameraFX::bitRate(1280, 720, 24), 7741439);   // the product truncated
    EXPECT_EQ(CameraFX::bitRate(1280, 720, 15), 7741439);   // below 24 counts as 24
    EXPECT_EQ(CameraFX::bitRate(320, 240, 0), 806400);      // unknown: 30
}

TEST(CameraFXRender, RendersEveryFrameIntoAMovieOfTheSourceSize)
{
    QTemporaryDir dir;
    // A phone-style source: stored landscape, shown turned by 90° (written by our own writer).
    const QString plain = test::makeClip(dir.filePath("plain.mp4"), 15, 15, true, 320, 240);
    ASSERT_FALSE(plain.isEmpty());
    const QString src = dir.filePath("cam.mov");
    {
        media::VideoWriter::Options o;
        o.path = src;
        o.size = QSize(320, 240);
        o.fps = 15;
        o.rotation = 90;
        auto w = media::VideoWriter::open(o);
        media::VideoFormat f;
        f.pixels = media::PixelFormat::RGB32;
        auto r = media::VideoReader::open(plain, f);
        while (r->next() == media::ReadStatus::Ok) w->write(r->image(), r->time());
        w->finish();
    }
    ASSERT_EQ(media::probe(src).firstVideo()->rotation, 90);
    const QString target = dir.filePath("media/fx/p0-0123456789ab.mov");
    // A stale temporary file of an earlier, interrupted render goes first.
    QDir().mkpath(dir.filePath("media/fx"));
    test::ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=64x64", "-frames:v", "1", dir.filePath("media/fx/p0-0123456789ab.part.mov")});

    Settings s; s.exposure = 0.3; s.light = 0.5;
    std::vector<double> seen;
    CameraFX::render(src, target, s, {}, [&](double f) { seen.push_back(f); });

    EXPECT_EQ(test::probeVideo(target), "h264,320,240,15");
    EXPECT_EQ(test::streamCount(target), 1);   // picture only
    const media::MediaInfo info = media::probe(target);
    EXPECT_EQ(info.container.contains("mov"), true);
    EXPECT_EQ(info.firstVideo()->rotation, 90);
    EXPECT_EQ(files(dir.filePath("media/fx")), QStringList{"p0-0123456789ab.mov"});
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_LE(seen.back(), 1.0);
    EXPECT_GT(seen.back(), 0.85);

    const auto c = CameraFX::combined(target, plain);
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->video, target);
    EXPECT_EQ(c->audio, plain);
    EXPECT_EQ(c->rotation, 90);
    EXPECT_NEAR(c->duration, 1.0, 0.1);
}

TEST(CameraFXRender, FailuresLeaveNothingUnderTheFinalName)
{
    QTemporaryDir dir;
    // A recording without picture.
    ASSERT_TRUE(test::ffmpeg({"-f", "lavfi", "-i", "sine=d=0.5", dir.filePath("voice.m4a")}));
    const QString target = dir.filePath("fx/p0-aaaaaaaaaaaa.mov");
    EXPECT_EQ(failure([&] { CameraFX::render(dir.filePath("voice.m4a"), target, {}, {}, {}); }), Error::Code::CorruptFile);
    EXPECT_TRUE(files(dir.filePath("fx")).isEmpty());
    EXPECT_FALSE(CameraFX::combined(dir.filePath("voice.m4a"), dir.filePath("voice.m4a")).has_value());

    // Cancel after the first frames: stops at once, no final file and no temporary file.
    const QString src = test::makeClip(dir.filePath("cam.mp4"), 30, 15, false);
    std::atomic<bool> cancel{false};
    int calls = 0;
    EXPECT_EQ(failure([&] {
                  CameraFX::render(src, target, {}, {}, [&](double) { if (++calls == 3) cancel = true; }, &cancel, "job1");
              }), Error::Code::Cancelled);
    EXPECT_EQ(calls, 3);
    EXPECT_TRUE(files(dir.filePath("fx")).isEmpty());

    // A recording cut short part-way: the render stops with the reader's complaint (the frames
    // travel through several threads; the failure must still come back) and leaves nothing.
    const QString whole = test::makeClip(dir.filePath("whole.mp4"), 30, 15, false, 320, 240, {"-movflags", "+faststart"});
    QFile wf(whole);
    ASSERT_TRUE(wf.open(QIODevice::ReadOnly));
    test::writeFile(dir.filePath("cut.mp4"), wf.readAll().chopped(int(wf.size() / 3)));
    EXPECT_EQ(failure([&] { CameraFX::render(dir.filePath("cut.mp4"), dir.filePath("cut/p0-c.mov"), {}, {}, {}); }),
              Error::Code::Media);
    EXPECT_TRUE(files(dir.filePath("cut")).isEmpty());

    // A folder that can't be written (a file stands where the folder should be): an error at once.
    test::writeFile(dir.filePath("blocked"), "x");
    EXPECT_NE(failure([&] { CameraFX::render(src, dir.filePath("blocked/p0-x.mov"), {}, {}, {}); }), Error::Code::Cancelled);

    // A render without audio in the source: the combined asset is silent.
    CameraFX::render(src, target, {}, {}, {});
    const auto c = CameraFX::combined(target, src);
    ASSERT_TRUE(c.has_value());
    EXPECT_TRUE(c->audio.isEmpty());
}

TEST(VideoWriter, WritesMp4AndRefusesWrongPictures)
{
    QTemporaryDir dir;
    media::VideoWriter::Options o;
    o.path = dir.filePath("out.mp4");
    o.container = media::VideoWriter::Container::MP4;
    o.size = QSize(64, 48);
    o.fps = 30;
    auto w = media::VideoWriter::open(o);
    // A temporary file of its own, hidden beside the movie, never a fixed name a file of the
    // user's might have.
    EXPECT_EQ(QFileInfo(w->tempPath()).path(), dir.path());
    EXPECT_TRUE(QFileInfo(w->tempPath()).fileName().startsWith(".out.mp4-")) << w->tempPath().toStdString();
    EXPECT_TRUE(w->tempPath().endsWith(".part.mp4"));
    QImage img(64, 48, QImage::Format_RGB888);
    for (int i = 0; i < 10; ++i) {
        img.fill(QColor(i * 20, 100, 50));
        w->write(img, i / 30.0);
    }
    EXPECT_FALSE(QFile::exists(o.path));   // nothing under the final name until finished
    EXPECT_THROW(w->write(QImage(32, 32, QImage::Format_RGB32), 1), Error);
    w->finish();
    EXPECT_EQ(test::probeVideo(o.path), "h264,64,48,10");
    EXPECT_EQ(files(dir.path()), QStringList{"out.mp4"});

    // An unfinished writer removes its temporary file; an older file under the name stays.
    {
        auto w2 = media::VideoWriter::open(o);
        w2->write(img, 0);
    }
    EXPECT_EQ(files(dir.path()), QStringList{"out.mp4"});
    EXPECT_EQ(test::probeVideo(o.path), "h264,64,48,10");
}

TEST(CameraFXRender, BeforeAndAfterStill)
{
    QTemporaryDir dir;
    const QString src = test::makeClip(dir.filePath("big.mp4"), 10, 10, false, 1920, 1080);
    Settings s; s.exposure = -0.5;
    const auto pair = CameraFX::still(src, 0.5, s, {});
    ASSERT_TRUE(pair.has_value());
    EXPECT_EQ(pair->first.size(), QSize(1280, 720));   // at most 1280 px, aspect kept
    EXPECT_EQ(pair->second.size(), QSize(1280, 720));
    EXPECT_LT(qGray(pair->second.pixel(640, 360)), qGray(pair->first.pixel(640, 360)));
    EXPECT_TRUE(CameraFX::still(src, -3, s, {}).has_value());   // a negative time reads the first frame
    EXPECT_FALSE(CameraFX::still(dir.filePath("missing.mp4"), 0, s, {}).has_value());
}
