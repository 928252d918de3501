/*
 * Draws its title centred, wrapped and dimmed; the same text is the object name and the accessible
 * name.
 */
#include "editor/Placeholder.h"
#include "kit/Theme.h"
#include <QPainter>

namespace sk {

Placeholder::Placeholder(QString title, QWidget* parent) : QWidget(parent), title_(std::move(title))
{
    setObjectName(title_);
    setAccessibleName(title_);
    setMinimumSize(40, 24);
}

void Placeholder::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Resolved at each paint, so a repaint after a theme change picks up the new colour.
    QColor ink = Theme::label().resolve(Theme::isDark(this));
    ink.setAlphaF(0.38f);
    p.setPen(ink);
    QFont f = font();
    f.setPixelSize(12);
    f.setWeight(QFont::Medium);
    p.setFont(f);
    p.drawText(rect().adjusted(6, 6, -6, -6), Qt::AlignCenter | Qt::TextWordWrap, title_);
}

} // namespace sk
