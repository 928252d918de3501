#pragma once
// The timeline of the Edit stage: the tool strip across the top, the labels column on the left
// and the lane area (ruler, shots, graphics, voices) scrolling beside it. It is handed the
// editor, reads the project and the player through it and changes the edit only through the
// editor's change / live / commit. The Edit stage places it in its timeline band at the
// height preferredHeight() gives.
#include "timeline/TimelineLanes.h"
#include "timeline/TimelineParts.h"

#include <QWidget>

namespace sk {

class Editor;

class TimelineView : public QWidget {
    Q_OBJECT
public:
    TimelineView(Editor& editor, QWidget* parent = nullptr);

    TimelineLanes* lanes() const { return lanes_; }
    TimelineToolStrip* strip() const { return strip_; }
    TimelineLabels* labels() const { return labels_; }
    // The hooks of the lanes' and labels' context menus.
    TimelineMenus& menus() { return lanes_->menus; }

    // The tool strip, the lane stack and the scroll bar's 10 points.
    int preferredHeight() const;
    QSize sizeHint() const override;

signals:
    // The height the timeline wants changed (a lane folded or opened, graphics rows, people).
    void heightChanged(int height);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    TimelineLanes* lanes_;
    TimelineToolStrip* strip_;
    TimelineLabels* labels_;
    int lastHeight_ = 0;
};

} // namespace sk
