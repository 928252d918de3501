// The editor's side of the camera-effects sheet: which people it offers, where it starts, and
// how its changes reach the document (live edits closed as one "Camera effects" step).
#include "editor/EditorView.h"
#include "effects/FXJobs.h"
#include "playback/ShowPlayer.h"
#include "sheets/FXPlan.h"
#include "sheets/FXSheet.h"
#include "shell/Document.h"
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace sk {

namespace {
// A background picture: a file inside the project folder is used where it is; one elsewhere is
// copied into media/brand first. The path comes back relative to the project folder.
std::optional<QString> pickPicture(QWidget* parent, const std::optional<QString>& folder)
{
    if (!folder) return std::nullopt;
    const QString file = QFileDialog::getOpenFileName(parent, QStringLiteral("Choose a picture"), *folder,
                                                      QStringLiteral("Pictures (*.png *.jpg *.jpeg *.heic *.tiff *.gif *.webp)"));
    if (file.isEmpty()) return std::nullopt;
    const QDir root(*folder);
    QString rel = root.relativeFilePath(QFileInfo(file).canonicalFilePath());
    if (rel.startsWith(QLatin1String("..")) || QDir::isAbsolutePath(rel)) {
        root.mkpath(QStringLiteral("media/brand"));
        rel = QStringLiteral("media/brand/") + QFileInfo(file).fileName();
        if (!QFileInfo::exists(root.filePath(rel)) && !QFile::copy(file, root.filePath(rel))) return std::nullopt;
    }
    return rel;
}
} // namespace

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
    host.people = FXPlan::offered(doc_->value().people(), [this](const QString& id) { return show_->originals().contains(id); });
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
    host.pickPicture = [this] { return pickPicture(this, projectFolder()); };
    host.close = [this] {
        commit(QStringLiteral("Camera effects"));
        fxFor.reset();
        emit stateChanged();
    };
    auto* sheet = new FXSheet(window(), std::move(host), pid);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    emit stateChanged();
    sheet->open();
}

} // namespace sk
