/*
 * Draws the program's mark with QPainter and packs it into an icon. The icon builder calls the
 * same painter once per pixel size on a transparent pixmap, so the small sizes are drawn afresh
 * instead of being shrunk from a large one.
 */
#include "welcome/Logo.h"
#include "kit/Theme.h"
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace sk {

void paintLogo(QPainter& p, const QRectF& rect)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Everything below is laid out on a 128-unit square.
    p.translate(rect.topLeft());
    // Width and height scale separately, so a rect that is not square stretches the mark.
    p.scale(rect.width() / 128.0, rect.height() / 128.0);
    QLinearGradient tile(0, 0, 128, 128);
    tile.setColorAt(0, QColor(134, 82, 255));
    tile.setColorAt(1, QColor(46, 22, 110));
    p.setPen(Qt::NoPen);
    p.setBrush(tile);
    p.drawRoundedRect(QRectF(4, 4, 120, 120), 28, 28);

    // The skein: a ball wound in two directions.
    const QPointF c(58, 62);
    const double r = 34;
    p.setBrush(QColor(255, 255, 255, 240));
    p.drawEllipse(c, r, r);
    QPainterPath ball;
    ball.addEllipse(c, r - 1, r - 1);
    p.save();
    // The strands run 4 units past the ball on both sides; the clip trims them to one unit inside
    // its edge.
    p.setClipPath(ball);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(134, 82, 255), 4.5, Qt::SolidLine, Qt::RoundCap));
    for (const auto& [angle, count] : {std::pair{-35.0, 4}, std::pair{50.0, 3}}) {
        p.save();
        p.translate(c);
        p.rotate(angle);
        for (int i = 0; i < count; ++i) {
            // Centres the strands on the ball, 15 units apart: four give -22.5, -7.5, 7.5 and
            // 22.5, three give -15, 0 and 15.
            const double y = (i - (count - 1) / 2.0) * 15;
            QPainterPath strand;
            strand.moveTo(-r - 4, y + 6);
            strand.cubicTo(-r / 2, y - 6, r / 2, y - 6, r + 4, y + 6);
            p.drawPath(strand);
        }
        p.restore();
    }
    p.restore();
    // The loose end, out to a play mark.
    QPen end(QColor(255, 255, 255, 240), 5, Qt::SolidLine, Qt::RoundCap);
    p.setPen(end);
    QPainterPath thread;
    thread.moveTo(86, 84);
    thread.cubicTo(96, 96, 100, 100, 104, 96);
    p.drawPath(thread);
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::lime);
    QPainterPath play;
    play.moveTo(94, 80);
    play.lineTo(116, 93);
    play.lineTo(94, 106);
    play.closeSubpath();
    p.drawPath(play);
    p.restore();
}

QIcon logoIcon()
{
    QIcon icon;
    for (int px : {16, 32, 48, 64, 128, 256}) {
        QPixmap pm(px, px);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paintLogo(p, QRectF(0, 0, px, px));
        // Painting ends before the icon takes its copy of the pixmap.
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

} // namespace sk
