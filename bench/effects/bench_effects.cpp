// Speed of a camera-effects render: 1080p30 with "blur" and face light on, on 2 cores, as frames
// per second, as a ratio to a plain ffmpeg transcode (decode + libx264 at the same preset and
// bit rate) measured in the same run, and the share of time in each stage.
//
//   bench_effects [seconds = 30] [cores = 2] [cache folder] [memory]
//
// With "memory", it measures instead what the program keeps after rendering: its resident memory
// before the first of five renders of the source, each on a thread of its own that ends with it
// (as the program's pool lets its idle threads go), after it and after the other four. The goal:
// each within 100 MB of before, so a day of renders doesn't leave the program at its largest.
//
// The render runs its stages on threads that overlap (reading, face and mask, the effect chain,
// encoding); the shares come from a second pass that times each stage alone. It takes the first
// `cores` processors it may run on: on a shared machine, `taskset -c 4,5 bench_effects` picks
// idle ones. Without the segmentation model (scripts/fetch-models.sh) or without the person
// photo of this build's fixtures (`ctest -R fixtures.astronaut` in the build folder makes it) it
// measures nothing, says so and exits with status 2: a scene without a person runs another
// pipeline, whose figures are not the ones this benchmark is about.
//
// The source clip (the person photo over a moving noisy background) is kept in the cache folder
// and reused while its length is unchanged.
#include "BenchUtil.h"
#include "effects/CameraFX.h"
#include "effects/Segmenter.h"
#include "util/Workers.h"
#include "media/Probe.h"
#include "media/VideoReader.h"
#include "media/VideoWriter.h"
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <cstdio>
#include <ctime>
#include <opencv2/core/utility.hpp>
#include <sched.h>
#include <thread>
#include <unistd.h>

using namespace sk;
using namespace sk::bench;

namespace {

double now(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e9; }

// Processor time of this process since the last restart().
struct Cpu {
    double start = seconds();
    static double seconds()
    {
        timespec ts{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
        return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
    }
    void restart() { start = seconds(); }
};
double now(const Cpu& c) { return Cpu::seconds() - c.start; }

} // namespace

int main(int argc, char** argv)
{
    boundMemoryPools(); // as the program starts
    QCoreApplication app(argc, argv);
    const double secs = argc > 1 ? std::max(1.0, atof(argv[1])) : 30;
    const int cores = argc > 2 ? std::max(1, atoi(argv[2])) : 2;
    const QString cache = argc > 3 ? QString(argv[3]) : QCoreApplication::applicationDirPath() + "/bench_effects_cache";
    QDir().mkpath(cache);

    // Without the segmentation model the render runs another pipeline (no person mask): its
    // figures would not be the ones this benchmark is about.
    CameraFX::Segmenter seg;
    if (!seg.available(false)) {
        std::fprintf(stderr, "bench_effects: the segmentation model is missing (%s); nothing measured.\n",
                     qPrintable(seg.status()));
        return 2;
    }

    // The photo of this build's own fixtures, never one found elsewhere.
    const QString photo = QStringLiteral(SK_BENCH_FIXTURES "/astronaut/astronaut.png");
    if (!QFileInfo(photo).isFile() || QFileInfo(photo).size() == 0) {
        std::fprintf(stderr,
                     "bench_effects: the person photo is missing (%s); make it with `ctest -R fixtures.astronaut` in "
                     "the build folder. Nothing measured.\n",
                     qPrintable(photo));
        return 2;
    }
    const QString src = QDir(cache).filePath(QStringLiteral("astronaut_%1s.mp4").arg(secs));
    if (!QFileInfo::exists(src)) {
        QStringList a{"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30"};
        a << "-loop" << "1" << "-i" << photo;
        const QString graph = "[0:v]noise=alls=30:allf=t[b];[1:v]scale=1024:1024[p];[b][p]overlay=448:28,format=yuv420p";
        a << "-filter_complex" << graph << "-t" << QString::number(secs) << "-c:v" << "libx264" << "-preset"
          << "veryfast" << "-b:v" << "12M" << src;
        std::printf("making a %.0f s 1080p30 source…\n", secs);
        if (!ffmpeg(a)) return 1;
    }
    useCores(cores);
    cv::setNumThreads(cores);

    CameraFX::Settings s;
    s.bg = "blur";
    s.light = 0.5;
    const QString out = QDir(cache).filePath("p0-render.mov");
    if (argc > 4 && QString(argv[4]) == QLatin1String("memory")) {
        constexpr double kGoalMb = 100;
        const double before = residentMb();
        std::printf("\nmemory: resident before five renders %.0f MB; after each:", before);
        std::fflush(stdout);
        double worst = 0;
        bool rendered = true;
        for (int k = 0; k < 5; ++k) {
            std::thread worker([&] {
                try {
                    CameraFX::render(src, out, s, {}, {});
                } catch (...) {
                    rendered = false;
                }
            });
            worker.join();
            const double mb = residentMb();
            worst = std::max(worst, mb - before);
            std::printf(" %.0f MB%s", mb, k < 4 ? "," : "");
            std::fflush(stdout);
        }
        const bool met = rendered && worst <= kGoalMb;
        std::printf("\n  most above before: %+.0f MB (goal within %.0f MB): %s; %s\n", worst, kGoalMb,
                    !rendered ? "a render failed" : met ? "met" : "missed", qPrintable(machineLoad()));
        return met ? 0 : 1;
    }
    std::printf("segmentation: model loaded\n");
    const long long rate = CameraFX::bitRate(1920, 1080, 30);

    // Reference: a plain transcode with the same encoder, preset and bit rate.
    const QString refOut = QDir(cache).filePath("reference.mov");
    QElapsedTimer t;
    t.start();
    ffmpeg({"-threads", QString::number(cores), "-i", src, "-an", "-c:v", "libx264", "-preset", "veryfast",
            "-b:v", QString::number(rate), "-threads", QString::number(cores), refOut});
    const double ref = now(t);

    // The render as the jobs run it.
    t.restart();
    CameraFX::render(src, out, s, {}, {});
    const double total = now(t);
    const int frames = int(std::lround(secs * 30));

    // The same work with each stage timed on its own, on one thread (OpenCV, the decoder and the
    // encoder included), in processor time: the shares are then the shares of the work the cores
    // have to do. (With threads the encoder works behind the caller's back, and its calls would
    // look almost free.)
    double tDecode = 0, tSeg = 0, tFace = 0, tFilter = 0, tEncode = 0;
    {
        cv::setNumThreads(1);
        media::VideoFormat f;
        f.pixels = media::PixelFormat::RGB32;
        f.upright = false;
        f.threads = 1;
        auto r = media::VideoReader::open(src, f);
        media::VideoWriter::Options o;
        o.path = QDir(cache).filePath("p0-stages.mov");
        o.size = QSize(1920, 1080);
        o.fps = 30;
        o.bitRate = rate;
        o.threads = 1;
        auto w = media::VideoWriter::open(o);
        cv::Mat state;
        double lastFace = -1;
        std::optional<QRectF> face;
        Cpu st;
        for (;;) {
            st.restart();
            if (r->next() != media::ReadStatus::Ok) break;
            const QImage img = r->image();
            tDecode += now(st);
            const cv::Mat frame(img.height(), img.width(), CV_8UC4, const_cast<uchar*>(img.constBits()), size_t(img.bytesPerLine()));
            st.restart();
            if (lastFace < 0 || r->time() - lastFace >= 0.5) {
                lastFace = r->time();
                if (auto fc = CameraFX::face(frame)) face = fc;
            }
            tFace += now(st);
            st.restart();
            const cv::Mat m = CameraFX::mask(frame, seg, false, s.edge, &state);
            tSeg += now(st);
            st.restart();
            const cv::Mat o2 = CameraFX::apply(frame, m, face, {}, s);
            tFilter += now(st);
            st.restart();
            w->writeBGRA(o2.data, int(o2.step), r->time());
            tEncode += now(st);
        }
        st.restart();
        w->finish();
        tEncode += now(st);
        cv::setNumThreads(cores);
    }
    const double staged = tDecode + tSeg + tFace + tFilter + tEncode;

    std::printf("\n%d frames of 1080p30, \"blur\" + light, %d cores\n", frames, cores);
    std::printf("render:            %7.2f s  %6.1f fps  %6.2f × real time\n", total, frames / total, secs / total);
    std::printf("ffmpeg transcode:  %7.2f s  %6.1f fps  (reference)\n", ref, frames / ref);
    std::printf("render / reference time: %.2f×   target ≥ 15 fps: %s\n", total / ref, frames / total >= 15 ? "met" : "not met");
    std::printf("\nshare of the work (stages one by one on one thread, %.2f s of processor time):\n", staged);
    const std::pair<const char*, double> parts[] = {{"decode", tDecode}, {"segmentation", tSeg}, {"face detection", tFace},
                                                    {"filters", tFilter}, {"encode", tEncode}};
    for (const auto& [name, v] : parts) std::printf("  %-15s %5.1f %%  %6.2f ms/frame\n", name, 100 * v / staged, 1000 * v / frames);

    return 0;
}
