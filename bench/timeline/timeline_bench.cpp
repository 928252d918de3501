// Timeline painting speed, on one processor: the timeline of a three-hour show with 200 shots,
// 300 graphics, three voices and 50 chapter markers. One full paint of a 1600 × 300 lane area at
// the closest zoom (240 points per second), at the widest (the whole show fitted: 0.5 points
// per second) and while following the playhead during play (a clock tick at 30 per second, the
// view paging forward as the playhead leaves it). Then the cost of one "Trim" step in a shown
// editor window (one workspace with its own timeline): the edit transaction and the window
// repainted where it changed, as one named step and as a live step of a drag, on that show and on the same show cut into 16,000 shots: a step should cost what it
// changes, not what the show holds. Reports p50 and p95 in milliseconds and as a share of the
// reference, the 16.7 ms frame period of a 60 Hz screen; the goal is a p95 under half of it, and
// the step at 16,000 shots within twice its cost at 200.
#include "BenchUtil.h"
#include "editor/Editor.h"
#include "workspace/EditStage.h"
#include "workspace/Workspace.h"
#include "kit/Settings.h"
#include "kit/Theme.h"
#include "document/Document.h"
#include "timeline/TimelineView.h"

#include <QApplication>
#include <QJsonArray>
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

// One editor window on a show, shown as a user sees it: one workspace on the Edit stage with its
// own timeline, drawn from the benchmark's own clock and voices.
struct Window {
    Document doc;
    QUndoStack undo;
    Editor editor;
    Workspace workspace;
    TimelineView* tl = nullptr;
    QImage whole;
    int k = 0;

    Window(int shots, double& clock, bool& playing, const std::vector<Speakers::Voice>& measured)
        : doc{ProjectDocument(project(shots)), QString()}, editor(&doc, &undo), workspace(&editor)
    {
        workspace.setPalette(Theme::palette(true));
        workspace.resize(1760, 1000);
        workspace.show();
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
        flush();
    }

    // The window's event loop turn after a change: the layouts settle and every widget marked
    // for repainting paints its dirty area into the window, as on screen.
    void flush()
    {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    }

    // The end of the fifth piece, half a second apart from one step to the next.
    double nextTo() { return 3 * 3600 / 20.0 * 5 - 2 - 0.5 * (k++ % 2); }
    void repaint(bool all)
    {
        if (all) {
            flush();
            return;
        }
        if (whole.size() != tl->size()) whole = QImage(tl->size(), QImage::Format_ARGB32_Premultiplied);
        tl->render(&whole);
    }
    // One "Trim" step: the transaction, then the window repainted where it changed (or, for
    // `all` false, only the timeline drawn whole).
    Stats trim(int runs, bool all = true)
    {
        editor.tlZoom = 60;
        emit editor.stateChanged();
        flush();
        return measure(runs, [&] {
            const double to = nextTo();
            editor.change("Trim", [to](Edit& e) { e.trim(4, false, to, 3 * 3600); });
            repaint(all);
        });
    }
    // The same step as a drag makes it: a live step, the drag committed once at the end.
    Stats drag(int runs)
    {
        editor.tlZoom = 60;
        emit editor.stateChanged();
        flush();
        const Stats s = measure(runs, [&] {
            const double to = nextTo();
            editor.live([to](Edit& e) { e.trim(4, false, to, 3 * 3600); }, "Trim");
            repaint(true);
        });
        editor.commit("Trim");
        return s;
    }
};

} // namespace

int main(int argc, char** argv)
{
    bench::offscreen();
    bench::useCores(1);
    QApplication app(argc, argv);
    QTemporaryDir tmp;
    Settings::useFile(tmp.filePath("settings.json"));

    const std::vector<Speakers::Voice> measured = voices();
    double clock = 5400;
    bool playing = false;
    Window show(200, clock, playing, measured);
    Editor& editor = show.editor;
    TimelineLanes* lanes = show.tl->lanes();
    const TimelineScene& scene = lanes->scene();
    std::printf("timeline: programme %.0f s, %zu shot blocks, %zu graphic items on %d rows, %lld chapters, "
                "3 voices of %zu values; lane area %dx%d (stack %.0f high)\n",
                scene.length, scene.blocks.size(), scene.items.size(), scene.rows.count,
                (long long)scene.chapters.size(), measured[0].loud.env.size(), lanes->width(), lanes->height(),
                scene.bands.total());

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
    target.save(qEnvironmentVariable("SK_BENCH_TIMELINE_PNG", "/tmp/bench_timeline_240.png"));

    editor.tlZoom.reset();
    emit editor.stateChanged();
    std::printf("widest zoom: %.3f points per second\n", lanes->pps());
    const Stats widest = measure(runs, paint);
    target.save("/tmp/bench_timeline_fit.png");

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

    const Stats trim = show.trim(60);
    // The same step with the whole timeline drawn again (every lane, label and the strip).
    const Stats trimTimeline = show.trim(60, false);
    // Reading the lanes' scene again from the document (part of every edit's repaint).
    const Stats rebuild = measure(60, [&] {
        lanes->invalidate();
        lanes->scene();
    });
    const Stats drag = show.drag(60);
    std::printf("trim steps on the undo stack: %d\n", show.undo.count());

    // The same show cut into 16,000 shots.
    Window many(16000, clock, playing, measured);
    const Stats trimMany = many.trim(40);
    const Stats dragMany = many.drag(40);
    std::printf("with 16000 shots: %zu shot blocks\n", many.tl->lanes()->scene().blocks.size());

    std::printf("reference: the frame period of a 60 Hz screen, %.1f ms; goal: p95 under %.1f ms (half of it).\n"
                "wall: elapsed time; cpu: processor time of the process (what one free processor takes, the\n"
                "figure to trust on a busy machine)\n",
                kFrameMs, kFrameMs / 2);
    report("paint, closest zoom (240 pt/s)", closest);
    report("paint, widest zoom", widest);
    report("follow during play (tick + paint)", follow);
    report("one Trim step (change + repaint)", trim);
    report("  change + the whole timeline drawn", trimTimeline);
    report("  of which the timeline's scene", rebuild);
    report("one live Trim step of a drag", drag);
    report("16000 shots: one Trim step", trimMany);
    report("16000 shots: one live Trim step", dragMany);
    const double growth = trimMany.cpu95 / std::max(trim.cpu95, 1e-9);
    const double dragGrowth = dragMany.cpu95 / std::max(drag.cpu95, 1e-9);
    std::printf("a Trim step at 16000 shots against 200 shots (cpu p95): x %.2f, live x %.2f; goal: under x 2\n",
                growth, dragGrowth);
    const bool ok = closest.cpu95 < kFrameMs / 2 && widest.cpu95 < kFrameMs / 2 && follow.cpu95 < kFrameMs / 2 &&
                    trim.cpu95 < kFrameMs / 2 && drag.cpu95 < kFrameMs / 2 && growth < 2 && dragGrowth < 2;
    std::printf("goals: %s\n", ok ? "met" : "missed");
    return ok ? 0 : 1;
}
