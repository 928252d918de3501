#include "kit/Metrics.h"
#include "kit/Settings.h"
#include "kit/Theme.h"
#include <QFontDatabase>
#include <QLabel>
#include <algorithm>
#include <cmath>

namespace sk::kit {

double uiScale()
{
    const double s = Settings::shared().uiScale();
    // A stored value far outside the settings window's choices must not blow controls up.
    return std::isfinite(s) ? std::clamp(s, 0.5, 3.0) : 1.0;
}

double scaled(double points) { return points * uiScale(); }

int scaledInt(double points) { return int(std::lround(scaled(points))); }

QFont font(double points, QFont::Weight weight, bool mono)
{
    QFont f = mono ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont();
    // Points of the design are logical pixels here.
    f.setPixelSize(std::max(1, scaledInt(points)));
    f.setWeight(weight);
    return f;
}

QColor withAlpha(QColor c, double alpha)
{
    c.setAlphaF(float(std::clamp(c.alphaF() * alpha, 0.0, 1.0)));
    return c;
}

QColor primary(bool dark, double alpha)
{
    return withAlpha(dark ? QColor(255, 255, 255) : QColor(0, 0, 0), alpha);
}
// The secondary and tertiary label styles: the primary ink, fainter.
QColor secondary(bool dark) { return primary(dark, dark ? 0.55 : 0.5); }
QColor tertiary(bool dark) { return primary(dark, dark ? 0.3 : 0.28); }

QColor primary(const QWidget* w, double alpha) { return primary(Theme::isDark(w), alpha); }
QColor secondary(const QWidget* w) { return secondary(Theme::isDark(w)); }
QColor tertiary(const QWidget* w) { return tertiary(Theme::isDark(w)); }

void setInk(QLabel* label, const QColor& colour)
{
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, colour);
    label->setPalette(pal);
}

QLabel* inkLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setFont(font);
    setInk(l, colour);
    return l;
}

} // namespace sk::kit
