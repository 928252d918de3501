#pragma once
#include <QWidget>

class QLabel;
class QPropertyAnimation;
class QPushButton;

namespace sk {

// The toast at the top centre of an editor window: a check mark, the action's name and an
// Undo button, on a capsule in the panel colour. The editor decides when it shows and hides.
class Toast : public QWidget {
    Q_OBJECT
public:
    static constexpr int shadowMargin = 18;  // room around the capsule for its shadow
    static constexpr int topPadding = 14;

    explicit Toast(QWidget* parent);
    void showText(const QString& text);
    void dismiss();
    QString text() const;
    QPushButton* undoButton() const { return undo_; }
    // Where the toast rests inside a parent of the given width.
    QPoint restingPos(int parentWidth) const;

signals:
    void undoClicked();

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent* e) override;

private:
    // Sizes and text follow "uiScale", read each time the toast shows.
    void rescale();
    QLabel* icon_;
    QLabel* label_;
    QPushButton* undo_;
    QPropertyAnimation* slide_;
};

} // namespace sk
