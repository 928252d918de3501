#include "document/Document.h"
#include "smart/SmartJobs.h"
#include "editor/Editor.h"
#include "util/Error.h"
#include "util/Failure.h"
#include "analysis/LanguageModel.h"
#include <QCoreApplication>
#include <QThreadPool>

namespace sk::smart {

QThreadPool* SmartJobs::pool()
{
    static QPointer<QThreadPool> p;
    if (!p) {
        // The Smart panel's jobs and model checks run here, never on the shared pool that
        // transcription, renders and Qt's own painting use: a model server that hangs can hold
        // up only its own jobs. Quitting ends every request under way, so the program exits.
        p = new QThreadPool(QCoreApplication::instance());
        p->setObjectName(QStringLiteral("smart jobs"));
        p->setMaxThreadCount(4);
        p->setExpiryTimeout(10000);
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, p, [] {
            LocalModelServer::abortAll();
        });
    }
    return p;
}

SmartJobs* SmartJobs::of(Editor* ed)
{
    if (auto* jobs = ed->findChild<SmartJobs*>(QString(), Qt::FindDirectChildrenOnly)) return jobs;
    return new SmartJobs(ed);
}

SmartJobs::SmartJobs(Editor* ed) : QObject(ed), ed_(ed) {}

SmartJobs::~SmartJobs()
{
    // The window is going: its job's request ends now rather than when the server answers.
    if (stop_) stop_->request_stop();
}

void SmartJobs::run(const QString& label, Work work)
{
    if (running_) cancel();
    const long gen = ++gen_;
    running_ = true;
    stop_ = std::make_shared<std::stop_source>();
    ed_->smart.busy = label;
    ed_->smart.progress = 0;
    ed_->smart.error.reset();
    emit ed_->stateChanged();

    QPointer<SmartJobs> self(this);
    auto stop = stop_;
    // Every report goes to the GUI thread and counts only while this job is the current one.
    auto post = [self, gen](std::function<void(SmartJobs&)> f) {
        QMetaObject::invokeMethod(self.data(), [self, gen, f] {
            if (self && self->gen_ == gen && self->running_) f(*self);
        }, Qt::QueuedConnection);
    };
    pool()->start([work = std::move(work), stop, post] {
        JobContext job;
        job.stop = stop->get_token();
        job.progress = [post](double x) {
            post([x](SmartJobs& j) {
                j.ed_->smart.progress = std::clamp(x, 0.0, 1.0);
                emit j.ed_->stateChanged();
            });
        };
        job.label = [post](const QString& text) {
            post([text](SmartJobs& j) {
                j.ed_->smart.busy = text;
                emit j.ed_->stateChanged();
            });
        };
        try {
            Apply apply = work(job);
            if (stop->stop_requested()) return;
            post([apply](SmartJobs& j) {
                const long g = j.gen_;
                QPointer<SmartJobs> me(&j);
                const Finish finish = [me, g] { return me && me->end(g); };
                if (apply) apply(finish);
                else finish();
            });
        } catch (const Error& e) {
            if (e.code() == Error::Code::Cancelled || stop->stop_requested()) return;
            const QString text = e.message();
            post([text](SmartJobs& j) { j.fail(j.gen_, text); });
        } catch (...) {
            if (stop->stop_requested()) return;
            const QString text = currentErrorText();
            post([text](SmartJobs& j) { j.fail(j.gen_, text); });
        }
    });
}

void SmartJobs::cancel()
{
    if (!running_) return;
    if (stop_) stop_->request_stop();
    ++gen_;
    running_ = false;
    ed_->smart.busy.reset();
    emit ed_->stateChanged();
}

bool SmartJobs::end(long gen)
{
    if (gen != gen_ || !running_) return false;
    running_ = false;
    ed_->smart.busy.reset();
    emit ed_->stateChanged();
    return true;
}

void SmartJobs::fail(long gen, const QString& text)
{
    if (gen != gen_ || !running_) return;
    ed_->smart.error = QStringLiteral("Couldn't finish: ") + text;
    end(gen);
}

} // namespace sk::smart
