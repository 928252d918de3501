#pragma once
#include "editor/Editor.h"
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QKeyEvent;
class QTimer;
class QWheelEvent;

namespace sk {

class CanvasHost;
class CaptionCache;
class EditStage;
class GlassRoom;
class KeyMonitor;
class Layer;
class Toast;
class WindowToolbar;
struct PreviewInputs;

// The workspace of one editor window: the toolbar, the page of the stage (Setup, Edit or
// Preview), the toast and the room's light, laid out over the editor's state. It is the one
// place that knows every view; the views know only the state (`Editor`). It also holds the
// window's keyboard map and hands the canvas its inputs.
class Workspace : public QWidget {
    Q_OBJECT
public:
    explicit Workspace(Editor* editor, QWidget* parent = nullptr);
    ~Workspace() override;

    Editor* editor() const { return ed_; }
    // The workspace that shows an editor, if one does.
    static Workspace* of(const Editor* editor);
    WindowToolbar* toolbar() const { return toolbar_; }
    // The Edit stage while it shows; none on the other stages.
    EditStage* editStage() const;
    QWidget* stagePage() const { return page_; }
    // Brings the toolbar and the stage page up to date; a changed stage is rebuilt in place.
    void refreshStage();
    // Gives the room's light the picture of the camera on screen (see Editor::ambientTrack).
    void updateAmbient();
    // What the window needs at least to show the whole workspace.
    QSize minimumSizeHint() const override;
    Toast* toastWidget() const { return toastView_; }
    GlassRoom* room() const { return room_; }
    KeyMonitor* keyMonitor() const { return keys_; }

    // ---- Keyboard and wheel ----
    // The one keyboard dispatcher of the window; true when the key was used.
    bool key(QKeyEvent* e);
    // The Preview stage's keys (the programme player and the marks); none: not a Preview key.
    std::optional<bool> previewKey(QKeyEvent* e, bool shift);
    // Alt (or Ctrl) with the wheel zooms the timeline on the Edit stage; true when used.
    bool scroll(QWheelEvent* e);

    // ---- The canvas ----
    // Everything the canvas shows at this moment, with the callbacks of its gestures.
    PreviewInputs player();
    // The caption line at the playhead: a key that changes exactly when the drawn caption
    // must, and the maker of its layer.
    std::optional<std::pair<QString, std::function<std::shared_ptr<Layer>()>>> captionNow();
    CanvasHost* canvas() const;
    // Hands the canvas fresh inputs (every clock tick, every change of the project or the view).
    void refreshCanvas();

protected:
    void resizeEvent(QResizeEvent*) override;
    bool event(QEvent* e) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    void build();
    void buildStage();
    void placeToast();
    int toastFloor() const;
    void showToast();
    void applyLook();

    Editor* ed_;
    Toast* toastView_ = nullptr;
    GlassRoom* room_ = nullptr;
    QWidget* content_ = nullptr;
    KeyMonitor* keys_ = nullptr;
    QPointer<CanvasHost> canvas_;
    WindowToolbar* toolbar_ = nullptr;
    QPointer<QWidget> editStage_;  // the EditStage
    QPointer<QWidget> page_;
    std::optional<Stage> builtStage_;
    QString ambientKey_;
    QTimer* ambientTimer_ = nullptr;
    // Looks at the picture on screen again, a few times a second, until it stands still.
    void lookAgain();
    QSize lastMinimum_;
    std::unique_ptr<CaptionCache> captionCache_;
};

} // namespace sk
