// Script panel speed, on one processor: the panel with a three-hour transcript of three people
// (about 30,000 words, some 3,000 lines), as frames of a 60 Hz screen:
//   - building the rows: a new transcript handed to the panel (lines, cut state, programme
//     times, filler count; a long one is read on a worker) and the list painting its first
//     screenful, as every turn of the event loop until the rows are in;
//   - each turn of the event loop while the list lays out the rest of its rows in the background;
//   - a cut made elsewhere (the edit's pieces change): the rows' cut state and programme times
//     follow and the page repaints;
//   - scrolling a screenful: the list moved by one page and painted.
// Each reports p50 and p95 in milliseconds and as a share of the 16.7 ms frame period; beside
// them the same scrolling by a plain list of the same texts (one line each, the default
// drawing), measured in the same run, as the reference of what any list costs here.
//   bench_script [runs]
#include "BenchUtil.h"
#include "editor/Editor.h"
#include "kit/Settings.h"
#include "kit/Theme.h"
#include "panels/ScriptPanel.h"
#include "document/Document.h"

#include <QApplication>
#include <QJsonArray>
#include <QListView>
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

constexpr double kFrameMs = 1000.0 / 60;
constexpr double kShow = 3 * 3600;

struct Stats {
    double p50 = 0, p95 = 0, worst = 0;
    int n = 0;
};

Stats stats(std::vector<double> ms)
{
    Stats s;
    if (ms.empty()) return s;
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) { return ms[size_t(std::min<double>(double(ms.size()) - 1, std::ceil(double(ms.size()) * q) - 1))]; };
    s.p50 = at(0.5);
    s.p95 = at(0.95);
    s.worst = ms.back();
    s.n = int(ms.size());
    return s;
}

void report(const char* what, const Stats& s)
{
    std::printf("%-40s p50 %7.2f ms (%5.2f frame)  p95 %7.2f ms (%5.2f frame)  worst %7.2f ms  [%d]\n", what, s.p50,
                s.p50 / kFrameMs, s.p95, s.p95 / kFrameMs, s.worst, s.n);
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

// Runs the event loop until it has nothing left to do, timing every turn that did work.
void drain(std::vector<double>* turns)
{
    for (int idle = 0; idle < 3;) {
        QElapsedTimer t;
        t.start();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        const double ms = double(t.nsecsElapsed()) / 1e6;
        if (ms > 0.05) {
            if (turns) turns->push_back(ms);
            idle = 0;
        } else {
            ++idle;
        }
    }
}

// Scrolls a list from the top to the bottom a page at a time, painting each page.
std::vector<double> scrollPages(QListView* list, int maxPages)
{
    std::vector<double> ms;
    QScrollBar* bar = list->verticalScrollBar();
    bar->setValue(0);
    list->viewport()->repaint();
    const int page = list->viewport()->height();
    for (int i = 0; i < maxPages && bar->value() < bar->maximum(); ++i) {
        ms.push_back(bench::seconds([&] {
            bar->setValue(bar->value() + page);
            list->viewport()->repaint();
        }) * 1000);
    }
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    bench::offscreen();
    bench::useCores(1);
    QApplication app(argc, argv);
    QTemporaryDir tmp;
    Settings::useFile(tmp.filePath("settings.json"));
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 8;

    Document doc{ProjectDocument(project()), QString()};
    QUndoStack undo;
    Editor editor(&doc, &undo);

    // The panel as the rail shows it: about 300 points wide, a window's height.
    QWidget host;
    host.setPalette(Theme::palette(true));
    host.resize(300, 900);
    auto* panel = new ScriptPanel(&editor, &host);
    panel->resize(host.size());
    host.show();
    drain(nullptr);

    std::vector<double> build, layout, scroll, cut, ready;
    int words = 0;
    int lines = 0;
    for (int r = 0; r < runs; ++r) {
        ProjectDocument value = doc.value();
        value.json["words"] = transcript(unsigned(r + 1), &words);
        doc.setValue(value);
        drain(nullptr);   // the document's own signals
        // Building: the panel reads the new transcript, the list lays out and paints a page.
        // A long transcript is read on a worker: every turn of the loop until the rows are in
        // counts as a frame of the build, and the wait until then is reported apart.
        QElapsedTimer shown;
        shown.start();
        build.push_back(bench::seconds([&] {
            panel->refresh();
            panel->list()->viewport()->repaint();
        }) * 1000);
        while (panel->reading()) {
            const double ms = bench::seconds([&] {
                QCoreApplication::processEvents(QEventLoop::AllEvents);
                panel->list()->viewport()->repaint();
            }) * 1000;
            if (ms > 0.05) build.push_back(ms);
        }
        ready.push_back(double(shown.nsecsElapsed()) / 1e6);
        drain(&layout);
        lines = panel->model()->rowCount();
        const std::vector<double> s = scrollPages(panel->list(), 400);
        scroll.insert(scroll.end(), s.begin(), s.end());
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
            doc.setValue(v);
            drain(nullptr);
            cut.push_back(bench::seconds([&] {
                panel->refresh();
                panel->list()->viewport()->repaint();
            }) * 1000);
            drain(&layout);
        }
    }

    // The reference: a plain list of the same texts with the default drawing.
    QStringList texts;
    for (int i = 0; i < panel->model()->rowCount(); ++i) texts << panel->model()->row(i).line.text;
    QStringListModel plainModel(texts);
    QListView plain(&host);
    plain.setModel(&plainModel);
    plain.setUniformItemSizes(true);
    plain.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    plain.setGeometry(panel->list()->geometry());
    plain.show();
    drain(nullptr);
    std::vector<double> ref;
    for (int r = 0; r < runs; ++r) {
        const std::vector<double> s = scrollPages(&plain, 400);
        ref.insert(ref.end(), s.begin(), s.end());
    }

    std::printf("Script panel, %d words in %d lines over %.0f h, panel %d x %d, one processor\n", words, lines,
                kShow / 3600, panel->list()->viewport()->width(), panel->list()->viewport()->height());
    const Stats b = stats(build), l = stats(layout), s = stats(scroll), p = stats(ref), c = stats(cut);
    report("building the rows, per frame", b);
    report("until the rows are in (not a frame)", stats(ready));
    report("laying out the rest, per loop turn", l);
    report("after a cut (cut state, times, page)", c);
    report("scrolling a screenful", s);
    report("reference: plain list, a screenful", p);
    std::printf("scrolling against the plain list: p50 x %.2f, p95 x %.2f\n", p.p50 > 0 ? s.p50 / p.p50 : 0.0,
                p.p95 > 0 ? s.p95 / p.p95 : 0.0);
    std::printf("longest gap of the event loop while the rows are built: %.2f ms (%.2f frame)\n", b.worst, b.worst / kFrameMs);
    const bool ok = b.worst < kFrameMs && l.p95 < kFrameMs && s.p95 < kFrameMs && c.p95 < kFrameMs;
    std::printf("goal: no building turn over %.1f ms, the other p95 under it: %s\n", kFrameMs, ok ? "met" : "missed");
    return 0;
}
