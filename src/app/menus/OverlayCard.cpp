/*
 * Draws a themed rounded card into a caller's painter and a symbol widget whose size is fixed at
 * construction, while colours are looked up again at each paint.
 */
#include "menus/OverlayCard.h"
#include "kit/Icons.h"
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
    // The half-pixel inset keeps the whole one-pixel border inside the widget: a width of 100 is
    // outlined from 0.5 to 99.5.
    p.drawRoundedRect(QRectF(w->rect()).adjusted(0.5, 0.5, -0.5, -0.5), kit::scaled(14), kit::scaled(14));
}

OverlaySymbol::OverlaySymbol(const QString& symbol, double side, double inset, QWidget* parent)
    : QWidget(parent), symbol_(symbol), inset_(inset)
{
    setFixedSize(int(kit::scaled(side)), int(kit::scaled(side)));
}

void OverlaySymbol::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    icons::paint(p, QRectF(rect()).adjusted(inset_, inset_, -inset_, -inset_), symbol_, Theme::limeInk().on(this));
}

} // namespace sk
