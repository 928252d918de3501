/*
 * Paints a push button's whole face: fill, edge, then the text with an optional icon before it.
 * The 5-pixel gap after the icon appears in both sizeHint and paintEvent, so the two must change
 * together.
 */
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
    const int extra = icon().isNull() ? 0 : iconSize().width() + 5;
    // Text 60 wide with a 16-pixel icon asks for 60 + 21 + 28 = 109, which leaves 14 pixels at
    // either end.
    return QSize(fm.horizontalAdvance(text()) + extra + 28, std::max(28, fm.height() + 12));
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
    // A primary button's edge is fully transparent, so only its accent fill shows.
    edge.setAlphaF(primary_ ? 0.0f : 0.1f);
    p.setPen(QPen(edge, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r, 8, 8);
    p.setPen(ink);
    if (icon().isNull()) {
        p.drawText(rect(), Qt::AlignCenter, text());
        return;
    }
    // The icon before the text, the two centred together.
    const QSize is = iconSize();
    const int w = is.width() + 5 + QFontMetrics(font()).horizontalAdvance(text());
    // At 109 wide the 81 of content starts at 14. In a button too narrow for it, the start stays 4
    // pixels in and the overflow goes to the right.
    const int x = std::max(4, (width() - w) / 2);
    icon().paint(&p, QRect(x, (height() - is.height()) / 2, is.width(), is.height()));
    p.drawText(QRect(x + is.width() + 5, 0, width() - x - is.width() - 5, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

} // namespace sk
