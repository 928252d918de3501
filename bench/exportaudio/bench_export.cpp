// Speed of a whole "1080p" export (composition, H.264 encoding, the sound mix and the muxing) of
// a three-camera programme with a name title and captions, as a ratio to the ffmpeg program
// encoding the same number of 1080p frames from a raw source with the same encoder settings
// (libx264 "veryfast", 8 Mb/s), measured in the same run. Also prints ffmpeg's speed for other
// x264 presets, which is how the preset was chosen.
//
//   bench_exportaudio [seconds = 60] [cache folder]
#include "BenchUtil.h"
#include "exporting/ExportRun.h"
#include "exporting/Exporter.h"
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <cstdio>

using namespace sk;
using namespace sk::bench;

namespace {

// Cuts the length into 5 s shots that cycle through the four layouts, the last one clipped to the
// end: 12 s gives solo 0–5, split 5–10 and row3 10–12. Each layout shares its index with its slot
// list, so the two arrays must stay the same length and in the same order.
QJsonObject programme(double len)
{
    const char* lays[] = {"solo", "split", "row3", "pip"};
    const QStringList slotLists[] = {{"p0"}, {"p0", "p1"}, {"p0", "p1", "p2"}, {"p1", "p2"}};
    QJsonArray shots;
    int k = 0;
    for (double t = 0; t < len; t += 5, ++k)
        shots.append(QJsonObject{{"id", QString("s%1").arg(k)}, {"s0", t}, {"s1", std::min(t + 5, len)},
                                 {"lay", lays[k % 4]}, {"slots", QJsonArray::fromStringList(slotLists[k % 4])}});
    QJsonObject doc{{"pieces", QJsonArray{QJsonObject{{"id", "pc1"}, {"in", 0}, {"out", len}}}}, {"shots", shots}};
    // The title runs from 1 s to 1 s before the end, which needs a length above 2 s; main passes
    // at least 5.
    doc["overlays"] = QJsonArray{QJsonObject{{"id", "n1"}, {"type", "lt"}, {"pid", "p0"}, {"name", "Ada Lovelace"},
                                             {"role", "Host"}, {"s", 1}, {"dur", len - 2}, {"macStyle", "slide"}}};
    return doc;
}

// Gives p0 a 0.3 s word every 0.4 s. The last starts before len - 0.5 and so ends inside the
// programme; 60 s makes 149 words.
QJsonObject words(double len)
{
    QJsonArray w;
    int i = 0;
    for (double t = 0.2; t < len - 0.5; t += 0.4, ++i) w.append(QJsonObject{{"t0", t}, {"t1", t + 0.3}, {"w", "word"}});
    return QJsonObject{{"p0", w}};
}

} // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform plugin when the application object is built, so this has to come first
    // for the run to need no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Text that isn't a number reads as 0 and so becomes 5 s.
    const double len = argc > 1 ? std::max(5.0, atof(argv[1])) : 60;
    const QString cache = argc > 2 ? argv[2] : QCoreApplication::applicationDirPath() + "/bench_exportaudio_media";
    QDir().mkpath(cache);
    const int frames = int(len * Exporter::kFps);

    std::vector<Exporter::Source> sources;
    for (int i = 0; i < 3; ++i) {
        // The length is part of the name, so a run of another length makes its own files instead
        // of reusing these.
        const QString file = QString("%1/cam%2-%3.mp4").arg(cache).arg(i).arg(len);
        if (!QFileInfo::exists(file)
            && !ffmpeg({"-f", "lavfi", "-i", QString("testsrc2=s=1920x1080:r=30:d=%1").arg(len), "-f", "lavfi", "-i",
                        QString("sine=f=%1:r=48000:d=%2").arg(300 + 200 * i).arg(len), "-c:v", "libx264", "-preset",
                        "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", file})) {
            std::fprintf(stderr, "could not make the sources\n");
            return 1;
        }
        // These ids must match the slots in programme() and the list given to Edit below.
        sources.push_back({QString("p%1").arg(i), file, 0, len, 1});
    }
    // Uncompressed 4:2:0 takes 1.5 bytes a pixel, about 3.1 MB a frame: 60 s at 30 fps needs some
    // 5.6 GB in the cache folder.
    const QString raw = QString("%1/raw-%2.yuv").arg(cache).arg(len);
    if (!QFileInfo::exists(raw)
        && !ffmpeg({"-f", "lavfi", "-i", QString("testsrc2=s=1920x1080:r=30:d=%1").arg(len), "-pix_fmt", "yuv420p",
                    "-f", "rawvideo", raw})) {
        std::fprintf(stderr, "could not make the raw source\n");
        return 1;
    }
    const auto reference = [&](const QString& preset) {
        return seconds([&] {
            ffmpeg({"-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", "1920x1080", "-r", "30", "-i", raw, "-frames:v",
                    QString::number(frames), "-c:v", "libx264", "-preset", preset, "-b:v", "8M", "-f", "mp4",
                    cache + "/ref.mp4"});
        });
    };

    Exporter::Options opt;
    opt.captions = true;
    opt.words = words(len);
    const Edit edit(programme(len), {"p0", "p1", "p2"});
    // Built before the clock starts, so the measured time covers only writeMovie.
    const Exporter::Program prog = Exporter::build(edit, sources, opt);
    const auto mix = Exporter::mixInputs(prog, edit, {}, nullptr);

    const double ref = reference("veryfast");
    const double ours = seconds([&] {
        Exporter::writeMovie(prog, mix, Exporter::Format::H264, cache + "/ours.mp4", {}, {});
    });
    // With 1800 frames, 12 s against 10 s prints 150 and 180 fps and a ratio of 1.20.
    std::printf("%d frames: export %.1f fps, ffmpeg encode %.1f fps; time ratio %.2f (target <= 1.25)\n", frames,
                frames / ours, frames / ref, ours / ref);
    // "veryfast" is left out because its speed is already printed above.
    for (const char* preset : {"ultrafast", "superfast", "faster", "medium"})
        std::printf("  ffmpeg x264 %s: %.1f fps\n", preset, frames / reference(preset));
    return 0;
}
