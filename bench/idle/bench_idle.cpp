// What a paused editor window costs while nobody touches it: a window on a session of two
// cameras, opened, its voices measured, standing paused; then 30 s of the program's own event
// loop, in processor time of the whole process (every thread: the window, the players' decoders,
// the mixer). Then an edit (a cut, as from the timeline) and the seconds after it, in spans:
// what the edit itself costs is over within three seconds (the toast shows for 1.8 s and slides
// away in a quarter of a second, its last frames falling just past 2 s, later on a busy machine);
// the save it planned comes 5 s after it, and the pools' threads its painting woke end 30 s after
// their last task; from then on the window must be as idle as before. The paused window is measured once the
// threads its opening used have ended (pools let an idle thread go after 30 s): a window left
// alone that long is what "untouched" means. The goal is under 0.02 % of one processor for the
// idle spans; the reference is that budget. On a busy machine each wake costs more than on a
// quiet one (cold caches, a processor to wait for), so the goal is for a quiet machine; the
// wakes per second and the timers that fired say what a busy run would. Beside it, the threads that ran and how often each woke, and the interface
// thread's timers that fired, by their owner, so a new waker shows itself.
//
// Under a display (`xvfb-run -a bench_idle`) the window is shown and paints, as in the program;
// without one it runs on the offscreen platform.
//   bench_idle [seconds = 30]
#include "BenchUtil.h"
#include "WindowBench.h"
#include "editor/Editor.h"
#include "workspace/Workspace.h"
#include "kit/Settings.h"
#include "kit/Theme.h"
#include "playback/ShowPlayer.h"
#include "document/Document.h"
#include "project/Edit.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTimer>
#include <QUndoStack>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <typeinfo>

using namespace sk;

namespace {

constexpr double kBudget = 0.02; // per cent of one processor

double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Each thread of the process: its name, processor time (ns) and how often it went to sleep.
struct ThreadUse {
    QString name;
    double ns = 0;
    long long wakes = 0;
};
std::map<QString, ThreadUse> threads()
{
    std::map<QString, ThreadUse> out;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        auto read = [&](const char* file) {
            QFile f(tasks.filePath(tid + "/" + file));
            return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
        };
        ThreadUse u;
        u.name = read("comm").trimmed();
        u.ns = read("schedstat").section(QLatin1Char(' '), 0, 0).toDouble();
        for (const QString& line : read("status").split(QLatin1Char('\n')))
            if (line.startsWith(QLatin1String("voluntary_ctxt_switches:"))) u.wakes = line.section(QLatin1Char(':'), 1).trimmed().toLongLong();
        out[tid] = u;
    }
    return out;
}

// Prints the threads that used processor time between two looks, and those that ended.
void printThreads(const std::map<QString, ThreadUse>& before, const std::map<QString, ThreadUse>& after, double secs,
                  const char* indent)
{
    for (const auto& [tid, u] : after) {
        const auto b = before.find(tid);
        const double ns = u.ns - (b != before.end() ? b->second.ns : 0);
        const long long wakes = u.wakes - (b != before.end() ? b->second.wakes : 0);
        if (ns <= 0 && wakes <= 0) continue;
        std::printf("%s%-20s %8.2f ms  %7.1f /s\n", indent, qPrintable(u.name), ns / 1e6, double(wakes) / secs);
    }
    for (const auto& [tid, u] : before)
        if (!after.count(tid)) std::printf("%s%-20s ended meanwhile\n", indent, qPrintable(u.name));
}

// Runs the event loop as the program does (sleeping between events) for `ms`.
void run(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Counts the timer events delivered on the interface thread, by the object that owns the
// timer (its class and name, and its parent's), while `on`.
class TimerCount : public QObject {
public:
    TimerCount() { QCoreApplication::instance()->installEventFilter(this); }
    ~TimerCount() override
    {
        if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
    }
    std::map<QString, int> fired;
    std::map<int, int> events;   // other events delivered, by type
    int paints = 0;
    bool on = false;

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (!on) return false;
        if (e->type() == QEvent::Paint) ++paints;
        if (e->type() != QEvent::Timer) {
            ++events[int(e->type())];
            return false;
        }
        auto name = [](const QObject* x) {
            // A class without its own meta-object (one of Qt's own, often) is named by its type.
            QString cls = QString::fromLatin1(x->metaObject()->className());
            if (cls == QLatin1String("QObject")) cls = QString::fromLatin1(typeid(*x).name());
            return cls + (x->objectName().isEmpty() ? QString() : QLatin1Char(' ') + x->objectName());
        };
        QString key = name(o);
        if (const auto* t = qobject_cast<const QTimer*>(o))
            key += QStringLiteral(" (%1 %2 ms)").arg(t->isSingleShot() ? QStringLiteral("once, in") : QStringLiteral("every")).arg(t->interval());
        if (o->parent()) key += QStringLiteral(" in ") + name(o->parent());
        ++fired[key];
        return false;
    }
};


// True while a thread of a pool is still there: pools let an idle thread go after 30 s, and a
// window left alone that long is what "untouched" means.
bool pooled()
{
    for (const auto& [tid, u] : threads())
        if (u.name == QLatin1String("Thread (pooled)") || u.name == QLatin1String("long jobs")) return true;
    return false;
}

// Makes an edit (a cut) and measures the seconds after it in spans: the first three hold the
// edit's own work (the views, the toast coming and going), the next four the save it planned 5 s
// after it (a project with a file is written then), the next until the threads the edit's
// painting used have ended. Each is printed with what it cost. From then on the window is idle
// again, and for `seconds` it must keep to the budget, as paused before the edit. True when it does.
bool afterEdit(Editor& editor, const char* what, int seconds)
{
    TimerCount timers;
    editor.change(QStringLiteral("Cut"), [](Edit& e) { e.cut(10, 12); });
    struct Span {
        const char* what;
        int from, to;   // ms after the edit; `to` 0: until the pools' threads have ended
        bool idle;      // counted against the budget
    };
    const Span spans[] = {{"the edit", 0, 1000, false},
                          {"the toast", 1000, 3000, false},
                          {"the save", 3000, 7000, false},
                          {"pool threads end", 7000, 0, false},
                          {"idle", 0, seconds * 1000, true}};
    QElapsedTimer since;
    since.start();
    bool ok = true;
    std::printf("after an edit (%s), platform %s:\n", what, qPrintable(QGuiApplication::platformName()));
    for (const Span& s : spans) {
        if (s.from > 0) run(int(std::max<qint64>(0, s.from - since.elapsed())));
        timers.fired.clear();
        timers.paints = 0;
        const auto threadsBefore = threads();
        timers.on = true;
        const double a = cpuSeconds();
        const qint64 t0 = since.nsecsElapsed();
        double looking = 0; // the bench's own looks for the pools' threads, once a second
        if (!s.idle && s.to == 0) {
            for (bool left = true; left && since.elapsed() < t0 / 1000000 + 45000;) {
                run(1000);
                const double l = cpuSeconds();
                left = pooled();
                looking += cpuSeconds() - l;
            }
        } else {
            run(int(std::max<qint64>(1, (s.idle ? t0 / 1000000 + s.to : s.to) - since.elapsed())));
        }
        timers.on = false;
        const double used = cpuSeconds() - a - looking;
        const double span = double(since.nsecsElapsed() - t0) / 1e9;
        const double pc = used / span * 100;
        if (s.idle) ok = ok && pc < kBudget;
        std::printf("  %4.1f-%4.1f s, %s: %.4f s = %.4f %% of one processor%s, %d paints, timers:", t0 / 1e9,
                    since.nsecsElapsed() / 1e9, s.what, used, pc, s.idle ? (pc < kBudget ? " (met)" : " (missed)") : "", timers.paints);
        for (const auto& [name, n] : timers.fired) std::printf(" %s x%d;", qPrintable(name), n);
        std::printf("\n");
        if (s.idle || s.to == 0) printThreads(threadsBefore, threads(), span, "      ");
    }
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    const bool display = !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (!display) bench::offscreen();
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 30;
    QTemporaryDir tmp;
    Settings::useFile(tmp.filePath("settings.json"));

    // A session of two cameras, two minutes each, 640 × 360 with sound.
    const QString folder = tmp.filePath("session");
    QDir().mkpath(folder);
    QJsonArray people;
    for (int i = 0; i < 2; ++i) {
        const QString name = QStringLiteral("cam%1.mp4").arg(i);
        if (!bench::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=640x360:r=30:d=120", "-f", "lavfi", "-i",
                            QStringLiteral("sine=f=%1:d=120").arg(220 + 110 * i), "-c:v", "libx264", "-preset",
                            "ultrafast", "-g", "60", "-pix_fmt", "yuv420p", "-c:a", "aac", "-ar", "48000",
                            QDir(folder).filePath(name)}))
            return 1;
        people.append(QJsonObject{{"name", i == 0 ? "Ada Lovelace" : "Ben Okri"}, {"role", i == 0 ? "host" : "guest"},
                                  {"file", name}});
    }
    const QString path = QDir(folder).filePath("show.skeinly");
    Document doc{ProjectDocument(QJsonObject{{"people", people}, {"title", "Idle"}, {"macWelcomed", true}}), path};
    QUndoStack undo;
    Editor editor(&doc, &undo);
    Workspace workspace(&editor);
    workspace.setPalette(Theme::palette(true));
    workspace.resize(1400, 900);
    workspace.setVisible(true);
    if (!bench::runUntil([&] { return editor.opened() && editor.show()->voices().has_value(); }, 120000)) {
        std::fprintf(stderr, "bench_idle: the window did not finish opening (opened %d, %d tracks, voices %d: %s)\n",
                     int(editor.opened()), int(editor.show()->tracks().size()), int(editor.show()->voices().has_value()),
                     qPrintable(editor.show()->status()));
        return 1;
    }
    editor.show()->pause();
    doc.save();
    // Let what the opening started settle (decoding ahead, the toast, the first save), and the
    // threads it used end.
    run(6000);
    bench::runUntil([&] { return !pooled(); }, 45000);
    run(2000);

    const auto before = threads();
    TimerCount woke;
    woke.on = true;
    const double c0 = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    run(seconds * 1000);
    const double cpu = cpuSeconds() - c0;
    const double secs = double(wall.nsecsElapsed()) / 1e9;
    woke.on = false;
    const auto after = threads();

    const double share = cpu / secs * 100;
    std::printf("a paused editor window, %d cameras loaded, over %.1f s: %.4f s of processor time = %.4f %% of one "
                "processor (budget %.2f %%: x %.2f)\n",
                int(people.size()), secs, cpu, share, kBudget, share / kBudget);
    std::printf("threads that ran (processor ms, times they went to sleep per second):\n");
    printThreads(before, after, secs, "  ");
    std::printf("interface thread: %d paints; timers:", woke.paints);
    for (const auto& [name, n] : woke.fired) std::printf(" %s x%d;", qPrintable(name), n);
    std::printf(" other events by type:");
    for (const auto& [type, n] : woke.events) std::printf(" %d x%d;", type, n);
    std::printf("\n");

    const bool afterOk = afterEdit(editor, "a cut", seconds);

    // A window with nothing to load: a project saved outside any session folder (its canvas
    // says so, over no picture). Paused, then after an edit, it must sleep as well.
    workspace.hide();
    const QJsonArray pieces{QJsonObject{{"id", "pc0"}, {"in", 0}, {"out", 60}}, QJsonObject{{"id", "pc1"}, {"in", 61}, {"out", 120}}};
    Document loose{ProjectDocument(QJsonObject{{"people", people}, {"title", "Loose"}, {"macWelcomed", true},
                                               {"doc", QJsonObject{{"pieces", pieces}}}}),
                   QString()};
    QUndoStack looseUndo;
    Editor looseEditor(&loose, &looseUndo);
    Workspace looseWindow(&looseEditor);
    looseWindow.setPalette(Theme::palette(true));
    looseWindow.resize(1400, 900);
    looseWindow.setVisible(true);
    if (!bench::runUntil([&] { return looseEditor.opened(); }, 30000)) {
        std::fprintf(stderr, "bench_idle: the window without a session folder did not open\n");
        return 1;
    }
    run(3000);
    bench::runUntil([&] { return !pooled(); }, 45000);
    run(2000);
    const auto looseBefore = threads();
    const double l0 = cpuSeconds();
    QElapsedTimer looseWall;
    looseWall.start();
    run(seconds * 1000);
    const double looseSecs = double(looseWall.nsecsElapsed()) / 1e9;
    const double looseShare = (cpuSeconds() - l0) / looseSecs * 100;
    std::printf("a paused window with nothing to load (\"%s\"), over %.1f s: %.4f %% of one processor: %s\n",
                qPrintable(looseEditor.show()->status()), looseSecs, looseShare, looseShare < kBudget ? "met" : "missed");
    printThreads(looseBefore, threads(), looseSecs, "  ");
    const bool looseOk = afterEdit(looseEditor, "a cut, nothing loaded", seconds);

    const bool ok = share < kBudget && afterOk && looseShare < kBudget && looseOk;
    std::printf("goal under %.2f %% paused, and after an edit once its work is done, with and without recordings: %s\n", kBudget, ok ? "met" : "missed");
    return ok ? 0 : 1;
}
