#include "panels/MediaImport.h"
#include "shell/Document.h"
#include "editor/EditorView.h"
#include "panels/MediaLogic.h"
#include "playback/ShowPlayer.h"
#include "media/Probe.h"
#include "shell/Alerts.h"
#include <QApplication>
#include <QDir>
#include <QFileDialog>

namespace sk::MediaImport {

Chooser& chooser()
{
    static Chooser pick = [](QWidget* parent, bool video) {
        const QString filter = video ? QObject::tr("Movies (%1)").arg(media::movieFilter())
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
    // Copying a long clip takes a moment; the pointer says so.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const MediaLogic::Placed placed = MediaLogic::place(*session, video, chosen);
    const MediaLogic::Measured m =
        placed.path ? MediaLogic::measure(QDir(*session).filePath(*placed.path), video) : MediaLogic::Measured{};
    QApplication::restoreOverrideCursor();
    if (!placed.path) {
        alert(ed->window(), placed.error);
        return;
    }
    ed->addOverlay(MediaLogic::importRow(*placed.path, placed.name, video, m, ed->show()->time()));
}

} // namespace sk::MediaImport
