#pragma once
// Small helpers shared by the benchmarks: timing, pinning to processors, running ffmpeg, where
// pictures go.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <QFile>
#include <QJsonArray>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace sk::bench {

// A JSON object written inline (an edit, a layout) for a benchmark to build from.
inline QJsonObject J(const char* text) { return QJsonDocument::fromJson(text).object(); }

// Where a benchmark saves a picture of what it measured: the folder SK_BENCH_PICTURES names, else
// "pictures" beside the benchmark's program in the build folder; the folder is made. Prints the
// path, so the picture can be found.
inline QString picturePath(const QString& name)
{
    QString dir = qEnvironmentVariable("SK_BENCH_PICTURES");
    if (dir.isEmpty()) dir = QCoreApplication::applicationDirPath() + QStringLiteral("/pictures");
    QDir().mkpath(dir);
    const QString path = QDir(dir).filePath(name);
    std::printf("picture: %s\n", qPrintable(path));
    return path;
}

// Draws without a screen unless the caller chose a platform; call before the application starts.
inline void offscreen()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
}

// Runs ffmpeg quietly with the given arguments; true when it succeeded.
inline bool ffmpeg(const QStringList& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start("ffmpeg", QStringList{"-nostdin", "-y", "-v", "error"} + args);
    if (p.waitForFinished(-1) && p.exitCode() == 0) return true;
    std::fprintf(stderr, "failed: ffmpeg %s\n", qPrintable(args.join(' ')));
    return false;
}

// The processors the program started with: all of them, unless started under taskset
// (`taskset -c 4,5` picks idle ones on a shared machine).
inline const cpu_set_t& startingCores()
{
    static const cpu_set_t allowed = [] {
        cpu_set_t a;
        if (sched_getaffinity(0, sizeof a, &a) != 0) {
            CPU_ZERO(&a);
            for (int i = 0; i < int(sysconf(_SC_NPROCESSORS_ONLN)); ++i) CPU_SET(i, &a);
        }
        return a;
    }();
    return allowed;
}

// How many processors the program started with.
inline int cores() { return CPU_COUNT(&startingCores()); }

// Restricts this process (and the programs it starts) to the first `n` processors of those it
// started with; 0 gives it all of them again.
inline void useCores(int n)
{
    const cpu_set_t& allowed = startingCores();
    if (n <= 0) n = CPU_SETSIZE;
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int i = 0, taken = 0; i < CPU_SETSIZE && taken < n; ++i)
        if (CPU_ISSET(i, &allowed)) {
            CPU_SET(i, &set);
            ++taken;
        }
    sched_setaffinity(0, sizeof set, &set);
}

// Wall-clock seconds taken by f().
template <class F>
double seconds(F&& f)
{
    QElapsedTimer t;
    t.start();
    f();
    return double(t.nsecsElapsed()) / 1e9;
}

// Milliseconds per call of f(i), i = 0 … runs − 1, after one untimed call that warms caches
// (glyphs, fonts, decoded pictures).
template <typename F>
double msPerRun(int runs, F&& f)
{
    f(0);
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < runs; ++i) f(i);
    return double(timer.nsecsElapsed()) / 1e6 / runs;
}

// Processor seconds used so far by this process (every thread), or by the programs it started
// and waited for (`children`). On a busy machine a run's own processor time says what it cost,
// where its wall time says as much about the others.
inline double cpuSeconds(bool children = false)
{
    rusage u{};
    getrusage(children ? RUSAGE_CHILDREN : RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The resident memory of this process, in megabytes.
inline double residentMb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    return 0;
}

// The ffmpeg filter graph of camera `i` (0 to 2) as the export benches make it: 1080p30 in the
// camera's own colour with a moving picture in its middle ("[v]") and a tone of its own ("[a]").
inline QString cameraGraph(int i, double seconds)
{
    const char* colours[] = {"0xc0392b", "0x27ae60", "0x2c6fbb"};
    return QString("color=c=%1:s=1920x1080:r=30:d=%2[bg];testsrc2=s=960x540:r=30:d=%2[fg];"
                   "[bg][fg]overlay=480:270[v];sine=f=%3:r=48000:d=%2[a]")
        .arg(colours[i % 3]).arg(seconds).arg(300 + 200 * (i % 3));
}

// Transcript words every 0.4 s for person p0, for the burned-in captions.
inline QJsonObject captionWords(double len)
{
    QJsonArray w;
    const char* text[] = {"so", "what", "we", "found", "was", "that", "the", "picture", "moves."};
    int i = 0;
    for (double t = 0.2; t < len - 0.5; t += 0.4, ++i) w.append(QJsonObject{{"t0", t}, {"t1", t + 0.3}, {"w", text[i % 9]}});
    return QJsonObject{{"p0", w}};
}

// The machine's load as `uptime` gives it (1, 5 and 15 minutes), and its processors.
inline QString machineLoad()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    const QList<QByteArray> l = f.open(QIODevice::ReadOnly) ? f.readAll().split(' ') : QList<QByteArray>{};
    return QStringLiteral("load %1 %2 %3 on %4 processors")
        .arg(QString::fromLatin1(l.value(0)), QString::fromLatin1(l.value(1)), QString::fromLatin1(l.value(2)))
        .arg(sysconf(_SC_NPROCESSORS_ONLN));
}

} // namespace sk::bench
