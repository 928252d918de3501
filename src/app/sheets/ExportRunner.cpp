/*
 * Takes one export from the save dialog to its result: start() asks for a target, begin() fills
 * the request and resets the editor's export state, afterEffects() and afterVoices() add what
 * those steps produced, and a worker thread renders. The worker gets its own copy of the request
 * and reports back through calls queued to the main thread, so it never touches the runner or the
 * editor itself. `serial_` marks the run a report belongs to, and reports carrying an older number
 * are dropped. A run that began ends in finish(), unless the runner or the editor is destroyed
 * first.
 */
#include "sheets/ExportRunner.h"
#include "analysis/Voice.h"
#include "editor/Editor.h"
#include "effects/FXJobs.h"
#include "kit/Settings.h"
#include "playback/Reel.h"
#include "playback/ShowPlayer.h"
#include "render/Books.h"
#include "document/Desktop.h"
#include "sheets/ExportPlan.h"
#include "document/Alerts.h"
#include "document/Document.h"
#include "util/Leftovers.h"
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonObject>

namespace sk {

namespace {

// The save dialog: it proposes the name and folder, and refuses a target the export reads
// before it closes, saying why.
class TargetDialog : public QFileDialog {
public:
    TargetDialog(QWidget* parent, Exporter::Format format, std::function<QStringList()> inputs)
        : QFileDialog(parent, QStringLiteral("Export the episode")), format_(format), inputs_(std::move(inputs))
    {
        setObjectName(QStringLiteral("exportDialog"));
        setAcceptMode(QFileDialog::AcceptSave);
        setFileMode(QFileDialog::AnyFile);
        // accept() must be able to keep the dialog open after a refusal, which needs Qt's own
        // dialog. This subclass has no Q_OBJECT, so Qt wouldn't leave out the native one by
        // itself.
        setOption(QFileDialog::DontUseNativeDialog);
        setNameFilter(ExportPlan::dialogFilter(format));
        setDefaultSuffix(ExportPlan::extension(format));
        setWindowModality(Qt::WindowModal);
        // The dialog deletes itself on closing. The runner's `dialog_` is a QPointer and turns
        // null then, which lets start() open another.
        setAttribute(Qt::WA_DeleteOnClose);
    }
    QString target() const { return ExportPlan::withExtension(selectedFiles().value(0), format_); }

    void accept() override
    {
        // The name as typed and as it will be written: the project file is refused either way.
        const QStringList in = inputs_ ? inputs_() : QStringList();
        // Both names matter: typing "Talk.skeinly" for a video gives the target
        // "Talk.skeinly.mp4", which differs from the project file, so checking the target alone
        // would let the typed name pass. The inputs are fetched at each attempt, as they may have
        // changed while the dialog was open.
        auto why = ExportPlan::refusal(selectedFiles().value(0), in);
        if (!why) why = ExportPlan::refusal(target(), in);
        if (why) {
            alert(this, *why);
            return;
        }
        QFileDialog::accept();
    }

private:
    Exporter::Format format_;
    std::function<QStringList()> inputs_;
};

// Tells whether the export has to wait for the voice analysis: one person whose settings have `xt`
// on is enough, and so is any music in the edit. A person without an entry under "audio" is read
// as an empty object, which leaves the defaults.
bool needsSpeakers(const Edit& edit, const QList<ProjectDocument::Person>& people)
{
    const QJsonObject audio = edit.doc.value(QStringLiteral("audio")).toObject();
    for (const ProjectDocument::Person& p : people)
        if (Voice::Settings(audio.value(p.id).toObject()).xt) return true;
    return !edit.music().isEmpty();
}

} // namespace

ExportRunner::ExportRunner(Editor* view) : QObject(view), view_(view) {}

// The stop request comes before the join so that the worker can end early; the join still blocks
// until it returns. Destroying a std::thread that is still joinable would end the program.
ExportRunner::~ExportRunner()
{
    if (stop_) stop_->request_stop();
    if (worker_.joinable()) worker_.join();
}

// The editor's `exporting` is the only flag for a running export. It is an optional, so a progress
// of 0 counts as active.
bool ExportRunner::active() const { return view_ && view_->exporting.has_value(); }

QStringList ExportRunner::inputs() const
{
    QStringList out;
    if (!view_) return out;
    if (Document* doc = view_->document()) out << doc->path();
    for (const RecordedSource& s : view_->show()->exportSources()) {
        // Built only to ask for the files behind the asset, the same way the run's own sources are
        // made.
        const Exporter::Source src(s.id, {}, s.offset, s.duration, 1, s.asset);
        out << src.files();
    }
    // The recordings as loaded too: a render may stand in for one in the player.
    for (const RecordingPtr& r : view_->show()->originals())
        if (r)
            for (const Recording::Part& p : r->parts) out << p.path;
    if (const auto folder = view_->projectFolder())
        for (const Music& m : view_->edit().music())
            if (m.path) out << QDir(*folder).filePath(*m.path);
    out.removeAll(QString());
    out.removeDuplicates();
    return out;
}

void ExportRunner::start()
{
    if (!view_ || active() || dialog_) return;
    const Exporter::Format format = Exporter::storedFormat(Settings::shared().exportFormat());
    const ExportPlan::Scope scope = ExportPlan::scopeOf(view_->exportScope, view_->canCut());
    Document* doc = view_->document();
    const QString title = doc ? doc->value().title() : QString();
    auto* dlg = new TargetDialog(view_->window(), format, [this] { return inputs(); });
    if (const auto folder = ExportPlan::exportsFolder(doc ? doc->path() : QString())) {
        QDir().mkpath(*folder); // a folder that cannot be made leaves the dialog where it opens
        dlg->setDirectory(*folder);
    }
    dlg->selectFile(ExportPlan::proposedName(title, scope, format));
    dialog_ = dlg;
    // The target is read from the dialog inside the handler, while the dialog still exists. With
    // `this` as context, the connection goes away with the runner.
    connect(dlg, &QDialog::accepted, this, [this, dlg] { begin(dlg->target()); });
    dlg->open();
}

void ExportRunner::begin(const QString& target)
{
    if (!view_ || active() || target.isEmpty()) return;
    // Checked again because begin() is public and can be called without the dialog.
    if (const auto why = ExportPlan::refusal(target, inputs())) {
        alert(view_->window(), *why);
        return;
    }
    // What an export of a program that was killed left in its folder goes first.
    leftovers::clear();
    Editor& v = *view_;
    Document* doc = v.document();
    v.show()->pause();
    v.reel()->pause();

    const Exporter::Format format = Exporter::storedFormat(Settings::shared().exportFormat());
    const ExportPlan::Scope scope = ExportPlan::scopeOf(v.exportScope, v.canCut());
    Exporter::RunRequest rq;
    rq.edit = ExportPlan::runEdit(v.edit(), scope);
    // Both marks are dereferenced unchecked. This relies on scopeOf() giving Range only when
    // canCut() is true, so canCut() must keep meaning that both marks are set.
    if (scope == ExportPlan::Scope::Range) rq.range = Exporter::Range{*v.inMark, *v.outMark};
    rq.format = format;
    rq.target = target;
    rq.projectFile = doc ? doc->path() : QString();
    rq.srt = Settings::shared().exportSRT();
    rq.chapters = Settings::shared().exportChapters();
    rq.thumbnail = Settings::shared().exportThumb();
    rq.options.folder = v.projectFolder();
    rq.options.assets = Titles::resourceFolder();
    const QJsonValue captions = rq.edit.doc.value(QStringLiteral("captions"));
    // Captions are never requested for audio, and a missing "on" counts as off.
    rq.options.captions = format != Exporter::Format::Audio && captions.isObject()
        && captions.toObject().value(QStringLiteral("on")).toBool(false);
    if (doc) rq.options.words = doc->value().json.value(QStringLiteral("words")).toObject();
    request_ = std::move(rq);

    // The earlier result has to be saved before the lines below clear it; finish() gives it back
    // if this run fails or is cancelled.
    before_.reset();
    if (v.exported) before_ = Shown{*v.exported, v.exportFiles, resultSeen_};
    v.exporting = 0;
    v.exported.reset();
    v.exportFiles.clear();
    resultSeen_ = false;
    // Callbacks of this run capture the new number. finish() raises it again: the first run works
    // under 1 and leaves 2 behind, so a progress report still queued with 1 is ignored.
    ++serial_;
    stop_ = std::make_shared<std::stop_source>();
    // Held until finish() resets it, so it also covers the effects and voice phases, before the
    // worker exists.
    awake_ = std::make_unique<KeepAwake>(QStringLiteral("Exporting video"));
    keptAwake_ = awake_->granted();
    emit changed();
    emit v.stateChanged();

    // Camera effects first, where a person has them and their render is missing.
    const QList<ProjectDocument::Person> people = doc ? doc->value().people() : QList<ProjectDocument::Person>{};
    const bool effects = v.projectFolder() && std::any_of(people.begin(), people.end(), [&](const auto& p) {
        return CameraFX::hasEffects(request_->edit.fx(p.id));
    });
    if (!effects) {
        afterEffects();
        return;
    }
    setPhase(QStringLiteral("Applying camera effects"));
    const int serial = serial_;
    QPointer<ExportRunner> self(this);
    // The effects fill the first tenth of the progress: half done shows as 5 %. The QPointer and
    // the serial are checked in both callbacks because the runner may be gone, or the run over,
    // when they are called.
    v.fx()->ensureAll(v.edit(), people, *v.projectFolder(), &v.show()->fx(),
                      [self, serial](double p) { if (self && self->serial_ == serial) self->setProgress(p * 0.1); },
                      [self, serial](std::optional<Error> e) {
                          if (!self || self->serial_ != serial || !self->active()) return;
                          if (e) self->finish(e);
                          else self->afterEffects();
                      });
}

// Reached straight from begin() when there are no effects to render, otherwise from the callback
// of ensureAll(). A cancel may have come in between, so the stop request is checked before going
// on.
void ExportRunner::afterEffects()
{
    if (!view_ || !active()) return;
    if (stop_->stop_requested()) return finish(Error::cancelled());
    // The sources as the player plays them now, camera-effect renders included.
    request_->sources.clear();
    for (const RecordedSource& s : view_->show()->exportSources())
        request_->sources.emplace_back(s.id, QString(), s.offset, s.duration, 1, s.asset);
    Document* doc = view_->document();
    if (doc && needsSpeakers(request_->edit, doc->value().people()) && !view_->show()->voices()) {
        waitingForVoices_ = true;
        const int serial = serial_;
        // The connection is dropped after its first signal. If the run is cancelled while waiting,
        // the connection stays until the next signal, and the serial check then keeps it from
        // starting a render for a later run.
        connect(view_->show(), &ShowPlayer::voicesChanged, this, [this, serial] {
            if (serial_ != serial || !waitingForVoices_) return;
            waitingForVoices_ = false;
            afterVoices();
        }, Qt::SingleShotConnection);
        // An analysis already under way is left to finish, since its signal serves this run too.
        if (!view_->show()->listening()) view_->show()->analyzeVoices();
        return;
    }
    afterVoices();
}

void ExportRunner::afterVoices()
{
    if (!view_ || !active()) return;
    if (stop_->stop_requested()) return finish(Error::cancelled());
    request_->voices = view_->show()->voices();
    // A finished worker stays joinable, and assigning a new thread over it would end the program.
    // The earlier worker posts its finish() as its last step, so the wait here is short.
    if (worker_.joinable()) worker_.join();
    const int serial = serial_;
    QPointer<ExportRunner> self(this);
    // Queued on qApp rather than on the runner, which may be destroyed while the worker is still
    // posting. The QPointer is tested only in the queued call, on the main thread, where the
    // runner is also destroyed.
    const auto post = [self, serial](std::function<void(ExportRunner&)> fn) {
        QMetaObject::invokeMethod(qApp, [self, serial, fn = std::move(fn)] {
            if (self && self->serial_ == serial && self->active()) fn(*self);
        }, Qt::QueuedConnection);
    };
    // The request is copied, because finish() resets `request_`. Exceptions become an Error here,
    // as one that leaves a thread's function ends the program.
    worker_ = std::thread([rq = *request_, stop = stop_->get_token(), post] {
        std::optional<Error> error;
        Exporter::RunResult result;
        try {
            result = Exporter::run(rq, [&](double p) { post([p](ExportRunner& r) { r.setProgress(p); }); },
                                   [&](const QString& ph) { post([ph](ExportRunner& r) { r.setPhase(ph); }); }, stop);
        } catch (const Error& e) {
            error = e;
        } catch (const std::exception& e) {
            error = Error(Error::Code::Unknown, QString::fromUtf8(e.what()));
        }
        post([error, result](ExportRunner& r) { r.finish(error, result); });
    });
}

// In the effects and rendering phases this only asks for a stop, and the run stays active until
// their callback or the worker reports back. While waiting for voices nothing is looking at the
// stop request, so the run is finished here directly.
void ExportRunner::cancel()
{
    if (!active() || !stop_) return;
    stop_->request_stop();
    if (view_) view_->fx()->cancelEnsure();
    if (waitingForVoices_) {
        waitingForVoices_ = false;
        finish(Error::cancelled());
    }
}

// Ends the run on the main thread, whichever phase it was in. `exporting` is cleared and the
// signals are sent before an alert appears, so the windows already show the run as over. A cancel
// arrives as an Error with its own code and raises no alert.
void ExportRunner::finish(const std::optional<Error>& error, const Exporter::RunResult& result)
{
    if (!view_ || !active()) return;
    Editor& v = *view_;
    ++serial_; // late reports of this run change nothing
    waitingForVoices_ = false;
    v.exporting.reset();
    const bool cancelled = error && error->code() == Error::Code::Cancelled;
    if (!error) {
        v.exported = result.file;
        v.exportFiles = result.sideFiles;
        resultSeen_ = v.stage == Stage::Preview; // the panel shows it there
        QApplication::alert(v.window());
    } else if (before_ && QFileInfo::exists(before_->file)) {
        // Nothing new was written: the earlier export is still the last one, and its files
        // that are still there show again.
        v.exported = before_->file;
        // begin() emptied the list, so appending rebuilds it. If the earlier "Talk.mp4" is still
        // there but its "Talk.srt" was deleted, only the movie shows again. If the movie itself is
        // gone, no result is shown.
        for (const QString& f : before_->sideFiles)
            if (QFileInfo::exists(f)) v.exportFiles << f;
        resultSeen_ = before_->seen;
    }
    before_.reset();
    awake_.reset();
    keptAwake_ = false;
    request_.reset();
    emit changed();
    emit v.stateChanged();
    if (error && !cancelled) alert(v.window(), *error);
    // A finished export over damaged recordings says where they could not be read.
    if (!error && !result.unread.isEmpty())
        alert(v.window(),
              QStringLiteral("“%1” was exported, but parts of the recordings couldn’t be read. They play as "
                             "silence or as the last picture that could be read:")
                  .arg(QFileInfo(result.file).fileName()),
              result.unread.join(QLatin1Char('\n')));
}

void ExportRunner::setProgress(double p)
{
    // Without this guard a late call would give `exporting` a value again, and active() would
    // report a run that is over.
    if (!view_ || !active()) return;
    view_->exporting = std::clamp(p, 0.0, 1.0);
    emit changed();
}

// Leaves the progress value as it is; only the phase text changes.
void ExportRunner::setPhase(const QString& phase)
{
    if (!view_ || !active()) return;
    view_->exportPhase = phase;
    emit changed();
}

} // namespace sk
