// The editor's transcription run on a generated three-person session, as the Transcribe button
// starts it once the voices are measured: every person's recording through the recogniser on
// the run's worker, each person's utterances leaving out where another speaks.
//   - the whole run: wall time, processor time, the real-time factor (seconds taken per second
//     of sound) and the real-time factor per core (processor seconds per second of sound),
//     beside the engine alone on the same tracks and plain pocketsphinx (its own tool's way:
//     library defaults, its voice detection cutting utterances) on the same sound, both
//     measured in the same run as references;
//   - Cancel at several moments of a run: how long the Cancel call takes to return, and the
//     processor time the worker still spends after it, against the half second the goal allows.
//   Processor times are the workers' own (every thread but the interface thread, which waits).
//   - the program's resident memory once the session is open, after the references (on this
//     thread), after the whole run and after the Cancels: what it keeps after transcribing,
//     against the 100 MB the goal allows above the first.
//   bench_transcription [session] [cancel|memory]   (session: "round-table" unless given; "cancel"
//                                            measures Cancel alone, without the whole runs;
//                                            "memory" the memory around three whole runs alone)
#include "BenchUtil.h"
#include "PlainSphinx.h"
#include "workspace/Workspace.h"
#include "analysis/Transcriber.h"
#include "editor/Editor.h"
#include "kit/Settings.h"
#include "panels/Transcription.h"
#include "playback/ShowPlayer.h"
#include "playback/ShowTranscript.h"
#include "project/SessionFolder.h"
#include "document/Document.h"
#include "shell/App.h"
#include "shell/EditorWindow.h"
#include "util/Workers.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QThreadPool>
#include <algorithm>
#include <cstdio>
#include <ctime>

using namespace sk;

namespace {

constexpr double kCancelGoal = 0.5;
constexpr double kMemoryGoalMb = 100;

double clockSeconds(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double cpuSeconds() { return clockSeconds(CLOCK_PROCESS_CPUTIME_ID); }

// Processor time of every thread but this one (the interface thread, which only waits here):
// the transcription engine's own work.
double workerCpuSeconds() { return clockSeconds(CLOCK_PROCESS_CPUTIME_ID) - clockSeconds(CLOCK_THREAD_CPUTIME_ID); }

// Turns the event loop until `done` holds or `limit` seconds pass; false on the limit.
template <class F> bool waitFor(F&& done, double limit)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.nsecsElapsed() / 1e9 > limit) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

QString copySession(const QString& source, const QString& into)
{
    QDirIterator it(source, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = into + '/' + QDir(source).relativeFilePath(file);
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile::copy(file, target);
    }
    return SessionFolder(into).makeProject();
}

// No worker left: the run's own pool (the program's pool for long jobs, where the transcription
// and the player's loading run) and Qt's global one.
bool idle() { return longJobs().activeThreadCount() == 0 && QThreadPool::globalInstance()->activeThreadCount() == 0; }

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);   // lines show as they come, also into a file
    boundMemoryPools();                          // as the program starts
    bench::offscreen();
    qputenv("SK_AUDIO", "silent");
    QApplication app(argc, argv);
    QTemporaryDir tmp;
    Settings::useFile(tmp.filePath("settings.json"));
    const QString name = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("round-table");
    const bool cancelOnly = argc > 2 && QByteArray(argv[2]) == "cancel";
    const bool memoryOnly = argc > 2 && QByteArray(argv[2]) == "memory";

    if (const auto missing = Transcription::unavailable()) {
        std::printf("transcription is not available here: %s\n", qPrintable(*missing));
        return 0;
    }
    const QString fixtures = QStringLiteral(SK_FIXTURES_DIR);
    if (!QFileInfo::exists(fixtures + "/" + name + ".truth.json")) {
        std::printf("making the generated sessions in %s…\n", qPrintable(fixtures));
        if (QProcess::execute("python3", {QStringLiteral(SK_MAKE_SESSIONS), fixtures}) != 0) return 1;
    }
    const QString project = copySession(fixtures + "/" + name, tmp.filePath(name));
    EditorWindow* window = DocumentController::shared().open(project);
    if (!window) {
        std::fprintf(stderr, "could not open %s\n", qPrintable(project));
        return 1;
    }
    Editor* view = window->editor();
    if (!waitFor([&] { return view->opened() && idle(); }, 120)) {
        std::fprintf(stderr, "the session did not open\n");
        return 1;
    }
    // The voices are measured as the session opens, in a few seconds; the Transcribe button is
    // pressed after that, and each person's utterances then leave out where another speaks.
    // (The engine's reference line below has no voices: a run started before they are in.)
    if (!waitFor([&] { return view->show()->voices().has_value(); }, 600)) {
        std::fprintf(stderr, "the voices were not measured\n");
        return 1;
    }
    const std::vector<ShowTranscript::Track> tracks = view->show()->transcriptTracks();
    double sound = 0;
    for (const auto& t : tracks) sound += t.recording->duration;
    std::printf("session %s: %zu people, %.1f s of sound, %d cores\n", qPrintable(name), tracks.size(), sound,
                bench::cores());
    const double residentOpen = bench::residentMb();
    const auto memory = [&](const char* when) {
        const double mb = bench::residentMb();
        std::printf("memory: resident %s %.0f MB (%+.0f MB from the session opened, %.0f MB; goal within %.0f MB): %s\n",
                    when, mb, mb - residentOpen, residentOpen, kMemoryGoalMb, mb - residentOpen <= kMemoryGoalMb ? "met" : "missed");
    };

    if (memoryOnly) {
        // Three whole runs one after the other, as the button starts them, and nothing else.
        memory("before the first run");
        for (int k = 1; k <= 3; ++k) {
            waitFor([&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return idle() && !Workspace::of(view)->findChild<TranscribeRun*>();
            }, 60);
            Transcription::start(view);
            waitFor([&] { return !view->transcribing.has_value(); }, 3600);
            waitFor(idle, 60);
            memory(qPrintable(QStringLiteral("after run %1").arg(k)));
        }
        window->close();
        QCoreApplication::processEvents();
        return 0;
    }
    if (!cancelOnly) {
        // The reference: the engine alone, on this thread, over the same tracks.
        double engineCpu = cpuSeconds();
        const double engineWall = bench::seconds([&] { ShowTranscript::transcribe(tracks, nullptr, {}); });
        engineCpu = cpuSeconds() - engineCpu;

        // Plain pocketsphinx on the same tracks, read the same way: the goal is the run's
        // processor time within 1.1 times this.
        double plainCpu = cpuSeconds();
        const double plainWall = bench::seconds([&] {
            bench::PlainSphinx plain;
            std::vector<float> samples(Recognizer::sampleRate * 10);
            for (const auto& t : tracks) {
                RecordingSound sound(t.recording);
                std::vector<float> all;
                for (qsizetype n; (n = sound.read(samples.data(), qsizetype(samples.size()))) > 0;)
                    all.insert(all.end(), samples.begin(), samples.begin() + n);
                plain.words(all.data(), all.size());
            }
        });
        plainCpu = cpuSeconds() - plainCpu;

        // The whole run, started as the button starts it, until its step is stored. Its
        // processor time is the workers' alone: the loop waiting for the run here is not the run.
        memory("after the references, on this thread");
        double runCpu = workerCpuSeconds();
        const double runWall = bench::seconds([&] {
            Transcription::start(view);
            waitFor([&] { return !view->transcribing.has_value(); }, 3600);
        });
        runCpu = workerCpuSeconds() - runCpu;
        const bool stored = view->document()->value().json.value("words").toObject().size() > 0;

        std::printf("%-22s wall %7.2f s  cpu %7.2f s  real-time factor %.3f  per core %.3f  cores busy %.2f\n",
                    "engine (reference)", engineWall, engineCpu, engineWall / sound, engineCpu / sound, engineCpu / engineWall);
        std::printf("%-22s wall %7.2f s  cpu %7.2f s  real-time factor %.3f  per core %.3f  cores busy %.2f  %s\n",
                    "transcription run", runWall, runCpu, runWall / sound, runCpu / sound, runCpu / runWall,
                    stored ? "(words stored)" : "(NO WORDS STORED)");
        std::printf("%-22s wall %7.2f s  cpu %7.2f s  real-time factor %.3f  per core %.3f\n", "plain pocketsphinx",
                    plainWall, plainCpu, plainWall / sound, plainCpu / sound);
        std::printf("run against the engine: wall x %.2f, cpu x %.2f\n", runWall / engineWall, runCpu / engineCpu);
        std::printf("engine against plain pocketsphinx: cpu x %.2f (as a run started before the voices are in)\n",
                    engineCpu / plainCpu);
        std::printf("run against plain pocketsphinx: cpu x %.2f (goal at most 1.1): %s\n", runCpu / plainCpu,
                    runCpu <= 1.1 * plainCpu ? "met" : "missed");
        waitFor(idle, 60);
        memory("after the run");
    }

    // Cancel at moments through a run: the call's return and the worker's stop.
    double worstReturn = 0, worstStop = 0, worstSpent = 0;
    // Moments early in a run (the recogniser loading), and well into the first person's sound.
    for (double at : {0.05, 0.5, 1.5, 3.0, 6.0, 12.0, 24.0}) {
        // The last run has gone (its object goes on the next turn) and its worker has stopped.
        waitFor([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return idle() && !Workspace::of(view)->findChild<TranscribeRun*>();
        }, 60);
        Transcription::start(view);
        waitFor([] { return false; }, at);
        if (!view->transcribing) {
            QString why;
            for (auto* box : window->findChildren<QMessageBox*>()) {
                why += box->text() + QStringLiteral(" ") + box->informativeText();
                box->deleteLater();
            }
            std::printf("cancel at %.2f s: the run had already ended %s\n", at, qPrintable(why));
            continue;
        }
        QElapsedTimer t;
        t.start();
        const double cpuAtCancel = workerCpuSeconds();
        Transcription::cancel(view);
        const double returned = t.nsecsElapsed() / 1e9;
        const bool ended = !view->transcribing.has_value();
        waitFor(idle, 60);
        const double stopped = t.nsecsElapsed() / 1e9;
        const double spent = workerCpuSeconds() - cpuAtCancel;
        worstReturn = std::max(worstReturn, returned);
        worstStop = std::max(worstStop, stopped);
        worstSpent = std::max(worstSpent, spent);
        std::printf("cancel at %6.2f s: returned in %7.4f s (%.3f of %.1f s)%s, worker stopped after %7.4f s, "
                    "its processor time after Cancel %7.4f s (%.3f of %.1f s)\n",
                    at, returned, returned / kCancelGoal, kCancelGoal, ended ? ", run ended" : ", RUN STILL SHOWN",
                    stopped, spent, spent / kCancelGoal, kCancelGoal);
    }
    // The goals: Cancel returns at once (the run ends, the sheet goes, nothing is stored), and
    // the worker's processor use after it stays under half a second.
    std::printf("cancel worst: returned %.4f s (%.3f of the %.1f s goal): %s; worker's processor time after Cancel "
                "%.4f s (%.3f of %.1f s): %s; worker stopped after up to %.4f s\n",
                worstReturn, worstReturn / kCancelGoal, kCancelGoal, worstReturn < kCancelGoal ? "met" : "missed",
                worstSpent, worstSpent / kCancelGoal, kCancelGoal, worstSpent < kCancelGoal ? "met" : "missed", worstStop);
    memory("after the Cancels");
    window->close();
    QCoreApplication::processEvents();
    return 0;
}
