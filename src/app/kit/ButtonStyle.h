#pragma once
#include <QGraphicsEffect>
#include <QObject>
#include <QPointer>

class QAbstractButton;
class QVariantAnimation;

namespace sk {

// Draws a widget with a brightness shift, a scale about its centre, a saturation and an
// opacity. The shared feel of buttons and hover-aware panels is built on it.
class FeelEffect : public QGraphicsEffect {
    Q_OBJECT
public:
    explicit FeelEffect(QObject* parent = nullptr);
    double brightness() const { return brightness_; }
    double scale() const { return scale_; }
    double opacity() const { return opacity_; }
    double saturation() const { return saturation_; }
    void setBrightness(double v);
    void setScale(double v);
    void setOpacity(double v);
    void setSaturation(double v);

    // Brightness adds to every colour channel (−1…1); saturation mixes with the grey (0…1).
    static QImage adjusted(const QImage& image, double brightness, double saturation);

protected:
    void draw(QPainter* painter) override;

private:
    double brightness_ = 0, scale_ = 1, opacity_ = 1, saturation_ = 1;
};

// The feel every button of the program shares: it draws no chrome of its own, it brightens a
// hovered button, darkens and shrinks a pressed one and fades a disabled one, all animated.
class SYButtonStyle : public QObject {
    Q_OBJECT
public:
    struct Feel {
        double brightness;
        double scale;
        double opacity;
        bool operator==(const Feel&) const = default;
    };
    // The target values for a button's state.
    static Feel feel(bool enabled, bool hovered, bool pressed);

    // Gives `button` the feel; the style lives as long as the button.
    static SYButtonStyle* apply(QAbstractButton* button);

    bool hovered() const { return hover_; }
    FeelEffect* effect() const { return effect_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit SYButtonStyle(QAbstractButton* button);
    void update();
    QPointer<QAbstractButton> button_;
    FeelEffect* effect_;
    QVariantAnimation* brightness_;
    QVariantAnimation* scale_;
    bool hover_ = false;
    bool pressed_ = false;
};

// A panel muted until the pointer enters it: saturation 0.35 and opacity 0.92, easing to full
// colour in 0.25 s both ways.
class CalmUntilHover : public QObject {
    Q_OBJECT
public:
    static CalmUntilHover* apply(QWidget* w);
    bool hovered() const { return hover_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit CalmUntilHover(QWidget* w);
    FeelEffect* effect_;
    QVariantAnimation* anim_;
    bool hover_ = false;
};

// An element that brightens by 0.09 under the pointer, easing in 0.12 s both ways.
class HoverGlow : public QObject {
    Q_OBJECT
public:
    static HoverGlow* apply(QWidget* w);
    bool hovered() const { return hover_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit HoverGlow(QWidget* w);
    FeelEffect* effect_;
    QVariantAnimation* anim_;
    bool hover_ = false;
};

} // namespace sk
