#pragma once
#include <QPointer>
#include <QWidget>

class QLabel;
class QPropertyAnimation;
class QPushButton;

namespace sk {

// The toast at the top centre of an editor window: a check mark, the action's name and an
// Undo button, on a capsule in the panel colour. The editor decides when it shows and hides.
// It rests below a floor (the bottom of the window's toolbar) and comes in from under it. The
// widget is the part of the toast below the floor: its place (where the whole toast, shadow
// room included, would stand) may lie partly above, where nothing of it is drawn, takes a
// click or needs what lies there repainted as it slides. So a click aimed at the toolbar never
// reaches its Undo, and the toolbar does not repaint on each frame of a slide. Only the capsule
// takes clicks: its shadow is drawn by a sibling beneath it that lets every click through to
// what lies under the toast.
class Toast : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QPoint place READ place WRITE setPlace)
public:
    static constexpr int shadowMargin = 18;  // room around the capsule for its shadow
    static constexpr int topPadding = 14;

    explicit Toast(QWidget* parent);
    ~Toast() override;
    void showText(const QString& text);
    void dismiss();
    QString text() const;
    QPushButton* undoButton() const { return undo_; }
    // The parent's y above which the toast never shows (0: the parent's top edge).
    void setFloor(int y);
    int floor() const { return floor_; }
    // Where the toast rests inside a parent of the given width (a place).
    QPoint restingPos(int parentWidth) const;
    // The top-left corner of the whole toast in the parent, shadow room included; the widget
    // itself starts there or at the floor, whichever is lower.
    QPoint place() const { return place_; }
    void setPlace(QPoint p);
    // The capsule, in the parent's coordinates.
    QRect capsuleGeometry() const;

signals:
    void undoClicked();

protected:
    void changeEvent(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    // Sizes and text follow "uiScale", read each time the toast shows.
    void rescale();
    // Sets the widget to the part of the toast below the floor, and all but the capsule apart
    // from what takes clicks.
    void clipToFloor();
    QWidget* body_;   // the whole toast: the capsule and its row, drawn from the place
    QLabel* icon_;
    QLabel* label_;
    QPushButton* undo_;
    QPropertyAnimation* slide_;
    QPointer<QWidget> shadow_;
    QPoint place_;
    int floor_ = 0;
};

} // namespace sk
