#pragma once
// Helpers of the benchmarks that measure a shown window: waiting until the window is exposed
// (it paints only then), counting the paint events each step delivers, and the interface
// thread's processor time beside the wall clock.
//
// Under QT_QPA_PLATFORM=offscreen a window may never be exposed, and then nothing paints and
// nothing is measured: these benchmarks run under a display, e.g. `xvfb-run -a bench_timeline`.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <QHash>
#include <QPaintEvent>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

namespace sk::bench {

// Processor time of the calling thread (the interface thread when called there), ms.
inline double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Processor time of the whole process (every thread), ms.
inline double processCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Stops with a message unless the platform can show a window that paints.
inline void needDisplay()
{
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen" || (qEnvironmentVariableIsEmpty("DISPLAY") &&
                                                      qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
                                                      qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))) {
        std::fprintf(stderr, "this benchmark measures a shown window that paints: run it under a display, e.g. "
                             "`xvfb-run -a %s`\n",
                     qPrintable(QCoreApplication::arguments().value(0, QStringLiteral("the benchmark"))));
        std::exit(2);
    }
}

// Runs the event loop for `ms` of wall time, sleeping while it has nothing to do (as the
// program's own loop does: an idle window costs what its timers and paints cost, no more).
inline void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop, sleeping between events, until `done` holds (looked at every 50 ms) or
// `ms` pass; whether it held.
inline bool runUntil(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        runFor(50);
    }
    return true;
}

// Shows the window and runs the event loop until it is exposed and has painted once; exits the
// benchmark when that does not happen within ten seconds.
inline void showExposed(QWidget& w)
{
    w.show();
    QElapsedTimer t;
    t.start();
    while (!(w.windowHandle() && w.windowHandle()->isExposed()) && t.elapsed() < 10000) runFor(20);
    if (!(w.windowHandle() && w.windowHandle()->isExposed())) {
        std::fprintf(stderr, "the window was never exposed, so it never paints: run under a display (xvfb-run -a)\n");
        std::exit(2);
    }
    // The first paint and whatever the window does right after it.
    runFor(300);
}

// Counts the paint events delivered to the widgets of the application and the area they paint.
class PaintCount : public QObject {
public:
    PaintCount() { QCoreApplication::instance()->installEventFilter(this); }
    ~PaintCount() override
    {
        if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
    }
    struct Tally {
        int events = 0;
        long long pixels = 0;   // the painted regions' areas, added up
        QHash<QString, int> byWidget;     // class or object name → events
        QHash<QString, long long> areaByWidget;
    };
    Tally tally;
    // Prints every paint event while set (what a step repaints, one line each).
    bool verbose = false;
    void reset() { tally = Tally{}; }
    int of(const QString& name) const { return tally.byWidget.value(name); }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Paint && o->isWidgetType()) {
            const auto* pe = static_cast<QPaintEvent*>(e);
            long long area = 0;
            for (const QRect& r : pe->region()) area += (long long)r.width() * r.height();
            const QString name = o->objectName().isEmpty() ? QString::fromLatin1(o->metaObject()->className())
                                                           : o->objectName();
            if (verbose) {
                const QRect b = pe->region().boundingRect();
                std::printf("    paint %s (%s) %d,%d %dx%d, %lld px\n", qPrintable(name), o->metaObject()->className(),
                            b.x(), b.y(), b.width(), b.height(), area);
            }
            ++tally.events;
            tally.pixels += area;
            ++tally.byWidget[name];
            tally.areaByWidget[name] += area;
        }
        return false;
    }
};

// One turn of the window's loop after a change: posted events (layouts, update requests and
// with them the paint of every region marked for repainting) and whatever else is ready.
inline void turn()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents();
}

// p50 and p95 of some samples.
struct Quantiles {
    double p50 = 0, p95 = 0, worst = 0;
};
inline Quantiles quantiles(std::vector<double> v)
{
    Quantiles q;
    if (v.empty()) return q;
    std::sort(v.begin(), v.end());
    const auto at = [&](double f) {
        return v[size_t(std::clamp<double>(std::ceil(double(v.size()) * f) - 1, 0, double(v.size()) - 1))];
    };
    q.p50 = at(0.5);
    q.p95 = at(0.95);
    q.worst = v.back();
    return q;
}

} // namespace sk::bench
