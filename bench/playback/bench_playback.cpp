// Playback benchmarks, each against a reference measured in the same run:
//   play    four 1080p30 cameras at 1x for N seconds, pictures at 960 x 540, on 2 cores: dropped
//           and late pictures (with where the latest one was and whether it left the decoder
//           late), CPU time per second of show against ffmpeg decoding and scaling the same files
//           on the same cores. Play starts once the players have decoded ahead at the start, as
//           they do while the project stands open; how long that took is printed too. On a busy
//           machine pick two quiet cores with taskset: the run keeps to the first two it may use;
//   seek    exact-frame seeks in a 1080p recording with a 2 s key-frame interval against
//           `ffmpeg -ss T -i file -frames:v 1` extracting the same frames;
//   sync    the generated drifting session played four times over (10 minutes of show) on the
//           manual clock: how far any camera's shown picture strays from its show time, in frames.
// Usage: bench_playback [play|seek|sync ...] [--seconds N]   (default: all, N = 60)
#include "BenchUtil.h"
#include "playback/AudioMixer.h"
#include "playback/ShowPlayer.h"
#include "playback/TrackPlayer.h"
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <sched.h>
#include <sys/resource.h>

using namespace sk;

namespace {

double cpuSeconds(int who)
{
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

bool run(const QStringList& args, double* wall = nullptr)
{
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), QStringList{"-nostdin", "-y", "-v", "error"} + args);
    const bool ok = p.waitForFinished(-1) && p.exitCode() == 0;
    if (wall) *wall = double(t.nsecsElapsed()) / 1e9;
    if (!ok) std::fprintf(stderr, "ffmpeg failed: %s\n%s\n", qPrintable(args.join(' ')), p.readAllStandardError().constData());
    return ok;
}

// Runs the event loop until `done`, sleeping between events as the program's own loop does (a
// loop that polls would spend a core of the two on itself and count it as the player's CPU). A
// short timer wakes it to look at `done` again.
bool waitFor(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    QTimer wake;
    wake.setTimerType(Qt::PreciseTimer);
    wake.start(2);
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

QString workDir()
{
    const QString d = QDir::temp().filePath(QStringLiteral("sk-bench-playback"));
    QDir().mkpath(d);
    return d;
}

// A 1080p30 H.264 camera with a key frame every 2 s, made once per length.
QString camera(int i, int seconds)
{
    const QString path = QDir(workDir()).filePath(QStringLiteral("cam%1-%2s.mp4").arg(i).arg(seconds));
    if (QFileInfo::exists(path)) return path;
    run({"-f", "lavfi", "-i", QStringLiteral("testsrc2=s=1920x1080:r=30:d=%1").arg(seconds), "-f", "lavfi", "-i",
         QStringLiteral("sine=f=%1:d=%2").arg(220 + 110 * i).arg(seconds), "-c:v", "libx264", "-preset", "veryfast",
         "-g", "60", "-pix_fmt", "yuv420p", "-c:a", "aac", "-ar", "48000", path + ".tmp.mp4"});
    QFile::rename(path + ".tmp.mp4", path);
    return path;
}

// Two cores for the whole run, the reference included: the first two this process may use
// (0 and 1 unless started under taskset, which picks other cores on a busy machine).
void twoCores()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0) {
        CPU_SET(0, &allowed);
        CPU_SET(1, &allowed);
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    int picked = 0;
    for (int c = 0; c < CPU_SETSIZE && picked < 2; ++c)
        if (CPU_ISSET(c, &allowed)) {
            CPU_SET(c, &set);
            ++picked;
        }
    sched_setaffinity(0, sizeof(set), &set);
}

bool loadInto(ShowPlayer& p, const ProjectDocument& doc, const QString& folder)
{
    bool done = false;
    QObject::connect(&p, &ShowPlayer::loaded, [&] { done = true; });
    p.load(doc, folder);
    return waitFor([&] { return done; }, 600000);
}

void benchPlay(int seconds)
{
    const int n = 4;
    QStringList files;
    for (int i = 0; i < n; ++i) files << camera(i, seconds + 2);
    const QString folder = QDir(workDir()).filePath(QStringLiteral("session-%1").arg(seconds));
    QDir().mkpath(folder);
    QJsonArray people;
    for (int i = 0; i < n; ++i) {
        const QString name = QFileInfo(files[i]).fileName();
        // A real file: links leading out of a session folder count as missing recordings.
        if (!QFileInfo::exists(QDir(folder).filePath(name))) QFile::copy(files[i], QDir(folder).filePath(name));
        people.append(QJsonObject{{"name", QStringLiteral("Cam %1").arg(i)}, {"file", name}});
    }
    twoCores();

    // Reference: ffmpeg decodes and scales the same pictures on the same two cores.
    const double c0 = cpuSeconds(RUSAGE_CHILDREN);
    for (const QString& f : files)
        run({"-threads", "2", "-t", QString::number(seconds), "-i", f, "-vf", "scale=960:540:flags=bilinear,format=bgra", "-an", "-f", "null", "-"});
    const double ffCpu = cpuSeconds(RUSAGE_CHILDREN) - c0;

    auto mixer = std::make_shared<AudioMixer>(AudioMixer::Output::Silent);
    ShowPlayer player(mixer);
    player.setViewSize(QSize(960, 540));
    if (!loadInto(player, ProjectDocument(QJsonObject{{"people", people}}), folder)) {
        std::printf("play: load failed\n");
        return;
    }
    for (const auto& t : player.tracks())
        if (!t.player) {
            std::printf("play: %s\n", qPrintable(player.status()));
            return;
        }
    // As after opening a project: the players stand at the start and decode ahead; the user
    // presses play a moment later.
    QElapsedTimer preroll;
    preroll.start();
    player.seek(0);
    const bool primed = waitFor([&] {
        for (const auto& t : player.tracks())
            if (!t.player->primed()) return false;
        return true;
    }, 10000);
    const double prerollMs = double(preroll.nsecsElapsed()) / 1e6;
    waitFor([] { return false; }, 200);
    for (const auto& t : player.tracks()) t.player->resetStats();
    const double u0 = cpuSeconds(RUSAGE_SELF);
    QElapsedTimer wall;
    wall.start();
    player.shuttle(1);
    waitFor([&] { return player.time() >= seconds || !player.playing(); }, (seconds + 30) * 1000);
    const double shown = player.time();
    const double used = cpuSeconds(RUSAGE_SELF) - u0;
    player.pause();
    int delivered = 0, dropped = 0, overdue = 0;
    TrackPlayer::Stats worst;
    QString worstName;
    for (const auto& t : player.tracks()) {
        const TrackPlayer::Stats s = t.player->stats();
        delivered += s.delivered;
        dropped += s.dropped;
        overdue += s.overdue;
        if (s.maxLate >= worst.maxLate) {
            worst = s;
            worstName = t.name;
        }
    }
    const double late = worst.maxLate;
    const double perSecond = used / std::max(shown, 1e-9);
    const double ffPerSecond = ffCpu / seconds;
    std::printf("play: %d cameras 1080p30 -> 960x540, %.1f s of show in %.1f s, 2 cores\n", n, shown,
                double(wall.nsecsElapsed()) / 1e9);
    std::printf("play: delivered %d, dropped %d (%.2f%%), latest picture %.1f ms (frame period 33.3 ms)\n",
                delivered, dropped, 100.0 * dropped / std::max(delivered + dropped, 1), late * 1000);
    std::printf("play: pictures ahead decoded while standing at the start in %.0f ms%s\n", prerollMs,
                primed ? "" : " (not finished)");
    std::printf("play: %d pictures more than a frame period late; the latest: %s at %.2f s, %.1f ms late out of "
                "the decoder\n", overdue, qPrintable(worstName), worst.lateAt, worst.lateReady * 1000);
    std::printf("play: CPU %.3f s per second of show; ffmpeg decode+scale to BGRA %.3f s; ratio %.2fx\n", perSecond,
                ffPerSecond, perSecond / ffPerSecond);
}

void benchSeek()
{
    const QString file = camera(0, 62);
    auto mixer = std::make_shared<AudioMixer>(AudioMixer::Output::Manual);
    TrackPlayer player(mixer, QStringLiteral("p0"));
    player.setRecording(Recording::file(file));
    waitFor([&] { player.present(); return std::isfinite(player.frameTime()); }, 10000);
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> any(0.5, 59.5);
    // Beside each wall time, the processor time it took: this process's (the decoder's, nearly
    // all of it) and ffmpeg's; on a busy machine a seek waits for a processor as long as the
    // others hold them, and only its processor time is its own.
    std::vector<double> ours, theirs, oursCpu, theirsCpu, times;
    for (int i = 0; i < 16; ++i) {
        // A time inside a frame, so both must land on that exact frame.
        const double t = std::floor(any(rng) * 30) / 30 + 0.01;
        times.push_back(t);
        QElapsedTimer clock;
        clock.start();
        const double c0 = cpuSeconds(RUSAGE_SELF);
        player.seek(t);
        const bool ok = waitFor([&] {
            return std::abs(player.frameTime() - (t - 0.01)) < 1e-3 && !player.frame().isNull();
        }, 10000);
        ours.push_back(double(clock.nsecsElapsed()) / 1e9);
        oursCpu.push_back(cpuSeconds(RUSAGE_SELF) - c0);
        if (!ok) std::printf("seek: frame at %.3f not shown (shows %.3f)\n", t, player.frameTime());
        double wall = 0;
        const double f0 = cpuSeconds(RUSAGE_CHILDREN);
        run({"-ss", QString::number(t, 'f', 3), "-i", file, "-frames:v", "1", "-an", "-f", "null", "-"}, &wall);
        theirs.push_back(wall);
        theirsCpu.push_back(cpuSeconds(RUSAGE_CHILDREN) - f0);
    }
    auto mean = [](const std::vector<double>& v) { double s = 0; for (double x : v) s += x; return s / double(v.size()); };
    std::printf("seek: exact frame, 1080p, 2 s key frames: mean %.0f ms, worst %.0f ms (goal < 250 ms)\n",
                mean(ours) * 1000, *std::max_element(ours.begin(), ours.end()) * 1000);
    std::printf("seek: ffmpeg -ss extraction of the same frames: mean %.0f ms; ratio %.2fx\n", mean(theirs) * 1000,
                mean(ours) / mean(theirs));
    // An exact seek decodes from the key frame before it: the worst lands just before the next.
    const size_t worst = size_t(std::max_element(oursCpu.begin(), oursCpu.end()) - oursCpu.begin());
    std::printf("seek: processor time: mean %.0f ms, worst %.0f ms (%.2f s after its key frame, %.0f ms of wall time); "
                "ffmpeg's mean %.0f ms; ratio %.2fx (%s)\n",
                mean(oursCpu) * 1000, oursCpu[worst] * 1000, std::fmod(times[worst], 2.0), ours[worst] * 1000,
                mean(theirsCpu) * 1000, mean(oursCpu) / mean(theirsCpu), qPrintable(bench::machineLoad()));
}

void benchSync()
{
    const QString folder = QStringLiteral(SK_FIXTURES_DIR "/drift");
    if (!QFileInfo::exists(folder)) {
        std::printf("sync: %s missing (run ctest -L fixtures first)\n", qPrintable(folder));
        return;
    }
    QJsonArray people;
    people.append(QJsonObject{{"name", "Hal"}, {"file", "hal.mp4"}});
    people.append(QJsonObject{{"name", "Ivy"}, {"file", "ivy.mp4"}});
    auto mixer = std::make_shared<AudioMixer>(AudioMixer::Output::Manual);
    ShowPlayer player(mixer);
    player.setAutoTick(false);
    if (!loadInto(player, ProjectDocument(QJsonObject{{"people", people}}), folder)) return;
    const double frame = 1.0 / 15;
    double worst = 0, played = 0;
    int ticks = 0, far = 0;
    QElapsedTimer wall;
    wall.start();
    while (played < 600) {
        player.seek(0);
        player.shuttle(1);
        while (player.playing()) {
            const double before = player.time();
            mixer->pump(int(std::lround(ShowPlayer::kTick * AudioMixer::kRate)));
            player.followClock();
            played += std::max(0.0, player.time() - before);
            ++ticks;
            for (const auto& t : player.tracks()) {
                const double local = player.time() - t.offset;
                if (local < 0 || local >= t.duration - frame) continue;
                waitFor([&] {
                    t.player->present();
                    const double s = t.player->frameTime();
                    return std::isfinite(s) && s <= local + 1e-3 && s > local - frame * 1.001 - 1e-3;
                }, 2000);
                const double err = std::abs(t.player->frameTime() + frame / 2 - local) - frame / 2;
                if (err > frame / 2) {
                    ++far;
                    if (far <= 3 && qEnvironmentVariableIsSet("SK_BENCH_VERBOSE"))
                        std::printf("sync: %s at show %.4f local %.4f shows %.4f\n", qPrintable(t.name), player.time(), local, t.player->frameTime());
                }
                worst = std::max(worst, err);
            }
        }
    }
    std::printf("sync: %.0f s of show with a 1.0005 drift, %d ticks in %.1f s: worst picture %.2f frames from "
                "its show time (goal <= 1); %d pictures more than half a frame off\n", played, ticks,
                double(wall.nsecsElapsed()) / 1e9, worst / frame, far);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList what;
    int seconds = 60;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == "--seconds" && i + 1 < args.size()) seconds = std::max(2, args[++i].toInt());
        else what << args[i];
    }
    if (what.isEmpty()) what = {"sync", "seek", "play"};
    for (const QString& w : what) {
        if (w == "seek") benchSeek();
        else if (w == "sync") benchSync();
        else if (w == "play") benchPlay(seconds);
    }
    QThreadPool::globalInstance()->waitForDone();
    return 0;
}
