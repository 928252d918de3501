#include "menus/OverlayCard.h"
#include "kit/Metrics.h"
#include "kit/Theme.h"
#include <QPainter>
#include <QWidget>

namespace sk {

void paintOverlayCard(QPainter& p, const QWidget* w)
{
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = Theme::isDark(w);
    p.setPen(QPen(kit::primary(dark, 0.14), 1));
    p.setBrush(Theme::panel().resolve(dark));
    p.drawRoundedRect(QRectF(w->rect()).adjusted(0.5, 0.5, -0.5, -0.5), kit::scaled(14), kit::scaled(14));
}

} // namespace sk
