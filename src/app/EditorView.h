#pragma once
#include "project/Edit.h"
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonValue>
#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <optional>

class QTimer;
class QUndoStack;

namespace sk {

class Document;
class GlassRoom;
class ShowPlayer;
class Toast;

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
    // `name` names the gesture should it have to be closed by someone else.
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

    // ---- Opening and saved versions ----
    // The window's player; its recordings are loaded the first time the window is shown.
    ShowPlayer* show() const { return show_; }
    // The folder that holds the project file; none for a document never saved.
    std::optional<QString> projectFolder() const;
    // Whether the opening (load, completing the edit, wiring the player) has finished.
    bool opened() const { return opened_; }
    // Whether the project details sheet is wanted (set once at opening for a new project).
    bool welcome() const { return welcome_; }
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

protected:
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;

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
    bool loadStarted_ = false;
    bool opened_ = false;
    bool gone_ = false;
    bool welcome_ = false;
    DocValue wiredDoc_;
    QTimer* versionTimer_ = nullptr;
    QDateTime versionedAt_ = QDateTime::currentDateTime();
};

} // namespace sk
