#pragma once
#include <QColor>
#include <QImage>
#include <QJsonValue>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>

// Colour values as the project stores them ("#" and six hexadecimal digits) and two small
// painting helpers that go with them. Stateless; safe to call from any thread.
namespace sk::Titles {

// A colour with double components. Components normally lie in 0…1; `shade` may lift them
// above 1 and passes them on unclamped (`toQColor` clamps only when drawing).
struct Rgba {
    double r = 0, g = 0, b = 0, a = 1;
    QColor toQColor() const;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

// The stored value read as a colour. Only a string counts: every "#" is removed wherever it
// stands, the first six characters (grapheme clusters) must form one unsigned hexadecimal
// number (either case; a leading "+" is a sign, and "-" is accepted only for zero), and
// anything after them is ignored. Otherwise the fallback is read the same way. An invalid
// fallback gives opaque black.
Rgba color(const QJsonValue& stored, const QString& fallback);

// A tone of a colour for the name-title styles: red and green times the factor, blue times
// the factor and 1.15, alpha 1. Nothing is clamped.
Rgba shade(const Rgba& c, double factor);

// The corners that lie outside rounded tiles, painted in one colour over a transparent
// picture of the frame size (truncated to whole pixels). For every tile rectangle (top-left
// frame coordinates) the rectangle and its rounded rectangle (radius at most half the
// shorter side) are added to one path filled with the even-odd rule. A size that cannot
// make a bitmap (zero, negative, not finite or absurdly large) gives a null image.
QImage corners(const QList<QRectF>& rects, double radius, const Rgba& color, const QSizeF& size);

// A grey of the given level (0…1) and opacity, and a colour with another opacity.
QColor grey(double level, double alpha = 1);
QColor withAlpha(QColor c, double alpha);

} // namespace sk::Titles
