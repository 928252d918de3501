#pragma once
#include <QWidget>

namespace sk {

class EditorView;
class PaintedButton;

// The window's toolbar: the stage tabs in the middle; Undo, Redo and Export at the trailing end.
// It draws no background of its own, so it sits on the window's room.
class WindowToolbar : public QWidget {
    Q_OBJECT
public:
    explicit WindowToolbar(EditorView* ed, QWidget* parent = nullptr);
    // Reads the stage, the undo history, the player's length and the export state again.
    void refresh();

    PaintedButton* tab(int stageIndex) const { return tabs_[stageIndex]; }
    PaintedButton* undoButton() const { return undo_; }
    PaintedButton* redoButton() const { return redo_; }
    PaintedButton* exportButton() const { return export_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    EditorView* ed_;
    QWidget* tabGroup_;
    PaintedButton* tabs_[3];
    PaintedButton* undo_;
    PaintedButton* redo_;
    PaintedButton* export_;
    int shownStage_ = -1;
};

} // namespace sk
