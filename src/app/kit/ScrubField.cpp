/*
 * Turns a pointer position along a horizontal field into a value in a range, and paints the field
 * with its fill, marker, caption and value text. The free functions do the arithmetic and need no
 * widget. The field does not change its own value during a drag: it emits set, and shows a new
 * value only once setValue is called. A left press opens a gesture, moves continue it and the
 * release closes it with done, which lets a listener treat the whole drag as one step.
 */
#include "kit/ScrubField.h"
#include "kit/Icons.h"
#include "kit/Metrics.h"
#include "kit/Settings.h"
#include "kit/Theme.h"
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace sk {

namespace {
bool usableRange(double lower, double upper)
{
    // Also refuses equal and reversed ends, so the span that callers divide by is above zero.
    return std::isfinite(lower) && std::isfinite(upper) && lower < upper;
}
} // namespace

ScrubGeometry scrubGeometry(double value, double lower, double upper, double width)
{
    ScrubGeometry g;
    const double w = std::isfinite(width) ? std::max(0.0, width) : 0.0;
    g.markerX = -1;
    if (!usableRange(lower, upper)) return g;
    g.usable = true;
    const double span = upper - lower;
    const double f = (value - lower) / span;
    // An infinite value goes to the end on its side; NaN fails the comparison and gives 0.
    g.f = std::isfinite(f) ? std::clamp(f, 0.0, 1.0) : (value > lower ? 1.0 : 0.0);
    // The fill grows from zero when the range crosses it, else from the left end. For -10 to 30 at
    // value 10 and width 200, z is 0.25 and f is 0.5: the fill starts at 50, is 50 wide, and the
    // marker sits at 99.
    g.z = (lower < 0 && 0 < upper) ? -lower / span : 0.0;
    g.fillX = std::min(g.f, g.z) * w;
    g.fillW = std::fabs(g.f - g.z) * w;
    // One pixel back centres the 2-pixel marker on the value.
    g.markerX = g.f * w - 1;
    return g;
}

std::optional<double> scrubValue(double x, double width, double lower, double upper)
{
    // Written as a negated comparison so that a NaN width is refused too. An infinite x passes and
    // is clamped to an end.
    if (!usableRange(lower, upper) || !(width > 0) || !std::isfinite(width) || std::isnan(x)) return std::nullopt;
    const double f = std::clamp(x / width, 0.0, 1.0);
    // The ends are exact, whatever rounding the product would give.
    if (f <= 0) return lower;
    if (f >= 1) return upper;
    return lower + (upper - lower) * f;
}

double roundStep(double value, double step)
{
    if (!(step > 0) || !std::isfinite(value) || !std::isfinite(step)) return value;
    const double q = value / step;
    // The nudge away from zero rescues halves that division leaves just short: 0.15 / 0.1 comes
    // out slightly under 1.5, yet should round to 2 and give 0.2. It grows with the quotient, as
    // rounding error does.
    const double r = std::round(q + std::copysign(1e-9 * std::max(1.0, std::fabs(q)), q));
    // Steps like 0.05 are divided out (3 ÷ 20 is the double nearest 0.15; 3 × 0.05 is not).
    const double inv = 1.0 / step;
    // Applies only when a whole number of steps makes 1, such as 0.25; a step of 0.3 or 5 is
    // multiplied instead. The second test keeps a huge step, whose inverse rounds to 0, from
    // dividing by zero.
    if (std::fabs(inv - std::round(inv)) < 1e-9 && std::round(inv) >= 1) return r / std::round(inv);
    return r * step;
}

QString scrubToolTip(const QString& label, bool hasReset)
{
    return hasReset ? label + QStringLiteral(": drag to change, double-click to reset")
                    : label + QStringLiteral(": drag to change");
}

ScrubField::ScrubField(const QString& icon, const QString& label, QWidget* parent)
    : QWidget(parent), icon_(icon), label_(label)
{
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::SizeHorCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(kit::scaledInt(26));
    updateToolTip();
    connect(&Settings::shared(), &Settings::changed, this, [this](const QString& key) {
        // The height is fixed in pixels, so a new scale must set it again; painting reads the
        // scale by itself.
        if (key != QLatin1String("uiScale")) return;
        setFixedHeight(kit::scaledInt(26));
        updateGeometry();
        update();
    });
}

void ScrubField::setRange(double lower, double upper)
{
    lower_ = lower;
    upper_ = upper;
    update();
}

// Emits nothing, so a listener can call it while handling set without starting a loop.
void ScrubField::setValue(double value, const QString& text)
{
    value_ = value;
    text_ = text;
    update();
}

void ScrubField::setReset(std::optional<double> reset)
{
    reset_ = reset;
    updateToolTip();
}

void ScrubField::updateToolTip() { setToolTip(scrubToolTip(label_, reset_.has_value())); }

ScrubGeometry ScrubField::geometryNow() const { return scrubGeometry(value_, lower_, upper_, width()); }

QSize ScrubField::sizeHint() const { return {kit::scaledInt(200), kit::scaledInt(26)}; }
QSize ScrubField::minimumSizeHint() const { return {kit::scaledInt(60), kit::scaledInt(26)}; }

void ScrubField::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = Theme::isDark(this);
    const double s = kit::uiScale();
    const QRectF r(rect());
    const double radius = 7 * s;
    QPainterPath shape;
    shape.addRoundedRect(r, radius, radius);
    p.save();
    // The clip cuts the square fill and marker at the rounded corners. It is lifted before the
    // border is drawn.
    p.setClipPath(shape);
    // Dragging counts by itself, because hover_ goes false when the pointer leaves in mid-drag.
    const bool lit = hover_ || dragging_;
    p.fillRect(r, kit::primary(dark, lit ? 0.09 : 0.06));
    const ScrubGeometry g = geometryNow();
    if (g.usable) {
        p.fillRect(QRectF(g.fillX, 0, g.fillW, r.height()), kit::withAlpha(accent(), dragging_ ? 0.55 : hover_ ? 0.42 : 0.3));
        p.fillRect(QRectF(g.markerX, 0, 2, r.height()), kit::withAlpha(Theme::limeInk().resolve(dark), lit ? 1.0 : 0.6));
    }
    // The content row: symbol, caption, space, value text.
    const QColor ink = kit::primary(dark, 0.85);
    double x = 8 * s;
    const double right = r.width() - 8 * s;
    const double iconW = 14 * s, glyph = 10 * s * 1.15;
    icons::paint(p, QRectF(x + (iconW - glyph) / 2, (r.height() - glyph) / 2, glyph, glyph), icon_, ink);
    x += iconW + 6 * s;
    const QFont vf = kit::font(10.5, QFont::Medium, true);
    const QFontMetricsF vfm(vf);
    // The value text claims its width first and the caption gets the rest. At scale 1 and width
    // 200, x is 28 and right is 192; a 40-wide value starts at 152, which leaves the caption 120
    // after the 4-pixel gap.
    const double textW = std::min(vfm.horizontalAdvance(text_) + 1, std::max(0.0, right - x));
    p.setPen(ink);
    p.setFont(vf);
    p.drawText(QRectF(right - textW, 0, textW, r.height()), Qt::AlignVCenter | Qt::AlignRight, text_);
    const double labelRight = right - textW - 4 * s;
    // With no room left the caption is dropped altogether.
    if (labelRight > x) {
        const QFont lf = kit::font(11);
        p.setFont(lf);
        p.drawText(QRectF(x, 0, labelRight - x, r.height()), Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetricsF(lf).elidedText(label_, Qt::ElideRight, labelRight - x));
    }
    p.restore();
    // The border, inside the edge.
    const QColor edge = dragging_ ? accent() : kit::primary(dark, hover_ ? 0.18 : 0.08);
    p.setPen(QPen(edge, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
}

void ScrubField::follow(double x)
{
    // An unusable range or a field without width emits nothing.
    if (const auto v = scrubValue(x, width(), lower_, upper_)) emit set(*v);
}

void ScrubField::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
    dragging_ = true;
    update();
    // The value jumps to the pointer on the press itself, before any movement.
    follow(e->position().x());
}

void ScrubField::mouseMoveEvent(QMouseEvent* e)
{
    if (!dragging_ || swallow_) return;
    follow(e->position().x());
}

void ScrubField::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(e);
    // The release after a resetting double-click only clears the flag, as its done has already
    // gone out. Left set, the flag would block the moves of the next drag.
    if (swallow_) {
        swallow_ = false;
        return;
    }
    if (!dragging_) return;
    // Cleared before done is emitted, so listeners find the gesture already over.
    dragging_ = false;
    update();
    emit done();
}

// Qt delivers the second press of a double-click here instead of to mousePressEvent, and a release
// still follows it.
void ScrubField::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(e);
    if (!reset_) {
        // Without a reset value the second click is a click like the first.
        mousePressEvent(e);
        return;
    }
    // The first click's gesture has ended with its own `done`; the reset is a step of its own.
    swallow_ = true;
    emit set(*reset_);
    emit done();
}

void ScrubField::enterEvent(QEnterEvent* e)
{
    QWidget::enterEvent(e);
    hover_ = true;
    update();
}

void ScrubField::leaveEvent(QEvent* e)
{
    QWidget::leaveEvent(e);
    // A drag that leaves the field goes on until the button is released.
    hover_ = false;
    update();
}

} // namespace sk
