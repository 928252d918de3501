// The export takes what the player plays: a camera recorded in two part files, and a camera whose
// picture is a camera-effect render (a silent file) while its sound is the recording's.
#include "exporting/ExportRun.h"
#include "media/AudioReader.h"
#include "media/VideoReader.h"
#include "playback/Recording.h"
#include "util/Error.h"
#include "../media/make_media.h"
#include <QDir>
#include <QJsonArray>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

using namespace sk;
using namespace sk::Exporter;

namespace {

// p0 speaks at 440 Hz in two part files (red, then green, 3 s each); p1 speaks at 1000 Hz in one
// blue recording, and its camera-effect render is a silent yellow picture of the same length.
struct Session {
    QTemporaryDir dir;
    QString partA, partB, orig, render;
    bool ok = true;
    Session()
    {
        const auto make = [&](const QString& name, const char* colour, double d, int freq) {
            const QString file = dir.filePath(name);
            QStringList args{"-f", "lavfi", "-i", QString("color=c=%1:s=320x180:r=30:d=%2").arg(colour).arg(d)};
            if (freq) args << "-f" << "lavfi" << "-i" << QString("sine=f=%1:r=48000:d=%2").arg(freq).arg(d);
            args << "-c:v" << "libx264" << "-preset" << "ultrafast" << "-pix_fmt" << "yuv420p";
            if (freq) args << "-c:a" << "aac" << "-shortest";
            ok = ok && test::ffmpeg(args << file);
            return file;
        };
        partA = make("p0-a.mp4", "red", 3, 440);
        partB = make("p0-b.mp4", "green", 3, 440);
        orig = make("p1.mp4", "blue", 6, 1000);
        render = make("p1-fx.mov", "yellow", 6, 0);
    }

    Source joined() const
    {
        auto rec = std::make_shared<Recording>();
        rec->parts = {{partA, 0, 3, 1, std::nullopt}, {partB, 3, 3, 1, std::nullopt}};
        rec->duration = 6;
        rec->natural = QSize(320, 180);
        return {"p0", {}, 0, 6, 1, rec};
    }
    Source plain() const { return {"p1", {}, 0, 6, 1, Recording::file(orig)}; }
    Source withEffects() const { return {"p1", {}, 0, 6, 1, withPicture(Recording::file(orig), orig, render, orig, 6)}; }
};

RunRequest request(std::vector<Source> sources, Format f, const QString& target, const QString& tmp)
{
    QJsonObject doc{{"pieces", QJsonArray{QJsonObject{{"id", "pc"}, {"in", 0}, {"out", 6}}}},
                    {"shots", QJsonArray{QJsonObject{{"id", "s1"}, {"s0", 0}, {"s1", 6}, {"lay", "split"},
                                                     {"slots", QJsonArray{"p0", "p1"}}}}}};
    RunRequest rq;
    rq.edit = Edit(doc, {"p0", "p1"});
    rq.sources = std::move(sources);
    rq.format = f;
    rq.target = target;
    rq.tempDir = tmp;
    rq.srt = rq.chapters = rq.thumbnail = false;
    return rq;
}

// The level of a tone in a stretch of the exported sound, dB.
double toneDb(const QString& file, double t0, double len, double freq)
{
    const auto st = media::readAudio(file, t0, len, {48000, 2});
    if (!st || st->empty()) return -200;
    double re = 0, im = 0;
    const size_t n = st->size() / 2;
    for (size_t i = 0; i < n; ++i) {
        re += (*st)[2 * i] * std::cos(2 * M_PI * freq * double(i) / 48000);
        im += (*st)[2 * i] * std::sin(2 * M_PI * freq * double(i) / 48000);
    }
    return 20 * std::log10(std::max(2 * std::hypot(re, im) / double(n), 1e-10));
}

// The colour at the middle of the left (p0) and right (p1) tile of a split.
std::pair<QColor, QColor> tiles(const QString& file, double t)
{
    const QImage img = media::frameAt(file, t);
    if (img.isNull()) return {};
    return {img.pixelColor(img.width() / 4, img.height() / 2), img.pixelColor(img.width() * 3 / 4, img.height() / 2)};
}

bool near(QColor c, QColor want) { return std::abs(c.red() - want.red()) < 40 && std::abs(c.green() - want.green()) < 40 && std::abs(c.blue() - want.blue()) < 40; }

} // namespace

TEST(ExportSources, JoinedPartsAndEffectRendersExportEveryVoiceAndTheRightPictures)
{
    static Session s;
    ASSERT_TRUE(s.ok);
    QTemporaryDir out, tmp;
    const QString plainMovie = out.filePath("plain.mp4"), fxMovie = out.filePath("fx.mp4"), fxAudio = out.filePath("fx.m4a");
    // The movies at 720p: the voices and the tiles' pictures are the same at every size.
    run(request({s.joined(), s.plain()}, Format::HD, plainMovie, tmp.path()), {});
    run(request({s.joined(), s.withEffects()}, Format::HD, fxMovie, tmp.path()), {});
    run(request({s.joined(), s.withEffects()}, Format::Audio, fxAudio, tmp.path()), {});
    EXPECT_TRUE(QDir(tmp.path()).entryList(QDir::Files).isEmpty()); // cleaned voices are gone

    for (const QString& f : {plainMovie, fxMovie, fxAudio}) {
        SCOPED_TRACE(f.toStdString());
        // Both of p0's part files speak, and p1 speaks from its recording under the render.
        const double a1 = toneDb(f, 0.5, 2, 440), a2 = toneDb(f, 3.5, 2, 440), b = toneDb(f, 0.5, 5, 1000);
        EXPECT_GT(a1, -30);
        EXPECT_NEAR(a2, a1, 1.0);
        EXPECT_GT(b, -30);
        // Within 1 dB of the export without effects.
        EXPECT_NEAR(a1, toneDb(plainMovie, 0.5, 2, 440), 1.0);
        EXPECT_NEAR(b, toneDb(plainMovie, 0.5, 5, 1000), 1.0);
    }

    // The left tile turns from the first part's picture to the second's; the right one shows the
    // render with effects and the recording without.
    const auto [l1, r1] = tiles(fxMovie, 1.5);
    const auto [l2, r2] = tiles(fxMovie, 4.5);
    EXPECT_TRUE(near(l1, Qt::red)) << l1.name().toStdString();
    EXPECT_TRUE(near(l2, QColor(0, 128, 0))) << l2.name().toStdString();
    EXPECT_TRUE(near(r1, Qt::yellow)) << r1.name().toStdString();
    EXPECT_TRUE(near(r2, Qt::yellow)) << r2.name().toStdString();
    EXPECT_TRUE(near(tiles(plainMovie, 4.5).second, Qt::blue));
}

TEST(ExportSources, EverySourceFileIsRefusedAsTheTarget)
{
    static Session s;
    ASSERT_TRUE(s.ok);
    QTemporaryDir tmp;
    for (const QString& target : {s.partB, s.orig, s.render}) {
        const QByteArray before = [&] { QFile f(target); f.open(QIODevice::ReadOnly); return f.readAll(); }();
        EXPECT_THROW(run(request({s.joined(), s.withEffects()}, Format::H264, target, tmp.path()), {}), Error);
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), before);
    }
}
