#pragma once
#include "kit/Panels.h"
#include <QList>

class QFrame;
class QVariantAnimation;

namespace sk {

class EditorView;
class PaintedButton;

// The floating bar over the canvas: the Callout and Name title tools, reframing, the automatic
// switching options (in a popover) and the command palette. While the show plays it fades to
// a quarter so it does not hide the picture, and comes back at once under the pointer.
class ToolDock : public FloatingPanel {
    Q_OBJECT
public:
    explicit ToolDock(EditorView* ed, QWidget* parent = nullptr);
    ~ToolDock() override;
    void refresh();

    // The opacity the dock should have now: 0.25 while playing and not hovered, else 1.
    static double opacityFor(bool playing, bool hovered) { return playing && !hovered ? 0.25 : 1.0; }
    double targetOpacity() const;
    double currentOpacity() const;

    PaintedButton* toolButton(int i) const { return tools_.value(i); }  // 0: Callout, 1: Name title
    PaintedButton* reframeButton() const { return reframe_; }
    PaintedButton* autoButton() const { return auto_; }
    PaintedButton* searchButton() const { return search_; }
    QFrame* popover() const { return popover_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    void fade(bool animated);
    void setFade(double v);
    EditorView* ed_;
    QList<PaintedButton*> tools_;
    PaintedButton* reframe_;
    PaintedButton* auto_;
    PaintedButton* search_;
    QFrame* popover_ = nullptr;
    QWidget* divider_;
    double fade_ = 1;
    QVariantAnimation* fadeAnim_;
    bool hover_ = false;
    bool wasPlaying_ = false;
    int shownKey_ = -1;
};

} // namespace sk
