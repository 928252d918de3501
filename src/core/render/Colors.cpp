#include "render/Colors.h"
#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cmath>
#include <optional>

namespace sk::Titles {

namespace {

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

// The first six user-perceived characters of `s` (after removing every "#") as one unsigned
// hexadecimal number, or nothing when there are fewer than six or they are not such a number.
std::optional<quint32> parseHex6(QString s)
{
    s.remove(QLatin1Char('#'));
    if (s.size() < 6) return std::nullopt; // fewer code units means fewer characters too

    // Walk grapheme clusters; each of the six must be a single ASCII character.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    QString six;
    qsizetype start = 0;
    while (six.size() < 6) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0) return std::nullopt; // fewer than six characters
        if (next - start != 1) return std::nullopt; // a cluster is never a hexadecimal digit
        six.append(s.at(start));
        start = next;
    }

    int i = 0;
    bool negative = false;
    if (six.at(0) == QLatin1Char('+')) {
        i = 1;
    } else if (six.at(0) == QLatin1Char('-')) {
        negative = true;
        i = 1;
    }
    quint32 value = 0;
    for (; i < 6; ++i) {
        const int d = hexDigit(six.at(i));
        if (d < 0) return std::nullopt;
        value = value * 16 + quint32(d);
    }
    // An unsigned number may carry a minus sign only when it is zero.
    if (negative && value != 0) return std::nullopt;
    return value;
}

Rgba fromBits(quint32 v)
{
    return {((v >> 16) & 0xff) / 255.0, ((v >> 8) & 0xff) / 255.0, (v & 0xff) / 255.0, 1.0};
}

} // namespace

QColor grey(double level, double alpha)
{
    return QColor::fromRgbF(float(level), float(level), float(level), float(alpha));
}

QColor withAlpha(QColor c, double alpha)
{
    c.setAlphaF(float(alpha));
    return c;
}

QColor Rgba::toQColor() const
{
    auto c = [](double x) { return std::isfinite(x) ? std::clamp(x, 0.0, 1.0) : 0.0; };
    return QColor::fromRgbF(float(c(r)), float(c(g)), float(c(b)), float(c(a)));
}

Rgba color(const QJsonValue& stored, const QString& fallback)
{
    if (stored.isString()) {
        if (const auto v = parseHex6(stored.toString())) return fromBits(*v);
    }
    if (const auto v = parseHex6(fallback)) return fromBits(*v);
    return {0, 0, 0, 1};
}

Rgba shade(const Rgba& c, double factor)
{
    return {c.r * factor, c.g * factor, c.b * factor * 1.15, 1.0};
}

QImage corners(const QList<QRectF>& rects, double radius, const Rgba& color, const QSizeF& size)
{
    const double w = size.width(), h = size.height();
    // Keep bitmaps within what QImage can address; anything else counts as "cannot be made".
    constexpr double kMaxSide = 32768;
    if (!std::isfinite(w) || !std::isfinite(h) || w < 1 || h < 1 || w > kMaxSide || h > kMaxSide)
        return {};
    QImage image(int(w), int(h), QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull()) return {};
    image.fill(Qt::transparent);

    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    for (const QRectF& r0 : rects) {
        const QRectF r = r0.normalized();
        double rad = std::min({radius, r.width() / 2, r.height() / 2});
        if (!std::isfinite(rad) || rad < 0) rad = 0;
        path.addRect(r);
        path.addRoundedRect(r, rad, rad);
    }
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(path, color.toQColor());
    p.end();
    return image;
}

} // namespace sk::Titles
