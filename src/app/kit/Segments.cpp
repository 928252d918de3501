/*
 * Builds a button's style sheet from the theme's colours and a scaled corner radius, with a
 * separate rule for the checked state.
 */
#include "kit/Segments.h"
#include "kit/Metrics.h"
#include "kit/Theme.h"
#include <QPushButton>

namespace sk {

void styleSegment(QPushButton* b, bool dark, bool first, bool last)
{
    const int r = kit::scaledInt(6);
    const QString ground = kit::primary(dark, 0.08).name(QColor::HexArgb);
    const QString edge = kit::primary(dark, 0.16).name(QColor::HexArgb);
    const QString ink = kit::primary(dark).name(QColor::HexArgb);
    // A button that is first but not last gets r on its left corners and 0 on its right; a middle
    // one gets 0 throughout, and a lone one, both first and last, gets r on all four.
    const QString radius = QStringLiteral("border-top-left-radius: %1px; border-bottom-left-radius: %1px; border-top-right-radius: %2px; "
                                          "border-bottom-right-radius: %2px;")
                               .arg(first ? r : 0)
                               .arg(last ? r : 0);
    b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; padding: 3px 10px; %4 }"
                                    "QPushButton:checked { background: %5; color: white; border-color: %5; }")
                         .arg(ground, ink, edge, radius, accent().name()));
    b->setCursor(Qt::PointingHandCursor);
}

} // namespace sk
