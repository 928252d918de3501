#pragma once
#include <QColor>
#include <QPalette>
#include <QString>
#include <QVariant>
#include <optional>

class QWidget;

namespace sk {

class Settings;

// Program-wide colours.
const QColor& accent();                 // #8652FF, the tint of every window
QColor personColor(int index);          // #6BA4FF, #3DD68C, #F1A10D, #FF7AB6, by index modulo 4

// How the program looks: the glass or classic look (fixed for the launch), the depth of the
// greys, the panel and room colours per appearance, the control size. Every value except the
// look is read from the settings each time it is asked for.
namespace Theme {

// A colour with one value for the dark and one for the light appearance.
struct Dynamic {
    QColor dark;
    QColor light;
    QColor resolve(bool darkAppearance) const { return darkAppearance ? dark : light; }
    QColor on(const QWidget* w) const;  // for the appearance of the widget's palette
};
Dynamic dynamic(const QColor& dark, const QColor& light);

// The look, decided once per launch: the application property "SYLook" when it is a string
// (glass exactly when it is "glass"), else the environment variable "SY_LOOK".
bool liquid();
bool lookFrom(const QVariant& property, const std::optional<QString>& environment);

int shade();           // "shade", 0 lightest … 4 deepest
bool glass();          // "glass": see-through classic panels
Dynamic panel();       // fill of floating panels at the current shade
Dynamic room();        // the window background at the current shade
Dynamic panelAt(int shade);
Dynamic roomAt(int shade);
const Dynamic& limeInk();
// The program's highlight colour: the canvas's selection outline, drop highlight and swap mark.
inline const QColor lime{169, 139, 255};
Dynamic lineC();       // outline of unselected tiles and rows: the label colour at 0.1
Dynamic label();       // the primary label colour

enum class ControlSize { Small, Regular, Large };
ControlSize controlSize();
ControlSize controlSizeFor(double uiScaleRaw);
// Base font size of a window's controls at a control size, in points.
double controlFontSize(ControlSize size);

// Appearance of a widget: dark when its palette's window colour is dark.
bool isDark(const QWidget* w);
// The palette of the program for an appearance (accent as highlight).
QPalette palette(bool dark);
// Applies the "appearance" setting and the control size to a top-level window.
void applyAppearance(QWidget* window, const Settings& settings);

} // namespace Theme
} // namespace sk
