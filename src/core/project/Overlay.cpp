/*
 * Reads an overlay's JSON row and answers when it shows, where it sits and what it is called.
 * Values are read afresh at each call, with a default for what is missing. boxSize() gives a size
 * in fractions of the frame, and frame() places a size within an area using the anchor from pos()
 * plus the stored offset.
 */
#include "project/Overlay.h"
#include "util/Json.h"
#include <cmath>

namespace sk {

namespace {

// A plain decimal number (no blanks, no hex, finite), or nothing.
std::optional<double> decimal(const QString& piece)
{
    if (piece.isEmpty()) return std::nullopt;
    // Checked by hand because number parsing may also take forms such as "inf" or surrounding
    // blanks, which aren't wanted here.
    for (QChar c : piece) {
        const char16_t u = c.unicode();
        const bool ok = (u >= '0' && u <= '9') || u == '.' || u == '-' || u == '+' || u == 'e' || u == 'E';
        if (!ok) return std::nullopt;
    }
    bool ok = false;
    const double v = piece.toDouble(&ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

} // namespace

QString Overlay::id() const { return strOr(j, QStringLiteral("id"), {}); }

QString Overlay::type() const { return strOr(j, QStringLiteral("type"), QStringLiteral("text")); }

QString Overlay::kind() const
{
    const QString t = type();
    if (t != QLatin1String("text")) return t;
    // Text overlays are told apart by "macKind"; the other types are their own kind.
    return strOr(j, QStringLiteral("macKind"), QStringLiteral("text"));
}

double Overlay::s() const { return num(j.value(QStringLiteral("s"))); }

double Overlay::dur() const
{
    const double d = numOr(j, QStringLiteral("dur"), 5);
    // Too short, negative or zero lengths become 0.2 s, so the overlay has some time on screen.
    return d > 0.2 ? d : 0.2;
}

bool Overlay::showsAt(double t) const
{
    const double a = s();
    // The end is exclusive, so of two overlays placed back to back only the later one shows at the
    // seam.
    return a <= t && t < a + dur();
}

bool Overlay::inGrid() const
{
    const QString t = type();
    // Only pictures, videos and quotes can take a tile among the people; "tile" on another kind
    // has no effect.
    const bool kindFits = t == QLatin1String("image") || t == QLatin1String("video") || kind() == QLatin1String("quote");
    return kindFits && str(j.value(QStringLiteral("mode"))) == QStringLiteral("tile");
}

QString Overlay::pos() const
{
    // A stored position is returned unchecked; frame() deals with names it doesn't know.
    if (auto p = str(j.value(QStringLiteral("pos")))) return *p;
    const QString t = type();
    if (t == QLatin1String("lt")) return QStringLiteral("BL");
    if (t == QLatin1String("text")) return QStringLiteral("TL");
    return QStringLiteral("TR");
}

QSizeF Overlay::boxSize() const
{
    const double p = numOr(j, QStringLiteral("size"), type() == QLatin1String("video") ? 34 : 28);
    double ratio = 16.0 / 9.0;
    const QString ar = strOr(j, QStringLiteral("ar"), QStringLiteral("16/9"));
    QList<double> nums;
    // Parts that aren't numbers are dropped and exactly two must remain, so "16/x" keeps the
    // default ratio.
    for (const QString& piece : ar.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        if (auto v = decimal(piece)) nums.push_back(*v);
    // A ratio of zero or below would give an infinite or negative height: keep 16/9 then.
    if (nums.size() == 2 && nums[1] > 0 && nums[0] > 0) ratio = nums[0] / nums[1];
    const double w = p / 100.0;
    // Height is a fraction of the frame's height, hence the 16/9 factor for a 16:9 frame. Size 28
    // with "4/3" gives 0.28 × 0.373; with "16/9" both are 0.28.
    return {w, w / ratio * 16.0 / 9.0};
}

QRectF Overlay::frame(const QSizeF& size, const QRectF& in, double inset) const
{
    // An unknown position name falls back to the bottom left.
    const QPointF a = anchors().value(pos(), QPointF(0, 1));
    const double ax = a.x(), ay = a.y();
    const double m = inset / 100.0 * in.width();
    const double dx = num(j.value(QStringLiteral("x"))) / 100.0;
    const double dy = num(j.value(QStringLiteral("y"))) / 100.0;
    const double w = size.width(), h = size.height();
    // The anchor picks the same point on the area and on the box. The factor 1 - 2 * ax turns the
    // inset inwards: +1 at the left, 0 in the centre, -1 at the right. In the unit area, "TR" with
    // inset 4 and width 0.28 gives 1 - 0.04 - 0.28 = 0.68. The offset is in hundredths of the
    // whole frame, not of `in`.
    const double left = in.x() + ax * in.width() + (1 - 2 * ax) * m + dx - w * ax;
    const double top = in.y() + ay * in.height() + (1 - 2 * ay) * m * 16.0 / 9.0 + dy - h * ay;
    return {left, top, w, h};
}

std::optional<Titles::Rgba> Overlay::ink() const
{
    const QJsonValue v = j.value(QStringLiteral("ink"));
    // No colour is returned when none is stored as a string, so the caller can tell "not set" from
    // a chosen colour.
    if (!v.isString()) return std::nullopt;
    return Titles::color(v, QStringLiteral("#0b0b0d"));
}

std::optional<Titles::Rgba> Overlay::fill() const
{
    const QJsonValue v = j.value(QStringLiteral("fill"));
    if (!v.isString()) return std::nullopt;
    return Titles::color(v, QStringLiteral("#0b0b0d"));
}

QString Overlay::label() const
{
    const QString name = strOr(j, QStringLiteral("name"), {});
    const QString text = strOr(j, QStringLiteral("text"), {});
    const QString t = type();
    if (t == QLatin1String("lt")) return QStringLiteral("Name: ") + name;
    if (t == QLatin1String("text")) {
        const QString k = kind();
        if (k == QLatin1String("title")) return QLatin1String(kTitlePrefix) + text;
        if (k == QLatin1String("quote")) return QLatin1String(kQuotePrefix) + text;
        // Any text kind other than title or quote is labelled as a callout.
        return QLatin1String(kCalloutPrefix) + text;
    }
    if (t == QLatin1String("image")) return QStringLiteral("Image: ") + name;
    return QStringLiteral("Video: ") + name;
}

const QMap<QString, QPointF>& Overlay::anchors()
{
    // Fractions of the width and height, counted from the top left.
    static const QMap<QString, QPointF> table{
        {QStringLiteral("TL"), {0, 0}},   {QStringLiteral("TC"), {0.5, 0}},   {QStringLiteral("TR"), {1, 0}},
        {QStringLiteral("ML"), {0, 0.5}}, {QStringLiteral("MC"), {0.5, 0.5}}, {QStringLiteral("MR"), {1, 0.5}},
        {QStringLiteral("BL"), {0, 1}},   {QStringLiteral("BC"), {0.5, 1}},   {QStringLiteral("BR"), {1, 1}},
    };
    return table;
}

} // namespace sk
