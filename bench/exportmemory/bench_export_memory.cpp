// What the program keeps after exporting: its resident memory before the first export of a
// 3-hour show (three 1080p cameras with sound, 16,000 shots, a name title and burned-in
// captions), after it, and after four more; for the "1080p" format and for "Audio". Each export
// is a whole run as the editor makes it (the voices cleaned, the programme built, written), on a
// thread of its own that ends with it. The goal: every figure within 100 MB of the one before
// the first export, so a day of exporting doesn't leave the program at its largest size.
//
//   bench_export_memory [exported seconds = 60] [show seconds = 10800] [sound seconds = show] [cache folder]
//
// Both exports cover a marked range of the show from its start (a whole 3-hour programme takes
// hours to encode, and cleaning three 3-hour voices for each export most of an hour on a busy
// machine); the cameras' sound can be shorter than their picture to spare that. The cameras are
// made once and kept in the cache folder.
#include "BenchUtil.h"
#include "exporting/ExportRun.h"
#include "exporting/Exporter.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>

using namespace sk;
using namespace sk::bench;

namespace {

constexpr double kGoalMb = 100;

// One piece over the whole show, 16,000 shots through the cameras' layouts, a name title.
QJsonObject show(double len, int shots)
{
    const char* lays[] = {"solo", "split", "row3", "pip", "tri", "split"};
    const QStringList slotLists[] = {{"p0"}, {"p0", "p1"}, {"p0", "p1", "p2"}, {"p1", "p2"}, {"p2", "p0", "p1"}, {"p1", "p2"}};
    QJsonArray list;
    const double step = len / shots;
    for (int k = 0; k < shots; ++k) {
        QJsonObject s{{"id", QString("s%1").arg(k)}, {"s0", k * step}, {"s1", k + 1 == shots ? len : (k + 1) * step},
                      {"lay", lays[k % 6]}, {"slots", QJsonArray::fromStringList(slotLists[k % 6])}};
        if (k % 3 == 2) s["o"] = QJsonObject{{"tr", "dip"}};
        list.append(s);
    }
    QJsonObject doc{{"pieces", QJsonArray{QJsonObject{{"id", "pc1"}, {"in", 0}, {"out", len}}}}, {"shots", list}};
    doc["overlays"] = QJsonArray{QJsonObject{{"id", "n1"}, {"type", "lt"}, {"pid", "p0"}, {"name", "Ada Lovelace"},
                                             {"role", "Host"}, {"s", 1}, {"dur", 30}, {"macStyle", "slide"}}};
    return doc;
}

// A camera of `len` seconds of 1080p: two minutes joined end to end, with sound for `sound`
// seconds of it (two minutes at most) from its start.
bool camera(const QString& cache, int i, double len, double sound, QString& file)
{
    file = QString("%1/show-cam%2-%3-%4.mp4").arg(cache).arg(i).arg(len).arg(sound);
    if (QFileInfo::exists(file)) return true;
    const double base = std::min(len, 120.0);
    const QString piece = QString("%1/show-cam%2-piece.mp4").arg(cache).arg(i);
    if (!ffmpeg({"-filter_complex", cameraGraph(i, base), "-map", "[v]", "-map", "[a]", "-c:v", "libx264", "-preset", "ultrafast",
                 "-pix_fmt", "yuv420p", "-g", "60", "-c:a", "aac", piece}))
        return false;
    const QString list = QString("%1/show-cam%2.txt").arg(cache).arg(i);
    QFile l(list);
    if (!l.open(QIODevice::WriteOnly)) return false;
    for (int k = 0; k < int(std::ceil(len / base)); ++k) l.write("file '" + piece.toUtf8() + "'\n");
    l.close();
    if (sound >= len)
        return ffmpeg({"-f", "concat", "-safe", "0", "-i", list, "-t", QString::number(len), "-c", "copy", file});
    return ffmpeg({"-f", "concat", "-safe", "0", "-i", list, "-t", QString::number(len), "-i", piece, "-map", "0:v",
                   "-map", "1:a", "-t", QString::number(len), "-c", "copy", file})
        && QFileInfo(file).size() > 0;
}

// One export as the editor runs it: on a thread of its own, which ends with it.
bool exportOnce(const Exporter::RunRequest& rq)
{
    bool ok = false;
    std::thread worker([&] {
        try {
            Exporter::run(rq, {});
            ok = true;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "the export failed: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "the export failed\n");
        }
    });
    worker.join();
    QFile::remove(rq.target);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    offscreen();
    QGuiApplication app(argc, argv);
    const double range = argc > 1 ? std::max(5.0, atof(argv[1])) : 60;
    const double len = argc > 2 ? std::max(range, atof(argv[2])) : 10800;
    const double sound = argc > 3 ? std::clamp(atof(argv[3]), range, len) : len;
    const QString cache = argc > 4 && *argv[4] ? QString(argv[4]) : QCoreApplication::applicationDirPath() + "/bench_export_memory_media";
    QDir().mkpath(cache);

    std::vector<Exporter::Source> sources;
    for (int i = 0; i < 3; ++i) {
        QString file;
        if (!camera(cache, i, len, sound, file)) {
            std::fprintf(stderr, "could not make the cameras\n");
            return 1;
        }
        sources.push_back({QString("p%1").arg(i), file, 0, len, 1});
    }
    const int shots = 16000;
    Exporter::RunRequest rq;
    rq.edit = Edit(show(len, shots), {"p0", "p1", "p2"});
    rq.sources = sources;
    rq.options.captions = true;
    rq.options.words = captionWords(len);
    rq.srt = rq.chapters = rq.thumbnail = false;
    rq.tempDir = cache;

    std::printf("a show of %.0f s, 3 cameras 1920x1080 with sound for the first %.0f s, %d shots; 5 exports of each "
                "format, one after the other; %s\n", len, sound, shots, qPrintable(machineLoad()));
    bool ok = true;
    const double start = residentMb();
    for (const Exporter::Format f : {Exporter::Format::H264, Exporter::Format::Audio}) {
        rq.format = f;
        rq.range = Exporter::Range{0, range};
        rq.target = cache + (f == Exporter::Format::Audio ? "/episode.m4a" : "/episode.mp4");
        const double before = residentMb();
        std::printf("%-6s (%.0f s of it): resident before %.0f MB; after each export:", Exporter::rawValue(f).toUtf8().constData(),
                    range, before);
        std::fflush(stdout);
        double worst = 0;
        for (int k = 0; k < 5; ++k) {
            const double s = seconds([&] { ok = exportOnce(rq) && ok; });
            const double now = residentMb();
            worst = std::max(worst, now - before);
            std::printf(" %.0f MB (%.0f s)%s", now, s, k + 1 < 5 ? "," : "");
            std::fflush(stdout);
        }
        const bool met = worst <= kGoalMb;
        ok = ok && met;
        std::printf("\n  most above before: %+.0f MB (goal within %.0f MB): %s\n", worst, kGoalMb, met ? "met" : "missed");
    }
    std::printf("resident at the start %.0f MB, at the end %.0f MB; goal: %s\n", start, residentMb(), ok ? "met" : "missed");
    return ok ? 0 : 1;
}
