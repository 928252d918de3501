// Speed of a whole "1080p" export (composition, H.264 encoding, the sound mix and the muxing) of
// a three-camera 1080p programme with a name title and burned-in captions, as a ratio to the
// ffmpeg program encoding the same number of 1080p frames from a raw source with the same encoder
// settings (libx264 "veryfast", 8 Mb/s, 12 Mb/s peaks), measured in the same run. The two take
// turns `runs` times; each pair's ratio is printed and the median is the figure to quote (the
// machine may be shared). Unless a number of cores is given, this is measured on all the
// processors the program may use, as an export runs, and then on 2 of them, where decoding the
// cameras (which the raw-source reference does not do) weighs most. Then, unless "quick" is
// given, where the time goes: the compositor alone with and without its overlay, and ffmpeg
// decoding the three cameras.
//
// Each pair also gives its processor time (every thread of the export, every thread of ffmpeg):
// on a busy machine the two share the processors with others and their wall times say as much
// about the others as about them, while the processor time each took is its own. The export's
// also holds decoding the three cameras, which the reference doesn't do, so it runs above the
// wall ratio wherever there are processors to spare. The machine's load is printed with it.
//
//   bench_exporting [seconds = 60] [runs = 3] [quick|full|export|compose|formats] [cache folder] [cores]
//
// "export" runs our export once and nothing else, "compose" the compositor alone (for a profiler);
// "formats" exports each movie format once and prints its speed and size. These run on all the
// processors unless a number of cores is given.
#include "BenchUtil.h"
#include "exporting/Compositor.h"
#include "exporting/ExportRun.h"
#include "exporting/Exporter.h"
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>
#include <cstdio>

using namespace sk;
using namespace sk::bench;

namespace {

QJsonObject programme(double len)
{
    const char* lays[] = {"solo", "split", "row3", "pip", "tri", "split"};
    const QStringList slotLists[] = {{"p0"}, {"p0", "p1"}, {"p0", "p1", "p2"}, {"p1", "p2"}, {"p2", "p0", "p1"}, {"p1", "p2"}};
    QJsonArray shots;
    int k = 0;
    for (double t = 0; t < len; t += 5, ++k) {
        QJsonObject s{{"id", QString("s%1").arg(k)}, {"s0", t}, {"s1", std::min(t + 5, len)}, {"lay", lays[k % 6]},
                      {"slots", QJsonArray::fromStringList(slotLists[k % 6])}};
        if (k % 3 == 2) s["o"] = QJsonObject{{"tr", "dip"}};
        shots.append(s);
    }
    QJsonObject doc{{"pieces", QJsonArray{QJsonObject{{"id", "pc1"}, {"in", 0}, {"out", len}}}}, {"shots", shots}};
    doc["overlays"] = QJsonArray{QJsonObject{{"id", "n1"}, {"type", "lt"}, {"pid", "p0"}, {"name", "Ada Lovelace"},
                                             {"role", "Host"}, {"s", 1}, {"dur", len - 2}, {"macStyle", "slide"}}};
    return doc;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const double len = argc > 1 ? std::max(5.0, atof(argv[1])) : 60;
    const int runs = argc > 2 ? std::clamp(atoi(argv[2]), 1, 15) : 3;
    const QString mode = argc > 3 ? argv[3] : "full";
    const QString cache = argc > 4 && *argv[4] ? QString(argv[4]) : QCoreApplication::applicationDirPath() + "/bench_exporting_media";
    // 0: all the processors the program may use, then 2 of them.
    const int cores = argc > 5 ? std::clamp(atoi(argv[5]), 1, 256) : 0;
    const int machine = sk::bench::cores();
    QDir().mkpath(cache);
    const int frames = int(len * Exporter::kFps);

    // Three cameras as a recorder writes them: 1080p H.264 with a key frame every 2 s, and sound.
    std::vector<Exporter::Source> sources;
    QStringList decodeArgs;
    for (int i = 0; i < 3; ++i) {
        const QString file = QString("%1/cam%2-1080-%3.mp4").arg(cache).arg(i).arg(len);
        if (!QFileInfo::exists(file)
            && !ffmpeg({"-filter_complex", cameraGraph(i, len), "-map", "[v]", "-map", "[a]", "-c:v", "libx264", "-preset", "veryfast",
                        "-pix_fmt", "yuv420p", "-g", "60", "-c:a", "aac", file})) {
            std::fprintf(stderr, "could not make the sources\n");
            return 1;
        }
        sources.push_back({QString("p%1").arg(i), file, 0, len, 1});
        decodeArgs << "-i" << file;
    }
    for (int i = 0; i < 3; ++i) decodeArgs << "-map" << QString("%1:v").arg(i);
    decodeArgs << "-f" << "null" << "-";
    const QString raw = QString("%1/raw-%2.yuv").arg(cache).arg(len);
    if (!QFileInfo::exists(raw)
        && !ffmpeg({"-f", "lavfi", "-i", QString("testsrc2=s=1920x1080:r=30:d=%1").arg(len), "-pix_fmt", "yuv420p",
                    "-f", "rawvideo", raw})) {
        std::fprintf(stderr, "could not make the raw source\n");
        return 1;
    }
    const auto reference = [&] {
        return seconds([&] {
            ffmpeg({"-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", "1920x1080", "-r", "30", "-i", raw, "-frames:v",
                    QString::number(frames), "-c:v", "libx264", "-preset", "veryfast", "-b:v", "8M", "-maxrate", "12M", "-bufsize", "16M", "-f", "mp4",
                    cache + "/ref.mp4"});
        });
    };

    Exporter::Options opt;
    opt.captions = true;
    opt.words = captionWords(len);
    const Edit edit(programme(len), {"p0", "p1", "p2"});
    const Exporter::Program prog = Exporter::build(edit, sources, opt);
    const auto mix = Exporter::mixInputs(prog, edit, {}, nullptr);
    const auto ours = [&] {
        return seconds([&] { Exporter::writeMovie(prog, mix, Exporter::Format::H264, cache + "/ours.mp4", {}, {}); });
    };
    useCores(cores ? cores : machine);
    if (mode == "export") {
        std::printf("export: %.1f fps\n", frames / ours());
        return 0;
    }
    if (mode == "formats") {
        // Each movie format once: its speed and its size against the size the export panel
        // estimates.
        for (const Exporter::Format f : {Exporter::Format::H264, Exporter::Format::HEVC, Exporter::Format::HD}) {
            const QString out = cache + "/format.mp4";
            const double s = seconds([&] { Exporter::writeMovie(prog, mix, f, out, {}, {}); });
            const double mb = QFileInfo(out).size() / 1e6;
            std::printf("%-10s %5.1f fps, %6.1f MB for 10 min (estimate %4.0f MB)\n",
                        Exporter::rawValue(f).toUtf8().constData(), frames / s, mb * 600 / len,
                        Exporter::mbps(f) * 600 * 125000 / 1e6);
        }
        return 0;
    }
    if (mode == "compose") {
        media::YuvFrame f;
        Exporter::Compositor c(prog);
        std::printf("compose: %.1f fps\n", frames / seconds([&] {
            for (int i = 0; i < frames; ++i) c.frame(i / Exporter::kFps, f);
        }));
        return 0;
    }

    std::printf("programme: %.0f s, %d frames, 3 cameras 1920x1080, %zu spans, %zu overlay layers; %s\n", len, frames,
                prog.spans.size(), prog.overlay->sublayers.size(), qPrintable(machineLoad()));
    std::vector<int> coreCounts{cores ? cores : machine};
    if (!cores && machine > 2) coreCounts.push_back(2);
    for (const int n : coreCounts) {
        useCores(n);
        std::printf("%d cores:\n", n);
        std::vector<double> ratios, oursFps, refFps, cpuRatios;
        for (int r = 0; r < runs; ++r) {
            const double ca = cpuSeconds(true);
            const double a = reference();
            const double refCpu = cpuSeconds(true) - ca;
            const double cb = cpuSeconds();
            const double b = ours();
            const double ourCpu = cpuSeconds() - cb;
            ratios.push_back(b / a);
            cpuRatios.push_back(ourCpu / refCpu);
            oursFps.push_back(frames / b);
            refFps.push_back(frames / a);
            std::printf("  run %d: export %.1f fps, ffmpeg encode %.1f fps; time ratio %.2f; processor time %.1f s "
                        "against %.1f s, ratio %.2f\n", r + 1, frames / b, frames / a, b / a, ourCpu, refCpu, ourCpu / refCpu);
            std::fflush(stdout);
        }
        std::printf("  median of %d: export %.1f fps, ffmpeg encode %.1f fps; time ratio %.2f (target <= 1.25); "
                    "processor time ratio %.2f; %s\n", runs, median(oursFps), median(refFps), median(ratios),
                    median(cpuRatios), qPrintable(machineLoad()));
    }
    if (mode == "quick") return 0;

    // Where the time goes: the compositor alone (no encoding), its cameras alone and its overlay
    // alone, and ffmpeg decoding the three cameras whole (the most the cameras can cost).
    Exporter::Program cams = prog;
    cams.overlay = Layer::make(QRectF(0, 0, 1920, 1080));
    Exporter::Program over = prog;
    for (auto& i : over.instructions) i.layers.clear();
    for (const auto& [name, p] : {std::pair<const char*, const Exporter::Program*>{"compose", &prog}, {"cameras only", &cams}, {"overlay only", &over}}) {
        media::YuvFrame f;
        long long decoded = 0;
        int seeks = 0;
        const double s = seconds([&] {
            Exporter::Compositor c(*p);
            for (int i = 0; i < frames; ++i) c.frame(i / Exporter::kFps, f);
            decoded = c.decoded();
            seeks = c.seeks();
        });
        std::printf("  %s: %.1f fps (decoded %lld, seeks %d)\n", name, frames / s, decoded, seeks);
    }
    std::printf("  ffmpeg decoding the three cameras: %.1f fps\n", frames / seconds([&] { ffmpeg(decodeArgs); }));
    return 0;
}
