#pragma once
#include "project/Overlay.h"
#include "render/Layer.h"

#include <QFont>
#include <QJsonObject>
#include <QList>
#include <QSizeF>
#include <QString>
#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace sk {

// How one animated part of a title looks at a moment. Shown as: opacity `op`; transform =
// translation (tx, ty) followed by scaling (sx × sc, sc); the mask's transform = scaling
// (max(reveal, 0.001), 1).
struct LTPose {
    double op = 1, tx = 0, ty = 0, sc = 1, sx = 1, reveal = 1;
    friend bool operator==(const LTPose&, const LTPose&) = default;
};

// One animated part: the layer, its optional reveal mask and its pose as a function of the
// local time t and the title's length T (both seconds).
struct LTPart {
    LayerPtr layer;
    LayerPtr mask;
    std::function<LTPose(double t, double T)> pose;
};

// A posed layer tree of a name title, big title or quote.
struct LTTitle {
    LayerPtr root;
    std::vector<LTPart> parts;

    // Sets every part to its pose at local time `lt` of a title `dur` seconds long.
    void apply(double lt, double dur) const;
    // Attaches keyframe animations to every part's layer and mask for a title that starts at
    // `from` on the programme and lasts `length` seconds: the poses are sampled at 30 per second
    // over the first 1.8 s and the last 0.45 s, plus the end; linear in between.
    void animate(double from, double length) const;
    // The local sample times `animate` uses for a title of length T.
    static QList<double> sampleTimes(double T);
};

// Sets a layer (and its mask) to a pose.
void showPose(const LTPart& part, const LTPose& pose);

// The five typefaces of name titles, big titles, quotes, title cards and captions.
class LTFont {
public:
    enum Value { Modern, Rounded, Editorial, Mono, Condensed };
    constexpr LTFont(Value v = Modern) : v_(v) {}

    static const std::array<LTFont, 5>& all();
    static std::optional<LTFont> fromRawValue(const QString& raw);
    // The row's "macFont", else the house's; modern for anything that names no typeface.
    static LTFont of(const QJsonObject& row, const QJsonObject& house);

    Value value() const { return v_; }
    QString rawValue() const;
    QString label() const;
    // The installed family that draws this typeface.
    QString family() const;
    // The font of this typeface at a size in points and a weight.
    QFont font(double size, QFont::Weight weight) const;

    friend bool operator==(LTFont a, LTFont b) { return a.v_ == b.v_; }

private:
    Value v_;
};

// The twelve animated name-title styles, in gallery order.
class LTStyle {
public:
    enum Value { Slide, Glass, Wipe, Pop, Kinetic, Line, Split, Broadcast, Neon, Type, Gradient, Stack };
    constexpr LTStyle(Value v = Slide) : v_(v) {}

    static const std::array<LTStyle, 12>& all();
    static std::optional<LTStyle> fromRawValue(const QString& raw);
    // The style of a name-title row: its own "macStyle" string (even one naming no style), else
    // the house's; none for a row that is not a name title.
    static std::optional<LTStyle> of(const Overlay& row, const QJsonObject& house);

    Value value() const { return v_; }
    QString rawValue() const;
    QString label() const;

    // The layer tree of one name title in a frame of `size` points, placed inside `tile` (frame
    // points) when given, else in the whole frame.
    LTTitle title(const Overlay& row, QSizeF size, std::optional<QRectF> tile, const QJsonObject& house) const;

    friend bool operator==(LTStyle a, LTStyle b) { return a.v_ == b.v_; }

private:
    Value v_;
};

inline size_t qHash(LTFont f, size_t seed = 0) { return ::qHash(int(f.value()), seed); }
inline size_t qHash(LTStyle s, size_t seed = 0) { return ::qHash(int(s.value()), seed); }

namespace NameTitle {
// The size factor of a title: "scale" as a number, 1 when missing, 0 when not a number; bounded
// to 0…10 so a huge value cannot blow up the drawing.
double scale(const QJsonObject& row);
// The accent: the row's "accent" when present (of any type), else the house's, read with the
// fallback "#8652ff".
QColor accent(const QJsonObject& row, const QJsonObject& house);
} // namespace NameTitle

} // namespace sk
