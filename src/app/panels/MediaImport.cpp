#include "panels/MediaImport.h"
#include "shell/Document.h"
#include "editor/EditorView.h"
#include "panels/MediaLogic.h"
#include "playback/ShowPlayer.h"
#include "shell/Alerts.h"
#include <QDir>
#include <QFileDialog>

namespace sk::MediaImport {

Chooser& chooser()
{
    static Chooser pick = [](QWidget* parent, bool video) {
        const QString filter = video ? QObject::tr("Movies (*.mov *.mp4 *.m4v *.mkv *.webm)")
                                     : QObject::tr("Pictures (*.png *.jpg *.jpeg *.heic *.tiff *.tif *.webp *.gif *.bmp)");
        return QFileDialog::getOpenFileName(parent, video ? QObject::tr("Add a video clip") : QObject::tr("Add an image"),
                                            QString(), filter);
    };
    return pick;
}

void run(EditorView* ed, bool video)
{
    if (!ed) return;
    const std::optional<QString> session = ed->projectFolder();
    if (!session) return;
    const QString chosen = chooser() ? chooser()(ed->window(), video) : QString();
    if (chosen.isEmpty()) return;
    const MediaLogic::Placed placed = MediaLogic::place(*session, video, chosen);
    if (!placed.path) {
        alert(ed->window(), placed.error);
        return;
    }
    const MediaLogic::Measured m = MediaLogic::measure(QDir(*session).filePath(*placed.path), video);
    ed->addOverlay(MediaLogic::importRow(*placed.path, placed.name, video, m, ed->show()->time()));
}

} // namespace sk::MediaImport
