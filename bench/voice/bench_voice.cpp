// Voice clean-up speed on a long generated recording (speech over pink noise, AAC like a
// camera's sound), as × real time, against `ffmpeg -af afftdn` over the same file measured in
// the same run.
//
//   bench_voice [--minutes N] [--data DIR]
//
// The recording is generated once into DIR (default: ./bench-data beside the program) and reused.
#include "analysis/Voice.h"
#include "analysis/VoiceFX.h"
#include "media/AudioReader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <sched.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <vector>

using namespace sk;

namespace {

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// CPU seconds used so far by this process (all threads) or by its finished children.
double cpu(int who)
{
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// Wall-clock and CPU seconds of one measured run. On a machine shared with other work the
// CPU time is the steadier figure for one core.
struct Took {
    double wall = -1, cpu = -1;
};

bool runTool(const QString& program, const QStringList& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, args);
    if (!p.waitForStarted() || !p.waitForFinished(-1) || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed\n", qPrintable(program + " " + args.join(' ')));
        return false;
    }
    return true;
}

// Restricts this process (and the threads and programs it starts from now on) to `n` CPUs of
// those it may use. Returns the CPU list for taskset.
QString useCpus(const cpu_set_t& all, int n)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    QStringList list;
    for (int c = 0; c < CPU_SETSIZE && list.size() < n; ++c)
        if (CPU_ISSET(c, &all)) {
            CPU_SET(c, &set);
            list << QString::number(c);
        }
    sched_setaffinity(0, sizeof set, &set);
    return list.join(',');
}

QString makeRecording(const QString& dir, int minutes)
{
    const QString path = QStringLiteral("%1/voice-%2min.m4a").arg(dir).arg(minutes);
    if (QFileInfo::exists(path)) return path;
    QDir().mkpath(dir);
    const QString wav = dir + "/speech.wav";
    const QString text = QStringLiteral(
        "Welcome back to the show. Today we are talking about rivers, bridges and the towns that grow "
        "beside them. My guest has spent ten years walking the length of every river in the country, "
        "and she has stories. So, where did it all begin? It began with a map, an old one, found in a "
        "box in my grandmother's attic, with a route drawn on it in pencil.");
    if (!runTool("espeak-ng", {"-s", "160", "-w", wav, text})) return {};
    std::printf("generating %d minutes of speech over noise...\n", minutes);
    std::fflush(stdout);
    const QString tmp = path + ".part.m4a";
    if (!runTool("ffmpeg", {"-nostdin", "-y", "-v", "error", "-stream_loop", "-1", "-i", wav,
                            "-f", "lavfi", "-i", "anoisesrc=color=pink:sample_rate=48000:amplitude=0.01",
                            "-filter_complex",
                            "[0:a]aresample=48000,apad=pad_dur=0.7[s];[s][1:a]amix=inputs=2:duration=shortest:normalize=0",
                            "-t", QString::number(minutes * 60), "-ac", "1", "-ar", "48000", "-c:a", "aac",
                            "-b:a", "128k", tmp}))
        return {};
    QFile::rename(tmp, path);
    return path;
}

// VoiceFX alone over `seconds` of audio: a decoded excerpt fed round and round in 4096-sample
// buffers, as the render feeds it.
Took timeVoiceFX(const std::vector<float>& excerpt, double seconds)
{
    VoiceFX fx(48000, 1, 1);
    std::vector<float> buf(4096);
    const long long total = (long long)(seconds * 48000);
    const double t0 = now(), c0 = cpu(RUSAGE_SELF);
    std::size_t at = 0;
    for (long long done = 0; done < total; done += (long long)buf.size()) {
        for (float& v : buf) {
            v = excerpt[at];
            if (++at == excerpt.size()) at = 0;
        }
        fx.process(buf.data(), buf.size());
    }
    return {now() - t0, cpu(RUSAGE_SELF) - c0};
}

// The render's settings: both reducers, ducking on a gate that closes a third of the time.
Voice::Settings benchSettings()
{
    Voice::Settings s;
    s.nr = 0.8;
    s.dr = 0.5;
    s.xt = true;
    return s;
}

std::vector<bool> benchGate()
{
    std::vector<bool> gate(size_t(4 * 3600 * 20));
    for (std::size_t i = 0; i < gate.size(); ++i) gate[i] = (i / 100) % 3 != 0;
    return gate;
}

// The render's first stage alone: decoding and the clean-up chain, no encoding.
Took timeDecodeAndClean(const QString& rec)
{
    const Voice::Settings s = benchSettings();
    const std::vector<bool> gate = benchGate();
    const double t0 = now(), c0 = cpu(RUSAGE_SELF);
    auto reader = media::AudioReader::open(rec);
    Voice::Chain chain(s, 0, &gate, [](double) { return 0.9; });
    std::vector<float> buf, out;
    while (reader && reader->read(buf) == media::ReadStatus::Ok) chain.run(buf, out);
    chain.finish(out);
    return {now() - t0, cpu(RUSAGE_SELF) - c0};
}

Took timeRender(const QString& rec, const QString& out)
{
    const Voice::Settings s = benchSettings();
    const std::vector<bool> gate = benchGate();
    const double t0 = now(), c0 = cpu(RUSAGE_SELF);
    Voice::render(rec, 0, s, gate, out, [](double) { return 0.9; });
    return {now() - t0, cpu(RUSAGE_SELF) - c0};
}

Took timeAfftdn(const QString& rec, const QString& cpus)
{
    const double t0 = now(), c0 = cpu(RUSAGE_CHILDREN);
    const QStringList ff{"-nostdin", "-v", "error", "-threads", "1", "-filter_threads", "1",
                         "-i", rec, "-af", "afftdn", "-f", "null", "-"};
    if (!runTool("taskset", QStringList{"-c", cpus, "ffmpeg"} + ff)) return {};
    return {now() - t0, cpu(RUSAGE_CHILDREN) - c0};
}

QString loadAverage()
{
    QFile f("/proc/loadavg");
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(' ', 0, 0) : QStringLiteral("?");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int minutes = 60;
    QString data = QCoreApplication::applicationDirPath() + "/bench-data";
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--minutes") minutes = std::max(1, args[i + 1].toInt());
        if (args[i] == "--data") data = args[i + 1];
    }
    const QString rec = makeRecording(data, minutes);
    if (rec.isEmpty()) return 1;
    const double seconds = minutes * 60.0;
    QTemporaryDir out;

    cpu_set_t all;
    sched_getaffinity(0, sizeof all, &all);
    const int cpus = CPU_COUNT(&all);

    std::vector<float> excerpt = media::readAudio(rec, 0, 120).value_or(std::vector<float>{});
    if (excerpt.empty()) return 1;

    const QString one = useCpus(all, 1);
    const Took afftdn = timeAfftdn(rec, one);
    const Took fx = timeVoiceFX(excerpt, seconds);
    const Took render1 = timeRender(rec, out.path() + "/one.m4a");
    const Took clean = timeDecodeAndClean(rec);
    Took render2;
    if (cpus >= 2) {
        useCpus(all, 2);
        render2 = timeRender(rec, out.path() + "/two.m4a");
    }
    sched_setaffinity(0, sizeof all, &all);
    if (afftdn.wall <= 0) return 1;

    // × real time by CPU time (one core's worth of work) and by the clock; "vs afftdn" is how
    // many times faster than the reference the same measure is.
    auto row = [&](const char* what, const Took& t, bool byClock) {
        const double mine = byClock ? t.wall : t.cpu, ref = byClock ? afftdn.wall : afftdn.cpu;
        std::printf("  %-34s %8.1f x real time  %6.2f x afftdn   (%.1f s clock, %.1f s CPU)\n", what,
                    seconds / mine, ref / mine, t.wall, t.cpu);
    };
    std::printf("voice clean-up of %d minutes of 48 kHz speech (%d CPUs available, load %s)\n", minutes, cpus,
                qPrintable(loadAverage()));
    std::printf("by CPU time (1 core):\n");
    row("ffmpeg -af afftdn (reference)", afftdn, false);
    row("VoiceFX alone", fx, false);
    row("full render", render1, false);
    row("  decoding and clean-up", clean, false);
    const Took encode{-1, render1.cpu - clean.cpu};
    row("  AAC encoding (the rest)", encode, false);
    // The render decodes and cleans on one thread and encodes segments on two more: on two
    // free cores its work spreads over both, unless decoding and clean-up alone is slower.
    const double bound = std::max(render1.cpu / 2, clean.cpu);
    std::printf("  %-34s %8.1f x real time  %6.2f x afftdn\n", "full render, 2 free cores (from CPU)",
                seconds / bound, afftdn.cpu / bound);
    std::printf("by the clock:\n");
    row("ffmpeg -af afftdn, 1 core", afftdn, true);
    row("full render, 1 core", render1, true);
    if (render2.wall > 0) {
        row("full render, 2 cores", render2, true);
        std::printf("  target: full render >= 60 x real time on 2 cores: %s\n",
                    seconds / render2.wall >= 60 ? "met" : "NOT met");
    }
    return 0;
}
