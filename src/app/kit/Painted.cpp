/*
 * Draws small controls through functions supplied by their owners, together with the ink, font and
 * key badge helpers they share. PaintedButton holds a size, a paint function and a fade; its
 * setters store the new state and ask for a repaint, and paintEvent hands a prepared painter to
 * the stored function. Badge drawing measures the key first, so the free function and the KeyBadge
 * widget paint boxes of the same size. Both read the keyHints setting at paint time instead of
 * keeping a copy.
 */
#include "kit/Painted.h"
#include "kit/KeyBadge.h"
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
    // Makes Qt repaint the button when the pointer enters or leaves, so a paint function that
    // reads hovered() runs again.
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
    if (qFuzzyCompare(fade, fade_)) return;
    fade_ = fade;
    update();
}

void PaintedButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(fade_);
    // The fade is already the painter's opacity here; a function that calls setOpacity itself
    // replaces the fade instead of multiplying into it.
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
    f.setPixelSize(std::max(1, int(std::lround(px))));
    f.setWeight(QFont::Weight(weight));
    if (mono) {
        f.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")});
        f.setStyleHint(QFont::Monospace);
    }
    return f;
}

QSizeF keyBadgeSize(const QString& key, const QWidget* w)
{
    const QFontMetricsF fm(uiFont(w, 8, QFont::Bold));
    const double h = 12;
    // Three pixels of room on either side: a key 4 wide gives 10, raised to 12 for a circle, and
    // one 20 wide gives a 26 × 12 capsule.
    return {std::max(h, fm.horizontalAdvance(key) + 6), h};
}

namespace {

// White type at 85 % on black at 75 %: a round badge, a capsule for a longer label.
void paintBadge(QPainter& p, const QRectF& box, const QString& key, const QWidget* w)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, int(0.75 * 255)));
    p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    p.setFont(uiFont(w, 8, QFont::Bold));
    p.setPen(QColor(255, 255, 255, int(0.85 * 255)));
    p.drawText(box, Qt::AlignCenter, key);
    p.restore();
}

} // namespace

void paintKeyBadge(QPainter& p, const QRectF& r, const QString& key, const QWidget* w, double dx, double dy)
{
    if (!Settings::shared().keyHints() || key.isEmpty()) return;
    const QSizeF s = keyBadgeSize(key, w);
    paintBadge(p, QRectF(r.right() - s.width() + dx, r.bottom() - s.height() + dy, s.width(), s.height()), key, w);
}

KeyBadge::KeyBadge(const QString& key, QWidget* parent) : QWidget(parent), key_(key)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&Settings::shared(), &Settings::changed, this, [this](const QString& k) {
        // Only a repaint is needed, since the size hint ignores the setting and the layout stays
        // put when hints go off.
        if (k == QLatin1String("keyHints")) update();
    });
}

QSize KeyBadge::sizeHint() const { return keyBadgeSize(key_, this).toSize(); }

void KeyBadge::paintEvent(QPaintEvent*)
{
    if (!Settings::shared().keyHints() || key_.isEmpty()) return;
    QPainter p(this);
    const QSizeF s = keyBadgeSize(key_, this);
    paintBadge(p, QRectF(QPointF((width() - s.width()) / 2, (height() - s.height()) / 2), s), key_, this);
}

double uiScaleRaw() { return Settings::shared().uiScaleRaw(); }

} // namespace sk
