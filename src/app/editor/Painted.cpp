/*
 * Paints fixed-size buttons through a callback the caller supplies, and offers the colours, font
 * and key badge that painting code can share. Changing the callback or the fade schedules a
 * repaint, and paintEvent then hands the callback a painter prepared with antialiasing and the
 * fade.
 */
#include "editor/Painted.h"
#include "kit/ButtonStyle.h"
#include "kit/Settings.h"
#include "kit/Theme.h"
#include <QPainter>
#include <QPainterPath>

namespace sk {

PaintedButton::PaintedButton(QSize size, Painter painter, QWidget* parent)
    : QAbstractButton(parent), size_(size), painter_(std::move(painter))
{
    setFixedSize(size_);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    setAttribute(Qt::WA_Hover);
    SYButtonStyle::apply(this);
}

void PaintedButton::setPainter(Painter painter)
{
    painter_ = std::move(painter);
    update();
}

void PaintedButton::setFixed(QSize size)
{
    if (size == size_) return;
    size_ = size;
    setFixedSize(size_);
    updateGeometry();
}

void PaintedButton::setFade(double fade)
{
    // The comparison is relative: tiny differences skip the repaint, but any change to or from
    // exactly 0 counts.
    if (qFuzzyCompare(fade, fade_)) return;
    fade_ = fade;
    update();
}

void PaintedButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Set before the callback runs; a callback that calls setOpacity itself replaces the fade
    // instead of multiplying with it.
    p.setOpacity(fade_);
    if (painter_) painter_(p, QRectF(rect()), *this);
}

QColor primary(const QWidget* w, double opacity)
{
    QColor c = Theme::isDark(w) ? QColor(255, 255, 255) : QColor(0, 0, 0);
    c.setAlphaF(float(std::clamp(opacity, 0.0, 1.0)));
    return c;
}

QColor secondary(const QWidget* w) { return primary(w, 0.55); }

QFont uiFont(const QWidget* w, double px, int weight, bool mono)
{
    QFont f = w ? w->font() : QFont();
    // Rounded and held at 1 or more, because Qt refuses a pixel size of zero or less.
    f.setPixelSize(std::max(1, int(std::lround(px))));
    f.setWeight(QFont::Weight(weight));
    if (mono) {
        f.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")});
        f.setStyleHint(QFont::Monospace);
    }
    return f;
}

void paintKeyBadge(QPainter& p, const QRectF& r, const QString& key, const QWidget* w, double dx, double dy)
{
    if (!Settings::shared().keyHints() || key.isEmpty()) return;
    const QFont f = uiFont(w, 8, QFont::Bold);
    const QFontMetricsF fm(f);
    // Short keys keep a 12 × 12 badge: a text 4 wide gives max(12, 10) = 12, one 10 wide gives 16.
    const double h = 12, wd = std::max(h, fm.horizontalAdvance(key) + 6);
    const QRectF box(r.right() - wd + dx, r.bottom() - h + dy, wd, h);
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::isDark(w) ? QColor(44, 44, 48) : QColor(246, 246, 248));
    p.drawRoundedRect(box, 4, 4);
    p.setPen(QPen(primary(w, 0.18), 0.8));
    p.setBrush(Qt::NoBrush);
    // Inset by half the 0.8 pen, so the outline stays within the filled box.
    p.drawRoundedRect(box.adjusted(0.4, 0.4, -0.4, -0.4), 4, 4);
    p.setFont(f);
    p.setPen(primary(w, 0.75));
    p.drawText(box, Qt::AlignCenter, key);
    p.restore();
}

double uiScaleRaw() { return Settings::shared().uiScaleRaw(); }

} // namespace sk
