// What a paused editor window costs while nobody touches it: a window on a session of two
// cameras, opened, its voices measured, standing paused; then 30 s of the program's own event
// loop, in processor time of the whole process (every thread: the window, the players' decoders,
// the mixer). The goal is under 0.2 % of one processor; the reference is that budget. Beside it,
// the threads that ran and how often each woke, so a new waker shows itself.
//   bench_idle [seconds = 30]
#include "BenchUtil.h"
#include "editor/Editor.h"
#include "workspace/Workspace.h"
#include "kit/Settings.h"
#include "kit/Theme.h"
#include "playback/ShowPlayer.h"
#include "document/Document.h"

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

using namespace sk;

namespace {

constexpr double kBudget = 0.2; // per cent of one processor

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

// Runs the event loop as the program does (sleeping between events) for `ms`.
void run(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool runUntil(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        run(50);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    bench::offscreen();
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
    if (!runUntil([&] { return editor.opened() && editor.show()->voices().has_value(); }, 120000)) {
        std::fprintf(stderr, "bench_idle: the window did not finish opening (opened %d, %d tracks, voices %d: %s)\n",
                     int(editor.opened()), int(editor.show()->tracks().size()), int(editor.show()->voices().has_value()),
                     qPrintable(editor.show()->status()));
        return 1;
    }
    editor.show()->pause();
    doc.save();
    // Let what the opening started settle (decoding ahead, the toast, the first save).
    run(6000);

    const auto before = threads();
    const double c0 = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    run(seconds * 1000);
    const double cpu = cpuSeconds() - c0;
    const double secs = double(wall.nsecsElapsed()) / 1e9;
    const auto after = threads();

    const double share = cpu / secs * 100;
    std::printf("a paused editor window, %d cameras loaded, over %.1f s: %.4f s of processor time = %.3f %% of one "
                "processor (budget %.1f %%: x %.2f)\n",
                int(people.size()), secs, cpu, share, kBudget, share / kBudget);
    std::printf("threads that ran (processor ms, times they went to sleep per second):\n");
    for (const auto& [tid, u] : after) {
        const auto b = before.find(tid);
        const double ns = u.ns - (b != before.end() ? b->second.ns : 0);
        const long long wakes = u.wakes - (b != before.end() ? b->second.wakes : 0);
        if (ns <= 0 && wakes <= 0) continue;
        std::printf("  %-20s %8.2f ms  %7.1f /s\n", qPrintable(u.name), ns / 1e6, double(wakes) / secs);
    }
    const bool ok = share < kBudget;
    std::printf("goal under %.1f %%: %s\n", kBudget, ok ? "met" : "missed");
    return ok ? 0 : 1;
}
