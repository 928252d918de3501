/*
 * Gives widgets animated hover, press and disabled looks by redrawing them through a graphics
 * effect. The effect keeps a few numbers, and a changed number schedules a repaint. The drivers
 * below are children of the widget they style: they watch its events through an event filter,
 * choose a target, and let a QVariantAnimation push the values in between into the effect's
 * setters. A widget holds one graphics effect and setGraphicsEffect deletes the one it replaces,
 * so a widget may carry just one driver.
 */
#include "kit/ButtonStyle.h"
#include <QAbstractButton>
#include <QEvent>
#include <QPainter>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

namespace sk {

FeelEffect::FeelEffect(QObject* parent) : QGraphicsEffect(parent) {}

void FeelEffect::setBrightness(double v) { if (v != brightness_) { brightness_ = v; update(); } }
void FeelEffect::setScale(double v) { if (v != scale_) { scale_ = v; update(); } }
void FeelEffect::setOpacity(double v) { if (v != opacity_) { opacity_ = v; update(); } }
void FeelEffect::setSaturation(double v) { if (v != saturation_) { saturation_ = v; update(); } }

QImage FeelEffect::adjusted(const QImage& source, double brightness, double saturation)
{
    QImage img = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const bool bright = std::fabs(brightness) > 1e-4, sat = std::fabs(saturation - 1) > 1e-4;
    if (!bright && !sat) return img;
    const int add = static_cast<int>(std::lround(brightness * 255));
    for (int y = 0; y < img.height(); ++y) {
        auto* px = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const QRgb c = px[x];
            const int a = qAlpha(c);
            if (a == 0) continue;
            double r = qRed(c), g = qGreen(c), b = qBlue(c);
            if (sat) {
                // Mixing with the grey is linear, so it gives the right result on premultiplied
                // channels without dividing by alpha first.
                const double grey = 0.2126 * r + 0.7152 * g + 0.0722 * b;
                r = grey + (r - grey) * saturation;
                g = grey + (g - grey) * saturation;
                b = grey + (b - grey) * saturation;
            }
            // Brightness shifts the straight colour; premultiplied channels shift by add × alpha.
            const double shift = add * a / 255.0;
            // A premultiplied channel may not exceed its alpha, so the upper bound is a and not
            // 255.
            auto clampTo = [a](double v) { return std::clamp(static_cast<int>(std::lround(v)), 0, a); };
            px[x] = qRgba(clampTo(r + shift), clampTo(g + shift), clampTo(b + shift), a);
        }
    }
    return img;
}

void FeelEffect::draw(QPainter* painter)
{
    const bool plain = std::fabs(brightness_) < 1e-4 && std::fabs(scale_ - 1) < 1e-4 && std::fabs(saturation_ - 1) < 1e-4;
    // A neutral effect hands the widget straight to the painter and skips the pixmap.
    if (plain && opacity_ >= 0.9999) {
        drawSource(painter);
        return;
    }
    QPoint offset;
    const QPixmap pm = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    if (pm.isNull()) return;
    painter->save();
    painter->setOpacity(painter->opacity() * opacity_);
    const QRectF box(offset, QSizeF(pm.size()) / pm.devicePixelRatio());
    const QPointF centre = box.center();
    // Moving the centre to the origin and back keeps it in place: a 100-wide button at 0.97 draws
    // in by 1.5 on either side.
    painter->translate(centre);
    painter->scale(scale_, scale_);
    painter->translate(-centre);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    if (std::fabs(brightness_) < 1e-4 && std::fabs(saturation_ - 1) < 1e-4) {
        painter->drawPixmap(offset, pm);
    } else {
        QImage img = adjusted(pm.toImage(), brightness_, saturation_);
        img.setDevicePixelRatio(pm.devicePixelRatio());
        painter->drawImage(offset, img);
    }
    painter->restore();
}

// A press shrinks the button even without hover, but darkens it only under the pointer. Scale
// ignores `enabled`, so update() drops the press of a disabled button before calling.
SYButtonStyle::Feel SYButtonStyle::feel(bool enabled, bool hovered, bool pressed)
{
    Feel f{0.0, 1.0, 1.0};
    if (enabled && hovered) f.brightness = pressed ? -0.04 : 0.08;
    if (pressed) f.scale = 0.97;
    f.opacity = enabled ? 1.0 : 0.4;
    return f;
}

SYButtonStyle* SYButtonStyle::apply(QAbstractButton* button)
{
    // A second call returns the style already there, so its effect is not replaced. Only direct
    // children count, so a styled button nested deeper is not taken for this one.
    if (auto* existing = button->findChild<SYButtonStyle*>(QString(), Qt::FindDirectChildrenOnly)) return existing;
    return new SYButtonStyle(button);
}

SYButtonStyle::SYButtonStyle(QAbstractButton* button)
    : QObject(button), button_(button), effect_(new FeelEffect(button)),
      brightness_(new QVariantAnimation(this)), scale_(new QVariantAnimation(this))
{
    button->setGraphicsEffect(effect_);
    button->setAttribute(Qt::WA_Hover);
    button->installEventFilter(this);
    connect(brightness_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { effect_->setBrightness(v.toDouble()); });
    connect(scale_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { effect_->setScale(v.toDouble()); });
    connect(button, &QAbstractButton::pressed, this, [this] { pressed_ = true; update(); });
    connect(button, &QAbstractButton::released, this, [this] { pressed_ = false; update(); });
    // The pointer may already be over the button. The first values are set directly, so nothing
    // animates at creation.
    hover_ = button->underMouse();
    const Feel f = feel(button->isEnabled(), hover_, false);
    effect_->setBrightness(f.brightness);
    effect_->setOpacity(f.opacity);
}

void SYButtonStyle::update()
{
    if (!button_) return;
    // `isDown` follows the pointer while the mouse button is held; keep the press as the button saw it.
    const Feel f = feel(button_->isEnabled(), hover_, pressed_ && button_->isEnabled());
    effect_->setOpacity(f.opacity);
    // Starts from the effect's present value, so a change of target midway continues from there
    // without a jump. Opacity above is set at once.
    auto animate = [](QVariantAnimation* a, double from, double to, int ms, QEasingCurve curve) {
        if (std::fabs(from - to) < 1e-6) return;
        a->stop();
        a->setStartValue(from);
        a->setEndValue(to);
        a->setDuration(ms);
        a->setEasingCurve(curve);
        a->start();
    };
    // Presses spring (0.25 s, lightly damped); the glow comes on in 0.1 s and fades in 0.25 s.
    QEasingCurve spring(QEasingCurve::OutBack);
    spring.setOvershoot(0.6);
    // Entering with the pointer leaves the target scale at 1, so the glow takes 100 ms; a press
    // moves it to 0.97, and the glow then shares the spring and its 250 ms.
    const bool pressChange = std::fabs(effect_->scale() - f.scale) > 1e-6;
    animate(scale_, effect_->scale(), f.scale, 250, spring);
    const int glowMs = pressChange ? 250 : (hover_ ? 100 : 250);
    animate(brightness_, effect_->brightness(), f.brightness, glowMs, pressChange ? spring : QEasingCurve(QEasingCurve::OutQuad));
}

bool SYButtonStyle::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::HoverEnter: case QEvent::Enter:
        // Hover and Enter events can both report one crossing; the flag lets only the first act.
        if (!hover_) { hover_ = true; update(); }
        break;
    case QEvent::HoverLeave: case QEvent::Leave:
        if (hover_) { hover_ = false; update(); }
        break;
    case QEvent::EnabledChange:
        update();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

// Call once per widget, since each call makes a new driver with its own effect.
CalmUntilHover* CalmUntilHover::apply(QWidget* w) { return new CalmUntilHover(w); }

CalmUntilHover::CalmUntilHover(QWidget* w)
    : QObject(w), effect_(new FeelEffect(w)), anim_(new QVariantAnimation(this))
{
    w->setGraphicsEffect(effect_);
    w->setAttribute(Qt::WA_Hover);
    w->installEventFilter(this);
    // The same values as t = 0 in the function below; t = 0.5 gives 0.675 and 0.96.
    effect_->setSaturation(0.35);
    effect_->setOpacity(0.92);
    anim_->setDuration(250);
    anim_->setEasingCurve(QEasingCurve::OutQuad);
    // 0 is calm, 1 is full colour.
    connect(anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        const double t = v.toDouble();
        effect_->setSaturation(0.35 + 0.65 * t);
        effect_->setOpacity(0.92 + 0.08 * t);
    });
}

bool CalmUntilHover::eventFilter(QObject* watched, QEvent* event)
{
    const auto t = event->type();
    if (t == QEvent::Enter || t == QEvent::Leave) {
        const bool now = t == QEvent::Enter;
        if (now != hover_) {
            // Turns the present saturation back into t, so a reversal midway starts where the
            // colour stands: 0.675 gives 0.5.
            const double from = (effect_->saturation() - 0.35) / 0.65;
            hover_ = now;
            anim_->stop();
            anim_->setStartValue(from);
            anim_->setEndValue(now ? 1.0 : 0.0);
            anim_->start();
        }
    }
    return QObject::eventFilter(watched, event);
}

HoverGlow* HoverGlow::apply(QWidget* w) { return new HoverGlow(w); }

HoverGlow::HoverGlow(QWidget* w)
    : QObject(w), effect_(new FeelEffect(w)), anim_(new QVariantAnimation(this))
{
    w->setGraphicsEffect(effect_);
    w->setAttribute(Qt::WA_Hover);
    w->installEventFilter(this);
    anim_->setDuration(120);
    anim_->setEasingCurve(QEasingCurve::OutQuad);
    connect(anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { effect_->setBrightness(v.toDouble()); });
}

bool HoverGlow::eventFilter(QObject* watched, QEvent* event)
{
    const auto t = event->type();
    if (t == QEvent::Enter || t == QEvent::Leave) {
        const bool now = t == QEvent::Enter;
        if (now != hover_) {
            hover_ = now;
            anim_->stop();
            // Fades from the glow reached so far, even if the pointer left before it came to 0.09.
            anim_->setStartValue(effect_->brightness());
            anim_->setEndValue(now ? 0.09 : 0.0);
            anim_->start();
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace sk
