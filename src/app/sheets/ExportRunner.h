#pragma once
// The editor's export run: the save dialog, then the phases — the camera effects rendered where
// they are missing, the voices cleaned, the programme rendered and the side files written —
// with their progress, Cancel, and the result, all kept in the editor's state (`exporting`,
// `exportPhase`, `exported`, `exportFiles`) for the sheet and the export panel to show.
#include "exporting/ExportRun.h"
#include "util/Error.h"
#include <QFileDialog>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <thread>


namespace sk {

class Editor;
class KeepAwake;

class ExportRunner : public QObject {
    Q_OBJECT
public:
    explicit ExportRunner(Editor* view);
    ~ExportRunner() override;

    // Asks where to save (a window-modal dialog proposing exports/<Title>.<ext>) and starts the
    // run when a usable target is chosen. Nothing while a run is active.
    void start();
    // Starts the run into `target` without asking (the dialog's accepted choice). Nothing while
    // a run is active; a target the export reads is refused with an alert.
    void begin(const QString& target);
    // Stops the active run at its next step; it ends without an alert and writes nothing.
    void cancel();
    bool active() const;
    // Whether the computer is kept awake for the active run.
    bool keptAwake() const { return awake_ != nullptr && keptAwake_; }
    // Whether the last finished export was shown to the user: the sheet put away, or the run
    // ended in the Preview stage, whose panel shows it. The result itself stays in the editor's
    // state until the next export starts.
    bool resultSeen() const { return resultSeen_; }
    void markResultSeen() { resultSeen_ = true; }
    // The dialog while it is open.
    QFileDialog* dialog() const { return dialog_; }
    // The files the export reads, which the dialog refuses as a target: the project file,
    // every recording and render, every music file.
    QStringList inputs() const;

signals:
    // The run's state changed (progress, phase, result).
    void changed();

private:
    void afterEffects();
    void afterVoices();
    void finish(const std::optional<Error>& error, const Exporter::RunResult& result = {});
    void setProgress(double p);
    void setPhase(const QString& phase);

    QPointer<Editor> view_;
    QPointer<QFileDialog> dialog_;
    std::unique_ptr<KeepAwake> awake_;
    bool keptAwake_ = false;
    bool resultSeen_ = false;
    std::optional<Exporter::RunRequest> request_;
    std::shared_ptr<std::stop_source> stop_;
    std::thread worker_;
    bool waitingForVoices_ = false;
    int serial_ = 0; // the run a late report belongs to
    // The result shown before the active run: a run that is cancelled or fails gives it back,
    // since its files are still there.
    struct Shown {
        QString file;
        QStringList sideFiles;
        bool seen = false;
    };
    std::optional<Shown> before_;
};

} // namespace sk
