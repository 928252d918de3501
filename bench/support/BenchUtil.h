#pragma once
// Small helpers shared by the benchmarks: timing, pinning to processors, running ffmpeg.
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <algorithm>
#include <sched.h>
#include <unistd.h>

namespace sk::bench {

// Runs ffmpeg quietly with the given arguments; true when it succeeded.
inline bool ffmpeg(const QStringList& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start("ffmpeg", QStringList{"-nostdin", "-y", "-v", "error"} + args);
    return p.waitForFinished(-1) && p.exitCode() == 0;
}

// Restricts this process (and the programs it starts) to the first `n` processors.
inline void useCores(int n)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    const int all = int(sysconf(_SC_NPROCESSORS_ONLN));
    for (int i = 0; i < std::min(n, all); ++i) CPU_SET(i, &set);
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

} // namespace sk::bench
