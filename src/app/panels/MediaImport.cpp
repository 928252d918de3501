#include "panels/MediaImport.h"
#include "document/Document.h"
#include "editor/Editor.h"
#include "panels/MediaLogic.h"
#include "playback/ShowPlayer.h"
#include "media/Probe.h"
#include "document/Alerts.h"
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>
#include <atomic>
#include <memory>
#include <thread>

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

void run(Editor* ed, bool video)
{
    if (!ed) return;
    const std::optional<QString> session = ed->projectFolder();
    if (!session) return;
    const QString chosen = chooser() ? chooser()(ed->window(), video) : QString();
    if (chosen.isEmpty()) return;
    // Placed where the playhead was when the file was chosen.
    const double at = ed->show()->time();

    // The copy runs on a worker, so a long clip never stops the window: a progress sheet with
    // Cancel comes up when it takes a moment.
    struct Job {
        std::atomic<bool> stop = false;
        std::atomic<qint64> done = 0, total = 0;
    };
    auto job = std::make_shared<Job>();
    auto* progress = new QProgressDialog(QObject::tr("Copying “%1” into the session folder…").arg(QFileInfo(chosen).fileName()),
                                         QObject::tr("Cancel"), 0, 1000, ed->window());
    progress->setObjectName(QStringLiteral("importProgress"));
    progress->setWindowTitle(video ? QObject::tr("Add a video clip") : QObject::tr("Add an image"));
    progress->setWindowModality(Qt::WindowModal);
    progress->setAutoReset(false);
    progress->setAutoClose(false);
    progress->setMinimumDuration(400);
    progress->setValue(0);
    QObject::connect(progress, &QProgressDialog::canceled, progress, [job] { job->stop = true; });
    // A window that goes while its import runs stops the copy, which then leaves nothing.
    QObject::connect(progress, &QObject::destroyed, [job] { job->stop = true; });
    auto* tick = new QTimer(progress);
    QObject::connect(tick, &QTimer::timeout, progress, [progress, job] {
        const qint64 total = job->total;
        if (total > 0 && !job->stop) progress->setValue(int(job->done * 1000 / total));
    });
    tick->start(100);

    const QPointer<Editor> view(ed);
    const QPointer<QProgressDialog> sheet(progress);
    std::thread([job, view, sheet, session = *session, video, chosen, at] {
        MediaLogic::Placed placed;
        MediaLogic::Measured m;
        try {
            MediaLogic::CopyWatch watch;
            watch.stop = &job->stop;
            watch.progress = [job](qint64 done, qint64 total) {
                job->done = done;
                job->total = total;
            };
            placed = MediaLogic::place(session, video, chosen, watch);
            if (placed.path) m = MediaLogic::measure(QDir(session).filePath(*placed.path), video);
        } catch (const std::exception& e) {
            placed = {std::nullopt, {}, QStringLiteral("“%1” could not be imported: %2").arg(QFileInfo(chosen).fileName(), QString::fromLocal8Bit(e.what()))};
        } catch (...) {
            placed = {std::nullopt, {}, QStringLiteral("“%1” could not be imported.").arg(QFileInfo(chosen).fileName())};
        }
        QMetaObject::invokeMethod(qApp, [job, view, sheet, session, video, placed, m, at] {
            if (sheet) sheet->deleteLater();
            if (!view || job->stop) {
                // Cancelled as the copy ended, or the window is gone: nothing is added, and
                // nothing stays behind in the folder.
                if (placed.path) QFile::remove(QDir(session).filePath(*placed.path));
                return;
            }
            if (placed.cancelled) return;
            if (!placed.path) {
                alert(view->window(), placed.error);
                return;
            }
            if (!m.media) {
                // Not a picture or clip after all: the copy goes and nothing is added.
                QFile::remove(QDir(session).filePath(*placed.path));
                alert(view->window(), MediaLogic::notMedia(placed.name, video));
                return;
            }
            view->addOverlay(MediaLogic::importRow(*placed.path, placed.name, video, m, at));
        }, Qt::QueuedConnection);
    }).detach();
}

} // namespace sk::MediaImport
