#pragma once
#include <QColor>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QTransform>
#include <optional>
#include <variant>

namespace sk {

// A 2-D layer transform: a point is scaled, then rotated (radians, clockwise on screen since
// y grows downwards), then translated. "Translation (tx, ty) followed by scaling (sx, sy)"
// in layer-speak is exactly {tx, ty, sx, sy}.
struct Transform {
    double tx = 0, ty = 0;
    double sx = 1, sy = 1;
    double rotation = 0;

    static Transform translation(double x, double y) { return {x, y, 1, 1, 0}; }
    static Transform scale(double x, double y) { return {0, 0, x, y, 0}; }
    static Transform rotationBy(double radians) { return {0, 0, 1, 1, radians}; }

    bool isIdentity() const { return tx == 0 && ty == 0 && sx == 1 && sy == 1 && rotation == 0; }
    QTransform matrix() const;
    friend bool operator==(const Transform&, const Transform&) = default;
};

using AnimValue = std::variant<double, QPointF, QSizeF, QRectF, QColor, Transform>;

// Componentwise interpolation; values of different kinds give `a` below u = 1 and `b` from it.
AnimValue interpolate(const AnimValue& a, const AnimValue& b, double u);

// A cubic Bézier timing curve from (0, 0) to (1, 1) through two control points.
struct Timing {
    double x1 = 0, y1 = 0, x2 = 1, y2 = 1;

    static Timing linear() { return {0, 0, 1, 1}; }
    static Timing easeIn() { return {0.42, 0, 1, 1}; }
    static Timing easeOut() { return {0, 0, 0.58, 1}; }
    static Timing easeInEaseOut() { return {0.42, 0, 0.58, 1}; }
    // The shared easing of animated graphics, 1 − (1 − x)³, which is exactly this curve.
    static Timing shared() { return {1.0 / 3.0, 1, 2.0 / 3.0, 1}; }
    static Timing bezier(double x1, double y1, double x2, double y2) { return {x1, y1, x2, y2}; }

    // The eased progress for a progress x (clamped to 0…1).
    double operator()(double x) const;
    friend bool operator==(const Timing&, const Timing&) = default;
};

// The shared easing as a function: 1 − (1 − c)³ with c = x clamped to 0…1 (NaN counts as 0).
double ease(double x);
// x clamped to 0…1, NaN counting as 0.
double clamp01(double x);

enum class FillMode { Removed, Backwards, Forwards, Both };
enum class CalcMode { Linear, Discrete };

// An animation as data: it drives the property `keyPath` through `values` at `keyTimes`
// (fractions of the duration; evenly spaced when missing or of another count) from
// `beginTime` for `duration` seconds. Outside that window it holds its first value when
// filling backwards and its last value when filling forwards and not removed on completion;
// otherwise the property shows its model value.
struct Animation {
    QString keyPath;
    QList<AnimValue> values;
    QList<double> keyTimes;
    std::optional<Timing> timing; // over the whole duration
    QList<Timing> timings;        // per segment between key times
    CalcMode calc = CalcMode::Linear;
    double beginTime = 0;
    double duration = 0;
    FillMode fill = FillMode::Removed;
    bool removedOnCompletion = true;
    QString key;

    // The animated value at absolute time t; none when the animation does not apply then.
    std::optional<AnimValue> valueAt(double t) const;

    static Animation keyframes(const QString& keyPath, QList<AnimValue> values,
                               QList<double> keyTimes, double beginTime, double duration);
    static Animation basic(const QString& keyPath, const AnimValue& from, const AnimValue& to,
                           double beginTime, double duration);
};

} // namespace sk
