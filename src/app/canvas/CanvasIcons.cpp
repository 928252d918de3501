/*
 * Draws the canvas's symbols as vector strokes in a 24-unit square, chosen by name, so one set of
 * coordinates serves each size and pixel ratio. The icon builder calls the pixmap builder once per
 * pixel ratio, and the two helpers draw the shapes that several names share.
 */
#include "canvas/CanvasIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace sk {

namespace {

// Two arrows, one pointing right above one pointing left, in a 24-unit square.
void swapArrows(QPainter& p, double inset)
{
    // A larger inset shortens the shafts at both ends: 0 runs them from 6 to 18, -2 from 4 to 20,
    // while the heads stay 3 units deep.
    const double a = 6 + inset, b = 18 - inset;
    p.drawLine(QPointF(a, 9), QPointF(b, 9));
    p.drawPolyline(QPolygonF{QPointF(b - 3, 6), QPointF(b, 9), QPointF(b - 3, 12)});
    p.drawLine(QPointF(a, 15), QPointF(b, 15));
    p.drawPolyline(QPolygonF{QPointF(a + 3, 12), QPointF(a, 15), QPointF(a + 3, 18)});
}

void magnifier(QPainter& p, bool plus)
{
    p.drawEllipse(QPointF(10, 10), 6, 6);
    p.drawLine(QPointF(14.5, 14.5), QPointF(20, 20));
    p.drawLine(QPointF(7, 10), QPointF(13, 10));
    if (plus) p.drawLine(QPointF(10, 7), QPointF(10, 13));
}

} // namespace

QPixmap canvasSymbol(const QString& name, QColor color, int size, double dpr)
{
    // The pixmap holds device pixels but is painted in logical ones: size 16 at ratio 2 gives 32
    // by 32 pixels, and the scale below stays 16/24. The fill is needed because a new pixmap's
    // content is undefined.
    QPixmap pm(QSize(size, size) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 24.0, size / 24.0);
    QPen pen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    if (name == QLatin1String("minus.magnifyingglass") || name == QLatin1String("plus.magnifyingglass")) {
        magnifier(p, name.startsWith(QLatin1String("plus")));
    } else if (name == QLatin1String("arrow.counterclockwise")) {
        QPainterPath arc;
        arc.arcMoveTo(QRectF(5, 5, 14, 14), 150);
        // Qt counts angles counterclockwise, so -300 sweeps clockwise from 150 degrees and leaves
        // a 60-degree gap at the left. The head sits on the arc's start, about (5.9, 8.5), which
        // makes the arrow read counterclockwise.
        arc.arcTo(QRectF(5, 5, 14, 14), 150, -300);
        p.drawPath(arc);
        const QPointF end(12 + 7 * std::cos(150 * M_PI / 180), 12 - 7 * std::sin(150 * M_PI / 180));
        p.drawPolyline(QPolygonF{end + QPointF(-1, -4), end, end + QPointF(4, 0.5)});
    } else if (name == QLatin1String("checkmark")) {
        p.drawPolyline(QPolygonF{QPointF(5, 12.5), QPointF(10, 17.5), QPointF(19, 7)});
    } else if (name == QLatin1String("crop")) {
        p.drawPolyline(QPolygonF{QPointF(7, 3), QPointF(7, 17), QPointF(21, 17)});
        p.drawPolyline(QPolygonF{QPointF(3, 7), QPointF(17, 7), QPointF(17, 21)});
    } else if (name == QLatin1String("arrow.left.arrow.right")) {
        swapArrows(p, -2);
    } else if (name == QLatin1String("arrow.left.arrow.right.circle")) {
        p.drawEllipse(QPointF(12, 12), 10, 10);
        pen.setWidthF(1.5);
        p.setPen(pen);
        swapArrows(p, 0);
    } else if (name == QLatin1String("arrow.left.arrow.right.circle.fill")) {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 12), 11, 11);
        // The arrows are cut out of the disc.
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        // Clear mode erases whatever the pen covers regardless of its colour, so black never
        // shows.
        pen.setColor(Qt::black);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        swapArrows(p, 0);
    } else if (name == QLatin1String("star")) {
        QPolygonF star;
        for (int i = 0; i < 10; ++i) {
            // Radii alternate between tip and notch every 36 degrees, starting straight up: i = 0
            // gives (12, 3).
            const double r = i % 2 ? 4.2 : 9.5, a = -M_PI / 2 + i * M_PI / 5;
            star << QPointF(12 + r * std::cos(a), 12.5 + r * std::sin(a));
        }
        p.drawPolygon(star);
    }
    return pm;
}

QIcon canvasIcon(const QString& name, QColor color)
{
    QIcon icon;
    for (double dpr : {1.0, 2.0}) icon.addPixmap(canvasSymbol(name, color, 16, dpr));
    return icon;
}

} // namespace sk
