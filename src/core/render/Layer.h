#pragma once
#include "render/Animation.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTransform>
#include <memory>
#include <optional>
#include <vector>

// A small retained layer tree, drawn by render/Renderer.h. Geometry follows the usual layer
// model: a layer has `bounds` (its own coordinate space), a `position` in its superlayer's space
// where its `anchor` point (unit coordinates of the bounds) sits, and a `transform` applied about
// that anchor. Coordinates are top-left based, y growing downwards.
namespace sk {

enum class Gravity { Resize, ResizeAspect, ResizeAspectFill, Center, TopLeft };
enum class TextAlign { Left, Center, Right, Justified };
enum class Truncation { None, Start, Middle, End };
enum class FillRule { NonZero, EvenOdd };

// Text drawn inside the layer's bounds from its top-left corner; whatever falls outside the
// bounds is cut off. `font`'s point size is the size in layer points.
struct TextContent {
    QString string;
    QFont font;
    QColor color = Qt::white;
    TextAlign align = TextAlign::Left;
    bool wrapped = false;
    Truncation truncation = Truncation::None;
    double contentsScale = 1;
};

// A linear gradient over the bounds; `start` and `end` are unit coordinates of the bounds.
// Without `locations` (or with a count that differs from the colours) the stops are even.
struct Gradient {
    QList<QColor> colors;
    QList<double> locations;
    QPointF start{0.5, 0.0};
    QPointF end{0.5, 1.0};
};

// A path in the layer's coordinates, filled and/or stroked. Only the part of the stroke between
// `strokeStart` and `strokeEnd` (fractions of the path's length) is drawn.
struct Shape {
    QPainterPath path;
    QColor fill = Qt::black; // invalid: no fill
    FillRule fillRule = FillRule::NonZero;
    QColor stroke;           // invalid: no stroke
    double lineWidth = 1;
    double strokeStart = 0;
    double strokeEnd = 1;
    Qt::PenCapStyle cap = Qt::FlatCap;
    Qt::PenJoinStyle join = Qt::MiterJoin;
};

class Layer;
using LayerPtr = std::shared_ptr<Layer>;

class Layer {
public:
    static LayerPtr make();
    static LayerPtr make(const QRectF& frame);

    // Geometry.
    QRectF bounds;
    QPointF position;
    QPointF anchor{0.5, 0.5};
    Transform transform;
    Transform sublayerTransform; // applied to the sublayers, about the anchor

    // Look.
    double opacity = 1;
    bool hidden = false;
    QColor background; // invalid: none
    double cornerRadius = 0;
    double borderWidth = 0;
    QColor borderColor = Qt::black;
    bool masksToBounds = false;
    LayerPtr mask; // its alpha masks this layer; positioned in this layer's bounds space

    QColor shadowColor = Qt::black;
    double shadowOpacity = 0;
    double shadowRadius = 3;
    QPointF shadowOffset{0, -3};

    // Contents: at most one of these is usually set.
    QImage contents;
    Gravity gravity = Gravity::Resize;
    std::optional<TextContent> text;
    std::optional<Gradient> gradient;
    std::optional<Shape> shape;

    std::vector<LayerPtr> sublayers;
    std::vector<Animation> animations;
    QString name; // for debugging and lookups in tests

    // The rectangle the layer covers in its superlayer (for an identity transform).
    QRectF frame() const;
    // Sets bounds size (origin kept) and position from a rectangle in the superlayer.
    void setFrame(const QRectF& f);

    void add(const LayerPtr& sublayer);
    // Animations drive properties by key path; of several on one property the later wins. One
    // with a `key` replaces the animation held under the same key.
    void addAnimation(const Animation& a);

    // Maps this layer's bounds space into its superlayer's space.
    QTransform matrix() const;
    // Maps the space of the sublayers into this layer's bounds space.
    QTransform sublayerMatrix() const;

    // First layer in this subtree (depth first, this one included) with the given name.
    LayerPtr find(const QString& name) const;
};

// The model value of one animatable property, read by key path (see Animation.h); no value
// for a key path the layer does not know.
std::optional<AnimValue> property(const Layer& layer, const QString& keyPath);
// Sets one property by key path; values of the wrong kind are ignored.
void setProperty(Layer& layer, const QString& keyPath, const AnimValue& value);

// The layer as it looks at time t: its properties with every animation applied, animations
// removed; sublayers and mask are the original (unposed) ones.
Layer presentation(const Layer& layer, double t);
// A posed copy of the whole tree at time t (masks included); the original is left alone.
LayerPtr pose(const LayerPtr& tree, double t);

} // namespace sk
