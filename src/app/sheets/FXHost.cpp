// The editor's side of the camera-effects sheet: which people it offers, where it starts, and
// how its changes reach the document (live edits closed as one "Camera effects" step).
#include "editor/EditorView.h"
#include "effects/CameraFX.h"
#include "effects/FXJobs.h"
#include "playback/ShowPlayer.h"
#include "sheets/FXPlan.h"
#include "sheets/FXSheet.h"
#include "shell/BrandPicker.h"
#include "shell/Document.h"

namespace sk {

void EditorView::openEffects(const QString& pid)
{
    if (!doc_ || fxFor) return;
    fxFor = pid;
    const auto track = [this](const QString& id) -> const ShowPlayer::Track* {
        for (const ShowPlayer::Track& t : show_->tracks())
            if (t.id == id) return &t;
        return nullptr;
    };
    FXSheet::Host host;
    const auto offered = [this] {
        return FXPlan::offered(doc_->value().people(), [this](const QString& id) { return show_->originals().contains(id); });
    };
    host.people = offered();
    host.modelStatus = [] { return CameraFX::status(); };
    host.recording = [this](const QString& id) { return show_->originalFile(id); };
    host.startAt = [this, track](const QString& id) {
        const ShowPlayer::Track* t = track(id);
        return show_->time() - (t ? t->offset : 0);
    };
    host.length = [track](const QString& id) {
        const ShowPlayer::Track* t = track(id);
        return t ? t->duration : 0.0;
    };
    host.folder = projectFolder();
    host.settings = [this](const QString& id) { return edit().fx(id); };
    host.set = [this](const QString& id, const CameraFX::Settings& s) {
        live([&](Edit& e) { e.setFX(id, s); }, QStringLiteral("Camera effects"));
    };
    host.jobs = fx_;
    host.apply = [this](const ProjectDocument::Person& p) {
        commit(QStringLiteral("Camera effects"));
        if (const auto folder = projectFolder())
            fx_->render(p, edit(), doc_->value().people(), *folder, &show_->fx());
    };
    // The same picker as the shot's background picture: pictures only, into media/brand.
    // A failure is reported over the sheet, which is in front.
    auto over = std::make_shared<QPointer<QWidget>>();
    host.pickPicture = [this, over] {
        QWidget* parent = *over ? static_cast<QWidget*>(*over) : window();
        return pickBrandFile(parent, projectFolder(), chooseFile, false);
    };
    host.close = [this] {
        commit(QStringLiteral("Camera effects"));
        fxFor.reset();
        emit stateChanged();
    };
    auto* sheet = new FXSheet(window(), std::move(host), pid);
    *over = sheet;
    // The chips follow the project (a renamed person, a recording loaded) while the sheet shows.
    const auto follow = [sheet, offered] { sheet->setPeople(offered()); };
    connect(doc_.data(), &Document::changed, sheet, follow);
    connect(show_, &ShowPlayer::tracksChanged, sheet, follow);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    emit stateChanged();
    sheet->open();
}

} // namespace sk
