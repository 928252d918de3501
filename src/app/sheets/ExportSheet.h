#pragma once
// The small sheet an editor window shows while an export runs outside the Preview stage, and
// then for the finished file: the phase and progress with Cancel, then the file's name with
// "Show in Files" and "Done". It reads only the editor's export state and keeps none.
#include <QDialog>
#include <QPointer>

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace sk {

class Editor;
class ExportRunner;

class ExportSheet : public QDialog {
    Q_OBJECT
public:
    ExportSheet(Editor* view, ExportRunner* runner);
    // Shown while the stage is not Preview and a run is active or has finished and was not
    // shown yet.
    static bool wanted(const Editor& view);
    // Brings the sheet in line with the editor's state.
    void refresh();

    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* revealButton() const { return reveal_; }
    QPushButton* doneButton() const { return done_; }

public slots:
    void reject() override; // Esc: nothing while running, Done when finished

private:
    void dismiss();
    QPointer<Editor> view_;
    ExportRunner* runner_;
    QStackedWidget* pages_ = nullptr;
    QLabel* title_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QLabel* phase_ = nullptr;
    QLabel* note_ = nullptr;
    QLabel* icon_ = nullptr;
    QLabel* finished_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* reveal_ = nullptr;
    QPushButton* done_ = nullptr;
};

} // namespace sk
