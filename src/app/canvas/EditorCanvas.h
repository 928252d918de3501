#pragma once
#include <QWidget>

class QLabel;
class QProgressBar;

namespace sk {

class Preview;
struct PreviewInputs;

// The canvas area of a stage: the canvas itself, the centred loading message while no
// recording is loaded yet, the player's status message in a pill at the top, the speed badge
// in the top trailing corner and the tool dock floating under the picture.
class CanvasHost : public QWidget {
    Q_OBJECT
public:
    explicit CanvasHost(Preview* preview, QWidget* parent = nullptr);

    Preview* preview() const { return preview_; }
    // Hands the canvas its inputs and sets the overlays: the loading text (shown while there
    // is no track), the status pill (shown with tracks and a status) and the speed badge. The
    // busy bar moves under the text only while `busy` (the recordings are being lined up): a
    // canvas with nothing to load (no session folder, no recording found) stands still.
    void show(PreviewInputs inputs, const QString& status, const QString& badge, bool busy = true);

    QLabel* loading() const { return loading_; }
    QProgressBar* busy() const { return busy_; }
    QLabel* status() const { return status_; }
    QLabel* badge() const { return badge_; }
    // The tool dock laid over the canvas at the bottom centre, 14 above the bottom edge.
    void setDock(QWidget* dock);
    QWidget* dock() const { return dock_; }

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void place();
    Preview* preview_;
    QWidget* loadingBox_;
    QLabel* loading_;
    QProgressBar* busy_;
    QLabel* status_;
    QLabel* badge_;
    QWidget* dock_ = nullptr;
};

} // namespace sk
