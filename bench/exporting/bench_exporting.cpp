// Speed of the export compositor: frames of a three-camera programme composed per second (no
// encoding), on 1 and 2 cores, as a ratio to ffmpeg decoding the same three sources in the same
// run (the least any compositor must do).
//
//   bench_exporting [seconds = 60] [camera width = 1280] [cache folder]
#include "BenchUtil.h"
#include "exporting/Compositor.h"
#include "exporting/Exporter.h"
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <cstdio>
#include <sched.h>
#include <unistd.h>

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

QJsonObject words(double len)
{
    QJsonArray w;
    const char* text[] = {"so", "what", "we", "found", "was", "that", "the", "picture", "moves."};
    int i = 0;
    for (double t = 0.2; t < len - 0.5; t += 0.4, ++i) w.append(QJsonObject{{"t0", t}, {"t1", t + 0.3}, {"w", text[i % 9]}});
    return QJsonObject{{"p0", w}};
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const double len = argc > 1 ? std::max(5.0, atof(argv[1])) : 60;
    const int width = argc > 2 ? std::max(64, atoi(argv[2])) : 1280;
    const int height = width * 9 / 16 / 2 * 2;
    const QString cache = argc > 3 ? argv[3] : QCoreApplication::applicationDirPath() + "/bench_exporting_media";
    QDir().mkpath(cache);

    const char* colours[] = {"0xc0392b", "0x27ae60", "0x2c6fbb"};
    std::vector<Exporter::Source> sources;
    QStringList refArgs;
    for (int i = 0; i < 3; ++i) {
        const QString file = QString("%1/cam%2-%3x%4-%5.mp4").arg(cache).arg(i).arg(width).arg(height).arg(len);
        if (!QFileInfo::exists(file)) {
            std::printf("making %s\n", qPrintable(file));
            const QString g = QString("color=c=%1:s=%2x%3:r=30:d=%4[bg];testsrc2=s=%5x%6:r=30:d=%4[fg];[bg][fg]overlay=(W-w)/2:(H-h)/2")
                                  .arg(colours[i]).arg(width).arg(height).arg(len).arg(width / 2).arg(height / 2);
            if (!ffmpeg({"-filter_complex", g, "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-g", "60", file})) {
                std::fprintf(stderr, "could not make the sources\n");
                return 1;
            }
        }
        sources.push_back({QString("p%1").arg(i), file, 0, len, 1});
        refArgs << "-i" << file;
    }
    for (int i = 0; i < 3; ++i) refArgs << "-map" << QString("%1:v").arg(i);
    refArgs << "-f" << "null" << "-";

    Exporter::Options opt;
    opt.captions = true;
    opt.words = words(len);
    const Exporter::Program prog = Exporter::build(Edit(programme(len), {"p0", "p1", "p2"}), sources, opt);
    const int frames = int(len * Exporter::kFps);
    std::printf("programme: %.0f s, %d frames, 3 cameras %dx%d, %zu spans, %zu overlay layers\n", len, frames, width,
                height, prog.spans.size(), prog.overlay->sublayers.size());

    for (const auto& [cores, parallel] : {std::pair{1, false}, std::pair{2, false}, std::pair{2, true}}) {
        useCores(cores);
        const double ref = seconds([&] { ffmpeg(refArgs); });
        QImage f;
        long long decoded = 0;
        int seeks = 0;
        Exporter::Compositor::Settings settings;
        settings.parallel = parallel;
        const double comp = seconds([&] {
            Exporter::Compositor c(prog, settings);
            for (int i = 0; i < frames; ++i) c.frame(i / Exporter::kFps, f);
            decoded = c.decoded();
            seeks = c.seeks();
        });
        const double fps = frames / comp, refFps = frames / ref;
        std::printf("%d core%s%s: compose %.1f fps (%.2f× real time), ffmpeg decode %.1f fps; ratio %.2f "
                    "(decoded %lld, seeks %d)\n",
                    cores, cores > 1 ? "s" : "", parallel ? ", files read in parallel" : "", fps, fps / Exporter::kFps, refFps, fps / refFps, decoded, seeks);
    }
    // Where the time goes, on 2 cores: the cameras alone, and the overlay alone.
    {
        useCores(2);
        Exporter::Program cams = prog;
        cams.overlay = Layer::make(QRectF(0, 0, 1920, 1080));
        Exporter::Program over = prog;
        for (auto& i : over.instructions) i.layers.clear();
        for (const auto& [name, p] : {std::pair{"cameras only", &cams}, std::pair{"overlay only", &over}}) {
            QImage f;
            const double s = seconds([&] {
                Exporter::Compositor c(*p);
                for (int i = 0; i < frames; ++i) c.frame(i / Exporter::kFps, f);
            });
            std::printf("  %s: %.1f fps\n", name, frames / s);
        }
    }
    return 0;
}
