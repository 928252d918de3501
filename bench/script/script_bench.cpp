// Script panel speed, on one processor: the panel of a shown editor window (1760 × 1000, the
// Edit stage with the Script panel open) with a three-hour transcript of three people (about
// 30,000 words, some 3,000 lines), as frames of a 60 Hz screen:
//   - building the rows: a new transcript handed to the window (the document changes, as when a
//     transcription ends), then every turn of the window's event loop until the rows are read
//     (a long transcript is read on a worker), laid out and painted, each turn's interface-thread
//     processor time counted; and how many times the rows were built for one transcript;
//   - a cut made elsewhere (the edit's pieces change): the turns until the rows' cut state and
//     programme times follow and the page repaints, and the seconds after (the project saves
//     itself after a change); the cut's own turn (the signal and what it does at once) and the
//     first turn after it are also reported on their own;
//   - scrolling a screenful: the list moved by one page and the turn that paints it;
//   - a version of the show as the version timer saves it, beside one written at once.
// Each reports p50, p95 and the worst, in milliseconds of interface-thread processor time (wall
// time beside it) and as a share of the 16.7 ms frame period; beside them the same scrolling by
// a plain list of the same texts (one line each, the default drawing), measured in the same run,
// as the reference of what any list costs here. Every step's paint events are counted: a step
// that paints nothing fails the benchmark. The longest turn of each phase is named by the event
// that took most of it (the receiver's class), so a slow turn shows where to look.
//
//   xvfb-run -a bench_script [runs]
//
// A picture of the window goes to SK_BENCH_PICTURES, else to "pictures" beside the benchmark's
// program.
//
// The window must paint, so the benchmark runs under a display (a virtual one from xvfb-run);
// under QT_QPA_PLATFORM=offscreen a window may never be exposed, and the benchmark refuses.
#include "BenchUtil.h"
#include "WindowBench.h"
#include "workspace/EditStage.h"
#include "workspace/Workspace.h"
#include "workspace/Rail.h"
#include "editor/Editor.h"
#include "kit/Settings.h"
#include "kit/Theme.h"
#include "panels/ScriptPanel.h"
#include "document/Document.h"

#include <QApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QListView>
#include <QThread>
#include <QScrollBar>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QUndoStack>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>
#include <vector>

using namespace sk;

namespace {

// The application, timing each event it delivers at the top of the loop: the slowest one of
// the current turn is kept.
struct TimedApp : QApplication {
    using QApplication::QApplication;
    int depth = 0;
    double slowest = 0;
    QString slowestWhat;
    void newTurn()
    {
        slowest = 0;
        slowestWhat.clear();
    }
    bool notify(QObject* o, QEvent* e) override
    {
        if (depth > 0) return QApplication::notify(o, e);
        ++depth;
        const double c0 = bench::threadCpuMs();
        const int type = int(e->type());
        const bool r = QApplication::notify(o, e);
        const double c = bench::threadCpuMs() - c0;
        --depth;
        if (c > slowest) {
            slowest = c;
            const QObject* owner = o->parent();
            slowestWhat = QStringLiteral("event %1 to %2%3").arg(type).arg(QString::fromLatin1(o->metaObject()->className()),
                owner ? QStringLiteral(" in ") + QString::fromLatin1(owner->metaObject()->className()) : QString());
        }
        return r;
    }
};
TimedApp* timed() { return static_cast<TimedApp*>(QCoreApplication::instance()); }

constexpr double kFrameMs = 1000.0 / 60;
constexpr double kShow = 3 * 3600;

struct Stats {
    double p50 = 0, p95 = 0, worst = 0;
    int n = 0;
};

Stats stats(const std::vector<double>& ms)
{
    const bench::Quantiles q = bench::quantiles(ms);
    return {q.p50, q.p95, q.worst, int(ms.size())};
}

void report(const char* what, const Stats& cpu, const Stats& wall)
{
    std::printf("%-40s cpu p50 %7.2f ms (%5.2f frame)  p95 %7.2f ms (%5.2f frame)  worst %7.2f ms | wall p95 %7.2f worst %7.2f ms  [%d]\n",
                what, cpu.p50, cpu.p50 / kFrameMs, cpu.p95, cpu.p95 / kFrameMs, cpu.worst, wall.p95, wall.worst, cpu.n);
}

// Turns of the event loop, each with its interface-thread processor time and wall time.
struct Turns {
    std::vector<double> cpu, wall;
    int paints = 0;   // paint events of the rows
    QString worstWhat; // the slowest event of the longest turn
    double worst = 0;
    void note(double c, double w, const QString& what)
    {
        cpu.push_back(c);
        wall.push_back(w);
        if (c > worst) {
            worst = c;
            worstWhat = what;
        }
    }
    void add(const Turns& o)
    {
        cpu.insert(cpu.end(), o.cpu.begin(), o.cpu.end());
        wall.insert(wall.end(), o.wall.begin(), o.wall.end());
        paints += o.paints;
        if (o.worst > worst) {
            worst = o.worst;
            worstWhat = o.worstWhat;
        }
    }
};

void longest(const char* what, const Turns& t)
{
    std::printf("%-40s %7.2f ms (%.2f frame): %s\n", what, t.worst, t.worst / kFrameMs,
                t.worstWhat.isEmpty() ? "-" : qPrintable(t.worstWhat));
}

// Runs the window's event loop, one turn at a time, until `done` holds and then for `settleMs`
// more (the list lays out the rest of its rows in the background meanwhile); times every turn
// that did work. (The window never falls quite idle: without recordings its canvas shows the
// moving bar of "loading", whose turns count too.)
template <typename Done> Turns untilSettled(bench::PaintCount& pc, Done&& done, int settleMs)
{
    Turns out;
    pc.reset();
    QElapsedTimer limit, settled;
    limit.start();
    bool isDone = false;
    while (limit.elapsed() < 60000 && !(isDone && settled.elapsed() >= settleMs)) {
        const double c0 = bench::threadCpuMs();
        QElapsedTimer t;
        t.start();
        timed()->newTurn();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        const double cpu = bench::threadCpuMs() - c0;
        if (cpu > 0.05) {
            out.note(cpu, double(t.nsecsElapsed()) / 1e6, timed()->slowestWhat);
        } else {
            QThread::usleep(500);
        }
        if (!isDone && done()) {
            isDone = true;
            settled.start();
        }
    }
    out.paints = pc.of(QStringLiteral("scriptRows.viewport"));
    return out;
}

// Scrolls a list from the top to the bottom a page at a time; each page is one turn of the loop.
Turns scrollPages(bench::PaintCount& pc, QListView* list, int maxPages, int* silent)
{
    Turns out;
    QScrollBar* bar = list->verticalScrollBar();
    bar->setValue(0);
    bench::turn();
    const int page = list->viewport()->height();
    for (int i = 0; i < maxPages && bar->value() < bar->maximum(); ++i) {
        pc.reset();
        const double c0 = bench::threadCpuMs();
        QElapsedTimer t;
        t.start();
        timed()->newTurn();
        bar->setValue(bar->value() + page);
        bench::turn();
        out.note(bench::threadCpuMs() - c0, double(t.nsecsElapsed()) / 1e6,
                 QStringLiteral("the page moved; slowest %1").arg(timed()->slowestWhat));
        const int n = pc.tally.events;
        out.paints += n;
        if (n == 0) ++*silent;
    }
    return out;
}

// Three hours of talk by three people: sentences of 4 to 14 words, a word every 0.28 s, pauses
// between turns, some fillers. `seed` varies the words so every run builds afresh.
QJsonObject transcript(unsigned seed, int* count)
{
    static const QStringList vocab = {"so", "we", "started", "the", "show", "with", "a", "question", "about", "how",
                                      "people", "really", "listen", "when", "they", "think", "nobody", "is", "there",
                                      "and", "that", "turned", "into", "something", "much", "bigger", "than", "planned",
                                      "because", "every", "guest", "brings", "their", "own", "story", "to", "it"};
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> len(4, 14), pick(0, int(vocab.size()) - 1), who(0, 2), filler(0, 19);
    QJsonArray rows[3];
    double t = 1;
    int words = 0;
    while (t < kShow - 10) {
        const int p = who(rng);
        const int n = len(rng);
        for (int i = 0; i < n; ++i) {
            QString w = filler(rng) == 0 ? QStringLiteral("um") : vocab[pick(rng)];
            if (i == n - 1) w += QLatin1Char('.');
            rows[p].append(QJsonObject{{"w", w}, {"t0", t}, {"t1", t + 0.24}});
            t += 0.28;
            ++words;
        }
        t += 0.4 + (words % 5) * 0.1;
    }
    *count = words;
    return QJsonObject{{"p0", rows[0]}, {"p1", rows[1]}, {"p2", rows[2]}};
}

QJsonObject project()
{
    QJsonArray pieces;
    for (int i = 0; i < 20; ++i)
        pieces.append(QJsonObject{{"id", QString("pc%1").arg(i)}, {"in", i * kShow / 20}, {"out", (i + 1) * kShow / 20 - 2}});
    const QJsonArray people{QJsonObject{{"name", "Ada Lovelace"}, {"role", "host"}, {"file", "ada.mov"}},
                            QJsonObject{{"name", "Ben Okri"}, {"role", "guest"}, {"file", "ben.mov"}},
                            QJsonObject{{"name", "Cy Twombly"}, {"role", "guest"}, {"file", "cy.mov"}}};
    return QJsonObject{{"people", people}, {"doc", QJsonObject{{"pieces", pieces}}}, {"title", "Bench"}};
}

} // namespace

int main(int argc, char** argv)
{
    bench::useCores(1);
    TimedApp app(argc, argv);
    bench::needDisplay();
    QTemporaryDir tmp;
    Settings::useFile(tmp.filePath("settings.json"));
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 8;
    bench::PaintCount pc;

    Document doc{ProjectDocument(project()), QString()};
    QUndoStack undo;
    Editor editor(&doc, &undo);
    editor.rail = Rail::Script;
    editor.ui.left = true;
    Workspace window(&editor);
    window.setPalette(Theme::palette(true));
    window.resize(1760, 1000);
    bench::showExposed(window);
    window.refreshStage();
    bench::runFor(300);
    EditStage* stage = window.editStage();
    ScriptPanel* panel = stage ? qobject_cast<ScriptPanel*>(stage->panelHost()->panel()) : nullptr;
    if (!panel) {
        std::fprintf(stderr, "the window shows no Script panel\n");
        return 2;
    }
    int builds = 0;
    int silent = 0;
    auto follow = [&](ScriptPanel* p) {
        QObject::connect(p->model(), &QAbstractItemModel::modelReset, p, [&builds] { ++builds; });
        p->list()->viewport()->setObjectName(QStringLiteral("scriptRows.viewport"));
    };
    follow(panel);
    // The panel shown now (a panel host may build it again).
    auto current = [&] {
        auto* p = qobject_cast<ScriptPanel*>(stage->panelHost()->panel());
        if (p && p != panel) {
            panel = p;
            follow(p);
        }
        return panel;
    };

    Turns build, cut, cutOwn, cutFirst;
    Turns scroll;
    std::vector<double> ready;
    std::vector<int> buildsPer;
    int words = 0;
    int lines = 0;
    for (int r = 0; r < runs; ++r) {
        ProjectDocument value = doc.value();
        value.json["words"] = transcript(unsigned(r + 1), &words);
        builds = 0;
        QElapsedTimer shown;
        shown.start();
        const double c0 = bench::threadCpuMs();
        doc.setValue(value);
        emit editor.docChanged();
        Turns b;
        b.note(bench::threadCpuMs() - c0, double(shown.nsecsElapsed()) / 1e6, QStringLiteral("the new transcript's signal"));
        b.add(untilSettled(pc, [&] { return !current()->reading() && current()->model()->rowCount() > 0; }, 1500));
        ready.push_back(double(shown.nsecsElapsed()) / 1e6);
        if (b.paints == 0) ++silent;
        build.add(b);
        buildsPer.push_back(builds);
        lines = current()->model()->rowCount();
        const Turns s = scrollPages(pc, current()->list(), 400, &silent);
        scroll.add(s);
        // Cuts: a growing number of 3-second cuts through the show.
        for (int c = 0; c < 10; ++c) {
            ProjectDocument v = doc.value();
            QJsonArray pieces;
            const int n = 20 + 40 * c;
            for (int i = 0; i < n; ++i)
                pieces.append(QJsonObject{{"id", QString("pc%1").arg(i)}, {"in", i * kShow / n}, {"out", (i + 1) * kShow / n - 3}});
            QJsonObject d = v.json["doc"].toObject();
            d["pieces"] = pieces;
            v.json["doc"] = d;
            Turns t;
            const double k0 = bench::threadCpuMs();
            QElapsedTimer w;
            w.start();
            doc.setValue(v);
            emit editor.docChanged();
            t.note(bench::threadCpuMs() - k0, double(w.nsecsElapsed()) / 1e6, QStringLiteral("the cut's signal"));
            cutOwn.add(t);
            const Turns after = untilSettled(pc, [] { return true; }, 300);
            if (!after.cpu.empty()) cutFirst.note(after.cpu.front(), after.wall.front(), QString());
            t.add(after);
            if (t.paints == 0) ++silent;
            cut.add(t);
        }
    }
    window.grab().save(bench::picturePath(QStringLiteral("bench_script_window.png")));

    // The reference: a plain list of the same texts with the default drawing.
    QStringList texts;
    for (int i = 0; i < current()->model()->rowCount(); ++i) texts << current()->model()->row(i).line.text;
    QStringListModel plainModel(texts);
    QListView plain;
    plain.setModel(&plainModel);
    plain.setUniformItemSizes(true);
    plain.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    plain.resize(current()->list()->size());
    bench::showExposed(plain);
    Turns ref;
    int ignored = 0;
    for (int r = 0; r < runs; ++r) ref.add(scrollPages(pc, &plain, 400, &ignored));

    std::printf("Script panel, %d words in %d lines over %.0f h, rows %d x %d in a %d x %d window, one processor, platform %s\n",
                words, lines, kShow / 3600, current()->list()->viewport()->width(), current()->list()->viewport()->height(),
                window.width(), window.height(), qPrintable(QGuiApplication::platformName()));
    const Stats bc = stats(build.cpu), sc = stats(scroll.cpu), pcpu = stats(ref.cpu), cc = stats(cut.cpu);
    report("building the rows, per loop turn", bc, stats(build.wall));
    std::printf("%-40s p50 %7.2f ms, worst %7.2f ms (wall, not a frame)\n", "until the rows are in", stats(ready).p50,
                stats(ready).worst);
    std::printf("%-40s", "rows built per transcript");
    for (int n : buildsPer) std::printf(" %d", n);
    std::printf("  (turns per build: %.1f)\n", double(build.cpu.size()) / runs);
    report("after a cut (cut state, times, page)", cc, stats(cut.wall));
    report("  the cut's own turn (its signal)", stats(cutOwn.cpu), stats(cutOwn.wall));
    report("  the first turn after it", stats(cutFirst.cpu), stats(cutFirst.wall));
    report("scrolling a screenful", sc, stats(scroll.wall));
    report("reference: plain list, a screenful", pcpu, stats(ref.wall));
    std::printf("scrolling against the plain list (cpu): p50 x %.2f, p95 x %.2f\n", pcpu.p50 > 0 ? sc.p50 / pcpu.p50 : 0.0,
                pcpu.p95 > 0 ? sc.p95 / pcpu.p95 : 0.0);
    std::printf("longest interface-thread turn, and the event that took most of it:\n");
    longest("  while the rows are built", build);
    longest("  after a cut", cut);
    longest("  scrolling", scroll);

    // A version of the show as the version timer saves it, beside one written at once: the
    // interface thread's time (the transcript makes the file several megabytes).
    {
        QTemporaryDir vt;
        const QString file = vt.filePath(QStringLiteral("Show.skeinly"));
        doc.value().save(file);
        Document vdoc{doc.value(), file};
        QUndoStack vundo;
        Editor ved(&vdoc, &vundo);
        for (const bool aside : {false, true}) {
            ved.change(QStringLiteral("Split shot"), [](Edit& e) { e.doc.insert(QStringLiteral("n"), QDateTime::currentMSecsSinceEpoch()); });
            const double c0 = bench::threadCpuMs();
            QElapsedTimer w;
            w.start();
            ved.snapshot(aside);
            const double cpu = bench::threadCpuMs() - c0, wall = double(w.nsecsElapsed()) / 1e6;
            ved.waitForVersion();
            std::printf("%-40s %7.2f ms cpu, %7.2f ms wall (%.1f MB)\n",
                        aside ? "a version, as the timer saves it" : "reference: a version written at once", cpu, wall,
                        double(QFileInfo(file).size()) / 1e6);
        }
    }
    if (silent) std::printf("FAILED: %d steps painted nothing: nothing was measured there\n", silent);
    const bool oneBuild = std::all_of(buildsPer.begin(), buildsPer.end(), [](int n) { return n <= 1; });
    const bool ok = bc.worst < kFrameMs && cc.worst < kFrameMs && sc.p95 < kFrameMs && cc.p95 < kFrameMs && oneBuild;
    std::printf("goal: no turn over %.1f ms while the rows are built or after a cut, the rows built once, scrolling's "
                "p95 under it: %s\n", kFrameMs, ok && !silent ? "met" : "missed");
    return silent ? 3 : ok ? 0 : 1;
}
