#pragma once
#include <QMainWindow>
#include <functional>
#include <memory>

class QUndoStack;

namespace sk {

class Document;
class Editor;
class Workspace;

// One project's window: it owns the open document, the window's undo history, the editor's
// state and the workspace that shows it; it carries the menu bar and saves the project when it
// closes.
class EditorWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit EditorWindow(std::unique_ptr<Document> doc, QWidget* parent = nullptr);
    ~EditorWindow() override;

    Document* document() const { return doc_.get(); }
    Editor* editor() const { return editor_; }
    Workspace* workspace() const { return workspace_; }
    QUndoStack* undoStack() const { return undo_; }

    // Asked when the save on closing fails: true closes anyway (the file on disk stays as it
    // was at the last good save). The default asks the user in one dialog, which also offers
    // Save Elsewhere…; tests replace it.
    std::function<bool(EditorWindow*, const QString& error)> confirmCloseUnsaved;
    // Where Save Elsewhere… puts the project (an empty text is a cancel). A save dialog by
    // default; tests replace it.
    std::function<QString(EditorWindow*)> chooseElsewhere;
    // Asked before the project is saved away from its recordings (`message` says which stay
    // behind): true saves it there all the same. A dialog by default; tests replace it.
    std::function<bool(EditorWindow*, const QString& message)> confirmLeavingRecordings;

    // The smallest size the window allows: 1180 × 720, or more when the workspace with the menu
    // bar needs more (a large interface scale, many voice lanes).
    QSize smallestSize() const;
    // Saves the project now (Ctrl+S); the autosave goes on as before.
    void saveNow();
    // Saves the project in a place the user picks and goes on there; false when cancelled or failed.
    bool saveElsewhere();
    // Gives every editor window its title: the project's title, and where two windows would
    // read the same, the folder that tells them apart; "*" marks unsaved changes.
    static void updateTitles();
    static constexpr int minWidth = 1180, minHeight = 720;

protected:
    void closeEvent(QCloseEvent* e) override;
    bool event(QEvent* e) override;

private:
    void updateTitle();
    void showSaveError(const QString& message);
    std::unique_ptr<Document> doc_;
    QUndoStack* undo_;
    Editor* editor_;
    Workspace* workspace_;
    bool reportingError_ = false;
    bool closingSave_ = false;
    bool closing_ = false;
};

} // namespace sk
