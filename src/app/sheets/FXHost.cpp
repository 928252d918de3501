// The editor's side of the camera-effects sheet: which people it offers, where it starts, and
// how its changes reach the document (live edits closed as one "Camera effects" step).
#include "editor/Editor.h"
#include "effects/CameraFX.h"
#include "effects/FXJobs.h"
#include "playback/ShowPlayer.h"
#include "sheets/FXPlan.h"
#include "sheets/FXSheet.h"
#include "editor/BrandPicker.h"
#include "document/Document.h"

namespace sk {

void openEffectsSheet(Editor* ed, const QString& pid)
{
    Document* doc = ed->document();
    if (!doc || ed->fxFor) return;
    ed->fxFor = pid;
    ShowPlayer* show = ed->show();
    FXJobs* jobs = ed->fx();
    const auto track = [show](const QString& id) -> const ShowPlayer::Track* {
        for (const ShowPlayer::Track& t : show->tracks())
            if (t.id == id) return &t;
        return nullptr;
    };
    FXSheet::Host host;
    const auto offered = [doc, show] {
        return FXPlan::offered(doc->value().people(), [show](const QString& id) { return show->originals().contains(id); });
    };
    host.people = offered();
    host.modelStatus = [] { return CameraFX::status(); };
    host.recording = [show](const QString& id) { return show->originalFile(id); };
    host.startAt = [show, track](const QString& id) {
        const ShowPlayer::Track* t = track(id);
        return show->time() - (t ? t->offset : 0);
    };
    host.length = [track](const QString& id) {
        const ShowPlayer::Track* t = track(id);
        return t ? t->duration : 0.0;
    };
    host.folder = ed->projectFolder();
    host.settings = [ed](const QString& id) { return ed->edit().fx(id); };
    host.set = [ed](const QString& id, const CameraFX::Settings& s) {
        ed->live([&](Edit& e) { e.setFX(id, s); }, QStringLiteral("Camera effects"));
    };
    host.jobs = jobs;
    host.apply = [ed, jobs, doc, show](const ProjectDocument::Person& p) {
        ed->commit(QStringLiteral("Camera effects"));
        if (const auto folder = ed->projectFolder())
            jobs->render(p, ed->edit(), doc->value().people(), *folder, &show->fx());
    };
    // The same picker as the shot's background picture: pictures only, into media/brand.
    // A failure is reported over the sheet, which is in front.
    auto over = std::make_shared<QPointer<QWidget>>();
    host.pickPicture = [ed, over] {
        QWidget* parent = *over ? static_cast<QWidget*>(*over) : ed->window();
        return pickBrandFile(parent, ed->projectFolder(), ed->chooseFile, false);
    };
    host.close = [ed] {
        ed->commit(QStringLiteral("Camera effects"));
        ed->fxFor.reset();
        emit ed->stateChanged();
    };
    auto* sheet = new FXSheet(ed->window(), std::move(host), pid);
    *over = sheet;
    // The chips follow the project (a renamed person, a recording loaded) while the sheet shows.
    const auto follow = [sheet, offered] { sheet->setPeople(offered()); };
    QObject::connect(doc, &Document::changed, sheet, follow);
    QObject::connect(show, &ShowPlayer::tracksChanged, sheet, follow);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    emit ed->stateChanged();
    sheet->open();
}

} // namespace sk
