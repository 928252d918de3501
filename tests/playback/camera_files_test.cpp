// The files cameras write: AVI, MPEG program streams and MPEG transport streams (.mts, and .m2ts
// with its time codes), beside Matroska. Each opens, plays its picture and sound and exports; a
// cut or damaged one is named in the status line, and plays neither as a whole nor as sound
// alone.
#include "../media/make_media.h"
#include "exporting/ExportRun.h"
#include "fixtures.h"
#include "made_once.h"
#include "media/Probe.h"
#include "media/VideoReader.h"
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

constexpr double kLength = 4;

struct Kind {
    const char* file;
    QStringList codecs;
};
const Kind kKinds[] = {
    {"cam.avi", {"-c:v", "mpeg4", "-q:v", "4", "-c:a", "pcm_s16le"}},
    {"cam.mpg", {"-c:v", "mpeg2video", "-q:v", "4", "-c:a", "mp2", "-f", "vob"}},
    {"cam.mts", {"-c:v", "libx264", "-preset", "ultrafast", "-g", "15", "-pix_fmt", "yuv420p", "-c:a", "ac3"}},
    {"cam.m2ts",
     {"-c:v", "libx264", "-preset", "ultrafast", "-g", "15", "-pix_fmt", "yuv420p", "-c:a", "ac3", "-mpegts_m2ts_mode", "1"}},
    {"cam.mkv", {"-c:v", "libx264", "-preset", "ultrafast", "-g", "15", "-pix_fmt", "yuv420p", "-c:a", "aac"}},
};

// Every kind whole (a red picture and a tone), cut where a recorder lost power, and with its
// data lost from a fifth of the way in (the file keeps its size), made into `dir`.
bool makeFiles(const QDir& dir)
{
    bool ok = true;
    for (const Kind& k : kKinds) {
        const QString whole = dir.filePath(k.file);
        ok = ok && ffmpeg(QStringList{"-f", "lavfi", "-i", QString("color=c=red:s=160x90:r=30:d=%1").arg(kLength), "-f",
                                      "lavfi", "-i", QString("sine=f=440:r=48000:d=%1").arg(kLength), "-ac", "2"}
                          + k.codecs + QStringList{"-shortest", whole});
        const QByteArray b = readFile(whole);
        writeFile(dir.filePath(QStringLiteral("cut-") + k.file), b.left(b.size() * 55 / 100));
        QByteArray lost = b;
        const qsizetype from = b.size() / 5;
        lost.replace(from, b.size() - from, QByteArray(b.size() - from, '\0'));
        writeFile(dir.filePath(QStringLiteral("lost-") + k.file), lost);
    }
    return ok;
}

// Made once for both cases (each runs in a process of its own) and only read by them.
struct Files {
    QString folder = madeOnce(QStringLiteral("camera-files"), __FILE__, [](const QString& d) { return makeFiles(QDir(d)); });
    bool ok = !folder.isEmpty();
    QDir dir{folder};
};

Files& files()
{
    static Files f;
    return f;
}

ProjectDocument project(const QString& file)
{
    return ProjectDocument(QJsonObject{{"people", QJsonArray{QJsonObject{{"name", file}, {"file", file}}}}});
}

struct CameraFiles : ::testing::Test {
    std::shared_ptr<AudioMixer> mixer = std::make_shared<AudioMixer>(AudioMixer::Output::Manual);
    ShowPlayer player{mixer};
    void SetUp() override
    {
        ASSERT_TRUE(files().ok);
        player.setAutoTick(false);
    }
    // The sound played from `t` for a quarter of a second, as RMS.
    double loudness(double t)
    {
        player.seek(t);
        player.shuttle(1);
        const std::vector<float> x = mixer->pump(AudioMixer::kRate / 4);
        player.pause();
        double sum = 0;
        for (float v : x) sum += double(v) * v;
        return x.empty() ? 0 : std::sqrt(sum / double(x.size()));
    }
    // Whether the track shows its red picture at `t`.
    bool showsRed(TrackPlayer& tp, double t)
    {
        player.seek(t);
        if (!shows(tp, t, 1.0 / 30, 0.04)) return false;
        const QImage f = tp.frame();
        if (f.isNull()) return false;
        const QRgb c = f.pixel(f.width() / 2, f.height() / 2);
        return qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60;
    }
};

} // namespace

TEST_F(CameraFiles, OpenPlayAndExport)
{
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.file);
        const QString path = files().dir.filePath(k.file);
        const media::MediaInfo info = media::probe(path);
        ASSERT_TRUE(info.hasVideo() && info.hasAudio());
        EXPECT_EQ(info.firstVideo()->size, QSize(160, 90));
        EXPECT_NEAR(info.duration, kLength, 0.2);
        const media::Readable r = media::checkReadable(path);
        EXPECT_FALSE(r.damaged);

        ASSERT_TRUE(loadAndWait(player, project(k.file), files().dir.path()));
        EXPECT_EQ(player.status(), "");
        ASSERT_EQ(player.tracks().size(), 1);
        const ShowPlayer::Track& t = player.tracks()[0];
        ASSERT_TRUE(t.player);
        EXPECT_NEAR(t.duration, kLength, 0.2);
        for (double at : {0.5, 3.0}) EXPECT_TRUE(showsRed(*t.player, at)) << at;
        EXPECT_GT(loudness(1.0), 0.05);

        QTemporaryDir out;
        Exporter::RunRequest rq;
        const QJsonObject doc{{"pieces", QJsonArray{QJsonObject{{"id", "pc"}, {"in", 0}, {"out", 3}}}},
                              {"shots", QJsonArray{QJsonObject{{"id", "s1"}, {"s0", 0}, {"s1", 3}, {"lay", "solo"},
                                                               {"slots", QJsonArray{"p0"}}}}}};
        rq.edit = Edit(doc, {"p0"});
        rq.sources = {{"p0", path, 0, t.duration, 1}};
        rq.format = Exporter::Format::HD;   // the picture read is the same at every size written
        rq.target = out.filePath("episode.mp4");
        rq.tempDir = out.path();
        rq.srt = rq.chapters = rq.thumbnail = false;
        Exporter::run(rq, {});
        const media::MediaInfo made = media::probe(rq.target);
        EXPECT_TRUE(made.hasVideo() && made.hasAudio());
        EXPECT_NEAR(made.duration, 3, 0.1);
        const QImage middle = media::frameAt(rq.target, 1.5);
        ASSERT_FALSE(middle.isNull());
        EXPECT_GT(qRed(middle.pixel(middle.width() / 2, middle.height() / 2)), 200) << "the camera's picture is in the export";
    }
}

TEST_F(CameraFiles, CutOrDamagedAreNamedAndNeverPlayAsWholeOrAsSoundAlone)
{
    for (const Kind& k : kKinds) {
        for (const QString& name : {QStringLiteral("cut-") + k.file, QStringLiteral("lost-") + k.file}) {
            SCOPED_TRACE(name.toStdString());
            EXPECT_TRUE(media::checkReadable(files().dir.filePath(name)).damaged);
            ASSERT_TRUE(loadAndWait(player, project(name), files().dir.path()));
            ASSERT_EQ(player.tracks().size(), 1);
            const ShowPlayer::Track& t = player.tracks()[0];
            if (!t.player) {
                EXPECT_EQ(player.status(), QStringLiteral("Can’t play: ") + name);
                continue;
            }
            EXPECT_EQ(player.status(), QStringLiteral("Damaged, plays only in part: ") + name);
            EXPECT_LT(t.duration, kLength - 0.5);
            // What plays has its picture.
            EXPECT_TRUE(showsRed(*t.player, 0.5));
        }
    }
}
