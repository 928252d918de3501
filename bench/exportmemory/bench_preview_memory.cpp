// What the program keeps after exports made from its window while the Preview stage rests in the
// conversation (its players standing there, decoding ahead): the resident memory before the
// first export, after it and after four more, each export begun as the export panel begins one
// and run to its end. The goal: each figure within 100 MB of the one after the first export (and
// of the one before it).
//
// Under a display (`xvfb-run -a bench_preview_memory`) the window is shown and paints, as in the
// program; without one it runs on the offscreen platform.
//   bench_preview_memory [exported seconds = 30]
#include "BenchUtil.h"
#include "WindowBench.h"
#include "document/Document.h"
#include "editor/Editor.h"
#include "kit/Settings.h"
#include "kit/Theme.h"
#include "playback/Reel.h"
#include "playback/ShowPlayer.h"
#include "project/Edit.h"
#include "sheets/ExportRunner.h"
#include "workspace/Workspace.h"
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTimer>
#include <QUndoStack>
#include <algorithm>
#include <cstdio>

using namespace sk;

int main(int argc, char** argv)
{
    const bool display = !qEnvironmentVariableIsEmpty("DISPLAY");
    if (!display) bench::offscreen();
    QApplication app(argc, argv);
    const double seconds = argc > 1 ? std::max(5.0, atof(argv[1])) : 30;
    QTemporaryDir tmp;
    Settings::useFile(tmp.filePath("settings.json"));

    // Three 1080p cameras of three minutes with sound.
    const QString folder = tmp.filePath("session");
    QDir().mkpath(folder);
    QJsonArray people;
    const char* names[] = {"Ada Lovelace", "Ben Okri", "Cy Twombly"};
    for (int i = 0; i < 3; ++i) {
        const QString name = QStringLiteral("cam%1.mp4").arg(i);
        if (!bench::ffmpeg({"-filter_complex", bench::cameraGraph(i, 180), "-map", "[v]", "-map", "[a]", "-c:v", "libx264", "-preset", "ultrafast",
                            "-pix_fmt", "yuv420p", "-g", "60", "-c:a", "aac", QDir(folder).filePath(name)}))
            return 1;
        people.append(QJsonObject{{"name", names[i]}, {"role", i == 0 ? "host" : "guest"}, {"file", name}});
    }
    const QString path = QDir(folder).filePath("show.skeinly");
    Document doc{ProjectDocument(QJsonObject{{"people", people}, {"title", "Memory"}, {"macWelcomed", true}}), path};
    QUndoStack undo;
    Editor editor(&doc, &undo);
    Workspace workspace(&editor);
    workspace.setPalette(Theme::palette(true));
    workspace.resize(1400, 900);
    workspace.setVisible(true);
    if (!bench::runUntil([&] { return editor.opened() && editor.show()->voices().has_value(); }, 300000)) {
        std::fprintf(stderr, "bench_preview_memory: the window did not finish opening: %s\n", qPrintable(editor.show()->status()));
        return 1;
    }
    // The conversation: one piece of `seconds`; the Preview stage resting in its middle.
    editor.change(QStringLiteral("Cut"), [&](Edit& e) { e.cut(20 + seconds, 180); });
    editor.change(QStringLiteral("Cut"), [&](Edit& e) { e.cut(0, 20); });
    editor.setStage(Stage::Preview);
    bench::runFor(1000);
    for (const Reel::Part& p : editor.reel()->parts())
        if (p.key == QLatin1String("show")) editor.reel()->seek(p.start + p.dur / 2);
    editor.exportScope = QStringLiteral("talk");
    bench::runFor(3000);

    const QString exports = QDir(folder).filePath("exports");
    QDir().mkpath(exports);
    ExportRunner* runner = editor.exportRunner();
    const double before = bench::residentMb();
    std::printf("three 1080p cameras, the Preview stage in the conversation (part %s), exports of %.0f s of it; %s\n",
                qPrintable(editor.reel()->part() ? editor.reel()->part()->key : QString("none")), seconds,
                qPrintable(bench::machineLoad()));
    std::printf("resident before %.0f MB; after each export:", before);
    std::fflush(stdout);
    double first = 0, worst = 0;
    bool ok = true;
    for (int k = 0; k < 5; ++k) {
        const QString target = QDir(exports).filePath(QStringLiteral("episode%1.mp4").arg(k));
        runner->begin(target);
        ok = bench::runUntil([&] { return !runner->active(); }, 1800000) && editor.exported.has_value() && ok;
        QFile::remove(target);
        bench::runFor(1000);
        const double now = bench::residentMb();
        if (k == 0) first = now;
        worst = std::max(worst, now - std::min(first, before));
        std::printf(" %.0f MB%s", now, k < 4 ? "," : "");
        std::fflush(stdout);
    }
    const bool met = ok && worst <= 100;
    std::printf("\nmost above before: %+.0f MB (goal within 100 MB of before and of after the first): %s; %s\n", worst,
                met ? "met" : "missed", qPrintable(bench::machineLoad()));
    return met ? 0 : 1;
}
