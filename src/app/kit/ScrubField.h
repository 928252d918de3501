#pragma once
#include <QString>
#include <QWidget>
#include <optional>

namespace sk {

// Where a scrub field's fill and marker sit, for a value in a range on a field W wide. The fill
// starts at zero when the range spans zero (a signed setting fills outwards from zero) and at
// the left end otherwise. A range that is empty, inverted or not finite shows no fill and the
// marker at the left end.
struct ScrubGeometry {
    double f = 0;       // value fraction, clamped to 0…1
    double z = 0;       // zero fraction
    double fillX = 0;   // the fill runs from fillX …
    double fillW = 0;   // … for fillW
    double markerX = 0; // left edge of the 2-wide marker, centred on f × W
    bool usable = false;
};
ScrubGeometry scrubGeometry(double value, double lower, double upper, double width);

// The value under the pointer at x on a field W wide: L + (U − L) × clamp(x ÷ W, 0, 1),
// unrounded. None for a range that is empty, inverted or not finite, or a field without width.
std::optional<double> scrubValue(double x, double width, double lower, double upper);

// What an edit site stores from a control's value: the nearest multiple of `step` (0.05, 0.1,
// 0.5, 1…), halves away from zero (0.125 to 0.05 gives 0.15, −0.125 gives −0.15). The
// quotient is taken a hair away from zero first, so a half that binary fractions hold a little
// short (0.125 ÷ 0.05 = 2.4999…) still rounds outwards. A step that is not positive returns
// the value.
double roundStep(double value, double step);

// The field's tooltip: "<label>: drag to change", with ", double-click to reset" when a reset
// value is given.
QString scrubToolTip(const QString& label, bool hasReset);

// The program's compact number control: a bar with a symbol, a caption and the value as the
// caller formats it, over a track whose fill shows where the value sits in its range. Pressing
// anywhere sets the value under the pointer and dragging follows it (`set` for each value);
// the gesture ends with one `done`. A double-click puts back the reset value when there is one.
// The field keeps no value of its own: the caller passes the value back with setValue.
class ScrubField : public QWidget {
    Q_OBJECT
public:
    ScrubField(const QString& icon, const QString& label, QWidget* parent = nullptr);

    void setRange(double lower, double upper);
    // The value and its text, as the caller wants it shown (a unit, a percentage…).
    void setValue(double value, const QString& text);
    void setReset(std::optional<double> reset);

    double value() const { return value_; }
    QString text() const { return text_; }
    double lower() const { return lower_; }
    double upper() const { return upper_; }
    std::optional<double> reset() const { return reset_; }
    bool dragging() const { return dragging_; }
    bool hovered() const { return hover_; }
    ScrubGeometry geometryNow() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // Each new value of a drag, and the reset value on a double-click.
    void set(double value);
    // Once when a drag ends and once after a reset.
    void done();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    void follow(double x);
    void updateToolTip();

    QString icon_, label_, text_;
    double value_ = 0, lower_ = 0, upper_ = 1;
    std::optional<double> reset_;
    bool hover_ = false;
    bool dragging_ = false;
    bool swallow_ = false;  // the press of a double-click that reset the value
};

} // namespace sk
