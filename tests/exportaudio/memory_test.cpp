// What the program keeps after its exports: a process set up as the program starts exports a
// three-camera show to 1080p several times, each run on a thread of its own that ends with it,
// and must come back to about the memory it had before the first.
#include "exporting/ExportRun.h"
#include "util/Workers.h"
#include "../media/make_media.h"
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <thread>
#include <gtest/gtest.h>

using namespace sk;
using namespace sk::Exporter;

namespace {

double residentMb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    return 0;
}

} // namespace

TEST(ExportMemory, ExportsOneAfterAnotherGiveBackWhatTheyUsed)
{
    boundMemoryPools(); // as the program's main does first
    QTemporaryDir dir;
    std::vector<Source> sources;
    const char* colours[] = {"red", "green", "blue"};
    for (int i = 0; i < 3; ++i) {
        const QString file = dir.filePath(QString("cam%1.mp4").arg(i));
        ASSERT_TRUE(test::ffmpeg({"-f", "lavfi", "-i", QString("testsrc2=s=1280x720:r=30:d=3,hue=s=%1").arg(i + 1), "-f",
                                  "lavfi", "-i", QString("sine=f=%1:r=48000:d=3").arg(300 + 200 * i), "-vf",
                                  QString("drawbox=c=%1:t=40").arg(colours[i]), "-c:v", "libx264", "-preset", "ultrafast",
                                  "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", file}));
        sources.push_back({QString("p%1").arg(i), file, 0, 3, 1});
    }
    // Shots through the layouts, so every camera is decoded and the compositor works in parallel.
    const char* lays[] = {"row3", "split", "pip"};
    const QStringList inSlot[] = {{"p0", "p1", "p2"}, {"p1", "p2"}, {"p2", "p0"}};
    QJsonArray shots;
    for (int k = 0; k < 6; ++k)
        shots.append(QJsonObject{{"id", QString("s%1").arg(k)}, {"s0", k * 0.5}, {"s1", (k + 1) * 0.5}, {"lay", lays[k % 3]},
                                 {"slots", QJsonArray::fromStringList(inSlot[k % 3])}});
    RunRequest rq;
    rq.edit = Edit(QJsonObject{{"pieces", QJsonArray{QJsonObject{{"id", "pc"}, {"in", 0}, {"out", 3}}}}, {"shots", shots}},
                   {"p0", "p1", "p2"});
    rq.sources = sources;
    rq.format = Format::H264;
    rq.target = dir.filePath("episode.mp4");
    rq.tempDir = dir.path();
    rq.srt = rq.chapters = rq.thumbnail = false;

    const double before = residentMb();
    for (int k = 0; k < 3; ++k) {
        std::thread worker([&] { EXPECT_NO_THROW(run(rq, {})); });
        worker.join();
        ASSERT_TRUE(QFile::exists(rq.target));
        QFile::remove(rq.target);
        // A 1080p frame is 8 MB; a pool for each of the export's threads kept 60 MB more after the
        // second export and 80 MB after the third, two pools about 13 MB after each.
        EXPECT_LT(residentMb() - before, 40) << "after export " << k + 1 << ": " << residentMb() << " MB, " << before
                                             << " MB before the first";
    }
}
