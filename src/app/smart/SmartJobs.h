#pragma once
// The Smart panel's job runner: one job at a time on a worker thread, its label and progress in
// the window's `SmartState`, Cancel, and the result handed back to the GUI thread, where it
// becomes one named edit step (or view state). A job that fails leaves "Couldn't finish: …".
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>
#include <functional>
#include <memory>
#include <stop_token>

namespace sk {

class Editor;

namespace smart {

// What a job's worker may do while it runs. Safe to use from the worker thread.
struct JobContext {
    std::stop_token stop;
    std::function<void(double)> progress;          // 0…1, shown in the busy card
    std::function<void(const QString&)> label;     // replaces the busy card's title
};

// Runs on the GUI thread when the job ends well; `finish` ends the job (hides the busy card)
// and says whether the job was still the current one (false: cancelled or superseded, so the
// result is dropped). Most results call it at once; one that still waits calls it later.
using Finish = std::function<bool()>;
using Apply = std::function<void(const Finish& finish)>;
// Runs on a worker thread; returns what to do with the result, or throws sk::Error.
using Work = std::function<Apply(JobContext& job)>;

class SmartJobs : public QObject {
    Q_OBJECT
public:
    // The runner of an editor window (made the first time it is asked for).
    static SmartJobs* of(Editor* ed);

    // Starts a job: the busy card shows `label`, progress 0, the error line goes. A job still
    // running is cancelled first. Returns at once.
    void run(const QString& label, Work work);
    // Stops the running job: its result is dropped and the busy card goes.
    void cancel();
    bool running() const { return running_; }
    ~SmartJobs() override;

    // The threads the Smart panel's work runs on (its own, apart from the shared pool).
    static QThreadPool* pool();

private:
    explicit SmartJobs(Editor* ed);
    bool end(long gen);
    void fail(long gen, const QString& text);
    Editor* ed_;
    long gen_ = 0;
    bool running_ = false;
    std::shared_ptr<std::stop_source> stop_;
};

} // namespace smart
} // namespace sk
