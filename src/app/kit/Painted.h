#pragma once
// A button that draws itself with a function, and the few colour and font helpers the Edit
// stage's small controls share.
#include <QAbstractButton>
#include <QColor>
#include <functional>

namespace sk {

class PaintedButton : public QAbstractButton {
    Q_OBJECT
public:
    using Painter = std::function<void(QPainter&, const QRectF&, const PaintedButton&)>;
    // A fixed-size button with the shared button feel; it never takes keyboard focus.
    PaintedButton(QSize size, Painter painter, QWidget* parent = nullptr);
    void setPainter(Painter painter);
    void setFixed(QSize size);
    QSize sizeHint() const override { return size_; }
    bool hovered() const { return underMouse(); }
    // Draws everything at this opacity (a container fading its buttons without a second
    // graphics effect around theirs).
    void setFade(double fade);
    double fade() const { return fade_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QSize size_;
    Painter painter_;
    double fade_ = 1;
};

// The primary colour of a widget's appearance (white on dark, black on light) at an opacity.
QColor primary(const QWidget* w, double opacity = 1);
// The secondary colour: the primary at 55 %.
QColor secondary(const QWidget* w);
// The system font at a pixel size and weight, optionally monospaced digits.
QFont uiFont(const QWidget* w, double px, int weight, bool mono = false);
// A key badge in the bottom-right corner of `r`, moved (dx, dy) out; only while "keyHints" is on.
void paintKeyBadge(QPainter& p, const QRectF& r, const QString& key, const QWidget* w, double dx = 5, double dy = 4);
// The interface scale as stored ("uiScale"; 0 when unset).
double uiScaleRaw();

} // namespace sk
