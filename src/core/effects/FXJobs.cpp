/*
 * Runs camera-effect renders on background threads and switches the player to their results.
 * render() starts one person's job; its thread posts progress and its end back as queued calls,
 * and jobFinished() then joins the thread, deletes outdated files and calls sync(). ensureAll()
 * does the same for a whole list on a single thread. The maps are changed in those queued calls
 * and the public methods, not on the workers, which is why they need no lock. The last edit handed
 * in is kept in current_, and finishing work is judged against that.
 */
#include "effects/FXJobs.h"
#include "media/VideoWriter.h"
#include "util/Paths.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QUuid>
#include <atomic>
#include <thread>

namespace sk {

namespace {
// Renders live in "media/fx" of the session folder; a link there that leads out of the folder
// is never written through, and nothing is deleted through it.
bool cacheInside(const QString& folder)
{
    return resolveInside(folder, QStringLiteral("media/fx")).has_value();
}
void requireCacheInside(const QString& folder)
{
    // Called on the worker just before a render, so the throw ends up in the same catch as a
    // failed render and becomes its error.
    if (!cacheInside(folder))
        throw Error(Error::Code::WriteFailed,
                    QStringLiteral("Camera effects can’t be rendered: “media/fx” in the session folder leads outside it."));
}
} // namespace

namespace {
// Person ids name files: only plain ids are used ("p0"); anything else could reach outside.
bool plainId(const QString& pid)
{
    // The hyphen is left out on purpose: removeOld() matches on the id plus "-", so the files of
    // "p1" can't be confused with those of another id.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_]{1,32}$"));
    return re.match(pid).hasMatch();
}

QString fileName(const QString& path) { return QFileInfo(path).fileName(); }

// Must build the same name as CameraFX::render() does from the tag, or keepFor() would not protect
// the temporary file of a running job.
QString tempName(const QString& target, const QString& tag)
{
    return fileName(media::tempBeside(target, tag + QStringLiteral(".part")));
}
} // namespace

// Shared by tasks_ (the person's current job), all_ (until its thread is joined) and the worker
// itself. A replaced job drops out of tasks_ but stays in all_.
struct FXJobs::Job {
    int serial = 0;
    QString pid;
    QString target;
    QString tag;   // the job's own temporary name: two renders never share one
    std::atomic<bool> cancel{false};
    std::thread thread;
};

struct FXJobs::Pass {
    std::atomic<bool> cancel{false};
    std::thread thread;
};

FXJobs::FXJobs(QObject* parent) : QObject(parent) {}

FXJobs::~FXJobs()
{
    // All flags are set before the first join, so the renders wind down side by side instead of
    // one after another. The joins can't be skipped: destroying a joinable std::thread ends the
    // process.
    for (auto& j : all_) j->cancel = true;
    if (pass_) pass_->cancel = true;
    for (auto& j : all_)
        if (j->thread.joinable()) j->thread.join();
    if (pass_ && pass_->thread.joinable()) pass_->thread.join();
}

std::optional<QString> FXJobs::using_(const QString& pid) const
{
    const auto it = using_map_.constFind(pid);
    if (it == using_map_.constEnd()) return std::nullopt;
    return *it;
}

bool FXJobs::running(const QString& pid) const { return tasks_.contains(pid); }

void FXJobs::remember(const Edit& edit, const QList<Person>& people, const QString& folder, FXPlayer* show)
{
    // The new value is copied in full before the old one is overwritten. That matters because
    // jobFinished() calls sync() with references into current_ itself.
    current_ = Current{edit, people, folder, show};
}

void FXJobs::render(const Person& person, const Edit& edit, const QList<Person>& people, const QString& folder,
                    FXPlayer* show)
{
    if (folder.isEmpty() || !show || !plainId(person.id)) return;
    const std::optional<QString> source = show->original(person.id);
    if (!source) return;
    remember(edit, people, folder, show);

    const CameraFX::Settings settings = edit.fx(person.id);
    const QString target = CameraFX::cacheURL(folder, person.id, person.file, settings);
    // Settings, picture and paths are settled here and captured by value, so the worker reads
    // neither the edit nor the player.
    const QImage pic = CameraFX::picture(settings, folder);

    // The old job is flagged but not joined, which would block the caller until its current frame
    // is done. Its own end call joins it later.
    if (auto old = tasks_.value(person.id)) old->cancel = true;
    auto job = std::make_shared<Job>();
    job->serial = ++serial_;
    job->pid = person.id;
    job->target = target;
    job->tag = QUuid::createUuid().toString(QUuid::Id128).left(12);
    tasks_.insert(person.id, job);
    all_.push_back(job);
    failed_.remove(person.id);
    progress_.insert(person.id, 0.0);
    emit changed();

    QPointer<FXJobs> self(this);
    const QString src = *source;
    // The worker doesn't touch job->thread. The join happens in a queued call on this object's
    // thread, which can't run before this assignment is complete.
    job->thread = std::thread([self, job, src, settings, pic, folder, this] {
        std::optional<Error> err;
        try {
            requireCacheInside(folder);
            CameraFX::render(src, job->target, settings, pic, [self, job, this](double f) {
                QMetaObject::invokeMethod(this, [self, job, f] {
                    // Late callbacks of a stopped or replaced job change nothing.
                    if (!self || self->tasks_.value(job->pid) != job || !self->progress_.contains(job->pid)) return;
                    self->progress_[job->pid] = f;
                    emit self->changed();
                }, Qt::QueuedConnection);
            }, &job->cancel, job->tag);
        } catch (const Error& e) {
            err = e;
        } catch (const std::exception& e) {
            err = Error(Error::Code::Unknown, QString::fromUtf8(e.what()));
        }
        // Posted after a stop or failure too, since this call is what joins the thread. Qt
        // delivers it after the progress calls posted earlier.
        QMetaObject::invokeMethod(this, [self, job, err] {
            if (self) self->jobFinished(job, err);
        }, Qt::QueuedConnection);
    });
}

void FXJobs::reap(const std::shared_ptr<Job>& job)
{
    // Posting the end call was the thread's last step, so this wait is short.
    if (job->thread.joinable()) job->thread.join();
    all_.erase(std::remove(all_.begin(), all_.end(), job), all_.end());
}

QStringList FXJobs::keepFor(const QString& pid, const QString& also) const
{
    QStringList keep{fileName(also)};
    if (current_) {
        // The render of the settings the edit holds now is never deleted, nor a running job's file.
        for (const Person& p : current_->people)
            if (p.id == pid)
                keep << CameraFX::cacheName(pid, p.file, current_->edit.fx(pid));
    }
    // Cancelled jobs add nothing, so their leftovers may be deleted.
    for (const auto& j : all_)
        if (j->pid == pid && !j->cancel) keep << fileName(j->target) << tempName(j->target, j->tag);
    return keep;
}

void FXJobs::jobFinished(const std::shared_ptr<Job>& job, std::optional<Error> error)
{
    // Comes first so that keepFor() no longer counts this job as running; its target is passed
    // separately.
    reap(job);
    // A cancelled or replaced job is not the one in tasks_, so it sets no failure text and leaves
    // the entries alone.
    const bool mine = tasks_.value(job->pid) == job;
    if (!error) {
        removeOld(current_ ? current_->folder : QString(), job->pid, keepFor(job->pid, job->target));
    } else if (error->code() != Error::Code::Cancelled && mine) {
        failed_.insert(job->pid, error->message());
    }
    // Only the job that owns the entries clears them; a newer job of the person keeps its own.
    if (mine) {
        tasks_.remove(job->pid);
        progress_.remove(job->pid);
    }
    emit changed();
    // Decide on the edit as it is now, not as it was when the job started.
    if (current_) sync(current_->edit, current_->people, current_->folder, current_->show);
    emit jobEnded(job->pid);
}

void FXJobs::cancel(const QString& pid)
{
    if (auto job = tasks_.value(pid)) job->cancel = true;
    // The sum makes both removals run; with || the progress entry would stay behind whenever a
    // task was found.
    const bool had = tasks_.remove(pid) + progress_.remove(pid) > 0;
    if (had) emit changed();
}

void FXJobs::sync(const Edit& edit, const QList<Person>& people, const QString& folder, FXPlayer* show)
{
    if (folder.isEmpty() || !show) return;
    remember(edit, people, folder, show);
    bool switched = false;
    for (const Person& p : people) {
        if (!plainId(p.id)) continue;
        const CameraFX::Settings s = edit.fx(p.id);
        const QString candidate = CameraFX::cacheURL(folder, p.id, p.file, s);
        std::optional<QString> wanted;
        if (CameraFX::hasEffects(s) && QFileInfo(candidate).isFile()) wanted = candidate;
        // Covers the unchanged case, including a person with no render who already plays the
        // recording.
        if (wanted == using_(p.id)) continue;
        if (wanted) {
            const std::optional<QString> original = show->original(p.id);
            if (!original) continue;
            const auto c = CameraFX::combined(*wanted, *original);
            // An unreadable render leaves player and map as they were, so the next sync() tries it
            // again.
            if (!c) continue;
            show->useFX(p.id, c);
            using_map_.insert(p.id, *wanted);
        } else {
            show->useFX(p.id, std::nullopt);
            using_map_.remove(p.id);
        }
        switched = true;
    }
    if (switched) emit changed();
}

void FXJobs::ensureAll(const Edit& edit, const QList<Person>& people, const QString& folder, FXPlayer* show,
                       std::function<void(double)> progress, std::function<void(std::optional<Error>)> done)
{
    if (folder.isEmpty() || !show) {
        if (done) done(std::nullopt);
        emit ensureEnded();
        return;
    }
    // A cancelled pass still counts until its end call has run.
    if (pass_) {
        if (done) done(Error(Error::Code::Unknown, QStringLiteral("Camera effects are already being rendered.")));
        return;
    }
    remember(edit, people, folder, show);

    struct Item {
        QString pid, source, target;
        CameraFX::Settings settings;
        QImage picture;
    };
    std::vector<std::optional<Item>> items;   // none: the recording is not loaded (still counted)
    for (const Person& p : people) {
        if (!plainId(p.id)) continue;
        const CameraFX::Settings s = edit.fx(p.id);
        const QString target = CameraFX::cacheURL(folder, p.id, p.file, s);
        if (!CameraFX::hasEffects(s) || QFileInfo(target).isFile()) continue;
        // Stops the person's own job, so that the pass takes over this render.
        cancel(p.id);
        const auto source = show->original(p.id);
        if (!source) items.push_back(std::nullopt);
        else items.push_back(Item{p.id, *source, target, s, CameraFX::picture(s, folder)});
    }

    auto pass = std::make_shared<Pass>();
    pass_ = pass;
    QPointer<FXJobs> self(this);
    pass->thread = std::thread([self, pass, items, folder, progress, done, this] {
        std::optional<Error> err;
        // Skipped recordings count too: with three items and the second not loaded, progress goes
        // from 1/3 straight to 2/3. With no items the loop doesn't run, nothing is divided by
        // zero, and done still comes through the queued call.
        const double n = double(items.size());
        const QString tag = QUuid::createUuid().toString(QUuid::Id128).left(12);
        // The first error ends the pass; cancelling arrives here as an error thrown by the render.
        for (size_t i = 0; i < items.size() && !err; ++i) {
            if (!items[i]) continue;
            const Item& it = *items[i];
            try {
                requireCacheInside(folder);
                CameraFX::render(it.source, it.target, it.settings, it.picture, [this, self, i, n, progress](double f) {
                    if (!progress) return;
                    QMetaObject::invokeMethod(this, [self, i, n, f, progress] {
                        if (self) progress((double(i) + f) / n);
                    }, Qt::QueuedConnection);
                }, &pass->cancel, tag);
                // Works from its arguments alone, so it can run on this thread.
                removeOld(folder, it.pid, {fileName(it.target)});
            } catch (const Error& e) {
                err = e;
            } catch (const std::exception& e) {
                err = Error(Error::Code::Unknown, QString::fromUtf8(e.what()));
            }
        }
        QMetaObject::invokeMethod(this, [self, pass, err, done] {
            if (!self) return;
            if (pass->thread.joinable()) pass->thread.join();
            // Cleared before done is called, so done may start another pass.
            if (self->pass_ == pass) self->pass_.reset();
            // After an error the player isn't switched here; renders finished earlier in the pass
            // wait for the next sync().
            if (!err && self->current_)
                self->sync(self->current_->edit, self->current_->people, self->current_->folder, self->current_->show);
            if (done) done(err);
            emit self->ensureEnded();
        }, Qt::QueuedConnection);
    });
}

void FXJobs::cancelEnsure()
{
    // Sets the flag and returns; done and ensureEnded() follow from the pass's own end call.
    if (pass_) pass_->cancel = true;
}

void FXJobs::removeOld(const QString& folder, const QString& pid, const QStringList& keep)
{
    if (folder.isEmpty() || !plainId(pid) || !cacheInside(folder)) return;
    const QDir dir(QDir(folder).filePath(QStringLiteral("media/fx")));
    if (!dir.exists()) return;
    // With the hyphen, "p1-" does not match a file starting with "p10-".
    const QString prefix = pid + QLatin1Char('-');
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (!name.startsWith(prefix) || keep.contains(name)) continue;
        QFile::remove(dir.filePath(name));
    }
}

} // namespace sk
