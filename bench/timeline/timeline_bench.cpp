// Timeline speed, on one processor: the timeline of a three-hour show with 200 shots, 300
// graphics, three voices and 50 chapter markers.
//   - The lanes' own painting: one full paint of a 1600 × 300 lane area at the closest zoom (240
//     points per second), at the widest (the whole show fitted) and while following the playhead
//     during play (a clock tick at 30 per second, the view paging forward as it leaves it).
//   - What the user waits for in a shown editor window (1760 × 1000, one workspace with its own
//     timeline, exposed and painting): one "Trim" step, as a named step and as a live step of a
//     drag, from the change to the window repainted by its event loop, on that show and on the
//     same show cut into 16,000 shots, at the bench's zoom (60 points per second) and with the
//     whole show in view (the widest zoom: the show fitted, at 0.5 points per second at the least,
//     which in this window shows 54 minutes). Each step's paint events are counted, by widget: a step that paints
//     no lanes fails the benchmark, and the share of the window a step repaints is reported.
//   - The window left alone after the edits: its interface thread's processor time in the two
//     seconds after the last step and in the two seconds after those, against the same window
//     left alone before any edit (the reference).
// Reports p50 and p95 of the interface thread's processor time beside the wall time, in ms and
// as a share of the reference, the 16.7 ms frame period of a 60 Hz screen. Goals: a Trim step's
// processor time p95 under half the frame period at 200 shots (at both zooms), and the step at 16,000 shots
// within twice the step at 200 shots at the same zoom; an idle window back to its reference.
// The pictures of the lanes and the window go to SK_BENCH_PICTURES, else to "pictures" beside
// the benchmark's program.
//
//   xvfb-run -a bench_timeline
//
// SK_BENCH_SHOTS=<folder> also saves the window as the display shows it, at the bench's zoom and
// at the widest, after the steps (run under a screen as large as the window: xvfb-run -a -s
// "-screen 0 1920x1080x24"); SK_BENCH_LIGHT=1 shows the light look in place of the dark one, and
// SY_LOOK=glass the glass look.
//
// The window must paint, so the benchmark runs under a display (a virtual one from xvfb-run);
// under QT_QPA_PLATFORM=offscreen a window may never be exposed, and the benchmark refuses.
#include "BenchUtil.h"
#include "WindowBench.h"
#include "editor/Editor.h"
#include "workspace/EditStage.h"
#include "workspace/Workspace.h"
#include "kit/Settings.h"
#include "kit/Theme.h"
#include "document/Document.h"
#include "timeline/TimelineView.h"
#include "inspectors/ShotInspector.h"

#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QScreen>
#include <QPainter>
#include <QTemporaryDir>
#include <QUndoStack>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <ctime>
#include <vector>

using namespace sk;

namespace {

constexpr double kFrameMs = 1000.0 / 60;

struct Stats {
    double p50 = 0, p95 = 0;          // wall clock
    double cpu50 = 0, cpu95 = 0;      // processor time of the whole process
};

double cpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

template <typename F> Stats measure(int runs, F&& f)
{
    for (int i = 0; i < 3; ++i) f(); // warm caches (glyphs, icons)
    std::vector<double> ms, cpu;
    ms.reserve(size_t(runs));
    cpu.reserve(size_t(runs));
    for (int i = 0; i < runs; ++i) {
        const double c0 = cpuMs();
        ms.push_back(bench::seconds(f) * 1000);
        cpu.push_back(cpuMs() - c0);
    }
    std::sort(ms.begin(), ms.end());
    std::sort(cpu.begin(), cpu.end());
    auto at = [&](const std::vector<double>& v, double q) { return v[size_t(std::min<double>(runs - 1, std::ceil(runs * q) - 1))]; };
    return {at(ms, 0.5), at(ms, 0.95), at(cpu, 0.5), at(cpu, 0.95)};
}

void report(const char* what, const Stats& s)
{
    std::printf("%-34s wall p50 %6.2f ms (%4.2f frame) p95 %6.2f ms (%4.2f frame) | cpu p50 %6.2f ms (%4.2f) p95 %6.2f ms (%4.2f)\n",
                what, s.p50, s.p50 / kFrameMs, s.p95, s.p95 / kFrameMs, s.cpu50, s.cpu50 / kFrameMs, s.cpu95,
                s.cpu95 / kFrameMs);
}

// Three hours of conversation: 20 kept pieces with 2-second cuts between them, `shotCount`
// shots, 300 graphics of every kind, 50 chapters.
QJsonObject project(int shotCount = 200)
{
    const double hours3 = 3 * 3600;
    QJsonArray pieces, shots, overlays, markers;
    for (int i = 0; i < 20; ++i)
        pieces.append(QJsonObject{{"id", QString("pc%1").arg(i)}, {"in", i * hours3 / 20}, {"out", (i + 1) * hours3 / 20 - 2}});
    const QStringList lays{"solo", "split", "auto", "pip"};
    for (int i = 0; i < shotCount; ++i) {
        const QString lay = lays[i % 4];
        const QJsonArray ids = lay == "solo" ? QJsonArray{QString("p%1").arg(i % 3)} : QJsonArray{"p0", "p1", "p2"};
        shots.append(QJsonObject{{"id", QString("sh%1").arg(i)}, {"s0", i * hours3 / shotCount},
                                 {"s1", (i + 1) * hours3 / shotCount}, {"lay", lay}, {"slots", ids}});
    }
    const QStringList types{"lt", "text", "image", "video"};
    for (int i = 0; i < 300; ++i) {
        QJsonObject o{{"id", QString("ov%1").arg(i)}, {"type", types[i % 4]}, {"s", i * 36.0 + (i % 5)}, {"dur", 5 + i % 30},
                      {"name", QString("Person %1").arg(i % 7)}, {"text", QString("A line of text number %1").arg(i)}};
        if (i % 10 == 1) o.insert("macKind", "title");
        overlays.append(o);
    }
    for (int i = 0; i < 50; ++i)
        markers.append(QJsonObject{{"id", QString("m%1").arg(i)}, {"kind", "chapter"}, {"s", i * hours3 / 50 + 3},
                                   {"label", QString("Chapter %1 of the show").arg(i + 1)}});
    const QJsonObject doc{{"pieces", pieces}, {"shots", shots}, {"overlays", overlays}, {"markers", markers}};
    const QJsonArray people{QJsonObject{{"name", "Ada Lovelace"}, {"role", "host"}, {"file", "ada.mov"}},
                            QJsonObject{{"name", "Ben Okri"}, {"role", "guest"}, {"file", "ben.mov"}},
                            QJsonObject{{"name", "Cy Twombly"}, {"role", "guest"}, {"file", "cy.mov"}}};
    return QJsonObject{{"people", people}, {"doc", doc}, {"title", "Bench"}};
}

// A loudness envelope for three hours (20 values a second) with speech and pauses.
std::vector<Speakers::Voice> voices()
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> noise(-6, 6);
    std::vector<Speakers::Voice> out;
    for (int p = 0; p < 3; ++p) {
        Speakers::Voice v;
        v.id = QString("p%1").arg(p);
        v.offset = p * 0.4;
        v.loud.thr = -42;
        v.loud.env.resize(3 * 3600 * 20);
        for (size_t i = 0; i < v.loud.env.size(); ++i) {
            const bool speaking = ((i / 200) % 3) == size_t(p);
            v.loud.env[i] = (speaking ? -30.0f : -62.0f) + noise(rng);
        }
        out.push_back(std::move(v));
    }
    return out;
}

// One editor window on a show, shown and exposed as a user sees it: one workspace on the Edit
// stage with its own timeline, drawn from the benchmark's own clock and voices.
struct Window {
    Document doc;
    QUndoStack undo;
    Editor editor;
    Workspace workspace;
    TimelineView* tl = nullptr;
    int k = 0;

    Window(int shots, double& clock, bool& playing, const std::vector<Speakers::Voice>& measured)
        : doc{ProjectDocument(project(shots)), QString()}, editor(&doc, &undo), workspace(&editor)
    {
        workspace.setPalette(Theme::palette(!qEnvironmentVariableIsSet("SK_BENCH_LIGHT")));
        workspace.resize(1760, 1000);
        tl = workspace.editStage() ? qobject_cast<TimelineView*>(workspace.editStage()->timeline()) : nullptr;
        if (!tl) {
            std::fprintf(stderr, "the workspace shows no timeline\n");
            std::exit(2);
        }
        TimelineSources src;
        src.time = [&clock] { return clock; };
        src.playing = [&playing] { return playing; };
        src.length = [] { return 3 * 3600.0; };
        src.voices = [&measured] { return &measured; };
        tl->lanes()->setSources(src);
        bench::showExposed(workspace);
    }

    // The end of the fifth piece, half a second apart from one step to the next.
    double nextTo() { return 3 * 3600 / 20.0 * 5 - 2 - 0.5 * (k++ % 2); }

    // Saves the window as the display shows it, when asked to (SK_BENCH_SHOTS).
    void shot(const QString& name)
    {
        const QString dir = qEnvironmentVariable("SK_BENCH_SHOTS");
        if (dir.isEmpty()) return;
        QDir().mkpath(dir);
        bench::runFor(100);
        if (QScreen* screen = workspace.screen())
            screen->grabWindow(workspace.winId()).save(QDir(dir).filePath(name + QStringLiteral(".png")));
    }

    // Sets the zoom (none: the whole show in view) and lets the window settle.
    void zoom(std::optional<double> pps)
    {
        editor.tlZoom = pps;
        emit editor.stateChanged();
        bench::runFor(300);
    }
};

// A step as the window lives it: the change, then the window's event loop turns until the
// repaint it asked for is done. Between steps the loop runs on for 16 ms (the next mouse move
// of a drag); that time's processor use is reported apart.
struct Steps {
    bench::Quantiles wall, cpu;
    double between = 0;        // interface-thread ms per 16 ms between steps
    double change = 0;         // of a step's processor time, p50: the change and the signals it sends
    double paints = 0;         // paint events per step
    double share = 0;          // of the window's area repainted per step
    int silent = 0;            // steps that painted no lanes
    double inspector = 0;      // shot inspector builds per step
    QHash<QString, double> byWidget;   // paint events per step, by widget
    QHash<QString, double> areaByWidget;
};

template <typename F> Steps steps(Window& w, bench::PaintCount& pc, int runs, F&& change)
{
    for (int i = 0; i < 3; ++i) {
        change();
        bench::turn();
        bench::runFor(16);
    }
    if (qEnvironmentVariableIsSet("SK_BENCH_PAINTS")) {
        // What one step repaints, event by event.
        std::printf("one step's paint events:\n");
        pc.verbose = true;
        change();
        bench::turn();
        pc.verbose = false;
        bench::runFor(16);
    }
    std::vector<double> wall, cpu, changed;
    Steps s;
    int builds = 0;
    QMetaObject::Connection built;
    if (auto* inspector = w.workspace.findChild<ShotInspector*>())
        built = QObject::connect(inspector, &ShotInspector::rebuilt, [&builds] { ++builds; });
    const double windowArea = double(w.workspace.width()) * w.workspace.height();
    for (int i = 0; i < runs; ++i) {
        pc.reset();
        const double c0 = bench::threadCpuMs();
        QElapsedTimer t;
        t.start();
        change();
        changed.push_back(bench::threadCpuMs() - c0);
        bench::turn();
        wall.push_back(double(t.nsecsElapsed()) / 1e6);
        cpu.push_back(bench::threadCpuMs() - c0);
        s.paints += pc.tally.events;
        s.share += double(pc.tally.pixels) / windowArea;
        if (pc.of(QStringLiteral("timelineLanes")) == 0) ++s.silent;
        for (auto it = pc.tally.byWidget.cbegin(); it != pc.tally.byWidget.cend(); ++it) s.byWidget[it.key()] += it.value();
        for (auto it = pc.tally.areaByWidget.cbegin(); it != pc.tally.areaByWidget.cend(); ++it)
            s.areaByWidget[it.key()] += double(it.value()) / windowArea;
        const double b0 = bench::threadCpuMs();
        bench::runFor(16);
        s.between += bench::threadCpuMs() - b0;
    }
    s.wall = bench::quantiles(wall);
    s.cpu = bench::quantiles(cpu);
    s.between /= runs;
    QObject::disconnect(built);
    s.inspector = double(builds) / runs;
    s.change = bench::quantiles(changed).p50;
    s.paints /= runs;
    s.share /= runs;
    for (auto& v : s.byWidget) v /= runs;
    for (auto& v : s.areaByWidget) v /= runs;
    return s;
}

// One "Trim" step, named.
Steps trim(Window& w, bench::PaintCount& pc, int runs)
{
    return steps(w, pc, runs, [&] {
        const double to = w.nextTo();
        w.editor.change("Trim", [to](Edit& e) { e.trim(4, false, to, 3 * 3600); });
    });
}

// The same step as a drag makes it: a live step, the drag committed once at the end.
Steps drag(Window& w, bench::PaintCount& pc, int runs)
{
    const Steps s = steps(w, pc, runs, [&] {
        const double to = w.nextTo();
        w.editor.live([to](Edit& e) { e.trim(4, false, to, 3 * 3600); }, "Trim");
    });
    w.editor.commit("Trim");
    bench::turn();
    return s;
}

void report(const char* what, const Steps& s)
{
    std::printf("%-40s cpu p50 %6.2f ms (%4.2f frame) p95 %6.2f ms (%4.2f frame) | wall p50 %6.2f p95 %6.2f ms | "
                "%4.1f paints, %5.1f %% of the window%s\n",
                what, s.cpu.p50, s.cpu.p50 / kFrameMs, s.cpu.p95, s.cpu.p95 / kFrameMs, s.wall.p50, s.wall.p95, s.paints,
                100 * s.share, s.silent ? " — STEPS THAT PAINTED NO LANES" : "");
}

// What a step repainted, by widget, largest area first.
void painted(const char* what, const Steps& s)
{
    QList<QString> names = s.areaByWidget.keys();
    std::sort(names.begin(), names.end(), [&](const QString& a, const QString& b) { return s.areaByWidget[a] > s.areaByWidget[b]; });
    std::printf("  %s, per step:", what);
    for (qsizetype i = 0; i < std::min<qsizetype>(names.size(), 6); ++i)
        std::printf(" %s %.1f×/%.1f%%", qPrintable(names[i]), s.byWidget[names[i]], 100 * s.areaByWidget[names[i]]);
    std::printf("; of the step's cpu p50, the change and its signals %.2f ms; between steps %.2f ms of cpu per 16 ms; "
                "shot inspector built %.2f times a step\n",
                s.change, s.between, s.inspector);
}

} // namespace

int main(int argc, char** argv)
{
    bench::useCores(1);
    QApplication app(argc, argv);
    bench::needDisplay();
    QTemporaryDir tmp;
    Settings::useFile(tmp.filePath("settings.json"));
    bench::PaintCount pc;

    const std::vector<Speakers::Voice> measured = voices();
    double clock = 5400;
    bool playing = false;
    Window show(200, clock, playing, measured);
    Editor& editor = show.editor;
    TimelineLanes* lanes = show.tl->lanes();
    const TimelineScene& scene = lanes->scene();
    std::printf("timeline: programme %.0f s, %zu shot blocks, %zu graphic items on %d rows, %lld chapters, "
                "3 voices of %zu values; window %dx%d, lane area %dx%d (stack %.0f high), platform %s\n",
                scene.length, scene.blocks.size(), scene.items.size(), scene.rows.count,
                (long long)scene.chapters.size(), measured[0].loud.env.size(), show.workspace.width(),
                show.workspace.height(), lanes->width(), lanes->height(), scene.bands.total(),
                qPrintable(QGuiApplication::platformName()));

    // The reference of an idle window: this one left alone before any edit. (Without recordings
    // its canvas shows the moving bar of "loading", which costs what it costs before and after.)
    bench::runFor(500);
    const double ref0 = bench::threadCpuMs();
    bench::runFor(2000);
    const double idleRef = (bench::threadCpuMs() - ref0) / 20;

    QImage target(1600, 300, QImage::Format_ARGB32_Premultiplied);
    auto paint = [&] {
        target.fill(Qt::transparent);
        QPainter p(&target);
        lanes->paintArea(p, QRect(0, 0, 1600, 300));
    };

    const int runs = 200;
    editor.tlZoom = 240;
    emit editor.stateChanged();
    const Stats closest = measure(runs, paint);
    target.save(qEnvironmentVariableIsSet("SK_BENCH_TIMELINE_PNG") ? qEnvironmentVariable("SK_BENCH_TIMELINE_PNG")
                                                                : bench::picturePath(QStringLiteral("bench_timeline_240.png")));

    editor.tlZoom.reset();
    emit editor.stateChanged();
    std::printf("widest zoom: %.3f points per second\n", lanes->pps());
    const Stats widest = measure(runs, paint);
    target.save(bench::picturePath(QStringLiteral("bench_timeline_fit.png")));

    // Playing at the closest zoom: each tick moves the clock 1/30 s, follows and paints.
    editor.tlZoom = 240;
    emit editor.stateChanged();
    playing = true;
    const Stats follow = measure(runs * 2, [&] {
        clock += 1.0 / 30;
        lanes->clockMoved();
        paint();
    });
    playing = false;

    // Steps in the shown window.
    show.zoom(60);
    show.shot(QStringLiteral("window_60"));
    const Steps trim200 = trim(show, pc, 60);
    const Steps drag200 = drag(show, pc, 60);
    show.shot(QStringLiteral("window_60_after"));
    show.zoom(std::nullopt);
    show.shot(QStringLiteral("window_fit"));
    const Steps trim200all = trim(show, pc, 60);
    const Steps drag200all = drag(show, pc, 60);
    show.shot(QStringLiteral("window_fit_after"));
    show.workspace.grab().save(bench::picturePath(QStringLiteral("bench_timeline_window.png")));

    // The window left alone after the last edit.
    const double idle0 = bench::threadCpuMs();
    bench::runFor(2000);
    const double idle1 = bench::threadCpuMs();
    pc.reset();
    bench::runFor(2000);
    const double idle2 = bench::threadCpuMs();
    const bench::PaintCount::Tally idlePaints = pc.tally;
    std::printf("trim steps on the undo stack: %d\n", show.undo.count());

    // The same show cut into 16,000 shots.
    show.workspace.hide();
    Window many(16000, clock, playing, measured);
    many.zoom(60);
    const Steps trimMany = trim(many, pc, 40);
    const Steps dragMany = drag(many, pc, 40);
    many.zoom(std::nullopt);
    const Steps trimManyAll = trim(many, pc, 40);
    const Steps dragManyAll = drag(many, pc, 40);
    many.workspace.grab().save(bench::picturePath(QStringLiteral("bench_timeline_window_16000.png")));
    std::printf("with 16000 shots: %zu shot blocks\n", many.tl->lanes()->scene().blocks.size());

    std::printf("reference: the frame period of a 60 Hz screen, %.1f ms; goal: p95 under %.1f ms (half of it).\n"
                "cpu: the interface thread's processor time (what one free processor takes, the figure to trust\n"
                "on a busy machine); wall: elapsed time\n",
                kFrameMs, kFrameMs / 2);
    report("paint, closest zoom (240 pt/s)", closest);
    report("paint, widest zoom", widest);
    report("follow during play (tick + paint)", follow);
    std::printf("one Trim step in the shown window (change + the window repainted by its loop):\n");
    report("200 shots, 60 pt/s: one Trim step", trim200);
    painted("what repainted", trim200);
    report("200 shots, 60 pt/s: one live step", drag200);
    report("200 shots, widest zoom: one Trim step", trim200all);
    painted("what repainted", trim200all);
    report("200 shots, widest zoom: one live step", drag200all);
    report("16000 shots, 60 pt/s: one Trim step", trimMany);
    report("16000 shots, 60 pt/s: one live step", dragMany);
    report("16000 shots, widest zoom: one Trim step", trimManyAll);
    painted("what repainted", trimManyAll);
    report("16000 shots, widest zoom: one live step", dragManyAll);
    std::printf("idle window after the edits: interface thread %.1f %% of a core in the first 2 s, %.1f %% in the next 2 s, "
                "%.1f %% before any edit (reference); goal: back to the reference (within 1 %%) after 2 s (%d paint events then",
                (idle1 - idle0) / 20, (idle2 - idle1) / 20, idleRef, idlePaints.events);
    for (auto it = idlePaints.byWidget.cbegin(); it != idlePaints.byWidget.cend(); ++it)
        std::printf(", %s %d", qPrintable(it.key()), it.value());
    std::printf(")\n");
    // Growth with the number of shots, each zoom against itself.
    const auto ratio = [](const Steps& many, const Steps& few) { return many.cpu.p95 / std::max(few.cpu.p95, 1e-9); };
    const double growth = ratio(trimManyAll, trim200all), dragGrowth = ratio(dragManyAll, drag200all);
    const double growth60 = ratio(trimMany, trim200), dragGrowth60 = ratio(dragMany, drag200);
    std::printf("a Trim step at 16000 shots against 200 shots, same zoom (cpu p95): widest zoom x %.2f, live x %.2f; "
                "60 pt/s x %.2f, live x %.2f; goal: at most x 2\n",
                growth, dragGrowth, growth60, dragGrowth60);
    int silent = 0;
    for (const Steps* st : {&trim200, &drag200, &trim200all, &drag200all, &trimMany, &dragMany, &trimManyAll, &dragManyAll})
        silent += st->silent;
    if (silent) std::printf("FAILED: %d steps painted no lanes: nothing was measured there\n", silent);
    const bool ok = closest.cpu95 < kFrameMs / 2 && widest.cpu95 < kFrameMs / 2 && follow.cpu95 < kFrameMs / 2 &&
                    trim200.cpu.p95 < kFrameMs / 2 && drag200.cpu.p95 < kFrameMs / 2 &&
                    trim200all.cpu.p95 < kFrameMs / 2 && drag200all.cpu.p95 < kFrameMs / 2 && growth <= 2 &&
                    dragGrowth <= 2 && growth60 <= 2 && dragGrowth60 <= 2 && (idle2 - idle1) / 20 <= idleRef + 1;
    std::printf("goals: %s\n", ok && !silent ? "met" : "missed");
    return silent ? 3 : ok ? 0 : 1;
}
