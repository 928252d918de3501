#pragma once
#include "analysis/Speakers.h"
#include "project/Edit.h"
#include "editor/BrandPicker.h"
#include "editor/SmartState.h"
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonValue>
#include <QMap>
#include <QSet>
#include <QPointer>
#include <QUuid>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

class QTimer;
class QUndoStack;
class QWheelEvent;
class QWidget;

namespace sk {

class Document;
class ExportRunner;
class Reel;
class FXJobs;
class ShowPlayer;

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

// The state of one editor window, below every view: the window's view state, its players, and
// the one road by which anything changes the project's edit ("doc"): `change` (one named undo
// step), `live` (a running gesture, no undo step yet) and `commit` (the gesture's one named undo
// step). Views read its fields and write them followed by `stateChanged`; it knows no widget
// but the one that shows it (`host`), which dialogs take as their parent.
class Editor : public QObject {
    Q_OBJECT
public:
    // The value of "doc" kept for undo: the raw JSON value, or none when the key is absent.
    using DocValue = std::optional<QJsonValue>;
    using Body = std::function<void(Edit&)>;

    // How long a toast stays, in milliseconds.
    static constexpr int toastMs = 1800;

    Editor(Document* doc, QUndoStack* undo, QObject* parent = nullptr);
    ~Editor() override;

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
    // Shows the toast (`toastChanged`); it hides 1.8 s after the most recent one.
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

    // ---- Timeline zoom ----
    // Zooms the timeline by a factor (see zoomTimeline's rules in the source).
    void zoomTimeline(double by);
    // Alt (or Ctrl) with the wheel zooms the timeline on the Edit stage; true when used. Over the
    // canvas (`overCanvas`) only Alt does: Ctrl and the wheel zoom the camera being reframed.
    bool scroll(QWheelEvent* e, bool overCanvas = false);

    // ---- The workspace's state ----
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
    // The widget that shows this editor (the workspace); dialogs and sheets open over its window.
    QWidget* host() const;
    QWidget* window() const;
    void setHost(QWidget* host);
    // Whether the host shows: the recordings load the first time it does, effects sync while it does.
    void setShown(bool shown);
    bool shown() const { return shown_; }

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
    // Asks for an export when none runs (`exportRequested`): the save dialog, then the run.
    void startExport();
    // The window's export run, given by the workspace that makes it.
    ExportRunner* exportRunner() const { return exportRunner_; }
    void setExportRunner(ExportRunner* runner);
    // Asks for the camera-effects sheet on a person (`effectsRequested`), unless one shows
    // (`fxFor`); its changes are one live gesture that Apply, Done, Esc or closing it commits as
    // "Camera effects".
    void openEffects(const QString& pid);
    std::optional<QString> fxFor;
    // How the camera-effects sheet asks for a background picture (the file dialog; tests
    // replace it). The chosen file goes into media/brand as the shot's background picture does.
    ChooseFile chooseFile = chooseBrandFileDialog;

    // The badge text of a fast or backward speed ("2×"), none at normal forward speed or paused.
    struct SpeedBadge { QString text; bool backward = false; };
    std::optional<SpeedBadge> speedBadge() const;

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
    // Moves a paused playhead out of a stretch the edit cut, to the programme's picture there.
    void keepPlayheadInTheProgramme();

    // How often the version timer looks whether a version is due (60 s; tests shorten it). It
    // runs only from a change until that change's version is saved.
    static constexpr int versionTickMs = 60 * 1000;
    void setVersionTickInterval(int ms);
    // One look of the version timer: saves a version when the interval ("versionEvery"
    // minutes, 10 when not above 0) has passed since the last one.
    void versionTick();
    // Starts the version timer when a change waits for its version and there is a file to keep it beside.
    void awaitVersion();
    // Saves a dated version beside the project file when the project changed since the last.
    // With `aside`, the version is written on a thread of its own (a long show's version takes
    // the window tens of milliseconds to write): the timer's versions. A version still being
    // written aside is waited for first.
    void snapshot(bool aside = false);
    // Waits for the version being written aside, if any.
    void waitForVersion();
    QDateTime versionedAt() const { return versionedAt_; }
    void setVersionedAt(const QDateTime& at) { versionedAt_ = at; }
    // The window goes: playback pauses and a version is saved if the project changed.
    void windowGoes();
    bool gone() const { return gone_; }

    bool changedSinceVersion() const { return changedSinceVersion_; }
    void clearChangedSinceVersion() { changedSinceVersion_ = false; }
    bool gestureOpen() const { return dragStart_.has_value(); }
    // The name the open gesture will be closed under (empty without one or without a name).
    QString gestureName() const { return dragStart_ ? gestureName_ : QString(); }
    // The toast on screen, if any.
    std::optional<QString> toastText() const;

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
    // The export run was asked for (Ctrl+E with something loaded and no export running).
    void exportRequested();
    // The camera-effects sheet was asked for on a person.
    void effectsRequested(const QString& pid);
    // The toast's text came or went (see toastText).
    void toastChanged();

private:
    void writeEdit(const Edit& edit);
    void hideToast(const QUuid& id);
    void startLoad();
    void finishOpening();
    void docMayHaveChanged();

    QPointer<Document> doc_;
    QUndoStack* undo_;
    bool changedSinceVersion_ = false;
    // Marks the project changed since its last version and starts the version timer.
    void markChanged();
    std::optional<DocValue> dragStart_;
    QString gestureName_;
    struct ToastState { QString text; QUuid id; };
    std::optional<ToastState> toast_;
    QPointer<QWidget> host_;
    bool shown_ = false;

    ShowPlayer* show_ = nullptr;
    Reel* reel_ = nullptr;
    FXJobs* fx_ = nullptr;
    ExportRunner* exportRunner_ = nullptr;
    std::optional<QString> fxKey_;
    std::optional<QString> bookFocus_;
    LineSpan hoverLine_;
    bool loadStarted_ = false;
    bool opened_ = false;
    bool gone_ = false;
    bool welcome_ = false;
    DocValue wiredDoc_;
    QTimer* versionTimer_ = nullptr;
    std::thread versionAside_;
    QDateTime versionedAt_ = QDateTime::currentDateTime();
};

} // namespace sk
