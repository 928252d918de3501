// A transcription on a machine with one free processor: Qt's global pool then has one thread,
// and the raster painter hands its large fills to that pool and waits for them. The run keeps
// off that pool, so the window still paints while it runs and Cancel still answers.
#include "editor_support.h"
#include "panels/Transcription.h"
#include <QPushButton>
#include <QTest>
#include <QThreadPool>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

using namespace sk;

namespace {

// Qt's global pool cut to one thread for the test, as on a machine with one free processor.
struct OneThreadPool {
    int kept = QThreadPool::globalInstance()->maxThreadCount();
    OneThreadPool() { QThreadPool::globalInstance()->setMaxThreadCount(1); }
    ~OneThreadPool() { QThreadPool::globalInstance()->setMaxThreadCount(kept); }
};

// Ends the test program with a message when the interface thread is stuck in one call for a
// minute (a painter waiting for a pool the recogniser holds): a failure, not a hang.
class Watchdog {
public:
    explicit Watchdog(const char* what) : thread_([this, what] {
        std::unique_lock lock(m_);
        if (!cv_.wait_for(lock, std::chrono::seconds(60), [this] { return done_; })) {
            std::fprintf(stderr, "FAILED: %s\n", what);
            std::fflush(stderr);
            std::_Exit(1);
        }
    }) {}
    ~Watchdog()
    {
        {
            std::lock_guard lock(m_);
            done_ = true;
        }
        cv_.notify_one();
        thread_.join();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread thread_;
};

struct TranscriptionPool : test::EditorTest {};

} // namespace

TEST_F(TranscriptionPool, TheWindowPaintsAndCancelAnswersWhileATranscriptionRuns)
{
    if (Transcription::unavailable()) GTEST_SKIP() << "no speech model here";
    const OneThreadPool one;
    open(QStringLiteral("panel"));
    window->resize(1500, 950);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const Watchdog watchdog("the window stopped painting for a minute while a transcription ran");
    Transcription::start(view);
    ASSERT_TRUE(view->transcribing.has_value());
    // The recogniser is under way once it reports its first progress.
    const auto started = [&] {
        if (!view->transcribing) return false;
        for (double f : *view->transcribing)
            if (f > 0) return true;
        return false;
    };
    ASSERT_TRUE(QTest::qWaitFor(started, test::patient(20000)));

    // The whole window paints, its large fills split over the global pool, while the run goes on:
    // a painter left waiting for the pool would return only once the recogniser had finished.
    const QImage picture = window->grab().toImage();
    EXPECT_FALSE(picture.isNull());
    QTest::qWait(50);
    ASSERT_TRUE(view->transcribing.has_value()) << "the window painted only after the transcription had ended";

    auto* cancel = window->findChild<QPushButton*>(QStringLiteral("transcribeCancel"));
    ASSERT_NE(cancel, nullptr);
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_FALSE(view->transcribing.has_value());
}
