// What the program keeps after exporting: its resident memory before the first export of a
// 3-hour show (three 1080p cameras with sound, 16,000 shots, a name title and burned-in
// captions), after it, and after four more; for the "1080p" format and for "Audio". Each export
// is a whole run as the editor makes it (the voices cleaned, the programme built, written), on a
// thread of its own that ends with it, in a process whose allocator is set up as the program's.
// The goal: every figure within 100 MB of the one before the first export, so a day of exporting
// doesn't leave the program at its largest size.
//
//   bench_export_memory [exported seconds = 60] [show seconds = 10800] [sound seconds = show] [cache folder]
//                       [--long-video]
//
// Both exports cover a marked range of the show from its start (a whole 3-hour programme takes
// hours to encode, and cleaning three 3-hour voices for each export most of an hour on a busy
// machine); the cameras' sound can be shorter than their picture to spare that. The "1080p"
// exports are of a 30-minute show of the same 16,000 shots unless --long-video asks for the
// whole show (five 1080p exports of a 3-hour show's cameras take most of an hour under load).
// The cameras are made once and kept in the cache folder.
#include "BenchUtil.h"
#include "exporting/ExportRun.h"
#include "exporting/Exporter.h"
#include "util/Workers.h"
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
    // As the program starts.
    boundMemoryPools();
    offscreen();
    QGuiApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    const bool longVideo = args.removeAll(QStringLiteral("--long-video")) > 0;
    const auto arg = [&](int i) { return i < args.size() ? args[i] : QString(); };
    const double range = !arg(0).isEmpty() ? std::max(5.0, arg(0).toDouble()) : 60;
    const double len = !arg(1).isEmpty() ? std::max(range, arg(1).toDouble()) : 10800;
    const double sound = !arg(2).isEmpty() ? std::clamp(arg(2).toDouble(), range, len) : len;
    const QString cache = !arg(3).isEmpty() ? arg(3) : QCoreApplication::applicationDirPath() + "/bench_export_memory_media";
    QDir().mkpath(cache);
    const int shots = 16000;

    std::printf("3 cameras 1920x1080, %d shots; 5 exports of each format, one after the other; %s\n", shots,
                qPrintable(machineLoad()));
    bool ok = true;
    const double start = residentMb();
    for (const Exporter::Format f : {Exporter::Format::H264, Exporter::Format::Audio}) {
        const double showLength = f == Exporter::Format::Audio || longVideo ? len : std::min(len, std::max(range, 1800.0));
        std::vector<Exporter::Source> sources;
        for (int i = 0; i < 3; ++i) {
            QString file;
            if (!camera(cache, i, showLength, std::min(sound, showLength), file)) {
                std::fprintf(stderr, "could not make the cameras\n");
                return 1;
            }
            sources.push_back({QString("p%1").arg(i), file, 0, showLength, 1});
        }
        Exporter::RunRequest rq;
        rq.edit = Edit(show(showLength, shots), {"p0", "p1", "p2"});
        rq.sources = sources;
        rq.options.captions = true;
        rq.options.words = captionWords(showLength);
        rq.srt = rq.chapters = rq.thumbnail = false;
        rq.tempDir = cache;
        rq.format = f;
        rq.range = Exporter::Range{0, range};
        rq.target = cache + (f == Exporter::Format::Audio ? "/episode.m4a" : "/episode.mp4");
        const double before = residentMb();
        std::printf("%-6s a show of %.0f s with sound for its first %.0f s, %.0f s of it exported: resident before %.0f MB; "
                    "after each export:", Exporter::rawValue(f).toUtf8().constData(), showLength, std::min(sound, showLength),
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
        std::printf("\n  most above before: %+.0f MB (goal within %.0f MB): %s; %s\n", worst, kGoalMb, met ? "met" : "missed",
                    qPrintable(machineLoad()));
    }
    const double end = residentMb();
    ok = ok && end - start <= kGoalMb;
    std::printf("resident at the start %.0f MB, at the end %.0f MB (%+.0f MB); goal: %s\n", start, end, end - start,
                ok ? "met" : "missed");
    return ok ? 0 : 1;
}
