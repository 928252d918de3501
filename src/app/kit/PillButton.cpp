#include "kit/PillButton.h"
#include "kit/ButtonStyle.h"
#include "kit/Theme.h"
#include <QPainter>

namespace sk {

PillButton::PillButton(const QString& text, QWidget* parent, bool primary)
    : QPushButton(text, parent), primary_(primary)
{
    setCursor(Qt::PointingHandCursor);
    setFlat(true);
    SYButtonStyle::apply(this);
}

QSize PillButton::sizeHint() const
{
    const QFontMetrics fm(font());
    return QSize(fm.horizontalAdvance(text()) + 28, std::max(28, fm.height() + 12));
}

void PillButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = Theme::isDark(this);
    QColor ink = Theme::label().resolve(dark);
    QColor fill = ink;
    fill.setAlphaF(0.08f);
    if (primary_) {
        fill = accent();
        ink = Qt::white;
    }
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(r, 8, 8);
    QColor edge = Theme::label().resolve(dark);
    edge.setAlphaF(primary_ ? 0.0f : 0.1f);
    p.setPen(QPen(edge, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r, 8, 8);
    p.setPen(ink);
    p.drawText(rect(), Qt::AlignCenter, text());
}

} // namespace sk
