/*
 * Finds out on a worker whether the model server answers, and keeps the result as a state that the
 * buttons read through blocked. A check sets the state to Checking, asks a server object built
 * from settings taken beforehand, and queues the answer back to the window's thread. A generation
 * number drops answers that belong to an earlier check. Jobs get a client of their own from make.
 */
#include "document/Document.h"
#include "smart/SmartModel.h"
#include "editor/Editor.h"
#include "kit/Settings.h"
#include "smart/SmartJobs.h"
#include <QCoreApplication>
#include <QPointer>
#include <QThread>

namespace sk::smart {

SmartModel* SmartModel::of(Editor* ed)
{
    if (auto* m = ed->findChild<SmartModel*>(QString(), Qt::FindDirectChildrenOnly)) return m;
    return new SmartModel(ed);
}

SmartModel::SmartModel(Editor* ed) : QObject(ed), ed_(ed) {}

LocalModelServer::Settings SmartModel::settings()
{
    // The environment's values go in first. A stored setting replaces one when its variable is
    // blank, so a variable that is set wins over the settings file.
    LocalModelServer::Settings s = LocalModelServer::fromEnvironment();
    // The address and the model are often set by hand in the settings file while the program
    // runs: looked at again here (on the interface thread; workers read what it took in).
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
        Settings::shared().refresh();
    const Settings& st = Settings::shared();
    if (qEnvironmentVariable("SKEINLY_LM_URL").trimmed().isEmpty())
        if (const auto url = Settings::asString(st.value(QStringLiteral("lmURL"))); url && !url->trimmed().isEmpty())
            s.url = url->trimmed();
    if (qEnvironmentVariable("SKEINLY_LM_MODEL").trimmed().isEmpty())
        if (const auto model = Settings::asString(st.value(QStringLiteral("lmModel"))); model)
            s.model = model->trimmed();
    return s;
}

std::unique_ptr<LanguageModel> SmartModel::make(std::stop_token stop)
{
    return std::make_unique<LocalModelServer>(settings(), std::move(stop));
}

void SmartModel::check()
{
    const long gen = ++gen_;
    state_ = State::Checking;
    reason_.clear();
    emit ed_->stateChanged();
    QPointer<SmartModel> self(this);
    // Taken before the worker starts, because settings() skips the refresh of the settings file on
    // a worker thread.
    const LocalModelServer::Settings s = settings();
    SmartJobs::pool()->start([self, gen, s] {
        LocalModelServer server(s);
        std::optional<LanguageModel::Unavailable> why;
        try {
            why = server.availability();
        } catch (...) {
            return;   // the program is quitting
        }
        QMetaObject::invokeMethod(self.data(), [self, gen, why] {
            // A second check raises gen_, so a slow answer to the first cannot overwrite the newer
            // state.
            if (!self || self->gen_ != gen) return;
            self->state_ = why ? State::Unavailable : State::Ready;
            self->reason_ = why ? LanguageModel::reasonText(*why) : QString();
            emit self->ed_->stateChanged();
        }, Qt::QueuedConnection);
    });
}

std::optional<QString> SmartModel::blocked(bool transcriptEmpty) const
{
    switch (state_) {
    case State::Unknown:
    case State::Checking: return QStringLiteral("Looking for the model server…");
    case State::Unavailable: return reason_;
    case State::Ready: break;
    }
    if (transcriptEmpty) return QStringLiteral("Transcribe first (Text tab).");
    return std::nullopt;
}

} // namespace sk::smart
