#pragma once
#include "effects/CameraFX.h"
#include "project/Edit.h"
#include "project/ProjectDocument.h"
#include "util/Error.h"
#include <QMap>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace sk {

// What the render jobs need of the window's show player.
class FXPlayer {
public:
    virtual ~FXPlayer() = default;
    // The person's recording as loaded (never a render): the file a render reads. None when the
    // person's recording is not loaded.
    virtual std::optional<QString> original(const QString& pid) const = 0;
    // Plays the person's render joined with the recording's sound, or the recording again (none).
    virtual void useFX(const QString& pid, const std::optional<CameraFX::Combined>& fx) = 0;
};

// The camera-effect renders of one editor window: one background job per person with published
// progress and failure texts, the choice of what the player shows for each person (the render of
// the current settings when it exists, else the recording), the pre-export pass that renders
// what is missing, and the clean-up of renders that no longer match. Lives on the GUI thread; the
// frame work runs on worker threads. The player must outlive the object (both belong to the
// window).
class FXJobs : public QObject {
    Q_OBJECT
public:
    using Person = ProjectDocument::Person;

    explicit FXJobs(QObject* parent = nullptr);
    // Stops every job and waits for their threads (they stop at their next frame).
    ~FXJobs() override;

    // Per person id: the fraction of the running job; the key exists exactly while a job runs.
    const QMap<QString, double>& progress() const { return progress_; }
    // Per person id: the error text of the last failed render; cleared when a new one starts.
    const QMap<QString, QString>& failed() const { return failed_; }
    // The render the player shows for a person, if any.
    std::optional<QString> using_(const QString& pid) const;
    bool running(const QString& pid) const;

    // Starts (or restarts) the render of the person's current settings. Nothing without a
    // project folder or when the person's recording is not loaded.
    void render(const Person& person, const Edit& edit, const QList<Person>& people, const QString& folder,
                FXPlayer* show);
    // Stops the person's job: its progress entry goes at once, no failure text is set.
    void cancel(const QString& pid);
    // Makes the player show, for every person, the render of the current settings when one
    // exists and the settings have effects, else the recording. Cheap when nothing changed.
    // Also remembers the edit as the current one, which finishing jobs decide on.
    void sync(const Edit& edit, const QList<Person>& people, const QString& folder, FXPlayer* show);

    // Before an export: renders, one person after the other, every person with effects whose
    // render is missing and whose recording is loaded, then syncs. `progress` gets the overall
    // fraction, `done` none on success or the first error (Cancelled after cancelEnsure()); both
    // are called on the GUI thread. Without a folder `done` is called at once.
    void ensureAll(const Edit& edit, const QList<Person>& people, const QString& folder, FXPlayer* show,
                   std::function<void(double)> progress, std::function<void(std::optional<Error>)> done);
    void cancelEnsure();

    // Deletes the person's files in folder/media/fx ("<pid>-…") whose names are not in `keep`.
    static void removeOld(const QString& folder, const QString& pid, const QStringList& keep);

signals:
    // progress() or failed() changed, or the player was switched.
    void changed();
    // A person's job ended (done, failed or stopped).
    void jobEnded(const QString& pid);
    // A pre-export pass ended.
    void ensureEnded();

private:
    struct Job;
    struct Pass;
    struct Current {
        Edit edit;
        QList<Person> people;
        QString folder;
        FXPlayer* show = nullptr;
    };

    void jobFinished(const std::shared_ptr<Job>& job, std::optional<Error> error);
    void reap(const std::shared_ptr<Job>& job);
    QStringList keepFor(const QString& pid, const QString& also) const;
    void remember(const Edit& edit, const QList<Person>& people, const QString& folder, FXPlayer* show);

    QMap<QString, double> progress_;
    QMap<QString, QString> failed_;
    QMap<QString, std::shared_ptr<Job>> tasks_;
    QMap<QString, QString> using_map_;
    std::vector<std::shared_ptr<Job>> all_;   // every job whose thread has not been joined
    std::shared_ptr<Pass> pass_;
    std::optional<Current> current_;
    int serial_ = 0;
};

} // namespace sk
