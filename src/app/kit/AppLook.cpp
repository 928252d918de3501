#include "kit/AppLook.h"
#include "kit/Metrics.h"
#include "kit/Theme.h"
#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStyleFactory>
#include <QStyleOption>
#include <QToolTip>
#include <algorithm>

namespace sk {

namespace AppLook {

namespace {
bool& systemDarkFlag()
{
    static bool dark = false;
    return dark;
}
bool& installed()
{
    static bool done = false;
    return done;
}
} // namespace

bool darkFor(Settings::Scheme scheme, bool sysDark)
{
    switch (scheme) {
    case Settings::Scheme::Dark: return true;
    case Settings::Scheme::Light: return false;
    case Settings::Scheme::System: return sysDark;
    }
    return true;
}

bool systemDark() { return systemDarkFlag(); }

void apply()
{
    const QPalette p = Theme::palette(darkFor(Settings::shared().scheme(), systemDark()));
    QApplication::setPalette(p);
    QToolTip::setPalette(p);
    // Menus, tooltips and dialogs take the application's font: the windows' size for the
    // interface scale.
    QFont f = QApplication::font();
    f.setPointSizeF(Theme::controlFontSize(Theme::controlSize()));
    QApplication::setFont(f);
    QToolTip::setFont(f);
}

void install()
{
    if (installed()) return apply();
    installed() = true;
    // What the desktop gave before the program's palette replaces it.
    systemDarkFlag() = QApplication::palette().color(QPalette::Window).lightnessF() < 0.5;
    QApplication::setStyle(new ProgramStyle);
    // Qt's own file and colour dialogs follow the application's palette; a desktop's would not.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    apply();
    QObject::connect(&Settings::shared(), &Settings::changed, qApp, [](const QString& key) {
        if (key == QLatin1String("appearance") || key == QLatin1String("uiScale")) apply();
    });
}

} // namespace AppLook

ProgramStyle::ProgramStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void ProgramStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                 const QWidget* widget) const
{
    if (element != PE_IndicatorCheckBox && element != PE_IndicatorRadioButton)
        return QProxyStyle::drawPrimitive(element, option, painter, widget);
    const bool dark = option->palette.color(QPalette::Window).lightnessF() < 0.5;
    const bool enabled = option->state & State_Enabled;
    const bool on = option->state & State_On;
    const bool partial = option->state & State_NoChange;
    const bool hover = (option->state & State_MouseOver) && enabled;
    const double fade = enabled ? 1.0 : 0.45;
    QRectF r = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
    const double side = std::min(r.width(), r.height());
    r = QRectF(r.center().x() - side / 2, r.center().y() - side / 2, side, side);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QColor accentFill = kit::withAlpha(option->palette.color(QPalette::Highlight), fade);
    const QColor edge = kit::primary(dark, (hover ? 0.6 : 0.45) * fade);
    const QColor well = kit::primary(dark, hover ? 0.12 : 0.07);
    if (element == PE_IndicatorCheckBox) {
        const double radius = side * 0.25;
        if (on || partial) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(accentFill);
            painter->drawRoundedRect(r, radius, radius);
            QPen mark(kit::withAlpha(Qt::white, fade), std::max(1.5, side * 0.13), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            painter->setPen(mark);
            if (partial) {
                painter->drawLine(QPointF(r.left() + side * 0.28, r.center().y()), QPointF(r.right() - side * 0.28, r.center().y()));
            } else {
                QPainterPath tick;
                tick.moveTo(r.left() + side * 0.26, r.top() + side * 0.53);
                tick.lineTo(r.left() + side * 0.43, r.top() + side * 0.70);
                tick.lineTo(r.left() + side * 0.75, r.top() + side * 0.32);
                painter->setBrush(Qt::NoBrush);
                painter->drawPath(tick);
            }
        } else {
            painter->setPen(QPen(edge, 1.2));
            painter->setBrush(well);
            painter->drawRoundedRect(r, radius, radius);
        }
    } else {
        if (on) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(accentFill);
            painter->drawEllipse(r);
            painter->setBrush(kit::withAlpha(Qt::white, fade));
            const double dot = side * 0.36;
            painter->drawEllipse(QRectF(r.center().x() - dot / 2, r.center().y() - dot / 2, dot, dot));
        } else {
            painter->setPen(QPen(edge, 1.2));
            painter->setBrush(well);
            painter->drawEllipse(r);
        }
    }
    painter->restore();
}

// A progress bar: its track as a well of the primary ink (the window's own base is nearly the
// window's colour in the dark appearance, so an empty bar did not show), its done part in the
// accent, both slim with round ends. Only the plain horizontal bar the program uses is drawn
// here; a busy bar (no range) has Fusion's moving stripes inside the same slim shape.
void ProgramStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                               const QWidget* widget) const
{
    const auto* bar = qstyleoption_cast<const QStyleOptionProgressBar*>(option);
    const bool ours = bar && (element == CE_ProgressBar || element == CE_ProgressBarGroove || element == CE_ProgressBarContents)
        && (bar->state & State_Horizontal) && !bar->textVisible && bar->maximum >= bar->minimum;
    if (!ours) return QProxyStyle::drawControl(element, option, painter, widget);
    const bool busy = bar->maximum == bar->minimum;
    if (element == CE_ProgressBar) {
        drawControl(CE_ProgressBarGroove, option, painter, widget);
        drawControl(CE_ProgressBarContents, option, painter, widget);
        return;
    }
    const bool dark = option->palette.color(QPalette::Window).lightnessF() < 0.5;
    // A slim bar, as the program's own are, however tall the layout made the widget.
    QRectF r = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
    if (r.height() > 8) r = QRectF(r.left(), r.center().y() - 4, r.width(), 8);
    const double radius = r.height() / 2;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    if (element == CE_ProgressBarGroove) {
        painter->setBrush(kit::primary(dark, dark ? 0.16 : 0.10));
        painter->drawRoundedRect(r, radius, radius);
    } else if (busy) {
        // Fusion's moving stripes (it runs their animation), inside the slim track's shape.
        QPainterPath shape;
        shape.addRoundedRect(r, radius, radius);
        painter->setClipPath(shape, Qt::IntersectClip);
        QStyleOptionProgressBar inner = *bar;
        inner.rect = r.toAlignedRect().adjusted(-1, -1, 1, 1);
        QProxyStyle::drawControl(CE_ProgressBarContents, &inner, painter, widget);
    } else {
        const double done = std::clamp(double(bar->progress - bar->minimum) / double(bar->maximum - bar->minimum), 0.0, 1.0);
        if (done > 0) {
            QRectF fill = r;
            fill.setWidth(std::max(r.height(), r.width() * done));
            if (bar->invertedAppearance != (option->direction == Qt::RightToLeft)) fill.moveRight(r.right());
            const bool enabled = option->state & State_Enabled;
            painter->setBrush(kit::withAlpha(option->palette.color(QPalette::Highlight), enabled ? 1.0 : 0.45));
            painter->drawRoundedRect(fill, radius, radius);
        }
    }
    painter->restore();
}

} // namespace sk
