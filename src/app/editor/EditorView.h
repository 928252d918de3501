#pragma once
#include "analysis/Speakers.h"
#include "project/Edit.h"
#include "shell/BrandPicker.h"
#include "editor/SmartState.h"
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonValue>
#include <QMap>
#include <QSet>
#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QKeyEvent;
class QTimer;
class QUndoStack;
class QWheelEvent;

namespace sk {

class CanvasHost;
class CaptionCache;
class EditStage;
class WindowToolbar;
class Layer;
class Document;
class ExportRunner;
class GlassRoom;
class KeyMonitor;
class Reel;
class FXJobs;
class ShowPlayer;
class Toast;
struct PreviewInputs;

// The three stages of an editor window; their names are their titles.
enum class Stage { Setup, Edit, Preview };
// The rail panels of the Edit stage, in rail order.
enum class Rail { Media, Layouts, Graphics, Script, Voices, Smart };
// The editing tools: three modes for the timeline and two that add a graphic at the playhead.
enum class Tool { Select, Blade, Range, Text, Name };
// Which of the Edit stage's columns show.
struct Panels {
    bool left = true;     // the left panel
    bool right = true;    // the inspector
    bool timeline = true;
    bool operator==(const Panels&) const = default;
};

// The root of one editor window: it holds the window's state and is the one road by which
// anything changes the project's edit ("doc"): `change` (one named undo step), `live` (a
// running gesture, no undo step yet) and `commit` (the gesture's one named undo step).
class EditorView : public QWidget {
    Q_OBJECT
public:
    // The value of "doc" kept for undo: the raw JSON value, or none when the key is absent.
    using DocValue = std::optional<QJsonValue>;
    using Body = std::function<void(Edit&)>;

    // How long a toast stays, in milliseconds.
    static constexpr int toastMs = 1800;

    EditorView(Document* doc, QUndoStack* undo, QWidget* parent = nullptr);
    ~EditorView() override;

    Document* document() const { return doc_; }
    QUndoStack* undoStack() const { return undo_; }

    // One named, undoable step: copy "doc", run `body` on the edit, write it back, mark the
    // project changed, register the undo step, show the name as a toast. A gesture still open
    // is closed first under its own name, so the step never folds into it.
    void change(const QString& name, const Body& body);
    // A step of a running gesture: applied at once; the value before the gesture is kept once.
    // `name` names the gesture should it have to be closed by someone else. A gesture of
    // another name still open (typing left without Return) is closed first under its own
    // name, so it never joins this one's undo step.
    void live(const Body& body, const QString& name = {});
    // Closes the open gesture with one undo step back to the value before it; nothing without one.
    void commit(const QString& name);
    // Registers one undo step that puts `restore` back under "doc"; its inverse is the redo step.
    void registerUndo(const QString& name, const DocValue& restore);
    // Shows the toast; it hides 1.8 s after the most recent one.
    void say(const QString& text);

    // Undo and redo from this window's menu, buttons and toast; an open gesture is closed first.
    void undo();
    void redo();

    // ---- View state of the window (marks, selection, panels, tools, overlays) ----
    std::optional<double> inMark;      // programme seconds
    std::optional<double> outMark;     // programme seconds
    std::optional<QString> selOv;      // the selected graphic's id
    std::optional<QString> selCam;     // the camera chosen for reframing
    std::optional<QString> hoverLay;   // a layout kind previewed on the canvas
    // Where place changes of the shot inspector apply: "shot" (the whole shot) or "here" (from
    // the playhead on). Kept here, so it outlives the inspector being built again.
    QString slotScope = QStringLiteral("shot");
    bool palette = false;              // the command palette shows
    bool showKeys = false;             // the keyboard reference shows
    // Whether the window has a palette and a keyboard reference to show: until it has, their
    // keys (Ctrl+K, Ctrl+F, "?") do nothing, so they never leave the other keys dead.
    bool hasPalette = false;
    bool hasKeyReference = false;
    std::optional<double> tlZoom;      // timeline points per second; none fits the programme
    QSet<double> scriptSel;            // the selected script lines, each by its start (source s)
    // While a transcription runs: each transcribed person's fraction done (0…1).
    std::optional<QMap<QString, double>> transcribing;
    Panels ui;
    Stage stage = Stage::Edit;
    Rail rail = Rail::Media;
    SmartState smart;                  // the Smart panel's state
    Tool tool = Tool::Select;
    QString exportScope = QStringLiteral("episode");
    std::optional<double> exporting;   // export progress while one runs
    std::optional<QString> exported;   // the last exported file
    QString exportPhase;               // the phase shown beside the progress
    QStringList exportFiles;           // the side files of the last finished export
    std::function<void()> cancelExport;  // stops the export that runs
    // The Setup stage's selected book.
    QString setupSel = QStringLiteral("intro");

    // The window's programme player (the Preview stage).
    Reel* reel() const { return reel_; }
    // The window's camera-effect renders.
    FXJobs* fx() const { return fx_; }
    // Points every track at its cached effect render or at the recording. Runs when the window
    // shows and again whenever the number of tracks or any person's effect settings change.
    void syncEffects();
    // What a new effect sync is keyed by: the number of tracks, "|", the edit's "fx" as text.
    static QString effectsKey(int tracks, const Edit& edit);
    // Changes the stage: both players pause and the finished-export note goes.
    void setStage(Stage s);
    // The playhead in programme time.
    double program() const;
    // The people's names in project order.
    QStringList names() const;

    // ---- Keyboard and scroll ----
    // The one keyboard dispatcher of the window; true when the key was used.
    bool key(QKeyEvent* e);
    // The Preview stage's keys (the programme player and the marks); none: not a Preview key.
    std::optional<bool> previewKey(QKeyEvent* e, bool shift);
    // Zooms the timeline by a factor (see zoomTimeline's rules in the source).
    void zoomTimeline(double by);
    // Alt (or Ctrl) with the wheel zooms the timeline on the Edit stage; true when used.
    bool scroll(QWheelEvent* e);
    KeyMonitor* keyMonitor() const { return keys_; }

    // ---- The workspace: toolbar, the stage page, and what follows the editor's state ----
    bool autoOpen = false;             // the automatic-switching popover shows
    // The automatic-switching options of this window (never saved: each window starts from the defaults).
    Speakers::Options autoOptions;
    // The focused text field of the inspectors; a change of focus closes a text edit still
    // open as one "Edit text" step.
    std::optional<QString> bookFocus() const { return bookFocus_; }
    // The script line under the pointer (start and end, source seconds), drawn on the timeline.
    // Setting another value announces it (`hoverLineChanged`); the same value says nothing.
    using LineSpan = std::optional<std::pair<double, double>>;
    const LineSpan& hoverLine() const { return hoverLine_; }
    void setHoverLine(const LineSpan& line);
    void setBookFocus(const std::optional<QString>& key);
    WindowToolbar* toolbar() const { return toolbar_; }
    // The Edit stage while it shows; none on the other stages.
    EditStage* editStage() const;
    QWidget* stagePage() const { return page_; }
    // Brings the toolbar and the stage page up to date; a changed stage is rebuilt in place.
    void refreshStage();
    // Gives the room's light the picture of the camera on screen (see ambientTrack).
    void updateAmbient();
    // What the window needs at least to show the whole workspace.
    QSize minimumSizeHint() const override;

    // ---- Playhead, marks, cuts and reframing ----
    bool canCut() const;
    // Removes the marked range from the programme as one step, "Cut".
    void cutRange();
    // Moves the playhead to the next (or previous) shot change, graphic start or chapter.
    void jumpToMark(bool forward);
    // Steps the camera chosen for reframing through the shot's cameras; shows the inspector.
    void reframeNext();
    // Moves the playhead by programme seconds, kept within the programme.
    void step(double seconds);
    // Moves the playhead to the next (or previous) shot edge.
    void jumpToCut(bool forward);
    // Opens a rail panel, or closes the left panel when it already shows that one.
    void openRail(Rail r);
    // Picks a mode tool, or adds a callout or a name title at the playhead.
    void useTool(Tool t);
    // Adds a graphic as one step "Add graphic", selects it and shows it.
    void addOverlay(const QJsonObject& row);
    // Starts an export when something is loaded and none runs: the save dialog, then the run.
    void startExport();
    ExportRunner* exportRunner() const { return exportRunner_; }
    // Opens the camera-effects sheet on a person (`fxFor`); its changes are one live gesture
    // that Apply, Done, Esc or closing it commits as "Camera effects".
    void openEffects(const QString& pid);
    std::optional<QString> fxFor;
    // How the camera-effects sheet asks for a background picture (the file dialog; tests
    // replace it). The chosen file goes into media/brand as the shot's background picture does.
    ChooseFile chooseFile = chooseBrandFileDialog;

    // ---- The canvas ----
    // Everything the canvas shows at this moment, with the callbacks of its gestures.
    PreviewInputs player();
    // The caption line at the playhead: a key that changes exactly when the drawn caption
    // must, and the maker of its layer.
    std::optional<std::pair<QString, std::function<std::shared_ptr<Layer>()>>> captionNow();
    // The badge text of a fast or backward speed ("2×"), none at normal forward speed or paused.
    struct SpeedBadge { QString text; bool backward = false; };
    std::optional<SpeedBadge> speedBadge() const;
    CanvasHost* canvas() const;
    // Hands the canvas fresh inputs (every clock tick, every change of the project or the view).
    void refreshCanvas();

    // ---- Opening and saved versions ----
    // The window's player; its recordings are loaded the first time the window is shown.
    ShowPlayer* show() const { return show_; }
    // The folder that holds the project file; none for a document never saved.
    std::optional<QString> projectFolder() const;
    // Whether the opening (load, completing the edit, wiring the player) has finished.
    bool opened() const { return opened_; }
    // Whether the project details sheet is wanted (set once at opening for a new project).
    bool welcome() const { return welcome_; }
    void setWelcome(bool on) { welcome_ = on; }
    // The player's playback functions from the current edit; they hold their own copy.
    void wire();

    // How often the version timer looks whether a version is due (60 s; tests shorten it).
    static constexpr int versionTickMs = 60 * 1000;
    void setVersionTickInterval(int ms);
    // One look of the version timer: saves a version when the interval ("versionEvery"
    // minutes, 10 when not above 0) has passed since the last one.
    void versionTick();
    // Saves a dated version beside the project file when the project changed since the last.
    void snapshot();
    QDateTime versionedAt() const { return versionedAt_; }
    void setVersionedAt(const QDateTime& at) { versionedAt_ = at; }
    // The window goes: playback pauses and a version is saved if the project changed.
    void windowGoes();

    bool changedSinceVersion() const { return changedSinceVersion_; }
    void clearChangedSinceVersion() { changedSinceVersion_ = false; }
    bool gestureOpen() const { return dragStart_.has_value(); }
    // The name the open gesture will be closed under (empty without one or without a name).
    QString gestureName() const { return dragStart_ ? gestureName_ : QString(); }
    // The toast on screen, if any.
    std::optional<QString> toastText() const;
    Toast* toastWidget() const { return toastView_; }
    GlassRoom* room() const { return room_; }

    // Which camera lights the room: the track of the first person in the shot at `showTime`
    // (none when that recording is missing), else the first track; none without tracks.
    struct TrackRef { QString id; bool hasPlayer = false; };
    static std::optional<int> ambientTrack(const Edit& edit, double showTime, const QList<TrackRef>& tracks);

    // The current "doc" entry and its replacement (the binding's read and write).
    DocValue readDoc() const;
    void putDoc(const DocValue& value);
    Edit edit() const;

signals:
    void docChanged();
    // The opening has finished: the edit is complete and the player wired.
    void openingDone();
    void welcomeWanted();
    // A view-state field changed (marks, selection, panels, tools, palette…).
    void stateChanged();
    // The script line under the pointer changed (see setHoverLine).
    void hoverLineChanged();
    // The export run was asked for (⌘E with something loaded and no export running).
    void exportRequested();

protected:
    void resizeEvent(QResizeEvent*) override;
    bool event(QEvent* e) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    void build();
    void writeEdit(const Edit& edit);
    void placeToast();
    void hideToast(const QUuid& id);
    void applyLook();
    void startLoad();
    void finishOpening();
    void docMayHaveChanged();

    QPointer<Document> doc_;
    QUndoStack* undo_;
    bool changedSinceVersion_ = false;
    std::optional<DocValue> dragStart_;
    QString gestureName_;
    struct ToastState { QString text; QUuid id; };
    std::optional<ToastState> toast_;
    Toast* toastView_ = nullptr;
    GlassRoom* room_ = nullptr;
    QWidget* content_ = nullptr;

    ShowPlayer* show_ = nullptr;
    Reel* reel_ = nullptr;
    FXJobs* fx_ = nullptr;
    ExportRunner* exportRunner_ = nullptr;
    std::optional<QString> fxKey_;
    KeyMonitor* keys_ = nullptr;
    QPointer<CanvasHost> canvas_;
    WindowToolbar* toolbar_ = nullptr;
    QPointer<QWidget> editStage_;  // the EditStage
    QPointer<QWidget> page_;
    std::optional<Stage> builtStage_;
    QString ambientKey_;
    QTimer* ambientTimer_ = nullptr;
    QSize lastMinimum_;
    std::optional<QString> bookFocus_;
    LineSpan hoverLine_;
    void buildStage();
    std::unique_ptr<CaptionCache> captionCache_;
    bool loadStarted_ = false;
    bool opened_ = false;
    bool gone_ = false;
    bool welcome_ = false;
    DocValue wiredDoc_;
    QTimer* versionTimer_ = nullptr;
    QDateTime versionedAt_ = QDateTime::currentDateTime();
};

} // namespace sk
