#pragma once
#include <QPointer>
#include <QWidget>

class QLabel;
class QPropertyAnimation;
class QPushButton;

namespace sk {

// The toast at the top centre of an editor window: a check mark, the action's name and an
// Undo button, on a capsule in the panel colour. The editor decides when it shows and hides.
// It rests below a floor (the bottom of the window's toolbar) and comes in from under it: no
// part of it is drawn above the floor or takes a click there, so a click aimed at the toolbar
// never reaches its Undo, not even while it slides. Only the capsule takes clicks: its shadow is
// drawn by a sibling beneath it that lets every click through to what lies under the toast.
class Toast : public QWidget {
    Q_OBJECT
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
    // Where the toast rests inside a parent of the given width.
    QPoint restingPos(int parentWidth) const;
    // The capsule, in the parent's coordinates.
    QRect capsuleGeometry() const;

signals:
    void undoClicked();

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    // Sizes and text follow "uiScale", read each time the toast shows.
    void rescale();
    // Cuts away what lies above the floor, and all but the capsule from what takes clicks.
    void clipToFloor();
    QLabel* icon_;
    QLabel* label_;
    QPushButton* undo_;
    QPropertyAnimation* slide_;
    QPointer<QWidget> shadow_;
    int floor_ = 0;
};

} // namespace sk
